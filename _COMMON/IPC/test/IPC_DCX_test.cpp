// Companion-application records: the bounds of the record text and of the
// status answer; the string results of DCX2UI members 3, 7 and 8 through
// proxy and skeleton.

#include "IPC_DCX.h"
#include "IPC_SystemTypes.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ipc_checks;

namespace
{

// Answers the string members with a text of the XRPC heap (member 7 with
// none); the skeleton owns what comes back.
class Text_Servant final : public DCX2UI
{
public:
    void on_release() override {}
    ESL_INT32 Request1(IPC_DCX2UI::cparm*) override { return 0; }
    ESL_INT32 Request2(IPC_DCX2UI::cparm*) override { return 0; }
    char* Request3(IPC_DCX2UI::cparm* argument) override
    {
        return XRPC_StrDup(argument->text_1);
    }
    bool Request4(IPC_DCX2UI::cparm*) override { return false; }
    bool Request5(IPC_DCX2UI::cparm*) override { return false; }
    bool Request6(IPC_DCX2UI::cparm*) override { return false; }
    char* Request7(IPC_DCX2UI::cparm*) override { return nullptr; }
    char* Request8(IPC_DCX2UI::cparm*) override { return XRPC_StrDup("abcde"); }
    bool Request9() override { return true; }
};

// A call context over memory: the argument comes from prepared bytes, the
// reply goes to bytes.
class Memory_Call_Context final : public XRPC_Call_Context
{
public:
    explicit Memory_Call_Context(Bytes arguments) : in_(std::move(arguments)) {}
    void get_args(void* args, xdrproc routine) override { routine(&in_, args); }
    void reply(void* result, xdrproc routine) override { routine(&out, result); }

    IPC_Memory_Stream out;

private:
    IPC_Memory_Stream in_;
};

// Answers every call with prepared reply bytes, decoded by the member's
// result routine, and keeps the call ids.
class Replying_Connection final : public XRPC_Connection
{
public:
    void on_release() override {}
    int call(ESL_UINT32 id, ESL_UINT32, void* result, xdrproc result_routine, void*, xdrproc,
             ESL_UINT32) override
    {
        ids.push_back(id);
        IPC_Memory_Stream in(reply);
        result_routine(&in, result);
        return 1;
    }

    Bytes reply;
    std::vector<ESL_UINT32> ids;
};

// code 0, text_1 "hi", text_2 and text_3 null.
Bytes hi_argument()
{
    return units({0, 2, 0x68690000, 0, 0});
}

} // namespace

TEST(IpcDCX, RecordTextOf4096BytesPassesAnd4097Fail)
{
    for (size_t n : {size_t(4096), size_t(4097)})
    {
        std::string text(n, 't');
        IPC_DCX::t_lrec record{};
        record.text = text.data();
        EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_DCX::XDR_t_lrec, record); }),
                  n == 4096 ? "none" : "invalid_size");
    }
}

TEST(IpcDCX, StatusAnswerAbove16CharactersFailsToDecode)
{
    IPC_DCX::t_DCX_stat fits{};
    ipc_decode(IPC_DCX::XDR_t_DCX_stat, units({16, 0x41414141, 0x41414141, 0x41414141, 0x41414141}),
               fits);
    EXPECT_EQ(std::string(fits.text), std::string(16, 'A'));
    IPC_DCX::t_DCX_stat_Free(&fits);

    IPC_DCX::t_DCX_stat too_long{};
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      ipc_decode(
                          IPC_DCX::XDR_t_DCX_stat,
                          units({17, 0x41414141, 0x41414141, 0x41414141, 0x41414141, 0x41000000}),
                          too_long);
                  }),
              "invalid_size");
    IPC_DCX::t_DCX_stat_Free(&too_long);
}

TEST(IpcDCX, RegistrationSendsKindAsOneSignedUnit)
{
    IPC_DCX::t_lreg registration{};
    registration.app_type = AT_QVOR;
    registration.flag = true;
    registration.kind = static_cast<IPC_DCX::t_lreg_kind>(2);
    // app_type, ip, port, process_id, param, flag, kind, text_1 (null), text_2 (null)
    EXPECT_EQ(ipc_encode(IPC_DCX::XDR_t_lreg, registration), units({36, 0, 0, 0, 0, 1, 2, 0, 0}));
}

TEST(IpcDCX, SkeletonEncodesTheServantsTextUnboundedAndFreesIt)
{
    struct Case
    {
        XRPC_Skeleton skeleton;
        Bytes reply;
    };
    const Case cases[] = {
        {&DCX2UI_Skeleton_Request3, units({2, 0x68690000})},
        {&DCX2UI_Skeleton_Request7, units({0})}, // a null text goes out as length 0
        {&DCX2UI_Skeleton_Request8, units({5, 0x61626364, 0x65000000})},
    };
    Text_Servant servant;
    for (const Case& c : cases)
    {
        Memory_Call_Context context(hi_argument());
        c.skeleton(&context, &servant);
        EXPECT_EQ(context.out.bytes, c.reply);
    }
    EXPECT_EQ(DCX2UI_Members[3].skeleton, &DCX2UI_Skeleton_Request3);
    EXPECT_EQ(DCX2UI_Members[3].flags, 0u);
}

TEST(IpcDCX, ProxyReturnsTheTextFromTheXrpcHeap)
{
    Replying_Connection connection;
    DCX2UI_Proxy proxy(&connection);
    IPC_DCX2UI::cparm argument;

    connection.reply = units({5, 0x61626364, 0x65000000});
    char* text = proxy.Request8(&argument);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abcde");
    XRPC_MemFree(text);

    connection.reply = units({0});
    text = proxy.Request3(&argument);
    ASSERT_NE(text, nullptr); // an empty text still arrives as a string
    EXPECT_STREQ(text, "");
    XRPC_MemFree(text);

    EXPECT_EQ(connection.ids, (std::vector<ESL_UINT32>{0xFD010008u, 0xFD010003u}));
}

TEST(IpcDCX, ProxyReleasesATextCutShortByTheReply)
{
    Replying_Connection connection;
    DCX2UI_Proxy proxy(&connection);
    IPC_DCX2UI::cparm argument;
    // Ten bytes announced, four sent: the block already taken for the text
    // is released again (the sanitizer build sees a leak otherwise).
    connection.reply = units({10, 0x61626364});
    EXPECT_EQ(xdr_error([&] { XRPC_MemFree(proxy.Request7(&argument)); }), "no_more_data");
}
