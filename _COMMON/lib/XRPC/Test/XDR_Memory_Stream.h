#pragma once

// An XDR stream over bytes in memory, for tests and fuzzing: encode appends
// units, decode reads them and raises "no_more_data" at the end.

#include <string.h>

#include <vector>

#include "XDR_Stream.h"
#include "XRPC_Errors.h"

class XDR_Memory_Stream final : public XDR_Stream
{
public:
    explicit XDR_Memory_Stream(ESL_UINT32 operation = ENCODE) : XDR_Stream(operation) {}
    XDR_Memory_Stream(const void* data, size_t size)
        : XDR_Stream(DECODE), bytes(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + size)
    {
    }

    void put_long(ESL_UINT32 v) override
    {
        const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                                    (unsigned char)v};
        bytes.insert(bytes.end(), b, b + 4);
    }
    ESL_UINT32 get_long() override
    {
        unsigned char b[4];
        get_bytes(b, 4);
        return (ESL_UINT32)b[0] << 24 | (ESL_UINT32)b[1] << 16 | (ESL_UINT32)b[2] << 8 | b[3];
    }
    void put_bytes(const void* p, ESL_UINT32 n) override
    {
        bytes.insert(bytes.end(), (const unsigned char*)p, (const unsigned char*)p + n);
    }
    void get_bytes(void* p, ESL_UINT32 n) override
    {
        if (bytes.size() - position < n)
            throw_no_more_data("XDR_Memory_Stream");
        memcpy(p, bytes.data() + position, n);
        position += n;
    }
    void end_of_input() override {}
    void end_of_output() override {}

    std::vector<unsigned char> bytes;
    size_t position = 0;
};
