#pragma once

// The XDR primitives. Each takes the stream and a pointer to the value in
// memory and encodes, decodes or frees according to the stream's operation.
// Counted items carry a u32 count in front; byte runs are padded with zeros
// to a multiple of 4.
//
// Decoding never trusts the peer: counts above the maximum, and sizes that
// cannot be represented, raise XRPC_XDR_Error "invalid_size"; blocks grow
// while bytes arrive, so a decoder never allocates much beyond what was
// received. Decoded blocks come from the XRPC heap (XRPC_Memory.h). A
// pointer that receives a decoded block must be null before the decode
// (records are decoded only into zero-initialised memory; anything else is
// a caller error that stops the process).
//
// The free pass releases owned blocks, sets their pointers to null and sets
// their counts and lengths to 0, so freeing twice or encoding a freed record
// is harmless. An array's free pass frees every element it can and then its
// block, even when one element raises (a union whose discriminant selects
// no arm); the first error is raised after that. On a decode failure whatever the record already owns stays
// owned by it (with counts that cover the blocks), for the caller's free.

#include "ESL_Config.h"
#include "XDR_Stream.h"

int XDR_void(XDR_Stream* s, void* p);
int XDR_char(XDR_Stream* s, char* p);
int XDR_u_char(XDR_Stream* s, unsigned char* p);
int XDR_short(XDR_Stream* s, ESL_INT16* p);
int XDR_u_short(XDR_Stream* s, ESL_UINT16* p);
int XDR_int(XDR_Stream* s, ESL_INT32* p);
int XDR_u_int(XDR_Stream* s, ESL_UINT32* p);
int XDR_long(XDR_Stream* s, ESL_INT32* p);
int XDR_u_long(XDR_Stream* s, ESL_UINT32* p);
int XDR_hyper(XDR_Stream* s, ESL_INT64* p);
int XDR_u_hyper(XDR_Stream* s, ESL_UINT64* p);
int XDR_float(XDR_Stream* s, float* p);
int XDR_double(XDR_Stream* s, double* p);
int XDR_bool(XDR_Stream* s, bool* p);
int XDR_enum(XDR_Stream* s, ESL_INT32* p); // any enum with a 32-bit representation

// n bytes in place, then (4 - n mod 4) mod 4 zero bytes.
int XDR_opaque(XDR_Stream* s, void* p, ESL_UINT32 n);
// A char array of size bytes (size > 0): encode sends the bytes before the
// first NUL, at most size - 1; decode requires length < size and ends the
// text with a NUL.
int XDR_fixedstring(XDR_Stream* s, char* buf, ESL_UINT32 size);
// A NUL-terminated heap string of at most max bytes; a null pointer encodes
// as length 0 and decodes as an allocated empty string. A length of
// 0xFFFFFFFF is refused (its block size would not fit).
int XDR_string(XDR_Stream* s, char** pp, ESL_UINT32 max);
int XDR_wrapstring(XDR_Stream* s, char** pp); // max 0xFFFFFFFF
// A heap block of *plen bytes (no terminator); length 0 is a null pointer.
int XDR_bytes(XDR_Stream* s, unsigned char** pp, ESL_UINT32* plen, ESL_UINT32 max);
// *pcount elements of elem_size bytes in a heap block, each by routine;
// decoded elements start zero-filled.
int XDR_array(XDR_Stream* s, void** pp, ESL_UINT32* pcount, ESL_UINT32 max, ESL_UINT32 elem_size,
              xdrproc routine);
// n elements in place, no count.
int XDR_vector(XDR_Stream* s, void* base, ESL_UINT32 n, ESL_UINT32 elem_size, xdrproc routine);

// Runs routine on a free stream: releases what object owns, leaves object
// itself in place.
void XDR_Free(void* object, xdrproc routine);
// The same, but an exception escaping routine is printed ("XRPC exception
// during XDR_Free: '%s'" or "Unknown exception during XDR_Free") with the
// diagnostics and not rethrown.
void XDR_Free_Catching(void* object, xdrproc routine);
