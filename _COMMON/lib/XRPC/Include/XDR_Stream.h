#pragma once

// The abstract XDR stream under every XDR routine. One routine per type does
// all three jobs of the type; which one is the stream's operation:
// XDR_Stream::ENCODE (memory to stream), DECODE (stream to memory) or FREE
// (owned memory is released; nothing moves). Units are 4 bytes, big-endian
// on the wire; the stream converts to and from host order.
//
// A stream is used by one thread at a time; its owner guarantees that.
// Failures are exceptions (XRPC_Communication_Error from the transport,
// XRPC_XDR_Error for malformed data).

#include "ESL_Config.h"

class XDR_Stream
{
public:
    enum Operation : ESL_UINT32
    {
        ENCODE = 0,
        DECODE = 1,
        FREE = 2
    };

    explicit XDR_Stream(ESL_UINT32 operation) : operation_(operation) {}

    XDR_Stream(const XDR_Stream&) = delete;
    XDR_Stream& operator=(const XDR_Stream&) = delete;

    // Virtual slots in this order.
    virtual void set_op(ESL_UINT32 operation) { operation_ = operation; }
    virtual void put_long(ESL_UINT32 value) = 0;          // one unit
    virtual ESL_UINT32 get_long() = 0;                    // one unit
    virtual void put_bytes(const void* p, ESL_UINT32 count) = 0;
    virtual void get_bytes(void* p, ESL_UINT32 count) = 0; // exactly count bytes
    virtual void end_of_input() = 0;   // drops what is left of the record being read
    virtual void end_of_output() = 0;  // closes the record being written and sends it
    virtual ~XDR_Stream() {}
    // As put_bytes, for bytes that stay where they are, unchanged, until the
    // record is sent or given up (a text or block of the record's own): a
    // stream may send them from there instead of copying them.
    virtual void put_bytes_kept(const void* p, ESL_UINT32 count) { put_bytes(p, count); }

    ESL_UINT32 operation() const { return operation_; }

protected:
    ESL_UINT32 operation_;
};

// The stream of one free pass: operation fixed at FREE, nothing is read or
// written, get_long returns 0. Built on the stack for the pass.
class __free_xdr_stream final : public XDR_Stream
{
public:
    __free_xdr_stream() : XDR_Stream(FREE) {}

    void put_long(ESL_UINT32) override {}
    ESL_UINT32 get_long() override { return 0; }
    void put_bytes(const void*, ESL_UINT32) override {}
    void get_bytes(void*, ESL_UINT32) override {}
    void end_of_input() override {}
    void end_of_output() override {}
};

// An XDR routine: (stream, object). Its result carries no meaning.
typedef int (*xdrproc)(XDR_Stream* s, void* object);

// Adapts a typed routine to xdrproc without calling through a mismatched
// function type: XDR_Proc<T, XDR_T>.
template <class T, int (*Routine)(XDR_Stream*, T*)> int XDR_Proc(XDR_Stream* s, void* object)
{
    return Routine(s, static_cast<T*>(object));
}
