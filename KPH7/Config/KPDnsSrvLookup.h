#pragma once

// The DNS SRV query of the SIP proxy's host name (service "sip", protocol
// "udp"): "_sip._udp.<name>" through the system's resolver, the answers in
// the order of RFC 2782 (priority ascending, a weighted random choice
// within one priority), each target's IPv4 address added with the record's
// port to the configuration manager's proxy list.

#include <functional>
#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"

namespace KP
{

// At most this many candidates come from one query.
constexpr int kMaxSrvCandidates = 16;

class KPProxyList;

// Adds a candidate for each record whose target resolves, in RFC 2782
// order, to the engine's configuration manager's proxy list; returns how
// many it added (0: no record, none resolved, or name is a dotted address,
// which has no service records).
int DnsSrvLookup(const char* service, const char* protocol, const char* name);
// The same into a given list.
int DnsSrvLookupInto(KPProxyList& list, const char* service, const char* protocol, const char* name);

struct KPSrvRecord
{
    ESL_UINT16 priority = 0;
    ESL_UINT16 weight = 0;
    ESL_UINT16 port = 0;
    ESL_String target;
    ESL_UINT32 address = 0; // host order; 0: not known yet
};

// Puts records in the order of RFC 2782: ascending priority; within one
// priority, repeatedly the record whose running weight sum first reaches a
// random number from 0 to the sum of the weights left (records of weight 0
// first, so they are taken only when the random number is 0).
// random(bound) gives a number from 0 to bound inclusive.
void OrderSrvRecords(std::vector<KPSrvRecord>& records, const std::function<ESL_UINT32(ESL_UINT32)>& random);

// The query the configuration manager's proxy resolution runs: a query
// that finds records adds each as a candidate to the manager's proxy list
// and returns how many it added. Tests put one of their own in the
// engine's place; null puts the engine's back. Returns the one it
// replaced. Not while a resolution runs.
using DnsSrvLookupFunction = int (*)(const char* service, const char* protocol, const char* name);
DnsSrvLookupFunction SetDnsSrvLookup(DnsSrvLookupFunction lookup);
DnsSrvLookupFunction GetDnsSrvLookup();

} // namespace KP
