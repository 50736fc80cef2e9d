#pragma once

// The type-ahead state of a list: the text typed so far and the view's
// three handlers. Letters and digits are added by AddText, which keeps the
// longer text only when the view found a row for it; KeyDown edits with
// Backspace, looks for the next match with Enter, leaves modifier,
// letter, digit and keypad keys alone and resets on any other key.

#include <QString>

#include <functional>

class TQuickSearchStatus final
{
public:
    // The view's search: true when a row matches the text (with nextMatch
    // the one after the current row).
    using TSearch = std::function<bool(TQuickSearchStatus& status, const QString& text, bool nextMatch)>;
    using TNotify = std::function<void(TQuickSearchStatus& status)>;

    TQuickSearchStatus(TSearch search, TNotify changed, TNotify reset);

    const QString& Text() const { return FText; }
    // The changed handler runs when the text differs.
    void SetText(const QString& text);
    // True when the view found a row for the longer text.
    bool AddText(const QString& characters);
    // Qt's key and modifiers; true when the search consumed the key.
    bool KeyDown(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Empties the text; the reset handler runs.
    void Reset();

private:
    TSearch FSearch;
    TNotify FChanged;
    TNotify FReset;
    QString FText;
};
