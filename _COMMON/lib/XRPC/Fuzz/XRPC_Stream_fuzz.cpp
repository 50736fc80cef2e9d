// Hostile bytes into the reading side of an XRPC connection: record marking
// (any fragment sizes, cut at any read size), the message header, a bounded
// string, an unbounded string and an array of records that own strings,
// then the free pass. Errors are expected; crashes, leaks and undefined
// behaviour are not.

#include <stddef.h>
#include <stdint.h>

#include "ESL_Object_Manager.h"
#include "Memory_Transport.h"
#include "XDR.h"
#include "XRPC_Errors.h"
#include "XRPC_TCP_Stream.h"
#include "xrpc_header.h"

namespace
{

struct Named
{
    char* name;
    ESL_INT32 value;
};

int XDR_Named(XDR_Stream* s, Named* p)
{
    XDR_string(s, &p->name, 256);
    return XDR_int(s, &p->value);
}

struct Message
{
    xrpc_header header;
    char* bounded;
    char* unbounded;
    ESL_UINT32 count;
    Named* items;
    ESL_UINT32 length;
    unsigned char* block;
};

int XDR_Message_Body(XDR_Stream* s, Message* m)
{
    XDR_string(s, &m->bounded, 1024);
    XDR_array(s, reinterpret_cast<void**>(&m->items), &m->count, 100000, sizeof(Named),
              XDR_Proc<Named, XDR_Named>);
    XDR_bytes(s, &m->block, &m->length, 0xFFFFFFFFu);
    return XDR_wrapstring(s, &m->unbounded);
}

bool started = false;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!started)
    {
        ESL_Object_Manager::start(); // kept for the whole run
        started = true;
    }
    if (size < 1)
        return 0;
    Memory_Transport transport;
    transport.read_limit = data[0] ? data[0] : 4096;
    transport.input.assign(data + 1, data + size);
    XRPC_TCP_Stream stream(&transport);
    stream.set_op(XDR_Stream::DECODE);
    for (int record = 0; record < 8; ++record)
    {
        Message m{};
        try
        {
            stream.end_of_input();
            XDR_xrpc_header(&stream, &m.header);
            XDR_Message_Body(&stream, &m);
        }
        catch (const XRPC_Communication_Error&)
        {
            XDR_Free(&m, XDR_Proc<Message, XDR_Message_Body>);
            break;
        }
        catch (const XRPC_Error&)
        {
        }
        XDR_Free(&m, XDR_Proc<Message, XDR_Message_Body>);
    }
    return 0;
}
