#include "AddressBookServices.h"

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "AddressBookPersistency.h"
#include "AddressBookTools.h"

#include <memory>

namespace
{
std::unique_ptr<TAddressBookServices> Installed;
IAddressBookServices* Previous = nullptr;
} // namespace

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

void InitAddressBookModule()
{
    InitAddressBookRoot();
    Installed = std::make_unique<TAddressBookServices>();
    Previous = SetAddressBookServices(Installed.get());
}

void FinalizeAddressBookModule()
{
    if (Installed != nullptr)
    {
        SetAddressBookServices(Previous);
        Installed.reset();
        Previous = nullptr;
    }
    FreeAddressBookRoot();
}
