#include "ESL_Ini_File.h"

#include "ESL_Ini.h"
#include "ESL_Malloc_Allocator.h"

#include <stdio.h>

namespace
{

bool same_name(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        int x = (unsigned char)*a;
        int y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z')
            x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z')
            y += 'a' - 'A';
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

// Closes the stream and frees the work buffer on every way out.
struct Load_State
{
    FILE* file = nullptr;
    char* buffer = nullptr;

    ~Load_State()
    {
        if (file)
            fclose(file);
        ESL_Malloc_Allocator::free(buffer);
    }
};

} // namespace

ESL_Ini_File::ESL_Ini_File(const char* file_name) : sections_(true, 16)
{
    load(file_name);
}

void ESL_Ini_File::load(const char* file_name)
{
    Load_State state;
    state.file = fopen(file_name, "r");
    if (!state.file)
        return;

    long length = -1;
    if (fseek(state.file, 0, SEEK_END) == 0)
        length = ftell(state.file);
    rewind(state.file);
    // Packed entries need one byte more than their line ends give them (the
    // final NUL), and the last line may have no line end at all: two bytes
    // beyond the file's length always suffice.
    ESL_UINT32 size;
    if (length > 0 && length < 0x100000)
        size = (ESL_UINT32)length + 2;
    else if (length >= 0x100000)
        size = 0x100000;
    else
        size = 4096;
    state.buffer = static_cast<char*>(ESL_Malloc_Allocator::allocate(size));

    ESL_UINT32 used = ESL_Ini::read_section_names(state.file, state.buffer, size);
    if (used == 0)
    {
        rewind(state.file);
        used = ESL_Ini::read_entries(state.file, state.buffer, size);
        if (used > 0)
            add_section("", state.buffer, used);
        return;
    }

    ESL_String_List names;
    names.from_packed(state.buffer, used + 1);
    rewind(state.file);
    for (ESL_UINT32 i = 0; i < names.size(); ++i)
    {
        // Each search goes on from where the previous section ended.
        used = ESL_Ini::read_section(state.file, names.at(i), state.buffer, size);
        if (!find(names.at(i)))
            add_section(names.at(i), state.buffer, used);
    }
}

void ESL_Ini_File::add_section(const char* name, const char* packed, ESL_UINT32 used)
{
    ESL_Ini_Section* section = new ESL_Ini_Section;
    try
    {
        section->name = name;
        section->entries.from_packed(packed, used + 1);
        sections_.push_back(section);
    }
    catch (...)
    {
        delete section;
        throw;
    }
}

const ESL_Ini_Section* ESL_Ini_File::find(const char* name) const
{
    for (ESL_UINT32 i = 0; i < sections_.size(); ++i)
    {
        if (same_name(sections_[i]->name.c_str(), name))
            return sections_[i];
    }
    return nullptr;
}

void ESL_Ini_File::names(ESL_String_List& list) const
{
    list.clear();
    for (ESL_UINT32 i = 0; i < sections_.size(); ++i)
        list.push_back(sections_[i]->name);
}
