#include "KPH7_Startup.h"

#include <gtest/gtest.h>

#include <string>

#include "THost.h"
#include "qvplatform/win_kernel.h"

namespace
{

std::string executable_folder()
{
    char path[4096];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text(path, length);
    return text.substr(0, text.rfind('/') + 1);
}

TEST(ConfigFileName, RelativeNamesResolveBesideTheExecutableAndStayWhole)
{
    const std::string folder = executable_folder();
    const std::string long_name(300, 'c');
    const struct
    {
        const char* given;
        std::string expected;
    } cases[] = {
        {nullptr, folder + "kph7_flash.cfg"},
        {"", folder + "kph7_flash.cfg"},
        {".softphone.cfg", folder + ".softphone.cfg"},
        {"sub/phone.cfg", folder + "sub/phone.cfg"},
        {"/etc/phone.cfg", "/etc/phone.cfg"},
        {long_name.c_str(), folder + long_name},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(ResolveConfigFileName(c.given).c_str()), c.expected) << (c.given ? c.given : "null");
}

TEST(EngineStart, PreInitialisationStartsWinSockAndTheObjectManagerOnce)
{
    testing::internal::CaptureStderr();
    EXPECT_TRUE(PreInitEngine());
    ShutdownEngine();
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("*** WinSock activated\n"), std::string::npos);
    EXPECT_NE(text.find("*** WinSock shut down\n"), std::string::npos);
}

TEST(EngineModule, TheEntryPointRemembersTheModuleAtAttach)
{
    HMODULE module = reinterpret_cast<HMODULE>(0x1234);
    EXPECT_TRUE(KPH7_DllMain(module, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(GetModuleInstance(), module);
    EXPECT_TRUE(KPH7_DllMain(nullptr, DLL_PROCESS_DETACH, nullptr));
    EXPECT_EQ(GetModuleInstance(), module);
    KPH7_DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

TEST(LocalHost, TheRecordHoldsTheNameAndADottedAddress)
{
    THost host;
    EXPECT_FALSE(std::string(host.GetName().c_str()).empty());
    unsigned a, b, c, d;
    EXPECT_EQ(sscanf(host.GetAddress().c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << host.GetAddress().c_str();
}

} // namespace
