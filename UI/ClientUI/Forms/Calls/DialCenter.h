#pragma once

// The dial centre's plain tests, asked before a window offers or a model
// carries out a call, a chat or an instant message: whether the user's
// profile allows chats and instant messages (the directory information,
// asked with the user's own entity), whether a call can be placed right
// now, and whether two phone numbers are the same number (PhoneNumbers.h).
// No state of their own; user-interface thread.

#include "PhoneNumbers.h"

#include <cstdint>

// Voice (1): always; chat (0): as the user's profile says. Another kind is
// an assertion failure ("DialCenter").
bool IsKindAllowed(uint8_t sessionKind);
bool IsIMAllowed();
bool IsVoiceCallAllowed();
bool IsChatAllowed();
// Connected to the PBX, voice calls allowed and the current phone stub
// not busy.
bool CanCallNow();
