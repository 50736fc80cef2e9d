#include "Pbx_Xdr.h"

#include <string.h>

#include <cstdio>

#include "IPC_ClientTypes.h"
#include "XRPC_Errors.h"

namespace
{

// Encode appends units; decode reads them and fails at the end.
class Memory_Stream final : public XDR_Stream
{
public:
    Memory_Stream() : XDR_Stream(ENCODE) {}
    explicit Memory_Stream(const Pbx_Bytes& input) : XDR_Stream(DECODE), bytes(input) {}

    void put_long(ESL_UINT32 v) override
    {
        const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    ESL_UINT32 get_long() override
    {
        unsigned char b[4];
        get_bytes(b, 4);
        return ESL_UINT32(b[0]) << 24 | ESL_UINT32(b[1]) << 16 | ESL_UINT32(b[2]) << 8 | b[3];
    }
    void put_bytes(const void* p, ESL_UINT32 n) override
    {
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
    }
    void get_bytes(void* p, ESL_UINT32 n) override
    {
        if (bytes.size() - position < n)
            throw_no_more_data("Pbx_Xdr_Decode");
        if (n)
            memcpy(p, bytes.data() + position, n);
        position += n;
    }
    void end_of_input() override {}
    void end_of_output() override {}

    Pbx_Bytes bytes;
    size_t position = 0;
};

std::string quoted(const char* text, size_t max)
{
    std::string out = "\"";
    for (size_t i = 0; i < max && text[i]; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += static_cast<char>(c);
        else
        {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

class Line_Printer final : public XDR_Printer
{
public:
    std::string out;

    void print_char(const char* n, char v) override { field(n, std::to_string(static_cast<int>(v))); }
    void print_u_char(const char* n, unsigned char v) override { field(n, std::to_string(v)); }
    void print_short(const char* n, ESL_INT16 v) override { field(n, std::to_string(v)); }
    void print_u_short(const char* n, ESL_UINT16 v) override { field(n, std::to_string(v)); }
    void print_int(const char* n, ESL_INT32 v) override { field(n, std::to_string(v)); }
    void print_u_int(const char* n, ESL_UINT32 v) override { field(n, std::to_string(v)); }
    void print_long(const char* n, ESL_INT32 v) override { field(n, std::to_string(v)); }
    void print_u_long(const char* n, ESL_UINT32 v) override { field(n, std::to_string(v)); }
    void print_hyper(const char* n, ESL_INT64 v) override { field(n, std::to_string(v)); }
    void print_u_hyper(const char* n, ESL_UINT64 v) override { field(n, std::to_string(v)); }
    void print_bool(const char* n, bool v) override { field(n, v ? "true" : "false"); }
    void print_float(const char* n, float v) override { field(n, std::to_string(v)); }
    void print_double(const char* n, double v) override { field(n, std::to_string(v)); }
    void print_enum(const char* n, const char* text, ESL_INT32) override { field(n, text ? text : "?"); }
    void print_string(const char* n, const char* v) override
    {
        field(n, v == nullptr ? std::string("null") : quoted(v, strlen(v)));
    }
    void print_fixed_string(const char* n, const char* address, ESL_UINT32 size) override
    {
        field(n, quoted(address, size));
    }
    void print_bytes(const char* n, const void* address, ESL_UINT32 length) override
    {
        const unsigned char* p = static_cast<const unsigned char*>(address);
        field(n, Pbx_Hex(Pbx_Bytes(p, p ? p + length : p)));
    }
    void print_array(const char* n, const void* elements, ESL_UINT32 count, ESL_UINT32 element_size,
                     XDR_Element_Printer element_printer) override
    {
        open(n, "[");
        for (ESL_UINT32 i = 0; i < count; ++i)
            element_printer(this, "", static_cast<const char*>(elements) + size_t(i) * element_size);
        close("]");
    }
    void begin_record(const char* n, const char*, const void*) override { open(n, "{"); }
    void begin_union(const char* n, const char* type_name, const void*) override
    {
        open(n, std::string("<") + (type_name ? type_name : ""));
        first_ = false; // the type name stands first
    }
    void end_record() override { close("}"); }
    void end_union() override { close(">"); }
    void invalid_discriminant(const char* n, ESL_INT32 value) override
    {
        field(n, "invalid:" + std::to_string(value));
    }

private:
    void separate()
    {
        if (!first_)
            out += ' ';
        first_ = false;
    }
    void field(const char* n, const std::string& value)
    {
        separate();
        if (n && *n)
            out += std::string(n) + "=";
        out += value;
    }
    void open(const char* n, const std::string& bracket)
    {
        if (depth_ > 0)
            separate();
        if (depth_ > 0 && n && *n)
            out += std::string(n) + "=";
        out += bracket;
        first_ = true;
        ++depth_;
    }
    void close(const char* bracket)
    {
        out += bracket;
        first_ = false;
        --depth_;
    }

    bool first_ = true;
    int depth_ = 0;
};

size_t fixed_string_size(const Pbx_Bytes& bytes, size_t at)
{
    if (bytes.size() < at + 4)
        return bytes.size() - at;
    const size_t length = size_t(bytes[at]) << 24 | size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 |
                          bytes[at + 3];
    return 4 + (length + 3) / 4 * 4;
}

} // namespace

Pbx_Bytes Pbx_Xdr_Encode(void* record, xdrproc routine)
{
    Memory_Stream stream;
    routine(&stream, record);
    return stream.bytes;
}

void Pbx_Xdr_Decode(const Pbx_Bytes& bytes, void* record, xdrproc routine)
{
    Memory_Stream stream(bytes);
    routine(&stream, record);
    if (stream.position != bytes.size())
        throw_invalid_size("trailing bytes", static_cast<ESL_UINT32>(bytes.size() - stream.position));
}

std::string Pbx_Hex(const Pbx_Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes)
    {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool Pbx_Unhex(const std::string& text, Pbx_Bytes* out)
{
    if (text.size() % 2)
        return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    Pbx_Bytes bytes;
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    *out = bytes;
    return true;
}

std::string Pbx_Print(Pbx_Print_Proc printer, const void* record)
{
    Line_Printer line;
    printer(&line, "", record);
    return line.out;
}

std::string Pbx_Login_Xdr_Text(const t_login_info& info)
{
    const Pbx_Bytes bytes = Pbx_Xdr_Encode(const_cast<t_login_info*>(&info), &XDR_Proc<t_login_info, XDR_t_login_info>);
    // Login, then Password: each a length unit and its bytes padded to units.
    const size_t login_end = fixed_string_size(bytes, 0);
    const size_t password_end = login_end + fixed_string_size(bytes, login_end);
    return Pbx_Hex(Pbx_Bytes(bytes.begin(), bytes.begin() + login_end)) + "<password>" +
           Pbx_Hex(Pbx_Bytes(bytes.begin() + password_end, bytes.end()));
}
