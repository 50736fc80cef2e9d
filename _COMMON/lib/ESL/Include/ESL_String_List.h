#pragma once

// ESL_String_List: an ordered list of strings that also serves as the
// key=value entry list of an ini section. In an item "key=value" the key is
// the text before the first "=" and the value the text after it (untrimmed);
// keys match ignoring ASCII case, whole items compare case-sensitively.
//
// The list owns copies of its strings (copies share text, see ESL_String).
// Not copyable; no locking: the owner guards it. Strings need the string
// manager running (ESL_String.h).

#include "ESL_Config.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_String.h"

class ESL_String_List final
{
public:
    ESL_String_List();
    ~ESL_String_List();

    ESL_String_List(const ESL_String_List&) = delete;
    ESL_String_List& operator=(const ESL_String_List&) = delete;

    ESL_UINT32 size() const { return items_.size(); }
    // An index at or past size() stops the process (memory check).
    const ESL_String& at(ESL_UINT32 index) const;

    void push_back(const char* text);
    void push_back(const ESL_String& text);
    void append_all(const ESL_String_List& other);   // copies, after the current items
    void clear();                                    // storage kept
    void remove_at(ESL_UINT32 index);                // later items move down by one
    int index_of(const char* text) const;            // first equal item, else -1

    // Every item followed by CR LF (the last one too); empty for no items.
    ESL_String join() const;
    // Replaces the items by the lines of a text file; a line ends at CR, LF,
    // CR LF or the end of the text. False, and the list unchanged, when the
    // file cannot be read.
    bool load_lines(const char* file_name);

    // Packed form: each non-empty item followed by a NUL, then one more NUL
    // (see ESL_Ini.h). Empty items are left out.
    ESL_UINT32 packed_size() const;
    // Replaces the items by those of a packed list of at most size bytes.
    void from_packed(const char* buffer, ESL_UINT32 size);
    // Writes at most size bytes, cutting the item that does not fit; returns
    // the number of items in the list (not of those written).
    ESL_UINT32 to_packed(char* buffer, ESL_UINT32 size) const;

    bool equals(const ESL_String_List& other) const;

    void add(const char* key, const char* value);        // appends key=value
    // Replaces the first item with that key by key=value (this spelling of
    // the key), or adds one.
    void set(const char* key, const char* value);
    ESL_String get(const char* key) const;               // empty when absent
    ESL_String key_at(ESL_UINT32 index) const;           // whole item when it has no "="
    ESL_String value_at(ESL_UINT32 index) const;         // empty when it has no "="

    // By key, bytewise; a key that is a prefix of another comes first. Not
    // stable: items with equal keys end in any order.
    void sort();

private:
    ESL_String* item(ESL_UINT32 index) const;
    int find_key(const char* key) const;

    ESL_Pointer_Vector_Base items_;   // ESL_String* each, owned
};
