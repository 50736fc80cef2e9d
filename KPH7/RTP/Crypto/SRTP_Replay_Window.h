#pragma once

// The 48-bit SRTP packet index of RTP sequence numbers (RFC 3711 section
// 3.3.1 and appendix A) and the record of the last 128 indexes seen.

#include <cstdint>

namespace KP
{

class SRTP_Replay_Window
{
public:
    static constexpr std::uint64_t SIZE = 128;

    // The index a sequence number stands for next to the newest one.
    std::uint64_t estimate(std::uint16_t seq) const;

    // Incoming: false for an index held, or more than 127 behind the newest.
    bool check(std::uint64_t index) const;
    // Outgoing: the index must be past the newest (0 counts as the newest
    // before the first packet, so a first packet of sequence 0 is refused).
    bool advances(std::uint64_t index) const { return index > newest_; }
    void add(std::uint64_t index);

    std::uint64_t newest() const { return newest_; }

private:
    std::uint64_t newest_ = 0;
    // Bit i: index newest_ - i seen.
    std::uint64_t low_ = 0, high_ = 0;
};

} // namespace KP
