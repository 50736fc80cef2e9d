// Decoding a datagram into a call object.

#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
// Takes a header whose address may be missing: without an address, a URL or a scheme the answer is
// false, so a bare or malformed address is refused like a foreign scheme. A tel or mailto URL also
// gives false.
bool isSipScheme(SipHeader* header)
{
    const char* scheme = header->addr && header->addr->url ? header->addr->url->scheme : nullptr;
    return scheme && (sdf::equalsNoCase(scheme, "sip") || sdf::equalsNoCase(scheme, "sips"));
}

// The call's key now is the message's Call-ID, From and To; earlier holders
// of the old key keep it.
bool setKey(Sdf_st_callObject* call, SipMessage* message, Sdf_st_error* err)
{
    Sdf_st_callObjectKey* key = nullptr;
    if (!sdf_ivk_uaMakeCallObjectKeyFromMessage(&key, message, err))
        return false;
    // The old key is freed only once the new one exists, so a failure above leaves the call with
    // the key it had.
    sdf_ivk_uaFreeCallObjectKey(&call->common->pKey);
    call->common->pKey = key;
    return true;
}
} // namespace

// Decodes one message from buffer into call. A request lands in the server transaction uas, a
// response in the client transaction uac, and later steps tell the two apart by that.
// Sdf_en_discarded means a retransmission was absorbed and there is nothing to hand over. A
// refused request returns Sdf_en_fail with its code in err, yet its message stays stored in the
// call.
Sdf_ty_messageValidity sdf_ivk_uaDecodeMessage(Sdf_st_callObject* call,
                                               const Sdf_ty_s8bit* buffer, Sdf_ty_options options,
                                               Sdf_ty_u32bit length,
                                               const Sdf_ty_s8bit** nextMessage,
                                               Sdf_st_eventContext* context, Sdf_st_error* err)
{
    if (!call || !buffer)
    {
        fail(err, Sdf_en_invalidParamError);
        return Sdf_en_fail;
    }
    // A body that fails to parse does not fail the decoding. It is only noted in sdpFailed and
    // judged after the other request checks, so those decide the error code first.
    size_t consumed = 0;
    bool sdpFailed = false;
    SipMessage* message =
        sdf::decodeMessage(std::string_view(buffer, length), &consumed, &sdpFailed, err);
    if (!message)
        return Sdf_en_fail;
    // Set as soon as a message was read, so a caller walking a buffer can go on to the next one
    // even when this message is refused below.
    if (nextMessage)
        *nextMessage = buffer + consumed;

    auto refuse = [err](Sdf_ty_errorCode code) {
        fail(err, code);
        return Sdf_en_fail;
    };
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction& transaction =
        message->type == SipMessageRequest ? call->uas : call->uac;
    // The transaction takes over the decoded message and drops the one it held. From here on the
    // call owns it, which is why the failure returns below free nothing.
    sip_freeSipMessage(transaction.message);
    transaction.message = message;
    // Marks a call that was decoded but not yet handed over; sdf_ivk_uaHandleCall reads the mark
    // and clears it.
    call->decodedOnly = true;
    if (context && context->pTransportAddr)
    {
        transaction.hasPeer = true;
        transaction.peer = *context->pTransportAddr;
        // The copied address text is cut off at its last byte, so it ends there whatever the
        // context held. The host pointer is dropped because it belongs to the context's address,
        // which need not live as long as the transaction.
        transaction.peer.dIpv4[15] = 0;
        transaction.peer.pHost = nullptr;
    }
    if (!setKey(call, message, err))
        return Sdf_en_fail;
    // A request its server transaction has seen: the last answer again.
    if (message->type == SipMessageRequest && !sdf::equalsNoCase(message->method, "ACK") &&
        sdf::absorbRetransmission(message))
    {
        ok(err);
        return Sdf_en_discarded;
    }
    // The number starts at zero and is used for requests only, both as the remote CSeq and for the
    // range check below.
    SipHeader* cseq = sdf::firstHeader(message, SipHdrTypeCseq);
    Sdf_ty_u32bit number = 0;
    sip_getSeqNumFromCseqHdr(cseq, &number, nullptr);
    if (message->type == SipMessageResponse)
    {
        // Responses finish here. The scheme, Via and CSeq range checks below apply to requests
        // alone.
        if (!(options & SDF_OPT_NOTIMERHANDLING))
            sdf_ivk_uaUpdateTimer(message, context, nullptr);
        ok(err);
        return Sdf_en_success;
    }
    call->common->dRemoteCseq = number;

    // Checks of requests, in the order the engine answers them.
    if (!isSipScheme(sdf::firstHeader(message, SipHdrTypeFrom)))
        return refuse(Sdf_en_notSipUrlError);
    // Each Contact is tested, so one foreign scheme among several refuses the request. A request
    // without a Contact passes.
    for (SipHeader* h : message->headers)
        if (h->type == SipHdrTypeContactNormal && !isSipScheme(h))
            return refuse(Sdf_en_notSipUrlError);
    SipHeader* via = sdf::firstHeader(message, SipHdrTypeVia);
    // Without a context the message counts as received over UDP. Any arrival other than UDP
    // expects TCP in the topmost Via, so a Via of SIP/2.0/TCP on a UDP datagram is a mismatch.
    const Sdf_ty_protocol arrival = context ? context->dTransport : Sdf_en_protoUdp;
    if (!sdf::equalsNoCase(via->via->protocol, arrival == Sdf_en_protoUdp ? "UDP" : "TCP"))
        return refuse(Sdf_en_viaTransportMismatch);
    // Only a request without a To tag, one outside a dialog, is held to the limit of 2^31-1:
    // 2147483647 passes and 2147483648 is refused.
    if (sdf::tagOf(sdf::firstHeader(message, SipHdrTypeTo)).empty() && number > 0x7FFFFFFFu)
        return refuse(Sdf_en_cseqOutOfRange);
    if (sdpFailed)
        return refuse(Sdf_en_parserError);
    // Reached only by requests that passed every check, so a refused one leaves the timers alone.
    if (!(options & SDF_OPT_NOTIMERHANDLING))
        sdf_ivk_uaUpdateTimer(message, context, nullptr);
    ok(err);
    return Sdf_en_success;
}

