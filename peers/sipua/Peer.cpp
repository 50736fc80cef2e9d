#include "Peer.h"

#include "PeerServices.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
Peer* g_peer = nullptr;

// The media the peer offers and answers (nothing listens on it).
const char kSdp[] = "v=0\r\n"
                    "o=peer 1 1 IN IP4 127.0.0.1\r\n"
                    "s=-\r\n"
                    "c=IN IP4 127.0.0.1\r\n"
                    "t=0 0\r\n"
                    "m=audio 20000 RTP/AVP 0\r\n"
                    "a=rtpmap:0 PCMU/8000\r\n";

bool named(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Puts one body into a transaction's formed bodies and its message.
bool setBody(Sdf_st_transaction* txn, Sdf_st_overlapTransInfo* overlap, const char* type,
             const char* text)
{
    Sdf_st_error err{};
    SipMsgBody* body = nullptr;
    if (!sdf_ivk_uaCreateMessageBodyFromBuffer(&body, type, text,
                                               static_cast<Sdf_ty_u32bit>(std::strlen(text)), &err))
        return false;
    Sdf_ty_slist* bodies = overlap ? sdf_ivk_uaGetMsgBodyListFromOverlapTransaction(overlap)
                                   : sdf_ivk_uaGetMsgBodyListFromTransaction(txn);
    sdf_listDeleteAll(bodies, &err);
    if (!sdf_listAppend(bodies, body, &err))
    {
        sip_freeSipMsgBody(body);
        return false;
    }
    return sdf_ivk_uaSetAllMsgBody(txn, overlap, &err);
}

SipMessage* messageOf(Sdf_st_transaction* txn, Sdf_st_overlapTransInfo* overlap)
{
    return overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                   : sdf_ivk_uaGetSipMessageFromTransaction(txn);
}
} // namespace

Peer::Peer(const Options& options) : options_(options)
{
    g_peer = this;
}

Peer::~Peer()
{
    for (Sdf_st_callObject* c : calls_)
        sdf_ivk_uaFreeCallObject(&c);
    sdf_ivk_uaFreeInitData(profile_);
    sip_freeSdpMessage(answer_);
    g_peer = nullptr;
}

Peer* Peer::current()
{
    return g_peer;
}

void Peer::record(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void Peer::finish(bool good)
{
    ++finished_;
    if (!good)
        failed_ = true;
}

void Peer::keep(Sdf_st_callObject* call)
{
    sdf_ivk_uaIncRefCountCallObject(call);
    calls_.push_back(call);
}

int Peer::run()
{
    Sdf_st_error err{};
    Sdf_st_socketDescription description{options_.localIp.c_str(),
                                         static_cast<Sdf_ty_u16bit>(options_.localPort),
                                         Sdf_en_protoUdp, nullptr};
    Sdf_st_socket socket{};
    if (!sdf_ivk_uaInitSocket(&description, &socket, &err))
    {
        std::fprintf(stderr, "sip_test_peer: cannot bind %s:%u (%d)\n", options_.localIp.c_str(),
                     options_.localPort, err.stkErrCode);
        return 1;
    }
    socket_ = socket.dSockfd;
    WORD port = 0;
    QvSocketLocalAddress(static_cast<SOCKET>(socket_), nullptr, &port);
    options_.localPort = port;
    record("port " + std::to_string(port));

    // The profile: this side's From, Contact and transport.
    const std::string user = "peer@" + options_.localIp;
    if (!sdf_ivk_uaInitInitData(&profile_, &err) ||
        !sdf_ivk_uaSetDefaultFrom(profile_, "\"Test Peer\"", user.c_str(), 0, "sip", &err) ||
        !sdf_ivk_uaAddDefaultContact(profile_, nullptr, user.c_str(), port, "sip", &err) ||
        !sdf_ivk_uaSetDefaultTransport(profile_, options_.localIp.c_str(), port, &err) ||
        !sdf_ivk_uaAddDefaultHeader(profile_, "User-Agent", "sip_test_peer", Sdf_co_false, &err))
        return 1;

    PeerTrace trace(options_.trace);
    PeerServices services(socket_, &trace);
    if (!services.start())
        return 1;
    bool good = true;
    if (options_.role == Role::Uac)
        for (unsigned i = 0; i < options_.calls && good; ++i)
            good = placeCall();
    if (options_.role == Role::Registrant)
        for (unsigned i = 0; i < options_.calls && good; ++i)
            good = placeRegister();

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    static char buffer[65536];
    while (good && finished_ < options_.calls && std::chrono::steady_clock::now() < deadline)
    {
        if (QvSocketWait(static_cast<SOCKET>(socket_), QV_SOCKET_READABLE, 0, nullptr, 100) !=
            WAIT_OBJECT_0)
            continue;
        DWORD from = 0;
        WORD fromPort = 0;
        const int n = QvSocketRecvFrom(static_cast<SOCKET>(socket_), buffer, sizeof buffer, &from,
                                       &fromPort);
        if (n <= 0)
            continue;
        char ip[16];
        std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", (from >> 24) & 255u, (from >> 16) & 255u,
                      (from >> 8) & 255u, from & 255u);
        trace.write("received", ip, fromPort, buffer, static_cast<size_t>(n));
        receive(buffer, static_cast<size_t>(n), ip, fromPort);
    }
    const bool complete = good && finished_ >= options_.calls && !failed_;
    if (!complete)
        record("incomplete");
    services.stop();
    sdf_ivk_uaCloseSocket(&socket, &err);
    return complete ? 0 : 1;
}

