#pragma once

// What the dial centre does with address-book entries the user drags onto
// the session area or picks for a call or conference: the item tests the
// views enable their commands with, the drop of entries (one entry called
// or offered in its contact menu, several conferenced) and the contact menu
// of an entry's numbers. User-interface thread only.

#include "INeighbourCalls.h"
#include "SessionBase.h"

#include <QPoint>

class QMenu;
class TAddressBookEntry;
class TAddressBookItem;
class TAddressBookItemsList;

bool CanCallItem(const TAddressBookItem* item);
// More than one entry of the list can be called now.
bool CanConferenceItems(const TAddressBookItemsList* list);
// A book contributes its entries.
bool CanConferenceItem(TAddressBookItem* item);

// Kinds: bit 0 chat, bit 1 voice. Several entries start a conference; one
// system entry is called (chatted with) at once unless Ctrl is held; else
// its contact menu opens at the point.
bool DropEntriesOnSessionArea(const TAddressBookEntries& entries, TSessionKindSet kinds,
                              const QPoint& screenPoint);
// The conference of the entries' call addresses, of the kind picked.
bool DropConference(const TAddressBookEntries& entries, TSessionKindSet kinds);
// While connected: the entry's numbers (and, for chat and voice, "Chat: "
// its call address) as a menu at the point; one number is called at once.
void ShowEntryContactMenu(const TAddressBookEntry* entry, TSessionKindSet kinds,
                          const QPoint& screenPoint);
// The contact menu last shown (tests), or null.
QMenu* EntryContactMenu();
