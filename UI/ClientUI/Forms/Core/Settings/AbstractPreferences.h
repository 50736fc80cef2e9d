#pragma once

// The two building blocks of the user's preferences: a section, which knows
// its defaults and reads and writes its values in a settings storage, and a
// container, a section made of child sections with a stored version number
// and the migrations from older versions.
//
// Sections are not copyable; Assign copies the values between two sections
// of the same class.
//
// User-interface thread only; no lock.

#include <memory>
#include <vector>

class TAbstractStorage;

class TAbstractPreferences
{
public:
    TAbstractPreferences() = default;
    virtual ~TAbstractPreferences() = default;
    TAbstractPreferences(const TAbstractPreferences&) = delete;
    TAbstractPreferences& operator=(const TAbstractPreferences&) = delete;

    // Only sections that can be copied and compared override these two; the
    // base raises EAssertionFailed and changes nothing.
    virtual void Assign(const TAbstractPreferences& other);
    virtual bool IsEqual(const TAbstractPreferences& other) const;

    virtual void SetDefaults() = 0;
    // Sets the defaults, then reads every value with the current value as
    // the default of the read, so a missing value keeps its default.
    virtual void Load(TAbstractStorage& storage) = 0;
    virtual void Save(TAbstractStorage& storage) = 0;
};

// Owns its child sections; they are set to defaults, loaded and saved in the
// order they were added.
class TAbstractPreferencesContainter : public TAbstractPreferences
{
public:
    // Takes ownership; the result is the child's index.
    int AddItem(std::unique_ptr<TAbstractPreferences> item);
    // An index outside 0..Count-1 raises EAssertionFailed.
    TAbstractPreferences& GetItem(int index) const;
    int Count() const;

    void SetDefaults() override;
    // SetDefaults, Upgrade, then Load of every child.
    void Load(TAbstractStorage& storage) override;
    // Save of every child, then StoreVersion.
    void Save(TAbstractStorage& storage) override;

    virtual int CurrentVersion() const = 0;
    // The version the storage holds.
    virtual int StoredVersion(TAbstractStorage& storage) = 0;
    // Writes CurrentVersion.
    virtual void StoreVersion(TAbstractStorage& storage) = 0;
    // Migrates data stored by older versions.
    virtual void Upgrade(TAbstractStorage& storage) = 0;

private:
    std::vector<std::unique_ptr<TAbstractPreferences>> FItems;
};
