/*
 * Feeds SIP messages to the receiving functions and checks the outcome, the error code, the call
 * state and what reaches the fake network. Most tests build their text with receivedRequest and
 * let Decoded turn it into a call of its own. That call is then handed over as new, or merged into
 * a call handed over earlier. FakeServices is created before anything is decoded wherever a test
 * uses it, so it outlives the calls. The last test reads its datagrams from a sipp process on
 * loopback instead.
 */
#include "testing/FakeEngine.h"
#include "testing/FakeServices.h"
#include "Internal.h"
#include "testing/TestSupport.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace test_support;

namespace
{
// Branch and Call-ID are made from the method, so two requests of one method differ only in what
// the arguments change: BYE 1 and BYE 2 share the branch z9hG4bK-BYE and are told apart by CSeq.
// The From tag stays f1, which lets requests of different methods pass as coming from one peer. A
// text in extra must end with its own newline, because Content-Length follows directly.
std::string receivedRequest(const std::string& method, const std::string& extra = "",
                    const std::string& via = "SIP/2.0/UDP 10.0.0.1:5060",
                    const std::string& from = "<sip:100@10.0.0.1>", uint64_t cseq = 1,
                    const std::string& toTag = "")
{
    return crlf(method + " sip:201@10.0.0.7 SIP/2.0\n"
                "Via: " + via + ";branch=z9hG4bK-" + method + "\n"
                "From: " + from + ";tag=f1\n"
                "To: <sip:201@10.0.0.7>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\n"
                "Call-ID: outcome-" + method + "\n"
                "CSeq: " + std::to_string(cseq) + " " + method + "\n"
                "Contact: <sip:100@10.0.0.1>\n" + extra + "Content-Length: 0\n\n");
}

// One decoded message with the call and context it needed, both freed at the end of the scope. Use
// it in place: a copy would free the same call and context again.
struct Decoded
{
    Sdf_st_callObject* call = nullptr;
    Sdf_st_eventContext* context = nullptr;
    Sdf_ty_messageValidity outcome = Sdf_en_fail;
    Sdf_st_error err{};
    explicit Decoded(const std::string& text)
    {
        // EXPECT and not ASSERT, because googletest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        EXPECT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
        // Timer handling is switched off, so decoding skips sdf_ivk_uaUpdateTimer. The context
        // keeps the transport it was initialised with, and the Via check compares against that;
        // the cases with a UDP Via rely on it being UDP.
        outcome = sdf_ivk_uaDecodeMessage(call, text.data(), SDF_OPT_NOTIMERHANDLING,
                                          static_cast<Sdf_ty_u32bit>(text.size()), nullptr,
                                          context, &err);
    }
    ~Decoded()
    {
        sdf_ivk_uaFreeEventContext(context);
        sdf_ivk_uaFreeCallObject(&call);
    }
};

struct ReceivingProfile
{
    Sdf_st_initData* data = nullptr;
    ReceivingProfile()
    {
        EXPECT_TRUE(sdf_ivk_uaInitInitData(&data, nullptr));
        EXPECT_TRUE(sdf_ivk_uaSetDefaultTransport(data, "10.0.0.7", 5060, nullptr));
    }
    ~ReceivingProfile() { sdf_ivk_uaFreeInitData(data); }
};

std::string firstLine(SipMessage* m)
{
    const std::string text = write(m);
    // Without a line end find gives npos, and the whole text is returned.
    return text.substr(0, text.find("\r\n"));
}

std::string receivedHeaderValue(SipMessage* m, en_HeaderType type)
{
    SipHeader* h = nullptr;
    if (!sip_getHeader(m, type, &h, nullptr))
        return "<none>";
    const Sdf_ty_s8bit* value = nullptr;
    sip_getValueFromHeader(h, &value, nullptr);
    // The value is copied before the header is released, since the pointer belongs to the header.
    std::string out = value ? value : "";
    sip_freeSipHeader(h);
    return out;
}
} // namespace

