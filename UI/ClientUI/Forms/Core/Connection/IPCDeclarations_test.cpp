// The client program holds and frees the client library's records through
// the generated headers themselves and the library's exported helpers.

#include "IPC_ClientTypes.h"
#include "IPC_NotifyTypes.h"
#include "IPC_SystemSettings.h"

#include "QVUILibU.h"

#include <gtest/gtest.h>


static_assert(Client_LoggedOut == 0 && Client_OnThePhone == 10);
static_assert(chrForward2User == 0 && chrForward2Address == 1 && chrForward2VM == 2 && chrReject == 3);
static_assert(Login_ForceChangePassword == -2 && Login_NonHomeQVNode == 8);

TEST(IPCDeclarations, EnumerationTextsComeFromTheLibrary)
{
    EXPECT_STREQ(__E2S_Login_Result(Login_Ok), "Login_Ok");
    EXPECT_STREQ(__E2S_Login_Result(static_cast<Login_Result>(99)), "<Unknown:Login_Result>");
}

TEST(IPCDeclarations, CloneFromTheLibraryHeapIsFreedByItsFreeClone)
{
    auto* clone = static_cast<CallNotesChanged*>(UDLL_XRPC_MemAlloc(sizeof(CallNotesChanged)));
    ASSERT_NE(clone, nullptr);
    clone->notableCallId = 17;
    CallNotesChanged_Free_Clone(clone); // the sanitizers report a mismatch or leak
}
