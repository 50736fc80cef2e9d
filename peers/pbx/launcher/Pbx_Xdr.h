#pragma once

// Records as text for the stand-in PBX's control channel and journal, and
// for the tests that talk to it: XDR bytes in memory, their hex form, and
// the one-line rendering of a record through its generated printer.
//
// A notification pushed through the control channel travels as the hex of
// its XDR encoding, so any record of any member can be pushed without a
// text syntax per record; a test builds the record, encodes it here and
// compares what its receiver decoded with what it built.
//
// Plain functions, no state; any thread.

#include <string>
#include <vector>

#include "IPC_Runtime.h"

using Pbx_Bytes = std::vector<unsigned char>;

// The XDR encoding of a record through its routine (XDR_Proc<T, XDR_T>).
Pbx_Bytes Pbx_Xdr_Encode(void* record, xdrproc routine);
// Decodes bytes into a record; every byte must be used. Throws the
// XRPC_XDR_Error of a malformed encoding ("no_more_data" when short,
// "invalid_size" also when bytes are left over); what the record received
// before the failure is the caller's to free.
void Pbx_Xdr_Decode(const Pbx_Bytes& bytes, void* record, xdrproc routine);

// Lower-case hex, two digits a byte, nothing between.
std::string Pbx_Hex(const Pbx_Bytes& bytes);
// False for an odd length or a character that is no hex digit.
bool Pbx_Unhex(const std::string& text, Pbx_Bytes* out);

template <class T, int (*Routine)(XDR_Stream*, T*)> std::string Pbx_Xdr_Hex(const T& record)
{
    return Pbx_Hex(Pbx_Xdr_Encode(const_cast<T*>(&record), &XDR_Proc<T, Routine>));
}

// One line: {Field=value Field=value ...}; nested records in braces,
// arrays in brackets, unions as <Type ...>, texts quoted with anything
// outside printable ASCII (and the quote and backslash) as \xHH, byte
// blocks as hex. Secret fields show the printer's mask, never a value.
using Pbx_Print_Proc = void (*)(XDR_Printer*, const char*, const void*);
std::string Pbx_Print(Pbx_Print_Proc printer, const void* record);

template <class T, void (*Printer)(XDR_Printer*, const char*, const T*)> std::string Pbx_Print_Record(const T& record)
{
    return Pbx_Print(&XDR_Print_Proc<T, Printer>, &record);
}

struct t_login_info;
// How the journal shows the log-on record's bytes: the hex of its XDR
// encoding with the Password field (its length unit and its bytes) replaced
// by the word <password>, so neither the secret nor its length is written.
std::string Pbx_Login_Xdr_Text(const t_login_info& info);
