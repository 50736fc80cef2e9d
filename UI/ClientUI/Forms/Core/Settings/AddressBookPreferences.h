#pragma once

// TAddressBookPreferences: the address book's section of the user's
// preferences, a container of five sections created in this order: the
// shown entry properties, the confirmations, the appearance, the address
// book file and the sort order. All of them live in the storage section
// "Address book". The container keeps no version of its own: the stored
// version is always the current one, and storing or upgrading does nothing,
// so it never touches the "Version" of the user's preferences.
//
// Texts are taken as stored: a property name that is not a standard one
// stays in the lists and is ignored by the windows.
// User-interface thread only.

#include "AbstractPreferences.h"

#include <QString>
#include <QStringList>

// Which entry properties the address book shows: Order holds every standard
// property name in the order the user arranged them, Props the shown ones in
// display order. Stored as "nOrder", Order0.., "nProps", Props0..; a missing
// or negative count of either list resets both to the defaults.
class TShownProps final : public TAbstractPreferences
{
public:
    TShownProps();

    void Assign(const TAbstractPreferences& other) override;
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    // Writes both counts and every item; items beyond a count left by an
    // earlier, longer save stay stored.
    void Save(TAbstractStorage& storage) override;

    int ShownCount() const { return static_cast<int>(Props.size()); }
    QString ShownProp(int index) const { return Props.value(index); }
    bool IsShown(const QString& name) const { return Props.contains(name); }
    // Both lists are those of a freshly defaulted object.
    bool IsDefault() const;

    QStringList Order;
    QStringList Props;
};

// True: the address book window asks before doing it.
class TConfirmations final : public TAbstractPreferences
{
public:
    TConfirmations();

    void Assign(const TAbstractPreferences& other) override;
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool OnDeleteBook{};
    bool OnDeleteEmptyBook{};
    bool OnMoveBook{};
    bool OnDeleteEntry{};
    bool OnMoveEntry{};
};

class TAppearance final : public TAbstractPreferences
{
public:
    TAppearance();

    void Assign(const TAbstractPreferences& other) override;
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    // The address book windows stay above other windows.
    bool AlwaysOnTop{};
};

// The address book file, and the local application-data folder of the
// profile under which its name was last changed: a name chosen under another
// profile may point at a folder this one cannot write to.
class TAddressBookPersistencyPreferences final : public TAbstractPreferences
{
public:
    TAddressBookPersistencyPreferences();

    void Assign(const TAbstractPreferences& other) override;
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    // The roaming settings folder + "address_book.xml".
    static QString DefaultFileName();
    // A name other than the current one (exact comparison) records the
    // current local application-data folder first.
    void SetFileName(const QString& name);
    bool IsSelectedHere() const;

    QString AddressBookFileName;
    QString FileNameSelectedBy; // with its trailing "/"; empty when never changed
};

// The sort keys in priority order, each a standard property name with a
// direction. Stored under "SortBy" as the name=value items ("1" ascending,
// "0" descending) joined by "\", an item holding a blank or control
// character, "\" or "%" enclosed in "%" with inner "%" doubled:
// %Last Name=1%\%First Name=1%. An empty text means no keys.
class TAddressBookViewOrderBy final : public TAbstractPreferences
{
public:
    TAddressBookViewOrderBy();

    void Assign(const TAbstractPreferences& other) override;
    // The same keys with the same directions, in the same order.
    bool IsEqual(const TAbstractPreferences& other) const override;
    // The single key FullName, ascending.
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    int KeyCount() const { return static_cast<int>(FItems.size()); }
    QString KeyName(int index) const;
    bool IsAscending(int index) const; // any value but "0"
    void ClearKeys() { FItems.clear(); }
    // Sets the direction of the key of that name (exact), appending a key
    // when there is none.
    void SetKey(const QString& name, bool ascending);
    // Exactly one key, of that name (exact comparison).
    bool IsOnlyKey(const QString& name) const;

    // The stored form of the keys, and back (also used by the tests).
    static QString ItemsToText(const QStringList& items);
    static QStringList TextToItems(const QString& text);

private:
    QStringList FItems; // "name=value"
};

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

    TShownProps& ShownProps() const { return *FShownProps; }
    TConfirmations& Confirmations() const { return *FConfirmations; }
    TAppearance& Appearance() const { return *FAppearance; }
    TAddressBookPersistencyPreferences& Persistency() const { return *FPersistency; }
    TAddressBookViewOrderBy& OrderBy() const { return *FOrderBy; }

private:
    TShownProps* FShownProps = nullptr;
    TConfirmations* FConfirmations = nullptr;
    TAppearance* FAppearance = nullptr;
    TAddressBookPersistencyPreferences* FPersistency = nullptr;
    TAddressBookViewOrderBy* FOrderBy = nullptr;
};
