/*
 * Copies and compares two preference containers by walking their items in step by index, so both
 * sides must be of this class and hold equally many items; a mismatch raises in Assign but only
 * means unequal in IsEqual.
 */
#include "AddressBookPreferences.h"

#include "AssertionFailed.h"

namespace
{
constexpr const char* Module = "AddressBookPreferences";
}

TAddressBookPreferences::TAddressBookPreferences()
{
    SetDefaults();
}

void TAddressBookPreferences::Assign(const TAbstractPreferences& other)
{
    const auto* source = dynamic_cast<const TAddressBookPreferences*>(&other);
    // Checked before the first item is copied, so a mismatch leaves this object unchanged.
    QV_ASSERT(source != nullptr && source->Count() == Count(), Module);
    for (int index = 0; index < Count(); ++index)
        GetItem(index).Assign(source->GetItem(index));
}

bool TAddressBookPreferences::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TAddressBookPreferences*>(&other);
    if (source == nullptr || source->Count() != Count())
        return false;
    for (int index = 0; index < Count(); ++index)
        if (!GetItem(index).IsEqual(source->GetItem(index)))
            return false;
    return true;
}
