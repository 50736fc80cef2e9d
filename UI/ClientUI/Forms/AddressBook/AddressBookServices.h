#pragma once

// The address book's answer to the client core and the main window: the
// lock, the entries of system entities and their call lists come from the
// model, the file is loaded after log-on and written at log-off, the PBX's
// directory changes are merged, the roaming copy of the buddies book is
// fetched and sent and the buddies kept in step with the PBX; what the
// windows bring answers neutrally until they come. User-interface thread,
// except the lock pair.

#include "INeighbourAddressBook.h"
#include "QVEntity.h"

#include <functional>
#include <memory>

class TBuddies;
class TDirectoryRefreshRun;
class TRoamingDataHolder;
class IDirectoryBlockSource;
class IRoamingDataChannel;
class IBuddiesEnvironment;

class TAddressBookServices final : public IAddressBookServices
{
public:
    // The client connection's requests and the main window's popups.
    TAddressBookServices();
    TAddressBookServices(std::unique_ptr<IRoamingDataChannel> roaming,
                         std::unique_ptr<IBuddiesEnvironment> buddies,
                         std::unique_ptr<IDirectoryBlockSource> blocks);
    ~TAddressBookServices();

    // After log-on, once the file and the roaming copy are loaded: the
    // buddies book rebuilt, the directory refreshed, stale buddies dropped.
    void AfterSuccessLogin() override;
    // The same steps without waiting for the directory refresh: the buddy
    // clean-up and then finished run once it ended. A log-off before that
    // (Close) stops the refresh and drops them.
    void StartAfterSuccessLogin(std::function<void()> finished) override;
    // The directory and speed-dial books filled from the PBX; returns when
    // the refresh ended (serving the messages it sends meanwhile).
    void RefreshDirectory();
    // A refresh started by StartAfterSuccessLogin still runs.
    bool DirectoryRefreshRunning() const;
    // The user's address book file into the tree, after log-on.
    void SynchronousLoad() override;
    // Writes the file when the tree changed; a failure is logged.
    void Save() override;
    // Log-off: returns once no worker holds the address book.
    void Close() override;
    // The PBX's directory, speed-dial and service changes merged into the
    // system books and their links.
    void HandleAddressBookUpdate(const AddressBookUpdate& update) override;
    void HandleAddressBookListUpdate(const AddressBookListUpdate& update) override;
    void HandleSpeedDialUpdate(const SpeedDialUpdate& update) override;
    void ApplyServiceChanges(const TClient_ServicesChanged& changes) override;
    QString ResolveNumberToName(const QString& number) override;

    bool LockAddressBook() override;
    void UnlockAddressBook() override;
    bool FindEntryByEntity(const TQVEntity& entity, const IAddressBookEntry*& entry) override;
    bool FindDirectoryEntryByNumber(const QString& number, TQVEntity& entity) override;
    // Entries of this address book only; others have no call list.
    QStringList GetEntryCallList(const IAddressBookEntry& entry) override;
    QString ExtractCallListNumber(const QString& item) override;

    void HandleBuddyObserverUpdate(const BuddyObserverUpdate& update) override;
    // The roaming copy fetched after log-on (the holder's Load).
    void RoamingDataDownload() override;
    // The buddies book sent when it changed; a book too large for the PBX
    // is told once a log-on.
    bool RoamingDataUpload() override;

    // The address book window: a book chosen for the party's entry, and
    // the window opened.
    void AddToAddressBook(const QString& displayName, const QString& number) override;
    void ShowAddressBookView() override;
    // The user lookup: numbers for a conference, one address for the dial
    // and transfer dialogs.
    bool LookupConferenceParties(QStringList& addresses) override;
    bool CanPickAddressFromUserLookup() const override { return true; }
    bool PickAddressFromUserLookup(QString& address) override;

    // The drop tests of the item list over the dragged entries.
    bool AcceptEntriesDropForCall(const std::vector<const IAddressBookEntry*>& entries) const override;
    bool AcceptEntriesDropForChat(const std::vector<const IAddressBookEntry*>& entries) const override;
    bool AcceptEntriesDropForIM(const std::vector<const IAddressBookEntry*>& entries) const override;
    bool AcceptEntriesDropForVoiceMail(const std::vector<const IAddressBookEntry*>& entries) const override;

    TRoamingDataHolder& RoamingData() { return *FRoaming; }
    TBuddies& Buddies() { return *FBuddies; }

private:
    // The group entities of the services list, which a refresh keeps.
    static TQVEntityDynArray ServiceGroups();

    std::unique_ptr<TRoamingDataHolder> FRoaming;
    std::unique_ptr<TBuddies> FBuddies;
    std::unique_ptr<IDirectoryBlockSource> FBlocks;
    std::unique_ptr<TDirectoryRefreshRun> FRefreshRun;
};

// The installed services; null outside the module's life.
TAddressBookServices* InstalledAddressBookServices();

// The program's address-book modules: the property classes are registered
// in their slot; in the root's slot the root is made and the services
// installed, and at its end taken out again and the tree freed (left to
// the ending process when processEnding).
void InitAddressBookModule();
void FinalizeAddressBookModule(bool processEnding = false);
