#include "AddressBookServices.h"

#include "AddressBookDlg.h"

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "AddressBookItemsList.h"
#include "AddressBookPersistency.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "Buddies.h"
#include "DirectoryRefreshRun.h"
#include "ClientState.h"
#include "INeighbourCalls.h"
#include "QVDirectoryInfo.h"
#include "QVUserGlobals.h"
#include "RefreshQVDirectoryThread.h"
#include "RoamingDataHolder.h"
#include "UserLookup.h"
#include "UserNotification.h"

#include <QCoreApplication>

#include <memory>

namespace
{
std::unique_ptr<TAddressBookServices> AddressBookServicesInstalled;
IAddressBookServices* Previous = nullptr;
} // namespace

TAddressBookServices::TAddressBookServices()
    : TAddressBookServices(NewClientRoamingDataChannel(), NewClientBuddiesEnvironment(), NewClientDirectoryBlockSource())
{
}

TAddressBookServices::TAddressBookServices(std::unique_ptr<IRoamingDataChannel> roaming,
                                           std::unique_ptr<IBuddiesEnvironment> buddies,
                                           std::unique_ptr<IDirectoryBlockSource> blocks)
    : FRoaming(std::make_unique<TRoamingDataHolder>(std::move(roaming))),
      FBuddies(std::make_unique<TBuddies>(*FRoaming, std::move(buddies))), FBlocks(std::move(blocks))
{
}

TAddressBookServices::~TAddressBookServices() = default;

void TAddressBookServices::AfterSuccessLogin()
{
    TClientState::Instance().QVDirectoryInfo().Clear();
    if (!FBuddies->ReadBuddyList())
        return;
    DebugPrint(QStringLiteral("address_book"), 2, QStringLiteral("Buddies.ReadBuddyList"));
    RefreshDirectory();
    FBuddies->CleanBuddyList();
    DebugPrint(QStringLiteral("address_book"), 2, QStringLiteral("Buddies.CleanBuddyList"));
}

void TAddressBookServices::StartAfterSuccessLogin(std::function<void()> finished)
{
    TClientState::Instance().QVDirectoryInfo().Clear();
    if (!FBuddies->ReadBuddyList())
    {
        finished();
        return;
    }
    DebugPrint(QStringLiteral("address_book"), 2, QStringLiteral("Buddies.ReadBuddyList"));
    FRefreshRun.reset();
    FRefreshRun = std::make_unique<TDirectoryRefreshRun>(
        AddressBook::Instance(), *FBlocks, ServiceGroups(), [this, finished = std::move(finished)] {
            // Delivered to the run itself: it goes once that call returned.
            FRefreshRun.release()->deleteLater();
            FBuddies->CleanBuddyList();
            DebugPrint(QStringLiteral("address_book"), 2, QStringLiteral("Buddies.CleanBuddyList"));
            finished();
        });
    FRefreshRun->Start();
}

bool TAddressBookServices::DirectoryRefreshRunning() const
{
    return FRefreshRun != nullptr && FRefreshRun->Running();
}

TQVEntityDynArray TAddressBookServices::ServiceGroups()
{
    TQVEntityDynArray groups;
    for (const TGroupId& id : CallsServices().ServiceIds())
        groups.append(GroupIdToEntity(id));
    return groups;
}

void TAddressBookServices::RefreshDirectory()
{
    TRefreshQVDirectoryThread thread(AddressBook::Instance(), *FBlocks, ServiceGroups());
    thread.Start();
    thread.WaitForServingSentMessages();
    thread.WaitFor();
    NotifyAddressBookChanged(nullptr);
}

void TAddressBookServices::HandleBuddyObserverUpdate(const BuddyObserverUpdate& update)
{
    FBuddies->OnBuddyNotification(update);
}

void TAddressBookServices::RoamingDataDownload()
{
    FRoaming->Load();
}

bool TAddressBookServices::RoamingDataUpload()
{
    TBuddyBook* book = BuddyBook();
    if (book == nullptr)
        return false;
    const bool uploaded = FRoaming->Upload(*book);
    if (FRoaming->TakeTooLargeNotice())
        ShowPopupText(QCoreApplication::translate("TAddressBookServices",
                                                  "The buddy list is too large to be kept on the server"),
                      FBuddies->PopupKey(), PopupSoundFailure, 0, nullptr);
    return uploaded;
}

void TAddressBookServices::SynchronousLoad()
{
    ::SynchronousLoad();
}

void TAddressBookServices::Save()
{
    // SaveIfModified logs why a save failed; the tree stays modified, so
    // the next save tries again.
    ::SaveIfModified();
}

void TAddressBookServices::Close()
{
    // A refresh of this log-on that still runs ends here, its continuation
    // with it: nothing may follow the log-off.
    if (FRefreshRun != nullptr)
        FRefreshRun->Stop();
    FRefreshRun.reset();
    // A log-off or exit before the state's save (the log-on's last steps
    // still to come) keeps what the user changed in the book meanwhile.
    ::SaveIfNotSavedSinceLoad();
    FinishAddressBookWriteBack();
    WaitForAddressBook();
}

