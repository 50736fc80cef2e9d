#include "ESL_Ini.h"

#include "ESL_Assert.h"

int ESL_Ini_File_Source::get()
{
    return fgetc(file_);
}

void ESL_Ini_File_Source::unget(int ch)
{
    ungetc(ch, file_);
}

int ESL_Ini_Memory_Source::get()
{
    ESL_ASSERT_MEM(buf_);
    ESL_ASSERT_MEM(buf_->cur_ <= buf_->end_);
    if (buf_->cur_ == buf_->end_)
        return -1;
    return (unsigned char)*buf_->cur_++;
}

void ESL_Ini_Memory_Source::unget(int ch)
{
    ESL_ASSERT_MEM(buf_);
    --buf_->cur_;
    ESL_ASSERT(*buf_->cur_ == (char)ch);
}

namespace
{

bool is_line_end(int c)
{
    return c == '\r' || c == '\n';
}

bool is_blank(int c)
{
    return c == ' ' || c == '\t';
}

int ascii_lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Reads while skipped(c) holds; the first character that ends the run
// stays unread.
template <typename Skipped>
void skip_while(ESL_Ini_Source& source, Skipped skipped)
{
    for (;;)
    {
        int c = source.get();
        if (c == -1)
            return;
        if (!skipped(c))
        {
            source.unget(c);
            return;
        }
    }
}

// Reads up to the line end, which stays unread, or the end of the data.
void skip_line(ESL_Ini_Source& source)
{
    skip_while(source, [](int c) { return !is_line_end(c); });
}

void skip_line_ends(ESL_Ini_Source& source)
{
    skip_while(source, is_line_end);
}

void skip_blanks(ESL_Ini_Source& source)
{
    skip_while(source, is_blank);
}

// The next character of the current line; -1 at its end, whose line end
// stays unread, or at the end of the data.
int get_in_line(ESL_Ini_Source& source)
{
    const int c = source.get();
    if (is_line_end(c))
    {
        source.unget(c);
        return -1;
    }
    return c;
}

// Skips the lines up to the next one that opens a section and reads its
// '['; false at the end of the data.
bool enter_next_section(ESL_Ini_Source& source)
{
    for (;;)
    {
        int c = source.get();
        if (c == -1)
            return false;
        if (c == '[')
            return true;
        source.unget(c);
        skip_line(source);
        skip_line_ends(source);
    }
}

// A NUL would end an item of the packed list early and split one line into
// two items, so a line holding one is refused like any malformed line: the
// rest of it is skipped and the caller stores nothing of it.
void refuse_nul_line(ESL_Ini_Source& source)
{
    skip_line(source);
    ESL_Debug_Printf("ESL_Ini: a line with a NUL byte is skipped\n");
}

// Reads one line as key=value into [out, end) and returns the new write
// position; `out` itself when the line is no entry or does not fit. The
// line end stays unread.
char* read_entry(ESL_Ini_Source& source, char* out, char* end)
{
    skip_blanks(source);
    char* p = out;
    bool has_equals = false;
    for (;;)
    {
        int c = get_in_line(source);
        if (c == -1)
        {
            if (!has_equals || p >= end)
                return out;
            *p++ = '\0';
            return p;
        }
        if (c == '\0')
        {
            refuse_nul_line(source);
            return out;
        }
        if (c == '=' && !has_equals)
        {
            while (p > out && is_blank(p[-1]))
                --p;
            if (p == out)
            {
                skip_line(source);
                return out;
            }
            has_equals = true;
            skip_blanks(source);
        }
        if (p >= end)
        {
            skip_line(source);
            return out;
        }
        *p++ = (char)c;
    }
}

} // namespace

ESL_UINT32 ESL_Ini::read_entries(ESL_Ini_Source& source, char* buffer, ESL_UINT32 size)
{
    if (size == 0)
        return 0;
    char* const end = buffer + size - 1; // the final NUL always has its byte
    char* p = buffer;
    while (p < end)
    {
        int c = source.get();
        if (c == -1)
            break;
        source.unget(c);
        if (c == '[')
            break;
        p = read_entry(source, p, end);
        skip_line_ends(source);
    }
    *p = '\0';
    return (ESL_UINT32)(p - buffer);
}

ESL_UINT32 ESL_Ini::read_section(ESL_Ini_Source& source, const char* name, char* buffer,
                                 ESL_UINT32 size)
{
    if (size <= 1)
    {
        if (size == 1)
            *buffer = '\0';
        return 0;
    }
    while (enter_next_section(source))
    {
        const char* wanted = name;
        bool matched = false;
        for (;;)
        {
            int c = get_in_line(source);
            if (c == -1)
                break;
            if (c == ']')
            {
                matched = *wanted == '\0';
                break;
            }
            if (*wanted == '\0' || ascii_lower(c) != ascii_lower((unsigned char)*wanted))
                break;
            ++wanted;
        }
        skip_line(source);
        skip_line_ends(source);
        if (matched)
            return read_entries(source, buffer, size);
    }
    *buffer = '\0';
    return 0;
}

ESL_UINT32 ESL_Ini::read_section_names(ESL_Ini_Source& source, char* buffer, ESL_UINT32 size)
{
    if (size == 0)
        return 0;
    char* const end = buffer + size - 1;
    char* p = buffer;
    while (p < end && enter_next_section(source))
    {
        char* const start = p;
        bool kept = false;
        for (;;)
        {
            int c = get_in_line(source);
            if (c == -1)
                break;
            if (c == '\0')
            {
                refuse_nul_line(source);
                break;
            }
            if (c == ']')
            {
                skip_line(source);
                if (p > start && p < end)
                {
                    *p++ = '\0';
                    kept = true;
                }
                break;
            }
            if (p >= end)
                break; // the rest of the name is skipped as an ordinary line
            *p++ = (char)c;
        }
        if (!kept)
            p = start;
        skip_line_ends(source);
    }
    *p = '\0';
    return (ESL_UINT32)(p - buffer);
}

ESL_UINT32 ESL_Ini::read_section_names(FILE* file, char* buffer, ESL_UINT32 size)
{
    ESL_Ini_File_Source source(file);
    return read_section_names(source, buffer, size);
}

ESL_UINT32 ESL_Ini::read_section(FILE* file, const char* name, char* buffer, ESL_UINT32 size)
{
    ESL_Ini_File_Source source(file);
    return read_section(source, name, buffer, size);
}

ESL_UINT32 ESL_Ini::read_entries(FILE* file, char* buffer, ESL_UINT32 size)
{
    ESL_Ini_File_Source source(file);
    return read_entries(source, buffer, size);
}

ESL_UINT32 ESL_Ini::read_section_names(ESL_Ini_Buffer* buf, char* buffer, ESL_UINT32 size)
{
    ESL_Ini_Memory_Source source(buf);
    return read_section_names(source, buffer, size);
}

ESL_UINT32 ESL_Ini::read_section(ESL_Ini_Buffer* buf, const char* name, char* buffer,
                                 ESL_UINT32 size)
{
    ESL_Ini_Memory_Source source(buf);
    return read_section(source, name, buffer, size);
}

ESL_UINT32 ESL_Ini::read_entries(ESL_Ini_Buffer* buf, char* buffer, ESL_UINT32 size)
{
    ESL_Ini_Memory_Source source(buf);
    return read_entries(source, buffer, size);
}
