#pragma once

// A transport over bytes in memory: every write is kept as one chunk; reads
// take scripted input, at most `read_limit` bytes each, and raise a
// communication error when it runs out. Counts reads of each kind.

#include <string.h>

#include <vector>

#include "XRPC_Errors.h"
#include "XRPC_Transport.h"

class Memory_Transport final : public XRPC_Transport
{
public:
    void close() override { closed = true; }
    ESL_UINT32 read(void* p, ESL_UINT32 count) override
    {
        const size_t left = input.size() - position;
        if (!left)
            throw_comm_error("Memory_Transport::read", 10057);
        size_t n = count < left ? count : left;
        if (n > read_limit)
            n = read_limit;
        memcpy(p, input.data() + position, n);
        position += n;
        ++reads;
        return static_cast<ESL_UINT32>(n);
    }
    ESL_UINT32 read_waiting(void* p, ESL_UINT32 count) override
    {
        ++waiting_reads;
        return read(p, count);
    }
    void read_exact(void* p, ESL_UINT32 count) override
    {
        unsigned char* d = static_cast<unsigned char*>(p);
        while (count)
        {
            ESL_UINT32 n = read(d, count);
            d += n;
            count -= n;
        }
    }
    void write(const void* p, ESL_UINT32 count) override
    {
        writes.emplace_back((const unsigned char*)p, (const unsigned char*)p + count);
    }

    void write_gathered(const XRPC_Piece* pieces, ESL_UINT32 count) override
    {
        std::vector<unsigned char> chunk;
        for (ESL_UINT32 i = 0; i < count; ++i)
        {
            const unsigned char* p = static_cast<const unsigned char*>(pieces[i].data);
            chunk.insert(chunk.end(), p, p + pieces[i].size);
        }
        writes.push_back(std::move(chunk));
        ++gathered_writes;
    }

    // All bytes written, in order.
    std::vector<unsigned char> written() const
    {
        std::vector<unsigned char> all;
        for (const auto& w : writes)
            all.insert(all.end(), w.begin(), w.end());
        return all;
    }
    // Appends a fragment with its header.
    void add_fragment(const std::vector<unsigned char>& data, bool last)
    {
        const ESL_UINT32 h = static_cast<ESL_UINT32>(data.size()) | (last ? 0x80000000u : 0);
        const unsigned char b[4] = {(unsigned char)(h >> 24), (unsigned char)(h >> 16), (unsigned char)(h >> 8),
                                    (unsigned char)h};
        input.insert(input.end(), b, b + 4);
        input.insert(input.end(), data.begin(), data.end());
    }

    std::vector<unsigned char> input;
    size_t position = 0;
    size_t read_limit = 1 << 20;
    int reads = 0;         // every read, waiting ones included
    int waiting_reads = 0; // reads made through read_waiting
    bool closed = false;
    int gathered_writes = 0; // writes made through write_gathered
    std::vector<std::vector<unsigned char>> writes;
};

inline std::vector<unsigned char> be_units(std::initializer_list<ESL_UINT32> units)
{
    std::vector<unsigned char> b;
    for (ESL_UINT32 v : units)
    {
        b.push_back((unsigned char)(v >> 24));
        b.push_back((unsigned char)(v >> 16));
        b.push_back((unsigned char)(v >> 8));
        b.push_back((unsigned char)v);
    }
    return b;
}
