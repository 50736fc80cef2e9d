#pragma once

// One keyed field of a configuration record, as a table row: its file key,
// its value form, whether a change needs an engine restart and whether the
// write accessor compares it. The records list their rows in the order the
// file is written; comparing and writing a record walk that table.

#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"

namespace KP
{

template <class Record> struct KPConfigField
{
    const char* key;        // null: compared, but no key of the file
    bool restart;           // a change sets the section's modified flag
    bool compared;          // false: a change marks nothing
    ESL_String Record::*text;
    ESL_INT32 Record::*number;
    ESL_UINT16 Record::*u16;
    bool Record::*flag;

    static KPConfigField Text(const char* key, ESL_String Record::*m, bool restart)
    {
        return {key, restart, true, m, nullptr, nullptr, nullptr};
    }
    static KPConfigField Int(const char* key, ESL_INT32 Record::*m, bool restart)
    {
        return {key, restart, true, nullptr, m, nullptr, nullptr};
    }
    static KPConfigField U16(const char* key, ESL_UINT16 Record::*m, bool restart)
    {
        return {key, restart, true, nullptr, nullptr, m, nullptr};
    }
    static KPConfigField Bool(const char* key, bool Record::*m, bool restart, bool compared = true)
    {
        return {key, restart, compared, nullptr, nullptr, nullptr, m};
    }

    bool Equal(const Record& a, const Record& b) const
    {
        if (text)
            return a.*text == b.*text;
        if (number)
            return a.*number == b.*number;
        if (u16)
            return a.*u16 == b.*u16;
        return a.*flag == b.*flag;
    }
};

// What a write accessor found between a record and its copy.
struct KPConfigChange
{
    bool changed = false; // some compared field differs
    bool restart = false; // some restart-relevant field differs
};

template <class Record> KPConfigChange CompareRecords(const Record& now, const Record& before)
{
    KPConfigChange change;
    for (const KPConfigField<Record>& field : Record::Fields())
        if (field.compared && !field.Equal(now, before))
        {
            change.changed = true;
            change.restart = change.restart || field.restart;
        }
    return change;
}

} // namespace KP