// What the engine's decoder tells apart, condition by condition: the
// decoding outcome and code, what the hand-over says and has formed, and
// the URI validation.
TEST(Receiving, OutcomesTheDecoderTellsApart)
{
    FakeServices services;
    ReceivingProfile profile;
    // One row per condition. The columns apply in order: a row that fails to decode is checked for
    // decodeCode only, handOver counts only when validation is 0, and stored only when it is not
    // empty. The remaining columns of a row are fillers.
    const struct
    {
        const char* name;
        std::string text;
        Sdf_ty_messageValidity decoded;
        Sdf_ty_errorCode decodeCode;
        Sdf_ty_u32bit validation; // of sdf_ivk_uaValidateUri when decoded
        Sdf_ty_errorCode handOver; // of sdf_ivk_uaHandleCall when valid
        const char* stored;        // first line of the response formed and stored
        const char* storedHeader;
    } cases[] = {
        {"fine", receivedRequest("OPTIONS"), Sdf_en_success, Sdf_en_noUaError, 0, Sdf_en_noUaError, "", ""},
        {"tel From", receivedRequest("OPTIONS", "", "SIP/2.0/UDP 10.0.0.1:5060", "<tel:+4930100>"),
         Sdf_en_fail, Sdf_en_notSipUrlError, 0, Sdf_en_noUaError, "", ""},
        {"mailto Contact",
         crlf("MESSAGE sip:201@10.0.0.7 SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bK1\n"
              "From: <sip:100@10.0.0.1>;tag=1\nTo: <sip:201@10.0.0.7>\nCall-ID: c\nCSeq: 1 MESSAGE\n"
              "Contact: <mailto:a@b.c>\nContent-Length: 0\n\n"),
         Sdf_en_fail, Sdf_en_notSipUrlError, 0, Sdf_en_noUaError, "", ""},
        {"unknown method", receivedRequest("FROBNICATE"), Sdf_en_success, Sdf_en_noUaError, 0,
         Sdf_en_methodNotAllowed, "SIP/2.0 405 Method Not Allowed", "INVITE, ACK, BYE"},
        {"unsupported Require", receivedRequest("INVITE", "Require: 100rel, foo\n"), Sdf_en_success,
         Sdf_en_noUaError, 0, Sdf_en_unsupportedExtension, "SIP/2.0 420 Bad Extension",
         "100rel, foo"},
        {"TCP Via over UDP", receivedRequest("OPTIONS", "", "SIP/2.0/TCP 10.0.0.1:5060"), Sdf_en_fail,
         Sdf_en_viaTransportMismatch, 0, Sdf_en_noUaError, "", ""},
        {"CSeq above 2^31-1",
         receivedRequest("OPTIONS", "", "SIP/2.0/UDP 10.0.0.1:5060", "<sip:100@10.0.0.1>", 2147483648u),
         Sdf_en_fail, Sdf_en_cseqOutOfRange, 0, Sdf_en_noUaError, "", ""},
        {"CSeq at 2^31-1",
         receivedRequest("OPTIONS", "", "SIP/2.0/UDP 10.0.0.1:5060", "<sip:100@10.0.0.1>", 2147483647u),
         Sdf_en_success, Sdf_en_noUaError, 0, Sdf_en_noUaError, "", ""},
        {"Via naming the phone", receivedRequest("OPTIONS", "", "SIP/2.0/UDP 10.0.0.7:5060"),
         Sdf_en_success, Sdf_en_noUaError, 2, Sdf_en_noUaError, "", ""},
        {"Via naming the phone, port left out", receivedRequest("OPTIONS", "", "SIP/2.0/UDP 10.0.0.7"),
         Sdf_en_success, Sdf_en_noUaError, 2, Sdf_en_noUaError, "", ""},
        {"Via naming the phone's address, another port",
         receivedRequest("OPTIONS", "", "SIP/2.0/UDP 10.0.0.7:5070"), Sdf_en_success, Sdf_en_noUaError, 0,
         Sdf_en_noUaError, "", ""},
    };
    for (const auto& c : cases)
    {
        Decoded d(c.text);
        EXPECT_EQ(d.outcome, c.decoded) << c.name;
        // A refused message has nothing to validate or hand over, so the case ends here.
        if (d.outcome == Sdf_en_fail)
        {
            EXPECT_EQ(d.err.errCode, c.decodeCode) << c.name;
            continue;
        }
        Sdf_ty_u16bit code = 0;
        Sdf_st_error err{};
        EXPECT_EQ(sdf_ivk_uaValidateUri(d.call, profile.data, &code, &err), c.validation) << c.name;
        // A request that came back to its sender is not handed over.
        if (c.validation != 0)
            continue;
        const bool invite = c.text.rfind("INVITE", 0) == 0;
        if (invite)
            sdf_ivk_uaIncRefCountCallObject(d.call); // HandleCall keeps the caller's reference
        const Sdf_ty_retVal handled = sdf_ivk_uaHandleCall(&d.call, d.context, &err);
        // Sdf_en_noUaError in the table stands for a successful hand-over; the error code itself
        // is compared only after a failure.
        EXPECT_EQ(handled == Sdf_co_success, c.handOver == Sdf_en_noUaError) << c.name;
        if (!handled)
        {
            EXPECT_EQ(err.errCode, c.handOver) << c.name;
        }
        // The refusal must be in the server transaction in place of the request, formed but not
        // sent.
        if (*c.stored)
        {
            SipMessage* stored = sdf_ivk_uaGetSipMessageFromTransaction(&d.call->uas);
            ASSERT_NE(stored, nullptr) << c.name;
            EXPECT_EQ(firstLine(stored), c.stored) << c.name;
            // The 405 must name the allowed methods and the 420 the options it refuses.
            const en_HeaderType type =
                c.handOver == Sdf_en_methodNotAllowed ? SipHdrTypeAllow : SipHdrTypeUnsupported;
            // rfind at position 0 tests the beginning of the value, so the table needs only the
            // first few methods of the long Allow list.
            EXPECT_EQ(receivedHeaderValue(stored, type).rfind(c.storedHeader, 0), 0u) << c.name;
            // The To of the request had no tag; the formed response must have added one.
            EXPECT_NE(receivedHeaderValue(stored, SipHdrTypeTo).find(";tag="), std::string::npos);
        }
    }
}

