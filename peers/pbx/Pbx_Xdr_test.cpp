#include "Pbx_Xdr.h"

#include <gtest/gtest.h>

#include "ESL_Object_Manager.h"
#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "XRPC_Errors.h"

namespace
{

// XDR errors print through the debug manager.
class Foundation_Environment final : public testing::Environment
{
public:
    void SetUp() override { ESL_Object_Manager::start(); }
    void TearDown() override { ESL_Object_Manager::stop(); }
};
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new Foundation_Environment);

TEST(PbxXdr, HexRoundTripAndRefusals)
{
    Pbx_Bytes bytes;
    ASSERT_TRUE(Pbx_Unhex("00ff7A", &bytes));
    EXPECT_EQ(bytes, (Pbx_Bytes{0x00, 0xFF, 0x7A}));
    EXPECT_EQ(Pbx_Hex(bytes), "00ff7a");
    EXPECT_TRUE(Pbx_Unhex("", &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(Pbx_Unhex("abc", &bytes));
    EXPECT_FALSE(Pbx_Unhex("zz", &bytes));
}

TEST(PbxXdr, DecodeUsesEveryByte)
{
    t_client_time time;
    time.seconds = 5;
    time.milliseconds = 6;
    Pbx_Bytes bytes = Pbx_Xdr_Encode(&time, &XDR_Proc<t_client_time, XDR_t_client_time>);
    EXPECT_EQ(Pbx_Hex(bytes), "0000000500000006");
    t_client_time back;
    Pbx_Xdr_Decode(bytes, &back, &XDR_Proc<t_client_time, XDR_t_client_time>);
    EXPECT_EQ(back.milliseconds, 6);
    bytes.push_back(0);
    EXPECT_THROW(Pbx_Xdr_Decode(bytes, &back, &XDR_Proc<t_client_time, XDR_t_client_time>), XRPC_XDR_Error);
    bytes.resize(6);
    EXPECT_THROW(Pbx_Xdr_Decode(bytes, &back, &XDR_Proc<t_client_time, XDR_t_client_time>), XRPC_XDR_Error);
}

TEST(PbxXdr, LogOnTextHidesThePasswordAndItsLength)
{
    t_login_info info;
    snprintf(info.Login, sizeof(info.Login), "al");
    snprintf(info.Password, sizeof(info.Password), "secret");
    info.ForcedLogin = true;
    const std::string text = Pbx_Login_Xdr_Text(info);
    // Login: length 2, "al" padded; then the word; then the rest.
    EXPECT_EQ(text.substr(0, 16), "00000002616c0000");
    EXPECT_EQ(text.substr(16, 10), "<password>");
    EXPECT_EQ(text.find("736563726574"), std::string::npos); // "secret"
    snprintf(info.Password, sizeof(info.Password), "other password of another length");
    EXPECT_EQ(Pbx_Login_Xdr_Text(info), text);

    const std::string printed = Pbx_Print_Record<t_login_info, &print_t_login_info>(info);
    EXPECT_EQ(printed.find("other"), std::string::npos);
    EXPECT_EQ(printed.substr(0, 37), "{Login=\"al\" Password=\"********\" Insta");
}

TEST(PbxXdr, PrintQuotesTextsAndNestsArrays)
{
    t_QVGroups_list groups;
    groups.my_id = 2;
    t_QVGroups_item items[2];
    items[0].id = 1;
    items[0].name = const_cast<char*>("a \"b\"\n");
    items[1].id = 2;
    groups.items.count = 2;
    groups.items.items = items;
    EXPECT_EQ((Pbx_Print_Record<t_QVGroups_list, &print_t_QVGroups_list>(groups)),
              "{my_id=2 items=[{id=1 name=\"a \\x22b\\x22\\x0a\"} {id=2 name=null}]}");
}

} // namespace
