// The client program's reject and line query against the SIP dispatch
// thread, over the session controller and the line sessions themselves:
// both sides take the controller's lock, so neither sees the other's
// half-done changes (the thread sanitizer build checks it).

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KPSessionController.h"
#include "KP_Recording_Parts.h"
#include "KSP_Exports.h"
#include "testing/SessionTestFakes.h"
#include "SipEvent.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_toolkit.h"
#include "toolkit/src/DecodedMessage.h"

namespace
{

typedef KPMediaHookController HC;

// The engine's view of the phone's own hook controller.
class HookLines final : public KP::IMediaHookController
{
public:
    int FindIdleLine() override { return HC::instance()->FindIdleLine(); }
    void ClearRinging(int line) override { HC::instance()->ClearRinging(line); }
    void UpdateAudioPath(bool force) override { HC::instance()->UpdateAudioPath(force); }
};

// A toolkit call object that received a new INVITE.
Sdf_st_callObject* ReceivedInvite(int n)
{
    const std::string id = "race" + std::to_string(n) + "@10.0.0.1";
    const std::string text = "INVITE sip:7001@10.0.0.2 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" + std::to_string(n) +
                             "\r\nFrom: <sip:100@10.0.0.1>;tag=far" + std::to_string(n) +
                             "\r\nTo: <sip:7001@10.0.0.2>\r\n"
                             "Call-ID: " + id + "\r\nCSeq: 1 INVITE\r\n"
                             "Contact: <sip:100@10.0.0.1>\r\nContent-Length: 0\r\n\r\n";
    return DecodedMessage(text).Release();
}

TEST(RejectCallAgainstTheDispatch, RejectsAndLineQueriesNeverRunBesideASessionHandler)
{
    session_test::FakeParts sip;
    KPSessionController controller;
    KP::SessionParts sip_parts = sip.Parts();
    sip_parts.lines = &controller;
    const KP::SessionParts* previous_sip = KP::SetSessionParts(&sip_parts);

    KP::RecordingParts engine;
    HookLines hooks;
    engine.session_manager.controller = &controller.GetEngineController();
    KP::EngineParts view = engine.View();
    view.hook_controller = &hooks;
    const KP::EngineParts* previous_engine = KP::SetEngineParts(&view);

    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread application(
        [&]
        {
            while (!done.load() || rounds.load() < 20)
            {
                KSP_RejectCall(1);
                KSP_GetLineState(1);
                rounds.fetch_add(1);
            }
        });
    // Each call rings on line 1 until the reject or its own CANCEL ends it.
    for (int n = 0; n < 200; ++n)
    {
        Sdf_st_callObject* call = ReceivedInvite(n);
        SipEvent invite(KP_Sip_Invite, call);
        controller.DispatchSipEvent(&invite);
        SipEvent cancel(KP_Sip_Cancel, call);
        controller.DispatchSipEvent(&cancel);
        sdf_ivk_uaFreeCallObject(&call);
    }
    done = true;
    application.join();

    EXPECT_EQ(controller.GetSession(1)->GetState(), KPbaseSession::S_State_Idle);
    EXPECT_EQ(HC::instance()->GetLineState(1), HC::IDLE);
    EXPECT_TRUE(controller.AreAllSessionsIdle());
    KP::SetEngineParts(previous_engine);
    KP::SetSessionParts(previous_sip);
}

} // namespace