TEST(Receiving, NoViaFailsTheValidationWith3)
{
    Decoded d(receivedRequest("OPTIONS"));
    ASSERT_EQ(d.outcome, Sdf_en_success);
    // The Via is taken out after decoding, because the decoder reads it itself to compare the
    // transport. The validation then stops at the missing header and never gets to the profile's
    // address.
    ASSERT_TRUE(sip_deleteAllHeaderType(sdf_ivk_uaGetSipMessageFromTransaction(&d.call->uas),
                                        SipHdrTypeVia, nullptr));
    ReceivingProfile profile;
    Sdf_ty_u16bit code = 0;
    EXPECT_EQ(sdf_ivk_uaValidateUri(d.call, profile.data, &code, nullptr), 3u);
}

// Requests of a known call: what is allowed in its state, the refusals
// stored in the transaction the request belongs to, retransmissions.
TEST(Receiving, UpdateOfAKnownCall)
{
    FakeServices services;
    Decoded first(receivedRequest("OPTIONS"));
    Sdf_st_callObject* call = first.call;
    // The OPTIONS with CSeq 1 makes this the known call and sets its remote CSeq to 1, the number
    // the later requests are measured against.
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&call, first.context, nullptr));
    // Set by hand in place of an INVITE exchange; without it the BYE would be refused for the
    // call's state.
    call->common->dCallState = Sdf_en_callEstablished;

    // CSeq 1 equals the number of the OPTIONS. Method and branch differ, so this is no
    // retransmission but a request out of order.
    Decoded bye(receivedRequest("BYE", "", "SIP/2.0/UDP 10.0.0.1:5060", "<sip:100@10.0.0.1>", 1, "t"));
    Sdf_st_error err{};
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, bye.call, bye.context, &err), Sdf_en_invalid)
        << "CSeq not above the last request's";
    Decoded bye2(receivedRequest("BYE", "", "SIP/2.0/UDP 10.0.0.1:5060", "<sip:100@10.0.0.1>", 2, "t"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, bye2.call, bye2.context, &err), Sdf_en_valid);
    EXPECT_EQ(call->common->dCallState, Sdf_en_byeReceived);
    // The same BYE once more: uas now holds its method, number and branch. The answer must be a
    // retransmission although the call has left the established states, since the repeat is
    // recognised before the state is tested.
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, bye2.call, bye2.context, &err),
              Sdf_en_retransmission);

    // The call is already ending, but only INVITE and BYE are tied to the established states, so
    // this request gets as far as the method check and its 405.
    Decoded odd(receivedRequest("FROBNICATE", "", "SIP/2.0/UDP 10.0.0.1:5060", "<sip:100@10.0.0.1>", 3, "t"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, odd.call, odd.context, &err), Sdf_en_updateFailed);
    EXPECT_EQ(err.errCode, Sdf_en_methodNotAllowed);
    Sdf_st_transaction* txn = nullptr;
    Sdf_st_overlapTransInfo* overlap = nullptr;
    // Fetches the transaction that holds the stored 405, as a caller would in order to send it.
    // The transaction is released below, once the message is on its way.
    ASSERT_TRUE(sdf_ivk_uaGetTransactionForMessage(
        call, sdf_ivk_uaGetSipMessageFromTransaction(&odd.call->uas), &txn, &overlap, &err));
    ASSERT_NE(txn, nullptr);
    EXPECT_EQ(firstLine(sdf_ivk_uaGetSipMessageFromTransaction(txn)), "SIP/2.0 405 Method Not Allowed");
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, sdf_ivk_uaGetSipMessageFromTransaction(txn), 0x41, 0,
                                         nullptr, &err));
    sdf_ivk_uaFreeTransaction(txn);
    // Exactly one: the update only stored the refusal, and the explicit send is what put it on the
    // network. It goes to the address named in the request's Via.
    EXPECT_EQ(services.sendTimes("SIP/2.0 405").size(), 1u);
    EXPECT_EQ(services.sent.back().ip, "10.0.0.1");
    EXPECT_EQ(services.sent.back().port, 5060);

    // CSeq 9 is well above the last number, so the order check cannot be the reason for the
    // refusal; only the state after the BYE is.
    Decoded invite(receivedRequest("INVITE", "", "SIP/2.0/UDP 10.0.0.1:5060", "<sip:100@10.0.0.1>", 9, "t"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, invite.call, invite.context, &err), Sdf_en_invalid)
        << "no re-INVITE after a BYE";
}