bool Peer::placeCall()
{
    Sdf_st_error err{};
    Sdf_st_callObject* call = nullptr;
    Sdf_st_initData* own = nullptr;
    bool good = sdf_ivk_uaInitCall(&call, &err) && sdf_ivk_uaInitInitData(&own, &err) &&
                sdf_ivk_uaCloneInitData(own, profile_, &err) &&
                sdf_ivk_uaSetInitDataInCallObject(call, own, &err) &&
                sdf_ivk_uaSetTo(call, nullptr, ("service@" + options_.remoteIp).c_str(),
                                static_cast<Sdf_ty_u16bit>(options_.remotePort), "sip", &err);
    sdf_ivk_uaFreeInitData(own);
    if (good)
    {
        keep(call);
        sdf_ivk_uaLockCallObject(call);
        good = sdf_ivk_uaStartTransaction(call, nullptr, "INVITE", &err) &&
               sdf_ivk_uaMakeCall(call, &err) &&
               setBody(sdf_ivk_uaGetUacTransaction(call), nullptr, "application/sdp", kSdp) &&
               sendClient(call, nullptr, "INVITE");
        sdf_ivk_uaUnlockCallObject(call);
    }
    sdf_ivk_uaFreeCallObject(&call);
    if (!good)
        std::fprintf(stderr, "sip_test_peer: the INVITE was not sent (%d)\n", err.errCode);
    return good;
}

// A REGISTER of this side's address at the remote side.
bool Peer::placeRegister()
{
    Sdf_st_error err{};
    Sdf_st_callObject* call = nullptr;
    Sdf_st_initData* own = nullptr;
    const std::string user = "peer@" + options_.localIp;
    bool good = sdf_ivk_uaInitCall(&call, &err) && sdf_ivk_uaInitInitData(&own, &err) &&
                sdf_ivk_uaCloneInitData(own, profile_, &err) &&
                sdf_ivk_uaSetDefaultRegistrar(own, options_.remoteIp.c_str(),
                                              static_cast<Sdf_ty_u16bit>(options_.remotePort), &err) &&
                sdf_ivk_uaSetInitDataInCallObject(call, own, &err) &&
                sdf_ivk_uaSetTo(call, nullptr, user.c_str(), 0, "sip", &err) &&
                sdf_ivk_uaSetDestTransport(call, options_.remoteIp.c_str(),
                                           static_cast<Sdf_ty_u16bit>(options_.remotePort), "UDP",
                                           &err);
    sdf_ivk_uaFreeInitData(own);
    if (good)
    {
        keep(call);
        sdf_ivk_uaLockCallObject(call);
        good = sdf_ivk_uaStartTransaction(call, nullptr, "REGISTER", &err) &&
               sdf_ivk_uaMakeRegister(call, "3600", nullptr, &err) &&
               sendClient(call, nullptr, "REGISTER");
        sdf_ivk_uaUnlockCallObject(call);
    }
    sdf_ivk_uaFreeCallObject(&call);
    if (!good)
        std::fprintf(stderr, "sip_test_peer: the REGISTER was not sent (%d)\n", err.errCode);
    return good;
}

