#pragma once

// TAddressBookPreferences: the address book's section of the user's
// preferences, a container of its own sections. It keeps no version of its
// own: the stored version is always the current one, and storing or
// upgrading does nothing, so it never touches the "Version" of the user's
// preferences.
//
// Incomplete: the address book's sections (shown properties,
// confirmations, appearance, file, sort order) come with the address-book
// subsystem; until then it holds none and so stores nothing.
// User-interface thread only.

#include "AbstractPreferences.h"

class TAddressBookPreferences final : public TAbstractPreferencesContainter
{
public:
    TAddressBookPreferences();

    // Section by section; another class raises EAssertionFailed.
    void Assign(const TAbstractPreferences& other) override;
    // False for another class.
    bool IsEqual(const TAbstractPreferences& other) const override;

    int CurrentVersion() const override { return 1; }
    int StoredVersion(TAbstractStorage&) override { return CurrentVersion(); }
    void StoreVersion(TAbstractStorage&) override {}
    void Upgrade(TAbstractStorage&) override {}
};
