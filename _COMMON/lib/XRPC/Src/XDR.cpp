#include "XDR.h"

#include <string.h>

#include <exception>

#include "ESL_Assert.h"
#include "XRPC_Debug_Groups.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"

namespace
{

// Decoded blocks start at most this large and double while bytes arrive, so
// a peer that announces a huge count makes us allocate only about twice what
// it really sent.
const size_t decode_step = 64 * 1024;

const unsigned char zero_pad[4] = {0, 0, 0, 0};

ESL_UINT32 pad_of(ESL_UINT32 n)
{
    return (4 - (n & 3)) & 3;
}

// Reads and drops the pad behind n bytes.
void skip_pad(XDR_Stream* s, ESL_UINT32 n)
{
    unsigned char pad[4];
    if (pad_of(n))
        s->get_bytes(pad, pad_of(n));
}

// Codes a value as the unsigned integer of the same bits.
template <typename Value, typename Bits>
int code_as_bits(XDR_Stream* s, Value* p, int (*code)(XDR_Stream*, Bits*))
{
    static_assert(sizeof(Value) == sizeof(Bits), "a value goes as an integer of its own size");
    Bits bits;
    memcpy(&bits, p, sizeof bits);
    code(s, &bits);
    if (s->operation() == XDR_Stream::DECODE)
        memcpy(p, &bits, sizeof bits);
    return 1;
}

// Moves a block of `used` valid bytes into a new one of `capacity` bytes;
// the rest of the new block is zero. *pp follows at once, so the record owns
// the new block before the old one goes.
unsigned char* regrow(void** pp, unsigned char* old_block, size_t used, size_t capacity)
{
    unsigned char* block = static_cast<unsigned char*>(XRPC_MemAlloc(capacity));
    if (used)
        memcpy(block, old_block, used);
    memset(block + used, 0, capacity - used);
    *pp = block;
    XRPC_MemFree(old_block);
    return block;
}

// Reads `length` bytes and their pad into a block of length + extra bytes
// that grows while they arrive. The block always belongs to *pp and is zero
// behind the bytes read, so a failure leaves a consistent record (and a
// string stays terminated).
unsigned char* decode_growing(XDR_Stream* s, void** pp, ESL_UINT32 length, size_t extra)
{
    if (length <= decode_step)
    {
        // The usual case, all in one block: its bytes are read straight in,
        // so only the part behind them is zeroed first.
        unsigned char* block = static_cast<unsigned char*>(XRPC_MemAllocUnfilled(length + extra));
        memset(block + length, 0, extra);
        *pp = block;
        try
        {
            s->get_bytes(block, length);
        }
        catch (...)
        {
            memset(block, 0, length); // what was read is dropped, as when the block grows
            throw;
        }
        skip_pad(s, length);
        return block;
    }
    size_t capacity = decode_step;
    unsigned char* block = regrow(pp, nullptr, 0, capacity + extra);
    size_t done = 0;
    while (done < length)
    {
        if (done == capacity)
        {
            capacity = capacity * 2 < length ? capacity * 2 : length;
            block = regrow(pp, block, done, capacity + extra);
        }
        const size_t n = capacity - done;
        s->get_bytes(block + done, static_cast<ESL_UINT32>(n));
        done += n;
    }
    skip_pad(s, length);
    return block;
}

} // namespace

int XDR_void(XDR_Stream*, void*)
{
    return 1;
}

int XDR_int(XDR_Stream* s, ESL_INT32* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE: s->put_long(static_cast<ESL_UINT32>(*p)); break;
    case XDR_Stream::DECODE: *p = static_cast<ESL_INT32>(s->get_long()); break;
    default: break;
    }
    return 1;
}

int XDR_u_int(XDR_Stream* s, ESL_UINT32* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE: s->put_long(*p); break;
    case XDR_Stream::DECODE: *p = s->get_long(); break;
    default: break;
    }
    return 1;
}

int XDR_long(XDR_Stream* s, ESL_INT32* p)
{
    return XDR_int(s, p);
}

int XDR_u_long(XDR_Stream* s, ESL_UINT32* p)
{
    return XDR_u_int(s, p);
}

int XDR_enum(XDR_Stream* s, ESL_INT32* p)
{
    return XDR_int(s, p);
}

int XDR_char(XDR_Stream* s, char* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
        s->put_long(static_cast<ESL_UINT32>(static_cast<ESL_INT32>(static_cast<signed char>(*p))));
        break;
    case XDR_Stream::DECODE: *p = static_cast<char>(s->get_long() & 0xFF); break;
    default: break;
    }
    return 1;
}

int XDR_u_char(XDR_Stream* s, unsigned char* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE: s->put_long(*p); break;
    case XDR_Stream::DECODE: *p = static_cast<unsigned char>(s->get_long() & 0xFF); break;
    default: break;
    }
    return 1;
}