// The REGISTER again with the answers to the challenges of its 401 or 407.
bool Peer::retryWithCredentials(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    Sdf_ty_slist challenges{}, credentials{};
    sdf_listInit(&challenges, sdf_ivk_uaFreeAuthParams, nullptr);
    sdf_listInit(&credentials, sdf_ivk_uaFreeUacAuthInfo, nullptr);
    bool good = sdf_ivk_uaGetAuthParams(call, nullptr, &challenges, &err);
    for (Sdf_ty_u32bit i = 0; good && i < challenges.size; ++i)
    {
        Sdf_st_uacAuthInfo* info = nullptr;
        good = sdf_ivk_uaInitUacAuthInfo(&info, options_.user.c_str(), options_.password.c_str(),
                                         &err) &&
               sdf_listAppend(&credentials, info, &err);
        if (!good)
            sdf_ivk_uaFreeUacAuthInfo(info);
    }
    good = good && sdf_ivk_uaStartTransaction(call, nullptr, "REGISTER", &err);
    if (good && !sdf_ivk_uaFormRequestWithAuthorization("REGISTER", call, nullptr, &challenges,
                                                        &credentials, &err))
    {
        record("refused " + std::to_string(err.errCode));
        sdf_ivk_uaClearTransaction(call, nullptr, "REGISTER", nullptr);
        good = false;
    }
    sdf_listDeleteAll(&challenges, nullptr);
    sdf_listDeleteAll(&credentials, nullptr);
    return good && sendClient(call, nullptr, "REGISTER");
}

// A message into a fresh call object, then into the call it belongs to,
// or to the toolkit as a new one.
void Peer::receive(const char* data, size_t length, const std::string& ip, unsigned port)
{
    Sdf_st_error err{};
    Sdf_st_callObject* received = nullptr;
    Sdf_st_eventContext* context = nullptr;
    if (!sdf_ivk_uaInitCall(&received, &err) || !sdf_ivk_uaInitEventContext(&context, &err))
    {
        sdf_ivk_uaFreeCallObject(&received);
        return;
    }
    Sdf_st_transportAddr from{};
    std::snprintf(from.dIpv4, sizeof from.dIpv4, "%s", ip.c_str());
    from.dPort = static_cast<Sdf_ty_u16bit>(port);
    context->pTransportAddr = &from;
    context->dTransport = Sdf_en_protoUdp;
    const Sdf_ty_messageValidity validity = sdf_ivk_uaDecodeMessage(
        received, data, SDF_OPT_NOTIMERHANDLING, static_cast<Sdf_ty_u32bit>(length), nullptr,
        context, &err);
    if (validity == Sdf_en_success)
    {
        if (Sdf_st_callObject* call = match(received))
        {
            sdf_ivk_uaLockCallObject(call);
            const Sdf_ty_updateResult result =
                sdf_ivk_uaUpdateCallDetails(&call, received, context, &err);
            sdf_ivk_uaUnlockCallObject(call);
            if (result == Sdf_en_invalid)
                record("dropped");
            sdf_ivk_uaFreeCallObject(&call);
        }
        else if (sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(received)))
        {
            // A request of no call: the toolkit's as a new one (an INVITE's
            // call belongs to its server transaction from now on).
            const char* method = nullptr;
            sdf_ivk_uaGetMethodFromSipMessage(
                sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(received)),
                &method, &err);
            const bool invite = method && named(method, "INVITE");
            sdf_ivk_uaHandleCall(&received, context, &err);
            if (invite)
                received = nullptr;
        }
        else
            record("dropped"); // a response of no call of ours
    }
    context->pTransportAddr = nullptr;
    sdf_ivk_uaFreeEventContext(context);
    sdf_ivk_uaFreeCallObject(&received);
}

