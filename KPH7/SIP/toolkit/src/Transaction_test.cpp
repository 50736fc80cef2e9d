#include "testing/FakeEngine.h"
#include "testing/FakeServices.h"
#include "Internal.h"
#include "testing/TestSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace test_support;

namespace
{
const std::vector<uint64_t> kInviteSchedule = {0, 500, 1500, 3500, 7500, 15500};
const std::vector<uint64_t> kOtherSchedule = {0,     500,   1500,  3500,  7500,
                                              11500, 15500, 19500, 23500, 27500};

// A request this side sends, on a call of its own with application data.
struct OwnRequest
{
    Sdf_st_callObject* call = nullptr;
    MessagePtr message;
    explicit OwnRequest(const std::string& text)
    {
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        Sdf_st_appData* data = nullptr;
        EXPECT_TRUE(sdf_ivk_uaGetAppDataFromCallObject(call, &data, nullptr));
        data->pData = sdf_strdup("call-key");
        sdf_ivk_uaFreeAppData(data);
        message = decode(text);
        EXPECT_TRUE(message);
    }
    bool send(const char* method)
    {
        Sdf_st_error err{};
        Sdf_st_overlapTransInfo* overlap = nullptr;
        if (!sdf_ivk_uaStartTransaction(call, &overlap, method, &err))
            return false;
        if (!sdf_ivk_uaSendCallToPeer(call, message.get(), SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0,
                                      nullptr, &err))
            return false;
        return sdf_ivk_uaEndTransaction(call, overlap, method, &err) == Sdf_co_success;
    }
    ~OwnRequest() { sdf_ivk_uaFreeCallObject(&call); }
};

// A received datagram decoded into a fresh call, from the sipp peer.
struct Received
{
    Sdf_st_callObject* call = nullptr;
    Sdf_st_transportAddr from{};
    Sdf_st_eventContext* context = nullptr;
    Sdf_ty_messageValidity outcome = Sdf_en_fail;
    Sdf_st_error err{};
    explicit Received(const std::string& text, Sdf_ty_options options = SDF_OPT_NOTIMERHANDLING)
    {
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        std::string("127.0.0.18").copy(from.dIpv4, 15);
        from.dPort = 25181;
        EXPECT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
        context->pTransportAddr = &from;
        outcome = sdf_ivk_uaDecodeMessage(call, text.data(), options,
                                          static_cast<Sdf_ty_u32bit>(text.size()), nullptr,
                                          context, &err);
    }
    ~Received()
    {
        sdf_ivk_uaFreeEventContext(context);
        sdf_ivk_uaFreeCallObject(&call);
    }
    SipMessage* request() { return sdf_ivk_uaGetSipMessageFromTransaction(&call->uas); }
};

// Answers the request of call's server transaction with code.
bool answer(Sdf_st_callObject* call, uint16_t code, const char* reason)
{
    Sdf_st_error err{};
    SipMessage* response = sdf::formResponse(call->uas.message, code, reason, &err);
    if (!response)
        return false;
    const bool sent = sdf_ivk_uaSendCallToPeer(call, response, 0x41, 0, nullptr, &err);
    sip_freeSipMessage(response);
    return sent;
}

std::string withMethod(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The sipp INVITE without its body, as CANCEL or ACK of the same branch.
std::string sameBranch(const std::string& method)
{
    std::string invite = readFixture("sipp_uac_1_invite.sip");
    invite = invite.substr(0, invite.find("Content-Type"));
    invite += "Content-Length: 0\r\n\r\n";
    return withMethod(invite, "INVITE", method);
}
} // namespace

// Nothing answers: every retransmission at its RFC 3261 time, then the
// final time-out once, one interval after the last send, with a copy of
// the call's application data.
TEST(Transaction, UnansweredRequestsFollowTheScheduleAndTimeOutOnce)
{
    const struct
    {
        const char* fixture;
        const char* method;
        std::vector<uint64_t> sends;
        uint64_t timeout;
    } cases[] = {{"sipp_uac_1_invite.sip", "INVITE", kInviteSchedule, 31500},
                 {"sipp_register_1_register.sip", "REGISTER", kOtherSchedule, 31500}};
    for (const auto& c : cases)
    {
        FakeServices services;
        ASSERT_TRUE(sdf_ivk_uaSetRetransCount(6 - 1, 10 - 1, nullptr));
        OwnRequest own(readFixture(c.fixture));
        ASSERT_TRUE(own.send(c.method)) << c.method;
        services.advance(60000);
        EXPECT_EQ(services.sendTimes(c.method), c.sends) << c.method;
        ASSERT_EQ(services.timeouts.size(), 1u) << c.method;
        EXPECT_EQ(services.timeouts[0].at, c.timeout) << c.method;
        EXPECT_EQ(services.timeouts[0].data, "call-key");
        EXPECT_EQ(services.running(), 0u);
        EXPECT_EQ(own.call->uac.state, Sdf_en_transactionTerminated);
    }
}

TEST(Transaction, LimitsAreTheConfiguredCounts)
{
    FakeServices services;
    ASSERT_TRUE(sdf_ivk_uaSetRetransCount(2, 0, nullptr));
    OwnRequest invite(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_TRUE(invite.send("INVITE"));
    OwnRequest reg(readFixture("sipp_register_1_register.sip"));
    ASSERT_TRUE(reg.send("REGISTER"));
    services.advance(60000);
    EXPECT_EQ(services.sendTimes("INVITE"), (std::vector<uint64_t>{0, 500, 1500}));
    EXPECT_EQ(services.sendTimes("REGISTER"), (std::vector<uint64_t>{0}));
    ASSERT_EQ(services.timeouts.size(), 2u);
    EXPECT_EQ(services.timeouts[0].at, 500u);  // REGISTER: one interval after its only send
    EXPECT_EQ(services.timeouts[1].at, 3500u); // INVITE: 1500 + 2000
    sdf_ivk_uaSetRetransCount(5, 9, nullptr);
}

// A provisional response ends an INVITE's retransmissions; a final one
// ends any request's, and the time-out never comes.
TEST(Transaction, ResponsesStopTheRetransmissions)
{
    FakeServices services;
    OwnRequest invite(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_TRUE(invite.send("INVITE"));
    services.advance(600);
    Received ringing(readFixture("sipp_uac_2_180.sip"), 0); // timers handled while decoding
    EXPECT_EQ(ringing.outcome, Sdf_en_success);
    OwnRequest reg(readFixture("sipp_register_1_register.sip"));
    ASSERT_TRUE(reg.send("REGISTER"));
    Received ok(readFixture("sipp_register_2_200.sip"));
    ASSERT_EQ(ok.outcome, Sdf_en_success);
    ASSERT_TRUE(sdf_ivk_uaUpdateTimer(sdf_ivk_uaGetSipMessageFromTransaction(&ok.call->uac),
                                      ok.context, nullptr));
    Sdf_st_overlapTransInfo* overlap = nullptr;
    EXPECT_TRUE(sdf_ivk_uaStartTransaction(reg.call, &overlap, "REGISTER", nullptr))
        << "completed: the next one may start";
    services.advance(60000);
    EXPECT_EQ(services.sendTimes("INVITE"), (std::vector<uint64_t>{0, 500}));
    EXPECT_EQ(services.sendTimes("REGISTER"), (std::vector<uint64_t>{600}));
    EXPECT_TRUE(services.timeouts.empty());
    EXPECT_EQ(services.running(), 0u);
}

// One transaction at a time on a call; a CANCEL runs beside its INVITE.
TEST(Transaction, StartIsRefusedWhileThePreviousOneRuns)
{
    FakeServices services;
    OwnRequest invite(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_TRUE(invite.send("INVITE"));
    Sdf_st_error err{};
    Sdf_st_overlapTransInfo* overlap = nullptr;
    EXPECT_FALSE(sdf_ivk_uaStartTransaction(invite.call, &overlap, "INVITE", &err));
    EXPECT_EQ(err.errCode, Sdf_en_transactionBusy);
    ASSERT_TRUE(sdf_ivk_uaStartTransaction(invite.call, &overlap, "CANCEL", &err));
    ASSERT_NE(overlap, nullptr);
    EXPECT_TRUE(sdf_ivk_uaClearTransaction(invite.call, overlap, "CANCEL", &err));
    // Cleared: the INVITE is neither retransmitted nor timed out.
    EXPECT_TRUE(sdf_ivk_uaClearTransaction(invite.call, nullptr, "INVITE", &err));
    EXPECT_TRUE(sdf_ivk_uaStartTransaction(invite.call, &overlap, "INVITE", &err));
    EXPECT_EQ(overlap, nullptr);
    services.advance(60000);
    EXPECT_EQ(services.sendTimes("INVITE").size(), 1u);
    EXPECT_TRUE(services.timeouts.empty());
}

// The server side of an INVITE: a retransmitted INVITE is absorbed and
// answered again; the 200 is resent until the ACK stops it.
TEST(Transaction, ServerResendsTheLastAnswerAndThe200UntilTheAck)
{
    FakeServices services;
    auto* in = new Received(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_EQ(in->outcome, Sdf_en_success);
    Sdf_st_callObject* call = in->call;
    sdf_ivk_uaIncRefCountCallObject(call); // the engine's table
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&in->call, in->context, &in->err));
    in->call = nullptr; // handed over
    delete in;
    EXPECT_EQ(call->common->dCallState, Sdf_en_inviteReceived);

    Received again(readFixture("sipp_uac_1_invite.sip"));
    EXPECT_EQ(again.outcome, Sdf_en_discarded); // nothing to say yet
    EXPECT_TRUE(services.sent.empty());
    ASSERT_TRUE(answer(call, 180, "Ringing"));
    ASSERT_TRUE(answer(call, 200, "OK"));
    ASSERT_EQ(services.sent.size(), 2u);
    EXPECT_EQ(services.sent[1].ip, "127.0.0.18");
    EXPECT_EQ(services.sent[1].port, 25181);
    services.advance(1000);
    Received third(readFixture("sipp_uac_1_invite.sip"));
    EXPECT_EQ(third.outcome, Sdf_en_discarded);
    EXPECT_EQ(services.sendTimes("SIP/2.0 200"), (std::vector<uint64_t>{0, 500, 1000}));

    Received ack(readFixture("sipp_uac_4_ack.sip"));
    ASSERT_EQ(ack.outcome, Sdf_en_success);
    ASSERT_TRUE(sdf_ivk_uaUpdateTimer(ack.request(), ack.context, nullptr));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &ack.err), Sdf_en_valid);
    EXPECT_EQ(call->common->dCallState, Sdf_en_callEstablished);
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &ack.err),
              Sdf_en_retransmission);
    services.advance(60000);
    EXPECT_EQ(services.sendTimes("SIP/2.0 200").size(), 3u);
    EXPECT_TRUE(services.timeouts.empty());
    sdf_ivk_uaFreeCallObject(&call);
}