int XDR_short(XDR_Stream* s, ESL_INT16* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE: s->put_long(static_cast<ESL_UINT32>(static_cast<ESL_INT32>(*p))); break;
    case XDR_Stream::DECODE: *p = static_cast<ESL_INT16>(s->get_long() & 0xFFFF); break;
    default: break;
    }
    return 1;
}

int XDR_u_short(XDR_Stream* s, ESL_UINT16* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE: s->put_long(*p); break;
    case XDR_Stream::DECODE: *p = static_cast<ESL_UINT16>(s->get_long() & 0xFFFF); break;
    default: break;
    }
    return 1;
}

int XDR_u_hyper(XDR_Stream* s, ESL_UINT64* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
        s->put_long(static_cast<ESL_UINT32>(*p >> 32));
        s->put_long(static_cast<ESL_UINT32>(*p));
        break;
    case XDR_Stream::DECODE:
    {
        const ESL_UINT64 high = s->get_long();
        const ESL_UINT64 low = s->get_long();
        *p = (high << 32) | low;
        break;
    }
    default: break;
    }
    return 1;
}

int XDR_hyper(XDR_Stream* s, ESL_INT64* p)
{
    return code_as_bits(s, p, XDR_u_hyper);
}

int XDR_float(XDR_Stream* s, float* p)
{
    static_assert(sizeof(float) == 4, "XDR floats are 4 bytes");
    return code_as_bits(s, p, XDR_u_int);
}

int XDR_double(XDR_Stream* s, double* p)
{
    static_assert(sizeof(double) == 8, "XDR doubles are 8 bytes");
    return code_as_bits(s, p, XDR_u_hyper);
}

int XDR_bool(XDR_Stream* s, bool* p)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
    {
        unsigned char byte; // the byte as it is, without assuming a valid bool
        memcpy(&byte, p, 1);
        s->put_long(byte);
        break;
    }
    case XDR_Stream::DECODE: *p = s->get_long() != 0; break;
    default: break;
    }
    return 1;
}

int XDR_opaque(XDR_Stream* s, void* p, ESL_UINT32 n)
{
    if (n == 0)
        return 1;
    const ESL_UINT32 pad = pad_of(n);
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
        s->put_bytes(p, n);
        if (pad)
            s->put_bytes(zero_pad, pad);
        break;
    case XDR_Stream::DECODE:
    {
        s->get_bytes(p, n);
        skip_pad(s, n);
        break;
    }
    default: break;
    }
    return 1;
}

namespace
{
// A text's or block's bytes, which stay in the record's memory while it is
// sent, then the padding.
void encode_kept(XDR_Stream* s, const void* p, ESL_UINT32 n)
{
    if (n == 0)
        return;
    s->put_bytes_kept(p, n);
    if (const ESL_UINT32 pad = pad_of(n))
        s->put_bytes(zero_pad, pad);
}
} // namespace

int XDR_fixedstring(XDR_Stream* s, char* buf, ESL_UINT32 size)
{
    ESL_ASSERT_MEM(size > 0);
    ESL_UINT32 length = 0;
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
    {
        const void* nul = memchr(buf, 0, size);
        length = nul ? static_cast<ESL_UINT32>(static_cast<const char*>(nul) - buf) : size - 1;
        XDR_u_int(s, &length);
        XDR_opaque(s, buf, length);
        break;
    }
    case XDR_Stream::DECODE:
        XDR_u_int(s, &length);
        if (length >= size)
            throw_invalid_size("XDR_fixedstring", length);
        XDR_opaque(s, buf, length);
        buf[length] = 0;
        break;
    default: break;
    }
    return 1;
}

int XDR_string(XDR_Stream* s, char** pp, ESL_UINT32 max)
{
    ESL_UINT32 length = 0;
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
    {
        const size_t n = *pp ? strlen(*pp) : 0;
        length = n >= 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ESL_UINT32>(n);
        XDR_u_int(s, &length);
        if (length > max || length == 0xFFFFFFFFu)
            throw_invalid_size("XDR_string", length);
        encode_kept(s, *pp, length);
        break;
    }
    case XDR_Stream::DECODE:
        XDR_u_int(s, &length);
        // 0xFFFFFFFF passes a maximum of 0xFFFFFFFF, but length + 1 would not fit.
        if (length > max || length == 0xFFFFFFFFu)
            throw_invalid_size("XDR_string", length);
        ESL_ASSERT_MEM(!*pp);
        decode_growing(s, reinterpret_cast<void**>(pp), length, 1);
        break;
    case XDR_Stream::FREE:
        XRPC_MemFree(*pp);
        *pp = nullptr;
        break;
    default: break;
    }
    return 1;
}

int XDR_wrapstring(XDR_Stream* s, char** pp)
{
    return XDR_string(s, pp, 0xFFFFFFFFu);
}