namespace
{
// The methods accepted by knownMethod. kAllow lists the same names for the Allow header of a 405,
// so a method added to one must be added to the other.
const char* const kMethods[] = {"INVITE", "ACK",     "BYE",     "CANCEL",  "OPTIONS",
                                "REGISTER", "SUBSCRIBE", "NOTIFY", "MESSAGE", "INFO",
                                "REFER",  "UPDATE",  "PRACK"};
const char kAllow[] = "INVITE, ACK, BYE, CANCEL, OPTIONS, REGISTER, SUBSCRIBE, NOTIFY, "
                      "MESSAGE, INFO, REFER, UPDATE, PRACK";

bool knownMethod(const std::string& method)
{
    for (const char* m : kMethods)
        if (method == m) // methods are case-sensitive (RFC 3261 7.1)
            return true;
    return false;
}

bool receivingIsMethod(const std::string& method, const char* name)
{
    return method == name;
}

// The options of the request's Require headers; this toolkit supports none.
std::string unsupportedOptions(SipMessage* request)
{
    // Collects the items of every Require header into one list, ready to be the value of the
    // Unsupported header. "Require: 100rel, foo" gives "100rel, foo", and a second header with bar
    // would make it "100rel, foo, bar". An empty result means nothing was required.
    std::string out;
    for (SipHeader* h : request->headers)
        if (h->type == SipHdrTypeRequire)
            for (const std::string& v : sdf::splitValues(h->value))
            {
                const std::string_view option = sdf::trim(v);
                // Skipped before the separator is written, so an empty item cannot leave a stray
                // comma in the list.
                if (option.empty())
                    continue;
                if (!out.empty())
                    out += ", ";
                out += option;
            }
    return out;
}

// Forms the refusal of request into txn (its message becomes the response).
bool storeRefusal(Sdf_st_transaction* txn, SipMessage* request, uint16_t code,
                  const char* reason, en_HeaderType extraType, const char* extraName,
                  const std::string& extraValue, Sdf_st_error* err)
{
    // The response is formed before anything is replaced: request may be the very message that txn
    // holds, and on failure txn keeps it.
    SipMessage* response = sdf::formResponse(request, code, reason, err);
    if (!response)
        return false;
    // If the extra header cannot be made, the refusal is stored without it.
    if (SipHeader* extra = sdf::newHeader(extraType, extraName, extraValue, nullptr))
        response->headers.push_back(extra);
    // This may drop the last reference to request. A caller that still needs the request must hold
    // a reference of its own.
    sip_freeSipMessage(txn->message);
    txn->message = response;
    return true;
}

// 2044 and 2045: the refusal formed and stored; false when none applies.
bool refuseUnsupported(Sdf_st_transaction* txn, SipMessage* request, Sdf_st_error* err,
                       Sdf_ty_errorCode* code)
{
    // The method is judged before the Require header, so an unknown method with unknown options
    // gets 405, not 420. The return value says that a refusal applies, not that it was stored: if
    // forming it fails, the result is still true and *code carries that error instead.
    if (!knownMethod(request->method))
    {
        *code = Sdf_en_methodNotAllowed;
        if (!storeRefusal(txn, request, 405, "Method Not Allowed", SipHdrTypeAllow, "Allow",
                          kAllow, err))
            *code = err ? err->errCode : Sdf_en_noMemoryError;
        return true;
    }
    if (receivingIsMethod(request->method, "ACK") || receivingIsMethod(request->method, "CANCEL"))
        return false; // RFC 3261 8.2.2.3
    const std::string options = unsupportedOptions(request);
    if (options.empty())
        return false;
    *code = Sdf_en_unsupportedExtension;
    if (!storeRefusal(txn, request, 420, "Bad Extension", SipHdrTypeUnsupported, "Unsupported",
                      options, err))
        *code = err ? err->errCode : Sdf_en_noMemoryError;
    return true;
}

// The states in which a re-INVITE or a BYE is accepted. A sent or received 2xx already counts, so
// a BYE that arrives before the ACK is taken. Sdf_en_byeReceived is not among them, so after a BYE
// no re-INVITE gets through.
bool receiving_established(Sdf_ty_state s)
{
    return s == Sdf_en_callEstablished || s == Sdf_en_finalSuccessSent ||
           s == Sdf_en_finalSuccessReceived || s == Sdf_en_reInviteSent ||
           s == Sdf_en_reInviteReceived;
}

// True while t holds an INVITE without a final answer. A lastCode of 0 or 180 is still pending,
// 200 or 486 is not.
bool receivingPendingInvite(const Sdf_st_transaction& t)
{
    return receivingIsMethod(t.method, "INVITE") && t.lastCode < 200 &&
           t.state != Sdf_en_transactionIdle && t.state != Sdf_en_transactionTerminated;
}

// Turns a callback's result into an update result. Success resets err, while a failure leaves in
// err whatever the callback put there.
Sdf_ty_updateResult byCallback(Sdf_ty_retVal result, Sdf_st_error* err)
{
    if (result)
    {
        ok(err);
        return Sdf_en_valid;
    }
    return Sdf_en_updateFailed;
}

// Applies a request to the known call *matched. The tests run in a fixed order: dialog tags, ACK,
// CANCEL, retransmission, CSeq order, then call state. ACK and CANCEL come early because they
// carry the number of their INVITE and would fail the CSeq test. Only a request that passes them
// all is received, moves dRemoteCseq forward and reaches the engine.
Sdf_ty_updateResult updateWithRequest(Sdf_st_callObject** matched, SipMessage* request,
                                      Sdf_st_eventContext* context, Sdf_st_error* err)
{
    Sdf_st_callObject* m = *matched;
    sdf::TxnId id;
    if (!sdf::txnIdOf(request, &id))
    {
        fail(err, Sdf_en_invalidParamError);
        return Sdf_en_updateFailed;
    }
    Sdf_st_commonInfo& common = *m->common;
    Sdf_st_transaction& uas = m->uas;
    ok(err);
    // A request of this dialog carries its tags (RFC 3261 12.2.2): another
    // To tag names no dialog of ours, whatever its Call-ID.
    const std::string_view toTag = sdf::tagOf(sdf::firstHeader(request, SipHdrTypeTo));
    const std::string_view fromTag = sdf::tagOf(sdf::firstHeader(request, SipHdrTypeFrom));
    const std::string local = sdf::localTag(m);
    const std::string remote = sdf::remoteTag(m);
    // The To tag is compared only when both sides have one, so a request without it passes. The
    // From tag must match as soon as the peer's tag is known, and an empty one then fails.
    if ((!toTag.empty() && !local.empty() && toTag != local) ||
        (!remote.empty() && fromTag != remote))
    {
        // An ACK is never answered in SIP, so a stray one is dropped without the 481.
        if (!receivingIsMethod(id.method, "ACK"))
            sdf::answerDirectly(request, 481, context ? context->pTransportAddr : nullptr);
        return Sdf_en_invalid;
    }
    if (receivingIsMethod(id.method, "ACK"))
    {
        // The ACK must carry the INVITE's CSeq number and follow a final answer. The branch is not
        // compared, because the ACK of a 2xx comes with a branch of its own.
        if (!receivingIsMethod(uas.method, "INVITE") || uas.cseq != id.cseq || uas.lastCode < 200)
            return Sdf_en_invalid;
        // A repeated ACK stops here, so the engine hears of the acknowledgement once.
        if (uas.acked)
            return Sdf_en_retransmission;
        uas.acked = true;
        // The callbacks read the ACK (its SDP) as the server transaction's message.
        sip_addRefSipMessage(request);
        sip_freeSipMessage(uas.message);
        uas.message = request;
        // The ACK proves that the final answer arrived, so it need not be repeated any longer.
        sdf::stopRetrans(&uas);
        sdf_ivk_uaUpdateTimer(request, context, nullptr);
        uas.state = Sdf_en_transactionConfirmed;
        // Read before the state is overwritten below; afterwards a re-INVITE could not be told
        // from a first INVITE.
        const bool reinvite = common.dCallState == Sdf_en_reInviteReceived;
        if (uas.lastCode >= 300)
        {
            // A refused re-INVITE leaves the dialog and its session as they
            // were (RFC 3261 14.2): its ACK ends the transaction only.
            if (reinvite)
            {
                common.dCallState = Sdf_en_callEstablished;
                return Sdf_en_valid;
            }
            // A refused first INVITE never made a call, so its ACK ends it.
            common.dCallState = Sdf_en_callTerminated;
            return byCallback(sdf_cbk_uaFailedCallAcknowledged(matched, context, nullptr, err), err);
        }
        common.dCallState = Sdf_en_callEstablished;
        return byCallback(reinvite ? sdf_cbk_uaReInviteAcknowledged(matched, context, nullptr, err)
                                   : sdf_cbk_uaCallAcknowledged(matched, context, nullptr, err),
                          err);
    }
    // A CANCEL has the CSeq number of its INVITE. With INVITE 2 received, dRemoteCseq is 2, and
    // the order test below would refuse CANCEL 2 because 2 is not above 2. It must therefore be
    // handled before that test.
    if (receivingIsMethod(id.method, "CANCEL"))
    {
        // CANCEL names its INVITE by branch and CSeq number (RFC 3261 9.2).
        if (!receivingPendingInvite(uas) || uas.branch != id.branch || uas.cseq != id.cseq)
            return Sdf_en_invalid;
        // The CANCEL gets a transaction beside the INVITE's, because uas must go on holding the
        // INVITE until its own final answer.
        Sdf_st_overlapTransInfo* overlap = sdf::newOverlap(m, true);
        if (!overlap)
        {
            fail(err, Sdf_en_noMemoryError);
            return Sdf_en_updateFailed;
        }
        sdf::receiveRequest(m, &overlap->txn, request, false);
        return byCallback(sdf_cbk_uaCancelReceived(matched, context, overlap, err), err);
    }
    // This must come before the order test: a repeated request has the same CSeq number as
    // dRemoteCseq and would otherwise be called invalid instead of a retransmission.
    if (uas.cseq == id.cseq && receivingIsMethod(uas.method, id.method.c_str()) && uas.branch == id.branch)
        return Sdf_en_retransmission;
    // An equal number is refused as well as a lower one: after OPTIONS 1, BYE 1 is invalid and BYE
    // 2 is taken. While dRemoteCseq is 0 the peer has sent no numbered request yet, and any number
    // may start the sequence.
    if (common.dRemoteCseq != 0 && id.cseq <= common.dRemoteCseq && uas.owner == m &&
        !uas.method.empty())
        return Sdf_en_invalid; // out of order (RFC 3261 12.2.2)
    // Another request while an INVITE is answered runs in an overlap
    // transaction beside it.
    Sdf_st_overlapTransInfo* overlap = nullptr;
    // Normally the new request takes the place of the finished one in uas.
    Sdf_st_transaction* txn = &uas;
    if (receivingPendingInvite(uas))
    {
        // A second INVITE is not accepted while the first waits for its final answer; other
        // methods run beside it.
        if (receivingIsMethod(id.method, "INVITE"))
            return Sdf_en_invalid;
        overlap = sdf::newOverlap(m, true);
        if (!overlap)
        {
            fail(err, Sdf_en_noMemoryError);
            return Sdf_en_updateFailed;
        }
        txn = &overlap->txn;
    }
    if (receivingIsMethod(id.method, "INVITE") && !receiving_established(common.dCallState))
        return Sdf_en_invalid;
    if (receivingIsMethod(id.method, "BYE") && !receiving_established(common.dCallState))
        return Sdf_en_invalid;
    sdf::receiveRequest(m, txn, request, false);
    // Set before the refusal test, so a refused request uses up its CSeq number too, and the next
    // request must be higher.
    common.dRemoteCseq = id.cseq;
    Sdf_ty_errorCode refusal = Sdf_en_noUaError;
    // The request was received into txn first, so a 405 or 420 is stored where the caller can find
    // and send it. Nothing is sent here; Sdf_en_updateFailed with the refusal's code tells the
    // caller about it.
    if (refuseUnsupported(txn, request, err, &refusal))
    {
        fail(err, refusal);
        return Sdf_en_updateFailed;
    }
    if (receivingIsMethod(id.method, "INVITE"))
    {
        sdf::learnDialog(m, request, true); // a target refresh
        common.dCallState = Sdf_en_reInviteReceived;
        // overlap is null here, since an INVITE beside a pending one was turned away above.
        return byCallback(sdf_cbk_uaReInviteReceived(matched, context, overlap, err), err);
    }
    if (receivingIsMethod(id.method, "BYE"))
    {
        // Set before the callback, so the engine already sees the call as ending. From this state
        // receiving_established refuses further INVITEs.
        common.dCallState = Sdf_en_byeReceived;
        return byCallback(sdf_cbk_uaCallTerminateRequest(matched, context, overlap, err), err);
    }
    return byCallback(sdf_cbk_uaTransactionReceived(matched, context, overlap, err), err);
}

// Applies a response to the client transaction it answers. It first finds the transaction, then
// sorts out repeated final responses, stores the message and code, and last moves the call state
// and calls the engine. The state is changed before each callback, so the engine reads the new
// one.
Sdf_ty_updateResult updateWithResponse(Sdf_st_callObject** matched, SipMessage* response,
                                       Sdf_st_eventContext* context, Sdf_st_error* err)
{
    Sdf_st_callObject* m = *matched;
    sdf::TxnId id;
    if (!sdf::txnIdOf(response, &id))
    {
        fail(err, Sdf_en_invalidParamError);
        return Sdf_en_updateFailed;
    }
    ok(err);
    Sdf_st_overlapTransInfo* overlap = nullptr;
    Sdf_st_transaction* txn = nullptr;
    // A response names its request by branch, CSeq and method (RFC 3261
    // 17.1.3); anything else is no transaction of ours.
    auto answers = [&](const Sdf_st_transaction& t) {
        // Server transactions are left out, since a response can only answer a request sent from
        // this side.
        return !t.server && t.cseq == id.cseq && t.method == id.method && t.branch == id.branch &&
               t.state != Sdf_en_transactionIdle;
    };
    // Overlap transactions are searched before uac, which is tried only if none of them matched.
    for (Sdf_st_overlapTransInfo* o : m->overlaps)
        if (answers(o->txn))
            overlap = o, txn = &o->txn;
    if (!txn && answers(m->uac))
        txn = &m->uac;
    const sdf::Dialog& dialog = m->dialog;
    if (!txn && receivingIsMethod(id.method, "INVITE") && response->code >= 200 &&
        !dialog.ackText.empty() && dialog.ackCseq == id.cseq && dialog.ackBranch == id.branch)
    {
        // The INVITE's final response again, after a later request took the
        // client transaction: its ACK again.
        if (const Sdf_st_toolkitServices* s = sdf_ivk_uaGetToolkitServices())
        {
            Sdf_st_transportAddr destination = dialog.ackDestination;
            // The resend has an error of its own: if it fails, err stays ok and the response still
            // counts as a retransmission.
            Sdf_st_error sendErr{};
            s->sendToNetwork(dialog.ackText.data(), static_cast<Sdf_ty_u32bit>(dialog.ackText.size()),
                             &destination, SDF_TRANSPORT_FLAG_UDP, &sendErr);
        }
        return Sdf_en_retransmission;
    }
    if (!txn)
        return Sdf_en_invalid;
    sdf_ivk_uaUpdateTimer(response, context, nullptr);
    const uint16_t code = response->code;
    // Once a final code is stored, whatever follows is a repeat. A second 200 gets the saved ACK
    // again, while a late 180 is only reported as a retransmission. Neither changes the call state
    // or reaches the engine.
    if (txn->lastCode >= 200)
    {
        // A final response that comes again has lost this side's ACK (RFC
        // 3261 13.2.2.4, 17.1.1.2).
        const Sdf_st_toolkitServices* s = sdf_ivk_uaGetToolkitServices();
        if (code >= 200 && !txn->ackText.empty() && s)
        {
            Sdf_st_error sendErr{};
            s->sendToNetwork(txn->ackText.data(), static_cast<Sdf_ty_u32bit>(txn->ackText.size()),
                             &txn->ackDestination, SDF_TRANSPORT_FLAG_UDP, &sendErr);
        }
        return Sdf_en_retransmission;
    }
    Sdf_st_commonInfo& common = *m->common;
    // True only for an INVITE in the main client transaction; an INVITE matched in an overlap
    // transaction is completed like any other request.
    const bool invite = receivingIsMethod(id.method, "INVITE") && !overlap;
    txn->state = code < 200 ? Sdf_en_transactionProceeding : Sdf_en_transactionCompleted;
    // The callbacks read the response as the client transaction's message.
    sip_addRefSipMessage(response);
    sip_freeSipMessage(txn->message);
    txn->message = response;
    if (code < 200)
    {
        txn->lastCode = code;
        // Provisional answers to other methods change nothing in the call and are not passed on.
        if (!invite)
            return Sdf_en_valid;
        if (common.dCallState == Sdf_en_inviteSent)
            common.dCallState = Sdf_en_provisionalRespReceived;
        // While a re-INVITE runs the call is already up, so its progress is not reported.
        if (common.dCallState == Sdf_en_reInviteSent)
            return Sdf_en_valid;
        return byCallback(sdf_cbk_uaInProgress(matched, context, overlap, err), err);
    }
    txn->lastCode = code;
    if (invite)
    {
        // The failure's ACK belongs to the INVITE transaction (RFC 3261
        // 17.1.1.3): sent before the engine hears of the failure.
        if (code >= 300)
            sdf::acknowledgeFailure(m, response);
        // A re-INVITE leaves the call established whether it succeeded or not: 200 also refreshes
        // the dialog, while 488 leaves the dialog as it was.
        if (common.dCallState == Sdf_en_reInviteSent)
        {
            if (code < 300)
                sdf::learnDialog(m, response, false); // a target refresh
            common.dCallState = Sdf_en_callEstablished;
            return byCallback(code < 300 ? sdf_cbk_uaReInviteAccepted(matched, context, nullptr, err)
                                         : sdf_cbk_uaReInviteFailed(matched, context, nullptr, err),
                              err);
        }
        if (code < 300)
        {
            // Key and dialog take over the peer's tag before the engine hears of the success, so a
            // request it sends from the callback finds the dialog complete. A failure here does
            // not stop the callback.
            sdf_fn_uaUpdateCallConstants(m, response, nullptr);
            common.dCallState = Sdf_en_finalSuccessReceived;
            return byCallback(sdf_cbk_uaCallAccepted(matched, context, nullptr, err), err);
        }
        common.dCallState = Sdf_en_finalFailureReceived;
        // 300 to 399 counts as a redirection, 400 and above as a failure.
        return byCallback(code < 400 ? sdf_cbk_uaCallRedirected(matched, context, nullptr, err)
                                     : sdf_cbk_uaCallFailed(matched, context, nullptr, err),
                          err);
    }
    // The end of a CANCEL leaves the call state alone; the final response to the INVITE itself
    // decides that.
    if (receivingIsMethod(id.method, "CANCEL"))
        return byCallback(sdf_cbk_uaCancelCompleted(matched, context, overlap, err), err);
    if (receivingIsMethod(id.method, "BYE"))
    {
        // The code is not looked at: any final answer to a BYE, a 481 as much as a 200, ends the
        // call.
        common.dCallState = Sdf_en_callTerminated;
        return byCallback(sdf_cbk_uaCallTerminated(matched, context, overlap, err), err);
    }
    return byCallback(overlap ? sdf_cbk_uaOverlapTransactionCompleted(matched, context, overlap, err)
                              : sdf_cbk_uaTransactionCompleted(matched, context, nullptr, err),
                      err);
}
} // namespace

