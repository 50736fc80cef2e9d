#include "SRTP_Replay_Window.h"

namespace KP
{

std::uint64_t SRTP_Replay_Window::estimate(std::uint16_t seq) const
{
    const std::uint64_t roc = newest_ >> 16;
    const std::uint32_t s_l = static_cast<std::uint16_t>(newest_);
    std::uint64_t v = roc;
    if (s_l < 32768)
    {
        if (seq > s_l + 32768 && roc > 0)
            v = roc - 1;
    }
    else if (seq < s_l - 32768)
        v = roc + 1;
    return (v << 16 | seq) & 0xFFFFFFFFFFFFull;
}

bool SRTP_Replay_Window::check(std::uint64_t index) const
{
    if (index > newest_)
        return true;
    const std::uint64_t behind = newest_ - index;
    if (behind >= SIZE)
        return false;
    const std::uint64_t bit = behind < 64 ? (low_ >> behind) & 1 : (high_ >> (behind - 64)) & 1;
    return bit == 0;
}

void SRTP_Replay_Window::add(std::uint64_t index)
{
    if (index > newest_)
    {
        const std::uint64_t shift = index - newest_;
        if (shift >= SIZE)
            low_ = high_ = 0;
        else if (shift >= 64)
        {
            high_ = low_ << (shift - 64);
            low_ = 0;
        }
        else
        {
            high_ = high_ << shift | low_ >> (64 - shift);
            low_ <<= shift;
        }
        newest_ = index;
        low_ |= 1;
        return;
    }
    const std::uint64_t behind = newest_ - index;
    if (behind < 64)
        low_ |= std::uint64_t{1} << behind;
    else if (behind < SIZE)
        high_ |= std::uint64_t{1} << (behind - 64);
}

} // namespace KP
