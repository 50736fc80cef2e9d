#include "Shell_History.h"

#include <string.h>

Shell_History::Shell_History()
{
    memset(slots_, 0, sizeof slots_);
}

void Shell_History::Add(const char* line)
{
    if (line && *line)
    {
        strncpy(slots_[next_], line, sizeof slots_[next_] - 1);
        slots_[next_][sizeof slots_[next_] - 1] = '\0';
        next_ = (next_ + 1) % kSlots;
        if (count_ < kKept)
            ++count_;
    }
    cursor_ = next_;
}

const char* Shell_History::Prev()
{
    if (count_ == 0)
        return "";
    if (cursor_ != oldest())
        cursor_ = (cursor_ + kSlots - 1) % kSlots;
    return slots_[cursor_];
}

const char* Shell_History::Next()
{
    if (cursor_ != next_)
        cursor_ = (cursor_ + 1) % kSlots;
    return cursor_ == next_ ? "" : slots_[cursor_];
}

const char* Shell_History::Get(int i) const
{
    if (i < 0 || i >= count_)
        return "";
    return slots_[(oldest() + i) % kSlots];
}
