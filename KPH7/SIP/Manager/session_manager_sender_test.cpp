/*
 * Runs a session manager on the SIP toolkit and phone profiles and checks the text of the
 * datagrams it sends. The SenderTest constructor joins config, fake parts and host to the manager
 * and calls Init; what the toolkit then sends lands in one process-wide Wire, which the tests read
 * back. The peer is played by text from PeerRequest, decoded as an IncomingMessage and handed to
 * the toolkit. Reference counts of call objects are part of what is tested, so a test must know
 * which reference it holds. MessageTest puts the instant messenger on the same fixture.
 */
#include "KPSessionManager.h"
#include "KPSipCallbackHost.h"
#include "testing/SipCallbackTestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPSession.h"
#include "KPSessionManagerFaces.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "KP_Running_Clock.h"
#include "KPSipMsgDecoder.h"
#include "NetworkEvent.h"
#include "testing/SessionTestFakes.h"
#include "testing/SipTestFakes.h"
#include "testing/SipTestMessages.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/DecodedMessage.h"
#include "IMsgEvent.h"
#include "KPInstMsngr.h"
#include "KP_UIManager.h"

namespace
{

// What the toolkit hands the network, one datagram per entry.
class Wire
{
public:
    // One instance serves the whole process, because the toolkit's send service is a plain
    // function without a context argument. State therefore outlives a test, and the fixture clears
    // it before and after.
    static Wire& Get()
    {
        static Wire wire;
        return wire;
    }
    // With fail set, it reports a socket error and records nothing, so Sent() counts only
    // datagrams that the network accepted.
    static Sdf_ty_retVal Send(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                              Sdf_st_transportAddr*, Sdf_ty_u8bit, Sdf_st_error* err)
    {
        Wire& wire = Get();
        std::lock_guard<std::mutex> guard(wire.lock_);
        if (wire.fail)
        {
            err->errCode = Sdf_en_socketError;
            return Sdf_co_fail;
        }
        // Pointer and length are passed together, so a zero byte inside the datagram is kept. The
        // NOTIFY and MESSAGE tests depend on this when they check for a terminating zero.
        wire.sent_.emplace_back(buffer, length);
        return Sdf_co_success;
    }
    // Gives the event context back and records nothing, so a retransmission would not show up in
    // Sent().
    static void Resend(Sdf_st_eventContext* context) { sdf_ivk_uaFreeEventContext(context); }

    // Returns a copy taken under the lock; entries sent afterwards do not appear in it, and
    // references into it stay valid after Clear().
    std::vector<std::string> Sent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        sent_.clear();
    }
    // Atomic because tests set it without taking lock_, while Send reads it on whatever thread the
    // toolkit sends from.
    std::atomic<bool> fail{false};

private:
    std::mutex lock_;
    std::vector<std::string> sent_;
};

class NoDecoder final : public KP::ISipMsgDecoder
{
public:
    // Nothing is received by this path. Tests that need a received message decode it themselves
    // and pass it to the toolkit.
    Sdf_st_callObject* DecodeSipMessage(NetworkEvent&) override { return nullptr; }
};

// The manager's surroundings: the real profiles of a phone at 127.0.0.1:5060,
// the captured network, no network thread.
class SenderHost final : public KP::ISipHost
{
public:
    // Keeps references to both arguments, so the manager and the config must outlive the host. In
    // the fixture they are declared before it for that reason.
    SenderHost(KPSessionManager& manager, KP::KPConfigManager& config)
        : manager_(manager), config_(config)
    {
    }
    // The 5060 agrees with the phone_sip_port that the fixture writes into the config; change both
    // together.
    KP::SipSettings GetSipSettings() override { return {5060, 7, 11, false, false}; }
    // Reads the member at the time of the call, so a test can move the phone to another address
    // after Init and the next offer sees it.
    ESL_UINT32 GetLocalIpAddress() override { return local_address; }
    bool IsStunActive() override { return false; }
    bool IsWithoutTranslation() override { return true; }
    bool AddStunBinding(ESL_UINT16&, ESL_UINT32&) override { return false; }
    bool IsHookIdle() override { return true; }
    void StartRtpManager() override {}
    void ShutdownRtpManager() override {}
    void FillToolkitServices(Sdf_st_toolkitServices& services) override
    {
        services.sendToNetwork = &Wire::Send;
        services.resendToNetwork = &Wire::Resend;
    }
    std::unique_ptr<KP::ISipProfileManager> CreateProfileManager() override
    {
        KPProfileAddressing addressing;
        addressing.local_sip_address = "127.0.0.1";
        return std::make_unique<KPProfileManager>(config_, addressing);
    }
    std::unique_ptr<KP::ISipNetworkManager> CreateNetworkManager(ESL_UINT32) override
    {
        return nullptr;
    }
    std::unique_ptr<KP::ISipSessionController> CreateSessionController() override
    {
        return std::make_unique<sip_test::RecordingController>();
    }
    std::unique_ptr<KP::ISipMsgDecoder> CreateMsgDecoder() override
    {
        return std::make_unique<NoDecoder>();
    }
    // Hands back the sender of the manager under test, so an answer sent through the host also
    // ends in the captured wire.
    KP::ISipRequestSender& GetRequestSender() override { return manager_.GetSipRequestSender(); }
    void RebootPhone() override {}

    // The phone's own address; the profiles' SDP names 127.0.0.1.
    ESL_UINT32 local_address = 0x7F000001;

private:
    KPSessionManager& manager_;
    KP::KPConfigManager& config_;
};

// The value of the first header of that name, or "-" when there is none.
std::string SentHeader(const std::string& text, const std::string& name)
{
    return SipHeaderValue(text, name, "-");
}

// Steps on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa". Tests use it instead of a plain find where a line must appear exactly once.
size_t Count(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1))
        ++count;
    return count;
}

// Takes what follows the first blank line. An empty result means either an empty body or a text
// without the end of its headers.
std::string SentBody(const std::string& text)
{
    const size_t at = text.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : text.substr(at + 4);
}

// The SDP's origin version (third field of o=).
std::string OriginVersion(const std::string& text)
{
    // The line break is part of the search, so "o=" is found only at the start of a line and not
    // inside a header value or another attribute.
    const size_t at = text.find("\r\no=");
    if (at == std::string::npos)
        return "-";
    const std::string line = text.substr(at + 4, text.find("\r\n", at + 4) - at - 4);
    size_t field = 0;
    size_t start = 0;
    // Runs one past the last character so that the end of the line closes a field as a space does.
    // For "peer 1 7 IN" the fields end at 4, 6 and 8, and the third one, from 7 to 8, is "7".
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == ' ')
        {
            if (field == 2)
                return line.substr(start, i - start);
            ++field;
            start = i + 1;
        }
    // Reached when the line has fewer than three fields. Callers pass the result to std::stoi,
    // which throws on "-", so a missing version ends the test as a failure.
    return "-";
}

// The peer's offer for calls it opens: one audio stream with payload types 0 and 8. Type 8 needs
// no rtpmap line because the RTP/AVP profile assigns it statically.
const char kSenderOffer[] = "v=0\r\n"
                      "o=peer 1 7 IN IP4 127.0.0.1\r\n"
                      "s=-\r\n"
                      "c=IN IP4 127.0.0.1\r\n"
                      "t=0 0\r\n"
                      "m=audio 30000 RTP/AVP 0 8\r\n"
                      "a=rtpmap:0 PCMU/8000\r\n";

