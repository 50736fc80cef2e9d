#pragma once

// The address book's answer to the client core and the main window: the
// lock, the entries of system entities and their call lists come from the
// model, the file is loaded after log-on and written at log-off, the PBX's
// directory changes are merged; what the buddies and the windows bring
// answers neutrally until they come. User-interface thread, except the lock pair.

#include "INeighbourAddressBook.h"

class TAddressBookServices final : public IAddressBookServices
{
public:
    void AfterSuccessLogin() override {}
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

    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }

    void AddToAddressBook(const QString&, const QString&) override {}
    void ShowAddressBookView() override {}
    bool LookupConferenceParties(QStringList&) override { return false; }
};

// The program's address-book modules: the property classes are registered
// in their slot; in the root's slot the root is made and the services
// installed, and at its end taken out again and the tree freed.
void InitAddressBookModule();
void FinalizeAddressBookModule();
