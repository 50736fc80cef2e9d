#pragma once

// The line being typed at the console, with its cursor, echoed to the
// terminal as it changes. At most 255 characters; a key beyond them rings
// the bell and is not stored. Used by the shell thread only.

class TTerminal;

class Shell_Line_Editor
{
public:
    static constexpr int kMaxLength = 255;

    explicit Shell_Line_Editor(TTerminal& terminal) : terminal_(terminal) { Clear(); }
    virtual ~Shell_Line_Editor() = default;

    Shell_Line_Editor(const Shell_Line_Editor&) = delete;
    Shell_Line_Editor& operator=(const Shell_Line_Editor&) = delete;

    // Empties the line; what the screen shows stays.
    void Clear();
    // At the cursor, redrawing the rest of the line.
    void Insert(char c);
    // The character left of the cursor; the bell at the start.
    void Backspace();
    // The character under the cursor; the bell at the end.
    void Delete();
    // The bell at either end.
    void Left();
    void Right();
    // The shown line erased and the text shown in its place, the cursor at
    // its end.
    void Replace(const char* text);

    const char* Text() const { return line_; }
    int Length() const { return length_; }
    int Cursor() const { return cursor_; }

private:
    void bell();
    // The characters from the cursor to the end, then blanks over the
    // given number of old characters, and the cursor back in place.
    void redraw_tail(int blanks);

    char line_[kMaxLength + 1];
    int length_ = 0;
    int cursor_ = 0;
    TTerminal& terminal_;
};