// The call whose key the received message's names (one reference), or none.
Sdf_st_callObject* Peer::match(Sdf_st_callObject* received)
{
    Sdf_st_error err{};
    Sdf_st_commonInfo* info = nullptr;
    if (!sdf_ivk_uaGetCommonInfoFromCallObject(received, &info, &err))
        return nullptr;
    Sdf_st_callObject* found = nullptr;
    for (Sdf_st_callObject* c : calls_)
    {
        Sdf_st_commonInfo* mine = nullptr;
        if (!sdf_ivk_uaGetCommonInfoFromCallObject(c, &mine, &err))
            continue;
        Sdf_ty_callLegMatch outcome = Sdf_en_differentCalls;
        sdf_ivk_uaLockCallObject(c);
        const bool same = sdf_ivk_uaCompareCallObjectKeys(mine, info, nullptr, &outcome, &err) &&
                          outcome == Sdf_en_sameCallLeg;
        sdf_ivk_uaUnlockCallObject(c);
        sdf_ivk_uaFreeCommonInfo(mine);
        if (same)
        {
            found = c;
            sdf_ivk_uaIncRefCountCallObject(c);
            break;
        }
    }
    sdf_ivk_uaFreeCommonInfo(info);
    return found;
}

// The callee's answer from its profile: the received INVITE's offer
// matched against the profile's default SDP (port 20002, 0 8 18 101).
bool Peer::matchOffer(Sdf_st_callObject* call)
{
    static const char kProfileSdp[] = "v=0\r\n"
                                      "o=peer 7 7 IN IP4 127.0.0.1\r\n"
                                      "s=-\r\n"
                                      "c=IN IP4 127.0.0.1\r\n"
                                      "t=0 0\r\n"
                                      "m=audio 20002 RTP/AVP 0 8 18 101\r\n"
                                      "a=rtpmap:0 PCMU/8000\r\n"
                                      "a=rtpmap:8 PCMA/8000\r\n"
                                      "a=rtpmap:18 G729/8000\r\n"
                                      "a=rtpmap:101 telephone-event/8000\r\n";
    Sdf_st_error err{};
    Sdf_st_initData* own = nullptr;
    SipMsgBody* body = nullptr;
    bool good = sdf_ivk_uaInitInitData(&own, &err) && sdf_ivk_uaCloneInitData(own, profile_, &err) &&
                sdf_ivk_uaCreateMessageBodyFromBuffer(&body, "application/sdp", kProfileSdp,
                                                      sizeof kProfileSdp - 1, &err) &&
                sdf_ivk_uaAddDefaultMsgBody(own, body, &err) &&
                sdf_ivk_uaSetInitDataInCallObject(call, own, &err);
    sip_freeSipMsgBody(body);
    sdf_ivk_uaFreeInitData(own);
    Sdf_ty_slist matched{};
    sdf_listInit(&matched, [](Sdf_ty_pvoid m) { sip_freeSdpMedia(static_cast<SdpMedia*>(m)); },
                 nullptr);
    sip_freeSdpMessage(answer_);
    answer_ = nullptr;
    SipMessage* offer = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
    if (good && !sdf_ivk_uaMatchMedia(call, offer, &matched, &answer_, &err))
    {
        record("match failed " + std::to_string(err.errCode));
        good = false;
    }
    else if (good)
    {
        std::string line = "matched";
        for (Sdf_ty_u32bit i = 0; i < matched.size; ++i)
        {
            Sdf_ty_pvoid media = nullptr;
            char* formats = nullptr;
            if (sdf_listGetAt(&matched, i, &media, nullptr) &&
                sdp_getFormat(static_cast<SdpMedia*>(media), &formats, nullptr))
                line += std::string(" ") + formats;
            sdf_memfree(formats);
        }
        record(line);
    }
    sdf_listDeleteAll(&matched, nullptr);
    return good;
}

