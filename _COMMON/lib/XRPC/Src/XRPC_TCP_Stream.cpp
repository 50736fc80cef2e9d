/*
 * Carries XDR data over a byte transport as records, each cut into fragments with a 4-byte header
 * holding the length and a last-fragment bit. Output gathers in one buffer, several fragments at a
 * time, and is written when the record ends or no further full fragment fits. Long runs may stay
 * in the caller's memory until that write. Input is read ahead into a second buffer, while a count
 * of the fragment's unread bytes keeps headers and data apart. Callers end each record with
 * end_of_output and pass to the next one with end_of_input.
 */
#include "XRPC_TCP_Stream.h"

#include <string.h>

#include "ESL_Assert.h"
#include "XRPC_Debug_Groups.h"
#include "XRPC_Errors.h"
#include "XRPC_Transport.h"
#include "qvplatform/win_errors.h"

namespace
{

// Shifts make the byte order independent of the host, and storing single bytes needs no alignment;
// fragments may start at odd offsets after a short one.
void store_be(unsigned char* p, ESL_UINT32 v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

ESL_UINT32 load_be(const unsigned char* p)
{
    return static_cast<ESL_UINT32>(p[0]) << 24 | static_cast<ESL_UINT32>(p[1]) << 16 |
           static_cast<ESL_UINT32>(p[2]) << 8 | p[3];
}

} // namespace

// The first 4 bytes of a fragment are left free for its header, which can be filled in only when
// the length is known. Equal input pointers mean that nothing is held.
XRPC_TCP_Stream::XRPC_TCP_Stream(XRPC_Transport* transport)
    : XDR_Stream(ENCODE), transport_(transport), out_(out_buffer_), out_current_(out_buffer_ + 4),
      out_end_(out_buffer_ + RM_FRAGMENT_SIZE), in_current_(in_buffer_), in_end_of_data_(in_buffer_)
{
}

XRPC_TCP_Stream::~XRPC_TCP_Stream()
{
    // The transport is closed but not deleted, and output that no end_of_output has sent is
    // dropped.
    transport_->close();
}

void XRPC_TCP_Stream::set_op(ESL_UINT32 operation)
{
    // The peer still waits for the rest of the broken record and would take a new record's bytes
    // as part of it. Decoding remains possible.
    if (operation == ENCODE && out_sent_part_)
        throw_comm_error("XRPC_TCP_Stream::set_op, record cut off", WSAECONNABORTED);
    if (operation == ENCODE)
    {
        // Output of a record given up is not sent; it is cleared all the same.
        wipe_out(static_cast<ESL_UINT32>(out_current_ - out_buffer_));
        out_ = out_buffer_;
        out_current_ = out_buffer_ + 4;
        out_end_ = out_buffer_ + RM_FRAGMENT_SIZE;
    }
    operation_ = operation;
}

// ---- writing ----------------------------------------------------------------

void XRPC_TCP_Stream::put_long(ESL_UINT32 value)
{
    // A unit is not split here: with fewer than 4 bytes free the fragment is closed short. After
    // 4090 data bytes, for example, 2 bytes are free, so the fragment ends with 4090 instead of
    // 4092.
    if (out_current_ + 4 > out_end_)
        flush(false);
    ESL_ASSERT_MEM(out_current_ + 4 <= out_end_);
    store_be(out_current_, value);
    out_current_ += 4;
}

void XRPC_TCP_Stream::put_bytes(const void* p, ESL_UINT32 count)
{
    const unsigned char* src = static_cast<const unsigned char*>(p);
    while (count)
    {
        // A full fragment is closed only when more data comes. A record of exactly 4092 bytes thus
        // ends in one last fragment, with no empty one behind it.
        if (out_current_ == out_end_)
            flush(false);
        const ESL_UINT32 free_room = static_cast<ESL_UINT32>(out_end_ - out_current_);
        ESL_ASSERT_MEM(free_room);
        const ESL_UINT32 n = count < free_room ? count : free_room;
        memcpy(out_current_, src, n);
        out_current_ += n;
        src += n;
        count -= n;
    }
}

// Notes where a long run belongs instead of copying it. The caller's memory must stay valid and
// unchanged until the record is written or given up. Runs below kept_least are copied, as is
// whatever remains once the table of runs is full.
void XRPC_TCP_Stream::put_bytes_kept(const void* p, ESL_UINT32 count)
{
    if (count < kept_least)
    {
        put_bytes(p, count);
        return;
    }
    const unsigned char* src = static_cast<const unsigned char*>(p);
    while (count)
    {
        if (kept_count_ == kept_most)
        {
            put_bytes(src, count);
            return;
        }
        if (out_current_ == out_end_)
            flush(false);
        const ESL_UINT32 free_room = static_cast<ESL_UINT32>(out_end_ - out_current_);
        ESL_ASSERT_MEM(free_room);
        const ESL_UINT32 n = count < free_room ? count : free_room;
        // The position advances as if the bytes had been copied, so fragment lengths come out the
        // same. A run crossing a fragment's end becomes one entry per fragment, because a header
        // has to go between the parts.
        kept_[kept_count_++] = Kept_Run{static_cast<ESL_UINT32>(out_current_ - out_buffer_), n, src};
        out_current_ += n;
        src += n;
        count -= n;
    }
}

void XRPC_TCP_Stream::end_of_output()
{
    flush(true);
}

void XRPC_TCP_Stream::flush(bool last)
{
    // A fragment needs at least one data byte behind its header; otherwise nothing is sent and the
    // positions stay as they are.
    if (!(out_current_ - out_ > 4))
    {
        ESL_ASSERT(out_current_ - out_ > 4);
        return;
    }
    const ESL_UINT32 size = static_cast<ESL_UINT32>(out_current_ - out_ - 4);
    store_be(out_, size | (last ? RM_LAST_FRAGMENT : 0));
    if (const ESL_Debug_Group& log = XRPC_Debug_xrpc(); log.accepts(3))
        ESL_Debug_Print(log, 3, "TCPStr.0x%x, send fragment %d, %s\n", (unsigned)(uintptr_t)this, (int)size,
                        last ? "L" : "");
    // Unless the record ends, the buffer is written only when another full fragment would not fit.
    // 10000 bytes therefore leave in a single write of 10012, with three headers.
    if (last || out_current_ + RM_FRAGMENT_SIZE > out_buffer_ + out_size)
    {
        write_out();
        // Remembers that the peer holds the beginning of a record, until its last fragment has
        // gone.
        out_sent_part_ = !last;
        out_ = out_buffer_;
    }
    else
    {
        // The next fragment starts directly behind this one, even if this one was closed short.
        out_ = out_current_;
    }
    out_current_ = out_ + 4;
    out_end_ = out_ + RM_FRAGMENT_SIZE;
}

void XRPC_TCP_Stream::write_out()
{
    const ESL_UINT32 length = static_cast<ESL_UINT32>(out_current_ - out_buffer_);
    try
    {
        if (!kept_count_)
            transport_->write(out_buffer_, length);
        else
        {
            // The buffer's bytes with the kept runs in their places.
            XRPC_Piece pieces[2 * kept_most + 1];
            ESL_UINT32 n = 0;
            ESL_UINT32 at = 0;
            for (ESL_UINT32 i = 0; i < kept_count_; ++i)
            {
                const Kept_Run& run = kept_[i];
                ESL_ASSERT_MEM(run.offset >= at && run.offset + run.size <= length);
                if (run.offset > at)
                    pieces[n++] = XRPC_Piece{out_buffer_ + at, run.offset - at};
                pieces[n++] = XRPC_Piece{run.data, run.size};
                at = run.offset + run.size;
            }
            if (length > at)
                pieces[n++] = XRPC_Piece{out_buffer_ + at, length - at};
            transport_->write_gathered(pieces, n);
        }
    }
    catch (...)
    {
        // Cleared on failure too, since the buffer would otherwise keep the unsent data.
        wipe_out(length);
        throw;
    }
    wipe_out(length);
}

// What was sent does not stay behind in the buffer: a request may carry a
// secret (the log-on's password) that later, shorter requests would not
// overwrite. (The buffer lives on with the stream, so the stores are not
// dead.) The rooms of kept runs were never written to: they hold what an
// earlier clearing left.
void XRPC_TCP_Stream::wipe_out(ESL_UINT32 length)
{
    ESL_UINT32 at = 0;
    for (ESL_UINT32 i = 0; i < kept_count_; ++i)
    {
        memset(out_buffer_ + at, 0, kept_[i].offset - at);
        at = kept_[i].offset + kept_[i].size;
    }
    memset(out_buffer_ + at, 0, length - at);
    // The pointers into the callers' memory are forgotten here, as that memory may be gone by the
    // next record.
    kept_count_ = 0;
}

// ---- reading ----------------------------------------------------------------

void XRPC_TCP_Stream::refill()
{
    // Moving back to the start of the buffer leaves the most room for the next read.
    if (in_current_ == in_end_of_data_)
        in_current_ = in_end_of_data_ = in_buffer_;
    else if (in_current_ != in_buffer_)
    {
        // A fragment header split across reads: keep its first bytes.
        const ESL_UINT32 n = held();
        memmove(in_buffer_, in_current_, n);
        in_current_ = in_buffer_;
        in_end_of_data_ = in_buffer_ + n;
    }
    const ESL_UINT32 room = static_cast<ESL_UINT32>(in_buffer_ + in_size - in_end_of_data_);
    ESL_ASSERT_MEM(room);
    // Between records with nothing held the peer has usually not sent yet
    // (a reply, the next request): wait first. Inside a record the rest is
    // on its way or already there: receive first.
    const bool between_records = in_end_of_data_ == in_buffer_ && last_fragment_ && fragment_not_read_ == 0;
    const ESL_UINT32 n = between_records ? transport_->read_waiting(in_end_of_data_, room)
                                         : transport_->read(in_end_of_data_, room);
    ESL_ASSERT_MEM(n >= 1 && n <= room);
    in_end_of_data_ += n;
}

void XRPC_TCP_Stream::read_fragment_header()
{
    // The header may arrive in pieces, and refill adds to the bytes already held.
    while (held() < 4)
        refill();
    const ESL_UINT32 header = load_be(in_current_);
    in_current_ += 4;
    last_fragment_ = (header & RM_LAST_FRAGMENT) != 0;
    fragment_not_read_ = header & ~RM_LAST_FRAGMENT;
    // Counts headers of length 0 across record borders as well. Only a fragment with data resets
    // the count, so a peer sending nothing but empty fragments cannot keep a read going forever.
    if (fragment_not_read_ != 0)
        empty_in_a_row_ = 0;
    else if (++empty_in_a_row_ > empty_budget)
        throw_comm_error("XRPC_TCP_Stream::read_fragment_header, empty fragments", WSAECONNABORTED);
    if (const ESL_Debug_Group& log = XRPC_Debug_xrpc(); log.accepts(3))
        ESL_Debug_Print(log, 3, "TCPStr.0x%x, recv fragment %ld, %s\n", (unsigned)(uintptr_t)this,
                        (long)fragment_not_read_, last_fragment_ ? "L" : "");
}

ESL_UINT32 XRPC_TCP_Stream::get_long()
{
    // The quick way needs the whole unit inside both the fragment and the buffer. Otherwise
    // get_bytes collects it, even across a header: 12 34 in one fragment and 56 78 in the next
    // give 0x12345678.
    if (fragment_not_read_ >= 4 && held() >= 4)
    {
        const ESL_UINT32 v = load_be(in_current_);
        in_current_ += 4;
        fragment_not_read_ -= 4;
        return v;
    }
    unsigned char unit[4];
    get_bytes(unit, 4);
    return load_be(unit);
}

void XRPC_TCP_Stream::get_bytes(void* p, ESL_UINT32 count)
{
    unsigned char* dst = static_cast<unsigned char*>(p);
    while (count)
    {
        // After end_of_input nothing of a fragment is left, so the first read of the next record
        // fetches its header here.
        if (fragment_not_read_ == 0)
        {
            read_fragment_header();
            continue;
        }
        ESL_UINT32 avail = held();
        if (avail == 0)
        {
            const ESL_UINT32 wanted = count < fragment_not_read_ ? count : fragment_not_read_;
            if (wanted >= in_size / 2)
            {
                // A long run of data: straight into place, no copy.
                const ESL_UINT32 n = transport_->read(dst, wanted);
                ESL_ASSERT_MEM(n >= 1 && n <= wanted);
                dst += n;
                count -= n;
                fragment_not_read_ -= n;
                continue;
            }
            refill();
            avail = held();
        }
        ESL_ASSERT_MEM(avail);
        ESL_UINT32 n = count < avail ? count : avail;
        // Held bytes beyond the fragment are the next header and its data, and must stay in the
        // buffer.
        if (n > fragment_not_read_)
            n = fragment_not_read_;
        memcpy(dst, in_current_, n);
        in_current_ += n;
        dst += n;
        count -= n;
        fragment_not_read_ -= n;
    }
}

// Skips to the end of the current record, reading further fragments as needed. At a record border,
// as on a new stream, it returns at once without reading.
void XRPC_TCP_Stream::end_of_input()
{
    for (;;)
    {
        while (fragment_not_read_)
        {
            if (!held())
                refill();
            ESL_UINT32 n = held();
            if (n > fragment_not_read_)
                n = fragment_not_read_;
            in_current_ += n;
            fragment_not_read_ -= n;
        }
        if (last_fragment_)
            return;
        read_fragment_header();
    }
}

// ---- hand-over ----------------------------------------------------------------

std::vector<unsigned char> XRPC_TCP_Stream::take_read_ahead()
{
    // Finishes the current record first, so that the bytes handed over begin at a record border.
    end_of_input();
    std::vector<unsigned char> bytes(in_current_, in_end_of_data_);
    // The bytes now belong to the caller; leaving them here would decode them twice.
    in_current_ = in_end_of_data_ = in_buffer_;
    return bytes;
}

void XRPC_TCP_Stream::give_read_ahead(const std::vector<unsigned char>& bytes)
{
    // Bytes can be taken over only between records with nothing held, because they would otherwise
    // replace unread input or be counted as part of a fragment.
    ESL_ASSERT_MEM(held() == 0 && fragment_not_read_ == 0 && last_fragment_);
    ESL_ASSERT_MEM(bytes.size() <= in_size);
    in_current_ = in_buffer_;
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!bytes.empty())
        memcpy(in_buffer_, bytes.data(), bytes.size());
    in_end_of_data_ = in_buffer_ + bytes.size();
}
