#pragma once

// ESL_String: shared, reference-counted text, copied on write.
//
// A string is one pointer to a descriptor {data, ref count, length,
// capacity} that copies share. Every change of text first makes the
// descriptor unique, so two threads may copy and drop the same string at
// once; writing one ESL_String object from two threads is not supported.
// Empty strings share one static descriptor and need no memory; any other
// string takes its memory from ESL_String_Manager, which must be running
// (the object manager starts it first and stops it last), so strings kept
// in static storage must be empty or gone before it stops.
//
// Capacities are always of the form n | 3 (buffer sizes on the cache's
// 4-byte grid). Failed allocations throw ESL_Out_Of_Memory and leave the
// string as it was.

#include <stdarg.h>
#include <stddef.h>

#include "ESL_Config.h"

class ESL_String final
{
public:
    ESL_String();                                  // empty, shared descriptor
    ESL_String(const char* text);                  // copy of a C text (null is empty)
    ESL_String(const char* text, int reserve);     // ... with at least reserve capacity
    explicit ESL_String(int reserve);              // always a new, unique descriptor
    ESL_String(const ESL_String& other);           // shares other's descriptor
    ~ESL_String();

    ESL_String& operator=(const ESL_String& other);
    ESL_String& operator=(const char* text);
    void assign(const char* text, ESL_UINT32 count);

    ESL_String& operator+=(const char* text);
    ESL_String& operator+=(const ESL_String& other);
    ESL_String& operator+=(char c);
    void append(const char* text, ESL_UINT32 count);

    const char* c_str() const;
    operator const char*() const { return c_str(); }
    ESL_UINT32 length() const;
    ESL_UINT32 capacity() const;
    // Strings sharing this one's descriptor, this one included (diagnostics
    // and tests; the shared empty descriptor starts at 2 and never drops to 0).
    ESL_INT32 ref_count() const;

    void reserve(ESL_UINT32 n);   // room for n characters, unique descriptor
    void clear();                 // length 0, capacity kept
    void reset();                 // back to the shared empty descriptor

    bool operator==(const ESL_String& other) const;
    bool operator==(const char* text) const;      // null equals ""
    bool operator!=(const ESL_String& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }

    // Replace the contents with formatted text (see ESL_Vformatter.h, and
    // never pass outside text as the format). A null format is a caller error.
    void format(const char* format, ...) ESL_PRINTF_FORMAT(2, 3);
    void vformat(const char* format, va_list args);

    void trim();        // bytes 1..32 at both ends; bytes >= 128 are kept
    void to_lower();    // ASCII letters only
    void to_upper();
    void to_oem();      // ANSI to OEM code page, in place
    void from_oem();

    // The file's contents; an embedded NUL ends the text. False (and an
    // empty string) when the file cannot be opened or read.
    bool load_from_file(const char* file_name);

    static ESL_UINT32 hash(const char* text);   // h = h * 5 + signed char
    // strncpy of at most size characters, then destination[size - 1] = NUL
    // (size 0: nothing is terminated).
    static void copy_bounded(char* destination, const char* source, size_t size);
    // Copies min(count, size - 1) characters and terminates; size 0 is a
    // caller error.
    static void copy_max(char* destination, const char* source, size_t count, size_t size);

private:
    struct Descriptor
    {
        char* data;
        volatile ESL_INT32 ref_count_;
        ESL_UINT32 length;
        ESL_UINT32 capacity_;
    };

    static Descriptor null_string_descriptor_;

    static Descriptor* make_descriptor(const char* text, ESL_UINT32 count, ESL_UINT32 reserve);
    static Descriptor* attach_empty();
    static void release_descriptor(Descriptor* desc);
    static int grow_window(struct ESL_Vformatter_Window* window);

    Descriptor* data_;
};

ESL_String operator+(const ESL_String& left, const ESL_String& right);

// The process-wide cache of small blocks behind every ESL_String.
//
// Blocks below 320 bytes are recycled through 80 free lists under one
// mutex; larger ones go straight to the heap. Every block carries its size
// before and the guard word 0x78787878 after it; a mismatch on release is a
// memory check (the process stops). Sizes must be non-zero multiples of 4;
// blocks are 16-byte aligned. Using the manager while it is not running is
// a memory check too.
// start and stop are called once each by the object manager (tests call
// them directly); stop prints the statistics on the debugger output.
class ESL_String_Manager final
{
public:
    enum Memory_Event
    {
        Taken_From_Cache = 0,
        Put_Into_Cache = 1,
        Allocated_From_Heap = 2,
        Released_To_Heap = 3
    };
    // Called with (event, user pointer, size) on the allocating thread; it
    // must not allocate strings itself (re-entry is an assertion).
    typedef void (*Memory_Notify)(int event, void* block, ESL_UINT32 size);

    static void start();
    static void stop();
    static void* allocate(ESL_UINT32 size);
    static void release(void* block, ESL_UINT32 size);
    static void flush_cache();
    static Memory_Notify set_memory_notify(Memory_Notify callback);   // returns the previous one
    static bool active();

    ESL_String_Manager() = delete;
};
