#pragma once

// An XDR stream over bytes in memory for the tests: encode appends units,
// decode reads them and raises "no_more_data" past the end.

#include <string.h>

#include <vector>

#include "XDR_Stream.h"
#include "XRPC_Errors.h"

class IPC_Memory_Stream final : public XDR_Stream
{
public:
    IPC_Memory_Stream() : XDR_Stream(ENCODE) {}
    explicit IPC_Memory_Stream(std::vector<unsigned char> data)
        : XDR_Stream(DECODE), bytes(std::move(data))
    {
    }

    void put_long(ESL_UINT32 v) override
    {
        const unsigned char b[4] = {
            static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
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
        bytes.insert(bytes.end(), static_cast<const unsigned char*>(p),
                     static_cast<const unsigned char*>(p) + n);
    }
    void get_bytes(void* p, ESL_UINT32 n) override
    {
        if (bytes.size() - position < n)
            throw_no_more_data("IPC_Memory_Stream");
        memcpy(p, bytes.data() + position, n);
        position += n;
    }
    void end_of_input() override {}
    void end_of_output() override {}

    std::vector<unsigned char> bytes;
    size_t position = 0;
};

// Encodes value with its routine and returns the bytes.
template <class T> std::vector<unsigned char> ipc_encode(int (*routine)(XDR_Stream*, T*), T& value)
{
    IPC_Memory_Stream stream;
    routine(&stream, &value);
    return stream.bytes;
}

// Decodes bytes into value (which must be freshly constructed).
template <class T>
void ipc_decode(int (*routine)(XDR_Stream*, T*), const std::vector<unsigned char>& bytes, T& value)
{
    IPC_Memory_Stream stream(bytes);
    routine(&stream, &value);
}