// Writes a request as peer 201 on port 5070 would send it. The From tag is fixed, so requests with
// the same call_id come from the same side of one dialog. An empty to_tag leaves the tag out, as
// in a request that opens a dialog. The text in extra must be whole header lines, each with its
// own line break, because it is inserted as it stands.
std::string PeerRequest(const std::string& call_id, const std::string& method, int cseq,
                        const std::string& to_tag, const std::string& branch,
                        const std::string& body = "", const std::string& extra = "")
{
    std::string text = method + " sip:7001@127.0.0.1:5060 SIP/2.0\r\n"
                                "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=" +
                       branch +
                       "\r\n"
                       "From: <sip:201@127.0.0.1:5070>;tag=peer\r\n"
                       "To: <sip:7001@127.0.0.1:5060>" +
                       (to_tag.empty() ? "" : ";tag=" + to_tag) +
                       "\r\n"
                       "Call-ID: " +
                       call_id +
                       "@127.0.0.1\r\n"
                       "CSeq: " +
                       std::to_string(cseq) + " " + method +
                       "\r\n"
                       "Contact: <sip:201@127.0.0.1:5070>\r\n" +
                       extra;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    // The length is counted from the body, so it stays right for any body: an empty one gives
    // "Content-Length: 0" directly followed by the blank line.
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

// A received message decoded into a call object of its own.
struct IncomingMessage : DecodedMessage
{
    // The source given to the decoder is the address and port that PeerRequest writes into Via and
    // Contact. Checking the result here makes a badly written test message fail where it is built,
    // not later in the toolkit.
    explicit IncomingMessage(const std::string& text) : DecodedMessage(text, "127.0.0.1", 5070)
    {
        EXPECT_EQ(result, Sdf_en_success);
    }
};

// The session manager running on the real toolkit and profiles, its sent
// datagrams captured. The engine clock stands still while a test runs, so
// no retransmission interferes; it runs for the shut-down's settle.
class SenderTest : public testing::Test
{
protected:
    // The order matters: the fake clock is in force before the manager is constructed, and config,
    // user interface, host and callback target are all set before Init, which starts the engine
    // with them.
    SenderTest() : scope_(clock_), host_(manager_, config_)
    {
        {
            KP::sip_configWriteAccessor sip(config_);
            sip->device_id = "7001";
            sip->phone_sip_port = 5060;
            sip->proxy_addr = "10.0.0.7";
            sip->proxy_port = 5080;
        }
        manager_.SetConfigManager(&config_);
        manager_.SetUIManager(&parts_.ui);
        manager_.SetHost(&host_);
        // The toolkit's callbacks find the manager through this global pointer, so it is set
        // before Init and taken back only after Shutdown.
        SetSipCallbackSessionManager(&manager_);
        Wire::Get().Clear();
        // A test may end with the failure switch still on, as AFailedSendIsStillListedAndPostsOne
        // does. Without this reset the next test could send nothing.
        Wire::Get().fail = false;
        manager_.Init();
    }
    ~SenderTest() override
    {
        // Gives back one reference for each entry of calls_. A call put in twice would be freed
        // twice, and a call left out must be freed by its test.
        for (Sdf_st_callObject* call : calls_)
            sdf_ivk_uaFreeCallObject(&call);
        {
            // Shutdown waits on the engine clock, which otherwise stands still in these tests. The
            // ticker moves it for just this block; without it the wait would not end.
            KP::FakeClockTicker ticking(clock_);
            manager_.Shutdown();
        }
        SetSipCallbackSessionManager(nullptr);
        Wire::Get().Clear();
    }

    // Usable between Init and Shutdown, while the manager has its profile manager. Callers hold a
    // KPProfileManager::Guard as long as they use a pointer from GetProfile.
    KPProfileManager& Profiles() { return *manager_.GetProfileManager(); }

    // A new call to 201 at 127.0.0.1:5070 with its INVITE transaction
    // started and profile 0, as a session hands it over.
    Sdf_st_callObject* NewCall()
    {
        // The caller owns the one reference that comes with the new object. A test either puts it
        // into calls_ once MakeCall has kept it, or adds a second one when it expects MakeCall to
        // fail and give one back.
        Sdf_st_callObject* call = nullptr;
        Sdf_st_error err{};
        // The checks in these helpers are EXPECT and not ASSERT because ASSERT can only be used in
        // functions that return void.
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, &err));
        Sdf_st_overlapTransInfo* overlap = nullptr;
        EXPECT_TRUE(sdf_ivk_uaStartTransaction(call, &overlap, "INVITE", &err));
        {
            KPProfileManager::Guard guard(Profiles());
            EXPECT_TRUE(SetInitDataInCallObject(call, Profiles().GetProfile(0), &err));
        }
        EXPECT_TRUE(sdf_ivk_uaSetTo(call, nullptr, "201@127.0.0.1", 5070, "sip", &err));
        EXPECT_TRUE(sdf_ivk_uaSetDestTransport(call, "127.0.0.1", 5070, "UDP", &err));
        return call;
    }

    // A call the peer opened, ringing: the answer SDP prepared in its
    // server transaction as the toolkit callbacks leave it. The test holds
    // one reference (freed at the end).
    Sdf_st_callObject* RingingCall(const std::string& id = "peer", const std::string& extra = "")
    {
        // The branch is made from the id: "cancelled" gives "z9hG4bKcancelled1". A CANCEL must
        // repeat exactly this branch to be matched to the INVITE, so a change here has to be made
        // in the CANCEL test too.
        IncomingMessage invite(PeerRequest(id, "INVITE", 1, "", "z9hG4bK" + id + "1", kSenderOffer, extra));
        Sdf_st_callObject* call = invite.call;
        Sdf_st_error err{};
        {
            KPProfileManager::Guard guard(Profiles());
            EXPECT_TRUE(SetInitDataInCallObject(call, Profiles().GetProfile(0), &err));
        }
        // Taken before the toolkit gets the call, so the test's pointer stays valid whatever
        // becomes of the decoded message's own reference.
        sdf_ivk_uaIncRefCountCallObject(call);
        calls_.push_back(call);
        EXPECT_TRUE(sdf_ivk_uaHandleCall(&invite.call, invite.context, &err));
        // The toolkit has taken over the decoded call. Clearing the pointer keeps the message
        // wrapper from freeing it again when this method ends.
        invite.call = nullptr;

        SipMessage* offer =
            sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
        Sdf_ty_slist matched{};
        // The list gets a function to free its media entries before it is filled, so that
        // sdf_listDeleteAll below frees them along with the list's nodes.
        sdf_listInit(
            &matched, [](Sdf_ty_pvoid media) { sip_freeSdpMedia(static_cast<SdpMedia*>(media)); }, &err);
        SdpMessage* answer = nullptr;
        EXPECT_TRUE(sdf_ivk_uaMatchMedia(call, offer, &matched, &answer, &err));
        sdf_listDeleteAll(&matched, &err);
        // The answer goes into the server transaction, for the response to carry, and also into
        // the call as its session SDP. Both must happen before the answer is freed.
        EXPECT_TRUE(sdf_ivk_uaSetSdpInTransaction(sdf_ivk_uaGetUasTransaction(call), answer, &err));
        EXPECT_TRUE(sdf_ivk_uaStoreSdpBodyAsSessionSdp(call, answer, &err));
        sip_freeSdpMessage(answer);
        return call;
    }

    // A call the peer opened, answered and acknowledged.
    Sdf_st_callObject* EstablishedCall(const std::string& id = "peer")
    {
        // Plays the whole opening of a dialog: the peer's INVITE, our 200 and the peer's ACK.
        // Without the ACK the INVITE would not be finished and later requests would start from
        // another state.
        Sdf_st_callObject* call = RingingCall(id);
        EXPECT_TRUE(manager_.AcceptInvite(call, false));
        const std::vector<std::string> sent = Wire::Get().Sent();
        EXPECT_FALSE(sent.empty());
        const std::string to = sent.empty() ? "" : SentHeader(sent.back(), "To");
        tag_ = to.substr(to.find(";tag=") + 5);
        answer_ = sent.empty() ? "" : sent.back();
        IncomingMessage ack(PeerRequest(id, "ACK", 1, tag_, "z9hG4bK" + id + "ack"));
        EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &ack.err), Sdf_en_valid);
        // Drops the 200, so that the first entry a test sees is the first datagram it caused
        // itself. The 200 stays available in answer_.
        Wire::Get().Clear();
        return call;
    }

    std::vector<std::string> Sent() { return Wire::Get().Sent(); }

    // The order of the members from here on is needed: the clock before its scope, config and
    // parts before the manager, the manager before the host that refers to it. Destruction runs
    // the other way round, and the destructor has shut the manager down by then.
    KP::FakeClock clock_;
    KP::FakeClock::Scope scope_;
    KP::KPConfigManager config_;
    session_test::FakeParts parts_;
    KPSessionManager manager_;
    SenderHost host_;
    // The references the fixture frees at the end, one for each entry.
    std::vector<Sdf_st_callObject*> calls_;
    // The tag of our side from the last EstablishedCall. A later request of the peer must name it
    // in To to be taken as part of that dialog.
    std::string tag_;
    std::string answer_; // the 200 of the established call
};

// ---- INVITE of a new call ---------------------------------------------------

struct InviteCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    KPHeaderLines headers;
    // The key data for the offer; the empty text asks for an unencrypted call.
    const char* mikey;
    // Expected in the INVITE.
    std::vector<std::string> present;
    // Fragments that must not occur anywhere in the INVITE, headers and SDP alike.
    std::vector<std::string> absent;
};

