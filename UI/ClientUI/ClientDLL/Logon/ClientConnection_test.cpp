#include "ClientConnection.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

TEST(LoginInfo, NameAndPasswordAreCutTo47CharactersAndTerminated)
{
    struct Case
    {
        size_t length;
        size_t kept;
    };
    for (const Case& c : {Case{0, 0}, Case{5, 5}, Case{47, 47}, Case{48, 47}, Case{100, 47}})
    {
        SCOPED_TRACE(c.length);
        t_login_info info;
        memset(info.Login, 'x', sizeof(info.Login));
        const std::string name(c.length, 'n');
        const std::string password(c.length, 'p');
        Build_Login_Info(info, name.c_str(), password.c_str(), true, MLT_Relogin, 0x7F000001);
        EXPECT_EQ(strlen(info.Login), c.kept);
        EXPECT_EQ(strlen(info.Password), c.kept);
        for (size_t i = c.kept; i < sizeof(info.Login); ++i)
            ASSERT_EQ(info.Login[i], '\0');
        EXPECT_TRUE(info.ForcedLogin);
        EXPECT_EQ(info.server_addr.ip, 0x7F000001u);
        EXPECT_EQ(info.server_addr.port, 0u);
        EXPECT_EQ(info.LoginType, MLT_Relogin);
    }
}

TEST(LoginInfo, NullTextsAreEmpty)
{
    t_login_info info;
    Build_Login_Info(info, nullptr, nullptr, false, MLT_Ordinal, 0);
    EXPECT_STREQ(info.Login, "");
    EXPECT_STREQ(info.Password, "");
}

TEST(LoginInfo, EveryLogOnSendsTheSameInstanceGuid)
{
    t_login_info first;
    t_login_info second;
    Build_Login_Info(first, "a", "b", false, MLT_Ordinal, 0);
    Build_Login_Info(second, "c", "d", false, MLT_Ordinal, 0);
    EXPECT_EQ(memcmp(first.InstanceId.Data, second.InstanceId.Data, 16), 0);
    EXPECT_EQ(first.InstanceId.Data[6] >> 4, 4); // a version-4 GUID
}
