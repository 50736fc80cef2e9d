#pragma once

// Settings storage: an abstract store of typed values under keys with a
// section path callers push and pop, helpers for lists, MRU lists, form
// placement and header widths, and two registry implementations: one hive,
// or mirrored (writes to the current-user and the local-machine hive; reads
// take the local-machine value as the default of the current-user read, so
// a current-user value wins). No operation raises for a missing key or
// value, a wrongly typed value or denied access: reads give the default,
// writes and deletions are dropped. A write of the value the process last
// read or wrote there is skipped, so a save that changes nothing writes
// nothing. User-interface thread only; no registry handle is held between
// calls.

#include "qvplatform/win_types.h"

#include <QString>
#include <QStringList>

#include <memory>

class QHeaderView;
class QWidget;
class TListViewHeaderWrapper;
class TMRUList;

class TAbstractStorage
{
public:
    virtual ~TAbstractStorage() = default;

    // A key argument is relative to the storage's own base path.
    virtual QString PathDelimiter() const = 0;
    virtual bool KeyExists(const QString& key) = 0;
    virtual void DeleteKey(const QString& key) = 0;
    virtual bool ValueExists(const QString& key, const QString& name) = 0;
    virtual void DeleteKeyValue(const QString& key, const QString& name) = 0;
    virtual void Flush() = 0;
    virtual QString ReadKeyString(const QString& key, const QString& name, const QString& fallback) = 0;
    virtual void WriteKeyString(const QString& key, const QString& name, const QString& text) = 0;
    virtual int ReadKeyInteger(const QString& key, const QString& name, int fallback) = 0;
    virtual void WriteKeyInteger(const QString& key, const QString& name, int value) = 0;
    virtual bool ReadKeyBool(const QString& key, const QString& name, bool fallback) = 0;
    virtual void WriteKeyBool(const QString& key, const QString& name, bool value) = 0;

    // Section path: base section plus, per pushed name, delimiter + name.
    void SetSection(const QString& name);
    void OpenSection(const QString& name); // an empty name does nothing
    void CloseSection();                   // nothing on an empty stack
    QString CurrentKey() const;

    // Values of the current section.
    QString ReadString(const QString& name, const QString& fallback);
    void WriteString(const QString& name, const QString& text);
    int ReadInteger(const QString& name, int fallback);
    void WriteInteger(const QString& name, int value);
    bool ReadBool(const QString& name, bool fallback);
    void WriteBool(const QString& name, bool value);
    void DeleteValue(const QString& name);

    // name + "Count" and name + i; reading skips missing items (an existing
    // empty one is kept); higher items of a longer, older list stay stored.
    void WriteKeyStrings(const QString& key, const QString& name, const QStringList& list);
    void WriteStrings(const QStringList& list, const QString& name);
    void ReadKeyStrings(const QString& key, const QString& name, QStringList& list);
    void ReadStrings(QStringList& list, const QString& name);

    // prefix + "Count" and prefix + i, most recent first; reading Adds from
    // the oldest so the list's own maximum applies.
    void WriteKeyMRUList(const QString& key, const QString& prefix, const TMRUList& mru);
    void WriteMRUList(const TMRUList& mru, const QString& prefix);
    void ReadKeyMRUList(const QString& key, const QString& prefix, TMRUList& mru);
    void ReadMRUList(TMRUList& mru, const QString& prefix);

    void WriteKeyPlacement(const QString& key, const QString& name, const QWidget* form);
    void WritePlacement(const QString& name, const QWidget* form);
    void ReadKeyPlacement(const QString& key, const QString& name, QWidget* form);
    void ReadPlacement(const QString& name, QWidget* form);

    void WriteHeaderWidths(const QString& name, const QHeaderView* header);
    void ReadHeaderWidths(const QString& name, QHeaderView* header);

    // A list view's column widths and column order as the list-view
    // settings' comma text. Read widths are clamped to each column's
    // minimum and maximum width; a stored order naming a column the list
    // does not have leaves the order as it is.
    void WriteColumnWidths(const QString& name, const TListViewHeaderWrapper& wrapper);
    void ReadColumnWidths(const QString& name, TListViewHeaderWrapper& wrapper);
    void WriteColumnsOrder(const QString& name, const TListViewHeaderWrapper& wrapper);
    void ReadColumnsOrder(const QString& name, TListViewHeaderWrapper& wrapper);

private:
    QString FBaseSection;
    QString FNestedPath;
    QStringList FSectionStack;
};

// One hive. The base path ends with the delimiter.
class TRegistryStorage final : public TAbstractStorage
{
public:
    TRegistryStorage(HKEY root, const QString& basePath);

    HKEY Root() const { return FRoot; }
    const QString& BasePath() const { return FBasePath; }

    QString PathDelimiter() const override;
    bool KeyExists(const QString& key) override;
    void DeleteKey(const QString& key) override;
    bool ValueExists(const QString& key, const QString& name) override;
    void DeleteKeyValue(const QString& key, const QString& name) override;
    void Flush() override;
    QString ReadKeyString(const QString& key, const QString& name, const QString& fallback) override;
    void WriteKeyString(const QString& key, const QString& name, const QString& text) override;
    int ReadKeyInteger(const QString& key, const QString& name, int fallback) override;
    void WriteKeyInteger(const QString& key, const QString& name, int value) override;
    bool ReadKeyBool(const QString& key, const QString& name, bool fallback) override;
    void WriteKeyBool(const QString& key, const QString& name, bool value) override;

private:
    QString FullKey(const QString& key) const;

    HKEY FRoot;
    QString FBasePath;
};

// Primary (current user) and secondary (local machine), both owned.
class TMirroredRegistryStorage final : public TAbstractStorage
{
public:
    TMirroredRegistryStorage(std::unique_ptr<TRegistryStorage> primary, std::unique_ptr<TRegistryStorage> secondary);

    QString PathDelimiter() const override;
    bool KeyExists(const QString& key) override;
    void DeleteKey(const QString& key) override;
    bool ValueExists(const QString& key, const QString& name) override;
    void DeleteKeyValue(const QString& key, const QString& name) override;
    void Flush() override;
    QString ReadKeyString(const QString& key, const QString& name, const QString& fallback) override;
    void WriteKeyString(const QString& key, const QString& name, const QString& text) override;
    int ReadKeyInteger(const QString& key, const QString& name, int fallback) override;
    void WriteKeyInteger(const QString& key, const QString& name, int value) override;
    bool ReadKeyBool(const QString& key, const QString& name, bool fallback) override;
    void WriteKeyBool(const QString& key, const QString& name, bool value) override;

private:
    std::unique_ptr<TRegistryStorage> FPrimary;
    std::unique_ptr<TRegistryStorage> FSecondary;
};

std::unique_ptr<TAbstractStorage> CreateRegistryStorage(HKEY root, const QString& basePath);
std::unique_ptr<TAbstractStorage> CreateMirroredRegistryStorage(HKEY primaryRoot, const QString& primaryBasePath,
                                                                HKEY secondaryRoot,
                                                                const QString& secondaryBasePath);