// Merges received, a call just filled by sdf_ivk_uaDecodeMessage, into the known call *call. The
// caller still owns received, and the known call keeps references to its messages.
Sdf_ty_updateResult sdf_ivk_uaUpdateCallDetails(Sdf_st_callObject** call,
                                                Sdf_st_callObject* received,
                                                Sdf_st_eventContext* context, Sdf_st_error* err)
{
    if (!call || !*call || !received || *call == received)
    {
        fail(err, Sdf_en_invalidParamError);
        return Sdf_en_updateFailed;
    }
    // Known call first, received call second. The locks are recursive because functions reached
    // from here, such as sdf_fn_uaUpdateCallConstants, lock the same call again.
    std::lock_guard<std::recursive_mutex> guard((*call)->lock);
    std::lock_guard<std::recursive_mutex> guardReceived(received->lock);
    SipMessage* request = received->uas.message;
    SipMessage* response = received->uac.message;
    if (request && request->type == SipMessageRequest)
    {
        Sdf_ty_updateResult result = updateWithRequest(call, request, context, err);
        // Requests kept in a transaction answer to the sender of the request.
        Sdf_st_callObject* m = *call;
        auto copyPeer = [&](Sdf_st_transaction& t) {
            if (t.message == request || (t.message && t.cseq == received->uas.cseq))
            {
                t.hasPeer = received->uas.hasPeer;
                t.peer = received->uas.peer;
            }
        };
        copyPeer(m->uas);
        // Client overlap transactions are left out: their peer is the side their own request went
        // to.
        for (Sdf_st_overlapTransInfo* o : m->overlaps)
            if (o->txn.server)
                copyPeer(o->txn);
        return result;
    }
    if (response && response->type == SipMessageResponse)
        return updateWithResponse(call, response, context, err);
    fail(err, Sdf_en_invalidParamError);
    return Sdf_en_updateFailed;
}