int XDR_bytes(XDR_Stream* s, unsigned char** pp, ESL_UINT32* plen, ESL_UINT32 max)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
    {
        ESL_UINT32 length = *plen;
        XDR_u_int(s, &length);
        if (length > max)
            throw_invalid_size("XDR_bytes", length);
        if (length)
        {
            ESL_ASSERT_MEM(*pp);
            encode_kept(s, *pp, length);
        }
        break;
    }
    case XDR_Stream::DECODE:
    {
        ESL_UINT32 length = 0;
        XDR_u_int(s, &length);
        if (length > max)
            throw_invalid_size("XDR_bytes", length);
        *plen = 0; // the length covers the block only once every byte is there
        if (length)
        {
            ESL_ASSERT_MEM(!*pp);
            decode_growing(s, reinterpret_cast<void**>(pp), length, 0);
        }
        *plen = length;
        break;
    }
    case XDR_Stream::FREE:
        XRPC_MemFree(*pp);
        *pp = nullptr;
        *plen = 0;
        break;
    default: break;
    }
    return 1;
}

int XDR_vector(XDR_Stream* s, void* base, ESL_UINT32 n, ESL_UINT32 elem_size, xdrproc routine)
{
    unsigned char* p = static_cast<unsigned char*>(base);
    for (ESL_UINT32 i = 0; i < n; ++i)
        routine(s, p + static_cast<size_t>(i) * elem_size);
    return 1;
}

int XDR_array(XDR_Stream* s, void** pp, ESL_UINT32* pcount, ESL_UINT32 max, ESL_UINT32 elem_size,
              xdrproc routine)
{
    switch (s->operation())
    {
    case XDR_Stream::ENCODE:
    {
        ESL_UINT32 count = *pcount;
        XDR_u_int(s, &count);
        if (count > max)
            throw_invalid_size("XDR_array", count);
        if (count)
        {
            ESL_ASSERT_MEM(*pp);
            XDR_vector(s, *pp, count, elem_size, routine);
        }
        break;
    }
    case XDR_Stream::DECODE:
    {
        ESL_UINT32 count = 0;
        XDR_u_int(s, &count);
        *pcount = 0; // the count always covers exactly the block the record owns
        size_t total = 0;
        if (count > max || __builtin_mul_overflow(static_cast<size_t>(count), elem_size, &total) ||
            total > XRPC_MEM_MAX_SIZE)
            throw_invalid_size("XDR_array", count);
        if (!count)
            break;
        ESL_ASSERT_MEM(!*pp);
        ESL_ASSERT_MEM(elem_size > 0);
        const size_t step = decode_step / elem_size ? decode_step / elem_size : 1;
        size_t capacity = count < step ? count : step;
        // Zeroed once, not filled first.
        unsigned char* block = static_cast<unsigned char*>(XRPC_MemAllocUnfilled(capacity * elem_size));
        memset(block, 0, capacity * elem_size);
        *pp = block;
        *pcount = static_cast<ESL_UINT32>(capacity);
        for (size_t i = 0; i < count; ++i)
        {
            if (i == capacity)
            {
                capacity = capacity * 2 < count ? capacity * 2 : count;
                block = regrow(pp, block, i * elem_size, capacity * elem_size);
                *pcount = static_cast<ESL_UINT32>(capacity);
            }
            routine(s, block + i * elem_size);
        }
        *pcount = count;
        break;
    }
    case XDR_Stream::FREE:
    {
        if (!*pp)
        {
            *pcount = 0;
            break;
        }
        ESL_UINT32 size = *pcount;
        ESL_ASSERT(size);
        // One element that cannot be freed (a union whose discriminant
        // selects no arm) must not cost the others and the block: free what
        // can be freed, release the block, then report the first error.
        // (Rethrown from its handler: an exception_ptr here would put the
        // standard library's out-of-line exception_ptr members among the client
        // library's exports in unoptimised builds.)
        unsigned char* block = static_cast<unsigned char*>(*pp);
        const auto release = [&] {
            XRPC_MemFree(*pp);
            *pp = nullptr;
            *pcount = 0;
        };
        for (ESL_UINT32 i = 0; i < size; ++i)
        {
            try
            {
                routine(s, block + static_cast<size_t>(i) * elem_size);
            }
            catch (...)
            {
                for (ESL_UINT32 j = i + 1; j < size; ++j)
                {
                    try
                    {
                        routine(s, block + static_cast<size_t>(j) * elem_size);
                    }
                    catch (...)
                    {
                        // only the first error is reported
                    }
                }
                release();
                throw;
            }
        }
        release();
        break;
    }
    default: break;
    }
    return 1;
}

void XDR_Free(void* object, xdrproc routine)
{
    __free_xdr_stream stream;
    routine(&stream, object);
}

void XDR_Free_Catching(void* object, xdrproc routine)
{
    try
    {
        XDR_Free(object, routine);
    }
    catch (const XRPC_Error& e)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "XRPC exception during XDR_Free: '%s'\n", e.what());
        ESL_Print_Diagnostics();
    }
    catch (...)
    {
        ESL_Debug_Print(XRPC_Debug_xrpc(), 0, "Unknown exception during XDR_Free\n");
        ESL_Print_Diagnostics();
    }
}
