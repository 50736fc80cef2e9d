#pragma once

// The servant of DCX2UI (module 0xFD) on the companion server: members 1
// to 8 ask the client program through a DCX_Request and answer what it
// wrote, or the member's failure answer (-1, 0, false or "Error") when the
// request fails or is not answered in time; member 9 answers true at once.
//
// The server's factory makes one per connection; on_release destroys it
// when its connection ends. No data; runs on its connection's thread.

#include "IPC_DCX.h"

class XRPC_Dispatcher;

class DCX2UI_impl final : public DCX2UI
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher* dispatcher);

    void on_release() override;

    ESL_INT32 Request1(IPC_DCX2UI::cparm* argument) override;
    ESL_INT32 Request2(IPC_DCX2UI::cparm* argument) override;
    char* Request3(IPC_DCX2UI::cparm* argument) override;
    bool Request4(IPC_DCX2UI::cparm* argument) override;
    bool Request5(IPC_DCX2UI::cparm* argument) override;
    bool Request6(IPC_DCX2UI::cparm* argument) override;
    char* Request7(IPC_DCX2UI::cparm* argument) override;
    char* Request8(IPC_DCX2UI::cparm* argument) override;
    bool Request9() override;

private:
    DCX2UI_impl() = default;
    ~DCX2UI_impl() override = default;
};

// The module definition the companion server serves.
const XRPC_Module_Def* DCX2UI_Module_Definition();