// Handles a request that belongs to no known call. A 405 or 420 is only formed and stored for the
// caller to send, whereas the 481 and the 500 below are sent from here. An ACK is never answered.
Sdf_ty_retVal sdf_ivk_uaHandleCall(Sdf_st_callObject** call, Sdf_st_eventContext* context,
                                   Sdf_st_error* err)
{
    if (!call || !*call)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_callObject* c = *call;
    std::lock_guard<std::recursive_mutex> guard(c->lock);
    SipMessage* request = c->uas.message;
    if (!request || request->type != SipMessageRequest)
        return fail(err, Sdf_en_invalidParamError);
    // A reference of its own, because a stored refusal replaces uas.message while this function is
    // still working with the request.
    sip_addRefSipMessage(request);
    // A copy, since the name is needed after the reference to the request has been given up.
    const std::string method = request->method;
    const bool invite = receivingIsMethod(method, "INVITE");
    // An INVITE's call belongs to its server transaction from here on (the
    // caller's reference); the engine keeps it with references of its own.
    sdf::receiveRequest(c, &c->uas, request, invite && c->decodedOnly);
    c->decodedOnly = false;
    c->common->dRemoteCseq = c->uas.cseq;
    Sdf_ty_errorCode refusal = Sdf_en_noUaError;
    const bool refused = refuseUnsupported(&c->uas, request, err, &refusal);
    sip_freeSipMessage(request);
    if (refused)
        return fail(err, refusal);
    if (receivingIsMethod(method, "ACK"))
        return fail(err, Sdf_en_noExistError); // an ACK of nothing goes unanswered
    // A CANCEL of no INVITE, a BYE or a request of a dialog that is not
    // ours: 481 (RFC 3261 9.2, 12.2.2).
    if (receivingIsMethod(method, "CANCEL") || receivingIsMethod(method, "BYE") ||
        !sdf::tagOf(sdf::firstHeader(request, SipHdrTypeTo)).empty())
    {
        // Kept apart from err, so a failure to send the 481 does not hide Sdf_en_noExistError from
        // the caller.
        Sdf_st_error answerErr{};
        if (sdf_ivk_uaFormResponse(481, method.c_str(), c, nullptr, &answerErr))
            sdf::sendOnCall(c, c->uas.message, context, &answerErr);
        return fail(err, Sdf_en_noExistError);
    }
    if (invite)
    {
        // State, direction and dialog are set before the callback, because the engine may answer
        // the call from inside it.
        c->common->dCallState = Sdf_en_inviteReceived;
        c->common->dCaller = Sdf_co_false;
        sdf::learnDialog(c, request, true);
        if (sdf_cbk_uaNewCallReceived(call, context, nullptr, err))
            return ok(err);
        // Declined and left unanswered: the toolkit answers it.
        if (c->uas.lastCode == 0)
        {
            // A lastCode of 0 means that no answer was given. If the engine already answered, for
            // example with 486, no 500 follows. err keeps what the callback reported.
            Sdf_st_error answerErr{};
            if (sdf_ivk_uaFormResponse(500, "INVITE", c, nullptr, &answerErr))
                sdf::sendOnCall(c, c->uas.message, context, &answerErr);
        }
        return Sdf_co_fail;
    }
    return sdf_cbk_uaTransactionReceived(call, context, nullptr, err) ? ok(err) : Sdf_co_fail;
}

