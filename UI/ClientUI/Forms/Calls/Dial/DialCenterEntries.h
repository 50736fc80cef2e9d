#pragma once

// What the dial centre does with address-book entries the user drags onto
// the session area or picks for a call or conference: the item tests the
// views enable their commands with, the drop of entries (one entry called
// or offered in its contact menu, several conferenced) and the contact menu
// of an entry's numbers. User-interface thread only.

#include "INeighbourCalls.h"
#include "SessionBase.h"

#include <QPoint>
#include <QString>

#include <functional>
#include <vector>

class QMenu;
class TAddressBookEntry;
class TAddressBookItem;
class TAddressBookItemsList;

bool CanCallItem(const TAddressBookItem* item);
// More than one entry of the list can be called now.
bool CanConferenceItems(const TAddressBookItemsList* list);
// A book contributes its entries.
bool CanConferenceItem(TAddressBookItem* item);
// Connected, the profile allows chats and the item can chat.
bool CanChatWithItem(const TAddressBookItem* item);
// Connected, the profile allows instant messages and the item (every entry
// of the list, at least one) takes them.
bool CanSendIMToItem(const TAddressBookItem* item);
bool CanSendIMToItems(const TAddressBookItemsList* list);
bool CanSendEMailToItem(const TAddressBookItem* item);

// Only for an entry of the root address book: its first e-mail, else the
// second, else its SIP address; without any, its display name with every
// "," a blank. Call under the address-book lock.
QString GetEntryEMailAddress(const TAddressBookEntry* entry);
// One message to the entry's address (even an empty one).
bool SendEMailToItem(const TAddressBookEntry* entry);
// One message to the entries' non-empty addresses, joined by ",".
bool SendEMailToEntries(const std::vector<TAddressBookEntry*>& entries);
bool SendEMailToItems(const TAddressBookItemsList& items);

// Kinds: bit 0 chat, bit 1 voice. Several entries start a conference; one
// system entry (still in its book) is called (chatted with) at once
// unless Ctrl is held; else its contact menu opens at the point.
bool DropEntriesOnSessionArea(const TAddressBookItemsList& items, TSessionKindSet kinds,
                              const QPoint& screenPoint);
// The conference of the entries' call addresses, of the kind picked.
bool DropConference(const TAddressBookItemsList& items, TSessionKindSet kinds);
bool DropIM(const TAddressBookItemsList& items);
bool DropVoiceMail(const TAddressBookItemsList& items, const TGroupId& groupId);
// While connected: the entry's numbers (and, for chat and voice, "Chat: "
// its call address) as a menu at the point; one number is called at once.
void ShowEntryContactMenu(const TAddressBookEntry* entry, TSessionKindSet kinds,
                          const QPoint& screenPoint);
// The contact menu last shown (tests), or null.
QMenu* EntryContactMenu();

// The menu's items become the entry's numbers ("label: number") when the
// bound device is active, each calling its number or, given a handler,
// handing it the item's text; otherwise one item that opens the bind
// wizard.
using TEntryCallMenuHandler = std::function<void(const QString& item)>;
void FillEntryCallMenu(const TAddressBookEntry* entry, QMenu* menu, const TEntryCallMenuHandler& onClick = {});