class InviteTable : public SenderTest, public testing::WithParamInterface<InviteCase>
{
};

// Sends one INVITE for each row and compares it with the row's fragments. The port given to
// MakeCall, 20004, has to appear in the m= line, which shows that the template port of the profile
// was replaced.
TEST_P(InviteTable, SendsTheOffer)
{
    const InviteCase& c = GetParam();
    Sdf_st_callObject* call = NewCall();
    calls_.push_back(call); // the reference MakeCall keeps when it sends
    KP::DebugCapture capture;
    ASSERT_TRUE(manager_.MakeCall(call, 20004, "RTP/AVP", c.mikey, &c.headers));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("INVITE sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[0]));
    EXPECT_NE(std::string::npos, sent[0].find("m=audio 20004 RTP/AVP 0 8 18 101\r\n")) << sent[0];
    for (const std::string& fragment : c.present)
        EXPECT_NE(std::string::npos, sent[0].find(fragment)) << fragment << "\n" << sent[0];
    for (const std::string& fragment : c.absent)
        EXPECT_EQ(std::string::npos, sent[0].find(fragment)) << fragment << "\n" << sent[0];
    // The caller's reference stays; the table and the running INVITE
    // hold one each.
    EXPECT_EQ(3u, sdf_ivk_uaGetRefCountCallObject(call));
    // Gives back the table's reference; the test's own is freed through calls_ when the fixture
    // ends.
    manager_.RemoveCall(call);
}

// An encrypted call must carry the key text unchanged behind "a=keymgmt-data:", and a plain one no
// keymgmt attribute at all. In ExtraLines both lines are searched as one fragment, which checks
// their order and their line breaks as well.
const InviteCase kInviteCases[] = {
    {"Plain", {}, "", {"Content-Length: "}, {"keymgmt"}},
    {"Encrypted", {}, "QUJDRA==", {"a=keymgmt-data:QUJDRA==\r\n", "a=keymgmt-prot:MIKEY\r\n"}, {}},
    {"ExtraLines",
     {{"Alert-Info: <http://pbx/ring>", SipHdrTypeAlertInfo}, {"X-Line: 2", SipHdrTypeUnknown}},
     "",
     {"\r\nAlert-Info: <http://pbx/ring>\r\nX-Line: 2\r\n"},
     {}},
    // The toolkit refuses a line whose name is not its type: the INVITE
    // goes without it, with the other line.
    {"RefusedLineIsLeftOut",
     {{"Subject: not a referral", SipHdrTypeReferTo}, {"X-Line: 2", SipHdrTypeUnknown}},
     "",
     {"\r\nX-Line: 2\r\n"},
     {"not a referral"}},
};

INSTANTIATE_TEST_SUITE_P(Sender, InviteTable, testing::ValuesIn(kInviteCases),
                         [](const testing::TestParamInfo<InviteCase>& info) {
                             // Gives names such as Sender/InviteTable.SendsTheOffer/Plain in place
                             // of a bare index.
                             return info.param.name;
                         });

// A header line the toolkit refuses must not stop the call: MakeCall still succeeds and the INVITE
// goes out, and the log line names the refused text so that the loss can be noticed.
TEST_F(SenderTest, RefusedInviteLineIsLogged)
{
    Sdf_st_callObject* call = NewCall();
    calls_.push_back(call); // the reference MakeCall keeps when it sends
    KP::DebugCapture capture;
    const KPHeaderLines headers{{"Subject: x", SipHdrTypeReferTo}};
    ASSERT_TRUE(manager_.MakeCall(call, 20000, "RTP/AVP", "", &headers));
    EXPECT_TRUE(capture.Contains("sip_setHeaderFromStringAtIndex (Subject: x) failed for INVITE"));
    EXPECT_EQ(1u, Sent().size());
    manager_.RemoveCall(call);
}

TEST_F(SenderTest, UnencryptedInviteDropsTheProfilesKeyAttributes)
{
    // Profile 1 offers the MIKEY attributes; an unencrypted call on it
    // offers none.
    Sdf_st_callObject* call = NewCall();
    Sdf_st_error err{};
    {
        // Replaces the data of profile 0 that NewCall has put into the call.
        KPProfileManager::Guard guard(Profiles());
        ASSERT_TRUE(SetInitDataInCallObject(call, Profiles().GetProfile(1), &err));
    }
    calls_.push_back(call); // the reference MakeCall keeps when it sends
    ASSERT_TRUE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(std::string::npos, sent[0].find("keymgmt")) << sent[0];
    manager_.RemoveCall(call);
}

// Each failure of MakeCall clears the INVITE and gives the caller's
// reference back exactly once.
TEST_F(SenderTest, MakeCallFailuresGiveTheReferenceBackOnce)
{
    // Step 1: no To, no INVITE.
    {
        Sdf_st_callObject* call = nullptr;
        // This call has neither a transaction nor a destination, so MakeCall fails before it can
        // build anything.
        ASSERT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        // A second reference makes the count readable after the failure: two before, one after. If
        // MakeCall gave back two, the object would be gone; if none, the count would still be two.
        sdf_ivk_uaIncRefCountCallObject(call);
        // Starts with the opposite of the expected value, so the check proves that MakeCall has
        // written the flag. The last step starts with false for the same reason.
        bool in_table = true;
        EXPECT_FALSE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr, &in_table));
        EXPECT_FALSE(in_table);
        EXPECT_EQ(1u, sdf_ivk_uaGetRefCountCallObject(call));
        sdf_ivk_uaFreeCallObject(&call);
    }
    // Step 3: a profile without SDP.
    {
        Sdf_st_callObject* call = NewCall();
        Sdf_st_initData* bare = nullptr;
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaInitInitData(&bare, &err));
        {
            // Works on a copy, because emptying the body list of the shared profile itself would
            // take the SDP from later calls as well.
            KPProfileManager::Guard guard(Profiles());
            ASSERT_TRUE(sdf_ivk_uaCloneInitData(bare, Profiles().GetProfile(0), &err));
        }
        sdf_listDeleteAll(sdf_ivk_uaGetDefaultMsgBodyListFromInitData(bare), &err);
        ASSERT_TRUE(sdf_ivk_uaSetInitDataInCallObject(call, bare, &err));
        sdf_ivk_uaFreeInitData(bare);
        sdf_ivk_uaIncRefCountCallObject(call);
        KP::DebugCapture capture;
        bool in_table = true;
        EXPECT_FALSE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr, &in_table));
        EXPECT_FALSE(in_table);
        EXPECT_TRUE(capture.Contains("Filling Sdp Failed."));
        EXPECT_EQ(1u, sdf_ivk_uaGetRefCountCallObject(call));
        // The INVITE that was already formed must be gone from the client transaction, not just
        // left unsent.
        EXPECT_EQ(nullptr,
                  sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)));
        sdf_ivk_uaFreeCallObject(&call);
    }
    // Step 6: the table is full.
    {
        std::vector<Sdf_st_callObject*> fillers;
        // A hundred entries fill the table and each of them is still accepted. The call made after
        // them is the one that finds no room.
        for (int i = 0; i < 100; ++i)
        {
            fillers.push_back(sip_test::MakeCall("filler-" + std::to_string(i)));
            ASSERT_TRUE(manager_.AddCall(fillers.back()));
        }
        Sdf_st_callObject* call = NewCall();
        sdf_ivk_uaIncRefCountCallObject(call);
        bool in_table = true;
        EXPECT_FALSE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr, &in_table));
        EXPECT_FALSE(in_table);
        EXPECT_EQ(1u, sdf_ivk_uaGetRefCountCallObject(call));
        sdf_ivk_uaFreeCallObject(&call);
        for (Sdf_st_callObject* filler : fillers)
        {
            // Two references per filler are given back: the table's by RemoveCall, then the test's
            // own.
            manager_.RemoveCall(filler);
            sdf_ivk_uaFreeCallObject(&filler);
        }
    }
    // Step 7: the network refuses; the table keeps its entry for the
    // caller to remove.
    {
        Sdf_st_callObject* call = NewCall();
        sdf_ivk_uaIncRefCountCallObject(call);
        Wire::Get().fail = true;
        bool in_table = false;
        EXPECT_FALSE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr, &in_table));
        Wire::Get().fail = false;
        EXPECT_TRUE(in_table);
        // The trace is: one from NewCall, two with the extra one, three with the table's entry,
        // and two once MakeCall has given the caller's back. RemoveCall then brings it to one.
        EXPECT_EQ(2u, sdf_ivk_uaGetRefCountCallObject(call));
        manager_.RemoveCall(call);
        EXPECT_EQ(1u, sdf_ivk_uaGetRefCountCallObject(call));
        sdf_ivk_uaFreeCallObject(&call);
    }
    // Covers all four steps at once, since nothing clears the wire between them.
    EXPECT_TRUE(Sent().empty());
}

