#pragma once

// SIP message texts for tests that feed the decoder or the toolkit raw
// datagrams, written as a peer would write them; the reading of them back
// (SipTestText.h) with them.

#include <string>

#include "toolkit/src/testing/SipTestText.h"

// A request from a peer on 127.0.0.1:5070. The headers come in this order:
// Via, From, To, Call-ID, CSeq, Contact, the extra lines, Content-Type,
// Content-Length.
struct SipRequestText
{
    std::string method;
    std::string uri;
    std::string from = "<sip:100@127.0.0.1>"; // tagged f1
    std::string to = "<sip:7001@127.0.0.1>";
    std::string to_tag;                       // none when empty
    std::string call_id;
    std::string cseq = "1";
    std::string branch;                       // after z9hG4bK; the method and CSeq when empty
    std::string contact;                      // no Contact when empty
    std::string extra;                        // header lines, each with its CRLF
    std::string content_type;                 // none when empty
    std::string body;

    std::string Text() const
    {
        std::string text = method + " " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK" +
                           (branch.empty() ? method + cseq : branch) + "\r\nFrom: " + from + ";tag=f1\r\nTo: " + to +
                           (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\nCall-ID: " + call_id + "\r\nCSeq: " + cseq +
                           " " + method + "\r\n";
        if (!contact.empty())
            text += "Contact: " + contact + "\r\n";
        text += extra;
        if (!content_type.empty())
            text += "Content-Type: " + content_type + "\r\n";
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
};
