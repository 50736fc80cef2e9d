/*
 * Checks what hooks and keys do to a KPSession in each call state. A test forces the state with
 * SetState, binds a fake call to the session where one is needed, sends a HookEvent or
 * ButtonEvent, and compares the requests and delayed requests the fake manager recorded with the
 * state the session ends in. The record lists grow over a whole test, so a test with several steps
 * either clears them or expects the earlier entries too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ButtonEvent.h"
#include "DelayedRequestProcessor.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "TSipError.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{

using session_test::FakeParts;

// Stands for the toolkit call objects: only the fakes look at them.
Sdf_st_callObject* const kMain = reinterpret_cast<Sdf_st_callObject*>(0x1000);
Sdf_st_callObject* const kAux = reinterpret_cast<Sdf_st_callObject*>(0x2000);

class SessionHookTest : public ::testing::Test
{
protected:
    SessionHookTest()
    {
        {
            KP::sip_configWriteAccessor sip;
            // Policy 1 is set before the session exists, so that calls start plain unless a test
            // asks for encryption.
            sip->encryption = 1;
        }
        session = std::make_unique<KPSession>(1);
        parts.lines.sessions[0] = session.get();
        // Drops what construction has posted, so tests see only their own events.
        parts.ui.Clear();
    }
    // The session goes first, while the fakes it works with still exist.
    ~SessionHookTest() override { session.reset(); }

    // Gives the session a key and tells the fake manager which call that key stands for, so that
    // GetCallObject finds it. The key is allocated with the toolkit's allocator, as the session
    // does for real calls, and belongs to the session once set. After a Reset a test has to bind
    // again.
    void Bind(Sdf_st_callObject* call, bool aux = false)
    {
        auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        key->key = nullptr;
        key->message = nullptr;
        session->SetCallKey(key, aux);
        parts.manager.calls[key] = call;
    }
    // Requests sent, as "<call> <kind>" with M main, A auxiliary.
    std::vector<std::string> Requests()
    {
        // A pair of kMain and 2 becomes "M 2". The kinds seen in these tests are 0 BYE, 1 cancel,
        // 2 hold, 3 retrieve and 4 encryption change.
        std::vector<std::string> out;
        for (const auto& r : parts.manager.requests)
            out.push_back(std::string(r.first == kMain  ? "M"
                                      : r.first == kAux ? "A"
                                                        : "?") +
                          " " + std::to_string(r.second));
        return out;
    }
    std::vector<int> Delayed()
    {
        std::vector<int> out;
        for (const auto& d : parts.manager.delayed)
            out.push_back(d->kind);
        return out;
    }
    // Without a number this is a plain off-hook or hang-up. The event lives only for the call.
    void Hook(int button = BN_CALL1, const char* number = nullptr)
    {
        HookEvent event(button, number, -1);
        session->ProcessHook(&event);
    }
    void Button(int button)
    {
        ButtonEvent event(button, -1);
        session->ProcessButton(&event);
    }

    // Declared before the session, which therefore also goes first by member order.
    FakeParts parts;
    std::unique_ptr<KPSession> session;
};

// Expectations with two entries are put in parentheses, because the macros would take the comma
// inside the braces as an argument separator.
typedef std::vector<std::string> Texts;

// The main call is cancelled and the auxiliary call gets a BYE. The session is idle at once,
// although the end of the cancelled call is still queued.
TEST_F(SessionHookTest, HookWhileTryingCancelsAndLeavesTheSessionIdle)
{
    session->SetState(KPbaseSession::S_State_Trying);
    Bind(kMain);
    Bind(kAux, true);
    Hook();
    EXPECT_EQ(Requests(), (Texts{"M 1", "A 0"}));
    EXPECT_EQ(Delayed(), std::vector<int>{SipDelayedReq::CancelCompletion});
    EXPECT_EQ(parts.manager.delayed[0]->call, kMain);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

TEST_F(SessionHookTest, HookInACallSendsByeAndAFailedByeIsReleasedLater)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    Bind(kMain);
    Hook();
    EXPECT_EQ(Requests(), Texts{"M 0"});
    EXPECT_TRUE(Delayed().empty());
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);

    // Second half, with a manager that refuses the request: the BYE is attempted, then the release
    // is queued. The first hook reset the session, so the call has to be bound again.
    parts.manager.requests.clear();
    parts.manager.request_result = false;
    session->SetState(KPbaseSession::S_State_Far_End_Hold);
    Bind(kMain);
    Hook();
    EXPECT_EQ(Requests(), Texts{"M 0"});
    EXPECT_EQ(Delayed(), std::vector<int>{SipDelayedReq::CallRelease});
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

TEST_F(SessionHookTest, HookInACallWithoutCallObjectRaisesAndLeavesError)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    try
    {
        // No call is bound, so the lookup fails and the hook throws.
        Hook();
        FAIL() << "no error raised";
    }
    catch (TSipError* failure)
    {
        EXPECT_NE(failure->Report().find("Call not found in hash"), std::string::npos);
        delete failure;
    }
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Error);
    Hook(); // the next hook resets it
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

// Only the delayed release is expected, since a BYE may not go out while the hold is unanswered.
TEST_F(SessionHookTest, HookDuringAPendingReInviteReleasesWithoutBye)
{
    session->SetState(KPbaseSession::S_State_Trans_To_On_Hold);
    Bind(kMain);
    Hook();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(Delayed(), std::vector<int>{SipDelayedReq::CallRelease});
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

// The same hook means two things: from idle it starts tone 2, while dialing without a number it
// hangs up.
TEST_F(SessionHookTest, OffHookStartsDialToneAndHangingUpWhileDialingResets)
{
    Hook();
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Dialing);
    EXPECT_EQ(session->GetTone(), 2);
    EXPECT_FALSE(session->IsEncrypted()); // policy 1: plain unless asked
    Hook();
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

TEST_F(SessionHookTest, HookWithoutEventChangesNothingWhileIdle)
{
    session->ProcessHook(nullptr);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
    EXPECT_TRUE(parts.manager.made.empty());
}

TEST_F(SessionHookTest, HookOnHoldRetrievesOnlyWhenActive)
{
    session->SetState(KPbaseSession::S_State_On_Hold);
    Bind(kMain);
    // The session has not been made active yet, so the hook is ignored.
    Hook();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_On_Hold);

    session->SetActive(1);
    Hook();
    EXPECT_EQ(Requests(), Texts{"M 3"});
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Trans_To_Off_Hold);
}

TEST_F(SessionHookTest, KeysInACall)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    session->SetState(KPbaseSession::S_State_In_Call);
    Bind(kMain);
    // The keys reach the DTMF sender (which sends nothing while the session
    // does not send media).
    Button(BN_FIVE);
    Button(BN_POUND);
    const std::vector<std::string> lines = capture.Lines();
    // One line for each of the two keys shows that both were mapped to a digit and passed on.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line)
                            { return line.find("ignoring dtmf") != std::string::npos; }),
              2);

    Button(BN_HOLD);
    EXPECT_EQ(Requests(), Texts{"M 2"});
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Trans_To_On_Hold);

    // Sets the state directly, as the far end's answer to the hold would.
    session->SetState(KPbaseSession::S_State_On_Hold);
    // Without this the earlier DTMF lines would make the next check fail.
    capture.Clear();
    Button(BN_SIX); // nothing on hold
    EXPECT_FALSE(capture.Contains("dtmf"));
    Button(BN_HOLD);
    // The list still holds the first request, so the retrieve is the second entry.
    EXPECT_EQ(Requests(), (Texts{"M 2", "M 3"}));
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Trans_To_Off_Hold);
}

TEST_F(SessionHookTest, HoldWithoutCallObjectRaises)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    // The error is thrown as a pointer. It is caught and deleted inside, then replaced by an int,
    // so that the macro has a type to match and nothing leaks.
    EXPECT_THROW(
        {
            try
            {
                Button(BN_HOLD);
            }
            catch (TSipError* failure)
            {
                delete failure;
                throw 1;
            }
        },
        int);
    // A failed hold leaves the call as it was, whereas a hook without a call object ends in the
    // error state.
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_In_Call);
}

TEST_F(SessionHookTest, EncryptKey)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    session->SetState(KPbaseSession::S_State_Dialing);
    Button(BN_ENCRYPT);
    EXPECT_TRUE(session->IsEncrypted());
    EXPECT_TRUE(session->IsEncryptRequested());
    EXPECT_EQ(parts.ui.TelephonyTypes().back(), KP_Tel_Encrypt_On_Ev_Type);

    session->SetState(KPbaseSession::S_State_In_Call);
    // The first press turned encryption on; it is switched off here so that the next press asks
    // for it again.
    session->SetEncrypted(false);
    Bind(kMain);
    Button(BN_ENCRYPT);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Encrypt_Trans);
    EXPECT_EQ(Requests(), Texts{"M 4"});
    EXPECT_EQ(parts.ui.TelephonyTypes().back(), KP_Tel_Encrypt_Setup_Ev_Type);

    // A press while the change is pending gives a warning and nothing else: no further request and
    // no new state.
    capture.Clear();
    Button(BN_ENCRYPT);
    EXPECT_TRUE(capture.Contains("BN_ENCRYPT ignored. The encryption change under way is not complete."));
    EXPECT_EQ(Requests(), Texts{"M 4"});
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Encrypt_Trans);
}

TEST_F(SessionHookTest, ParkKeyRefersTheCallAndKeepsItUntilTheNotify)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    Bind(kMain);
    Button(BN_PARK);
    EXPECT_TRUE(Requests().empty());
    ASSERT_EQ(parts.manager.refers.size(), 1u);
    // rfind from position 0 yielding 0 means that the text starts with this prefix. "*7" is the
    // extension used when none is configured.
    EXPECT_EQ(parts.manager.refers[0].second.rfind("Refer-To: sip:*7", 0), 0u);
    EXPECT_TRUE(KPMediaHookController::instance()->IsLineParked(1));
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_In_Call);
}

// Error is passed through on the way: CancelCall sets it and then resets, so only idle is visible
// afterwards.
TEST_F(SessionHookTest, CancelWithoutCallObjectResets)
{
    session->SetState(KPbaseSession::S_State_Trying);
    session->CancelCall();
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Idle);
}

} // namespace
