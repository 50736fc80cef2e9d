#include "UI_To_SoftPhone_impl.h"

#include <gtest/gtest.h>

#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Recording_Parts.h"
#include "KSP_Exports.h"
#include "Ksp_object.h"

namespace
{

TEST(InterfaceObject, TheStubIsTheOneStaticObject)
{
    EXPECT_EQ(KSP_GetInterfaceStub(), &UI_To_SoftPhone_impl::Instance());
    EXPECT_EQ(KSP_GetInterfaceStub(), KSP_GetInterfaceStub());
}

// Each operation is its export: the export's entry line shows it got there.
TEST(InterfaceObject, EveryOperationReachesItsExport)
{
    KP::RecordingParts parts;
    KP::RecordingParts::Scope scope(parts);
    KP::FakeSessionController controller;
    KP::FakeSession line2(2);
    line2.line_state = KSP_LS_HOLD;
    controller.sessions[1] = &line2;
    parts.session_manager.controller = &controller;
    parts.hook_controller.idle_line = 0;
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;

    IPC_SoftPhone_UI::UI_To_SoftPhone* phone = KSP_GetInterfaceStub();
    phone->on_release();
    char* contact = nullptr;
    phone->GetContactString(&contact);
    ASSERT_NE(contact, nullptr);
    phone->FreeBuffer(contact);
    phone->FreeBuffer(nullptr);
    phone->EnableIM();
    phone->DisableIM();
    phone->EnablePaging();
    phone->DisablePaging();
    phone->SelectHook(KSP_HT_LINE2);
    phone->MakeCall("201");
    phone->SelectHold();
    phone->SelectMute();
    phone->SelectEncryption();
    phone->CreateConference();
    phone->SendDtmf('5');
    phone->SelectDND();
    IPC_SoftPhone_UI::CallForwardInfo forward;
    forward.uri = const_cast<char*>("sip:777@pbx");
    forward.type = KSP_FT_UNCONDITIONAL;
    phone->SelectCallForward(&forward);
    phone->BlindTransfer("301");
    phone->StartTwoStepTransfer("302");
    phone->CompleteTwoStepTransfer();
    IPC_SoftPhone_UI::IMInfo im;
    phone->SendIM(&im);
    EXPECT_EQ(phone->GetLineState(2), KSP_LS_HOLD);
    phone->RejectCall(2);
    IPC_SoftPhone_UI::CallRedirectInfo redirect;
    redirect.line = 2;
    redirect.uri = const_cast<char*>("sip:303@pbx");
    phone->RedirectCall(&redirect);
    phone->UseAEC(true);
    phone->CloseToolkit();   // not started: nothing

    const char* lines[] = {"==> KSP_GetContactString:< >",
                           "==> KSP_EnableIM",
                           "==> KSP_DisableIM",
                           "==> KSP_EnablePaging",
                           "==> KSP_DisablePaging",
                           "==> KSP_SelectHook: KSP_HT_LINE2",
                           "==> KSP_MakeCall: 201",
                           "==> KSP_SelectHold",
                           "==> KSP_SelectMute",
                           "==> KSP_SelectEncryption",
                           "==> KSP_CreateConference",
                           "==> KSP_SendDtmf: 5",
                           "==> KSP_SelectDND",
                           "==> KSP_SelectCallForward",
                           "==> KSP_BlindTransfer",
                           "==> KSP_StartTwoStepTransfer",
                           "==> KSP_CompleteTwoStepTransfer",
                           "==> KSP_SendIM",
                           "==> KSP_GetLineState[2]: KSP_LS_HOLD",
                           "==> KSP_RejectCall[2]: session not found or not ringing",
                           "==> KSP_RedirectCall[2]: call redirected to sip:303@pbx",
                           "==> KSP_UseAEC: AEC is On"};
    for (const char* line : lines)
        EXPECT_TRUE(capture.Contains(line)) << line;
    KP::sip_configReadAccessor sip;
    EXPECT_EQ(sip->fwd_condition, 1);
    EXPECT_STREQ(sip->fwd_address.c_str(), "sip:777@pbx");
}

} // namespace
