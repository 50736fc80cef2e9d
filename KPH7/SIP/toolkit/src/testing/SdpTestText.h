#pragma once

// SDP for tests: a message as the toolkit writes it, and the media lines of
// a text.

#include "sdf/sdf_toolkit.h"

#include <string>
#include <vector>

// "<form failed>" when the toolkit cannot write it.
inline std::string SdpText(SdpMessage* sdp)
{
    char* text = nullptr;
    Sdf_ty_u32bit length = 0;
    if (!sip_formSdpMessage(sdp, &text, &length, nullptr))
        return "<form failed>";
    std::string out(text, length);
    sdf_memfree(text);
    return out;
}

// The m= lines, in order, without their line ends.
inline std::vector<std::string> SdpMediaLines(const std::string& sdp)
{
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = sdp.find("m=", at)) != std::string::npos)
    {
        out.push_back(sdp.substr(at, sdp.find("\r\n", at) - at));
        at += 2;
    }
    return out;
}
