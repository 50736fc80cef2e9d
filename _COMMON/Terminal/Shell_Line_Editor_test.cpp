#include "Shell_Line_Editor.h"

#include <string>

#include "testing/Terminal_Test_Support.h"

namespace
{

// The line as a screen shows it after the echo: backspace moves left,
// other characters overwrite and move right; the bell shows nothing.
std::string screen_of(const std::string& echo)
{
    std::string screen;
    size_t at = 0;
    for (char c : echo)
    {
        if (c == '\b')
            at = at ? at - 1 : 0;
        else if (c != 7)
        {
            if (at < screen.size())
                screen[at] = c;
            else
                screen += c;
            ++at;
        }
    }
    while (!screen.empty() && screen.back() == ' ')
        screen.pop_back();
    return screen;
}

using ShellLineEditor = TerminalTest;

TEST_F(ShellLineEditor, EditsInsideTheLineAndTheScreenFollows)
{
    Shell_Line_Editor editor(*terminal_);
    for (char c : std::string("dg lXst"))
        editor.Insert(c);
    editor.Left();
    editor.Left();
    editor.Left(); // under the X
    editor.Delete();
    editor.Insert('i'); // "dg list"
    editor.Right();
    editor.Backspace(); // "dg lit"
    editor.Insert('s');
    EXPECT_STREQ(editor.Text(), "dg list");
    EXPECT_EQ(editor.Cursor(), 6);
    EXPECT_EQ(screen_of(Output()), "dg list");
}

TEST_F(ShellLineEditor, BellAtTheEndsAndBeyondTheLongestLine)
{
    Shell_Line_Editor editor(*terminal_);
    editor.Backspace();
    editor.Left();
    editor.Right();
    editor.Delete();
    EXPECT_EQ(Output(), std::string(4, '\a'));
    for (int i = 0; i < 256; ++i)
        editor.Insert('a');
    EXPECT_EQ(editor.Length(), 255);
    const std::string echo = Output();
    EXPECT_EQ(echo.back(), '\a');
}

TEST_F(ShellLineEditor, ReplaceErasesTheShownLineWhereverTheCursorIs)
{
    Shell_Line_Editor editor(*terminal_);
    for (char c : std::string("a long line"))
        editor.Insert(c);
    editor.Left();
    editor.Left();
    editor.Replace("dg");
    EXPECT_STREQ(editor.Text(), "dg");
    EXPECT_EQ(editor.Cursor(), 2);
    EXPECT_EQ(screen_of(Output()), "dg");
}

TEST_F(ShellLineEditor, ClearKeepsTheScreen)
{
    Shell_Line_Editor editor(*terminal_);
    editor.Insert('x');
    editor.Clear();
    EXPECT_STREQ(editor.Text(), "");
    EXPECT_EQ(Output(), "x");
}

} // namespace
