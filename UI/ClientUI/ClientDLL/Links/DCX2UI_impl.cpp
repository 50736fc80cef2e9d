#include "DCX2UI_impl.h"

#include "DCX_Request.h"
#include "XRPC_Memory.h"

namespace
{

// Request kinds of the members; members 7 and 8 both ask kind 5.
enum : ESL_UINT32
{
    kind_number = 0,
    kind_yes_no_number = 1,
    kind_text = 2,
    kind_yes_no_4 = 3,
    kind_yes_no_5 = 4,
    kind_text_7_8 = 5,
    kind_yes_no_6 = 6
};

ESL_INT32 Ask_Number(ESL_UINT32 kind, IPC_DCX2UI::cparm* argument)
{
    DCX_Request request(kind, argument);
    return request.ask() ? request.number() : -1;
}

bool Ask_Yes_No(ESL_UINT32 kind, IPC_DCX2UI::cparm* argument)
{
    DCX_Request request(kind, argument);
    return request.ask() && request.yes_no();
}

char* Ask_Text(ESL_UINT32 kind, IPC_DCX2UI::cparm* argument)
{
    DCX_Request request(kind, argument);
    return request.ask() ? request.text() : XRPC_StrDup("Error");
}

typedef DCX2UI_Module<&DCX2UI_impl::create> DCX2UI_Definition;

} // namespace

const XRPC_Module_Def* DCX2UI_Module_Definition()
{
    return &DCX2UI_Definition::definition;
}

XRPC_Interface* DCX2UI_impl::create(XRPC_Dispatcher*)
{
    return new DCX2UI_impl;
}

void DCX2UI_impl::on_release()
{
    delete this;
}

ESL_INT32 DCX2UI_impl::Request1(IPC_DCX2UI::cparm* argument)
{
    return Ask_Number(kind_number, argument);
}

ESL_INT32 DCX2UI_impl::Request2(IPC_DCX2UI::cparm* argument)
{
    return Ask_Yes_No(kind_yes_no_number, argument) ? 1 : 0;
}

char* DCX2UI_impl::Request3(IPC_DCX2UI::cparm* argument)
{
    return Ask_Text(kind_text, argument);
}

bool DCX2UI_impl::Request4(IPC_DCX2UI::cparm* argument)
{
    return Ask_Yes_No(kind_yes_no_4, argument);
}

bool DCX2UI_impl::Request5(IPC_DCX2UI::cparm* argument)
{
    return Ask_Yes_No(kind_yes_no_5, argument);
}

bool DCX2UI_impl::Request6(IPC_DCX2UI::cparm* argument)
{
    return Ask_Yes_No(kind_yes_no_6, argument);
}

char* DCX2UI_impl::Request7(IPC_DCX2UI::cparm* argument)
{
    return Ask_Text(kind_text_7_8, argument);
}

char* DCX2UI_impl::Request8(IPC_DCX2UI::cparm* argument)
{
    return Ask_Text(kind_text_7_8, argument);
}

bool DCX2UI_impl::Request9()
{
    return true;
}