void TAddressBookServices::HandleAddressBookUpdate(const AddressBookUpdate& update)
{
    ::ApplyAddressBookUpdate(update);
}

void TAddressBookServices::HandleAddressBookListUpdate(const AddressBookListUpdate& update)
{
    ::ApplyAddressBookListUpdate(update);
}

void TAddressBookServices::HandleSpeedDialUpdate(const SpeedDialUpdate& update)
{
    ::ApplySpeedDialUpdate(update);
}

void TAddressBookServices::ApplyServiceChanges(const TClient_ServicesChanged& changes)
{
    ::ApplyServiceChanges(changes);
}

QString TAddressBookServices::ResolveNumberToName(const QString& number)
{
    return ::ResolveNumberToName(number);
}

bool TAddressBookServices::LookupConferenceParties(QStringList& addresses)
{
    return PickConferenceParticipants(addresses);
}

bool TAddressBookServices::PickAddressFromUserLookup(QString& address)
{
    return ::PickAddressFromUserLookup(address);
}

bool TAddressBookServices::FindDirectoryEntryByNumber(const QString& number, TQVEntity& entity)
{
    TAddressBookEntry* entry = nullptr;
    if (!AddressBook::Exists() || !::FindDirectoryEntryByNumber(number, entry))
        return false;
    entity = entry->Entity();
    return true;
}

bool TAddressBookServices::LockAddressBook()
{
    return ::LockAddressBook();
}

void TAddressBookServices::UnlockAddressBook()
{
    ::UnlockAddressBook();
}

bool TAddressBookServices::FindEntryByEntity(const TQVEntity& entity, const IAddressBookEntry*& entry)
{
    entry = nullptr;
    if (!AddressBook::Exists() || entity.Kind > QVE_SPEED_DIAL)
        return false;
    TAddressBookEntry* found = nullptr;
    if (!::FindEntryByEntity(entity, found))
        return false;
    entry = found;
    return true;
}

QStringList TAddressBookServices::GetEntryCallList(const IAddressBookEntry& entry)
{
    const auto* own = dynamic_cast<const TAddressBookEntry*>(&entry);
    if (own == nullptr)
        return {};
    return ::GetEntryCallList(own);
}

QString TAddressBookServices::ExtractCallListNumber(const QString& item)
{
    return ::ExtractCallListNumber(item);
}

TAddressBookServices* InstalledAddressBookServices()
{
    return AddressBookServicesInstalled.get();
}

void InitAddressBookModule()
{
    InitAddressBookRoot();
    AddressBookServicesInstalled = std::make_unique<TAddressBookServices>();
    Previous = SetAddressBookServices(AddressBookServicesInstalled.get());
}

void FinalizeAddressBookModule(bool processEnding)
{
    if (AddressBookServicesInstalled != nullptr)
    {
        SetAddressBookServices(Previous);
        AddressBookServicesInstalled.reset();
        Previous = nullptr;
    }
    if (processEnding)
        AbandonAddressBookRoot();
    else
        FreeAddressBookRoot();
}

// ---- drop tests over dragged entries -------------------------------------------------------

namespace ServicesDrops
{
// The entries of this address book among the dragged ones; others (the
// neighbours' fakes) are not ours to read.
std::vector<TAddressBookEntry*> OwnEntries(const std::vector<const IAddressBookEntry*>& entries)
{
    std::vector<TAddressBookEntry*> own;
    for (const IAddressBookEntry* entry : entries)
        if (const auto* ours = dynamic_cast<const TAddressBookEntry*>(entry))
            own.push_back(const_cast<TAddressBookEntry*>(ours));
    return own;
}

bool AnyEntry(const std::vector<const IAddressBookEntry*>& entries, bool (TAddressBookItem::*can)() const)
{
    for (TAddressBookEntry* entry : OwnEntries(entries))
        if ((entry->*can)())
            return true;
    return false;
}
} // namespace ServicesDrops

bool TAddressBookServices::AcceptEntriesDropForCall(const std::vector<const IAddressBookEntry*>& entries) const
{
    return TAddressBookItemsList(ServicesDrops::OwnEntries(entries)).AcceptsDrop(1);
}

bool TAddressBookServices::AcceptEntriesDropForChat(const std::vector<const IAddressBookEntry*>& entries) const
{
    return CallsServices().IsChatAllowed() && ServicesDrops::AnyEntry(entries, &TAddressBookItem::CanChat);
}

bool TAddressBookServices::AcceptEntriesDropForIM(const std::vector<const IAddressBookEntry*>& entries) const
{
    return CallsServices().IsIMAllowed() && ServicesDrops::AnyEntry(entries, &TAddressBookItem::CanSendIM);
}

bool TAddressBookServices::AcceptEntriesDropForVoiceMail(
    const std::vector<const IAddressBookEntry*>& entries) const
{
    return TAddressBookItemsList(ServicesDrops::OwnEntries(entries)).HasSystemEntries(false);
}

void TAddressBookServices::AddToAddressBook(const QString& displayName, const QString& number)
{
    ::AddToAddressBook(displayName, number);
}

void TAddressBookServices::ShowAddressBookView()
{
    OpenAddressBook();
}
