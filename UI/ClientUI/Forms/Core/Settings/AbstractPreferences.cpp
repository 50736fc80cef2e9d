/*
 * Runs a container's work over its child sections in the order they were added, a child's position
 * in the vector being the index AddItem returns and GetItem takes. Loading goes from defaults
 * through migration to reading; saving writes the children before the version.
 */
#include "AbstractPreferences.h"

#include "AssertionFailed.h"

namespace
{
constexpr const char* AbstractPreferencesModule = "AbstractPreferences";
}

void TAbstractPreferences::Assign(const TAbstractPreferences&)
{
    RaiseAssertionFailed(AbstractPreferencesModule, __LINE__);
}

bool TAbstractPreferences::IsEqual(const TAbstractPreferences&) const
{
    RaiseAssertionFailed(AbstractPreferencesModule, __LINE__);
}

int TAbstractPreferencesContainter::AddItem(std::unique_ptr<TAbstractPreferences> item)
{
    QV_ASSERT(item != nullptr, AbstractPreferencesModule);
    FItems.push_back(std::move(item));
    return static_cast<int>(FItems.size()) - 1;
}

TAbstractPreferences& TAbstractPreferencesContainter::GetItem(int index) const
{
    // Checked before the cast to size_t, which would turn -1 into a huge index.
    QV_ASSERT(index >= 0 && index < Count(), AbstractPreferencesModule);
    return *FItems[static_cast<size_t>(index)];
}

int TAbstractPreferencesContainter::Count() const
{
    return static_cast<int>(FItems.size());
}

void TAbstractPreferencesContainter::SetDefaults()
{
    for (const auto& item : FItems)
        item->SetDefaults();
}

void TAbstractPreferencesContainter::Load(TAbstractStorage& storage)
{
    // A derived container's own SetDefaults, not only the children's.
    SetDefaults();
    // Migration comes before the children read, so they see the storage as Upgrade leaves it.
    Upgrade(storage);
    for (const auto& item : FItems)
        item->Load(storage);
}

void TAbstractPreferencesContainter::Save(TAbstractStorage& storage)
{
    for (const auto& item : FItems)
        item->Save(storage);
    StoreVersion(storage);
}
