#pragma once

// The presence vocabulary of the client program: the eleven presences of
// the PBX, their display texts (translated) and fixed storage keys, named
// presence sets with their stored text form, and the sort order of
// presences in lists. No state; any thread may call.

#include <QString>

#include <cstdint>

// The PBX's presence values come from the interface description itself.
#include "IPC_ClientTypes.h"

// Bit n stands for presence n; bits 11 to 15 are always 0.
using TClientPresenceSet = uint16_t;

constexpr TClientPresenceSet PresenceBit(Client_Presence presence)
{
    return static_cast<TClientPresenceSet>(1u << static_cast<unsigned>(presence));
}

// Display text; a value outside 0..10 raises EAssertionFailed.
QString ClientPresenceToStr(Client_Presence presence);
// As ClientPresenceToStr, but Logged Out and Appear Offline read "Offline"
// (another user's presence).
QString ClientPresenceToDisplayStr(Client_Presence presence);
QString GetPresenceNotAllowedText();
// The fixed storage key (never translated); empty outside 0..10.
QString ClientPresenceToKey(Client_Presence presence);
// Exact, case-sensitive match of a whole key; the default otherwise.
Client_Presence KeyToClientPresence(const QString& text, Client_Presence fallback);

// Stored text form: keys in ordinal order joined by ",", a key holding a
// blank, control character, comma or "%" written between "%" with "%"
// doubled. Reading ignores letter case and drops unknown items.
QString PresenceSetToText(TClientPresenceSet set);
TClientPresenceSet TextToPresenceSet(const QString& text);

TClientPresenceSet GlobalPresences();
TClientPresenceSet UserModePresences();
TClientPresenceSet OperatorModePresences();
TClientPresenceSet AgentModePresences();
TClientPresenceSet CallRulePresences();
TClientPresenceSet PresenceToolbarPresences();
TClientPresenceSet NotAvailableOnPresences();
TClientPresenceSet AlertPresences();

// Logged Out becomes Appear Offline; the rest is unchanged.
Client_Presence NormalizeClientPresence(Client_Presence presence);
// Smaller sorts first; a value outside 0..10 raises EAssertionFailed.
int ClientPresenceSortRank(Client_Presence presence);
// -1, 0 or 1 comparing the sort ranks.
int CompareClientPresence(Client_Presence a, Client_Presence b);
