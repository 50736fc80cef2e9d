#pragma once

// The XDR stream of an XRPC connection: ONC RPC record marking over a
// transport. A record is one or more fragments; each fragment is a 4-byte
// big-endian header (bit 31: last fragment of the record, bits 30-0: data
// bytes) followed by its data. This stream never sends more than 4092 data
// bytes in one fragment and never sends an empty fragment; it reads
// fragments of any size, empty ones included, but only empty_budget of
// them in a row: a peer that sends nothing but empty fragments (hostile
// or broken) would keep the reader busy without end, so the next one is a
// communication error and the connection is given up.
//
// Writing: full fragments are gathered and written together with the last
// one, so most records leave in one transport write (the bytes are those of
// one write per fragment). Reading: the stream reads ahead what the
// transport has, across fragment and record borders; bytes of the next
// record stay buffered for the next decode. Reading does not stop at a
// record border by itself: the record-level code calls end_of_input()
// before each new header.
//
// Owned by one connection and used by one thread at a time; it does not
// own the transport, but its destructor calls the transport's close().
// Transport failures arrive as XRPC_Communication_Error; the stream's
// state is then undefined and the owner gives the connection up.

#include <vector>

#include "ESL_Config.h"
#include "XDR_Stream.h"

class XRPC_Transport;

const ESL_UINT32 RM_LAST_FRAGMENT = 0x80000000u;
const ESL_UINT32 RM_FRAGMENT_SIZE = 4096;                  // header + data
const ESL_UINT32 RM_FRAGMENT_DATA = RM_FRAGMENT_SIZE - 4;  // 4092

class XRPC_TCP_Stream final : public XDR_Stream
{
public:
    explicit XRPC_TCP_Stream(XRPC_Transport* transport); // starts as ENCODE
    ~XRPC_TCP_Stream() override;

    // Switching to ENCODE drops output of an unfinished record that has not
    // been sent yet (an encode that failed half-way), so the next record
    // starts clean. When part of that record has already gone, nothing can
    // end it so that the peer refuses it, and a new record would travel
    // inside it: the stream is broken for writing and raises
    // XRPC_Communication_Error from then on.
    void set_op(ESL_UINT32 operation) override;
    // Part of the record being written has been sent and its last fragment
    // has not: an encode that fails now leaves the stream broken.
    bool record_partly_sent() const { return out_sent_part_; }

    // Hand-over of the socket to another stream: skips the rest of the
    // record being read (end_of_input) and returns the bytes read ahead
    // beyond it, as they came (fragment headers included); the stream holds
    // nothing afterwards.
    std::vector<unsigned char> take_read_ahead();
    // The receiving stream, before its first read: those bytes are read
    // before anything else comes from the transport.
    void give_read_ahead(const std::vector<unsigned char>& bytes);
    void put_long(ESL_UINT32 value) override;
    ESL_UINT32 get_long() override;
    void put_bytes(const void* p, ESL_UINT32 count) override;
    // Runs of at least kept_least bytes are not copied: their room in the
    // output buffer stays empty and the write gathers them from where they
    // are, so only what is copied in is cleared after sending. (Below that,
    // copying and clearing cost less than the write's extra pieces.)
    void put_bytes_kept(const void* p, ESL_UINT32 count) override;
    void get_bytes(void* p, ESL_UINT32 count) override;
    void end_of_input() override;
    void end_of_output() override;

    static const ESL_UINT32 empty_budget = 16;
    static const ESL_UINT32 kept_least = 4096;

private:
    // Fragments written together; a record longer than this leaves in
    // several writes.
    static const ESL_UINT32 gather_fragments = 8;
    static const ESL_UINT32 out_size = gather_fragments * RM_FRAGMENT_SIZE;
    static const ESL_UINT32 in_size = gather_fragments * RM_FRAGMENT_SIZE;

    // A run sent from its own memory: its place in the output buffer.
    struct Kept_Run
    {
        ESL_UINT32 offset;
        ESL_UINT32 size;
        const unsigned char* data;
    };
    // Beyond these in one write, runs are copied.
    static const ESL_UINT32 kept_most = 16;

    void flush(bool last);              // closes the current fragment
    void write_out();                   // sends every closed fragment
    void refill();                      // at least one more byte into the input buffer
    void wipe_out(ESL_UINT32 length);   // zeroes the first length bytes of the output buffer
    void read_fragment_header();
    ESL_UINT32 held() const { return static_cast<ESL_UINT32>(in_end_of_data_ - in_current_); }

    XRPC_Transport* transport_;         // not owned

    unsigned char out_buffer_[out_size];
    unsigned char* out_;                // the current fragment's reserved header
    unsigned char* out_current_;        // next free byte
    unsigned char* out_end_;            // end of the current fragment
    bool out_sent_part_ = false;        // part of the record being written has gone
    Kept_Run kept_[kept_most];          // in buffer order, none overlapping
    ESL_UINT32 kept_count_ = 0;

    unsigned char in_buffer_[in_size];
    unsigned char* in_current_;         // next unread byte (data or a fragment header)
    unsigned char* in_end_of_data_;     // end of the bytes held
    bool last_fragment_ = true;         // the fragment being read ends its record
    ESL_UINT32 fragment_not_read_ = 0;  // data bytes of that fragment not yet taken
    ESL_UINT32 empty_in_a_row_ = 0;     // empty fragment headers since the last data
};
