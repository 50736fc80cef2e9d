/*
 * Keeps an ordered list of heap-allocated strings that it owns, held as untyped pointers in
 * items_. The same items serve as plain lines, as "key=value" entries, or as a packed block of
 * NUL-terminated strings closed by an empty one. The key functions rely on key_length() to split
 * an entry at its first '='. Lookup ignores ASCII case, while sort() and equals() do not.
 */
#include "ESL_String_List.h"

#include <stdlib.h>
#include <string.h>

namespace
{

int list_ascii_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool equal_ignoring_case(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (list_ascii_lower((unsigned char)a[i]) != list_ascii_lower((unsigned char)b[i]))
            return false;
    }
    return true;
}

// Appends a string the list owns from now on, also when appending throws.
void append_owned(ESL_Pointer_Vector_Base& items, ESL_String* copy)
{
    try
    {
        items.push_back(copy);
    }
    catch (...)
    {
        delete copy;
        throw;
    }
}

size_t key_length(const char* item)
{
    const char* equals = strchr(item, '=');
    // Text without '=' is all key: "a=b=c" gives 1 and "abc" gives 3.
    return equals ? (size_t)(equals - item) : strlen(item);
}

int compare_by_key(const void* left, const void* right)
{
    // qsort passes pointers to the slots, so one more step leads to the strings.
    const char* a = static_cast<const ESL_String*>(*static_cast<void* const*>(left))->c_str();
    const char* b = static_cast<const ESL_String*>(*static_cast<void* const*>(right))->c_str();
    size_t a_length = key_length(a);
    size_t b_length = key_length(b);
    int result = memcmp(a, b, a_length < b_length ? a_length : b_length);
    if (result != 0)
        return result;
    // When one key begins the other, the shorter sorts first: "a=2" comes before "a1=1", though
    // '1' is below '=' as a byte.
    return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

} // namespace

ESL_String_List::ESL_String_List() : items_(16)
{
}

ESL_String_List::~ESL_String_List()
{
    clear();
}

ESL_String* ESL_String_List::item(ESL_UINT32 index) const
{
    return static_cast<ESL_String*>(items_[index]);
}

const ESL_String& ESL_String_List::at(ESL_UINT32 index) const
{
    // The reference is to the list's own string and ends when that item is removed or the list is
    // cleared.
    return *item(index);
}

void ESL_String_List::push_back(const char* text)
{
    append_owned(items_, new ESL_String(text));
}

void ESL_String_List::push_back(const ESL_String& text)
{
    append_owned(items_, new ESL_String(text));
}

void ESL_String_List::append_all(const ESL_String_List& other)
{
    // Read once before the loop, so appending a list to itself doubles it and stops.
    const ESL_UINT32 count = other.size();
    items_.reserve(size() + count);
    for (ESL_UINT32 i = 0; i < count; ++i)
        push_back(other.at(i));
}

void ESL_String_List::clear()
{
    for (ESL_UINT32 i = 0; i < items_.size(); ++i)
        delete item(i);
    items_.clear();
}

void ESL_String_List::remove_at(ESL_UINT32 index)
{
    ESL_String* victim = item(index);
    // Nulled first, so the slot holds no pointer to a deleted string when compact() runs.
    items_[index] = nullptr;
    delete victim;
    items_.compact();
}

int ESL_String_List::index_of(const char* text) const
{
    for (ESL_UINT32 i = 0; i < size(); ++i)
    {
        if (*item(i) == text)
            return (int)i;
    }
    return -1;
}

ESL_String ESL_String_List::join() const
{
    ESL_UINT32 total = 0;
    // Two more per item for its line end: "a" and "bc" need 7 characters. The total is 0 only for
    // an empty list.
    for (ESL_UINT32 i = 0; i < size(); ++i)
        total += item(i)->length() + 2;
    if (total == 0)
        return ESL_String();
    ESL_String result((int)total);
    for (ESL_UINT32 i = 0; i < size(); ++i)
    {
        result += *item(i);
        result.append("\r\n", 2);
    }
    return result;
}

bool ESL_String_List::load_lines(const char* file_name)
{
    ESL_String text;
    if (!text.load_from_file(file_name))
        return false;
    // Reached only after a successful load, so a failed one leaves the list as it was.
    clear();
    const char* p = text.c_str();
    while (*p)
    {
        const char* start = p;
        while (*p && *p != '\r' && *p != '\n')
            ++p;
        ESL_String line;
        line.assign(start, (ESL_UINT32)(p - start));
        push_back(line);
        // CR, LF or CR LF ends one line. "a\r\n\nb" gives "a", an empty line and "b"; a line end
        // at the very end adds no further item.
        if (*p == '\r')
            ++p;
        if (*p == '\n')
            ++p;
    }
    return true;
}

