#pragma once

// MIKEY_SA: the MIKEY security association of one call line
// (Diffie-Hellman mode, RFC 3830). The line's session creates the request
// or the response that travels base64-encoded in its SDP, hands over what
// the far end sent, and takes the TEK and the salt once keys are
// established.
//
// Until the key exchange is built, this association never establishes
// keys: it creates no message (empty text, false), ignores what it is
// given and stays idle, so every call goes on plain. The operations are
// virtual so that tests can stand in an association of their own.
// One thread at a time (the SIP dispatch thread).

#include "ESL_Config.h"
#include "ESL_String.h"

class MIKEY_SA
{
public:
    enum State
    {
        Idle = 0,
        Pending = 1,
        Established = 2
    };

    MIKEY_SA() = default;
    virtual ~MIKEY_SA() = default;
    MIKEY_SA(const MIKEY_SA&) = delete;
    MIKEY_SA& operator=(const MIKEY_SA&) = delete;

    // The identity of this side ("<device id>@<local address>").
    virtual void init(const char* identity);
    // The base64 message for the SSRC and roll-over counter of our stream;
    // false (and an empty text) when none could be made.
    virtual bool create_request(ESL_UINT32 ssrc, ESL_UINT32 roc, ESL_String& out);
    virtual bool create_response(ESL_UINT32 ssrc, ESL_UINT32 roc, ESL_String& out);
    // A received base64 request or response.
    virtual bool decode(const char* message);
    // Forgets the exchange and the keys: idle again.
    virtual void reset();
    // 16 octets; null before the keys are derived.
    virtual const unsigned char* get_tek();
    // 14 octets, its length in *length; null before the keys are derived.
    virtual const unsigned char* get_salt(int* length);
    virtual int get_state() const;

    bool is_idle() const { return get_state() == Idle; }
    bool is_established() const { return get_state() == Established; }

    const ESL_String& identity() const { return identity_; }

private:
    ESL_String identity_;
};
