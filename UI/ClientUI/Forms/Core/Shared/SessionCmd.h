#pragma once

// The commands a session row offers, and a 16-bit set of them (bit n for
// command n).

#include <cstdint>

enum TSessionCmd : int
{
    Reject = 0,
    Answer = 1,
    Disc = 2,
    FarEndDisc = 3,
    Chat = 4,
    Hold = 5,
    Retrieve = 6,
    Transfer = 7,
    TransferToActive = 8,
    Park = 9,
    SendToVM = 10,
    SendToUserVM = 11,
    RetrieveFromVM = 12,
    TakeNotes = 13,
    Encryption = 14
};

using TSessionCmdSet = uint16_t;

constexpr TSessionCmdSet SessionCmdBit(TSessionCmd command)
{
    return static_cast<TSessionCmdSet>(1u << static_cast<unsigned>(command));
}

constexpr bool SessionCmdIn(TSessionCmd command, TSessionCmdSet set)
{
    return (set & SessionCmdBit(command)) != 0;
}
