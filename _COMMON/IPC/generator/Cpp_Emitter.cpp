#include "Cpp_Emitter.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace qvidl
{

namespace
{

std::string hex32(std::uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08Xu", v);
    return buffer;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The C++ name of a declaration, fully qualified so that no namespace of the
// including code can capture it.
std::string cpp_name(const Idl_Decl& decl)
{
    return decl.ns.empty() ? "::" + decl.name : "::" + decl.ns + "::" + decl.name;
}

// A function of the declaration's family (XDR_T, print_T, T_Free ...), qualified.
std::string family(const Idl_Decl& decl, const std::string& prefix, const std::string& suffix = "")
{
    return (decl.ns.empty() ? "::" : "::" + decl.ns + "::") + prefix + decl.name + suffix;
}

const char* scalar_type(Type_Kind kind)
{
    switch (kind)
    {
    case Type_Kind::I32:
        return "ESL_INT32";
    case Type_Kind::U32:
        return "ESL_UINT32";
    case Type_Kind::I64:
        return "ESL_INT64";
    case Type_Kind::I16:
        return "ESL_INT16";
    case Type_Kind::U16:
        return "ESL_UINT16";
    case Type_Kind::I8:
        return "ESL_INT8";
    case Type_Kind::U8:
        return "ESL_UINT8";
    case Type_Kind::Char:
        return "char";
    case Type_Kind::Bool:
        return "bool";
    default:
        return nullptr;
    }
}

bool is_enum(const Idl_Type& type)
{
    return type.kind == Type_Kind::Named && type.decl->kind == Decl_Kind::Enum;
}

bool is_scalar(const Idl_Type& type)
{
    return scalar_type(type.kind) != nullptr || is_enum(type);
}

// A declaration of `declarator` with the type's in-memory form.
std::string declare(const Idl_Type& type, const std::string& declarator)
{
    const std::string d = declarator.empty() ? "" : " " + declarator;
    if (const char* s = scalar_type(type.kind))
        return s + d;
    switch (type.kind)
    {
    case Type_Kind::Opaque:
        return "ESL_UINT8" + (declarator.empty() ? std::string() : " " + declarator) + "[" +
               std::to_string(type.size) + "]";
    case Type_Kind::FixStr:
        return "char" + (declarator.empty() ? std::string() : " " + declarator) + "[" +
               std::to_string(type.size) + "]";
    case Type_Kind::Str:
        return "char*" + d;
    case Type_Kind::Bytes:
        return "IPC_Bytes" + d;
    case Type_Kind::Vector:
    {
        // T name[N] for an element T; for an element that is itself an array
        // type the inner bounds follow the outer one.
        std::string inner =
            declare(*type.element, declarator + "[" + std::to_string(type.size) + "]");
        return inner;
    }
    case Type_Kind::Array:
        return "IPC_Array<" + declare(*type.element, "") + ">" + d;
    case Type_Kind::Named:
        return cpp_name(*type.decl) + d;
    default:
        return "?";
    }
}

std::string type_id(const Idl_Type& type)
{
    return declare(type, "");
}

std::string max_of(const Idl_Type& type)
{
    return type.max ? std::to_string(*type.max) + "u" : "0xFFFFFFFFu";
}

// ---- fixed runs ---------------------------------------------------------
// Consecutive fields of a fixed wire size (scalars, enums, opaque[N], fixed
// vectors and records made only of such fields) travel as one run: a record
// routine reads or writes the run's bytes with one get_bytes or put_bytes
// and converts every unit in place, instead of one virtual stream call per
// unit and one routine call per vector element. The wire bytes are those of
// the primitives, unit by unit. Such fields own nothing, so the free pass
// skips them.

// The largest run kept in one buffer on the stack; larger fixed fields take
// the primitives.
constexpr std::uint32_t max_run_bytes = 1024;

std::optional<std::uint32_t> fixed_size(const Idl_Type& type)
{
    switch (type.kind)
    {
    case Type_Kind::I32:
    case Type_Kind::U32:
    case Type_Kind::I16:
    case Type_Kind::U16:
    case Type_Kind::I8:
    case Type_Kind::U8:
    case Type_Kind::Char:
    case Type_Kind::Bool:
        return 4;
    case Type_Kind::I64:
        return 8;
    case Type_Kind::Opaque:
        return (type.size + 3) / 4 * 4;
    case Type_Kind::Vector:
    {
        const auto element = fixed_size(*type.element);
        if (!element || std::uint64_t(*element) * type.size > max_run_bytes)
            return std::nullopt;
        return *element * type.size;
    }
    case Type_Kind::Named:
    {
        if (type.decl->kind == Decl_Kind::Enum)
            return 4;
        if (type.decl->kind != Decl_Kind::Record)
            return std::nullopt;
        std::uint64_t total = 0;
        for (const auto& field : type.decl->fields)
        {
            const auto size = fixed_size(field.type);
            if (!size)
                return std::nullopt;
            total += *size;
        }
        if (total > max_run_bytes)
            return std::nullopt;
        return static_cast<std::uint32_t>(total);
    }
    default:
        return std::nullopt;
    }
}

// The conversions of one field of a run between memory (`expr`) and the
// run's buffer at byte `at` (an expression), as the primitive of its type
// does them.
class Run_Writer
{
public:
    Run_Writer(bool decode, std::ostringstream& out) : decode_(decode), out_(out) {}

    void field(const Idl_Type& type, const std::string& expr, const std::string& at,
               const std::string& indent)
    {
        const std::string load = "IPC_Load_Unit(" + at + ")";
        auto store = [&](const std::string& value) {
            out_ << indent << "IPC_Store_Unit(" << at << ", " << value << ");\n";
        };
        auto assign = [&](const std::string& value) {
            out_ << indent << expr << " = " << value << ";\n";
        };
        switch (type.kind)
        {
        case Type_Kind::I32:
            decode_ ? assign("static_cast<ESL_INT32>(" + load + ")")
                    : store("static_cast<ESL_UINT32>(" + expr + ")");
            return;
        case Type_Kind::U32:
            decode_ ? assign(load) : store(expr);
            return;
        case Type_Kind::I16:
            decode_ ? assign("static_cast<ESL_INT16>(" + load + " & 0xFFFFu)")
                    : store("static_cast<ESL_UINT32>(static_cast<ESL_INT32>(" + expr + "))");
            return;
        case Type_Kind::U16:
            decode_ ? assign("static_cast<ESL_UINT16>(" + load + " & 0xFFFFu)") : store(expr);
            return;
        case Type_Kind::U8:
            decode_ ? assign("static_cast<ESL_UINT8>(" + load + " & 0xFFu)") : store(expr);
            return;
        case Type_Kind::I8:
        case Type_Kind::Char:
            // As XDR_char: the low byte in, the byte sign-extended out.
            if (decode_)
                out_ << indent << "IPC_Set_Byte(&" << expr << ", " << load << ");\n";
            else
                store("IPC_Signed_Byte(&" + expr + ")");
            return;
        case Type_Kind::Bool:
            // As XDR_bool: any non-zero unit is true; the byte goes out as it is.
            decode_ ? assign(load + " != 0") : store("IPC_Unsigned_Byte(&" + expr + ")");
            return;
        case Type_Kind::I64:
            if (decode_)
                assign("static_cast<ESL_INT64>(static_cast<ESL_UINT64>(" + load +
                       ") << 32 | IPC_Load_Unit(" + at + " + 4))");
            else
            {
                store("static_cast<ESL_UINT32>(static_cast<ESL_UINT64>(" + expr + ") >> 32)");
                out_ << indent << "IPC_Store_Unit(" << at << " + 4, static_cast<ESL_UINT32>("
                     << expr << "));\n";
            }
            return;
        case Type_Kind::Opaque:
            if (type.size == 0)
                return;
            if (decode_)
                out_ << indent << "memcpy(" << expr << ", " << at << ", " << type.size << ");\n";
            else
            {
                out_ << indent << "memcpy(" << at << ", " << expr << ", " << type.size << ");\n";
                if (type.size % 4)
                    out_ << indent << "memset(" << at << " + " << type.size << ", 0, "
                         << 4 - type.size % 4 << ");\n";
            }
            return;
        case Type_Kind::Vector:
        {
            const std::string i = "i" + std::to_string(depth_++);
            const std::uint32_t element = *fixed_size(*type.element);
            out_ << indent << "for (ESL_UINT32 " << i << " = 0; " << i << " < " << type.size
                 << "u; ++" << i << ")\n"
                 << indent << "{\n";
            field(*type.element, expr + "[" + i + "]", at + " + " + i + " * " +
                                                           std::to_string(element) + "u",
                  indent + "    ");
            out_ << indent << "}\n";
            --depth_;
            return;
        }
        case Type_Kind::Named:
            if (type.decl->kind == Decl_Kind::Enum)
            {
                decode_ ? assign("static_cast<" + cpp_name(*type.decl) +
                                 ">(static_cast<ESL_INT32>(" + load + "))")
                        : store("static_cast<ESL_UINT32>(static_cast<ESL_INT32>(" + expr + "))");
                return;
            }
            {
                std::uint32_t offset = 0;
                for (const auto& f : type.decl->fields)
                {
                    field(f.type, expr + "." + f.name,
                          offset ? at + " + " + std::to_string(offset) + "u" : at, indent);
                    offset += *fixed_size(f.type);
                }
            }
            return;
        default:
            return;
        }
    }

private:
    bool decode_;
    std::ostringstream& out_;
    int depth_ = 0;
};

// Builds the helper functions that a file's routines need for elements of
// vectors and arrays (and bounded string arguments), once per element type.
class Helpers
{
public:
    // An xdrproc for one element of the type.
    std::string proc(const Idl_Type& type)
    {
        switch (type.kind)
        {
        case Type_Kind::I32:
            return "&XDR_Proc<ESL_INT32, XDR_int>";
        case Type_Kind::U32:
            return "&XDR_Proc<ESL_UINT32, XDR_u_int>";
        case Type_Kind::I64:
            return "&XDR_Proc<ESL_INT64, XDR_hyper>";
        case Type_Kind::I16:
            return "&XDR_Proc<ESL_INT16, XDR_short>";
        case Type_Kind::U16:
            return "&XDR_Proc<ESL_UINT16, XDR_u_short>";
        case Type_Kind::U8:
            return "&XDR_Proc<unsigned char, XDR_u_char>";
        case Type_Kind::Char:
            return "&XDR_Proc<char, XDR_char>";
        case Type_Kind::Bool:
            return "&XDR_Proc<bool, XDR_bool>";
        case Type_Kind::Named:
            return "&XDR_Proc<" + cpp_name(*type.decl) + ", " + family(*type.decl, "XDR_") + ">";
        default:
            break;
        }
        const std::string key = "xdr_elem_" + mangle(type);
        if (!defined_.count(key))
        {
            defined_.insert(key);
            std::ostringstream body;
            body << "int " << key << "(XDR_Stream* s, void* object)\n{\n"
                 << "    using element_type = " << type_id(type) << ";\n"
                 << "    element_type& e = *static_cast<element_type*>(object);\n"
                 << xdr_statement(type, "e", "    ") << "    return 1;\n}\n\n";
            text_ += body.str();
        }
        return "&" + key;
    }

    // An XDR_Element_Printer for one element of the type.
    std::string printer(const Idl_Type& type)
    {
        if (type.kind == Type_Kind::Named && !is_enum(type))
            return "&XDR_Print_Proc<" + cpp_name(*type.decl) + ", " + family(*type.decl, "print_") +
                   ">";
        const std::string key = "print_elem_" + mangle(type);
        if (!defined_.count(key))
        {
            defined_.insert(key);
            std::ostringstream body;
            body << "void " << key
                 << "(XDR_Printer* printer, const char* name, const void* element)\n{\n"
                 << "    using element_type = " << type_id(type) << ";\n"
                 << "    const element_type& e = *static_cast<const element_type*>(element);\n"
                 << print_statement(type, "name", "e", false, "    ") << "}\n\n";
            text_ += body.str();
        }
        return "&" + key;
    }

    // The routine of a bounded string argument: (XDR_Stream*, char**).
    std::string string_routine(const Idl_Type& type)
    {
        if (!type.max)
            return "XDR_wrapstring";
        const std::string key = "xdr_str_" + std::to_string(*type.max);
        if (!defined_.count(key))
        {
            defined_.insert(key);
            text_ += "int " + key + "(XDR_Stream* s, char** p)\n{\n    return XDR_string(s, p, " +
                     max_of(type) + ");\n}\n\n";
        }
        return key;
    }

    // One statement (or a few) that runs the type's XDR primitive on `expr`.
    std::string xdr_statement(const Idl_Type& type, const std::string& expr,
                              const std::string& indent)
    {
        std::string call;
        switch (type.kind)
        {
        case Type_Kind::I32:
            call = "XDR_int(s, &" + expr + ")";
            break;
        case Type_Kind::U32:
            call = "XDR_u_int(s, &" + expr + ")";
            break;
        case Type_Kind::I64:
            call = "XDR_hyper(s, &" + expr + ")";
            break;
        case Type_Kind::I16:
            call = "XDR_short(s, &" + expr + ")";
            break;
        case Type_Kind::U16:
            call = "XDR_u_short(s, &" + expr + ")";
            break;
        case Type_Kind::I8:
            call = "XDR_char(s, reinterpret_cast<char*>(&" + expr + "))";
            break;
        case Type_Kind::U8:
            call = "XDR_u_char(s, &" + expr + ")";
            break;
        case Type_Kind::Char:
            call = "XDR_char(s, &" + expr + ")";
            break;
        case Type_Kind::Bool:
            call = "XDR_bool(s, &" + expr + ")";
            break;
        case Type_Kind::Opaque:
            call = "XDR_opaque(s, " + expr + ", " + std::to_string(type.size) + "u)";
            break;
        case Type_Kind::FixStr:
            call = "XDR_fixedstring(s, " + expr + ", " + std::to_string(type.size) + "u)";
            break;
        case Type_Kind::Str:
            call = type.max ? "XDR_string(s, &" + expr + ", " + max_of(type) + ")"
                            : "XDR_wrapstring(s, &" + expr + ")";
            break;
        case Type_Kind::Bytes:
            call = "XDR_bytes(s, &" + expr + ".data, &" + expr + ".length, " + max_of(type) + ")";
            break;
        case Type_Kind::Vector:
            call = "XDR_vector(s, " + expr + ", " + std::to_string(type.size) +
                   "u, static_cast<ESL_UINT32>(sizeof(" + type_id(*type.element) + ")), " +
                   proc(*type.element) + ")";
            break;
        case Type_Kind::Array:
            call = "IPC_XDR_Array(s, &" + expr + ", " + max_of(type) + ", " + proc(*type.element) +
                   ")";
            break;
        case Type_Kind::Named:
            call = family(*type.decl, "XDR_") + "(s, &" + expr + ")";
            break;
        }
        return indent + call + ";\n";
    }

    std::string print_statement(const Idl_Type& type, const std::string& name,
                                const std::string& expr, bool secret, const std::string& indent)
    {
        std::string call;
        if (secret)
            return indent + "printer->print_string(" + name + ", IPC_SECRET_MASK);\n";
        switch (type.kind)
        {
        case Type_Kind::I32:
            call = "printer->print_int(" + name + ", " + expr + ")";
            break;
        case Type_Kind::U32:
            call = "printer->print_u_int(" + name + ", " + expr + ")";
            break;
        case Type_Kind::I64:
            call = "printer->print_hyper(" + name + ", " + expr + ")";
            break;
        case Type_Kind::I16:
            call = "printer->print_short(" + name + ", " + expr + ")";
            break;
        case Type_Kind::U16:
            call = "printer->print_u_short(" + name + ", " + expr + ")";
            break;
        case Type_Kind::U8:
            call = "printer->print_u_short(" + name + ", " + expr + ")";
            break;
        case Type_Kind::I8:
            call = "printer->print_char(" + name + ", static_cast<char>(" + expr + "))";
            break;
        case Type_Kind::Char:
            call = "printer->print_char(" + name + ", " + expr + ")";
            break;
        case Type_Kind::Bool:
            call = "printer->print_bool(" + name + ", " + expr + ")";
            break;
        case Type_Kind::Opaque:
            call = "printer->print_bytes(" + name + ", " + expr + ", " + std::to_string(type.size) +
                   "u)";
            break;
        case Type_Kind::FixStr:
            call = "printer->print_fixed_string(" + name + ", " + expr + ", " +
                   std::to_string(type.size) + "u)";
            break;
        case Type_Kind::Str:
            call = "printer->print_string(" + name + ", " + expr + ")";
            break;
        case Type_Kind::Bytes:
            call = "printer->print_bytes(" + name + ", " + expr + ".data, " + expr + ".length)";
            break;
        case Type_Kind::Vector:
            call = "printer->print_array(" + name + ", " + expr + ", " + std::to_string(type.size) +
                   "u, static_cast<ESL_UINT32>(sizeof(" + type_id(*type.element) + ")), " +
                   printer(*type.element) + ")";
            break;
        case Type_Kind::Array:
            call = "printer->print_array(" + name + ", " + expr + ".items, " + expr +
                   ".count, static_cast<ESL_UINT32>(sizeof(" + type_id(*type.element) + ")), " +
                   printer(*type.element) + ")";
            break;
        case Type_Kind::Named:
            if (type.decl->kind == Decl_Kind::Enum)
                call = "printer->print_enum(" + name + ", " + family(*type.decl, "__E2S_") + "(" +
                       expr + "), static_cast<ESL_INT32>(" + expr + "))";
            else
                call = family(*type.decl, "print_") + "(printer, " + name + ", &" + expr + ")";
            break;
        }
        return indent + call + ";\n";
    }

    const std::string& text() const { return text_; }

private:
    static std::string mangle(const Idl_Type& type)
    {
        switch (type.kind)
        {
        case Type_Kind::I32:
            return "i32";
        case Type_Kind::U32:
            return "u32";
        case Type_Kind::I64:
            return "i64";
        case Type_Kind::I16:
            return "i16";
        case Type_Kind::U16:
            return "u16";
        case Type_Kind::I8:
            return "i8";
        case Type_Kind::U8:
            return "u8";
        case Type_Kind::Char:
            return "char";
        case Type_Kind::Bool:
            return "bool";
        case Type_Kind::Opaque:
            return "opaque" + std::to_string(type.size);
        case Type_Kind::FixStr:
            return "fixstr" + std::to_string(type.size);
        case Type_Kind::Str:
            return "str" + (type.max ? std::to_string(*type.max) : std::string("u"));
        case Type_Kind::Bytes:
            return "bytes" + (type.max ? std::to_string(*type.max) : std::string("u"));
        case Type_Kind::Vector:
            return "vec" + std::to_string(type.size) + "_" + mangle(*type.element);
        case Type_Kind::Array:
            return "arr" + (type.max ? std::to_string(*type.max) : std::string("u")) + "_" +
                   mangle(*type.element);
        case Type_Kind::Named:
        {
            std::string q = type.decl->qualified();
            std::string out;
            for (char c : q)
                out += c == ':' ? '_' : c;
            return "T_" + out;
        }
        }
        return "x";
    }

    std::set<std::string> defined_;
    std::string text_;
};

// Opens and closes C++ namespaces as the declarations walk through them.
class Namespace_Writer
{
public:
    explicit Namespace_Writer(std::ostringstream& out) : out_(out) {}
    void enter(const std::string& ns)
    {
        if (ns == current_)
            return;
        leave();
        if (!ns.empty())
            out_ << "namespace " << ns << "\n{\n\n";
        current_ = ns;
    }
    void leave()
    {
        if (!current_.empty())
            out_ << "} // namespace " << current_ << "\n\n";
        current_.clear();
    }

private:
    std::ostringstream& out_;
    std::string current_;
};

std::string arm_value_text(const Idl_Arm& arm, std::size_t i)
{
    return std::to_string(arm.values[i]);
}

class Emitter
{
public:
    Emitter(const Idl_Program& program, const Idl_File& file, const std::string& display_path,
            const Emit_Options& options)
        : program_(program), file_(file), display_path_(display_path), options_(options), header_ns_(header_),
          source_ns_(body_)
    {
    }

    Generated_Files run()
    {
        const std::vector<const Idl_Decl*> decls = program_.ordered_decls(file_);
        for (const Idl_Decl* decl : decls)
        {
            header_ns_.enter(decl->ns);
            source_ns_.enter(decl->ns);
            switch (decl->kind)
            {
            case Decl_Kind::Enum:
                emit_enum(*decl);
                break;
            case Decl_Kind::Record:
                emit_record(*decl);
                break;
            case Decl_Kind::Union:
                emit_union(*decl);
                break;
            }
        }
        for (const auto& iface : file_.interfaces)
        {
            header_ns_.enter(iface->ns);
            source_ns_.enter(iface->ns);
            emit_interface(*iface);
        }
        for (const auto& module : file_.modules)
        {
            header_ns_.enter(module->ns);
            emit_module(*module);
        }
        header_ns_.leave();
        source_ns_.leave();

        Generated_Files out;
        std::ostringstream h;
        h << "// Generated by qvidl from " << display_path_
          << ". Do not edit: change the description and rebuild.\n"
          << "#pragma once\n\n"
          << "#include \"IPC_Runtime.h\"\n";
        for (const Idl_File* imported : file_.imported)
            h << "#include \"" << imported->base_name << ".h\"\n";
        if (!file_.interfaces.empty() || !file_.modules.empty())
            h << "#include \"IPC_Interfaces.h\"\n";
        h << "\nstatic_assert(IPC_RUNTIME_VERSION == " << generator_runtime_version << ", \""
          << file_.base_name << ".h was generated for IPC runtime version "
          << generator_runtime_version << "; rebuild it with the qvidl of this tree\");\n\n";
        h << header_.str();
        out.header = h.str();

        std::ostringstream c;
        c << "// Generated by qvidl from " << display_path_
          << ". Do not edit: change the description and rebuild.\n"
          << "#include \"" << file_.base_name << ".h\"\n\n";
        if (!helpers_.text().empty())
            c << "namespace\n{\n\n" << helpers_.text() << "} // namespace\n\n";
        c << body_.str();
        out.source = c.str();
        return out;
    }

private:
    // The prefix of an exported helper's declaration.
    std::string exported(const Idl_Decl& decl) const
    {
        return options_.c_exports && decl.ns.empty() ? "extern \"C\" IPC_EXPORT " : "IPC_EXPORT ";
    }

    // ---- enums
    void emit_enum(const Idl_Decl& decl)
    {
        header_ << "enum " << decl.name << " : ESL_INT32\n{\n";
        for (const auto& item : decl.items)
            header_ << "    " << item.name << " = " << item.value << ",\n";
        header_ << "};\n\n";
        header_ << "int XDR_" << decl.name << "(XDR_Stream* s, " << decl.name << "* p);\n";
        header_ << "// The item's name, or null for a value that is no item.\n";
        header_ << "const char* " << decl.name << "_Name(" << decl.name << " value);\n";
        header_ << "// The item's name, or \"<Unknown:" << decl.name << ">\".\n";
        header_ << (decl.items.empty() ? "" : exported(decl)) << "const char* __E2S_" << decl.name
                << "(" << decl.name << " value);\n\n";

        body_ << "int XDR_" << decl.name << "(XDR_Stream* s, " << decl.name << "* p)\n{\n"
              << "    return IPC_XDR_Enum(s, p);\n}\n\n";
        body_ << "const char* " << decl.name << "_Name(" << decl.name << " value)\n{\n";
        if (decl.items.empty())
            body_ << "    (void)value;\n    return nullptr;\n}\n\n";
        else
        {
            body_ << "    switch (static_cast<ESL_INT32>(value))\n    {\n";
            std::set<std::int64_t> seen;
            for (const auto& item : decl.items)
                if (seen.insert(item.value).second)
                    body_ << "    case " << item.value << ": return \"" << item.name << "\";\n";
            body_ << "    default: return nullptr;\n    }\n}\n\n";
        }
        body_ << "const char* __E2S_" << decl.name << "(" << decl.name << " value)\n{\n"
              << "    const char* name = " << decl.name << "_Name(value);\n"
              << "    return name ? name : \"<Unknown:" << decl.name << ">\";\n}\n\n";
    }

    // ---- the family shared by records and unions
    void emit_family_declarations(const Idl_Decl& decl)
    {
        const std::string& n = decl.name;
        const std::string exported = decl.local ? "" : this->exported(decl);
        header_ << "int XDR_" << n << "(XDR_Stream* s, " << n << "* p);\n";
        header_ << "// Releases what the record owns and nulls its pointers; the record stays.\n";
        header_ << exported << "void " << n << "_Free(" << n << "* p);\n";
        header_ << "// " << n << "_Free, then the record's own XRPC block.\n";
        header_ << exported << "void " << n << "_Free_Clone(" << n << "* p);\n";
        if (!decl.noprint)
            header_ << "void print_" << n << "(XDR_Printer* printer, const char* name, const " << n
                    << "* p);\n";
        header_ << "\n";
    }

    void emit_free(const Idl_Decl& decl)
    {
        const std::string& n = decl.name;
        if (owns_heap(decl))
            body_ << "void " << n << "_Free(" << n << "* p)\n{\n    XDR_Free(p, &XDR_Proc<" << n
                  << ", XDR_" << n << ">);\n}\n\n";
        else
            body_ << "void " << n << "_Free(" << n << "*)\n{\n}\n\n";
        if (owns_heap(decl))
            body_ << "void " << n << "_Free_Clone(" << n << "* p)\n{\n    " << n
                  << "_Free(p);\n    XRPC_MemFree(p);\n}\n\n";
        else
            body_ << "void " << n << "_Free_Clone(" << n << "* p)\n{\n    XRPC_MemFree(p);\n}\n\n";
    }

    static std::string initializer(const Idl_Field& field)
    {
        if (field.initial)
        {
            if (field.type.kind == Type_Kind::Named)
                return "{static_cast<" + cpp_name(*field.type.decl) + ">(" +
                       std::to_string(*field.initial) + ")}";
            if (field.type.kind == Type_Kind::Bool)
                return *field.initial ? "{true}" : "{false}";
            return "{" + std::to_string(*field.initial) + "}";
        }
        return "{}";
    }

    // ---- records
    void emit_record(const Idl_Decl& decl)
    {
        const std::string& n = decl.name;
        header_ << "struct " << n << "\n{\n";
        for (const auto& field : decl.fields)
            header_ << "    " << declare(field.type, field.name) << initializer(field) << ";"
                    << (field.secret ? " // secret" : "") << "\n";
        header_ << "};\n\n";
        emit_family_declarations(decl);

        body_ << "int XDR_" << n << "(XDR_Stream* s, " << n << "* p)\n{\n";
        emit_record_fields(decl);
        body_ << "    return 1;\n}\n\n";
        emit_free(decl);
        if (!decl.noprint)
        {
            body_ << "void print_" << n << "(XDR_Printer* printer, const char* name, const " << n
                  << "* p)\n{\n";
            body_ << "    printer->begin_record(name, \"" << decl.qualified() << "\", p);\n";
            for (const auto& field : decl.fields)
                body_ << helpers_.print_statement(field.type, quoted(field.name),
                                                  "p->" + field.name, field.secret, "    ");
            body_ << "    printer->end_record();\n}\n\n";
        }
    }

    // The body of a record's routine: its fields in wire order, consecutive
    // fixed fields of three units or more as one run (for two, the two
    // stream calls cost what the run's one call and copy cost).
    void emit_record_fields(const Idl_Decl& decl)
    {
        std::vector<const Idl_Field*> run;
        std::uint32_t run_bytes = 0;
        auto flush = [&] {
            if (run_bytes >= 12)
                emit_run(run, run_bytes);
            else
                for (const Idl_Field* field : run)
                    body_ << helpers_.xdr_statement(field->type, "p->" + field->name, "    ");
            run.clear();
            run_bytes = 0;
        };
        for (const auto& field : decl.fields)
        {
            const auto size = fixed_size(field.type);
            if (size && run_bytes + *size > max_run_bytes)
                flush();
            if (!size)
            {
                flush();
                body_ << helpers_.xdr_statement(field.type, "p->" + field.name, "    ");
                continue;
            }
            run.push_back(&field);
            run_bytes += *size;
        }
        flush();
    }

    void emit_run(const std::vector<const Idl_Field*>& run, std::uint32_t bytes)
    {
        body_ << "    // " << run.front()->name;
        if (run.size() > 1)
            body_ << " to " << run.back()->name;
        body_ << ": one run of " << bytes << " bytes; nothing to free.\n";
        body_ << "    if (s->operation() == XDR_Stream::DECODE)\n    {\n"
              << "        unsigned char w[" << bytes << "];\n"
              << "        s->get_bytes(w, " << bytes << "u);\n";
        write_run(run, true);
        body_ << "    }\n    else if (s->operation() == XDR_Stream::ENCODE)\n    {\n"
              << "        unsigned char w[" << bytes << "];\n";
        write_run(run, false);
        body_ << "        s->put_bytes(w, " << bytes << "u);\n    }\n";
    }

    void write_run(const std::vector<const Idl_Field*>& run, bool decode)
    {
        Run_Writer writer(decode, body_);
        std::uint32_t offset = 0;
        for (const Idl_Field* field : run)
        {
            writer.field(field->type, "p->" + field->name,
                         offset ? "w + " + std::to_string(offset) + "u" : std::string("w"),
                         "        ");
            offset += *fixed_size(field->type);
        }
    }

    // ---- unions
    // The condition that the checked accessor of the arm reports, as the
    // description names the values (the item names where it gives them).
    static std::string condition_text(const Idl_Decl& decl, const Idl_Arm& arm)
    {
        std::string text;
        for (std::size_t i = 0; i < arm.values.size(); ++i)
        {
            if (i)
                text += " || ";
            text += decl.discriminant.name + " == " +
                    (arm.item_names[i].empty() ? arm_value_text(arm, i) : arm.item_names[i]);
        }
        return text;
    }

    // The test the checked accessor makes: on the discriminant's value, so
    // that it holds whatever namespace the item names live in.
    static std::string condition_test(const Idl_Decl& decl, const Idl_Arm& arm)
    {
        std::string text;
        for (std::size_t i = 0; i < arm.values.size(); ++i)
            text += std::string(i ? " || " : "") + "static_cast<ESL_INT32>(" +
                    decl.discriminant.name + ") == " + arm_value_text(arm, i);
        return text;
    }

    static bool constructs_arm(const Idl_Arm& arm)
    {
        return !arm.empty && needs_construction(arm.field.type);
    }

    // The parameter of an arm's typed setter.
    static std::string setter_parameter(const Idl_Arm& arm)
    {
        const Idl_Type& type = arm.field.type;
        if (is_scalar(type))
            return value_type(type) + " value";
        if (type.kind == Type_Kind::Str)
            return "const char* value";
        if (type.kind == Type_Kind::Named)
            return "const " + cpp_name(*type.decl) + "& value";
        return "const " + declare(type, "(&value)");
    }

    static bool is_array_type(const Idl_Type& type)
    {
        return type.kind == Type_Kind::Opaque || type.kind == Type_Kind::FixStr ||
               type.kind == Type_Kind::Vector;
    }

    // The member paths of every text inside a value of the type (the loader
    // lets only texts, and records of them, own memory in a setter's arm).
    static void text_paths(const Idl_Type& type, const std::string& prefix,
                           std::vector<std::string>& out)
    {
        if (type.kind == Type_Kind::Str)
            out.push_back(prefix);
        else if (type.kind == Type_Kind::Named && type.decl->kind == Decl_Kind::Record)
            for (const auto& field : type.decl->fields)
                text_paths(field.type, prefix + "." + field.name, out);
    }

    void emit_typed_setter(const Idl_Decl& decl, const Idl_Arm& arm)
    {
        const std::string& n = decl.name;
        const std::string& a = arm.field.name;
        const Idl_Type& type = arm.field.type;
        body_ << "void " << n << "::set_" << a << "(" << setter_parameter(arm) << ")\n{\n";
        body_ << "    " << decl.discriminant.name << " = static_cast<"
              << declare(decl.discriminant.type, "") << ">(" << arm.values[0] << ");\n";
        if (type.kind == Type_Kind::Str)
        {
            body_ << "    new (arms_) " << a << "_type(nullptr);\n";
            body_ << "    " << a << "() = XRPC_StrDup(value);\n}\n\n";
            return;
        }
        if (is_array_type(type))
            body_ << "    memcpy(arms_, &value, sizeof(" << a << "_type));\n";
        else
            body_ << "    new (arms_) " << a << "_type(value);\n";
        std::vector<std::string> paths;
        text_paths(type, "", paths);
        // The texts are nulled first, so that a failed copy leaves only
        // texts of our own behind.
        for (const auto& path : paths)
            body_ << "    " << a << "()" << path << " = nullptr;\n";
        for (const auto& path : paths)
            body_ << "    " << a << "()" << path << " = XRPC_StrDup(value" << path << ");\n";
        body_ << "}\n\n";
    }

    void emit_union(const Idl_Decl& decl)
    {
        const std::string& n = decl.name;
        const Idl_Field& disc = decl.discriminant;
        const std::string disc_type = declare(disc.type, "");

        header_ << "struct " << n << "\n{\n";
        for (const auto& arm : decl.arms)
            if (!arm.empty)
                header_ << "    using " << arm.field.name << "_type = " << type_id(arm.field.type)
                        << ";\n";
        header_ << "\n";
        if (decl.setter)
            header_ << "    // Stores discriminant 0 through the setter.\n    " << n << "();\n\n";
        else if (decl.constructor)
            header_ << "    // Stores discriminant 0; the arms stay zero bytes.\n    " << n
                    << "();\n\n";
        header_ << "    " << declare(disc.type, disc.name)
                << (decl.constructor ? "" : initializer(disc)) << ";\n\n";
        header_ << "    // The arms' storage as the arm's type, whatever the discriminant says.\n";
        for (const auto& arm : decl.arms)
        {
            if (arm.empty)
                continue;
            const std::string& a = arm.field.name;
            header_ << "    " << a << "_type& " << a << "() { return *std::launder(reinterpret_cast<"
                    << a << "_type*>(arms_)); }\n";
            header_ << "    const " << a << "_type& " << a
                    << "() const { return *std::launder(reinterpret_cast<const " << a
                    << "_type*>(arms_)); }\n";
        }
        if (decl.setter)
        {
            header_ << "\n    // Stores the discriminant; when it selects an arm that holds ids, "
                       "constructs\n    // that arm (the null id) through its checked accessor.\n";
            header_ << "    void set_" << disc.name << "(" << declare(disc.type, "value")
                    << ");\n";
            header_ << "    // Each selects its arm and stores a copy of the value whose texts are new\n"
                       "    // blocks (XRPC_StrDup) that the union owns. What the union held before "
                       "is not\n    // released: call them on a union that owns nothing.\n";
            for (const auto& arm : decl.arms)
                if (!arm.empty && arm.values.size() == 1)
                    header_ << "    void set_" << arm.field.name << "(" << setter_parameter(arm)
                            << ");\n";
            header_ << "    // The arm, after asserting that the discriminant selects it.\n";
            for (const auto& arm : decl.arms)
                if (!arm.empty)
                    header_ << "    " << arm.field.name << "_type& checked_" << arm.field.name
                            << "();\n";
        }
        std::string types;
        for (const auto& arm : decl.arms)
            if (!arm.empty)
                types += (types.empty() ? "" : ", ") + arm.field.name + "_type";
        header_ << "\n    // Every arm overlaid at one offset. Zero bytes at first; only "
                << (decl.setter ? "the setter" : "assignment") << " puts a\n"
                << "    // value into an arm (arm types are trivially copyable, so the bytes are "
                   "their value).\n"
                << "    alignas(IPC_Max_Align<" << types << ">()) unsigned char arms_[IPC_Max_Size<"
                << types << ">()]{};\n};\n\n";
        emit_family_declarations(decl);

        if (decl.setter)
        {
            body_ << n << "::" << n << "()\n{\n    set_" << disc.name << "(static_cast<"
                  << disc_type << ">(0));\n}\n\n";
            body_ << "void " << n << "::set_" << disc.name << "(" << declare(disc.type, "value")
                  << ")\n{\n";
            body_ << "    " << disc.name << " = value;\n";
            body_ << "    switch (static_cast<ESL_INT32>(value))\n    {\n";
            for (const auto& arm : decl.arms)
            {
                if (!constructs_arm(arm))
                    continue;
                for (auto v : arm.values)
                    body_ << "    case " << v << ":\n";
                body_ << "        new (&checked_" << arm.field.name << "()) " << arm.field.name
                      << "_type();\n        break;\n";
            }
            body_ << "    default:\n        break;\n    }\n}\n\n";
            for (const auto& arm : decl.arms)
                if (!arm.empty && arm.values.size() == 1)
                    emit_typed_setter(decl, arm);
            for (const auto& arm : decl.arms)
            {
                if (arm.empty)
                    continue;
                // The report names this unit and the condition as the description
                // writes it; the test itself compares values.
                body_ << n << "::" << arm.field.name << "_type& " << n << "::checked_"
                      << arm.field.name << "()\n{\n"
                      << "    if (!(" << condition_test(decl, arm)
                      << ") &&\n        ESL_Assertion_Failed(__FILE__, __LINE__, "
                      << quoted(condition_text(decl, arm)) << "))\n"
                      << "        ESL_Debug_Break();\n"
                      << "    return " << arm.field.name << "();\n}\n\n";
            }
        }
        else if (decl.constructor)
            body_ << n << "::" << n << "() : " << disc.name << "(static_cast<" << disc_type
                  << ">(0))\n{\n}\n\n";

        const std::string disc_expr = "p->" + disc.name;
        body_ << "int XDR_" << n << "(XDR_Stream* s, " << n << "* p)\n{\n";
        body_ << helpers_.xdr_statement(disc.type, disc_expr, "    ");
        body_ << "    switch (static_cast<ESL_INT32>(" << disc_expr << "))\n    {\n";
        for (const auto& arm : decl.arms)
        {
            for (auto v : arm.values)
                body_ << "    case " << v << ":\n";
            if (!arm.empty)
                body_ << helpers_.xdr_statement(arm.field.type, "p->" + arm.field.name + "()",
                                                "        ");
            body_ << "        break;\n";
        }
        body_ << "    default:\n        throw_invalid_union(\"" << n
              << "\", static_cast<ESL_INT32>(" << disc_expr << "));\n    }\n    return 1;\n}\n\n";
        emit_free(decl);
        if (!decl.noprint)
        {
            body_ << "void print_" << n << "(XDR_Printer* printer, const char* name, const " << n
                  << "* p)\n{\n";
            body_ << "    printer->begin_union(name, \"" << decl.qualified() << "\", p);\n";
            body_ << helpers_.print_statement(disc.type, quoted(disc.name), disc_expr, disc.secret,
                                              "    ");
            body_ << "    switch (static_cast<ESL_INT32>(" << disc_expr << "))\n    {\n";
            for (const auto& arm : decl.arms)
            {
                for (auto v : arm.values)
                    body_ << "    case " << v << ":\n";
                if (!arm.empty)
                    body_ << helpers_.print_statement(arm.field.type, quoted(arm.field.name),
                                                      "p->" + arm.field.name + "()",
                                                      arm.field.secret, "        ");
                body_ << "        break;\n";
            }
            body_ << "    default:\n        printer->invalid_discriminant(\"" << disc.name
                  << "\", static_cast<ESL_INT32>(" << disc_expr << "));\n        break;\n    }\n";
            body_ << "    printer->end_union();\n}\n\n";
        }
    }

    // ---- interfaces
    struct Parameter
    {
        std::string declaration; // in the method signature
        std::string pointer;     // what goes to call(), in the proxy
        std::string routine;     // xdrproc expression
    };

    std::string routine_of(const Idl_Type& type)
    {
        if (type.kind == Type_Kind::Str)
            return "&XDR_Proc<char*, " + helpers_.string_routine(type) + ">";
        return helpers_.proc(type);
    }

    static std::string value_type(const Idl_Type& type)
    {
        if (is_enum(type))
            return cpp_name(*type.decl);
        if (type.kind == Type_Kind::Str)
            return "const char*";
        return scalar_type(type.kind);
    }

    // The method's parameter list: result first, then the argument.
    static std::string signature(const Idl_Member& member)
    {
        std::vector<std::string> params;
        if (member.result && !is_scalar(*member.result) && !is_string(*member.result))
            params.push_back(cpp_name(*member.result->decl) + "* result");
        if (member.argument)
        {
            if (is_scalar(*member.argument) || member.argument->kind == Type_Kind::Str)
                params.push_back(value_type(*member.argument) + " argument");
            else
                params.push_back(cpp_name(*member.argument->decl) + "* argument");
        }
        std::string text;
        for (const auto& p : params)
            text += (text.empty() ? "" : ", ") + p;
        return text;
    }

    static bool is_string(const Idl_Type& type) { return type.kind == Type_Kind::Str; }

    static std::string return_type(const Idl_Member& member)
    {
        if (member.result && is_scalar(*member.result))
            return value_type(*member.result);
        if (member.result && is_string(*member.result))
            return "char*";
        return "void";
    }

    // The member's bits of its call id: the one-way flag and the member number.
    static std::uint32_t member_bits(const Idl_Member& member)
    {
        return (member.one_way ? 1u : 0u) << 8 | static_cast<std::uint32_t>(member.number);
    }

    static std::uint32_t call_id(const Idl_Interface& iface, std::uint32_t number,
                                 const Idl_Member& member)
    {
        return iface.module << 24 | number << 16 | member_bits(member);
    }

    static std::uint32_t call_id(const Idl_Interface& iface, const Idl_Member& member)
    {
        return call_id(iface, iface.number, member);
    }

    static std::string number_list(const Idl_Interface& iface, const char* separator)
    {
        std::string text = std::to_string(iface.number);
        for (std::uint32_t other : iface.also_numbers)
            text += separator + std::to_string(other);
        return text;
    }

    void emit_interface(const Idl_Interface& iface)
    {
        const std::string& n = iface.name;
        header_ << "// Module " << hex32(iface.module) << ", interface " << iface.number;
        for (std::size_t i = 0; i < iface.also_numbers.size(); ++i)
            header_ << (i ? " and " : " (also known as ") << iface.also_numbers[i]
                    << (i + 1 == iface.also_numbers.size() ? ", with the same members and hash)"
                                                           : "");
        header_ << ", " << iface.member_count
                << " member entries. Proxies and servants derive from it.\n";
        bool returns_string = false;
        for (const auto& member : iface.members)
            returns_string = returns_string || (member.result && is_string(*member.result));
        if (returns_string)
            header_ << "// A string result is a text of the XRPC heap, or null: the servant "
                       "returns one\n// (XRPC_StrDup) that the skeleton frees after the reply; "
                       "the proxy returns one\n// that the caller releases with XRPC_MemFree.\n";
        header_ << "class " << n << " : public XRPC_Interface\n{\npublic:\n";
        header_ << "    static constexpr ESL_UINT32 module_number = " << iface.module << ";\n";
        header_ << "    static constexpr ESL_UINT32 interface_number = " << iface.number << ";\n";
        if (!iface.also_numbers.empty())
            header_ << "    // Every number the interface is known under, interface_number first.\n"
                    << "    static constexpr ESL_UINT32 interface_numbers[] = {"
                    << number_list(iface, ", ") << "};\n";
        header_ << "    static constexpr ESL_UINT32 hash = " << hex32(iface.hash) << ";\n";
        header_ << "    static constexpr ESL_UINT32 member_count = " << iface.member_count
                << ";\n\n";
        for (const auto& member : iface.members)
        {
        {
            header_ << "    // Member " << member.number << ", call id "
                    << hex32(call_id(iface, member));
            for (std::uint32_t other : iface.also_numbers)
                header_ << " (" << hex32(call_id(iface, other, member)) << " as interface "
                        << other << ")";
            header_ << (member.one_way ? ", one-way" : "") << ".\n";
            header_ << "    virtual " << return_type(member) << " " << member.name << "("
                    << signature(member) << ") = 0;\n";
        }
        }
        header_ << "};\n\n";

        header_ << "// Calls " << n
                << " through a connection it does not own; must not outlive it.\n";
        header_ << "class " << n << "_Proxy : public " << n << "\n{\npublic:\n";
        if (iface.also_numbers.empty())
            header_ << "    explicit " << n
                    << "_Proxy(XRPC_Connection* connection) : connection_(connection) {}\n";
        else
            header_ << "    // interface_number: which of the interface's numbers ("
                    << number_list(iface, ", ") << ") the calls go to.\n"
                    << "    explicit " << n
                    << "_Proxy(XRPC_Connection* connection,\n"
                    << "        ESL_UINT32 interface_number = " << n << "::interface_number);\n";
        header_ << "    void on_release() override {}\n";
        header_ << "    ~" << n << "_Proxy() override;\n";
        for (const auto& member : iface.members)
            header_ << "    " << return_type(member) << " " << member.name << "("
                    << signature(member) << ") override;\n";
        header_ << "\nprivate:\n    XRPC_Connection* connection_;\n";
        if (!iface.also_numbers.empty())
            header_ << "    ESL_UINT32 call_base_; // module and interface bits of every call id\n";
        header_ << "};\n\n";

        header_ << "// Skeletons: decode the argument, call the servant, encode the result.\n";
        for (const auto& member : iface.members)
            header_ << "void " << n << "_Skeleton_" << member.name
                    << "(XRPC_Call_Context* context, XRPC_Interface* servant);\n";
        header_ << "\n// Member table indexed by member number; unused numbers are empty.\n";
        header_ << "extern const XRPC_Member_Def " << n << "_Members[" << iface.member_count
                << "];\n\n";

        if (!iface.also_numbers.empty())
        {
            body_ << n << "_Proxy::" << n
                  << "_Proxy(XRPC_Connection* connection, ESL_UINT32 interface_number)\n"
                  << "    : connection_(connection), call_base_(module_number << 24 | "
                     "interface_number << 16)\n{\n    ESL_ASSERT(";
            body_ << "interface_number == " << iface.number;
            for (std::uint32_t other : iface.also_numbers)
                body_ << " || interface_number == " << other;
            body_ << ");\n}\n\n";
        }
        body_ << n << "_Proxy::~" << n << "_Proxy()\n{\n    connection_->on_release();\n}\n\n";
        for (const auto& member : iface.members)
            emit_proxy_method(iface, member);
        for (const auto& member : iface.members)
            emit_skeleton(iface, member);
        body_ << "const XRPC_Member_Def " << n << "_Members[" << iface.member_count << "] = {\n";
        std::map<int, const Idl_Member*> by_number;
        for (const auto& member : iface.members)
            by_number[member.number] = &member;
        for (std::uint32_t i = 0; i < iface.member_count; ++i)
        {
            auto it = by_number.find(static_cast<int>(i));
            if (it == by_number.end())
                body_ << "    {nullptr, 0},\n";
            else
                body_ << "    {&" << n << "_Skeleton_" << it->second->name << ", "
                      << (it->second->one_way ? 1 : 0) << "},\n";
        }
        body_ << "};\n\n";
    }

    void emit_proxy_method(const Idl_Interface& iface, const Idl_Member& member)
    {
        const std::string& n = iface.name;
        body_ << return_type(member) << " " << n << "_Proxy::" << member.name << "("
              << signature(member) << ")\n{\n";
        std::string result_ptr = "nullptr", result_routine = "&XDR_void";
        std::string arg_ptr = "nullptr", arg_routine = "&XDR_void";
        if (member.result)
        {
            result_routine = routine_of(*member.result);
            if (is_scalar(*member.result))
            {
                body_ << "    " << value_type(*member.result) << " result{};\n";
                result_ptr = "&result";
            }
            else if (is_string(*member.result))
            {
                // Released again when the call fails after the text arrived.
                body_ << "    IPC_String_Result result;\n";
                result_ptr = "&result.value";
            }
            else
                result_ptr = "result";
        }
        if (member.argument)
        {
            arg_routine = routine_of(*member.argument);
            if (member.argument->kind == Type_Kind::Str)
            {
                // Encoding reads the text only.
                body_ << "    char* text = const_cast<char*>(argument);\n";
                arg_ptr = "&text";
            }
            else if (is_scalar(*member.argument))
                arg_ptr = "&argument";
            else
                arg_ptr = "argument";
        }
        const std::string id = iface.also_numbers.empty()
                                   ? hex32(call_id(iface, member))
                                   : "call_base_ | " + hex32(member_bits(member));
        body_ << "    connection_->call(" << id << ", hash, "
              << result_ptr << ", " << result_routine << ", " << arg_ptr << ", " << arg_routine
              << ", " << (member.one_way ? 1 : 0) << "u);\n";
        if (member.result && is_scalar(*member.result))
            body_ << "    return result;\n";
        else if (member.result && is_string(*member.result))
            body_ << "    return result.release();\n";
        body_ << "}\n\n";
    }

    std::string holder_type(const Idl_Type& type)
    {
        if (type.kind == Type_Kind::Str)
            return "XRPC_Arg_Holder<char*, " + helpers_.string_routine(type) + ">";
        return "XRPC_Arg_Holder<" + cpp_name(*type.decl) + ", " + family(*type.decl, "XDR_") + ">";
    }

    void emit_skeleton(const Idl_Interface& iface, const Idl_Member& member)
    {
        const std::string& n = iface.name;
        body_ << "void " << n << "_Skeleton_" << member.name
              << "(XRPC_Call_Context* context, XRPC_Interface* servant)\n{\n";
        std::string call_args;
        bool scalar_result = member.result && is_scalar(*member.result);
        if (member.argument)
        {
            if (is_scalar(*member.argument))
                body_ << "    " << value_type(*member.argument) << " argument{};\n";
            else
                body_ << "    " << holder_type(*member.argument) << " argument;\n";
        }
        if (member.result)
        {
            if (scalar_result)
                body_ << "    " << value_type(*member.result) << " result{};\n";
            else
            {
                body_ << "    " << holder_type(*member.result) << " result;\n";
                if (!is_string(*member.result))
                    call_args = "&result.value";
            }
        }
        if (member.argument)
        {
            const bool scalar = is_scalar(*member.argument);
            body_ << "    context->get_args(" << (scalar ? "&argument" : "&argument.value") << ", "
                  << routine_of(*member.argument) << ");\n";
            const bool string = member.argument->kind == Type_Kind::Str;
            call_args +=
                (call_args.empty() ? "" : ", ") + std::string(scalar   ? "argument"
                                                              : string ? "argument.value"
                                                                       : "&argument.value");
        }
        else if (member.one_way)
            body_ << "    (void)context;\n";
        const bool string_result = member.result && is_string(*member.result);
        body_ << "    " << (scalar_result ? "result = " : string_result ? "result.value = " : "")
              << "static_cast<" << n
              << "*>(servant)->" << member.name << "(" << call_args << ");\n";
        if (!member.one_way)
        {
            if (!member.result)
                body_ << "    context->reply(nullptr, &XDR_void);\n";
            else if (scalar_result)
                body_ << "    context->reply(&result, " << routine_of(*member.result) << ");\n";
            else
                body_ << "    context->reply(&result.value, " << routine_of(*member.result)
                      << ");\n";
        }
        body_ << "}\n\n";
    }

    // ---- module definitions
    void emit_module(const Idl_Module& module)
    {
        std::uint32_t count = module.entries.back().number + 1;
        header_
            << "// Module definition " << hex32(module.number)
            << " for a server: one factory per interface,\n"
            << "// each returning the servant for a connection's first call (nullptr: this server\n"
            << "// implements no such interface).\n";
        header_ << "template <";
        bool first = true;
        for (const auto& entry : module.entries)
        {
            header_ << (first ? "" : ", ") << "XRPC_Factory Factory_" << entry.number
                    << " = nullptr";
            first = false;
        }
        header_ << ">\nstruct " << module.name << "\n{\n";
        header_ << "    static constexpr ESL_UINT32 module_number = " << module.number << ";\n";
        header_ << "    static constexpr XRPC_Interface_Def interfaces[" << count << "] = {\n";
        std::map<std::uint32_t, const Idl_Module_Entry*> by_number;
        for (const auto& entry : module.entries)
            by_number[entry.number] = &entry;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            auto it = by_number.find(i);
            if (it == by_number.end())
            {
                header_ << "        {0, nullptr, nullptr, 0},\n";
                continue;
            }
            const Idl_Interface& iface = *it->second->interface;
            const std::string q =
                iface.ns.empty() ? "::" + iface.name : "::" + iface.ns + "::" + iface.name;
            header_ << "        {" << q << "::member_count, Factory_" << i << ", " << q
                    << "_Members, " << q << "::hash},\n";
        }
        header_ << "    };\n";
        header_ << "    static constexpr XRPC_Module_Def definition = {XRPC_MODULE_DEF_MAGIC, "
                << module.number << ", " << count << ", interfaces};\n};\n\n";
    }

    const Idl_Program& program_;
    const Idl_File& file_;
    std::string display_path_;
    Emit_Options options_;
    std::ostringstream header_;
    std::ostringstream body_;
    Namespace_Writer header_ns_;
    Namespace_Writer source_ns_;
    Helpers helpers_;
};

} // namespace

Generated_Files emit_cpp(const Idl_Program& program, const Idl_File& file,
                         const std::string& display_path, const Emit_Options& options)
{
    Emitter emitter(program, file, display_path, options);
    return emitter.run();
}

namespace
{

std::string base_name_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

std::vector<std::string> wire_types(const std::vector<const Idl_File*>& files)
{
    std::set<std::string> lines;
    auto add = [&](const std::optional<Idl_Type>& type)
    {
        if (!type || type->kind != Type_Kind::Named || type->decl->kind == Decl_Kind::Enum)
            return;
        const Idl_Decl& decl = *type->decl;
        lines.insert(decl.qualified() + " " + base_name_of(decl.location.file) + " " +
                     (decl.noprint ? "0" : "1"));
    };
    for (const Idl_File* file : files)
        for (const auto& iface : file->interfaces)
            for (const auto& member : iface->members)
            {
                add(member.argument);
                add(member.result);
            }
    return {lines.begin(), lines.end()};
}

std::string emit_fuzz_table(const std::vector<std::string>& wire_type_lines)
{
    std::set<std::string> headers;
    std::ostringstream entries;
    for (const std::string& line : wire_type_lines)
    {
        std::istringstream fields(line);
        std::string name, header, print;
        fields >> name >> header >> print;
        headers.insert(header);
        const size_t colons = name.rfind("::");
        const std::string ns = colons == std::string::npos ? "" : name.substr(0, colons);
        const std::string plain = colons == std::string::npos ? name : name.substr(colons + 2);
        const std::string scope = "::" + (ns.empty() ? "" : ns + "::");
        entries << "    {\"" << name << "\", &IPC_Fuzz_Record<" << scope << plain << ", " << scope << "XDR_"
                << plain << ", " << (print == "1" ? scope + "print_" + plain : "nullptr") << ", " << scope
                << plain << "_Free_Clone>},\n";
    }
    std::ostringstream out;
    out << "// Generated by qvidl from the interface descriptions: the record fuzzer's\n"
           "// table. Do not edit.\n\n#include \"IPC_Fuzz_Record.h\"\n\n";
    for (const std::string& header : headers)
        out << "#include \"" << header << ".h\"\n";
    out << "\nconst IPC_Fuzz_Entry ipc_fuzz_entries[] = {\n" << entries.str() << "};\n"
        << "const size_t ipc_fuzz_entry_count = sizeof(ipc_fuzz_entries) / sizeof(ipc_fuzz_entries[0]);\n";
    return out.str();
}

} // namespace qvidl
