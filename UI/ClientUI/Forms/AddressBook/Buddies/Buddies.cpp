#include "Buddies.h"

#include "AddressBookDirectoryMerge.h"
#include "AddressBookFile.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "RoamingDataHolder.h"
#include "UserNotification.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <QCoreApplication>

namespace
{
constexpr const char* BuddiesModule = "Buddies";

QString BuddiesText(const char* text)
{
    return QCoreApplication::translate("TBuddies", text);
}

class TClientBuddiesEnvironment final : public IBuddiesEnvironment
{
public:
    bool GetBuddyList(TBuddyArray& buddies) override { return TClientConnection::Instance().GetBuddyList(buddies); }
    bool AddBuddy(const TClientId& buddy) override { return TClientConnection::Instance().AddBuddy(buddy); }
    bool DeleteBuddy(const TClientId& buddy) override { return TClientConnection::Instance().DeleteBuddy(buddy); }
    TQVEntity OwnEntity() const override { return TClientConnection::Instance().GetOwnEntity(); }
    void ShowPopup(const QString& key, const QString& text) override
    {
        ShowPopupText(text, key, PopupSoundFailure, 0, nullptr);
    }
};

bool IsUserEntry(const TAddressBookEntry& entry)
{
    return entry.IsSystemEntry() && entry.Entity().Kind == QVE_CLIENT;
}
} // namespace

std::unique_ptr<IBuddiesEnvironment> NewClientBuddiesEnvironment()
{
    return std::make_unique<TClientBuddiesEnvironment>();
}

TBuddies::TBuddies(TRoamingDataHolder& roaming, std::unique_ptr<IBuddiesEnvironment> environment)
    : FRoaming(roaming), FEnvironment(std::move(environment)), FPopupKey(NewNotificationKey())
{
    FPreviousHooks = SetBuddyBookHooks(this);
}

TBuddies::~TBuddies()
{
    SetBuddyBookHooks(FPreviousHooks);
}

bool TBuddies::ReadBuddyList()
{
    {
        const TAddressBookLockGuard lock;
        TBuddyBook* book = BuddyBook();
        QV_ASSERT(book != nullptr, BuddiesModule);
        book->Clear();
        try
        {
            if (FRoaming.Valid() && FRoaming.Unpack())
                LoadBookFromDocument(*book, *FRoaming.Document());
        }
        catch (...)
        {
            FRoaming.ReleaseDocument();
            throw;
        }
        FRoaming.ReleaseDocument();
    }
    FServerBuddies.clear();
    TBuddyArray buddies;
    if (!FEnvironment->GetBuddyList(buddies))
        return false;
    for (const TClientId& id : buddies)
        FServerBuddies.append(ClientIdToEntity(id));
    for (const TQVEntity& entity : std::as_const(FServerBuddies))
        if (FindBuddy(entity) == nullptr)
            AddFromDirectory(entity);
    return true;
}

void TBuddies::CleanBuddyList()
{
    TBuddyBook* book = BuddyBook();
    QV_ASSERT(book != nullptr, BuddiesModule);
    // The PBX's buddies the directory did not know when the list was read
    // (a first log-on with no address book file has no directory yet) are
    // added now that it is refreshed; else they would be missing until the
    // next log-on.
    for (const TQVEntity& entity : std::as_const(FServerBuddies))
        if (FindBuddy(entity) == nullptr)
            AddFromDirectory(entity);
    PurgeStaleBuddies(*book);
    {
        const TAddressBookLockGuard lock;
        const TQVEntityKindSet kinds = BuddyEntityKinds();
        for (int i = book->GetEntryCount() - 1; i >= 0; --i)
        {
            TAddressBookEntry* entry = book->GetEntry(i);
            if (entry->IsSystemEntry() && (kinds & (1u << entry->Entity().Kind)) != 0 &&
                !ContainsEntity(FServerBuddies, entry->Entity()))
                book->RemoveItem(entry);
        }
    }
    NotifyBuddiesChanged();
}

