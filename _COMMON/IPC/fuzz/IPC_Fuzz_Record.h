#pragma once

// The record fuzzer: what it runs on one record or union type that a peer
// can send. Hostile bytes are decoded into a fresh record and freed; what
// decodes is also printed, encoded, decoded again (the second encoding must
// equal the first), moved into a clone and freed. Anything that leaks,
// overruns or raises something else than an XDR error is a finding.

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "IPC_Runtime.h"
#include "XRPC_Errors.h"

// An XDR stream over bytes in memory: decode reads the given bytes and
// raises "no_more_data" past their end; encode appends.
class IPC_Fuzz_Stream final : public XDR_Stream
{
public:
    IPC_Fuzz_Stream() : XDR_Stream(ENCODE) {}
    IPC_Fuzz_Stream(const unsigned char* data, size_t size) : XDR_Stream(DECODE), data_(data), size_(size) {}

    void put_long(ESL_UINT32 v) override
    {
        const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
        out.insert(out.end(), b, b + 4);
    }
    ESL_UINT32 get_long() override
    {
        unsigned char b[4];
        get_bytes(b, 4);
        return ESL_UINT32(b[0]) << 24 | ESL_UINT32(b[1]) << 16 | ESL_UINT32(b[2]) << 8 | b[3];
    }
    void put_bytes(const void* p, ESL_UINT32 n) override
    {
        out.insert(out.end(), static_cast<const unsigned char*>(p), static_cast<const unsigned char*>(p) + n);
    }
    void get_bytes(void* p, ESL_UINT32 n) override
    {
        if (size_ - position_ < n)
            throw_no_more_data("IPC_Fuzz_Stream");
        memcpy(p, data_ + position_, n);
        position_ += n;
    }
    void end_of_input() override {}
    void end_of_output() override {}

    std::vector<unsigned char> out;

private:
    const unsigned char* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
};

// Takes every report and drops it; only the walk over the record counts.
class IPC_Fuzz_Printer final : public XDR_Printer
{
public:
    void print_char(const char*, char) override {}
    void print_u_char(const char*, unsigned char) override {}
    void print_short(const char*, ESL_INT16) override {}
    void print_u_short(const char*, ESL_UINT16) override {}
    void print_int(const char*, ESL_INT32) override {}
    void print_u_int(const char*, ESL_UINT32) override {}
    void print_long(const char*, ESL_INT32) override {}
    void print_u_long(const char*, ESL_UINT32) override {}
    void print_hyper(const char*, ESL_INT64) override {}
    void print_u_hyper(const char*, ESL_UINT64) override {}
    void print_bool(const char*, bool) override {}
    void print_float(const char*, float) override {}
    void print_double(const char*, double) override {}
    void print_enum(const char*, const char* text, ESL_INT32) override { touch(text); }
    void print_string(const char*, const char* v) override { touch(v); }
    void print_fixed_string(const char*, const char* a, ESL_UINT32 size) override { touch_bytes(a, size); }
    void print_bytes(const char*, const void* a, ESL_UINT32 length) override { touch_bytes(a, length); }
    void print_array(const char* name, const void* elements, ESL_UINT32 count, ESL_UINT32 element_size,
                     XDR_Element_Printer printer) override
    {
        for (ESL_UINT32 i = 0; i < count; ++i)
            printer(this, name, static_cast<const unsigned char*>(elements) + size_t(i) * element_size);
    }
    void begin_record(const char*, const char*, const void*) override {}
    void begin_union(const char*, const char*, const void*) override {}
    void end_record() override {}
    void end_union() override {}
    void invalid_discriminant(const char*, ESL_INT32) override {}

    size_t seen = 0;

private:
    void touch(const char* text)
    {
        if (text)
            seen += strlen(text);
    }
    void touch_bytes(const void* p, ESL_UINT32 n)
    {
        for (ESL_UINT32 i = 0; i < n; ++i)
            seen += static_cast<const unsigned char*>(p)[i];
    }
};

template <class T, int (*Routine)(XDR_Stream*, T*)> std::vector<unsigned char> ipc_fuzz_encode(T& value)
{
    IPC_Fuzz_Stream stream;
    Routine(&stream, &value);
    return stream.out;
}

template <class T, int (*Routine)(XDR_Stream*, T*), void (*Print)(XDR_Printer*, const char*, const T*),
          void (*Free_Clone)(T*)>
void IPC_Fuzz_Record(const unsigned char* data, size_t size)
{
    T first{};
    try
    {
        IPC_Fuzz_Stream in(data, size);
        Routine(&in, &first);
    }
    catch (const XRPC_XDR_Error&)
    {
        // Refused: the free pass must still release what was decoded.
        try
        {
            XDR_Free(&first, &XDR_Proc<T, Routine>);
        }
        catch (const XRPC_XDR_Error&)
        {
        }
        return;
    }
    if constexpr (Print != nullptr)
    {
        IPC_Fuzz_Printer printer;
        Print(&printer, "fuzz", &first);
    }
    // Whatever decoded is one that we can send back, and it reads the same.
    const std::vector<unsigned char> wire = ipc_fuzz_encode<T, Routine>(first);
    T second{};
    {
        IPC_Fuzz_Stream again(wire.data(), wire.size());
        Routine(&again, &second);
    }
    if (ipc_fuzz_encode<T, Routine>(second) != wire)
        abort();
    XDR_Free(&first, &XDR_Proc<T, Routine>);
    Free_Clone(XRPC_Move_Into_Clone(&second));
}

struct IPC_Fuzz_Entry
{
    const char* name;
    void (*run)(const unsigned char* data, size_t size);
};

// Generated by qvidl --fuzz-table.
extern const IPC_Fuzz_Entry ipc_fuzz_entries[];
extern const size_t ipc_fuzz_entry_count;