// ---- Responses ---------------------------------------------------------

TEST_F(SenderTest, AcceptWithHoldAnswersWithTheNullAddress)
{
    // The two rounds use different call ids because both calls exist in the same manager.
    for (bool hold : {false, true})
    {
        Wire::Get().Clear();
        Sdf_st_callObject* call = RingingCall(hold ? "held" : "plain");
        ASSERT_TRUE(manager_.AcceptInvite(call, hold));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ("SIP/2.0 200 OK", SipFirstLine(sent[0]));
        // The null address must take the place of the phone's own, not stand beside it, so both
        // lines are counted: 1 and 0 with hold, 0 and 1 without.
        EXPECT_EQ(hold ? 1u : 0u, Count(sent[0], "c=IN IP4 0.0.0.0\r\n")) << sent[0];
        EXPECT_EQ(hold ? 0u : 1u, Count(sent[0], "c=IN IP4 127.0.0.1\r\n")) << sent[0];
        EXPECT_NE(std::string::npos, SentHeader(sent[0], "Contact").find("<sip:7001@127.0.0.1:5060>"));
    }
}

// The order of the sends fixes the indexes below: 302, 486, 180, then the two MESSAGE answers.
TEST_F(SenderTest, ResponsesByMethod)
{
    Sdf_st_callObject* ringing = RingingCall("redirected");
    ASSERT_TRUE(manager_.Send302Response(ringing, "INVITE", "305"));
    Sdf_st_callObject* rejected = RingingCall("rejected");
    ASSERT_TRUE(manager_.SendReject(rejected, 486));
    Sdf_st_callObject* ringing_too = RingingCall("ringing");
    ASSERT_TRUE(manager_.SendResponse(ringing_too, "INVITE", 180));

    // The engine's callbacks decline received messages themselves: here
    // only their answer is noted, so that the test's own go out.
    CallbackTestHost callbacks;
    callbacks.fail_sends = true;
    IncomingMessage message(PeerRequest("message", "MESSAGE", 1, "", "z9hG4bKmsg", ""));
    Sdf_st_error err{};
    {
        KPProfileManager::Guard guard(Profiles());
        ASSERT_TRUE(SetInitDataInCallObject(message.call, Profiles().GetProfile(0), &err));
    }
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&message.call, message.context, &err));
    ASSERT_TRUE(manager_.SendSuccessResponse(message.call, "MESSAGE", 200));
    // Unlike the first MESSAGE, this call gets no profile data beforehand, and the 603 still has
    // to go out.
    IncomingMessage second(PeerRequest("message2", "MESSAGE", 1, "", "z9hG4bKmsg2", ""));
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&second.call, second.context, &err));
    ASSERT_TRUE(manager_.SendErrorResponse(second.call, "MESSAGE", 603));

    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(5u, sent.size());
    EXPECT_EQ("SIP/2.0 302 Moved Temporarily", SipFirstLine(sent[0]));
    // Exactly one Contact: the redirect target stands instead of the phone's own address, since a
    // second one would offer the caller another place to try.
    EXPECT_EQ(1u, Count(sent[0], "\r\nContact: "));
    EXPECT_EQ("<sip:305@10.0.0.7:5080>", SentHeader(sent[0], "Contact"));
    EXPECT_EQ("SIP/2.0 486 Busy Here", SipFirstLine(sent[1]));
    EXPECT_EQ("SIP/2.0 180 Ringing", SipFirstLine(sent[2]));
    EXPECT_EQ("SIP/2.0 200 OK", SipFirstLine(sent[3]));
    EXPECT_EQ("1 MESSAGE", SentHeader(sent[3], "CSeq"));
    // A MESSAGE opens no dialog, so its answers name no Contact.
    EXPECT_EQ("-", SentHeader(sent[3], "Contact"));
    EXPECT_EQ("SIP/2.0 603 Decline", SipFirstLine(sent[4]));
    EXPECT_EQ("-", SentHeader(sent[4], "Contact"));
}

// The decoder answers what it refuses through the reject, a BYE out of
// state with 200, on a call it only decoded.
TEST_F(SenderTest, RejectOfADecodedRequest)
{
    for (int code : {481, 200})
    {
        Wire::Get().Clear();
        const std::string id = "decoded" + std::to_string(code);
        // The tag "t9" belongs to no call of the manager, so the answer has to be formed from the
        // decoded request alone.
        IncomingMessage bye(PeerRequest(id, "BYE", 2, "t9", "z9hG4bK" + id));
        Sdf_st_error err{};
        {
            KPProfileManager::Guard guard(Profiles());
            ASSERT_TRUE(SetInitDataInCallObject(bye.call, Profiles().GetProfile(0), &err));
        }
        ASSERT_TRUE(manager_.GetDecoderHost().SendReject(bye.call, code));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(code == 200 ? "SIP/2.0 200 OK" : "SIP/2.0 481 Call/Transaction Does Not Exist",
                  SipFirstLine(sent[0]));
        EXPECT_EQ("2 BYE", SentHeader(sent[0], "CSeq"));
    }
}

// The sipfrag body is the status line with its CRLF (RFC 3420), counted
// as sent: no terminating zero byte goes on the wire.
TEST_F(SenderTest, NotifyBodyGoesAsItsTextWithTheCallersHeaders)
{
    // The call must be established, since the NOTIFY is sent inside the dialog and takes its
    // request line from the peer's Contact.
    Sdf_st_callObject* call = EstablishedCall();
    const KPHeaderLines headers =
        SplitHeaderLines("Event: refer\r\nContent-Type: message/sipfrag");
    ASSERT_EQ(2u, headers.size());
    // The type is worked out from the header's name. The toolkit refuses a line whose name does
    // not fit its type, so a wrong type here would lose the header.
    EXPECT_EQ(SipHdrTypeEvent, headers[0].type);
    EXPECT_EQ(SipHdrTypeContentType, headers[1].type);
    const std::string status = "SIP/2.0 200 OK\r\n";
    ASSERT_TRUE(
        manager_.SendRequest(call, KPSipRequestKind::Notify, nullptr, &headers, status.c_str()));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("NOTIFY sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[0]));
    EXPECT_EQ("refer", SentHeader(sent[0], "Event"));
    EXPECT_EQ(1u, Count(sent[0], "\r\nEvent: refer\r\n")); // one space after the colon
    EXPECT_EQ("message/sipfrag", SentHeader(sent[0], "Content-Type"));
    // The caller's Content-Type must be the only one; a default written for the body would make a
    // second.
    EXPECT_EQ(1u, Count(sent[0], "\r\nContent-Type: "));
    // "SIP/2.0 200 OK" has 14 characters and the line break adds 2. A count of 17 would mean that
    // the terminating zero was included.
    EXPECT_EQ("16", SentHeader(sent[0], "Content-Length"));
    EXPECT_EQ(status, SentBody(sent[0]));
    EXPECT_EQ(std::string::npos, sent[0].find('\0'));
    // The extras stay on the call for a retry with credentials, once.
    Sdf_ty_slist* kept = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetMsgBody(sdf_ivk_uaGetPersistentMsgBodyList(call), kovrin_cust_corr,
                                     &kept, nullptr));
    EXPECT_EQ(1u, kept->size);
    // One entry for Event and one for Content-Type.
    EXPECT_EQ(2u, sdf_ivk_uaGetPersistentHeaderList(call)->size);
}