bool Peer::respond(Sdf_st_callObject* call, Sdf_ty_u16bit code, const char* method,
                   Sdf_st_overlapTransInfo* overlap, bool withSdp)
{
    Sdf_st_error err{};
    Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
    const bool fromProfile = withSdp && answer_ && !overlap;
    const bool good =
        sdf_ivk_uaFormResponse(code, method, call, overlap, &err) &&
        (!withSdp || (fromProfile ? sdf_ivk_uaSetSdpInTransaction(uas, answer_, &err) != 0
                                  : setBody(uas, overlap, "application/sdp", kSdp))) &&
        sdf_ivk_uaSendCallToPeer(call, messageOf(uas, overlap), SDF_OPT_FULLFORM | SDF_OPT_CLEN,
                                 0, nullptr, &err);
    if (!good)
        std::fprintf(stderr, "sip_test_peer: %u to %s not sent (%d)\n", code, method, err.errCode);
    return good;
}

bool Peer::sendClient(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                      const char* method)
{
    Sdf_st_error err{};
    const bool good = sdf_ivk_uaSendCallToPeer(call, messageOf(sdf_ivk_uaGetUacTransaction(call), overlap),
                                               SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err) &&
                      sdf_ivk_uaEndTransaction(call, overlap, method, &err);
    if (!good)
    {
        std::fprintf(stderr, "sip_test_peer: %s not sent (%d)\n", method, err.errCode);
        sdf_ivk_uaClearTransaction(call, overlap, method, nullptr);
    }
    return good;
}

bool Peer::sendAck(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    return sdf_ivk_uaFormRequest("ACK", call, nullptr, &err) &&
           sdf_ivk_uaSendCallToPeer(call,
                                    sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)),
                                    SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err);
}

bool Peer::sendBye(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    return sdf_ivk_uaStartTransaction(call, nullptr, "BYE", &err) &&
           sdf_ivk_uaTerminateCall(call, &err) && sendClient(call, nullptr, "BYE");
}

bool Peer::sendCancel(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    Sdf_st_overlapTransInfo* overlap = nullptr;
    return sdf_ivk_uaStartTransaction(call, &overlap, "CANCEL", &err) &&
           sdf_ivk_uaCancelCall(call, &err) && sendClient(call, overlap, "CANCEL");
}

bool Peer::sendReinvite(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    return sdf_ivk_uaStartTransaction(call, nullptr, "INVITE", &err) &&
           sdf_ivk_uaMakeCall(call, &err) &&
           setBody(sdf_ivk_uaGetUacTransaction(call), nullptr, "application/sdp", kSdp) &&
           sendClient(call, nullptr, "INVITE");
}

bool Peer::sendNotify(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    if (!sdf_ivk_uaStartTransaction(call, nullptr, "NOTIFY", &err) ||
        !sdf_ivk_uaMakeTransaction("NOTIFY", call, nullptr, &err))
        return false;
    Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
    SipMessage* notify = sdf_ivk_uaGetSipMessageFromTransaction(uac);
    if (!sip_setHeaderFromStringAtIndex(notify, SipHdrTypeEvent, "Event: refer", 0, &err) ||
        !sip_setHeaderFromStringAtIndex(notify, SipHdrTypeSubscriptionState,
                                        "Subscription-State: terminated;reason=noresource", 0,
                                        &err) ||
        !setBody(uac, nullptr, "message/sipfrag", "SIP/2.0 200 OK\r\n"))
    {
        sdf_ivk_uaClearTransaction(call, nullptr, "NOTIFY", nullptr);
        return false;
    }
    return sendClient(call, nullptr, "NOTIFY");
}