// A re-INVITE the phone refuses leaves the dialog as it was (RFC 3261
// 14.2): the ACK of the failure ends that transaction only, the call
// stays established and the far end's BYE is still taken. The ACK of a
// refused first INVITE still ends the call.
TEST(Receiving, AckOfARefusedReInviteKeepsTheCall)
{
    FakeServices services;
    const std::string via = "SIP/2.0/UDP 10.0.0.1:5060";
    const std::string from = "<sip:100@10.0.0.1>";
    Decoded first(receivedRequest("OPTIONS"));
    Sdf_st_callObject* call = first.call;
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&call, first.context, nullptr));
    call->common->dCallState = Sdf_en_callEstablished;
    Sdf_st_error err{};

    // CSeq 2 follows the OPTIONS with 1, and the established state makes this INVITE a re-INVITE.
    Decoded reinvite(receivedRequest("INVITE", "", via, from, 2, "t"));
    ASSERT_EQ(sdf_ivk_uaUpdateCallDetails(&call, reinvite.call, reinvite.context, &err), Sdf_en_valid);
    EXPECT_EQ(call->common->dCallState, Sdf_en_reInviteReceived);
    // The ACK below is accepted only after a final answer to the INVITE, so the 488 has to be
    // formed and sent first.
    ASSERT_TRUE(sdf_ivk_uaFormResponse(488, "INVITE", call, nullptr, &err));
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call, sdf_ivk_uaGetSipMessageFromTransaction(&call->uas), 0x41, 0,
                                         nullptr, &err));
    EXPECT_EQ(services.sendTimes("SIP/2.0 488").size(), 1u);

    // The counter is shared by the tests of the program, so its value is noted here and compared,
    // not expected to be zero.
    const int failedAcks = fake_engine::failedCallAcks;
    // It has the CSeq of the re-INVITE but a branch of its own, z9hG4bK-ACK, which the matching of
    // an ACK does not look at.
    Decoded ack(receivedRequest("ACK", "", via, from, 2, "t"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, ack.call, ack.context, &err), Sdf_en_valid);
    EXPECT_EQ(call->common->dCallState, Sdf_en_callEstablished);
    EXPECT_EQ(fake_engine::failedCallAcks, failedAcks) << "the call did not fail";

    // A BYE is taken only in an established state, so its success shows that the call outlived the
    // refused re-INVITE.
    Decoded bye(receivedRequest("BYE", "", via, from, 3, "t"));
    EXPECT_EQ(sdf_ivk_uaUpdateCallDetails(&call, bye.call, bye.context, &err), Sdf_en_valid);
    EXPECT_EQ(call->common->dCallState, Sdf_en_byeReceived);
}

