#include "Shell_Line_Editor.h"

#include <string.h>

#include <string>

#include "TTerminal.h"

void Shell_Line_Editor::Clear()
{
    line_[0] = '\0';
    length_ = 0;
    cursor_ = 0;
}

void Shell_Line_Editor::bell()
{
    terminal_.PutChar(7);
}

void Shell_Line_Editor::redraw_tail(int blanks)
{
    std::string text(line_ + cursor_, static_cast<size_t>(length_ - cursor_));
    text.append(static_cast<size_t>(blanks), ' ');
    text.append(static_cast<size_t>(length_ - cursor_ + blanks), '\b');
    terminal_.PutString(text.c_str());
}

void Shell_Line_Editor::Insert(char c)
{
    if (length_ >= kMaxLength)
    {
        bell();
        return;
    }
    memmove(line_ + cursor_ + 1, line_ + cursor_, static_cast<size_t>(length_ - cursor_) + 1);
    line_[cursor_] = c;
    ++length_;
    terminal_.PutChar(c);
    ++cursor_;
    if (cursor_ < length_)
        redraw_tail(0);
}

void Shell_Line_Editor::Backspace()
{
    if (cursor_ == 0)
    {
        bell();
        return;
    }
    memmove(line_ + cursor_ - 1, line_ + cursor_, static_cast<size_t>(length_ - cursor_) + 1);
    --cursor_;
    --length_;
    terminal_.PutChar('\b');
    redraw_tail(1);
}

void Shell_Line_Editor::Delete()
{
    if (cursor_ == length_)
    {
        bell();
        return;
    }
    memmove(line_ + cursor_, line_ + cursor_ + 1, static_cast<size_t>(length_ - cursor_));
    --length_;
    redraw_tail(1);
}

void Shell_Line_Editor::Left()
{
    if (cursor_ == 0)
    {
        bell();
        return;
    }
    --cursor_;
    terminal_.PutChar('\b');
}

void Shell_Line_Editor::Right()
{
    if (cursor_ == length_)
    {
        bell();
        return;
    }
    terminal_.PutChar(line_[cursor_]);
    ++cursor_;
}

void Shell_Line_Editor::Replace(const char* text)
{
    std::string shown(line_ + cursor_, static_cast<size_t>(length_ - cursor_));
    for (int i = 0; i < length_; ++i)
        shown += "\b \b";
    terminal_.PutString(shown.c_str());
    strncpy(line_, text ? text : "", kMaxLength);
    line_[kMaxLength] = '\0';
    length_ = static_cast<int>(strlen(line_));
    cursor_ = length_;
    terminal_.PutString(line_);
}
