#include "AddressBookServices.h"

#include "AddressBook.h"
#include "AddressBookTools.h"

#include <memory>

namespace
{
std::unique_ptr<TAddressBookServices> Installed;
IAddressBookServices* Previous = nullptr;
} // namespace

void TAddressBookServices::Close()
{
    WaitForAddressBook();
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
