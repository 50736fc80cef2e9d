#pragma once

// The notifications the stand-in can push on a client's notification
// channel: every member of Client2UI, IMS_Node and CDR2Qvor_Client, named
// "<Interface>.<member>", with its argument given as the hex of its XDR
// encoding (none for the members that take none). The argument is decoded
// with the member's own routine before it is sent, so a malformed one is
// refused rather than sent.

#include <string>

#include "Pbx_Xdr.h"

class XRPC_Connection;

// Decodes argument for the member and calls it through the interface's
// proxy on connection (one-way: the request is written). *text is the
// argument as the journal shows it (the record printed, or "xdr <hex>"
// for records without a printer, empty for none). Returns false with
// *error for an unknown member or an argument that does not decode;
// errors of the call itself propagate.
bool Pbx_Push(const std::string& interface_name, const std::string& member, const Pbx_Bytes& argument,
              XRPC_Connection* connection, std::string* text, std::string* error);