// A NOTIFY while the call's re-INVITE runs has a transaction of its own;
// its extras are the ones the call keeps.
TEST_F(SenderTest, NotifyBesideARunningInvite)
{
    Sdf_st_callObject* call = EstablishedCall();
    // No answer to this INVITE is fed in, so its transaction is still open when the NOTIFY is
    // sent.
    ASSERT_TRUE(manager_.SendRequest(call, KPSipRequestKind::Hold, nullptr, nullptr, nullptr));
    // Here the lines are parted by a bare line feed, in the test above by a carriage return and
    // line feed. SplitHeaderLines has to accept both.
    const KPHeaderLines headers = SplitHeaderLines("Event: refer\nContent-Type: message/sipfrag");
    ASSERT_TRUE(manager_.SendRequest(call, KPSipRequestKind::Notify, nullptr, &headers,
                                     "SIP/2.0 180 Ringing"));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("NOTIFY sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[1]));
    EXPECT_EQ("refer", SentHeader(sent[1], "Event"));
    EXPECT_EQ("message/sipfrag", SentHeader(sent[1], "Content-Type"));
    EXPECT_EQ("SIP/2.0 180 Ringing", SentBody(sent[1]));
    Sdf_ty_slist* kept = sdf_ivk_uaGetPersistentHeaderList(call);
    // The persistent list has one entry per header type, and each entry is itself a list. The loop
    // checks that each inner list has a single header, so that nothing would be repeated if the
    // request were sent again.
    ASSERT_EQ(2u, kept->size);
    std::vector<int> types;
    for (Sdf_ty_u32bit i = 0; i < kept->size; ++i)
    {
        Sdf_ty_pvoid list = nullptr;
        ASSERT_TRUE(sdf_listGetAt(kept, i, &list, nullptr));
        types.push_back(static_cast<Sdf_st_headerList*>(list)->dType);
        EXPECT_EQ(1u, static_cast<Sdf_st_headerList*>(list)->slHeaders.size);
    }
    EXPECT_EQ((std::vector<int>{SipHdrTypeEvent, SipHdrTypeContentType}), types);
    // The INVITE's own body is untouched by the NOTIFY's.
    EXPECT_NE(std::string::npos,
              SentBody(sent[0]).find("c=IN IP4 0.0.0.0\r\n"));
}

TEST_F(SenderTest, UnknownKindIsAFormingFailure)
{
    Sdf_st_callObject* call = EstablishedCall();
    KP::DebugCapture capture;
    // The value 7 lies just behind the known kinds, as the table in RequestKindName shows.
    EXPECT_FALSE(manager_.SendRequest(call, static_cast<KPSipRequestKind>(7), nullptr, nullptr,
                                      nullptr));
    EXPECT_TRUE(Sent().empty());
    const std::vector<std::string> lines = capture.Lines();
    // The number of lines serves as "not found", since no index can reach it. The two ASSERT_LT
    // checks below catch that case before the order is compared: the particular reason must be
    // logged ahead of the general failure.
    size_t unsupported = lines.size();
    size_t forming = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].find("Unsupported SIP Request") != std::string::npos)
            unsupported = i;
        if (lines[i].find("Forming UNKNOWN request failed.") != std::string::npos)
            forming = i;
    }
    ASSERT_LT(unsupported, lines.size());
    ASSERT_LT(forming, lines.size());
    EXPECT_LT(unsupported, forming);
    // Nothing stays open: a BYE goes next.
    EXPECT_TRUE(manager_.ReleaseCall(call));
    EXPECT_EQ("BYE sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(Sent().at(0)));
}

// The position in the table is the numeric value of the kind. Four kinds, 2 to 5, share the name
// INVITE; values outside the known ones, such as 7 and -1, give UNKNOWN instead of reading past a
// table.
TEST(RequestKindName, ByKind)
{
    const char* expected[] = {"BYE", "CANCEL", "INVITE", "INVITE", "INVITE",
                              "INVITE", "NOTIFY", "UNKNOWN", "UNKNOWN"};
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_STREQ(expected[kind], KPSessionManager::RequestKindName(kind)) << kind;
    EXPECT_STREQ("UNKNOWN", KPSessionManager::RequestKindName(-1));
}

// The empty text counts as numeric, so a caller that needs at least one digit has to check for
// that itself.
TEST(IsNumeric, DigitsOnly)
{
    EXPECT_TRUE(IsNumeric(""));
    EXPECT_TRUE(IsNumeric("0123456789"));
    EXPECT_FALSE(IsNumeric("20 1"));
    EXPECT_FALSE(IsNumeric("*9"));
    EXPECT_FALSE(IsNumeric("12a"));
}

