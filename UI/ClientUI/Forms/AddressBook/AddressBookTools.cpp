#include "AddressBookTools.h"

#include "AddressBookPropertyName.h"
#include "AssertionFailed.h"

#include <QCoreApplication>

namespace
{
constexpr const char* Module = "AddressBookTools";

// Case-insensitive and in the order of the user's locale.
int CompareText(const QString& a, const QString& b)
{
    return a.toCaseFolded().localeAwareCompare(b.toCaseFolded());
}

QString CallListSeparator()
{
    return QCoreApplication::translate("AddressBookTools", ":");
}
} // namespace

// ---- searches by entity --------------------------------------------------------------------

TGenericAddressBook* SystemBookOfEntity(const TQVEntity& entity)
{
    switch (entity.Kind)
    {
    case QVE_NONE: return nullptr;
    case QVE_CLIENT:
    case QVE_GROUP: return DirectoryBook();
    case QVE_SPEED_DIAL: return SpeedDialBook();
    }
    RaiseAssertionFailed(Module, __LINE__);
}

bool FindEntryByEntity(const TQVEntity& entity, TAddressBookEntry*& entry)
{
    entry = nullptr;
    if (TGenericAddressBook* book = SystemBookOfEntity(entity))
        entry = book->FindEntry(entity);
    return entry != nullptr;
}

TAddressBookEntry* EntryOfEntity(const TQVEntity& entity)
{
    TAddressBookEntry* entry = nullptr;
    FindEntryByEntity(entity, entry);
    return entry;
}

// ---- the tree ------------------------------------------------------------------------------

QString MakeUniqueBookCaption(const TGenericAddressBook& parent, const TGenericAddressBook* book,
                              const QString& caption)
{
    QString result = caption;
    for (;;)
    {
        bool taken = false;
        for (int i = 0; i < parent.GetBookCount() && !taken; ++i)
            taken = parent.GetBook(i) != book && parent.GetBook(i)->GetDisplayName() == result;
        if (!taken)
            return result;
        result += QCoreApplication::translate("AddressBookTools", "'");
    }
}

bool BookContainsBook(const TGenericAddressBook* a, const TGenericAddressBook* b)
{
    if (a == nullptr || b == nullptr)
        return false;
    return a == b || a->ContainsBook(b);
}

bool BookContainsEntry(const TGenericAddressBook* book, const TAddressBookEntry* entry)
{
    if (book == nullptr || entry == nullptr)
        return false;
    if (book->IndexOfEntry(entry) >= 0)
        return true;
    for (int i = 0; i < book->GetBookCount(); ++i)
        if (BookContainsEntry(book->GetBook(i), entry))
            return true;
    return false;
}

bool IsItemInAddressBook(const TAddressBookItem* item)
{
    if (item == nullptr || !AddressBook::Exists())
        return false;
    const TGenericAddressBook* root = &AddressBook::Instance();
    if (const auto* entry = dynamic_cast<const TAddressBookEntry*>(item))
        return BookContainsEntry(root, entry);
    if (const auto* book = dynamic_cast<const TGenericAddressBook*>(item))
        return BookContainsBook(root, book);
    RaiseAssertionFailed(Module, __LINE__);
}

// ---- orderings -----------------------------------------------------------------------------

int CompareEntriesByKindAndName(const TAddressBookEntry& a, const TAddressBookEntry& b)
{
    const int kinds = (a.Entity().Kind & 127) - (b.Entity().Kind & 127);
    if (kinds != 0)
        return kinds;
    const int last = CompareText(a.GetPropertyText(AB_NAME_LAST), b.GetPropertyText(AB_NAME_LAST));
    if (last != 0)
        return last;
    return CompareText(a.GetPropertyText(IAB_PropertyName::Class().ClassId),
                       b.GetPropertyText(IAB_PropertyName::Class().ClassId));
}

// ---- property traversals and call lists ----------------------------------------------------

bool TGatherCallListTraverse::Visit(IAB_Property& property)
{
    const QString address = property.GetAddress();
    if (!address.isEmpty())
        List.append(property.GetCaption() + CallListSeparator() + u' ' + address);
    return true;
}

bool TNonEmptyPropHereTraverse::Visit(IAB_Property& property)
{
    if (property.GetAddress().isEmpty())
        return true;
    Found = true;
    return false;
}

void TraverseProperties(TPropertyTraverse& traverse, IAB_PropertyComposite& composite)
{
    for (int i = 0; i < composite.GetCount(); ++i)
    {
        IAB_Property* property = composite.GetItem(i);
        if (property->IsAddress())
        {
            if (!traverse.Visit(*property))
                return;
        }
        else if (auto* inner = dynamic_cast<IAB_PropertyComposite*>(property))
            TraverseProperties(traverse, *inner);
    }
}

QStringList GetEntryCallList(const TAddressBookEntry* entry)
{
    QV_ASSERT(entry != nullptr, Module);
    const TAddressBookLockGuard lock;
    TGatherCallListTraverse traverse;
    if (IsItemInAddressBook(entry))
        TraverseProperties(traverse, entry->GetProperties());
    return traverse.List;
}

QString ExtractCallListNumber(const QString& item)
{
    const qsizetype separator = item.indexOf(CallListSeparator());
    if (separator < 0)
        return item;
    return item.mid(separator + CallListSeparator().size()).trimmed();
}

bool EntryHasNoAddresses(const TAddressBookEntry* entry)
{
    const TAddressBookLockGuard lock;
    if (!IsItemInAddressBook(entry))
        return true;
    TNonEmptyPropHereTraverse traverse;
    TraverseProperties(traverse, entry->GetProperties());
    return !traverse.Found;
}
