// Client session records: the bind union, its setter and checked accessor
// (the one union with them), the command body's empty arms, the enum texts
// and the masked password.

#include "IPC_ClientTypes.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"
#include "XDR.h"

#include "qvplatform/win_debug.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace ipc_checks;

namespace
{

// Keeps the text of every message box and answers Ignore.
class Client_Types_Recorder final
{
public:
    Client_Types_Recorder() { previous_ = QvSetMessageBoxHandler(&Client_Types_Recorder::record, this); }
    ~Client_Types_Recorder() { QvSetMessageBoxHandler(previous_, nullptr); }
    Client_Types_Recorder(const Client_Types_Recorder&) = delete;
    Client_Types_Recorder& operator=(const Client_Types_Recorder&) = delete;

    std::vector<std::string> texts;

private:
    static int record(HWND, const char* text, const char*, UINT, void* context)
    {
        static_cast<Client_Types_Recorder*>(context)->texts.push_back(text);
        return IDIGNORE;
    }

    QV_MESSAGE_BOX_HANDLER previous_ = nullptr;
};

template <class U>
constexpr bool has_type_setter = requires(U& u) { u.set_Type(decltype(u.Type){}); };
template <class U>
constexpr bool has_info_type_setter = requires(U& u) { u.set_InfoType(decltype(u.InfoType){}); };

} // namespace

TEST(IpcClientTypes, BindRequestStartsInvalidAndContactArmStartsAsNullId)
{
    t_bind_req request;
    EXPECT_EQ(request.bind_info.bind_type, BIND_INVALID);

    t_bind_info info;
    info.set_bind_type(BIND_CONTACT_ID);
    EXPECT_EQ(info.contact_id().boxID, 0u);
    EXPECT_EQ(info.contact_id().dbID, -1);
    EXPECT_EQ(ipc_encode(XDR_t_bind_info, info), units({2, 0, 0xFFFFFFFF}));
}

TEST(IpcClientTypes, CheckedContactAccessorNamesItsUnitAndTheCondition)
{
    Client_Types_Recorder boxes;
    t_bind_req request; // the setter with BIND_INVALID: nothing to check
    EXPECT_EQ(request.bind_info.bind_type, BIND_INVALID);
    t_bind_info info;
    info.set_bind_type(BIND_CONTACT_ID); // the arm is selected: the check holds
    EXPECT_TRUE(boxes.texts.empty());

    info.bind_type = BIND_DEVICE_ID;
    DB_ID& arm = info.checked_contact_id(); // Ignore goes on behind the check
    EXPECT_EQ(&arm, &info.contact_id());
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string& text = boxes.texts[0];
    const std::string start = "Assertion failed:\nfile '_COMMON/IPC/IPC_ClientTypes.cpp'\nline ";
    const std::string end = "\nCondition: 'bind_type == BIND_CONTACT_ID'";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
}

TEST(IpcClientTypes, OnlyTheBindAndForceUnionsHaveConstructorsAndOnlyBindASetter)
{
    static_assert(!std::is_aggregate_v<t_bind_info>);
    static_assert(!std::is_aggregate_v<TCC_ForceSessionControlInfo>);
    // Every other union is a plain aggregate, ids in its arms included.
    static_assert(std::is_aggregate_v<TCC_3rdPartyInfoBody>);
    static_assert(std::is_aggregate_v<CLNT_Body>);
    static_assert(!has_info_type_setter<TCC_3rdPartyInfoBody>);
    static_assert(!has_type_setter<TCC_ForceSessionControlInfo>);
    static_assert(std::is_trivially_copyable_v<t_bind_info>);

    TCC_ForceSessionControlInfo force;
    force.Force = TCC_FSCT_FORCE;
    force = TCC_ForceSessionControlInfo();
    EXPECT_EQ(force.Force, TCC_FSCT_USE_USER_PREF);

    TCC_3rdPartyInfoBody body{};
    body.InfoType = TCC_3rdType_CallFrom; // no setter: the id arm is zero bytes, not the null id
    EXPECT_EQ(ipc_encode(XDR_TCC_3rdPartyInfoBody, body), units({1, 0, 0}));
}

