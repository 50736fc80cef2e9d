#pragma once

// The PBX's directory, speed-dial and service changes merged into the
// address book: the system books (directory, speed dial) get, update or
// lose the entity's entry, every other book's link to it follows, and the
// user's profile data goes to the directory information. A removed user who
// is also a personal contact with data of the user's own stays as that
// contact, unlinked.
//
// The merge functions expect the caller to hold the address-book lock (the
// directory refresh calls them while it holds it); the Apply... handlers
// take it themselves and announce KM_ADDRESS_BOOK_CHANGED only when
// something changed.

#include "AddressBook.h"

#include <map>
#include <unordered_map>
#include <vector>

struct UserClientInfo;
struct UserBuddiesObserversInfo;
struct SpeedDial;
struct AddressBookUpdate;
struct AddressBookListUpdate;
struct SpeedDialUpdate;
struct TServiceInfo;
struct TClient_ServicesChanged;

// The entry's "First Name", "Last Name", "SIP Address" and "Business Phone"
// := the record's when any of them differs (exact); true then.
bool UpdateEntryFromUserInfo(TAddressBookEntry& entry, const UserClientInfo& info);
// The entity's entry in its system book is made or updated, its links in
// every book are updated and its profile data stored (announced: the
// changed books re-sort and the directory information announces). True
// when anything changed. Nothing for the none entity.
bool MergeDirectoryUser(const TQVEntity& entity, const UserClientInfo& info, bool announce);

// Which books of the address book link which entity, gathered once for a
// run of unannounced merges (the directory refresh) so that each merge
// visits its entity's books instead of every book. While one lives, the
// merges without announcement on its thread use it; meanwhile no book may
// be added or removed and no book but the system books may gain a link
// (the refresh holds the lock and only merges).
class TDirectoryLinkIndex final
{
public:
    TDirectoryLinkIndex();
    ~TDirectoryLinkIndex();
    TDirectoryLinkIndex(const TDirectoryLinkIndex&) = delete;
    TDirectoryLinkIndex& operator=(const TDirectoryLinkIndex&) = delete;

    // The thread's innermost index, or null.
    static const TDirectoryLinkIndex* Current();
    // The books that linked the entity and the system book, in the order
    // a walk of the address book (sub-books first) visits them.
    std::vector<TGenericAddressBook*> BooksToVisit(const TQVEntity& entity, const TGenericAddressBook* system) const;

private:
    void Gather(TGenericAddressBook& book);

    std::vector<TGenericAddressBook*> FBooks; // in walk order
    // Positions in FBooks, ascending; looked up, never walked.
    std::unordered_map<TQVEntity, std::vector<size_t>, TQVEntityHash, TQVEntityEqual> FLinks;
    const TDirectoryLinkIndex* FPrevious;
};
bool MergeSpeedDialEntry(const TQVEntity& entity, const SpeedDial& speedDial);
// Only the operator, ACD and hunt-group services (types 0, 3, 9).
bool MergeServiceEntry(const TServiceInfo& service);
void StoreBuddiesObservers(const TQVEntity& entity, const UserBuddiesObserversInfo& lists);
// Plain books first (their links go through DeleteEntry: own data stays
// as a plain contact), then the system books lose the entity's entry.
bool RemoveEntityFromAddressBook(TGenericAddressBook& root, const TQVEntity& entity, bool announce);
// Changed on every sub-book, depth first, then on the book.
void NotifyBooksChanged(TGenericAddressBook& book);
// Sub-books first; then the book's system entries whose entity is gone
// from its system book are removed (system books) or deleted (others).
void PurgeStaleSystemEntries(TGenericAddressBook& book);
// Locked.
void PurgeStaleBuddies(TGenericAddressBook& buddyBook);

// The PBX's notifications; each takes the lock.
void ApplyAddressBookUpdate(const AddressBookUpdate& update);
void ApplyAddressBookListUpdate(const AddressBookListUpdate& update);
void ApplySpeedDialUpdate(const SpeedDialUpdate& update);
void ApplyServiceChanges(const TClient_ServicesChanged& changes);