// Returns a verdict, not an error code: 0 accepts the message, 1 is a bad argument or a request
// URI that is not SIP, 2 a request that came back to its sender, 3 a message without a usable Via.
Sdf_ty_u32bit sdf_ivk_uaValidateUri(Sdf_st_callObject* call, Sdf_st_initData* initData,
                                    Sdf_ty_u16bit* responseCode, Sdf_st_error* err)
{
    if (!call)
    {
        fail(err, Sdf_en_invalidParamError);
        return 1;
    }
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    SipMessage* message = call->uas.message ? call->uas.message : call->uac.message;
    if (!message)
    {
        fail(err, Sdf_en_invalidParamError);
        return 1;
    }
    SipHeader* via = sdf::firstHeader(message, SipHdrTypeVia);
    if (!via || !via->via)
    {
        fail(err, Sdf_en_noExistError);
        return 3;
    }
    if (message->type == SipMessageRequest)
    {
        // A request whose topmost Via names this side came back to us.
        if (initData && initData->transport.set && via->via->host)
        {
            uint64_t port = 5060;
            if (via->via->port && !sdf::parseNumber(via->via->port, 65535, &port))
                port = 0;
            const uint16_t own = initData->transport.port ? initData->transport.port : 5060;
            if (sdf::equalsNoCase(via->via->host, initData->transport.host) && port == own)
            {
                // The verdict 2 comes with err reset, so a caller must look at the return value
                // and not at err alone.
                ok(err);
                return 2;
            }
        }
        if (!message->requestUri || (message->requestUri->kind != SipAddrSipUri &&
                                     message->requestUri->kind != SipAddrSipSUri))
        {
            // Written in this case only; otherwise the caller's value stays untouched.
            if (responseCode)
                *responseCode = 416; // Unsupported URI Scheme
            fail(err, Sdf_en_notSipUrlError);
            return 1;
        }
    }
    ok(err);
    return 0;
}

Sdf_ty_retVal sdf_fn_uaUpdateCallConstants(Sdf_st_callObject* call, SipMessage* response,
                                           Sdf_st_error* err)
{
    if (!call || !response || response->type != SipMessageResponse)
        return fail(err, Sdf_en_invalidParamError);
    // updateWithResponse calls this with the same lock already held, which works only because the
    // mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    // The response's To carries the peer's tag: the dialog's key from now on.
    if (!setKey(call, response, err))
        return Sdf_co_fail;
    sdf::learnDialog(call, response, false);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaSendCallToPeer(Sdf_st_callObject* call, SipMessage* message,
                                       Sdf_ty_options, Sdf_ty_u8bit transportFlags,
                                       Sdf_st_eventContext* context, Sdf_st_error* err)
{
    if (!call || !message)
        return fail(err, Sdf_en_invalidParamError);
    // Zero leaves the choice open and passes; any other value must contain the UDP flag, alone or
    // with others.
    if (transportFlags != 0 && !(transportFlags & SDF_TRANSPORT_FLAG_UDP))
        return fail(err, Sdf_en_notSupportedError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    return sdf::sendOnCall(call, message, context, err) ? ok(err) : Sdf_co_fail;
}