TEST(IpcClientTypes, BindInfoWithoutArmIsOneUnitAndValueThreeFails)
{
    t_bind_info none;
    EXPECT_EQ(ipc_encode(XDR_t_bind_info, none), units({0}));

    t_bind_info bad;
    bad.bind_type = static_cast<t_bind_type>(3);
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_bind_info, bad); }), "invalid_union");
    // The routine on a free stream checks the discriminant too (as an
    // argument holder runs it); t_bind_info_Free itself is empty, because
    // the union owns no heap member.
    EXPECT_EQ(xdr_error([&] { XDR_Free(&bad, &XDR_Proc<t_bind_info, XDR_t_bind_info>); }),
              "invalid_union");
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      t_bind_info in;
                      ipc_decode(XDR_t_bind_info, units({3}), in);
                  }),
              "invalid_union");
}

TEST(IpcClientTypes, CommandBodyCarriesOnlyTheOpCodeForAlertConnectAndDisc)
{
    struct Case
    {
        ESL_INT32 op_code;
        const char* error;
        size_t units;
    };
    const Case cases[] = {
        {CLNT_SETUP, "none", 0}, {CLNT_ALERT, "none", 1},   {CLNT_CONNECT, "none", 1},
        {CLNT_DISC, "none", 1},  {CLNT_MESSAGE, "none", 0}, {0, "invalid_union", 0},
        {6, "invalid_union", 0},
    };
    for (const Case& c : cases)
    {
        CLNT_Body body;
        body.OpCode = static_cast<CLNT_OpCode>(c.op_code);
        Bytes wire;
        EXPECT_EQ(xdr_error([&] { wire = ipc_encode(XDR_CLNT_Body, body); }), c.error) << c.op_code;
        if (c.units)
        {
            EXPECT_EQ(wire, units({static_cast<ESL_UINT32>(c.op_code)})) << c.op_code;
        }
    }

    CLNT_Body message;
    message.OpCode = CLNT_MESSAGE;
    message.Message().Line = 2;
    strcpy(message.Message().Message, "hi");
    EXPECT_EQ(ipc_encode(XDR_CLNT_Body, message), units({5, 2, 2, 0x68690000}));
}

TEST(IpcClientTypes, EnumTextsKeepThePbxSpellings)
{
    EXPECT_STREQ(__E2S_Login_Result(Login_ForceChangePassword), "Login_ForceChangePassword");
    EXPECT_STREQ(__E2S_Login_Result(static_cast<Login_Result>(99)), "<Unknown:Login_Result>");
    EXPECT_STREQ(__E2S_Client_Presence(Client_Avaliable), "Client_Avaliable");
    EXPECT_STREQ(__E2S_Client_Presence(Client_NotAvaliable), "Client_NotAvaliable");
    EXPECT_STREQ(__E2S_Bind_Result(Bind_Divice_OOS), "Bind_Divice_OOS");
    // Bit values: a combination has no text.
    EXPECT_STREQ(__E2S_TURM_LoginSource(LOSO_ALL), "LOSO_ALL");
    EXPECT_STREQ(__E2S_TURM_LoginSource(static_cast<TURM_LoginSource>(3)),
                 "<Unknown:TURM_LoginSource>");
}

TEST(IpcClientTypes, LoginPrinterMasksThePassword)
{
    t_login_info login{};
    strcpy(login.Login, "alice");
    strcpy(login.Password, "hunter2");
    Line_Printer printer;
    print_t_login_info(&printer, "login", &login);
    EXPECT_TRUE(printer.has_line("Login=alice"));
    EXPECT_FALSE(printer.contains("hunter2"));
    // Appended piece by piece: GCC 12 takes the + of a temporary for an
    // out-of-bounds copy in optimised builds.
    std::string masked = "Password=";
    masked += IPC_SECRET_MASK;
    EXPECT_TRUE(printer.has_line(masked));
}