ESL_UINT32 ESL_String_List::packed_size() const
{
    ESL_UINT32 total = 1;
    for (ESL_UINT32 i = 0; i < size(); ++i)
    {
        // Empty items are left out because they would end the packed list early. "ab", "" and "c"
        // need 3 + 2 + 1 = 6 bytes.
        if (item(i)->length() > 0)
            total += item(i)->length() + 1;
    }
    return total;
}

void ESL_String_List::from_packed(const char* buffer, ESL_UINT32 size)
{
    clear();
    ESL_UINT32 start = 0;
    for (ESL_UINT32 i = 0; i < size; ++i)
    {
        if (buffer[i] != '\0')
            continue;
        // Two NULs in a row, or one at the very start. Characters with no NUL before size are not
        // added.
        if (i == start)
            return; // the empty item ends the list
        ESL_String text;
        text.assign(buffer + start, i - start);
        push_back(text);
        start = i + 1;
    }
}

ESL_UINT32 ESL_String_List::to_packed(char* buffer, ESL_UINT32 size) const
{
    // The result is the number of items, including skipped and cut ones, and not the bytes
    // written.
    if (size == 0)
        return this->size();
    char* p = buffer;
    ESL_UINT32 room = size - 1; // the final NUL always has its byte
    for (ESL_UINT32 i = 0; i < this->size() && room > 0; ++i)
    {
        const ESL_String& text = *item(i);
        if (text.length() == 0)
            continue;
        // The last item that fits only in part is cut: "ab" and "cd" in 6 bytes leave room 2 for
        // the second, which becomes "c" and its NUL.
        ESL_UINT32 count = text.length() + 1 < room ? text.length() + 1 : room;
        memcpy(p, text.c_str(), count);
        p[count - 1] = '\0';
        p += count;
        room -= count;
    }
    *p = '\0';
    return this->size();
}

bool ESL_String_List::equals(const ESL_String_List& other) const
{
    if (size() != other.size())
        return false;
    for (ESL_UINT32 i = 0; i < size(); ++i)
    {
        if (*item(i) != *other.item(i))
            return false;
    }
    return true;
}

void ESL_String_List::add(const char* key, const char* value)
{
    ESL_String entry(key);
    entry += '=';
    entry += value;
    // Does not look for an existing key, so duplicates can arise; find_key() then returns the
    // first.
    push_back(entry);
}

int ESL_String_List::find_key(const char* key) const
{
    const size_t length = strlen(key);
    for (ESL_UINT32 i = 0; i < size(); ++i)
    {
        const char* text = item(i)->c_str();
        // Comparing lengths first keeps "ab" from matching "abc=1". A key that contains '='
        // matches nothing.
        if (key_length(text) == length && equal_ignoring_case(text, key, length))
            return (int)i;
    }
    return -1;
}

void ESL_String_List::set(const char* key, const char* value)
{
    int index = find_key(key);
    if (index < 0)
    {
        add(key, value);
        return;
    }
    // Built apart from the old entry, so value may point into the text being replaced. The key
    // takes the new spelling: setting "NAME" to "x" turns "name=y" into "NAME=x".
    ESL_String entry(key);
    entry += '=';
    entry += value;
    *item((ESL_UINT32)index) = entry;
}

ESL_String ESL_String_List::get(const char* key) const
{
    int index = find_key(key);
    // A missing key and an empty value both give an empty string; find_key() tells them apart.
    return index < 0 ? ESL_String() : value_at((ESL_UINT32)index);
}

ESL_String ESL_String_List::key_at(ESL_UINT32 index) const
{
    const char* text = item(index)->c_str();
    ESL_String key;
    key.assign(text, (ESL_UINT32)key_length(text));
    return key;
}

ESL_String ESL_String_List::value_at(ESL_UINT32 index) const
{
    const char* equals = strchr(item(index)->c_str(), '=');
    // Later '=' signs belong to the value: "a=b=c" gives "b=c".
    return equals ? ESL_String(equals + 1) : ESL_String();
}

void ESL_String_List::sort()
{
    const ESL_UINT32 count = size();
    // Nothing to order, and an empty list has no slot 0 to take the address of. Entries with equal
    // keys may end up in either order.
    if (count < 2)
        return;
    // The slots are one contiguous array of pointers.
    qsort(&items_[0], count, sizeof(void*), compare_by_key);
}
