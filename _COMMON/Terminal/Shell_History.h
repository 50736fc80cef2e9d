#pragma once

// The shell's history of entered lines: 21 slots used as a ring, at most 20
// lines kept, with a recall cursor for Up and Down. Used by the shell
// thread only (the "h" command runs there too).

class Shell_History
{
public:
    static constexpr int kSlots = 21;
    static constexpr int kKept = 20;

    Shell_History();

    // A non-empty line is stored (its first 255 characters); every line
    // puts the recall cursor back past the newest.
    void Add(const char* line);
    // One line older, staying on the oldest.
    const char* Prev();
    // One line newer; empty past the newest.
    const char* Next();
    // 0 the oldest; i below Count().
    const char* Get(int i) const;
    int Count() const { return count_; }

private:
    int oldest() const { return (next_ - count_ + kSlots) % kSlots; }

    char slots_[kSlots][256];
    int count_ = 0;
    int next_ = 0;
    int cursor_ = 0;
};