TEST(Transaction, A200WithoutAckIsResentUpToTheLimitAndTimesOut)
{
    FakeServices services;
    Received in(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&in.call, in.context, &in.err));
    sdf_ivk_uaIncRefCountCallObject(in.call); // the destructor's reference
    ASSERT_TRUE(answer(in.call, 200, "OK"));
    services.advance(120000);
    EXPECT_EQ(services.sendTimes("SIP/2.0 200"), kOtherSchedule);
    ASSERT_EQ(services.timeouts.size(), 1u);
    EXPECT_EQ(services.timeouts[0].at, 31500u);
}

// CANCEL finds its pending INVITE; the 487 goes until its ACK, which the
// INVITE's branch names.
TEST(Transaction, CancelOfAPendingInviteThen487AndItsAck)
{
    FakeServices services;
    Received in(readFixture("sipp_uac_1_invite.sip"));
    Sdf_st_callObject* call = in.call;
    sdf_ivk_uaIncRefCountCallObject(call); // the engine's table
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&in.call, in.context, &in.err));
    in.call = nullptr; // handed over
    ASSERT_TRUE(answer(call, 180, "Ringing"));

    Received cancel(sameBranch("CANCEL"));
    ASSERT_EQ(cancel.outcome, Sdf_en_success);
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, cancel.call, cancel.context, &cancel.err),
              Sdf_en_valid);
    Sdf_st_transaction* txn = nullptr;
    Sdf_st_overlapTransInfo* overlap = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetTransactionForMessage(call, cancel.request(), &txn, &overlap, nullptr));
    ASSERT_NE(overlap, nullptr);
    EXPECT_EQ(txn, nullptr);
    SipMessage* cancelOk =
        sdf::formResponse(sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap), 200, "OK", nullptr);
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, cancelOk, 0x41, 0, nullptr, nullptr));
    sip_freeSipMessage(cancelOk);
    sdf_ivk_uaFreeOverlapTransInfo(overlap);
    ASSERT_TRUE(answer(call, 487, "Request Terminated"));
    services.advance(1600);
    EXPECT_EQ(services.sendTimes("SIP/2.0 487"), (std::vector<uint64_t>{0, 500, 1500}));
    EXPECT_EQ(services.sendTimes("SIP/2.0 200").size(), 1u); // the CANCEL's, never again

    Received ack(sameBranch("ACK"));
    ASSERT_EQ(ack.outcome, Sdf_en_success);
    sdf_ivk_uaUpdateTimer(ack.request(), ack.context, nullptr);
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &ack.err), Sdf_en_valid);
    services.advance(60000);
    EXPECT_EQ(services.sendTimes("SIP/2.0 487").size(), 3u);
    EXPECT_TRUE(services.timeouts.empty());
    sdf_ivk_uaFreeCallObject(&call);
}

