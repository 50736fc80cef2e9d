#pragma once

// TVMPreferences: the voicemail section of the user's preferences.
//
// Incomplete: the voicemail settings (local storage file, confirmations)
// come with the voicemail subsystem; until then the section holds no value
// and stores nothing. User-interface thread only.

#include "AbstractPreferences.h"

class TVMPreferences final : public TAbstractPreferences
{
public:
    TVMPreferences();

    // Another class raises EAssertionFailed.
    void Assign(const TAbstractPreferences& other) override;
    // False for another class.
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;
};
