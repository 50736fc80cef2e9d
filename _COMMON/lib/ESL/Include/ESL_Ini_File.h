#pragma once

// A whole ini file loaded into sections at construction (see ESL_Ini.h for
// the syntax). Sections keep file order; a later section whose name equals
// an earlier one ignoring ASCII case is left out. A file without any
// section header yields one section with the empty name holding its
// entries; entries before the first header of a file with headers are
// ignored. A file that cannot be opened gives an empty object.
//
// Read-only after construction; not copyable. Needs the string manager.

#include "ESL_Config.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_String.h"
#include "ESL_String_List.h"

struct ESL_Ini_Section
{
    ESL_String name;
    ESL_String_List entries;   // key=value items
};

class ESL_Ini_File final
{
public:
    explicit ESL_Ini_File(const char* file_name);
    ~ESL_Ini_File() = default;

    ESL_Ini_File(const ESL_Ini_File&) = delete;
    ESL_Ini_File& operator=(const ESL_Ini_File&) = delete;

    ESL_UINT32 count() const { return sections_.size(); }
    // An index at or past count() stops the process (memory check).
    const ESL_Ini_Section* at(ESL_UINT32 index) const { return sections_[index]; }
    // The section of that name ignoring ASCII case, or null.
    const ESL_Ini_Section* find(const char* name) const;
    // Replaces the list's items by the section names.
    void names(ESL_String_List& list) const;

private:
    void load(const char* file_name);
    void add_section(const char* name, const char* packed, ESL_UINT32 used);

    ESL_Pointer_Vector<ESL_Ini_Section> sections_;   // owned
};
