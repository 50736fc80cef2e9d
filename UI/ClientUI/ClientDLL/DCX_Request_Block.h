#pragma once

// The request block of DLLMSG_DCX_REQUEST (LPARAM): what the library asks
// the client program on behalf of the companion application, and where the
// program writes its answer. Both sides read it by position, so its layout
// is fixed: packed, little-endian, 269 bytes.
//
// The program answers by writing the answer field of the kind, then
// setting the event (SetEvent on the handle the field holds). The block and
// the event stay valid until then, even when the library has stopped
// waiting; an answer after that is discarded.

#include "ESL_Config.h"

#pragma pack(push, 1)
struct DCX_Request_Block
{
    ESL_UINT32 kind;  // 0 to 6, by the library
    ESL_UINT32 event; // the platform handle of an auto-reset event
    ESL_INT32 number; // kind 0
    ESL_UINT8 yes_no; // kinds 1, 3, 4 and 6: 0 or 1
    char text[256];   // kinds 2 and 5: at most 255 characters and a zero
};
#pragma pack(pop)

static_assert(sizeof(DCX_Request_Block) == 269, "the request block is read by position");
