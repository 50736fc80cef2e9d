#pragma once

// The most-recently-used list: entries most recent first, with an optional
// maximum count; its INI persistence and the menus built from it.
// User-interface thread.

#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QSettings;

class TMRUList
{
public:
    // maximumCount -1 means no limit.
    explicit TMRUList(int maximumCount);
    virtual ~TMRUList() = default;

    int Count() const { return static_cast<int>(FStrings.size()); }
    QString Get(int index) const { return FStrings.at(index); }
    const QStringList& Strings() const { return FStrings; }
    int MaximumCount() const { return FMaximumCount; }
    void Delete(int index) { FStrings.removeAt(index); }
    bool IsEmpty() const { return FStrings.isEmpty(); }
    // Entry 0; an empty list is an assertion failure.
    QString First() const;
    // Locale-aware and case-sensitive; 0 when equal.
    virtual int Compare(const QString& a, const QString& b) const;
    int IndexOf(const QString& text) const;
    void Clear() { FStrings.clear(); }
    // Moves (or inserts) the text to the front; beyond the maximum the last
    // entry goes (one at most per call).
    void Add(const QString& text);

private:
    QStringList FStrings;
    int FMaximumCount;
};

// prefix + "Count" and prefix + i (0 = most recent) in a section of an INI
// file. Loading Adds from the oldest, so the list's own maximum applies;
// saving leaves older, higher-numbered values in place.
void LoadMRUList(TMRUList& mru, QSettings& ini, const QString& section, const QString& prefix);
void SaveMRUList(const TMRUList& mru, QSettings& ini, const QString& section, const QString& prefix);

// The anchor (or, without one, the menu itself) is shown only when there
// are strings; one item per string right after the anchor (or appended),
// captioned "&%x %s" (1-based position in lower-case hexadecimal) when
// numbered. The item's data is its index in strings. Earlier items stay.
void FillMRUMenu(const QStringList& strings, QMenu* parent, bool numbered, QAction* anchor,
                 const std::function<void(int index)>& onClick);
// The same with each item triggering the action (the item's data is the index).
void FillMRUMenuWithAction(const QStringList& strings, QMenu* parent, QAction* action, QAction* anchor,
                           bool numbered);
