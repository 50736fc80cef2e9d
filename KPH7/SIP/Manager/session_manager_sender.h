#pragma once

// What the callers of the request sender hand it, and what the sender marks
// its own. The sender itself is a group of KPSessionManager operations
// (KPSessionManager.h) that form every SIP message of a call through the
// toolkit, decorate it and send it; see session_manager_sender.cpp.

#include <string>
#include <vector>

#include "sdf/sdf_headers.h"
#include "sdf/sdf_types.h"

// An extra header of a request: the whole line as it goes out ("Event:
// refer", no CRLF) and the toolkit's type of that header.
struct KPHeaderLine
{
    std::string text;
    en_HeaderType type;
};
typedef std::vector<KPHeaderLine> KPHeaderLines;

// The lines of a CRLF- (or LF-) separated text, empty lines skipped; each
// gets the type of its name (any case), extension headers
// SipHdrTypeUnknown. Null gives none.
KPHeaderLines SplitHeaderLines(const char* text);

// The requests KPSessionManager::SendRequest forms inside a call; the values
// are the ones the sessions pass.
enum class KPSipRequestKind : int
{
    Bye = 0,
    Cancel = 1,
    Hold = 2,           // INVITE with the session connection 0.0.0.0
    Resume = 3,         // INVITE with a fresh default SDP
    SecureReInvite = 4, // INVITE switching media encryption on
    PlainReInvite = 5,  // INVITE switching it off
    Notify = 6
};

// The sender marks every extra header and body it keeps in a call's
// persistent lists with this correlation, so that the next request on the
// call first drops the previous one's extras and a retry with credentials
// carries them again.
inline constexpr const char kovrin_cust_corr[] = "kovrin_cust_corr";

// Full header names and a Content-Length computed by the toolkit (0x41).
inline constexpr Sdf_ty_options kSipSendOptions = SDF_OPT_FULLFORM | SDF_OPT_CLEN;

// Every character a decimal digit (so an empty text is numeric).
bool IsNumeric(const char* text);
