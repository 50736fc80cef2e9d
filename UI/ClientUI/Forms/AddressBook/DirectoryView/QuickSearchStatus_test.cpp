// The type-ahead state: which keys edit, search again, leave or reset it.

#include "QuickSearchStatus.h"

#include <gtest/gtest.h>

#include <vector>

namespace QuickSearchTests
{
// A list of names; the search finds a name starting with the text
// (with nextMatch, one after the current).
struct TNames
{
    std::vector<QString> Names{QStringLiteral("Adams"), QStringLiteral("Baker"), QStringLiteral("Bale")};
    // -1 stands for no current row; the search then starts at row 0.
    int Current = -1;
    int Changes = 0;
    int Resets = 0;
    // The nextMatch flag of each search in call order, which tells searches by typing (false) from
    // those by Enter (true).
    std::vector<bool> NextMatches;

    // The handlers capture this, so they work on the object they were made in; a copied TNames
    // would still change the first one.
    TQuickSearchStatus Status{
        [this](TQuickSearchStatus&, const QString& text, bool next)
        {
            NextMatches.push_back(next);
            const int count = static_cast<int>(Names.size());
            // Step 0 lets the current row match again while the text grows; a next match starts
            // one row on. The last step, equal to count, comes back to the current row, so a sole
            // match is found again.
            for (int step = next ? 1 : 0; step <= count; ++step)
            {
                // Wraps past the end: from row 2 of three names, step 2 gives (2 + 2) % 3 = row 1.
                const int row = ((Current < 0 ? 0 : Current) + step) % count;
                if (Names[static_cast<size_t>(row)].startsWith(text, Qt::CaseInsensitive))
                {
                    Current = row;
                    return true;
                }
            }
            return false;
        },
        [this](TQuickSearchStatus&) { ++Changes; }, [this](TQuickSearchStatus&) { ++Resets; }};
};
} // namespace QuickSearchTests

using QuickSearchTests::TNames;

TEST(TQuickSearchStatus, TheTextGrowsOnlyByWhatIsFound)
{
    TNames list;
    EXPECT_TRUE(list.Status.AddText(QStringLiteral("b")));
    EXPECT_TRUE(list.Status.AddText(QStringLiteral("a")));
    // "b" passes Adams and stops at Baker, row 1; "ba" still matches there at step 0.
    EXPECT_EQ(list.Current, 1);
    // No name starts with "bax", so the text stays and the changed handler is not called.
    EXPECT_FALSE(list.Status.AddText(QStringLiteral("x")));
    EXPECT_EQ(list.Status.Text(), QStringLiteral("ba"));
    EXPECT_EQ(list.Changes, 2);
    // Enter looks for the next match of the same text, wrapping.
    EXPECT_TRUE(list.Status.KeyDown(Qt::Key_Return));
    // From Baker, step 1 reaches Bale, row 2.
    EXPECT_EQ(list.Current, 2);
    EXPECT_TRUE(list.Status.KeyDown(Qt::Key_Enter, Qt::KeypadModifier));
    // From Bale, step 1 meets Adams, which does not match, and step 2 is Baker again.
    EXPECT_EQ(list.Current, 1);
    // The refused "x" was searched too, hence three false flags before the two of Enter.
    EXPECT_EQ(list.NextMatches, (std::vector<bool>{false, false, false, true, true}));
    // Backspace edits and is consumed, also on an empty text.
    EXPECT_TRUE(list.Status.KeyDown(Qt::Key_Backspace));
    EXPECT_TRUE(list.Status.KeyDown(Qt::Key_Backspace));
    EXPECT_TRUE(list.Status.KeyDown(Qt::Key_Backspace));
    EXPECT_EQ(list.Status.Text(), QString());
    // Only two of the three Backspaces changed the text, "ba" to "b" to empty: 2 + 2 = 4.
    EXPECT_EQ(list.Changes, 4);
    list.Status.SetText(QString());
    EXPECT_EQ(list.Changes, 4) << "the same text is no change";
}

TEST(TQuickSearchStatus, ModifierLetterDigitAndKeypadKeysLeaveItOthersReset)
{
    const struct
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        bool Resets;
    } cases[] = {
        {Qt::Key_Shift, Qt::ShiftModifier, false},
        {Qt::Key_Control, Qt::ControlModifier, false},
        {Qt::Key_CapsLock, Qt::NoModifier, false},
        {Qt::Key_NumLock, Qt::NoModifier, false},
        {Qt::Key_ScrollLock, Qt::NoModifier, false},
        {Qt::Key_A, Qt::NoModifier, false},
        {Qt::Key_Z, Qt::ShiftModifier, false},
        {Qt::Key_0, Qt::NoModifier, false},
        {Qt::Key_9, Qt::KeypadModifier, false},
        {Qt::Key_Asterisk, Qt::KeypadModifier, false},
        {Qt::Key_Plus, Qt::KeypadModifier, false},
        {Qt::Key_Comma, Qt::KeypadModifier, false},
        {Qt::Key_Minus, Qt::KeypadModifier, false},
        {Qt::Key_Period, Qt::KeypadModifier, false},
        {Qt::Key_Slash, Qt::KeypadModifier, false},
        {Qt::Key_Minus, Qt::NoModifier, true},
        {Qt::Key_Space, Qt::NoModifier, true},
        {Qt::Key_Escape, Qt::NoModifier, true},
        {Qt::Key_Down, Qt::NoModifier, true},
        {Qt::Key_Home, Qt::NoModifier, true},
        {Qt::Key_Alt, Qt::AltModifier, true},
    };
    for (const auto& c : cases)
    {
        TNames list;
        // The text must not be empty beforehand, or a reset could not be told from a key that left
        // it alone. "ad" matches Adams.
        ASSERT_TRUE(list.Status.AddText(QStringLiteral("ad")));
        // False also for the keys that reset: the list still gets to handle them.
        EXPECT_FALSE(list.Status.KeyDown(c.Key, c.Modifiers)) << c.Key;
        EXPECT_EQ(list.Resets, c.Resets ? 1 : 0) << c.Key;
        EXPECT_EQ(list.Status.Text().isEmpty(), c.Resets) << c.Key;
    }
}