// The timer service's contract as the toolkit relies on it: a stop of a
// timer that is not running fails with 2012; the toolkit takes that as
// "fired already".
TEST(Transaction, StoppingATimerThatIsNotRunningGives2012)
{
    FakeServices services;
    const Sdf_st_toolkitServices* s = sdf_ivk_uaGetToolkitServices();
    OwnRequest invite(readFixture("sipp_uac_1_invite.sip"));
    ASSERT_TRUE(invite.send("INVITE"));
    services.advance(60000); // timed out: no timer left
    Sdf_st_txnKey* key = services.lastKey;
    Sdf_st_txnKey* stoppedKey = nullptr;
    Sdf_st_txnContext* stoppedContext = nullptr;
    Sdf_st_error err{};
    EXPECT_FALSE(s->stopTimer(key, &stoppedKey, &stoppedContext, &err));
    EXPECT_EQ(err.errCode, 2012);
    EXPECT_STREQ(sip_getMethodFromTxnKey(key), "INVITE");
    EXPECT_STREQ(sip_getCallIdFromTxnKey(key), "1-9401@127.0.0.18");
    EXPECT_TRUE(sdf_ivk_uaClearTransaction(invite.call, nullptr, "INVITE", &err));
}

// A call the decoder refused before handing it over stays with its server
// transaction for retransmissions, and goes with the ACK.
TEST(Transaction, RefusedInviteCallLivesUntilItsAck)
{
    FakeServices services;
    const int before = fake_engine::appDataReleased;
    auto* in = new Received(readFixture("sipp_uac_1_invite.sip"));
    Sdf_st_callObject* call = in->call;
    Sdf_st_appData* data = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetAppDataFromCallObject(call, &data, nullptr));
    data->pData = sdf_strdup("refused");
    sdf_ivk_uaFreeAppData(data);
    ASSERT_TRUE(answer(call, 400, "Bad Request"));
    in->call = nullptr; // the decoder hands its reference over
    delete in;
    Received again(readFixture("sipp_uac_1_invite.sip"));
    EXPECT_EQ(again.outcome, Sdf_en_discarded);
    EXPECT_EQ(services.sendTimes("SIP/2.0 400").size(), 2u);
    EXPECT_EQ(fake_engine::appDataReleased, before);
    Received ack(sameBranch("ACK"));
    sdf_ivk_uaUpdateTimer(ack.request(), ack.context, nullptr);
    EXPECT_EQ(fake_engine::appDataReleased, before + 1); // the refused call is gone
}

