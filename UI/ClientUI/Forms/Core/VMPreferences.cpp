#include "VMPreferences.h"

#include "AssertionFailed.h"

namespace
{
constexpr const char* Module = "VMPreferences";
}

TVMPreferences::TVMPreferences()
{
    SetDefaults();
}

void TVMPreferences::Assign(const TAbstractPreferences& other)
{
    QV_ASSERT(dynamic_cast<const TVMPreferences*>(&other) != nullptr, Module);
}

bool TVMPreferences::IsEqual(const TAbstractPreferences& other) const
{
    return dynamic_cast<const TVMPreferences*>(&other) != nullptr;
}

void TVMPreferences::SetDefaults() {}

void TVMPreferences::Load(TAbstractStorage&)
{
    SetDefaults();
}

void TVMPreferences::Save(TAbstractStorage&) {}
