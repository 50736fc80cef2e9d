/*
 * Implements a copy-on-write string: each object is one pointer to a counted descriptor with the
 * text buffer, length and capacity. Copies share the descriptor, and code that changes the text
 * first makes it unique, mostly through reserve() or clear(), so other owners keep their text.
 * Empty strings can share one static descriptor that must be neither written to nor freed. Buffers
 * come from ESL_String_Manager, whose release takes the size back, so capacity_ must match the
 * allocation, which is capacity_ + 1 bytes to leave room for the NUL.
 */
#include "ESL_String.h"

#include <stdio.h>
#include <string.h>

#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "ESL_Vformatter.h"
#include "qvplatform/win_kernel.h"

// 24 bytes on LP64 (pointer + three 32-bit fields, padded): a multiple of 4
// below 320, so descriptors come from the block cache.
static_assert(sizeof(char*) != 8 || sizeof(ESL_String) == 8, "one pointer");

// Shared by empty strings and counted like any other descriptor. Its data is a string literal, so
// a write through it would be undefined behaviour.
ESL_String::Descriptor ESL_String::null_string_descriptor_ = {const_cast<char*>(""), 2, 0, 1};

namespace
{

// Largest capacity whose buffer size (capacity + 1) still fits the u32
// size of the block cache; beyond it the heap is taken as exhausted.
constexpr ESL_UINT32 max_capacity = 0xFFFFFFF0u;

ESL_UINT32 checked_sum(ESL_UINT32 a, ESL_UINT32 b)
{
    // Compares by subtraction because a + b could wrap. With b = 1, an a of 0xFFFFFFEF still
    // passes and 0xFFFFFFF0 throws.
    if (b > max_capacity || a > max_capacity - b)
        throw ESL_Out_Of_Memory();
    return a + b;
}

bool string_is_blank(char c)
{
    // Goes through unsigned char so that bytes from 128 up are not negative; they are not blank.
    // Tabs, line ends and the other control characters are, but NUL is not.
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

ESL_INT32 load_count(const volatile ESL_INT32* count)
{
    return __atomic_load_n(count, __ATOMIC_ACQUIRE);
}

} // namespace

// ---- descriptors -----------------------------------------------------------

ESL_String::Descriptor* ESL_String::attach_empty()
{
    ESL_Atomic_Increment(&null_string_descriptor_.ref_count_);
    return &null_string_descriptor_;
}

// A new unique descriptor holding count characters of text with room for
// at least reserve (always allocated, also for 0).
ESL_String::Descriptor* ESL_String::make_descriptor(const char* text, ESL_UINT32 count, ESL_UINT32 reserve)
{
    const ESL_UINT32 wanted = count > reserve ? count : reserve;
    if (wanted > max_capacity)
        throw ESL_Out_Of_Memory();
    // Setting the low two bits makes the buffer size a multiple of 4: 5 characters give capacity 7
    // and 8 bytes, 8 give 11 and 12 bytes.
    const ESL_UINT32 capacity = wanted | 3;
    Descriptor* desc = static_cast<Descriptor*>(ESL_String_Manager::allocate(sizeof(Descriptor)));
    char* data;
    try
    {
        data = static_cast<char*>(ESL_String_Manager::allocate(capacity + 1));
    }
    catch (...)
    {
        // No string owns the descriptor yet, so it would leak if the buffer allocation threw.
        ESL_String_Manager::release(desc, sizeof(Descriptor));
        throw;
    }
    // text may be null when count is 0, and memcpy must not get a null pointer.
    if (count != 0)
        memcpy(data, text, count);
    data[count] = 0;
    desc->data = data;
    desc->ref_count_ = 1;
    desc->length = count;
    desc->capacity_ = capacity;
    return desc;
}

void ESL_String::release_descriptor(Descriptor* desc)
{
    if (ESL_Atomic_Decrement(&desc->ref_count_) != 0)
        return;
    // Strings give back only references they took, so the static descriptor's count must not reach
    // 0.
    ESL_ASSERT_MEM(desc != &null_string_descriptor_);
    // The buffer goes first, as its address and size are read from the descriptor.
    ESL_String_Manager::release(desc->data, desc->capacity_ + 1);
    ESL_String_Manager::release(desc, sizeof(Descriptor));
}

// ---- construction ------------------------------------------------------------

ESL_String::ESL_String() : data_(attach_empty()) {}

ESL_String::ESL_String(const char* text) : ESL_String(text, 0) {}

ESL_String::ESL_String(const char* text, int reserve)
{
    const ESL_UINT32 count = text == nullptr ? 0 : static_cast<ESL_UINT32>(strlen(text));
    const ESL_UINT32 room = reserve > 0 ? static_cast<ESL_UINT32>(reserve) : 0;
    // Only a string without text and without requested room shares the empty descriptor. A null
    // text counts as empty and a negative reserve as 0.
    data_ = count == 0 && room == 0 ? attach_empty() : make_descriptor(text, count, room);
}

// Gets a buffer of its own even for 0, with capacity 3 in that case.
ESL_String::ESL_String(int reserve)
    : data_(make_descriptor(nullptr, 0, reserve > 0 ? static_cast<ESL_UINT32>(reserve) : 0))
{
}

ESL_String::ESL_String(const ESL_String& other) : data_(other.data_)
{
    // No text is copied; the two strings part when one of them is changed.
    ESL_Atomic_Increment(&data_->ref_count_);
}

ESL_String::~ESL_String()
{
    release_descriptor(data_);
}

ESL_String& ESL_String::operator=(const ESL_String& other)
{
    if (this == &other)
        return *this;
    Descriptor* old = data_;
    // The new reference is taken before the old one is dropped, so a descriptor that both strings
    // already share can't reach 0 in between.
    ESL_Atomic_Increment(&other.data_->ref_count_);
    data_ = other.data_;
    release_descriptor(old);
    return *this;
}

ESL_String& ESL_String::operator=(const char* text)
{
    assign(text, text == nullptr ? 0 : static_cast<ESL_UINT32>(strlen(text)));
    return *this;
}

void ESL_String::assign(const char* text, ESL_UINT32 count)
{
    if (text == nullptr || count == 0)
    {
        reset();
        return;
    }
    // Only a sole owner may overwrite the buffer; a shared or too small one is replaced below.
    if (load_count(&data_->ref_count_) == 1 && data_->capacity_ >= count)
    {
        memmove(data_->data, text, count); // text may lie in our own buffer
        data_->data[count] = 0;
        data_->length = count;
        return;
    }
    // Made before the old one goes: text may lie in the old buffer.
    Descriptor* desc = make_descriptor(text, count, count);
    release_descriptor(data_);
    data_ = desc;
}

// ---- appending ---------------------------------------------------------------

ESL_String& ESL_String::operator+=(const char* text)
{
    if (text != nullptr)
        append(text, static_cast<ESL_UINT32>(strlen(text)));
    return *this;
}

ESL_String& ESL_String::operator+=(const ESL_String& other)
{
    // Passes the stored length, so characters after an embedded NUL are appended too.
    append(other.c_str(), other.length());
    return *this;
}

ESL_String& ESL_String::operator+=(char c)
{
    append(&c, 1);
    return *this;
}

void ESL_String::append(const char* text, ESL_UINT32 count)
{
    if (text == nullptr || count == 0)
        return;
    // Appending part of ourselves: reserve may move the buffer.
    const char* old_data = data_->data;
    const bool from_self = text >= old_data && text <= old_data + data_->length;
    // Kept as an offset because reserve() can replace the buffer. Appending the last 2 characters
    // of "abc" gives offset 1; the buffer grows from capacity 3 to 7, text is set to the new data
    // + 1, and the result is "abcbc".
    const size_t offset = static_cast<size_t>(text - old_data);
    reserve(checked_sum(data_->length, count));
    if (from_self)
        text = data_->data + offset;
    memmove(data_->data + data_->length, text, count);
    data_->length += count;
    data_->data[data_->length] = 0;
}

ESL_String operator+(const ESL_String& left, const ESL_String& right)
{
    // Starts by sharing left's descriptor; the append then finds it shared and copies it, so left
    // stays as it was.
    ESL_String result(left);
    result += right;
    return result;
}

// ---- access --------------------------------------------------------------------

const char* ESL_String::c_str() const
{
    // The pointer is good only until this string is changed or destroyed, as either may free the
    // buffer.
    return data_->data;
}

ESL_UINT32 ESL_String::length() const
{
    return data_->length;
}

ESL_UINT32 ESL_String::capacity() const
{
    return data_->capacity_;
}

ESL_INT32 ESL_String::ref_count() const
{
    return load_count(&data_->ref_count_);
}

// ---- capacity ------------------------------------------------------------------

void ESL_String::reserve(ESL_UINT32 n)
{
    if (n > max_capacity)
        throw ESL_Out_Of_Memory();
    const ESL_UINT32 needed = n | 3;
    // Asks for sole ownership as well as room, so in-place changes call reserve() even when they
    // need no more space. Capacity never shrinks here.
    if (load_count(&data_->ref_count_) < 2 && data_->capacity_ >= needed)
        return;
    // Copied before the old descriptor is released, because the text is read from it. If the
    // allocation throws, the string is unchanged.
    Descriptor* desc =
        make_descriptor(data_->data, data_->length, data_->capacity_ > needed ? data_->capacity_ : needed);
    release_descriptor(data_);
    data_ = desc;
}

void ESL_String::clear()
{
    if (data_ == &null_string_descriptor_)
        return;
    // Other owners still need the text, so this string moves to an empty buffer of the same
    // capacity. Unlike reset(), clear() keeps the room for refilling.
    if (load_count(&data_->ref_count_) >= 2)
    {
        Descriptor* desc = make_descriptor(nullptr, 0, data_->capacity_);
        release_descriptor(data_);
        data_ = desc;
    }
    data_->length = 0;
    data_->data[0] = 0;
}

void ESL_String::reset()
{
    if (data_ == &null_string_descriptor_)
        return;
    Descriptor* old = data_;
    // Allocates nothing, so dropping the text can't fail for lack of memory.
    data_ = attach_empty();
    release_descriptor(old);
}

// ---- comparison ------------------------------------------------------------------

bool ESL_String::operator==(const ESL_String& other) const
{
    // Compares by length and bytes, so embedded NULs count and equal prefixes are not enough.
    return data_->length == other.data_->length && memcmp(data_->data, other.data_->data, data_->length) == 0;
}

bool ESL_String::operator==(const char* text) const
{
    // A null text equals an empty string, in line with the constructor and assignment.
    if (text == nullptr)
        return data_->length == 0;
    return strlen(text) == data_->length && memcmp(data_->data, text, data_->length) == 0;
}

// ---- formatting ------------------------------------------------------------------

void ESL_String::format(const char* format_string, ...)
{
    va_list args;
    va_start(args, format_string);
    vformat(format_string, args);
    va_end(args);
}

// Called by ESL_vformatter when the window is full. It swaps in a buffer of about twice the
// capacity, such as 63 to 127, and points the window at the free part.
int ESL_String::grow_window(ESL_Vformatter_Window* window)
{
    ESL_String* self = static_cast<ESL_String*>(window->context);
    Descriptor* data = self->data_;
    // The buffer is replaced inside the descriptor, which would pull it away from any other owner.
    ESL_ASSERT_MEM(data->ref_count_ == 1);
    const ESL_UINT32 old_capacity = data->capacity_;
    // Above half the limit, doubling could overflow 32 bits.
    if (old_capacity > max_capacity / 2)
        throw ESL_Out_Of_Memory();
    const ESL_UINT32 new_capacity = (2 * old_capacity) | 3;
    // Allocated before the old buffer is released, so after a throw the descriptor still has a
    // valid buffer for vformat() to empty.
    char* buffer = static_cast<char*>(ESL_String_Manager::allocate(new_capacity + 1));
    memcpy(buffer, data->data, old_capacity);
    ESL_String_Manager::release(data->data, old_capacity + 1);
    data->data = buffer;
    data->capacity_ = new_capacity;
    window->cursor = buffer + old_capacity;
    window->end = buffer + new_capacity;
    return 0;
}

void ESL_String::vformat(const char* format_string, va_list args)
{
    ESL_ASSERT(format_string);
    if (format_string == nullptr)
        return;
    // Both branches leave a buffer that this string alone owns. The old text is gone before
    // formatting starts, so neither the format nor its arguments may point into this string.
    if (data_ == &null_string_descriptor_)
        reserve(63);
    else
        clear();

    // The window ends at capacity_, which keeps the extra byte for the NUL written at the end.
    ESL_Vformatter_Window window = {data_->data, data_->data + data_->capacity_, this};
    int f_length;
    try
    {
        f_length = ESL_vformatter(grow_window, &window, format_string, args);
    }
    catch (...)
    {
        // The buffer holds part of the text; leave a consistent empty string.
        data_->length = 0;
        data_->data[0] = 0;
        throw;
    }
    ESL_ASSERT_MEM(f_length >= 0);
    ESL_ASSERT_MEM((size_t)f_length <= data_->capacity_);
    data_->length = static_cast<ESL_UINT32>(f_length);
    data_->data[data_->length] = 0;
}

// ---- in-place changes ------------------------------------------------------------

void ESL_String::trim()
{
    const ESL_UINT32 length = data_->length;
    if (length == 0)
        return;
    const char* text = data_->data;
    ESL_UINT32 begin = 0;
    ESL_UINT32 end = length;
    // Text of blanks only moves begin up to end, so count becomes 0. For "  ab " begin is 2, end
    // is 4 and count is 2.
    while (begin < end && string_is_blank(text[begin]))
        ++begin;
    while (end > begin && string_is_blank(text[end - 1]))
        --end;
    if (begin == 0 && end == length)
        return;
    const ESL_UINT32 count = end - begin;
    // The other owners keep the untrimmed text; this string takes a copy of the middle part.
    if (load_count(&data_->ref_count_) >= 2)
    {
        Descriptor* desc = count == 0 ? attach_empty() : make_descriptor(text + begin, count, 0);
        release_descriptor(data_);
        data_ = desc;
        return;
    }
    // Source and target overlap when the text moves down, so memcpy would not do.
    memmove(data_->data, text + begin, count);
    data_->data[count] = 0;
    data_->length = count;
}

void ESL_String::to_lower()
{
    if (data_->length == 0)
        return;
    // Needed for sole ownership, not for room. Only ASCII letters change, whatever the locale.
    reserve(data_->length);
    for (ESL_UINT32 i = 0; i < data_->length; ++i)
        if (data_->data[i] >= 'A' && data_->data[i] <= 'Z')
            data_->data[i] = static_cast<char>(data_->data[i] - 'A' + 'a');
}

void ESL_String::to_upper()
{
    if (data_->length == 0)
        return;
    reserve(data_->length);
    for (ESL_UINT32 i = 0; i < data_->length; ++i)
        if (data_->data[i] >= 'a' && data_->data[i] <= 'z')
            data_->data[i] = static_cast<char>(data_->data[i] - 'a' + 'A');
}

void ESL_String::to_oem()
{
    if (data_->length == 0)
        return;
    reserve(data_->length);
    // The A version may convert in place, since it maps byte to byte. It stops at the first NUL.
    CharToOemA(data_->data, data_->data);
}

void ESL_String::from_oem()
{
    if (data_->length == 0)
        return;
    reserve(data_->length);
    OemToCharA(data_->data, data_->data);
}

// ---- files ---------------------------------------------------------------------------

bool ESL_String::load_from_file(const char* file_name)
{
    ESL_ASSERT(file_name);
    if (file_name == nullptr)
        return false;
    // Empties the string even if the file can't be opened. file_name must not point into this
    // string's own text.
    clear();
    FILE* file = fopen(file_name, "rb");
    if (file == nullptr)
        return false;

    bool ok = false;
    if (fseek(file, 0, SEEK_END) == 0)
    {
        const long size = ftell(file);
        fseek(file, 0, SEEK_SET);
        if (size > 0 && static_cast<unsigned long>(size) <= max_capacity)
        {
            const ESL_UINT32 count = static_cast<ESL_UINT32>(size);
            reserve(count);
            if (fread(data_->data, 1, count, file) == count)
            {
                data_->data[count] = 0;
                // The text ends at the first NUL in the file: for the 5 bytes "ab", NUL, "cd" the
                // length is 2.
                data_->length = static_cast<ESL_UINT32>(strlen(data_->data));
                ok = true;
            }
            else
                clear();
        }
        else if (size == 0)
        {
            // Files that report no size (devices, /proc) give one read.
            char bytes[4096];
            const size_t count = fread(bytes, 1, sizeof(bytes), file);
            if (count != 0)
            {
                reserve(static_cast<ESL_UINT32>(count));
                memcpy(data_->data, bytes, count);
                data_->data[count] = 0;
                data_->length = static_cast<ESL_UINT32>(strlen(data_->data));
            }
            // An empty file is a success and gives an empty string.
            ok = true;
        }
    }
    fclose(file);
    return ok;
}

// ---- plain character arrays ---------------------------------------------------------

ESL_UINT32 ESL_String::hash(const char* text)
{
    ESL_UINT32 h = 0;
    if (text == nullptr)
        return h;
    for (; *text != 0; ++text)
        h = h * 5 + static_cast<ESL_UINT32>(static_cast<ESL_INT32>(static_cast<signed char>(*text)));
    return h;
}

void ESL_String::copy_bounded(char* destination, const char* source, size_t size)
{
    if (size == 0)
        return;
    // Writes exactly size bytes, with NULs after a shorter source. With size 4, "hello" becomes
    // "hel".
    strncpy(destination, source, size);
    destination[size - 1] = 0;
}

void ESL_String::copy_max(char* destination, const char* source, size_t count, size_t max_size)
{
    ESL_ASSERT_MEM(max_size);
    // Leaves a byte for the NUL: count 10 with max_size 4 copies 3. A max_size of 0 would wrap
    // around, hence the check above.
    const size_t n = count < max_size - 1 ? count : max_size - 1;
    strncpy(destination, source, n);
    destination[n] = 0;
}
