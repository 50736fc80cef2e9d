#include "ClientDLL.h"

#include <gtest/gtest.h>

#include "testing/ClientDLL_Test_Support.h"

using clientdll_test::Output_Recorder;

TEST(ClientDll, EntryPointReportsEachReasonAndSucceeds)
{
    struct Case
    {
        DWORD reason;
        const char* line;
    };
    const Case cases[] = {
        {DLL_PROCESS_ATTACH, "ClientDLL, DLL_PROCESS_ATTACH\n"},
        {DLL_PROCESS_DETACH, "ClientDLL, DLL_PROCESS_DETACH\n"},
        {DLL_THREAD_ATTACH, "ClientDLL, DLL_THREAD_ATTACH\n"},
        {DLL_THREAD_DETACH, "ClientDLL, DLL_THREAD_DETACH\n"},
    };
    for (const Case& c : cases)
    {
        Output_Recorder recorder;
        EXPECT_TRUE(DllMain(nullptr, c.reason, nullptr));
        EXPECT_EQ(recorder.lines(), std::vector<std::string>{c.line}) << c.reason;
    }
}

TEST(ClientDll, EntryPointSucceedsSilentlyForOtherReasons)
{
    Output_Recorder recorder;
    EXPECT_TRUE(DllMain(nullptr, 4, nullptr));
    EXPECT_TRUE(DllMain(nullptr, 0xFFFFFFFFu, nullptr));
    EXPECT_TRUE(recorder.lines().empty());
}
