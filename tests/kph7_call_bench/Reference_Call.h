#pragma once

// The floor of a G.711 call: a bare loop that does only what such a call
// needs, every 20 ms one frame read from the microphone, mu-law coded and
// sent in one RTP packet to sipp's echo, the echoed packet received and
// decoded, and one write of a frame to the sound device (ALSA's default
// device, the null device here, for both).
// It runs on the calling thread, whose CPU time is the figure.

#include <chrono>
#include <string>

class Reference_Call
{
public:
    struct Result
    {
        bool ok = false;
        std::string failure;
        double cpu_seconds = 0;
        int sent = 0;
        int received = 0;
    };

    explicit Reference_Call(unsigned echo_port) : echo_port_(echo_port) {}

    // One call of the given length, as many 20 ms frames.
    Result Run(std::chrono::milliseconds length) const;

private:
    unsigned echo_port_;
};
