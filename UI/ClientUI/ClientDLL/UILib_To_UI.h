#pragma once

// The client program's resource provider: texts and two dialogs that the
// update procedure needs. The client program derives from it, hands the
// object to UDLL_SetInterfaceStub and keeps it alive until it clears it
// again; the library never deletes it.
//
// The library calls it from the thread that runs its connect (the client
// program's main thread); the client program runs the dialogs synchronised
// with its main thread. The slot order (after on_release and the
// destructor of XRPC_Interface) is part of the contract.

#include "ESL_Config.h"
#include "XRPC_Interface.h"

class UILib_To_UI : public XRPC_Interface
{
public:
    // Stores into *text a zero-terminated copy of the text of the kind
    // (1 to 10; another kind gives an empty text), allocated with
    // UDLL_XRPC_MemAlloc. The library frees it with XRPC_MemFree.
    virtual void text(char** text, ESL_UINT32 kind) = 0;
    // A yes/no confirmation; the dialog result (6 yes, 7 no).
    virtual ESL_INT32 question(const char* text) = 0;
    // An error with the button OK; the dialog result.
    virtual ESL_INT32 error_message(const char* text) = 0;
};
