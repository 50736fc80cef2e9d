#pragma once

// The user's buddies: other users whose presence the user follows. The PBX
// keeps the buddy list (client ids, at most 32); the buddies book holds
// one direct system entry of kind user per buddy, beside buddy groups and
// entries the user filed there (those are no buddies). TBuddies keeps the
// two in step: after log-on it rebuilds the book from the roaming copy and
// the PBX's list, sends the user's adds and deletions to the PBX, enforces
// the limit and applies the changes the PBX reports.
//
// It answers the buddies book's add and delete hooks while it lives.
// User-interface thread.

#include "AddressBook.h"
#include "ClientConnect.h"

#include <QString>

#include <memory>

class TRoamingDataHolder;
struct BuddyObserverUpdate;

// What the buddy list asks of the PBX and shows the user.
class IBuddiesEnvironment
{
public:
    virtual ~IBuddiesEnvironment() = default;
    // Each true only when the request went through and the PBX said yes.
    virtual bool GetBuddyList(TBuddyArray& buddies) = 0;
    virtual bool AddBuddy(const TClientId& buddy) = 0;
    virtual bool DeleteBuddy(const TClientId& buddy) = 0;
    // The logged-on user.
    virtual TQVEntity OwnEntity() const = 0;
    // A popup under the key: a new one replaces the one still shown.
    virtual void ShowPopup(const QString& key, const QString& text) = 0;
};

// The client connection's buddy requests and the main window's popups.
std::unique_ptr<IBuddiesEnvironment> NewClientBuddiesEnvironment();

class TBuddies final : public IBuddyBookHooks
{
public:
    static constexpr int MaxBuddies = 32;

    // Installs itself as the buddies book's hooks; the holder outlives it.
    TBuddies(TRoamingDataHolder& roaming, std::unique_ptr<IBuddiesEnvironment> environment);
    ~TBuddies();
    TBuddies(const TBuddies&) = delete;
    TBuddies& operator=(const TBuddies&) = delete;

    // The buddies book from the roaming copy, then every buddy of the PBX's
    // list the copy lacks, from the directory. False when the PBX's list
    // could not be read (the book stays as the copy gave it).
    bool ReadBuddyList();
    // After the directory refresh: adds the PBX's buddies the directory
    // lacked when the list was read, drops buddies whose user left the
    // directory and those the PBX no longer lists; announces.
    void CleanBuddyList();

    TAddressBookEntry* FindBuddy(const TQVEntity& entity) const;
    int BuddyCount() const;
    // A clone of the entity's system entry appended to the buddies book;
    // false when the address book has none.
    bool AddFromDirectory(const TQVEntity& entity);

    // The user's own requests; they ask the PBX first.
    void AddBuddies(const TQVEntityDynArray& entities);
    void DeleteBuddies(const TQVEntityDynArray& entities);
    bool DeleteBuddy(const TQVEntity& entity);
    bool DeleteBuddyItem(TAddressBookItem* item);

    // The buddies book only, no request.
    bool AddBuddyLocal(const TQVEntity& entity);
    bool RemoveBuddyLocal(const TQVEntity& entity);

    // A direct system entry of kind user of the buddies book.
    bool GetBuddyEntity(const TAddressBookItem* item, TQVEntity& entity) const;
    bool AreAllBuddies(const TQVEntityDynArray& entities) const;
    bool IsInBuddyBook(const TAddressBookItem* item) const;

    bool BeforeAddEntry(TAddressBookEntry& entry, bool& passOn) override;
    bool BeforeDeleteItem(TAddressBookItem& item, bool& passOn) override;

    // A buddy change the PBX reports (once the client state is loaded).
    void OnBuddyNotification(const BuddyObserverUpdate& update);
    // KM_ADDRESS_BOOK_CHANGED, then KM_BUDDY_STATE_CHANGED.
    void NotifyBuddiesChanged();

    const TQVEntityDynArray& ServerBuddies() const { return FServerBuddies; }
    const QString& PopupKey() const { return FPopupKey; }

private:
    void ShowLimitPopup();

    TRoamingDataHolder& FRoaming;
    std::unique_ptr<IBuddiesEnvironment> FEnvironment;
    IBuddyBookHooks* FPreviousHooks = nullptr;
    QString FPopupKey;
    TQVEntityDynArray FServerBuddies;
};