// The timer thread retransmits and times out while another thread sends,
// stops through responses and lets calls go: the locks keep their order.
TEST(Transaction, TimerThreadBesideTheDispatchThread)
{
    FakeServices services;
    std::atomic<bool> done{false};
    std::thread timerThread([&] {
        while (!done)
        {
            services.advance(10);
            std::this_thread::yield();
        }
    });
    const std::string invite = readFixture("sipp_uac_1_invite.sip");
    const std::string ringing = readFixture("sipp_uac_2_180.sip");
    int unanswered = 0;
    for (int i = 0; i < 40; ++i)
    {
        const std::string id = "call-" + std::to_string(i) + "@x";
        auto* own = new OwnRequest(withMethod(invite, "1-9401@127.0.0.18", id));
        ASSERT_TRUE(own->send("INVITE"));
        if (i % 2 == 0)
        {
            Received answer(withMethod(ringing, "1-9401@127.0.0.18", id), 0);
            EXPECT_EQ(answer.outcome, Sdf_en_success);
            sdf_ivk_uaLockCallObject(own->call);
            sdf_ivk_uaUpdateCallDetails(&own->call, answer.call, answer.context, nullptr);
            sdf_ivk_uaUnlockCallObject(own->call);
        }
        else
            ++unanswered;
        delete own; // the timers keep what they need
    }
    while (services.running() > 0)
        std::this_thread::yield();
    done = true;
    timerThread.join();
    // Every unanswered INVITE times out once; an answered one only when the
    // timer thread was quicker than its 180 (the clock runs fast here).
    EXPECT_GE(services.timeoutCount(), static_cast<size_t>(unanswered));
    EXPECT_LE(services.timeoutCount(), 40u);
}