// A hold is told to the peer by the null address alone. The origin version must rise by exactly
// one against the 200, because a peer may ignore an SDP whose version has not changed.
TEST_F(SenderTest, HoldReInviteCarriesTheNullAddressAndARaisedVersion)
{
    Sdf_st_callObject* call = EstablishedCall();
    ASSERT_TRUE(manager_.SendRequest(call, KPSipRequestKind::Hold, nullptr, nullptr, nullptr));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("INVITE sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[0]));
    EXPECT_EQ(1u, Count(sent[0], "c=IN IP4 0.0.0.0\r\n")) << sent[0];
    EXPECT_EQ(std::to_string(std::stoi(OriginVersion(answer_)) + 1), OriginVersion(sent[0]))
        << answer_ << sent[0];
    // Even "a=sendrecv" is unwanted: the offer has to leave the direction attributes out
    // altogether.
    for (const char* direction : {"a=sendonly", "a=recvonly", "a=inactive", "a=sendrecv"})
        EXPECT_EQ(std::string::npos, sent[0].find(direction)) << direction << "\n" << sent[0];

    // While that INVITE runs, every INVITE kind is refused at its start,
    // under the name INVITE.
    KPSession session(1);
    for (KPSipRequestKind kind : {KPSipRequestKind::Hold, KPSipRequestKind::Resume,
                                  KPSipRequestKind::SecureReInvite, KPSipRequestKind::PlainReInvite})
    {
        KP::DebugCapture capture;
        EXPECT_FALSE(manager_.SendRequest(call, kind, &session, nullptr, nullptr));
        EXPECT_TRUE(capture.Contains("Start INVITE transaction failed.")) << static_cast<int>(kind);
    }
    // Still just the first hold on the wire, so the four refused kinds sent nothing.
    EXPECT_EQ(1u, Sent().size());
}

// Every new offer of the session continues its origin, one version up:
// hold, resume, the encryption re-INVITEs and a hold again.
TEST_F(SenderTest, OffersOfTheSessionRaiseTheOriginVersionEachTime)
{
    Sdf_st_callObject* call = EstablishedCall();
    KPSession session(1);
    // Starts from the version in our own 200. It is raised before each comparison, so a start of 5
    // would expect 6 to 10 over the five offers.
    int version = std::stoi(OriginVersion(answer_));
    for (KPSipRequestKind kind : {KPSipRequestKind::Hold, KPSipRequestKind::Resume,
                                  KPSipRequestKind::SecureReInvite, KPSipRequestKind::PlainReInvite,
                                  KPSipRequestKind::Hold})
    {
        // Also removes the ACK of the round before, which would otherwise be counted as a second
        // datagram.
        Wire::Get().Clear();
        ASSERT_TRUE(manager_.SendRequest(call, kind, &session, nullptr, nullptr))
            << static_cast<int>(kind);
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(std::to_string(++version), OriginVersion(sent[0])) << sent[0];
        // The peer's answer ends the INVITE.
        const std::string ok = "SIP/2.0 200 OK\r\nVia: " + SentHeader(sent[0], "Via") +
                               "\r\nFrom: " + SentHeader(sent[0], "From") + "\r\nTo: " +
                               SentHeader(sent[0], "To") + "\r\nCall-ID: " +
                               SentHeader(sent[0], "Call-ID") + "\r\nCSeq: " +
                               SentHeader(sent[0], "CSeq") +
                               "\r\nContact: <sip:201@127.0.0.1:5070>\r\nContent-Length: 0\r\n\r\n";
        // Via, From, To, Call-ID and CSeq are copied from the sent INVITE, since the toolkit
        // matches a response by them. Without this answer and the ACK after it the next offer
        // would be refused, as the test above shows.
        IncomingMessage answer(ok);
        ASSERT_EQ(Sdf_en_valid,
                  sdf_ivk_uaUpdateCallDetails(&call, answer.call, answer.context, &answer.err));
        ASSERT_TRUE(manager_.SendAck(call));
    }
}

struct ReInviteCase
{
    const char* name;
    KPSipRequestKind kind;
    // The start of the expected m= line up to the transport profile; the payload types behind it
    // are not compared.
    const char* media;
    // Whether the offer must carry the MIKEY attributes.
    bool keys;
    // The phone's own address is the usual case, so only the hold row has to name another one.
    const char* connection = "c=IN IP4 127.0.0.1\r\n";
};

class ReInviteTable : public SenderTest, public testing::WithParamInterface<ReInviteCase>
{
};

// The encrypted offer differs in three things together: port 21000 instead of 20000, RTP/SAVP
// instead of RTP/AVP, and the key attributes.
TEST_P(ReInviteTable, OffersTheSessionsMedia)
{
    const ReInviteCase& c = GetParam();
    Sdf_st_callObject* call = EstablishedCall();
    // Supplies the ports and keys of the offer, which the call object alone does not have.
    KPSession session(1);
    ASSERT_TRUE(manager_.SendRequest(call, c.kind, &session, nullptr, nullptr));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("INVITE sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[0]));
    EXPECT_NE(std::string::npos, sent[0].find(c.media)) << sent[0];
    EXPECT_EQ(1u, Count(sent[0], c.connection)) << sent[0];
    EXPECT_EQ(c.keys ? 1u : 0u, Count(sent[0], "a=keymgmt-prot:MIKEY\r\n")) << sent[0];
    EXPECT_EQ(c.keys ? 1u : 0u, Count(sent[0], "a=keymgmt-data:REQ")) << sent[0];
}

// The answer of the established call was formed from the profile's
// template port; every new offer names the session's own RTP port.
const ReInviteCase kReInviteCases[] = {
    {"Hold", KPSipRequestKind::Hold, "m=audio 20000 RTP/AVP ", false, "c=IN IP4 0.0.0.0\r\n"},
    {"Resume", KPSipRequestKind::Resume, "m=audio 20000 RTP/AVP ", false},
    {"EncryptionOn", KPSipRequestKind::SecureReInvite, "m=audio 21000 RTP/SAVP ", true},
    {"EncryptionOff", KPSipRequestKind::PlainReInvite, "m=audio 20000 RTP/AVP ", false},
};

INSTANTIATE_TEST_SUITE_P(Sender, ReInviteTable, testing::ValuesIn(kReInviteCases),
                         [](const testing::TestParamInfo<ReInviteCase>& info) {
                             return info.param.name;
                         });

// A held call whose encryption changes: the hold offer named "0.0.0.0";
// the encryption re-INVITE must name the phone's own address again and ask
// for no one-way or stopped media, or the far end would stay on hold with
// the new keys. The phone's address here (127.0.0.2) is not the one the
// profile's SDP was formed with (127.0.0.1), so only the off-hold restore
// can put it into the offer.
TEST_F(SenderTest, EncryptionChangeOfAHeldCallOffersOurAddressAgain)
{
    host_.local_address = 0x7F000002;
    for (KPSipRequestKind kind : {KPSipRequestKind::SecureReInvite, KPSipRequestKind::PlainReInvite})
    {
        SCOPED_TRACE(static_cast<int>(kind));
        // Different call ids keep the second round from meeting the first round's dialog.
        Sdf_st_callObject* call = EstablishedCall(kind == KPSipRequestKind::SecureReInvite ? "on" : "off");
        KPSession session(1);
        std::string offer;
        for (KPSipRequestKind step : {KPSipRequestKind::Hold, kind})
        {
            Wire::Get().Clear();
            ASSERT_TRUE(manager_.SendRequest(call, step, &session, nullptr, nullptr));
            const std::vector<std::string> sent = Sent();
            ASSERT_EQ(1u, sent.size());
            // Overwritten in each step, so after the loop it holds the encryption offer and not
            // the hold.
            offer = sent[0];
            const std::string ok = "SIP/2.0 200 OK\r\nVia: " + SentHeader(offer, "Via") +
                                   "\r\nFrom: " + SentHeader(offer, "From") + "\r\nTo: " +
                                   SentHeader(offer, "To") + "\r\nCall-ID: " +
                                   SentHeader(offer, "Call-ID") + "\r\nCSeq: " +
                                   SentHeader(offer, "CSeq") +
                                   "\r\nContact: <sip:201@127.0.0.1:5070>\r\nContent-Length: 0\r\n\r\n";
            IncomingMessage answer(ok);
            ASSERT_EQ(Sdf_en_valid,
                      sdf_ivk_uaUpdateCallDetails(&call, answer.call, answer.context, &answer.err));
            ASSERT_TRUE(manager_.SendAck(call));
            if (step == KPSipRequestKind::Hold) {
                // Makes sure the call really was on hold; otherwise the checks below could pass
                // without any restore.
                ASSERT_EQ(1u, Count(offer, "c=IN IP4 0.0.0.0\r\n")) << offer;
            }
        }
        // The checks look at the SDP alone, because the headers name addresses of their own.
        const std::string body = SentBody(offer);
        EXPECT_EQ(1u, Count(body, "c=IN IP4 127.0.0.2\r\n")) << offer;
        EXPECT_EQ(0u, Count(body, "c=IN IP4 127.0.0.1\r\n")) << offer;
        EXPECT_EQ(0u, Count(body, "0.0.0.0")) << offer;
        for (const char* held : {"a=sendonly", "a=recvonly", "a=inactive"})
            EXPECT_EQ(0u, Count(body, held)) << held << "\n" << offer;
        // The new encryption itself: the first stream's profile, and keys
        // only when it is on.
        const bool secure = kind == KPSipRequestKind::SecureReInvite;
        const size_t media = body.find("m=audio ");
        ASSERT_NE(std::string::npos, media) << offer;
        // Cuts out the first m= line, so that a second stream with another transport profile
        // cannot satisfy the check.
        const std::string first = body.substr(media, body.find("\r\n", media) - media);
        EXPECT_NE(std::string::npos, first.find(secure ? " RTP/SAVP " : " RTP/AVP ")) << first;
        EXPECT_EQ(secure ? 1u : 0u, Count(body, "a=keymgmt-prot:MIKEY\r\n")) << offer;
    }
}

TEST_F(SenderTest, ReferWithTheCallersTargetAndReferredBy)
{
    Sdf_st_callObject* call = EstablishedCall();
    // The argument is the whole header line with its name, not just the address.
    ASSERT_TRUE(manager_.SendRefer(call, "Refer-To: <sip:305@10.0.0.7>"));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("REFER sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[0]));
    EXPECT_EQ("<sip:305@10.0.0.7>", SentHeader(sent[0], "Refer-To"));
    EXPECT_NE("-", SentHeader(sent[0], "Referred-By"));
}

TEST_F(SenderTest, UnparsableReferToSendsNothingAndLeavesNoTransaction)
{
    Sdf_st_callObject* call = EstablishedCall();
    KP::DebugCapture capture;
    // The closing bracket is missing, which makes the address unparsable.
    EXPECT_FALSE(manager_.SendRefer(call, "Refer-To: <sip:305@10.0.0.7"));
    EXPECT_TRUE(capture.Contains("Failed to initiate transfer: error inserting refer-to header."));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(nullptr, sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)));
    // A leftover transaction would stand in the way of the next request, so a BYE that goes out
    // shows the failed REFER was cleared away.
    EXPECT_TRUE(manager_.ReleaseCall(call));
    EXPECT_EQ(1u, Sent().size());
}

TEST_F(SenderTest, CancelOfTheRunningInvite)
{
    Sdf_st_callObject* call = NewCall();
    calls_.push_back(call); // the reference MakeCall keeps when it sends
    ASSERT_TRUE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr));
    // Works while the INVITE has no final answer; none is fed in here. The CANCEL must keep the
    // INVITE's Call-ID so that the far end can match the two.
    ASSERT_TRUE(manager_.CancelCall(call));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("CANCEL sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[1]));
    EXPECT_EQ(SentHeader(sent[0], "Call-ID"), SentHeader(sent[1], "Call-ID"));
    manager_.RemoveCall(call);
}

// The CANCEL of a ringing call is answered in its own transaction, the
// INVITE then with 487.
TEST_F(SenderTest, CancelOfARingingCallIsAnsweredBesideTheInvite)
{
    Sdf_st_callObject* call = RingingCall("cancelled");
    ASSERT_TRUE(manager_.SendResponse(call, "INVITE", 180));
    // Uses the branch that RingingCall gave the INVITE, and the same CSeq number; by these the
    // toolkit finds the request to cancel.
    IncomingMessage cancel(PeerRequest("cancelled", "CANCEL", 1, "", "z9hG4bKcancelled1"));
    // The engine's callback answers the CANCEL through the sender.
    ASSERT_EQ(Sdf_en_valid,
              sdf_ivk_uaUpdateCallDetails(&call, cancel.call, cancel.context, &cancel.err));
    ASSERT_TRUE(manager_.SendFailureResponse(call, "INVITE", 487));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ("SIP/2.0 200 OK", SipFirstLine(sent[1]));
    EXPECT_EQ("1 CANCEL", SentHeader(sent[1], "CSeq"));
    // The call already has an SDP answer prepared for its INVITE. It must not leave with the
    // CANCEL's 200.
    EXPECT_EQ("", SentBody(sent[1]));
    EXPECT_EQ("SIP/2.0 487 Request Terminated", SipFirstLine(sent[2]));
    // The CSeq method is what tells the two answers apart: the 200 ends the CANCEL and the 487
    // ends the INVITE.
    EXPECT_EQ("1 INVITE", SentHeader(sent[2], "CSeq"));
}

