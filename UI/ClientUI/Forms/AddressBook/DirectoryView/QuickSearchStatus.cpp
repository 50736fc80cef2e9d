/*
 * Keeps the typed text and passes it between the key input and the view's handlers, any of which
 * may be empty. A longer text is first offered to the search and stored only on a match, while
 * Backspace and Reset shorten it without searching. A key that is not consumed may still have
 * cleared the text.
 */
#include "QuickSearchStatus.h"

namespace QuickSearchDetail
{
// Keys that leave the search as it is: modifiers and lock keys, letters
// and digits (typed into it through AddText) and the numeric keypad.
bool LeavesSearchAlone(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key)
    {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock: return true;
    default: break;
    }
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return true;
    // The same keys without the keypad modifier fall through to false, so Minus on the main
    // keyboard resets the search.
    if (modifiers.testFlag(Qt::KeypadModifier))
        switch (key)
        {
        case Qt::Key_Asterisk:
        case Qt::Key_Plus:
        case Qt::Key_Comma:
        case Qt::Key_Minus:
        case Qt::Key_Period:
        case Qt::Key_Slash: return true;
        default: break;
        }
    return false;
}
} // namespace QuickSearchDetail

TQuickSearchStatus::TQuickSearchStatus(TSearch search, TNotify changed, TNotify reset)
    : FSearch(std::move(search)), FChanged(std::move(changed)), FReset(std::move(reset))
{
}

void TQuickSearchStatus::SetText(const QString& text)
{
    if (text == FText)
        return;
    // Stored before the handler runs, so the handler already reads the new text from the status.
    FText = text;
    if (FChanged)
        FChanged(*this);
}

bool TQuickSearchStatus::AddText(const QString& characters)
{
    const QString longer = FText + characters;
    // During this call the status still holds the shorter text; the candidate is only the
    // argument. Without a search handler nothing is ever added.
    const bool found = FSearch && FSearch(*this, longer, false);
    if (found)
        SetText(longer);
    return found;
}

bool TQuickSearchStatus::KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key)
    {
    case Qt::Key_Backspace:
        // On an empty text left(-1) gives the empty text back, and SetText then sees no change.
        SetText(FText.left(FText.size() - 1));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (FSearch)
            FSearch(*this, FText, true);
        return true;
    default: break;
    }
    if (!QuickSearchDetail::LeavesSearchAlone(key, modifiers))
        Reset();
    return false;
}

void TQuickSearchStatus::Reset()
{
    // Cleared directly, not through SetText: the changed handler stays silent, and the reset
    // handler runs even if the text was already empty.
    FText.clear();
    if (FReset)
        FReset(*this);
}
