#include "testing/TestSupport.h"

#include <set>
#include <string>

namespace
{
struct Profile
{
    Sdf_st_initData* data = nullptr;
    Profile() { EXPECT_TRUE(sdf_ivk_uaInitInitData(&data, nullptr)); }
    ~Profile() { sdf_ivk_uaFreeInitData(data); }
};

Sdf_ty_s8bit* fixedCallId(Sdf_st_initData*)
{
    return sdf_strdup("fixed@host");
}
} // namespace

TEST(InitData, DefaultsAreSetReadBackAndCopiedPerCall)
{
    Profile profile;
    Sdf_st_initData* p = profile.data;
    ASSERT_TRUE(sdf_ivk_uaSetDefaultFrom(p, "\"Desk 201\"", "201@10.0.0.1", 0, "sip", nullptr));
    ASSERT_TRUE(sdf_ivk_uaAddDefaultContact(p, nullptr, "201@10.0.0.7", 5060, "sip", nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetDefaultTransport(p, "10.0.0.7", 5060, nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetDefaultOutboundProxy(p, "10.0.0.1", 0, nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetDefaultRegistrar(p, "10.0.0.1", 5080, nullptr));
    for (const char* method : {"INVITE", "BYE", "CANCEL"})
        ASSERT_TRUE(sdf_ivk_uaAddDefaultHeader(p, "Allow", method, Sdf_co_true, nullptr));
    ASSERT_TRUE(sdf_ivk_uaAddDefaultHeader(p, "User-Agent", "Kovrin Windows Softphone ", Sdf_co_true,
                                           nullptr));

    Sdf_st_nameInfo* from = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetFromInfoFromInitData(p, &from, nullptr));
    EXPECT_STREQ(from->pName, "\"Desk 201\"");
    EXPECT_STREQ(from->pAddress, "201@10.0.0.1");
    EXPECT_EQ(from->dPort, 0);
    sdf_ivk_uaFreeNameInfo(from);
    Sdf_st_transportInfo* proxy = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetOutboundProxyInfoFromInitData(p, &proxy, nullptr));
    EXPECT_STREQ(proxy->pIp, "10.0.0.1");
    EXPECT_EQ(proxy->dPort, 5060); // 0 means the SIP port
    sdf_ivk_uaFreeTransportInfo(proxy);
    const char* allow = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetDefaultHeaderFromInitData(p, "allow", &allow, nullptr));
    EXPECT_STREQ(allow, "INVITE, BYE, CANCEL");

    // A call gets its own copy; a later change of the profile leaves it alone.
    Sdf_st_callObject* call = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
    Sdf_st_initData* copy = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitInitData(&copy, nullptr));
    ASSERT_TRUE(sdf_ivk_uaCloneInitData(copy, p, nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, copy, nullptr));
    sdf_ivk_uaFreeInitData(copy);
    ASSERT_TRUE(sdf_ivk_uaSetDefaultOutboundProxy(p, "10.0.0.2", 5060, nullptr));
    Sdf_st_initData* own = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetInitDataFromCallObject(call, &own, nullptr));
    ASSERT_TRUE(sdf_ivk_uaGetOutboundProxyInfoFromInitData(own, &proxy, nullptr));
    EXPECT_STREQ(proxy->pIp, "10.0.0.1");
    sdf_ivk_uaFreeTransportInfo(proxy);
    // With no key yet, the call's From comes from its init data.
    ASSERT_TRUE(sdf_ivk_uaGetFromInfoFromCallObject(call, &from, nullptr));
    EXPECT_STREQ(from->pAddress, "201@10.0.0.1");
    sdf_ivk_uaFreeNameInfo(from);
    sdf_ivk_uaFreeInitData(own);
    sdf_ivk_uaFreeCallObject(&call);
}

TEST(InitData, MissingPartsAndUnsafeTextAreReported)
{
    Profile profile;
    Sdf_st_error err{};
    Sdf_st_transportInfo* info = nullptr;
    EXPECT_FALSE(sdf_ivk_uaGetRegistrarInfoFromInitData(profile.data, &info, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
    // Text that would end a header line early is refused.
    EXPECT_FALSE(sdf_ivk_uaAddDefaultHeader(profile.data, "X-A", "1\r\nX-B: 2", Sdf_co_false, &err));
    EXPECT_FALSE(sdf_ivk_uaSetDefaultFrom(profile.data, "a\r\n", "201@h", 0, "sip", &err));
    EXPECT_FALSE(sdf_ivk_uaSetDefaultTag(profile.data, "a;b", &err));
    EXPECT_EQ(err.errCode, Sdf_en_invalidParamError);
}

TEST(InitData, IdentifiersComeFromRandomOctets)
{
    Profile profile;
    ASSERT_TRUE(sdf_ivk_uaSetDefaultTransport(profile.data, "10.0.0.7", 5060, nullptr));
    ASSERT_TRUE(sdf_ivk_uaSetDefaultTag(profile.data, "kp", nullptr));
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i)
    {
        char* callId = nullptr;
        char* tag = nullptr;
        char* branch = nullptr;
        ASSERT_TRUE(sdf_ivk_uaGenerateCallId(profile.data, &callId, nullptr));
        ASSERT_TRUE(sdf_ivk_uaGenerateTag(profile.data, &tag, nullptr));
        ASSERT_TRUE(sdf_ivk_uaGenerateBranch(&branch, nullptr));
        const std::string c = callId, t = tag, b = branch;
        EXPECT_EQ(c.size(), 32u + 9u); // 32 hex digits, "@10.0.0.7"
        EXPECT_EQ(c.substr(32), "@10.0.0.7");
        EXPECT_EQ(t.rfind("kp", 0), 0u);
        EXPECT_EQ(t.size(), 2u + 16u);
        EXPECT_EQ(b.rfind("z9hG4bK", 0), 0u); // RFC 3261 magic cookie
        EXPECT_EQ(b.size(), 7u + 32u);
        EXPECT_EQ(c.find_first_not_of("0123456789abcdef"), 32u);
        seen.insert(c);
        seen.insert(b);
        sdf_memfree(callId);
        sdf_memfree(tag);
        sdf_memfree(branch);
    }
    EXPECT_EQ(seen.size(), 100u);
    ASSERT_TRUE(sdf_ivk_uaSetDefaultCallIdGenerator(profile.data, fixedCallId, nullptr));
    char* callId = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGenerateCallId(profile.data, &callId, nullptr));
    EXPECT_STREQ(callId, "fixed@host");
    sdf_memfree(callId);
}