// The ACK of our INVITE's final response.
TEST_F(SenderTest, AckOfTheAnswer)
{
    for (int code : {200, 486})
    {
        Wire::Get().Clear();
        Sdf_st_callObject* call = NewCall();
        calls_.push_back(call);
        ASSERT_TRUE(manager_.MakeCall(call, 20000, "RTP/AVP", "", nullptr));
        const std::string invite = Sent().at(0);
        // The INVITE went out without a tag in To. The far end adds its own with the final
        // response, and here the test does it in its place.
        const std::string to = SentHeader(invite, "To") + ";tag=far";
        const std::string response =
            "SIP/2.0 " + std::to_string(code) + (code == 200 ? " OK" : " Busy Here") +
            "\r\nVia: " + SentHeader(invite, "Via") + "\r\nFrom: " + SentHeader(invite, "From") +
            "\r\nTo: " + to + "\r\nCall-ID: " + SentHeader(invite, "Call-ID") +
            "\r\nCSeq: " + SentHeader(invite, "CSeq") +
            "\r\nContact: <sip:201@127.0.0.1:5070>\r\nContent-Length: 0\r\n\r\n";
        IncomingMessage answer(response);
        sdf_ivk_uaUpdateCallDetails(&call, answer.call, answer.context, &answer.err);
        // Removes the INVITE and whatever the response itself may have caused, so that the last
        // entry checked below comes after this point.
        Wire::Get().Clear();
        ASSERT_TRUE(manager_.SendAck(call));
        const std::vector<std::string> sent = Sent();
        ASSERT_FALSE(sent.empty());
        // A position of 0 means that the request line begins with this text.
        EXPECT_EQ(0u, SipFirstLine(sent.back()).find("ACK sip:201@127.0.0.1:5070")) << sent.back();
        EXPECT_EQ(SentHeader(invite, "Call-ID"), SentHeader(sent.back(), "Call-ID"));
        // The answer's event must have left the queue first: removing the
        // call marks a queued event with a reference of its own, which the
        // recording controller never gives back.
        ASSERT_TRUE(sip_test::WaitFor([&] { return manager_.QueueLength() == 0; }));
        manager_.RemoveCall(call);
    }
}

// ---- The faces ---------------------------------------------------------

TEST_F(SenderTest, InitInstallsTheSessionOperationsAndShutdownPutsThemBack)
{
    EXPECT_EQ(&manager_.GetSessionManagerOps(), KP::GetSessionParts().manager);
    EXPECT_EQ(manager_.GetProfileManager(), KP::GetSessionParts().profiles);
    // Init replaces the manager and profile entries, while the lines of the fake parts stay in
    // place.
    EXPECT_EQ(&parts_.lines, KP::GetSessionParts().lines);
}

TEST(SessionManagerFaces, ShutdownRestoresThePartsBefore)
{
    // Must exist before Init, since its manager entry is the one Shutdown has to put back.
    session_test::FakeParts parts;
    KPSessionManager manager;
    sip_test::FakeHost host(manager);
    manager.SetHost(&host);
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    manager.Init();
    EXPECT_EQ(&manager.GetSessionManagerOps(), KP::GetSessionParts().manager);
    std::atomic<bool> done{false};
    // Shutdown blocks this thread while it waits on the fake clock, so a second thread has to move
    // the clock, by 50 for each real millisecond. The atomic flag ends it, and the join comes
    // before the clock and its scope are destroyed.
    std::thread ticker([&] {
        while (!done)
        {
            clock.Advance(50);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    manager.Shutdown();
    done = true;
    ticker.join();
    EXPECT_EQ(&parts.manager, KP::GetSessionParts().manager);
}

TEST_F(SenderTest, SessionOperationsReachTheTableAndTheSender)
{
    KP::ISessionManagerOps& ops = manager_.GetSessionManagerOps();
    Sdf_st_callObject* call = NewCall();
    calls_.push_back(call); // the reference MakeCall keeps when it sends
    // This entry takes the extra headers as one text and has to split it; the last line needs no
    // line break.
    EXPECT_EQ(KP::ISessionManagerOps::MC_Sent,
              ops.MakeCall(call, 20000, "RTP/AVP", "", "X-Line: 1\r\nX-Other: 2"));
    ASSERT_EQ(1u, Sent().size());
    EXPECT_EQ("1", SentHeader(Sent()[0], "X-Line"));
    EXPECT_EQ("2", SentHeader(Sent()[0], "X-Other"));

    SipCallKey key{nullptr, nullptr};
    ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key.key, nullptr));
    EXPECT_EQ(call, ops.GetCallObject(&key));
    KP::ISipDecoderHost& decoder = manager_.GetDecoderHost();
    // FetchCall is paired with ReleaseCall on the same key. The pair is complete before the call
    // is removed from the table.
    EXPECT_EQ(call, decoder.FetchCall(key.key, nullptr));
    decoder.ReleaseCall(key.key);
    ops.RemoveCall(call);
    // The call object itself still exists through the reference in calls_; only the table no
    // longer knows it.
    EXPECT_EQ(nullptr, ops.GetCallObject(&key));
    sdf_ivk_uaFreeCallObjectKey(&key.key);

    Sdf_st_callObject* failing = NewCall();
    Wire::Get().fail = true;
    // As in the failure test above, MakeCall gives one reference back. MC_FailedInTable tells the
    // caller that the table still has its entry, so RemoveCall has to follow and leaves a count of
    // one.
    sdf_ivk_uaIncRefCountCallObject(failing);
    EXPECT_EQ(KP::ISessionManagerOps::MC_FailedInTable,
              ops.MakeCall(failing, 20000, "RTP/AVP", "", nullptr));
    Wire::Get().fail = false;
    ops.RemoveCall(failing);
    EXPECT_EQ(1u, sdf_ivk_uaGetRefCountCallObject(failing));
    sdf_ivk_uaFreeCallObject(&failing);
    EXPECT_EQ(2, ops.GetProxyState());
}

TEST_F(SenderTest, EventPackageAndDelayedRequestsAnswerThroughTheSender)
{
    Sdf_st_callObject* call = EstablishedCall();
    // Carries our tag and a CSeq of 2, one above the INVITE, as the next request of the same
    // dialog.
    IncomingMessage notify(PeerRequest("peer", "NOTIFY", 2, tag_, "z9hG4bKntf", "",
                                "Event: kovrin.event\r\n"));
    {
        // Only the package's own answer goes out here.
        CallbackTestHost callbacks;
        callbacks.fail_sends = true;
        ASSERT_EQ(Sdf_en_valid, sdf_ivk_uaUpdateCallDetails(&call, notify.call, notify.context,
                                                            &notify.err));
    }
    // Outside the block, so the callback host with its blocked sends is gone and this answer
    // reaches the wire. The BYE after it must find the NOTIFY's transaction finished.
    manager_.GetEventPackageRequests().SendSuccessResponse(call);
    manager_.GetSipRequestSender().ReleaseCall(call);
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("SIP/2.0 200 OK", SipFirstLine(sent[0]));
    EXPECT_EQ("2 NOTIFY", SentHeader(sent[0], "CSeq"));
    EXPECT_EQ("BYE sip:201@127.0.0.1:5070 SIP/2.0", SipFirstLine(sent[1]));
}

// The decoder's refusals go out through the manager's reject.
TEST_F(SenderTest, DecoderRefusesThroughTheManager)
{
    // Here the actual decoder works against the manager's host interface, in place of the
    // NoDecoder that the manager was given.
    KPSipMsgDecoder decoder(manager_.GetDecoderHost());
    struct Row
    {
        std::string text;
        const char* answer;
    } rows[] = {
        {PeerRequest("nodialog", "BYE", 2, "t9", "z9hG4bKnodialog"),
         "SIP/2.0 481 Call/Transaction Does Not Exist"},
        {PeerRequest("nosip", "OPTIONS", 1, "", "z9hG4bKnosip", "", "Require: frobs\r\n"),
         "SIP/2.0 420 Bad Extension"},
    };
    for (const Row& row : rows)
    {
        Wire::Get().Clear();
        // The source address is given in network byte order: 0x0100007f lies in little-endian
        // memory as 7f 00 00 01, which is 127.0.0.1. The host's local_address has the same address
        // as the plain number 0x7F000001.
        NetworkEvent event(row.text.data(), static_cast<ESL_INT32>(row.text.size()), -1,
                           0x0100007f, 5060, 5070, 0);
        // A refused message yields no call; the answer has already been sent by then.
        EXPECT_EQ(nullptr, decoder.DecodeSipMessage(event));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size()) << row.answer;
        EXPECT_EQ(row.answer, SipFirstLine(sent[0]));
    }
}

