#pragma once

// What the client core and the main window use of the address book, the
// directory, the buddy list and their windows. The address-book subsystem
// installs its implementation with SetAddressBookServices; until then a
// neutral one answers (no entries, steps that do nothing), so the
// after-log-on sequence runs. User-interface thread, except the lock pair.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

struct TQVEntity;
struct AddressBookUpdate;
struct AddressBookListUpdate;
struct SpeedDialUpdate;
struct BuddyObserverUpdate;
struct TClient_ServicesChanged;

// An entry of the address-book model; owned by the address book.
class IAddressBookEntry
{
public:
    // System entries: "SIP Address", else "Business Phone"; others the
    // first number of their call list.
    virtual QString GetCallAddress() const = 0;
    virtual QString GetBusinessPhone() const = 0;
    // "First Name", or "Company Name" when that is empty.
    virtual QString GetTitle() const = 0;
    // The name the lists show (neutral: the title).
    virtual QString GetDisplayName() const { return GetTitle(); }

protected:
    ~IAddressBookEntry() = default;
};

class IAddressBookServices
{
public:
    // ---- the root address book (AddressBook.Instance) ----
    virtual void AfterSuccessLogin() = 0;
    // The same step, finished called when it is done; the user-interface
    // thread may go on meanwhile (neutral: AfterSuccessLogin, then finished).
    virtual void StartAfterSuccessLogin(std::function<void()> finished)
    {
        AfterSuccessLogin();
        finished();
    }
    virtual void SynchronousLoad() = 0;
    virtual void Save() = 0;
    virtual void Close() = 0;
    virtual void HandleAddressBookUpdate(const AddressBookUpdate& update) = 0;
    virtual void HandleAddressBookListUpdate(const AddressBookListUpdate& update) = 0;
    virtual void HandleSpeedDialUpdate(const SpeedDialUpdate& update) = 0;
    // Every services change the PBX announces, after the services list took
    // it, whether or not the list changed (neutral: nothing).
    virtual void ApplyServiceChanges(const TClient_ServicesChanged& changes);
    // The display name of the entry holding the number (compared as phone
    // numbers); the number itself when none does, empty for an empty
    // number (neutral: the number).
    virtual QString ResolveNumberToName(const QString& number);

    // Waits without a time limit for the address-book mutex; true when taken.
    virtual bool LockAddressBook() = 0;
    virtual void UnlockAddressBook() = 0;
    // Users and groups in the directory book, speed-dial entities in the
    // speed-dial book; call under the lock.
    virtual bool FindEntryByEntity(const TQVEntity& entity, const IAddressBookEntry*& entry) = 0;
    // The entity of the directory book's entry whose business number or
    // call address is the number; call under the lock (neutral: none).
    virtual bool FindDirectoryEntryByNumber(const QString& number, TQVEntity& entity);
    // The entry's numbers as "label: number" items (neutral: none), and
    // the number part of such an item.
    virtual QStringList GetEntryCallList(const IAddressBookEntry& entry);
    virtual QString ExtractCallListNumber(const QString& item);

    // ---- buddies and roaming data ----
    virtual void HandleBuddyObserverUpdate(const BuddyObserverUpdate& update) = 0;
    virtual void RoamingDataDownload() = 0;
    // The save's result.
    virtual bool RoamingDataUpload() = 0;

    // ---- windows ----
    virtual void AddToAddressBook(const QString& displayName, const QString& number) = 0;
    virtual void ShowAddressBookView() = 0;
    // True when confirmed with at least one picked address.
    virtual bool LookupConferenceParties(QStringList& addresses) = 0;
    // The user lookup in single-address mode, starting from the address;
    // true with the picked one. Neutral: not available, nothing picked.
    virtual bool CanPickAddressFromUserLookup() const { return false; }
    virtual bool PickAddressFromUserLookup(QString& address);

    // ---- drag-over tests of dragged entries (neutral: refused) ----
    virtual bool AcceptEntriesDropForCall(const std::vector<const IAddressBookEntry*>& entries) const;
    virtual bool AcceptEntriesDropForChat(const std::vector<const IAddressBookEntry*>& entries) const;
    virtual bool AcceptEntriesDropForIM(const std::vector<const IAddressBookEntry*>& entries) const;
    virtual bool AcceptEntriesDropForVoiceMail(const std::vector<const IAddressBookEntry*>& entries) const;

protected:
    ~IAddressBookServices() = default;
};

// The installed implementation (the neutral one unless set).
IAddressBookServices& AddressBookServices();
// Null restores the neutral one; returns the previous (null for neutral).
IAddressBookServices* SetAddressBookServices(IAddressBookServices* services);
