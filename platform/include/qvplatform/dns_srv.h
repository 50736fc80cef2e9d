#pragma once

// DNS service records (RFC 2782) through the system's resolver, for the
// look-up of a SIP proxy by its domain.
//
// QV_DNS_SERVER ("a.b.c.d:port", tests only) sends the queries to that
// server instead of the system's.

#include "qvplatform/export.h"
#include "qvplatform/win_types.h"

#define QV_DNS_NAME_MAX 256

typedef struct QvSrvRecord
{
    WORD priority;
    WORD weight;
    WORD port;
    char target[QV_DNS_NAME_MAX]; // without the final dot
    // The target's first IPv4 address (host order) from the answer's
    // additional records or, failing those, an address query of the same
    // server; 0 when neither gave one.
    DWORD address;
} QvSrvRecord;

// The SRV records of name ("_sip._udp.example.com") in the order of the
// answer, at most capacity of them; returns how many were written, 0 when
// the name has none (or does not exist), SOCKET_ERROR with WSATRY_AGAIN,
// WSANO_RECOVERY or WSAEFAULT when the query itself failed. Blocks for the
// resolver's time-outs. Any thread.
QV_EXTERN_C QVPLATFORM_API int QvDnsQuerySrv(const char* name, QvSrvRecord* records, int capacity);