// The instant messages' outcomes as the user-interface manager gets them.
class ImOutcomes final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    // Takes over the event's reference and gives it back for every type of event. The status must
    // be read before Release, which may destroy the event.
    void PostEvent(KPEvent* event, bool) override
    {
        if (auto* im = dynamic_cast<IMsgEvent*>(event))
        {
            std::lock_guard<std::mutex> guard(lock_);
            statuses_.push_back(im->GetStatus());
        }
        event->Release();
    }
    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return statuses_;
    }

private:
    std::mutex lock_;
    std::vector<int> statuses_;
};

// The messenger on the test's session manager, through the proxy
// 10.0.0.7:5080.
class MessageTest : public SenderTest
{
protected:
    // The base constructor has already run Init, so the profiles exist and the proxy can be
    // changed here.
    MessageTest()
    {
        EXPECT_TRUE(Profiles().UpdateOutboundProxy(0, "10.0.0.7", 5080));
        messenger_.SetSessionManager(&manager_);
        messenger_.SetConfigManager(&config_);
        messenger_.SetUIManager(&outcomes_);
    }

    // Declared before the messenger, so it outlives it. Both are destroyed before the base
    // destructor shuts the session manager down.
    ImOutcomes outcomes_;
    KPInstMsngr messenger_;
};

TEST_F(MessageTest, AMessageGoesAsPlainTextWithItsZeroAndWithoutContact)
{
    ASSERT_TRUE(messenger_.SendMessage("201", "hello"));
    const std::vector<std::string> sent = Sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("MESSAGE sip:201@10.0.0.7:5080 SIP/2.0", SipFirstLine(sent[0]));
    EXPECT_EQ("text/plain", SentHeader(sent[0], "Content-Type"));
    // Five letters, a line feed and the terminating zero make 7. This differs from the NOTIFY,
    // whose zero stays off the wire.
    EXPECT_EQ("7", SentHeader(sent[0], "Content-Length"));
    EXPECT_EQ("-", SentHeader(sent[0], "Contact"));
    // The length is given explicitly, because a string built from the literal alone would stop at
    // the zero.
    EXPECT_EQ(std::string("hello\n\0", 7), SentBody(sent[0]));
    EXPECT_NE(messenger_.GetPending(), "");
    const std::vector<KP::KPMessageEntry> listed = config_.SentMessages().Entries();
    ASSERT_EQ(1u, listed.size());
    // The list keeps the text as typed, without the line feed added for sending. The bare number
    // 201 is completed with the proxy's host and port in the address.
    EXPECT_EQ(listed[0].text, "hello");
    EXPECT_EQ(listed[0].address, "201@10.0.0.7:5080");
    EXPECT_EQ(listed[0].display_name, "201");
}

struct MessageDestinationCase
{
    const char* destination;
    const char* request_line;
    // To keeps the host the user typed, while the request line always names the proxy; only the
    // user part is common to both.
    const char* to_contains;
};

TEST_F(MessageTest, DestinationsFormTheAddressAndTheRequestUri)
{
    // Turns on the messenger's log level, as the warnings counted at the end depend on it.
    KP::DebugLevelScope level(KP::DG_IM);
    KP::DebugCapture capture;
    const MessageDestinationCase cases[] = {
        {"@2001", "MESSAGE sip:2001@10.0.0.7:5080 SIP/2.0", "sip:2001@10.0.0.7"},
        {"sip:bob@host.example:0", "MESSAGE sip:bob@10.0.0.7:5080 SIP/2.0", "sip:bob@host.example"},
        {"bob@host.example:99999", "MESSAGE sip:bob@10.0.0.7:5080 SIP/2.0", "sip:bob@host.example"},
        {"alice", "MESSAGE sip:alice@10.0.0.7:5080 SIP/2.0", "sip:alice@10.0.0.7"},
        {"b\"o\\b@host.example", "MESSAGE sip:b%22o%5Cb@10.0.0.7:5080 SIP/2.0", "sip:b%22o%5Cb@host.example"},
    };
    for (const MessageDestinationCase& c : cases)
    {
        SCOPED_TRACE(c.destination);
        Wire::Get().Clear();
        ASSERT_TRUE(messenger_.SendMessage(c.destination, "hi"));
        const std::vector<std::string> sent = Sent();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(c.request_line, SipFirstLine(sent[0]));
        EXPECT_NE(SentHeader(sent[0], "To").find(c.to_contains), std::string::npos) << SentHeader(sent[0], "To");
    }
    int warnings = 0;
    for (const std::string& line : capture.Lines())
        warnings += line.find("[WARN] Ignoring port value. Set to default 5060") != std::string::npos;
    // One warning each for the two rows with a bad port; the others must not warn.
    EXPECT_EQ(warnings, 2);
}

// Empty, without a user, with bytes outside ASCII, and far too long. Each is refused before the
// message is listed, unlike a message whose sending fails, which does appear in the list.
TEST_F(MessageTest, RefusedDestinationsSendNothingAndPostNothing)
{
    for (const std::string& destination : {std::string(), std::string("@"), std::string("caf\xc3\xa9"),
                                           std::string(600, '1')})
    {
        EXPECT_FALSE(messenger_.SendMessage(destination.c_str(), "hi")) << destination;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(outcomes_.Statuses().empty());
    EXPECT_TRUE(config_.SentMessages().Entries().empty());
}

TEST_F(MessageTest, FinalAnswersEndTheMessageAndOthersLeaveItPending)
{
    const struct
    {
        // Provisional answers and the 302 leave the message open. Success, the 486 and the value 0
        // end it.
        int status;
        bool ends;
    } answers[] = {{100, false}, {180, false}, {302, false}, {200, true}, {202, true}, {486, true}, {0, true}};
    std::vector<int> expected;
    for (const auto& answer : answers)
    {
        SCOPED_TRACE(answer.status);
        // Replaces a message that an earlier row left pending, so each row starts with one of its
        // own.
        ASSERT_TRUE(messenger_.SendMessage("201", "hi"));
        const std::string pending = messenger_.GetPending();
        // An outcome for an unknown message must change nothing. If it were taken, the status
        // would show up twice or the pending message would already be gone.
        messenger_.OnMessageResult("someone-else", answer.status);
        messenger_.OnMessageResult(pending, answer.status);
        if (answer.ends)
            expected.push_back(answer.status);
        EXPECT_EQ(outcomes_.Statuses(), expected);
        EXPECT_EQ(messenger_.GetPending(), answer.ends ? "" : pending);
    }
}

TEST_F(MessageTest, ASecondMessageMakesTheFirstOutcomeIgnored)
{
    // The messenger follows one message at a time. Once the second is sent, the loss of the first
    // posts nothing, and only the second's result reaches the user interface.
    ASSERT_TRUE(messenger_.SendMessage("201", "one"));
    const std::string first = messenger_.GetPending();
    ASSERT_TRUE(messenger_.SendMessage("202", "two"));
    messenger_.OnMessageLost(first);
    EXPECT_TRUE(outcomes_.Statuses().empty());
    messenger_.OnMessageResult(messenger_.GetPending(), 200);
    EXPECT_EQ(outcomes_.Statuses(), std::vector<int>{200});
}

TEST_F(MessageTest, AFailedSendIsStillListedAndPostsOne)
{
    KP::DebugLevelScope level(KP::DG_IM);
    KP::DebugCapture capture;
    Wire::Get().fail = true;
    EXPECT_FALSE(messenger_.SendMessage("201", "lost"));
    // A message that never left posts the single status 1 at once, as no answer will come for it.
    // The pending entry is cleared too, so a late result cannot post a second one.
    EXPECT_EQ(outcomes_.Statuses(), std::vector<int>{1});
    EXPECT_EQ(messenger_.GetPending(), "");
    ASSERT_EQ(1u, config_.SentMessages().Entries().size());
    EXPECT_EQ(config_.SentMessages().Entries()[0].text, "lost");
    EXPECT_TRUE(capture.Contains("[ERR] Sending to Network failed"));
}

} // namespace