TAddressBookEntry* TBuddies::FindBuddy(const TQVEntity& entity) const
{
    const TBuddyBook* book = BuddyBook();
    return book != nullptr ? book->FindEntry(entity) : nullptr;
}

int TBuddies::BuddyCount() const
{
    const TAddressBookLockGuard lock;
    const TBuddyBook* book = BuddyBook();
    if (book == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < book->GetEntryCount(); ++i)
        if (IsUserEntry(*book->GetEntry(i)))
            ++count;
    return count;
}

bool TBuddies::AddFromDirectory(const TQVEntity& entity)
{
    // The import worker may hold the tree: the lock is re-entered here.
    const TAddressBookLockGuard lock;
    TAddressBookEntry* system = nullptr;
    if (!FindEntryByEntity(entity, system) || system == nullptr)
        return false;
    std::unique_ptr<TAddressBookItem> clone = system->Clone();
    BuddyBook()->AppendEntry(std::unique_ptr<TAddressBookEntry>(static_cast<TAddressBookEntry*>(clone.release())));
    return true;
}

void TBuddies::ShowLimitPopup()
{
    FEnvironment->ShowPopup(FPopupKey, FormatPopupText(BuddiesText("You are not allowed to have more than %d buddies"),
                                                       {QString::number(MaxBuddies)}));
}

void TBuddies::AddBuddies(const TQVEntityDynArray& entities)
{
    QV_ASSERT(!entities.isEmpty(), BuddiesModule);
    const TQVEntity own = FEnvironment->OwnEntity();
    int added = 0;
    int failed = 0;
    for (const TQVEntity& entity : entities)
    {
        if (SameEntity(entity, own) || FindBuddy(entity) != nullptr)
            continue;
        if (BuddyCount() >= MaxBuddies)
        {
            ShowLimitPopup();
            break;
        }
        if (entity.Kind != QVE_CLIENT)
            continue;
        if (FEnvironment->AddBuddy(entity.Id))
        {
            if (AddFromDirectory(entity))
                ++added;
        }
        else
            ++failed;
    }
    if (failed > 0)
        FEnvironment->ShowPopup(FPopupKey, BuddiesText("Unable to add buddy"));
    if (added > 0)
        NotifyBuddiesChanged();
}

bool TBuddies::DeleteBuddy(const TQVEntity& entity)
{
    const TAddressBookLockGuard lock;
    TAddressBookEntry* buddy = FindBuddy(entity);
    if (buddy == nullptr)
        return false;
    if (entity.Kind != QVE_CLIENT || FEnvironment->DeleteBuddy(entity.Id))
    {
        BuddyBook()->RemoveItem(buddy);
        return true;
    }
    FEnvironment->ShowPopup(FPopupKey, BuddiesText("Unable to delete buddy"));
    return false;
}

void TBuddies::DeleteBuddies(const TQVEntityDynArray& entities)
{
    bool any = false;
    for (const TQVEntity& entity : entities)
        any = DeleteBuddy(entity) || any;
    if (any)
        NotifyBuddiesChanged();
}

bool TBuddies::DeleteBuddyItem(TAddressBookItem* item)
{
    if (item == nullptr)
        return false;
    bool result = false;
    TQVEntity entity;
    if (GetBuddyEntity(item, entity))
        result = DeleteBuddy(entity);
    if (!result)
    {
        // A failed delete still takes the entry out of the book: the PBX
        // lists the user, so it comes back at the next log-on.
        const TAddressBookLockGuard lock;
        TGenericAddressBook* parent = item->Book();
        result = parent != nullptr && parent->RemoveItem(item);
    }
    if (result)
        NotifyBuddiesChanged();
    return result;
}