Sdf_ty_retVal Peer::callback(const char* name, Sdf_st_callObject** callRef,
                             Sdf_st_overlapTransInfo* overlap, Sdf_st_error*)
{
    Sdf_st_callObject* call = *callRef;
    std::string line = name;
    Sdf_ty_u16bit code = 0;
    if (named(name, "sdf_cbk_uaInProgress") || named(name, "sdf_cbk_uaCallFailed") ||
        named(name, "sdf_cbk_uaReInviteFailed"))
    {
        sdf_ivk_uaGetRespCodeFromSipMessage(
            sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)), &code,
            nullptr);
        line += " " + std::to_string(code);
    }
    if (options_.role == Role::Registrant)
    {
        sdf_ivk_uaGetRespCodeFromSipMessage(
            sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)), &code,
            nullptr);
        record(line + " " + std::to_string(code));
        const bool challenged = code == 401 || code == 407;
        if (!named(name, "sdf_cbk_uaTransactionCompleted") || !challenged)
            finish(named(name, "sdf_cbk_uaTransactionCompleted") && code == 200);
        else if (!retryWithCredentials(call))
            finish(false);
        return Sdf_co_success;
    }
    record(line);
    const bool uas = options_.role == Role::Uas;
    const Flow flow = options_.flow;
    bool good = true;
    if (uas && named(name, "sdf_cbk_uaNewCallReceived"))
    {
        keep(call);
        if (options_.answerFromProfile && !matchOffer(call))
        {
            // No common payload: 606 (Not Acceptable), as the engine answers.
            respond(call, 606, "INVITE", nullptr, false);
            finish(false);
            return Sdf_co_success;
        }
        good = respond(call, 100, "INVITE", nullptr, false) &&
               respond(call, 180, "INVITE", nullptr, false) &&
               (flow == Flow::Cancel || respond(call, 200, "INVITE", nullptr, true));
    }
    else if (uas && named(name, "sdf_cbk_uaCancelReceived"))
        good = respond(call, 200, "CANCEL", overlap, false) &&
               respond(call, 487, "INVITE", nullptr, false);
    else if (uas && named(name, "sdf_cbk_uaFailedCallAcknowledged"))
        finish(flow == Flow::Cancel);
    else if (uas && named(name, "sdf_cbk_uaReInviteReceived"))
        good = respond(call, 200, "INVITE", nullptr, true);
    else if (uas && named(name, "sdf_cbk_uaTransactionReceived"))
    {
        const char* method = nullptr;
        SipMessage* request = overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                                      : sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
        good = sdf_ivk_uaGetMethodFromSipMessage(request, &method, nullptr) &&
               respond(call, 200, method, overlap, false);
    }
    else if (uas && named(name, "sdf_cbk_uaCallTerminateRequest"))
    {
        good = respond(call, 200, "BYE", nullptr, false);
        finish(good);
    }
    else if (!uas && named(name, "sdf_cbk_uaInProgress"))
    {
        if (flow == Flow::Cancel && code == 180)
            good = sendCancel(call);
    }
    else if (!uas && named(name, "sdf_cbk_uaCallAccepted"))
    {
        good = sendAck(call);
        if (good && flow == Flow::Reinvite)
            good = sendReinvite(call);
        else if (good && flow == Flow::Notify)
            good = sendNotify(call);
        else if (good)
            good = sendBye(call);
    }
    else if (!uas && named(name, "sdf_cbk_uaReInviteAccepted"))
        good = sendAck(call) && sendBye(call);
    else if (!uas && named(name, "sdf_cbk_uaTransactionCompleted"))
        good = sendBye(call);
    else if (!uas && named(name, "sdf_cbk_uaCallFailed"))
        finish(flow == Flow::Cancel && code == 487);
    else if (!uas && named(name, "sdf_cbk_uaCallTerminated"))
        finish(true);
    if (!good)
        finish(false);
    return good ? Sdf_co_success : Sdf_co_fail;
}
