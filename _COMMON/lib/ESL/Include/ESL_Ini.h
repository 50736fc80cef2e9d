#pragma once

// A small ini reader that produces the packed lists of the Win32 profile
// functions: items one after another, each followed by a NUL, ended by an
// empty item (so a non-empty list ends with two NULs; an empty list is one
// NUL).
//
// Syntax it understands: a section header is a line whose very first byte
// is "["; an entry is a line with an "=" (key=value). There are no comments:
// a line without "=" is simply not an entry. Section names match ignoring
// ASCII case; keys and values are copied as written, except that blanks
// around the key and right after the "=" are dropped. A line holding a NUL
// byte is refused whole (skipped with a debugger line): a NUL inside an item
// would split it in the packed list.
//
// Every function writes at most `size` bytes, ends the output with the final
// NUL and returns the bytes used without that final NUL. An item that does
// not fit is dropped whole, so the output always stays well-formed.
//
// The reader keeps no state of its own; the source's position moves, so a
// caller can read several sections of one file in order without rewinding.
// A source belongs to one thread at a time.

#include "ESL_Config.h"

#include <stdio.h>

// A source of bytes that can put the last byte back.
class ESL_Ini_Source
{
public:
    virtual ~ESL_Ini_Source() = default;

    // The next byte (0 to 255), or -1 at the end of the data.
    virtual int get() = 0;
    // Puts back the byte that the last get() returned (never -1).
    virtual void unget(int ch) = 0;
};

// Reads a C runtime stream that the caller opened and keeps owning.
class ESL_Ini_File_Source final : public ESL_Ini_Source
{
public:
    explicit ESL_Ini_File_Source(FILE* file) : file_(file) {}

    int get() override;
    void unget(int ch) override;

private:
    FILE* file_;
};

// A window [cur_, end_) over text in memory; reading moves cur_ forward.
struct ESL_Ini_Buffer
{
    const char* cur_;
    const char* end_;
};

// Reads a window the caller owns; the window must outlive the source.
class ESL_Ini_Memory_Source final : public ESL_Ini_Source
{
public:
    explicit ESL_Ini_Memory_Source(ESL_Ini_Buffer* buf) : buf_(buf) {}

    int get() override;
    void unget(int ch) override;

private:
    ESL_Ini_Buffer* buf_;
};

struct ESL_Ini
{
    // The names of all section headers, in file order.
    static ESL_UINT32 read_section_names(ESL_Ini_Source& source, char* buffer, ESL_UINT32 size);
    // The entries of the first section called `name` (ASCII case ignored).
    static ESL_UINT32 read_section(ESL_Ini_Source& source, const char* name, char* buffer,
                                   ESL_UINT32 size);
    // The entries from the current position up to the next section header,
    // which is left unread.
    static ESL_UINT32 read_entries(ESL_Ini_Source& source, char* buffer, ESL_UINT32 size);

    static ESL_UINT32 read_section_names(FILE* file, char* buffer, ESL_UINT32 size);
    static ESL_UINT32 read_section(FILE* file, const char* name, char* buffer, ESL_UINT32 size);
    static ESL_UINT32 read_entries(FILE* file, char* buffer, ESL_UINT32 size);

    static ESL_UINT32 read_section_names(ESL_Ini_Buffer* buf, char* buffer, ESL_UINT32 size);
    static ESL_UINT32 read_section(ESL_Ini_Buffer* buf, const char* name, char* buffer,
                                   ESL_UINT32 size);
    static ESL_UINT32 read_entries(ESL_Ini_Buffer* buf, char* buffer, ESL_UINT32 size);
};
