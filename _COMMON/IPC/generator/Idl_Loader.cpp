#include "Idl_Loader.h"

#include "Idl_Error.h"
#include "Idl_Parser.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace qvidl
{

namespace
{

bool read_from_disk(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

std::string directory_of(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string where(const Idl_Location& location)
{
    return location.file + ":" + std::to_string(location.line);
}

bool is_integer_scalar(Type_Kind kind)
{
    switch (kind)
    {
    case Type_Kind::I32:
    case Type_Kind::U32:
    case Type_Kind::I64:
    case Type_Kind::I16:
    case Type_Kind::U16:
    case Type_Kind::I8:
    case Type_Kind::U8:
    case Type_Kind::Char:
    case Type_Kind::Bool:
        return true;
    default:
        return false;
    }
}

bool fits(Type_Kind kind, std::int64_t v)
{
    switch (kind)
    {
    case Type_Kind::I32:
        return v >= -2147483648ll && v <= 2147483647ll;
    case Type_Kind::U32:
        return v >= 0 && v <= 0xFFFFFFFFll;
    case Type_Kind::I64:
        return true;
    case Type_Kind::I16:
        return v >= -32768 && v <= 32767;
    case Type_Kind::U16:
        return v >= 0 && v <= 0xFFFF;
    case Type_Kind::I8:
    case Type_Kind::Char:
        return v >= -128 && v <= 127;
    case Type_Kind::U8:
        return v >= 0 && v <= 255;
    case Type_Kind::Bool:
        return v == 0 || v == 1;
    default:
        return true;
    }
}

// Whether a typed union setter can copy a value of the type: a plain copy
// with every text duplicated.
bool setter_copyable(const Idl_Type& type)
{
    switch (type.kind)
    {
    case Type_Kind::Bytes:
    case Type_Kind::Array:
        return false;
    case Type_Kind::Vector:
        return !owns_heap(*type.element);
    case Type_Kind::Named:
        if (type.decl->kind == Decl_Kind::Union)
            return !owns_heap(*type.decl);
        if (type.decl->kind == Decl_Kind::Record)
            return std::all_of(type.decl->fields.begin(), type.decl->fields.end(),
                               [](const Idl_Field& field) { return setter_copyable(field.type); });
        return true;
    default:
        return true;
    }
}

} // namespace

Idl_Program::Idl_Program(std::vector<std::string> include_dirs, Reader reader)
    : include_dirs_(std::move(include_dirs)),
      reader_(reader ? std::move(reader) : Reader(read_from_disk))
{
}

const Idl_File& Idl_Program::load(const std::string& path)
{
    Idl_File& file = read(path, nullptr);
    return file;
}

std::vector<std::string> Idl_Program::file_paths() const
{
    std::vector<std::string> paths;
    for (const auto& file : files_)
        paths.push_back(file->path);
    return paths;
}

std::string Idl_Program::find_import(const std::string& name, const Idl_File& from,
                                     const Idl_Location& location) const
{
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/')
        candidates.push_back(name);
    else
    {
        candidates.push_back(directory_of(from.path) + name);
        for (const auto& dir : include_dirs_)
            candidates.push_back(dir + (dir.empty() || dir.back() == '/' ? "" : "/") + name);
    }
    std::string text;
    for (const auto& candidate : candidates)
    {
        if (by_path_.count(candidate))
            return candidate;
        if (reader_(candidate, text))
            return candidate;
    }
    throw Idl_Error(location, "cannot find imported file '" + name + "'");
}

Idl_File& Idl_Program::read(const std::string& path, const Idl_Location* imported_from)
{
    auto known = by_path_.find(path);
    if (known != by_path_.end())
        return *known->second;
    if (std::find(loading_.begin(), loading_.end(), path) != loading_.end())
        throw Idl_Error(*imported_from,
                        "import cycle: '" + path + "' imports itself through its imports");
    std::string text;
    if (!reader_(path, text))
    {
        if (imported_from)
            throw Idl_Error(*imported_from, "cannot read '" + path + "'");
        throw Idl_Error({path, 0}, "cannot read the file");
    }
    loading_.push_back(path);
    std::unique_ptr<Idl_File> parsed = parse_idl(path, text);
    for (const auto& [name, location] : parsed->imports)
    {
        std::string found = find_import(name, *parsed, location);
        Idl_File& imported = read(found, &location);
        parsed->imported.push_back(&imported);
    }
    loading_.pop_back();
    for (const auto& other : files_)
        if (other->base_name == parsed->base_name)
            throw Idl_Error({path, 0}, "a second description named '" + parsed->base_name +
                                           "' (first: " + other->path +
                                           "); generated file names would collide");
    Idl_File& file = *parsed;
    files_.push_back(std::move(parsed));
    by_path_[path] = &file;
    index(file);
    resolve(file);
    return file;
}

void Idl_Program::index(Idl_File& file)
{
    auto claim = [&](const std::string& ns, const std::string& name, const Idl_Location& location)
    {
        const std::string key = ns + "::" + name;
        auto [it, fresh] = cpp_names_.emplace(key, location);
        if (!fresh)
            throw Idl_Error(location, "'" + name + "' is declared twice" +
                                          (ns.empty() ? std::string() : " in namespace " + ns) +
                                          " (first at " + where(it->second) + ")");
    };
    for (const auto& decl : file.decls)
    {
        claim(decl->ns, decl->name, decl->location);
        decls_[decl->qualified()] = decl.get();
        decl_file_[decl.get()] = &file;
        for (const auto& item : decl->items)
            claim(decl->ns, item.name, item.location);
    }
    for (const auto& iface : file.interfaces)
    {
        claim(iface->ns, iface->name, iface->location);
        interfaces_[iface->qualified()] = iface.get();
        interface_file_[iface.get()] = &file;
    }
    for (const auto& module : file.modules)
        claim(module->ns, module->name, module->location);
}

bool Idl_Program::visible(const Idl_File& from, const Idl_File& target) const
{
    if (&from == &target)
        return true;
    for (const Idl_File* imported : from.imported)
        if (visible(*imported, target))
            return true;
    return false;
}

void Idl_Program::resolve_type(Idl_Type& type, const std::string& ns, const Idl_File& file)
{
    if (type.element)
    {
        resolve_type(*type.element, ns, file);
        if (type.kind == Type_Kind::Array && type.element->kind == Type_Kind::Array)
            throw Idl_Error(
                type.location,
                "an array of arrays cannot be described; wrap the inner array in a record");
        return;
    }
    if (type.kind != Type_Kind::Named)
        return;
    const Idl_Decl* found = nullptr;
    if (type.name.find("::") != std::string::npos)
    {
        std::string name = type.name.rfind("::", 0) == 0 ? type.name.substr(2) : type.name;
        auto it = decls_.find(name);
        if (it != decls_.end())
            found = it->second;
    }
    else
    {
        if (!ns.empty())
        {
            auto it = decls_.find(ns + "::" + type.name);
            if (it != decls_.end())
                found = it->second;
        }
        if (!found)
        {
            auto it = decls_.find(type.name);
            if (it != decls_.end())
                found = it->second;
        }
    }
    if (!found)
        throw Idl_Error(type.location, "unknown type '" + type.name + "'");
    if (!visible(file, *decl_file_.at(found)))
        throw Idl_Error(type.location, "type '" + type.name + "' is declared in " +
                                           decl_file_.at(found)->path +
                                           ", which this file does not import");
    type.decl = found;
}

void Idl_Program::resolve(Idl_File& file)
{
    for (auto& decl : file.decls)
    {
        for (auto& field : decl->fields)
        {
            resolve_type(field.type, decl->ns, file);
            if (field.initial)
            {
                const bool enum_type =
                    field.type.kind == Type_Kind::Named && field.type.decl->kind == Decl_Kind::Enum;
                if (!is_integer_scalar(field.type.kind) && !enum_type)
                    throw Idl_Error(field.location,
                                    "only integer, bool and enum fields take an initial value");
                if (!fits(enum_type ? Type_Kind::I32 : field.type.kind, *field.initial))
                    throw Idl_Error(field.location, "initial value " +
                                                        std::to_string(*field.initial) +
                                                        " does not fit field '" + field.name + "'");
            }
        }
        if (decl->kind == Decl_Kind::Union)
        {
            resolve_type(decl->discriminant.type, decl->ns, file);
            for (auto& arm : decl->arms)
                if (!arm.empty)
                    resolve_type(arm.field.type, decl->ns, file);
        }
    }
    // Value containment: a record cannot hold itself.
    std::set<const Idl_Decl*> done;
    std::vector<const Idl_Decl*> stack;
    std::function<void(const Idl_Decl*)> visit = [&](const Idl_Decl* decl)
    {
        if (done.count(decl))
            return;
        if (std::find(stack.begin(), stack.end(), decl) != stack.end())
            throw Idl_Error(decl->location, "'" + decl->qualified() + "' contains itself");
        stack.push_back(decl);
        std::function<void(const Idl_Type&)> walk = [&](const Idl_Type& type)
        {
            if (type.element)
                walk(*type.element);
            else if (type.decl)
                visit(type.decl);
        };
        for (const auto& field : decl->fields)
            walk(field.type);
        for (const auto& arm : decl->arms)
            if (!arm.empty)
                walk(arm.field.type);
        stack.pop_back();
        done.insert(decl);
    };
    for (auto& decl : file.decls)
    {
        visit(decl.get());
        if (decl->kind == Decl_Kind::Union)
            check_union(*decl);
    }
    for (auto& decl : file.decls)
        check_printers(*decl);
    for (auto& iface : file.interfaces)
        check_interface(*iface, file);
    for (auto& module : file.modules)
        check_module(*module, file);
}

void Idl_Program::check_union(Idl_Decl& decl)
{
    const Idl_Type& disc = decl.discriminant.type;
    const Idl_Decl* disc_enum = nullptr;
    if (disc.kind == Type_Kind::Named)
    {
        if (disc.decl->kind != Decl_Kind::Enum)
            throw Idl_Error(decl.discriminant.location,
                            "the discriminant of union '" + decl.name +
                                "' must be an integer or an enum, not '" + disc.name + "'");
        disc_enum = disc.decl;
    }
    else if (!is_integer_scalar(disc.kind) || disc.kind == Type_Kind::I64)
        throw Idl_Error(decl.discriminant.location, "the discriminant of union '" + decl.name +
                                                        "' must be an integer or an enum");
    std::map<std::int64_t, int> seen;
    for (auto& arm : decl.arms)
    {
        for (std::size_t i = 0; i < arm.values.size(); ++i)
        {
            std::string& item = arm.item_names[i];
            if (!item.empty())
            {
                const bool bare = item[0] == '=';
                const std::string name = bare ? item.substr(1) : item;
                if (!disc_enum)
                    throw Idl_Error(arm.location, "case '" + name +
                                                      "': the discriminant of union '" + decl.name +
                                                      "' is not an enum");
                auto it = std::find_if(disc_enum->items.begin(), disc_enum->items.end(),
                                       [&](const Idl_Enum_Item& e) { return e.name == name; });
                if (it == disc_enum->items.end())
                    throw Idl_Error(arm.location, "case '" + name + "' is not an item of enum '" +
                                                      disc_enum->name + "'");
                if (bare)
                    arm.values[i] = it->value;
                else if (it->value != arm.values[i])
                    throw Idl_Error(arm.location, "case " + std::to_string(arm.values[i]) + " (" +
                                                      name + "): " + name + " is " +
                                                      std::to_string(it->value));
                item = name;
            }
            if (disc.kind != Type_Kind::Named && !fits(disc.kind, arm.values[i]))
                throw Idl_Error(arm.location, "case " + std::to_string(arm.values[i]) +
                                                  " does not fit the discriminant's type");
            auto [it, fresh] = seen.emplace(arm.values[i], arm.location.line);
            if (!fresh)
                throw Idl_Error(arm.location, "case " + std::to_string(arm.values[i]) +
                                                  " appears twice in union '" + decl.name +
                                                  "' (first at line " + std::to_string(it->second) +
                                                  ")");
        }
    }
    if (decl.setter)
    {
        const bool has_arm = std::any_of(decl.arms.begin(), decl.arms.end(),
                                         [](const Idl_Arm& arm) { return !arm.empty; });
        if (!has_arm)
            throw Idl_Error(decl.location, "union '" + decl.name +
                                               "' has a setter but no arm that carries a value "
                                               "(mark it 'constructor' or nothing)");
        // The typed setters copy an arm and duplicate its texts; byte blocks
        // and arrays have no such copy.
        for (const auto& arm : decl.arms)
            if (!arm.empty && !setter_copyable(arm.field.type))
                throw Idl_Error(arm.location, "arm '" + arm.field.name + "' of setter union '" +
                                                  decl.name +
                                                  "' holds a byte block or an array, which its "
                                                  "typed setter cannot copy");
    }
}

void Idl_Program::check_printers(const Idl_Decl& decl)
{
    if (decl.noprint || decl.kind == Decl_Kind::Enum)
        return;
    std::function<void(const Idl_Type&, const Idl_Field&)> walk =
        [&](const Idl_Type& type, const Idl_Field& field)
    {
        if (type.element)
            walk(*type.element, field);
        else if (type.decl && type.decl->kind != Decl_Kind::Enum && type.decl->noprint &&
                 !field.secret)
            throw Idl_Error(field.location, "'" + decl.name + "' has a printer but field '" +
                                                field.name + "' is a '" + type.decl->name +
                                                "', which has none (mark '" + decl.name +
                                                "' noprint)");
    };
    for (const auto& field : decl.fields)
        walk(field.type, field);
    for (const auto& arm : decl.arms)
        if (!arm.empty)
            walk(arm.field.type, arm.field);
}

void Idl_Program::check_interface(Idl_Interface& iface, const Idl_File& file)
{
    std::sort(iface.members.begin(), iface.members.end(),
              [](const Idl_Member& a, const Idl_Member& b) { return a.number < b.number; });
    const std::uint32_t needed = static_cast<std::uint32_t>(iface.members.back().number) + 1;
    if (iface.member_count == 0)
        iface.member_count = needed;
    else if (iface.member_count < needed)
        throw Idl_Error(iface.location, "interface '" + iface.name + "' declares " +
                                            std::to_string(iface.member_count) +
                                            " members but defines member " +
                                            std::to_string(needed - 1));
    for (auto& member : iface.members)
    {
        auto check = [&](Idl_Type& type, bool argument)
        {
            resolve_type(type, iface.ns, file);
            const bool record = type.kind == Type_Kind::Named && type.decl->kind != Decl_Kind::Enum;
            const bool scalar =
                is_integer_scalar(type.kind) ||
                (type.kind == Type_Kind::Named && type.decl->kind == Decl_Kind::Enum);
            const bool string = type.kind == Type_Kind::Str;
            if (!record && !scalar && !string)
                throw Idl_Error(type.location, std::string(argument ? "argument" : "result") +
                                                   " of member '" + member.name +
                                                   "' must be a record, a union, an enum, "
                                                   "an integer, bool or a str");
        };
        if (member.argument)
            check(*member.argument, true);
        if (member.result)
        {
            check(*member.result, false);
            if (member.one_way)
                throw Idl_Error(member.location,
                                "one-way member '" + member.name + "' cannot have a result");
        }
    }
}

void Idl_Program::check_module(Idl_Module& module, const Idl_File& file)
{
    std::sort(module.entries.begin(), module.entries.end(),
              [](const Idl_Module_Entry& a, const Idl_Module_Entry& b)
              { return a.number < b.number; });
    for (auto& entry : module.entries)
    {
        const Idl_Interface* found = nullptr;
        std::string name = entry.interface_name;
        if (name.find("::") == std::string::npos && !module.ns.empty() &&
            interfaces_.count(module.ns + "::" + name))
            found = interfaces_.at(module.ns + "::" + name);
        else if (interfaces_.count(name))
            found = interfaces_.at(name);
        if (!found)
            throw Idl_Error(entry.location, "unknown interface '" + name + "'");
        if (!visible(file, *interface_file_.at(found)))
            throw Idl_Error(entry.location, "interface '" + name + "' is declared in " +
                                                interface_file_.at(found)->path +
                                                ", which this file does not import");
        if (found->module != module.number || !found->known_as(entry.number))
        {
            std::string numbers = std::to_string(found->number);
            for (std::uint32_t other : found->also_numbers)
                numbers += " or " + std::to_string(other);
            throw Idl_Error(entry.location, "interface '" + name + "' is " +
                                                std::to_string(found->module) + "/" + numbers +
                                                ", not " + std::to_string(module.number) + "/" +
                                                std::to_string(entry.number));
        }
        entry.interface = found;
    }
}

std::vector<const Idl_Decl*> Idl_Program::ordered_decls(const Idl_File& file) const
{
    std::vector<const Idl_Decl*> order;
    std::set<const Idl_Decl*> placed;
    std::function<void(const Idl_Decl*)> place = [&](const Idl_Decl* decl)
    {
        if (placed.count(decl) || decl_file_.at(decl) != &file)
            return;
        placed.insert(decl);
        std::function<void(const Idl_Type&)> walk = [&](const Idl_Type& type)
        {
            if (type.element)
                walk(*type.element);
            else if (type.decl)
                place(type.decl);
        };
        if (decl->kind == Decl_Kind::Union)
            walk(decl->discriminant.type);
        for (const auto& field : decl->fields)
            walk(field.type);
        for (const auto& arm : decl->arms)
            if (!arm.empty)
                walk(arm.field.type);
        order.push_back(decl);
    };
    for (const auto& decl : file.decls)
        place(decl.get());
    return order;
}

} // namespace qvidl