bool TBuddies::AddBuddyLocal(const TQVEntity& entity)
{
    const TAddressBookLockGuard lock;
    if (FindBuddy(entity) != nullptr)
        return false;
    AddFromDirectory(entity);
    return true;
}

bool TBuddies::RemoveBuddyLocal(const TQVEntity& entity)
{
    const TAddressBookLockGuard lock;
    TAddressBookEntry* buddy = FindBuddy(entity);
    return buddy != nullptr && BuddyBook()->RemoveItem(buddy);
}

bool TBuddies::GetBuddyEntity(const TAddressBookItem* item, TQVEntity& entity) const
{
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(item);
    if (entry == nullptr || BuddyBook() == nullptr || entry->Book() != BuddyBook() || !IsUserEntry(*entry))
        return false;
    entity = entry->Entity();
    return true;
}

bool TBuddies::AreAllBuddies(const TQVEntityDynArray& entities) const
{
    if (entities.isEmpty())
        return false;
    for (const TQVEntity& entity : entities)
        if (FindBuddy(entity) == nullptr)
            return false;
    return true;
}

bool TBuddies::IsInBuddyBook(const TAddressBookItem* item) const
{
    const TBuddyBook* buddies = BuddyBook();
    if (item == nullptr || buddies == nullptr)
        return false;
    if (const auto* book = dynamic_cast<const TGenericAddressBook*>(item))
        return book == buddies || book->IsInside(buddies);
    if (dynamic_cast<const TAddressBookEntry*>(item) != nullptr)
        return item->IsInside(buddies);
    return false;
}

bool TBuddies::BeforeAddEntry(TAddressBookEntry& entry, bool& passOn)
{
    passOn = !IsUserEntry(entry);
    if (passOn)
        return true;
    if (SameEntity(entry.Entity(), FEnvironment->OwnEntity()))
        return false;
    if (TAddressBookEntry* existing = FindBuddy(entry.Entity()))
    {
        existing->Assign(&entry);
        return false;
    }
    if (BuddyCount() >= MaxBuddies)
    {
        ShowLimitPopup();
        return false;
    }
    if (FEnvironment->AddBuddy(entry.Entity().Id))
    {
        passOn = true;
        return true;
    }
    FEnvironment->ShowPopup(FPopupKey, BuddiesText("Unable to add buddy"));
    return false;
}

bool TBuddies::BeforeDeleteItem(TAddressBookItem& item, bool& passOn)
{
    passOn = true;
    TQVEntity entity;
    if (GetBuddyEntity(&item, entity) && DeleteBuddy(entity))
    {
        passOn = false;
        return true;
    }
    return false;
}

void TBuddies::OnBuddyNotification(const BuddyObserverUpdate& update)
{
    QV_ASSERT(update.buddyOrObserver_ == bo_Buddy || update.buddyOrObserver_ == bo_Observer, BuddiesModule);
    if (update.buddyOrObserver_ == bo_Observer)
        return;
    const TQVEntity owner = ClientIdToEntity(IdOfDbId(update._User_ID));
    if (!SameEntity(owner, FEnvironment->OwnEntity()))
        return;
    QV_ASSERT(update.origin_ == co_Internal || update.origin_ == co_External, BuddiesModule);
    // An internal change was made through this client and is in the book.
    if (update.origin_ == co_Internal)
        return;
    QV_ASSERT(update.change_ == bout_Add || update.change_ == bout_Delete, BuddiesModule);
    const TQVEntity buddy = ClientIdToEntity(IdOfDbId(update._Buddy));
    const bool changed = update.change_ == bout_Add ? AddBuddyLocal(buddy) : RemoveBuddyLocal(buddy);
    if (changed)
        NotifyBuddiesChanged();
}

void TBuddies::NotifyBuddiesChanged()
{
    UI_Notification(KM_ADDRESS_BOOK_CHANGED, 0, 0);
    UI_Notification(KM_BUDDY_STATE_CHANGED, 0, 0);
}
