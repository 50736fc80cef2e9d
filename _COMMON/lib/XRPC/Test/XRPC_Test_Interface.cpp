#include "XRPC_Test_Interface.h"

#include "XDR.h"
#include "XRPC_Memory.h"

std::atomic<int> Test_Servant::created{0};
std::atomic<int> Test_Servant::released{0};
std::atomic<ESL_UINT32> Test_Servant::last_notify{0};
ESL_Event* Test_Servant::notified = nullptr;

int XDR_test_echo_arg(XDR_Stream* s, char** p)
{
    return XDR_string(s, p, TEST_ECHO_MAX);
}

int XDR_test_echo_result(XDR_Stream* s, char** p)
{
    return XDR_wrapstring(s, p);
}

char* Test_Interface_Proxy::echo(const char* text)
{
    char* argument = const_cast<char*>(text);
    char* result = nullptr;
    try
    {
        connection_->call(TEST_ECHO_ID, TEST_HASH, &result, XDR_Proc<char*, XDR_test_echo_result>, &argument,
                          XDR_Proc<char*, XDR_test_echo_arg>, 0);
    }
    catch (...)
    {
        XDR_Free(&result, XDR_Proc<char*, XDR_test_echo_result>);
        throw;
    }
    return result;
}

void Test_Interface_Proxy::notify(ESL_UINT32 value)
{
    connection_->call(TEST_NOTIFY_ID, TEST_HASH, nullptr, XDR_void, &value, XDR_Proc<ESL_UINT32, XDR_u_int>,
                      XRPC_ONE_WAY);
}

char* Test_Servant::echo(const char* text)
{
    return XRPC_StrDup(text);
}

void Test_Servant::notify(ESL_UINT32 value)
{
    last_notify = value;
    if (notified)
        notified->set();
}

namespace
{

// Frees what it holds when the skeleton leaves, after the reply.
struct String_Holder
{
    char* text = nullptr;
    ~String_Holder() { XDR_Free_Catching(&text, XDR_Proc<char*, XDR_test_echo_result>); }
};

void Test_Skeleton_echo(XRPC_Call_Context* context, XRPC_Interface* servant)
{
    String_Holder argument, result;
    context->get_args(&argument.text, XDR_Proc<char*, XDR_test_echo_arg>);
    result.text = static_cast<Test_Interface*>(servant)->echo(argument.text);
    context->reply(&result.text, XDR_Proc<char*, XDR_test_echo_result>);
}

void Test_Skeleton_notify(XRPC_Call_Context* context, XRPC_Interface* servant)
{
    ESL_UINT32 value = 0;
    context->get_args(&value, XDR_Proc<ESL_UINT32, XDR_u_int>);
    static_cast<Test_Interface*>(servant)->notify(value);
}

XRPC_Interface* Test_Factory(XRPC_Dispatcher*)
{
    return new Test_Servant;
}

const XRPC_Member_Def test_members[3] = {{nullptr, 0}, {Test_Skeleton_echo, 0}, {Test_Skeleton_notify, 1}};
const XRPC_Interface_Def test_interfaces[2] = {{0, nullptr, nullptr, 0}, {3, Test_Factory, test_members, TEST_HASH}};

} // namespace

const XRPC_Module_Def Test_Module_Def = {XRPC_MODULE_DEF_MAGIC, TEST_MODULE, 2, test_interfaces};
