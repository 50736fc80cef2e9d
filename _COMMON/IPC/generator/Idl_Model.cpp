/*
 * Supplies the copying of types and the questions asked of a finished model: how many declarations
 * a file has, whether a value owns heap memory and whether it needs a constructor. The last two
 * come as pairs that call each other, from type to declaration and on to the field types. They
 * follow Idl_Type::decl and take a null one as "no", so their answers hold only after names are
 * resolved.
 */
#include "Idl_Model.h"

namespace qvidl
{

// Copies the element chain in depth, since each type owns its element. decl is only pointed to, so
// both copies refer to the same declaration.
Idl_Type::Idl_Type(const Idl_Type& other)
    : kind(other.kind), size(other.size), max(other.max),
      element(other.element ? std::make_unique<Idl_Type>(*other.element) : nullptr),
      name(other.name), decl(other.decl), location(other.location)
{
}

// The copy is complete before the old element is freed, so a type can be assigned from its own
// element.
Idl_Type& Idl_Type::operator=(const Idl_Type& other)
{
    if (this != &other)
    {
        Idl_Type copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool Idl_Interface::known_as(std::uint32_t interface_number) const
{
    if (interface_number == number)
        return true;
    for (std::uint32_t other : also_numbers)
        if (other == interface_number)
            return true;
    return false;
}

Idl_Counts count_declarations(const Idl_File& file)
{
    Idl_Counts counts;
    for (const auto& decl : file.decls)
    {
        if (decl->synthetic)
            continue;
        switch (decl->kind)
        {
        case Decl_Kind::Enum:
            ++counts.enums;
            break;
        case Decl_Kind::Record:
            ++counts.records;
            break;
        case Decl_Kind::Union:
            ++counts.unions;
            break;
        }
    }
    counts.interfaces = static_cast<int>(file.interfaces.size());
    counts.modules = static_cast<int>(file.modules.size());
    return counts;
}

bool owns_heap(const Idl_Type& type)
{
    switch (type.kind)
    {
    case Type_Kind::Str:
    case Type_Kind::Bytes:
    // The block itself is on the heap, whatever the element is.
    case Type_Kind::Array:
        return true;
    case Type_Kind::Vector:
        return owns_heap(*type.element);
    case Type_Kind::Named:
        return type.decl && owns_heap(*type.decl);
    default:
        return false;
    }
}

bool owns_heap(const Idl_Decl& decl)
{
    switch (decl.kind)
    {
    case Decl_Kind::Enum:
        return false;
    case Decl_Kind::Record:
        for (const auto& field : decl.fields)
            if (owns_heap(field.type))
                return true;
        return false;
    case Decl_Kind::Union:
        for (const auto& arm : decl.arms)
            if (!arm.empty && owns_heap(arm.field.type))
                return true;
        return false;
    }
    return false;
}

bool needs_construction(const Idl_Type& type)
{
    if (type.element)
        return needs_construction(*type.element);
    return type.kind == Type_Kind::Named && type.decl && needs_construction(*type.decl);
}

bool needs_construction(const Idl_Decl& decl)
{
    if (decl.kind == Decl_Kind::Record)
    {
        // An initial value of 0 counts like none; -1 makes the record need construction.
        for (const auto& field : decl.fields)
            if ((field.initial && *field.initial != 0) || needs_construction(field.type))
                return true;
    }
    // A union starts with its discriminant 0 and zero-filled arms unless its
    // arm for 0 needs construction; the union's own constructor sees to that.
    return false;
}

} // namespace qvidl
