#pragma once

// sipp as the far end of the calls: "sipp -sn uas -rtp_echo" on loopback,
// on a SIP port and a media port of its own, which answers every INVITE
// and sends every RTP packet back where it came from.

#include <sys/types.h>

#include <string>

class Sipp_Echo
{
public:
    // Starts sipp and waits (bounded) until both of its ports are bound;
    // Running() says whether that worked, Failure() why not.
    Sipp_Echo();
    ~Sipp_Echo();
    Sipp_Echo(const Sipp_Echo&) = delete;
    Sipp_Echo& operator=(const Sipp_Echo&) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string& Failure() const { return failure_; }
    unsigned SipPort() const { return sip_port_; }
    unsigned MediaPort() const { return media_port_; }

private:
    void Stop();

    pid_t pid_ = -1;
    unsigned sip_port_ = 0;
    unsigned media_port_ = 0;
    std::string failure_;
};