// sipp's own UAC on loopback, through the platform's UDP calls: its INVITE
// decodes as a new request, its retransmission as one the toolkit handled.
TEST(Receiving, SippInviteAndItsRetransmission)
{
    if (std::system("command -v sipp >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sipp is not installed";
    FakeServices services;
    Sdf_st_socket socket{-1, Sdf_en_protoUdp};
    // Port 0 lets the system choose a free port, which is read back below and given to sipp as its
    // target.
    const Sdf_st_socketDescription description{"127.0.0.1", 0, Sdf_en_protoUdp, nullptr};
    ASSERT_TRUE(sdf_ivk_uaInitSocket(&description, &socket, nullptr));
    const SOCKET s = static_cast<SOCKET>(socket.dSockfd);
    WORD port = 0;
    ASSERT_EQ(QvSocketLocalAddress(s, nullptr, &port), 0);
    // A free port for sipp's own side.
    WORD sippPort = 0;
    {
        SOCKET probe = QvSocketCreateUdp();
        ASSERT_EQ(QvSocketBind(probe, 0x7F000001u, 0), 0);
        ASSERT_EQ(QvSocketLocalAddress(probe, nullptr, &sippPort), 0);
        QvSocketClose(probe);
    }
    // -m 1: one call; -recv_timeout ends sipp when nobody answers.
    const std::string command = "sipp -sn uac 127.0.0.1:" + std::to_string(port) +
                                " -i 127.0.0.1 -p " + std::to_string(sippPort) +
                                " -m 1 -nostdin -recv_timeout 1500 >/dev/null 2>&1";
    // std::system blocks until sipp ends, so it runs in a thread of its own while this one reads
    // the socket.
    std::thread sipp([&] { (void)std::system(command.c_str()); });

    Sdf_st_callObject* kept = nullptr;
    int decoded = 0, discarded = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends with the first discarded message, or after ten seconds if none comes.
    while (discarded == 0 && std::chrono::steady_clock::now() < end)
    {
        // The wait is short so that the time limit is looked at again even when no datagram
        // arrives.
        if (QvSocketWait(s, QV_SOCKET_READABLE, 0, nullptr, 200) != WAIT_OBJECT_0)
            continue;
        char buffer[4000];
        DWORD address = 0;
        WORD from = 0;
        const int n = QvSocketRecvFrom(s, buffer, sizeof buffer, &address, &from);
        ASSERT_GT(n, 0);
        Sdf_st_transportAddr sender{};
        // The address is a number with the first octet on top: 0x7F000001 becomes 127.0.0.1.
        std::snprintf(sender.dIpv4, sizeof sender.dIpv4, "%u.%u.%u.%u", address >> 24,
                      (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
        sender.dPort = from;
        Sdf_st_callObject* call = nullptr;
        ASSERT_TRUE(sdf_ivk_uaInitCall(&call, nullptr));
        Sdf_st_eventContext* context = nullptr;
        ASSERT_TRUE(sdf_ivk_uaInitEventContext(&context, nullptr));
        // sender lives for this pass of the loop only. That is enough, as decoding copies the
        // address into the transaction and the context is freed at the end of the pass.
        context->pTransportAddr = &sender;
        Sdf_st_error err{};
        const Sdf_ty_messageValidity outcome =
            sdf_ivk_uaDecodeMessage(call, buffer, SDF_OPT_NOTIMERHANDLING,
                                    static_cast<Sdf_ty_u32bit>(n), nullptr, context, &err);
        if (outcome == Sdf_en_success)
        {
            ++decoded;
            const Sdf_ty_s8bit* method = nullptr;
            ASSERT_TRUE(sdf_ivk_uaGetMethodFromSipMessage(
                sdf_ivk_uaGetSipMessageFromTransaction(&call->uas), &method, nullptr));
            EXPECT_STREQ(method, "INVITE");
            // The hand-over of an INVITE keeps the caller's reference, so one more is taken here
            // for kept and released at the end of the test.
            sdf_ivk_uaIncRefCountCallObject(call);
            kept = call;
            // Nobody answers the INVITE, and over UDP that makes sipp send it again, which is the
            // second datagram this test waits for.
            EXPECT_TRUE(sdf_ivk_uaHandleCall(&call, context, &err)); // not answered
        }
        else
        {
            // The repeated INVITE must be absorbed while decoding. Its call was never handed over,
            // so it is freed at once.
            EXPECT_EQ(outcome, Sdf_en_discarded) << err.errCode;
            ++discarded;
            sdf_ivk_uaFreeCallObject(&call);
        }
        sdf_ivk_uaFreeEventContext(context);
    }
    // sipp gives up through its own receive timeout, so the join returns although the call was
    // never answered.
    sipp.join();
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(discarded, 1);
    sdf_ivk_uaFreeCallObject(&kept);
    sdf_ivk_uaCloseSocket(&socket, nullptr);
}
