#pragma once

// The model of an interface description: what the parser builds and the
// emitters read. One Idl_Program holds every file that one generator run
// loaded (the file asked for and what it imports); declarations point at
// each other after resolution, so the emitters never look a name up again.
//
// Single-threaded: the generator builds the model once and only reads it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvidl
{

struct Idl_Location
{
    std::string file; // as given on the command line or found through an import
    int line = 0;
};

struct Idl_Decl;

enum class Type_Kind
{
    I32,
    U32,
    I64, // XDR hyper
    I16,
    U16,
    I8,
    U8,
    Char,
    Bool,
    Opaque, // opaque[N]: N bytes in place
    FixStr, // fixstr[N]: char array of N bytes
    Str,    // str<N> / str<>: heap string
    Bytes,  // bytes<N> / bytes<>: length and heap block
    Vector, // T[N]: N elements in place
    Array,  // T<N> / T<>: count and heap block
    Named,  // an enum, record or union by its name
};

struct Idl_Type
{
    Type_Kind kind = Type_Kind::I32;
    std::uint32_t size = 0;            // Opaque, FixStr, Vector
    std::optional<std::uint32_t> max;  // Str, Bytes, Array; empty: unbounded
    std::unique_ptr<Idl_Type> element; // Vector, Array
    std::string name;                  // Named: as written (maybe qualified)
    const Idl_Decl* decl = nullptr;    // Named: set by resolution
    Idl_Location location;

    Idl_Type() = default;
    Idl_Type(const Idl_Type& other);
    Idl_Type& operator=(const Idl_Type& other);
    Idl_Type(Idl_Type&&) = default;
    Idl_Type& operator=(Idl_Type&&) = default;
};

struct Idl_Field
{
    std::string name;
    Idl_Type type;
    bool secret = false; // printers mask it
    std::optional<std::int64_t>
        initial; // "= value": what the default constructor stores (else zero)
    Idl_Location location;
};

struct Idl_Enum_Item
{
    std::string name;
    std::int64_t value = 0;
    Idl_Location location;
};

// One arm of a union: the discriminant values that select it and the field
// they carry; an empty arm carries nothing.
struct Idl_Arm
{
    std::vector<std::int64_t> values;
    std::vector<std::string> item_names; // as written in brackets or as the value, for messages
    bool empty = false;
    Idl_Field field; // unset for an empty arm
    Idl_Location location;
};

enum class Decl_Kind
{
    Enum,
    Record,
    Union,
};

struct Idl_Decl
{
    Decl_Kind kind = Decl_Kind::Record;
    std::string ns;   // namespace, empty for the global one
    std::string name; // without namespace
    Idl_Location location;

    // Record attributes.
    bool local = false;     // building block: its free functions are not exported
    bool noprint = false;   // no debug printer
    bool synthetic = false; // made by the parser for a union arm of several fields

    // Union attributes. Without them a union is a plain aggregate: its
    // discriminant and arms start as zero bytes and nothing constructs an arm.
    bool constructor = false; // a default constructor that stores discriminant 0
    bool setter = false;      // also a discriminant setter that constructs the arms holding
                              // ids, a typed setter per arm and accessors that check the
                              // discriminant

    std::vector<Idl_Field> fields;    // Record
    std::vector<Idl_Enum_Item> items; // Enum
    Idl_Field discriminant;           // Union
    std::vector<Idl_Arm> arms;        // Union

    std::string qualified() const { return ns.empty() ? name : ns + "::" + name; }
};

struct Idl_Member
{
    int number = 0;
    std::string name;
    bool one_way = false;
    std::optional<Idl_Type> argument;
    std::optional<Idl_Type> result;
    Idl_Location location;
};

struct Idl_Interface
{
    std::string ns;
    std::string name;
    std::uint32_t module = 0;
    std::uint32_t number = 0; // interface number inside its module
    // Further numbers the same interface (members, hash, servant) is known
    // under in its module; the proxy is told which one it calls.
    std::vector<std::uint32_t> also_numbers;
    std::uint32_t hash = 0;
    std::uint32_t member_count = 0;  // member table size: highest member + 1 unless given larger
    std::vector<Idl_Member> members; // sorted by number after resolution
    Idl_Location location;

    std::string qualified() const { return ns.empty() ? name : ns + "::" + name; }
    bool known_as(std::uint32_t interface_number) const;
};

struct Idl_Module_Entry
{
    std::uint32_t number = 0;
    std::string interface_name;
    const Idl_Interface* interface = nullptr; // set by resolution
    Idl_Location location;
};

struct Idl_Module
{
    std::string ns;
    std::string name;
    std::uint32_t number = 0;
    std::vector<Idl_Module_Entry> entries; // sorted by number after resolution
    Idl_Location location;

    std::string qualified() const { return ns.empty() ? name : ns + "::" + name; }
};

struct Idl_File
{
    std::string path;      // path used to open it
    std::string base_name; // file name without directory and extension, e.g. IPC_SC
    std::vector<std::pair<std::string, Idl_Location>> imports; // as written
    std::vector<const Idl_File*> imported;                     // set by loading
    std::vector<std::unique_ptr<Idl_Decl>> decls;              // in declaration order
    std::vector<std::unique_ptr<Idl_Interface>> interfaces;
    std::vector<std::unique_ptr<Idl_Module>> modules;
};

// What one description file declares, as the manifest beside it counts it.
struct Idl_Counts
{
    int records = 0;
    int unions = 0;
    int enums = 0;
    int interfaces = 0;
    int modules = 0;
};

Idl_Counts count_declarations(const Idl_File& file);

// Whether a value of the type owns XRPC heap memory (strings, byte blocks,
// arrays, or anything holding one of them).
bool owns_heap(const Idl_Type& type);
bool owns_heap(const Idl_Decl& decl);

// Whether a default-constructed value differs from all-zero bytes (some field,
// also nested, has a non-zero initial value, as the null DB_ID has).
bool needs_construction(const Idl_Type& type);
bool needs_construction(const Idl_Decl& decl);

} // namespace qvidl
