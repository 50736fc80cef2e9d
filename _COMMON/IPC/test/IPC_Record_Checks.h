#pragma once

// Small tools for the tests of the generated record families: wire units,
// the kind of XDR error a call raises, and a printer that writes one
// "name=value" line per reported field so a test can see names, nesting
// and masking.

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "IPC_Runtime.h"
#include "XRPC_Errors.h"

namespace ipc_checks
{

using Bytes = std::vector<unsigned char>;

// The big-endian bytes of the given 4-byte units.
inline Bytes units(std::initializer_list<ESL_UINT32> values)
{
    Bytes out;
    for (ESL_UINT32 v : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>(v >> shift));
    return out;
}

// The 4-byte unit at index (0 is the first unit).
inline ESL_UINT32 unit_at(const Bytes& bytes, size_t index)
{
    const unsigned char* b = bytes.data() + index * 4;
    return ESL_UINT32(b[0]) << 24 | ESL_UINT32(b[1]) << 16 | ESL_UINT32(b[2]) << 8 | b[3];
}

// What the XDR error of f says ("invalid_size", "invalid_union", ...), or "none".
template <class F> std::string xdr_error(F&& f)
{
    try
    {
        f();
    }
    catch (const XRPC_XDR_Error& e)
    {
        return e.what();
    }
    return "none";
}

// Records are opened with "{type" and closed with "}", unions with "<type"
// and ">"; every field is one "name=value" line.
class Line_Printer final : public XDR_Printer
{
public:
    std::string out;

    void print_char(const char* n, char v) override { add(n, std::string(1, v)); }
    void print_u_char(const char* n, unsigned char v) override { add(n, std::to_string(v)); }
    void print_short(const char* n, ESL_INT16 v) override { add(n, std::to_string(v)); }
    void print_u_short(const char* n, ESL_UINT16 v) override { add(n, std::to_string(v)); }
    void print_int(const char* n, ESL_INT32 v) override { add(n, std::to_string(v)); }
    void print_u_int(const char* n, ESL_UINT32 v) override { add(n, std::to_string(v)); }
    void print_long(const char* n, ESL_INT32 v) override { add(n, std::to_string(v)); }
    void print_u_long(const char* n, ESL_UINT32 v) override { add(n, std::to_string(v)); }
    void print_hyper(const char* n, ESL_INT64 v) override { add(n, std::to_string(v)); }
    void print_u_hyper(const char* n, ESL_UINT64 v) override { add(n, std::to_string(v)); }
    void print_bool(const char* n, bool v) override { add(n, v ? "true" : "false"); }
    void print_float(const char* n, float v) override { add(n, std::to_string(v)); }
    void print_double(const char* n, double v) override { add(n, std::to_string(v)); }
    void print_enum(const char* n, const char* text, ESL_INT32 v) override
    {
        add(n, std::string(text) + "(" + std::to_string(v) + ")");
    }
    void print_string(const char* n, const char* v) override { add(n, v ? v : "(null)"); }
    void print_fixed_string(const char* n, const char* a, ESL_UINT32 size) override
    {
        add(n, std::string(a, strnlen(a, size)));
    }
    void print_bytes(const char* n, const void*, ESL_UINT32 length) override
    {
        add(n, "<" + std::to_string(length) + " bytes>");
    }
    void print_array(const char* n, const void* elements, ESL_UINT32 count, ESL_UINT32 size,
                     XDR_Element_Printer printer) override
    {
        add(n, "[" + std::to_string(count) + "]");
        for (ESL_UINT32 i = 0; i < count; ++i)
            printer(this, "item", static_cast<const char*>(elements) + i * size);
    }
    void begin_record(const char* n, const char* type, const void*) override
    {
        add(n, std::string("{") + type);
    }
    void begin_union(const char* n, const char* type, const void*) override
    {
        add(n, std::string("<") + type);
    }
    void end_record() override { out += "}\n"; }
    void end_union() override { out += ">\n"; }
    void invalid_discriminant(const char* n, ESL_INT32 v) override
    {
        add(n, "invalid " + std::to_string(v));
    }

    bool has_line(const std::string& line) const { return out.find(line + "\n") != std::string::npos; }
    bool contains(const std::string& text) const { return out.find(text) != std::string::npos; }

private:
    void add(const char* n, const std::string& v) { out += std::string(n) + "=" + v + "\n"; }
};

} // namespace ipc_checks
