// Transactions over UDP (RFC 3261 17): what a call sent, its
// retransmissions and final time-out through the engine's timer services,
// and the records by which received messages find their transaction.
//
// Schedule: the first retransmission T1 (500 ms) after the first send, the
// interval doubling; INVITE requests without a cap, other requests and the
// final responses to an INVITE capped at T2 (4 s). At most the counts of
// sdf_ivk_uaSetRetransCount; the final time-out one interval after the
// last send. A server transaction of another request keeps its response
// for 64 * T1 to answer retransmissions (timer J).
//
// Locks: the timer handler runs on the SIP timer thread with the timer
// service's lock held; it takes only a transaction's retransmission lock
// and the record table's lock, never a call's lock, so that a thread that
// holds a call's lock may stop timers.

#include "Internal.h"

#include <algorithm>
#include <list>

using sdf::fail;
using sdf::ok;

namespace
{
// Times are in milliseconds, the unit in which the intervals are handed to startTimer.
constexpr uint32_t kT1 = 500;
constexpr uint32_t kT2 = 4000;
// The largest 32-bit value, so that std::min in onTimer leaves the doubled interval as it is.
constexpr uint32_t kNoCap = 0xFFFFFFFFu;
} // namespace

// The name under which a timer is started and stopped. Counted, because Retrans holds a reference
// while stopRetrans or a timer may be using the same key.
struct Sdf_st_txnKey
{
    std::mutex lock;
    uint32_t refs = 1; // guarded by lock
    std::string callId, method, branch;
    uint32_t cseq = 0;
    int role = 0; // 0 request, 1 response, 2 linger
};

namespace sdf
{
// The retransmission state of one transaction. The transaction, its record and the timer's context
// share it through shared_ptr, so a late timer still finds a valid lock and flag after the
// transaction has moved on.
struct Retrans
{
    std::mutex lock;
    // The gate for the timer: onTimer does nothing once this is false. It is cleared before a
    // timer is stopped, so a handler already waiting for the lock gives up.
    bool running = false;
    std::string text; // what is retransmitted
    Sdf_st_transportAddr destination{};
    // done counts retransmissions made, without the first send; limit is the most allowed.
    // interval and cap are in milliseconds.
    uint32_t done = 0, limit = 0, interval = 0, cap = 0;
    bool linger = false;      // ends quietly: no time-out service
    Sdf_st_txnKey* key = nullptr; // one reference, of the running timer
    // Server side: the last response sent, for retransmitted requests.
    std::string lastResponse;
    Sdf_st_transportAddr responseDestination{};
    ~Retrans() { sip_freeTxnKey(key); }
};
} // namespace sdf

// What a timer carries to onTimer. Its reference on the call keeps alive the memory in which txn
// lives, since txn itself is a plain pointer.
struct Sdf_st_txnContext
{
    std::mutex lock;
    uint32_t refs = 1; // guarded by lock
    Sdf_st_callObject* call = nullptr; // one reference
    Sdf_st_appData* appData = nullptr; // one reference, may be null
    Sdf_st_transaction* txn = nullptr; // lives in call (or an overlap the call holds)
    std::shared_ptr<sdf::Retrans> retrans;
};

namespace
{
// A record by which a received message finds its transaction.
struct Record
{
    // Taken once when the record is made. A transaction that starts a new request must drop its
    // record first, as record() does not refresh the id.
    sdf::TxnId id;
    bool server = false;
    Sdf_st_callObject* call = nullptr;
    // True when this record owns one reference on call; whoever removes the record must then
    // release it.
    bool holdsRef = false;
    Sdf_st_transaction* txn = nullptr;
    std::shared_ptr<sdf::Retrans> retrans;
};

// Guards the list and the fields of its records. It is not recursive, and forgetTxn and forgetCall
// take it, so references are collected under it and released after it is let go.
std::mutex g_recordsLock;
std::list<Record> g_records;

bool sameId(const sdf::TxnId& a, const sdf::TxnId& b)
{
    // Methods are compared without regard to case; Call-ID, CSeq number and branch must match
    // exactly.
    return a.callId == b.callId && a.cseq == b.cseq && sdf::equalsNoCase(a.method, b.method) &&
           a.branch == b.branch;
}

// Removes the records of txn; the call references they held go to released.
void unrecord(Sdf_st_transaction* txn, std::vector<Sdf_st_callObject*>* released)
{
    std::lock_guard<std::mutex> guard(g_recordsLock);
    for (auto it = g_records.begin(); it != g_records.end();)
    {
        if (it->txn == txn)
        {
            if (it->holdsRef)
                released->push_back(it->call);
            it = g_records.erase(it);
        }
        else
            ++it;
    }
}

// Call this without g_recordsLock: freeing the last reference of a call may lead back to the
// record table.
void releaseAll(std::vector<Sdf_st_callObject*>& calls)
{
    for (Sdf_st_callObject* c : calls)
        sdf_ivk_uaFreeCallObject(&c);
}

// Removes the records that share r (a timer's, whose transaction may be gone).
void forgetRetrans(const std::shared_ptr<sdf::Retrans>& r)
{
    std::vector<Sdf_st_callObject*> released;
    {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        for (auto it = g_records.begin(); it != g_records.end();)
        {
            // Matched by the shared state and not by txn, because the caller may have no
            // transaction pointer it can still rely on.
            if (it->retrans == r)
            {
                if (it->holdsRef)
                    released.push_back(it->call);
                it = g_records.erase(it);
            }
            else
                ++it;
        }
    }
    releaseAll(released);
}

void forgetTxn(Sdf_st_transaction* txn)
{
    std::vector<Sdf_st_callObject*> released;
    unrecord(txn, &released);
    releaseAll(released);
}

// Adds or updates the record of txn.
void record(Sdf_st_transaction* txn, const sdf::TxnId& id, bool holdRef)
{
    bool addRef = false;
    {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        auto it = std::find_if(g_records.begin(), g_records.end(),
                               [txn](const Record& r) { return r.txn == txn; });
        if (it == g_records.end())
        {
            Record r;
            r.id = id;
            r.server = txn->server;
            r.call = txn->owner;
            r.txn = txn;
            // Copied once, so txn->retrans must exist before record() is called; otherwise
            // findRecord would return null for this transaction.
            r.retrans = txn->retrans;
            g_records.push_back(std::move(r));
            it = std::prev(g_records.end());
        }
        if (holdRef && !it->holdsRef)
        {
            // Set at most once per record, so the repeated responses of one transaction, say 100,
            // 180 and 200, add a single reference to the call.
            it->holdsRef = true;
            addRef = true;
        }
    }
    if (addRef)
        sdf_ivk_uaIncRefCountCallObject(txn->owner);
}

// The retransmission record of a transaction matching pred; state, when
// not negative, becomes the transaction's state (under the table's lock, so
// the transaction is still there).
template <typename Pred>
std::shared_ptr<sdf::Retrans> findRecord(Pred pred, int state = -1)
{
    // The first match wins. Null means no record; callers take it as a message without a known
    // transaction.
    std::lock_guard<std::mutex> guard(g_recordsLock);
    for (Record& r : g_records)
        if (pred(r))
        {
            if (state >= 0)
                r.txn->state = state;
            return r.retrans;
        }
    return nullptr;
}

// Returns null when memory runs out; otherwise the caller owns the single reference.
Sdf_st_txnKey* newKey(const sdf::TxnId& id, int role)
{
    auto* key = new (std::nothrow) Sdf_st_txnKey;
    if (!key)
        return nullptr;
    key->callId = id.callId;
    key->method = id.method;
    key->branch = id.branch;
    key->cseq = id.cseq;
    key->role = role;
    return key;
}

const Sdf_st_toolkitServices* services()
{
    return sdf_ivk_uaGetToolkitServices();
}

Sdf_ty_bool onTimer(Sdf_st_txnKey* key, Sdf_st_txnContext* context);

// Starts the next timer of r (its lock held by the caller).
void startTimer(sdf::Retrans& r, Sdf_st_txnContext* context, uint32_t duration)
{
    const Sdf_st_toolkitServices* s = services();
    Sdf_st_error err{};
    // With no timer to wait for, running goes back to false, and a later stopRetrans does not try
    // to stop one.
    if (!s || !s->startTimer(duration, 0, onTimer, context, r.key, &err))
        r.running = false;
}

// The timer thread: a retransmission, or the final time-out.
Sdf_ty_bool onTimer(Sdf_st_txnKey* key, Sdf_st_txnContext* context)
{
    if (!context || !context->retrans)
        return Sdf_co_false;
    const Sdf_st_toolkitServices* s = services();
    sdf::Retrans& r = *context->retrans;
    std::unique_lock<std::mutex> guard(r.lock);
    // A timer that fires late is told apart by its key: if arm has since put a new key into r, the
    // old timer matches no more and must not resend the new text.
    if (!r.running || r.key != key || !s)
        return Sdf_co_false;
    if (r.done < r.limit)
    {
        ++r.done;
        const std::string text = r.text;
        // The send service takes a pointer to a mutable address, so it gets a copy and
        // r.destination stays as armed.
        Sdf_st_transportAddr destination = r.destination;
        // With 5 INVITE retransmissions the sends come at 0.5, 1.5, 3.5, 7.5 and 15.5 s, and the
        // last interval of 16 s ends at 31.5 s. With 9 others and a cap of 4 s they come at 0.5,
        // 1.5, 3.5, 7.5 and then every 4 s up to 27.5 s, ending at 31.5 s too.
        r.interval = std::min(r.interval * 2, r.cap);
        Sdf_st_error err{};
        s->sendToNetwork(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &destination,
                         SDF_TRANSPORT_FLAG_UDP, &err);
        // The same context and key serve the whole series. The interval started after the last
        // allowed send is the one that leads to the final time-out.
        startTimer(r, context, r.interval);
        return Sdf_co_true;
    }
    // The transaction is touched only under r's lock: whoever drops it stops
    // r first, under the same lock.
    r.running = false;
    context->txn->state = Sdf_en_transactionTerminated;
    const bool linger = r.linger;
    // forgetRetrans may free a call, and the teardown of a transaction takes r's lock in
    // stopRetrans, so the lock has to be free by now.
    guard.unlock();
    forgetRetrans(context->retrans);
    // A lingering response has simply been kept long enough, which is no failure to report. The
    // time-out service is optional.
    if (linger || !s->resendToNetwork)
        return Sdf_co_true;
    Sdf_st_eventContext* event = nullptr;
    if (!sdf_ivk_uaInitEventContext(&event, nullptr))
        return Sdf_co_true;
    // The event gets its own clone of the application data, since the context's copy goes when the
    // timer's reference does. If cloning fails the event is still delivered, without that data.
    if (context->appData && context->appData->pData)
    {
        Sdf_st_appData copy{};
        Sdf_st_error err{};
        if (sdf_cbk_uaCloneAppData(&copy, context->appData, &err))
            event->pData = copy.pData;
    }
    // The event is not freed here: it goes over to the service.
    s->resendToNetwork(event);
    return Sdf_co_true;
}

// Arms txn's retransmission of text to destination.
void arm(Sdf_st_transaction* txn, const sdf::TxnId& id, int role, const std::string& text,
         const Sdf_st_transportAddr& destination, uint32_t limit, uint32_t firstInterval,
         uint32_t cap, bool linger)
{
    // The old timer is stopped while its key is still in retrans; once the key is replaced below,
    // stopRetrans could no longer name that timer.
    sdf::stopRetrans(txn);
    if (!services())
        return;
    // An existing object is kept, not replaced, because the record already shares it and
    // absorbRetransmission reads the last response from it.
    if (!txn->retrans)
        txn->retrans = std::make_shared<sdf::Retrans>();
    Sdf_st_txnKey* key = newKey(id, role);
    auto* context = new (std::nothrow) Sdf_st_txnContext;
    // Out of memory, the message has been sent once but is not repeated and gets no time-out.
    // Deleting the null one of the pair does nothing.
    if (!key || !context)
    {
        delete key;
        delete context;
        return;
    }
    context->call = txn->owner;
    // The timer may outlast the caller's hold on the call, so the context takes a reference of its
    // own; sip_freeTxnContext gives it back.
    sdf_ivk_uaIncRefCountCallObject(txn->owner);
    if (Sdf_st_appData* data = txn->owner->appData)
    {
        sdf::refUp(&data->dRefCount);
        context->appData = data;
    }
    context->txn = txn;
    context->retrans = txn->retrans;
    sdf::Retrans& r = *txn->retrans;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // Drops the reference on the previous timer's key; null on the first arming.
        sip_freeTxnKey(r.key);
        r.key = key;
        r.text = text;
        r.destination = destination;
        r.done = 0;
        r.limit = limit;
        r.interval = firstInterval;
        r.cap = cap;
        r.linger = linger;
        // Set before the timer is started, as a handler that fired at once would otherwise find
        // running false and end the series.
        r.running = true;
    }
    // Not under r's lock: the timer lock stays one taken last.
    const Sdf_st_toolkitServices* s = services();
    Sdf_st_error err{};
    if (!s || !s->startTimer(firstInterval, 0, onTimer, context, key, &err))
    {
        std::lock_guard<std::mutex> guard(r.lock);
        // The lock was free during the start, so another arming may have put its key here; its
        // running flag must not be cleared by this failure.
        if (r.key == key)
            r.running = false;
    }
    // Gives up the creator's reference. If no timer holds another one, this also returns the
    // references on the call and the application data.
    sip_freeTxnContext(context);
}

// The destination of a request: the call's outbound proxy, else its
// Request-URI's host and port.
bool requestDestination(Sdf_st_callObject* call, SipMessage* request, Sdf_st_transportAddr* out)
{
    std::string host;
    uint16_t port = 0;
    auto fromUri = [&](SipAddrSpec* spec) {
        if (!spec || !spec->uri || !spec->uri->host)
            return false;
        host = spec->uri->host;
        uint64_t value = 0;
        // A port that is no number or above 65535 leaves port at 0, which becomes 5060 below.
        if (spec->uri->port && sdf::parseNumber(spec->uri->port, 65535, &value))
            port = static_cast<uint16_t>(value);
        return true;
    };
    SipAddrSpec* route = sdf::addrSpecOfHeader(sdf::firstHeader(request, SipHdrTypeRoute));
    // The dialog's own destination comes first, then the configured proxy, then the first Route
    // header, and last the Request-URI.
    if (call->dialog.hasDestination)
    {
        host = call->dialog.destinationHost;
        port = call->dialog.destinationPort;
    }
    else if (call->initData && call->initData->proxy.set)
    {
        host = call->initData->proxy.host;
        port = call->initData->proxy.port;
    }
    else if (!fromUri(route)) // the first hop of a loose route (RFC 3261 8.1.2)
        fromUri(request->requestUri);
    // The host has already been copied into a string, so the parsed route can go.
    sip_freeSipAddrSpec(route);
    // 15 characters are the longest dotted IPv4 address. Only the length is checked here; longer
    // names are refused, not resolved.
    if (host.empty() || host.size() > 15)
        return false;
    *out = Sdf_st_transportAddr{};
    // copy() writes no closing zero; the record cleared just above supplies it.
    host.copy(out->dIpv4, 15);
    out->dPort = port ? port : 5060;
    return true;
}

// The destination of a response (RFC 3261 18.2.2, with RFC 3581's rport):
// the request's sender address when known, else the Via's received or
// sent-by host; the sender's port when the Via asks for rport, else the
// Via's port.
bool responseDestination(Sdf_st_transaction* txn, SipMessage* response, Sdf_st_transportAddr* out)
{
    SipHeader* via = sdf::firstHeader(response, SipHdrTypeVia);
    if (!via || !via->via)
        return false;
    osip_generic_param_t* received = nullptr;
    osip_generic_param_t* rport = nullptr;
    osip_via_param_get_byname(via->via, const_cast<char*>("received"), &received);
    osip_via_param_get_byname(via->via, const_cast<char*>("rport"), &rport);
    std::string host;
    if (txn->hasPeer)
        host = txn->peer.dIpv4;
    else if (received && received->gvalue)
        host = received->gvalue;
    else if (via->via->host)
        host = via->via->host;
    uint64_t value = 0;
    uint16_t port = 5060;
    // Behind an address translator the sender's port may be 40000 while the Via says 5060: with
    // rport the response goes to 40000, without it to 5060. An rport with neither a known peer nor
    // a value falls through to the Via's port, and a port of 0 is not accepted from either field.
    if (rport && txn->hasPeer)
        port = txn->peer.dPort;
    else if (rport && rport->gvalue && sdf::parseNumber(rport->gvalue, 65535, &value) && value)
        port = static_cast<uint16_t>(value);
    else if (via->via->port && sdf::parseNumber(via->via->port, 65535, &value) && value)
        port = static_cast<uint16_t>(value);
    if (host.empty() || host.size() > 15)
        return false;
    *out = Sdf_st_transportAddr{};
    host.copy(out->dIpv4, 15);
    out->dPort = port;
    return true;
}

// The transaction of call that message (to be sent) belongs to.
Sdf_st_transaction* transactionFor(Sdf_st_callObject* call, SipMessage* message,
                                   const sdf::TxnId& id)
{
    const bool request = message->type == SipMessageRequest;
    std::vector<Sdf_st_transaction*> candidates{request ? &call->uac : &call->uas};
    // A request being sent belongs to a client transaction and a response to a server one, so
    // overlaps of the other side are left out.
    for (Sdf_st_overlapTransInfo* o : call->overlaps)
        if (o->txn.server != request)
            candidates.push_back(&o->txn);
    // The same message object is the surest match and is looked for among all candidates before
    // methods are compared; two overlaps could share a method.
    for (Sdf_st_transaction* t : candidates)
        if (t->message == message)
            return t;
    // For a request the method is enough, because the transaction gets its CSeq number in
    // sendOnCall after this lookup. A response must match the number too.
    for (Sdf_st_transaction* t : candidates)
        if (sdf::equalsNoCase(t->method, id.method) && (request || t->cseq == id.cseq))
            return t;
    return request ? &call->uac : &call->uas;
}

bool isInvite(const std::string& method)
{
    return sdf::equalsNoCase(method, "INVITE");
}
} // namespace

namespace sdf
{
// Fills the id by which messages and transactions are compared. False means a missing message,
// Call-ID or CSeq, and id may then be partly filled.
bool txnIdOf(SipMessage* message, TxnId* id)
{
    if (!message)
        return false;
    SipHeader* callId = firstHeader(message, SipHdrTypeCallId);
    SipHeader* cseq = firstHeader(message, SipHdrTypeCseq);
    SipHeader* via = firstHeader(message, SipHdrTypeVia);
    if (!callId || !cseq || !cseq->cseq)
        return false;
    id->callId = std::string(trim(callId->value));
    const char* method = nullptr;
    if (!sip_getMethodFromCseqHdr(cseq, &method, nullptr) ||
        !sip_getSeqNumFromCseqHdr(cseq, &id->cseq, nullptr))
        return false;
    // A request names its method in its first line; a response has none there, so the CSeq
    // header's is used.
    id->method = message->type == SipMessageRequest ? message->method : std::string(method);
    // A missing branch is no failure: it stays empty, and a caller that needs one has to check.
    id->branch.clear();
    const char* branch = nullptr;
    if (via && sip_getBranchFromViaHdr(via, &branch, nullptr) && branch)
        id->branch = branch;
    return true;
}

void stopRetrans(Sdf_st_transaction* txn)
{
    stopRetrans(txn->retrans);
}

void stopRetrans(const std::shared_ptr<Retrans>& r)
{
    if (!r)
        return;
    Sdf_st_txnKey* key = nullptr;
    {
        std::lock_guard<std::mutex> guard(r->lock);
        // Not running means there is no timer to stop; the final time-out and an earlier stop both
        // end here.
        if (!r->running)
            return;
        r->running = false;
        key = r->key;
        // Once the lock is free, arm could drop r's reference on the key; this extra one keeps it
        // valid through stopTimer.
        sip_addRefTxnKey(key);
    }
    // stopTimer is called without r's lock: the handler waits for that lock while the timer
    // service's own is held, and holding both here in the other order could deadlock.
    if (const Sdf_st_toolkitServices* s = services())
    {
        Sdf_st_txnKey* stoppedKey = nullptr;
        Sdf_st_txnContext* stoppedContext = nullptr;
        Sdf_st_error err{};
        // A stopped timer hands back its key and context, and both references are released here.
        // If it was already firing, onTimer finds running false and does nothing.
        if (s->stopTimer(key, &stoppedKey, &stoppedContext, &err))
        {
            sip_freeTxnKey(stoppedKey);
            sip_freeTxnContext(stoppedContext);
        }
    }
    sip_freeTxnKey(key);
}

// Sends the message first and records it afterwards, so a message that cannot be written,
// addressed or sent leaves the transaction as it was. After a good send the transaction takes its
// new id and state, its record is set, and the timer is armed where one is needed.
bool sendOnCall(Sdf_st_callObject* call, SipMessage* message, Sdf_st_eventContext*,
                Sdf_st_error* err)
{
    const Sdf_st_toolkitServices* s = services();
    if (!s)
        return fail(err, Sdf_en_invalidParamError);
    TxnId id;
    if (!txnIdOf(message, &id))
        return fail(err, Sdf_en_invalidParamError);
    std::string text;
    if (!writeMessage(message, &text, err))
        return false;
    const bool request = message->type == SipMessageRequest;
    Sdf_st_transaction* txn = transactionFor(call, message, id);
    Sdf_st_transportAddr destination{};
    if (!(request ? requestDestination(call, message, &destination)
                  : responseDestination(txn, message, &destination)))
        return fail(err, Sdf_en_invalidParamError);
    if (!s->sendToNetwork(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &destination,
                          SDF_TRANSPORT_FLAG_UDP, err))
        return false;
    Sdf_ty_u32bit inviteCount = 0, otherCount = 0;
    retransCounts(&inviteCount, &otherCount);
    if (request)
    {
        // Nothing answers an ACK, so it gets no record and no timer. Its text and destination are
        // kept with the call, and ackBranch is the client transaction's branch, not the ACK's own.
        if (equalsNoCase(id.method, "ACK"))
        {
            call->uac.ackText = text;
            call->uac.ackDestination = destination;
            call->dialog.ackText = text;
            call->dialog.ackDestination = destination;
            call->dialog.ackCseq = id.cseq;
            call->dialog.ackBranch = call->uac.branch;
            return ok(err);
        }
        if (txn->message != message)
        {
            sip_addRefSipMessage(message);
            sip_freeSipMessage(txn->message);
            txn->message = message;
        }
        // The record of the previous request goes first, since record() would keep its old id and
        // answers to the new request would find nothing.
        forgetTxn(txn);
        txn->method = id.method;
        txn->cseq = id.cseq;
        txn->branch = id.branch;
        txn->state = Sdf_en_transactionCalling;
        txn->lastCode = 0;
        txn->ackText.clear();
        if (!txn->retrans)
            txn->retrans = std::make_shared<Retrans>();
        // No reference is taken for a client record: while the timer runs, its context keeps the
        // call.
        record(txn, id, false);
        // An INVITE uses its own count and no cap. Both start at T1, and the limits are copied, so
        // later changes of the counts do not reach this send.
        if (isInvite(id.method))
            arm(txn, id, 0, text, destination, inviteCount, kT1, kNoCap, false);
        else
            arm(txn, id, 0, text, destination, otherCount, kT1, kT2, false);
        return ok(err);
    }
    // A response: kept for retransmitted requests; a final one completes
    // the transaction. A call refused before the toolkit took it over (the
    // decoder's answer to a malformed INVITE) stays with its transaction.
    if (!txn->retrans)
        txn->retrans = std::make_shared<Retrans>();
    {
        // The timer thread and absorbRetransmission use this object too, so the stored response
        // changes under its lock.
        std::lock_guard<std::mutex> guard(txn->retrans->lock);
        txn->retrans->lastResponse = text;
        txn->retrans->responseDestination = destination;
    }
    // receiveRequest normally sets these. A transaction answered without it takes them from the
    // response itself.
    if (txn->method.empty())
    {
        txn->method = id.method;
        txn->cseq = id.cseq;
        txn->branch = id.branch;
    }
    // Just a refusal of an INVITE, with code 300 or more, hands the call over; provisional and
    // success answers take the usual path.
    const bool takeOver = call->decodedOnly && isInvite(id.method) && message->code >= 300;
    if (takeOver)
    {
        record(txn, id, false);
        {
            std::lock_guard<std::mutex> guard(g_recordsLock);
            // The flag is set without raising the call's count: the reference the caller already
            // had becomes the record's.
            for (Record& r : g_records)
                if (r.txn == txn && !r.holdsRef)
                    r.holdsRef = true; // the caller's reference
        }
        call->decodedOnly = false;
    }
    else
        record(txn, id, true);
    txn->lastCode = message->code;
    // The call's state follows what this side answered.
    Sdf_ty_state& callState = call->common->dCallState;
    // Limited to the first INVITE still being answered, so answering a re-INVITE in an established
    // call leaves its state alone. From inviteReceived, 180 gives provisionalRespSent, 200
    // finalSuccessSent and 486 finalFailureSent.
    if (isInvite(id.method) && txn == &call->uas &&
        (callState == Sdf_en_inviteReceived || callState == Sdf_en_provisionalRespSent))
        callState = message->code < 200   ? Sdf_en_provisionalRespSent
                    : message->code < 300 ? Sdf_en_finalSuccessSent
                                          : Sdf_en_finalFailureSent;
    else if (equalsNoCase(id.method, "BYE") && message->code >= 200)
        callState = Sdf_en_callTerminated;
    // A provisional response has no timer; it is sent again when the peer repeats its request.
    if (message->code < 200)
    {
        txn->state = Sdf_en_transactionProceeding;
        return ok(err);
    }
    txn->state = Sdf_en_transactionCompleted;
    // An INVITE's final response is repeated until the ACK arrives and uses the non-INVITE count.
    // Other responses get a limit of 0 and one timer of 64 * 500 = 32000 ms: at its first firing
    // done equals limit, so it resends nothing and just drops the record.
    if (isInvite(id.method))
        arm(txn, id, 1, text, destination, otherCount, kT1, kT2, false);
    else
        arm(txn, id, 2, text, destination, 0, 64 * kT1, kT2, true);
    return ok(err);
}

// Tells the caller whether the request is a repeat it should not process again, and sends the last
// response once more if there is one.
bool absorbRetransmission(SipMessage* request)
{
    TxnId id;
    // Without a branch a repeat cannot be told from a new request, so it goes on as new.
    if (!txnIdOf(request, &id) || id.branch.empty())
        return false;
    std::shared_ptr<Retrans> r =
        findRecord([&](const Record& rec) { return rec.server && sameId(rec.id, id); });
    if (!r)
        return false;
    std::string text;
    Sdf_st_transportAddr destination{};
    {
        std::lock_guard<std::mutex> guard(r->lock);
        text = r->lastResponse;
        destination = r->responseDestination;
    }
    const Sdf_st_toolkitServices* s = services();
    // Before the first response there is nothing to send, but the repeat is still absorbed. The
    // copy lets the send run without r's lock.
    if (!text.empty() && s)
    {
        Sdf_st_error err{};
        s->sendToNetwork(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &destination,
                         SDF_TRANSPORT_FLAG_UDP, &err);
    }
    return true;
}

void receiveRequest(Sdf_st_callObject* call, Sdf_st_transaction* txn, SipMessage* request,
                    bool takeRef)
{
    TxnId id;
    if (!txnIdOf(request, &id))
        return;
    // The new message gets its reference as the old one loses its own; when both are the same
    // object the counts stay as they are.
    if (txn->message != request)
    {
        sip_addRefSipMessage(request);
        sip_freeSipMessage(txn->message);
        txn->message = request;
    }
    if (txn->request != request)
    {
        sip_addRefSipMessage(request);
        sip_freeSipMessage(txn->request);
        txn->request = request;
    }
    stopRetrans(txn);
    forgetTxn(txn);
    // A new object and not the old one: an empty lastResponse keeps a repeat of this request from
    // being answered with the response to the one before, and a late timer of the old series
    // cannot see the new state.
    txn->retrans = std::make_shared<Retrans>();
    txn->method = id.method;
    txn->cseq = id.cseq;
    txn->branch = id.branch;
    txn->state = Sdf_en_transactionProceeding;
    txn->lastCode = 0;
    txn->acked = false;
    // An ACK starts no transaction of its own, so nothing is recorded for it.
    if (equalsNoCase(id.method, "ACK"))
        return;
    record(txn, id, false);
    // The caller's reference passes to the record without a new count; the caller must not free it
    // afterwards.
    if (takeRef)
    {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        for (Record& r : g_records)
            if (r.txn == txn)
                r.holdsRef = true;
    }
    (void)call;
}

// Removes records without releasing anything, so it must not be used while a record still holds a
// reference on this call.
void forgetCall(Sdf_st_callObject* call)
{
    std::lock_guard<std::mutex> guard(g_recordsLock);
    // Only records without a reference can name a call that goes.
    g_records.remove_if([call](const Record& r) { return r.call == call; });
}

// Stops no timers. sdf_ivk_uaCloseToolkit has cleared the services before this, so a timer that
// still fires finds none and returns.
void forgetAll()
{
    std::vector<Sdf_st_callObject*> released;
    {
        std::lock_guard<std::mutex> guard(g_recordsLock);
        for (Record& r : g_records)
            if (r.holdsRef)
                released.push_back(r.call);
        g_records.clear();
    }
    releaseAll(released);
}

// The list in the call holds the overlap, and owner is a plain pointer without a reference. The
// list is changed here without a lock, so the caller should hold the call's.
Sdf_st_overlapTransInfo* newOverlap(Sdf_st_callObject* call, bool server)
{
    auto* overlap = new (std::nothrow) Sdf_st_overlapTransInfo;
    if (!overlap)
        return nullptr;
    overlap->txn.owner = call;
    overlap->txn.server = server;
    call->overlaps.push_back(overlap);
    return overlap;
}

SipMessage* formResponse(SipMessage* request, uint16_t code, const char* reason,
                         Sdf_st_error* err, const char* givenTag)
{
    SipMessage* response = nullptr;
    if (!sip_initSipMessage(&response, SipMessageResponse, err))
        return nullptr;
    response->code = code;
    response->reason = reason;
    // Headers are copied in the request's order, which keeps several Via headers in the sequence
    // the response needs to find its way back.
    for (SipHeader* h : request->headers)
    {
        const en_HeaderType t = h->type;
        if (t != SipHdrTypeVia && t != SipHdrTypeFrom && t != SipHdrTypeTo &&
            t != SipHdrTypeCallId && t != SipHdrTypeCseq)
            continue;
        SipHeader* copy = cloneHeader(h);
        if (!copy)
        {
            sip_freeSipMessage(response);
            fail(err, Sdf_en_noMemoryError);
            return nullptr;
        }
        // A To header that already has a tag belongs to a dialog and is copied unchanged.
        // Otherwise givenTag is used, and a null or empty one leads to a generated tag.
        if (t == SipHdrTypeTo && tagOf(copy).empty())
        {
            Sdf_ty_s8bit* tag = givenTag && *givenTag ? sdf_strdup(givenTag) : nullptr;
            if ((!tag && !sdf_ivk_uaGenerateTag(nullptr, &tag, err)) ||
                !sip_setTagInAddrHdr(copy, tag, err))
            {
                // The copy is not yet in the response, so it is freed apart from it; tag may be
                // null here.
                sdf_memfree(tag);
                sip_freeSipHeader(copy);
                sip_freeSipMessage(response);
                return nullptr;
            }
            sdf_memfree(tag);
        }
        response->headers.push_back(copy);
    }
    ok(err);
    return response;
}
} // namespace sdf

// ---- the contract ----------------------------------------------------------

Sdf_ty_retVal sdf_ivk_uaStartTransaction(Sdf_st_callObject* call,
                                         Sdf_st_overlapTransInfo** overlap,
                                         const Sdf_ty_s8bit* method, Sdf_st_error* err)
{
    if (!call || !method || !*method)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    if (overlap)
        *overlap = nullptr;
    if (sdf::equalsNoCase(method, "ACK"))
        return ok(err); // no transaction of its own
    const int state = call->uac.state;
    // Any other state, such as completed or terminated, lets the call's own client transaction be
    // used again.
    const bool running =
        state == Sdf_en_transactionCalling || state == Sdf_en_transactionProceeding;
    if (!running)
    {
        sdf::stopRetrans(&call->uac);
        call->uac.state = Sdf_en_transactionIdle;
        call->uac.method = method;
        // A new request starts with no bodies of the last one.
        sdf_listDeleteAll(&call->uac.bodies, nullptr);
        return ok(err);
    }
    // A CANCEL, or another request during an INVITE, runs beside it.
    const bool overlaps = sdf::equalsNoCase(method, "CANCEL") ||
                          (isInvite(call->uac.method) && !isInvite(method));
    // A second INVITE during an INVITE is busy, as is an INFO during a running BYE. An INFO during
    // an INVITE gets an overlap, unless the caller gave no place to return it.
    if (!overlaps || !overlap)
        return fail(err, Sdf_en_transactionBusy);
    Sdf_st_overlapTransInfo* o = sdf::newOverlap(call, false);
    if (!o)
        return fail(err, Sdf_en_noMemoryError);
    // The method is what transactionFor later finds the overlap by when its request is sent.
    o->txn.method = method;
    *overlap = o;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaEndTransaction(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                                       const Sdf_ty_s8bit* method, Sdf_st_error* err)
{
    if (!call || !method)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction& txn = overlap ? overlap->txn : call->uac;
    if (sdf::equalsNoCase(method, "ACK"))
        return ok(err);
    // Starting only prepares the transaction; sendOnCall moves it out of idle, so this must come
    // after the send.
    if (txn.state == Sdf_en_transactionIdle)
        return fail(err, Sdf_en_noExistError); // nothing was sent
    if (isInvite(method) && !overlap)
    {
        // In an established or successfully answered call this INVITE is a re-INVITE, and dCaller
        // keeps its value. Otherwise it is the first one, and this side becomes the caller.
        const Sdf_ty_state s = call->common->dCallState;
        call->common->dCallState =
            (s == Sdf_en_callEstablished || s == Sdf_en_finalSuccessReceived ||
             s == Sdf_en_finalSuccessSent)
                ? Sdf_en_reInviteSent
                : Sdf_en_inviteSent;
        call->common->dCaller = call->common->dCallState == Sdf_en_inviteSent ? Sdf_co_true
                                                                              : call->common->dCaller;
    }
    else if (sdf::equalsNoCase(method, "BYE"))
        call->common->dCallState = Sdf_en_byeSent;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaClearTransaction(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                                         const Sdf_ty_s8bit* method, Sdf_st_error* err)
{
    if (!call || !method)
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction* txn = overlap ? &overlap->txn : &call->uac;
    // Without an overlap the client transaction has precedence; the server one is chosen when its
    // method alone matches.
    if (!overlap && !sdf::equalsNoCase(call->uac.method, method) &&
        sdf::equalsNoCase(call->uas.method, method))
        txn = &call->uas;
    // Stopped before anything is cleared, since the handler writes the state under r's lock while
    // running is true. The caller needs its own reference on the call: forgetTxn may release the
    // record's while the call's lock is held.
    sdf::stopRetrans(txn);
    forgetTxn(txn);
    txn->state = Sdf_en_transactionIdle;
    sdf_listDeleteAll(&txn->bodies, nullptr);
    // A server transaction keeps its received message; only a client's is released here.
    if (!txn->server)
    {
        sip_freeSipMessage(txn->message);
        txn->message = nullptr;
    }
    if (overlap)
    {
        auto& list = call->overlaps;
        auto it = std::find(list.begin(), list.end(), overlap);
        // Freed only while still in the list, so the list's reference is not dropped twice.
        if (it != list.end())
        {
            list.erase(it);
            sdf_ivk_uaFreeOverlapTransInfo(overlap);
        }
    }
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetTransactionForMessage(Sdf_st_callObject* call, SipMessage* message,
                                                 Sdf_st_transaction** transaction,
                                                 Sdf_st_overlapTransInfo** overlap,
                                                 Sdf_st_error* err)
{
    if (!call || !message || !transaction || !overlap)
        return fail(err, Sdf_en_invalidParamError);
    sdf::TxnId id;
    if (!sdf::txnIdOf(message, &id))
        return fail(err, Sdf_en_invalidParamError);
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    // A received request belongs to a server transaction, a response to a
    // client one.
    const bool server = message->type == SipMessageRequest;
    // The branch is not compared: method and CSeq number, without the side's other transactions,
    // are enough within one call.
    auto matches = [&](Sdf_st_transaction& t) {
        return t.server == server && sdf::equalsNoCase(t.method, id.method) && t.cseq == id.cseq;
    };
    *transaction = nullptr;
    *overlap = nullptr;
    for (Sdf_st_overlapTransInfo* o : call->overlaps)
        if (matches(o->txn))
        {
            std::lock_guard<std::mutex> g(o->lock);
            // Success sets exactly one of the two results, each with a reference. An overlap is
            // given back with sdf_ivk_uaFreeOverlapTransInfo, the call's own transaction with
            // sdf_ivk_uaFreeTransaction.
            ++o->refs;
            *overlap = o;
            return ok(err);
        }
    Sdf_st_transaction& t = server ? call->uas : call->uac;
    if (!matches(t))
        return fail(err, Sdf_en_noExistError);
    sdf_ivk_uaIncRefCountCallObject(call); // the transaction lives with its call
    *transaction = &t;
    return ok(err);
}

void sdf_ivk_uaFreeTransaction(Sdf_st_transaction* transaction)
{
    if (!transaction || !transaction->owner)
        return;
    // Releases the reference on the call, not the transaction, which is part of it.
    Sdf_st_callObject* call = transaction->owner;
    sdf_ivk_uaFreeCallObject(&call);
}

void sdf_ivk_uaFreeOverlapTransInfo(Sdf_st_overlapTransInfo* overlap)
{
    if (!overlap)
        return;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(overlap->lock);
        // Decided under the lock but acted on after it, because the lock is a member and must not
        // be held when the overlap is deleted.
        last = --overlap->refs == 0;
    }
    if (last)
    {
        // A timer or record left behind would point into freed memory, so both go before the
        // delete.
        sdf::stopRetrans(&overlap->txn);
        forgetTxn(&overlap->txn);
        delete overlap;
    }
}

SipMessage* sdf_ivk_uaGetSipMessageFromOverlapTransaction(Sdf_st_overlapTransInfo* overlap)
{
    // The pointer is lent without a reference and is valid while the overlap keeps its message.
    return overlap ? overlap->txn.message : nullptr;
}

Sdf_ty_slist* sdf_ivk_uaGetMsgBodyListFromOverlapTransaction(Sdf_st_overlapTransInfo* overlap)
{
    return overlap ? &overlap->txn.bodies : nullptr;
}

// Takes a received message and ends the retransmission it answers. A message that fits no
// transaction is no error.
Sdf_ty_retVal sdf_ivk_uaUpdateTimer(SipMessage* message, Sdf_st_eventContext*, Sdf_st_error* err)
{
    sdf::TxnId id;
    if (!sdf::txnIdOf(message, &id))
        return fail(err, Sdf_en_invalidParamError);
    if (message->type == SipMessageResponse)
    {
        // The new state is set inside findRecord, under the table's lock, while the record still
        // vouches for the transaction.
        auto r = findRecord([&](const Record& rec) { return !rec.server && sameId(rec.id, id); },
                            message->code < 200 ? Sdf_en_transactionProceeding
                                                : Sdf_en_transactionCompleted);
        if (!r)
            return ok(err);
        // The record stays after a provisional response, as the final one must still find it. A
        // request other than INVITE keeps being retransmitted meanwhile.
        if (message->code < 200)
        {
            // An INVITE is not retransmitted once the peer is proceeding.
            if (isInvite(id.method))
                sdf::stopRetrans(r);
            return ok(err);
        }
        // The timer is stopped before its record goes, so no time-out is reported for a request
        // that has its answer.
        sdf::stopRetrans(r);
        forgetRetrans(r);
        return ok(err);
    }
    if (!sdf::equalsNoCase(id.method, "ACK"))
        return ok(err);
    // The ACK of a failure carries the INVITE's branch; that of a 2xx is a
    // new transaction of the same Call-ID and CSeq number.
    auto r = findRecord(
        [&](const Record& rec) {
            // The branch is left out on purpose of the rule above, so one test covers the ACK of a
            // success and of a failure.
            return rec.server && rec.id.callId == id.callId && rec.id.cseq == id.cseq &&
                   isInvite(rec.id.method);
        },
        Sdf_en_transactionConfirmed);
    if (!r)
        return ok(err);
    sdf::stopRetrans(r);
    forgetRetrans(r); // may free a call that only its transaction kept
    return ok(err);
}

const Sdf_ty_s8bit* sip_getCallIdFromTxnKey(Sdf_st_txnKey* key)
{
    // The text belongs to the key and is valid while the caller holds a reference on it.
    return key ? key->callId.c_str() : nullptr;
}

const Sdf_ty_s8bit* sip_getMethodFromTxnKey(Sdf_st_txnKey* key)
{
    return key ? key->method.c_str() : nullptr;
}

Sdf_ty_bool sip_compareTxnKeys(Sdf_st_txnKey* a, Sdf_st_txnKey* b)
{
    // The same key, or two nulls, are equal; one null is not. The role counts too, so the timer of
    // a request and that of its response stay apart.
    if (a == b)
        return Sdf_co_true;
    if (!a || !b)
        return Sdf_co_false;
    return a->callId == b->callId && a->cseq == b->cseq && a->branch == b->branch &&
                   a->role == b->role && sdf::equalsNoCase(a->method, b->method)
               ? Sdf_co_true
               : Sdf_co_false;
}

void sip_addRefTxnKey(Sdf_st_txnKey* key)
{
    if (!key)
        return;
    std::lock_guard<std::mutex> guard(key->lock);
    ++key->refs;
}

Sdf_st_txnKey* sip_initTxnKey(const Sdf_ty_s8bit* callId, const Sdf_ty_s8bit* method,
                              const Sdf_ty_s8bit* branch, Sdf_ty_u32bit cseq)
{
    sdf::TxnId id;
    id.callId = callId ? callId : "";
    id.method = method ? method : "";
    id.branch = branch ? branch : "";
    id.cseq = cseq;
    // Role 0 stands for a request, so sip_compareTxnKeys does not match this key with that of a
    // response timer. Null texts became empty ones above.
    return newKey(id, 0);
}

void sip_freeTxnKey(Sdf_ty_pvoid pointer)
{
    auto* key = static_cast<Sdf_st_txnKey*>(pointer);
    if (!key)
        return;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(key->lock);
        // As the lock is part of the key, it is let go before the last holder deletes the key.
        last = --key->refs == 0;
    }
    if (last)
        delete key;
}

void sip_addRefTxnContext(Sdf_st_txnContext* context)
{
    if (!context)
        return;
    std::lock_guard<std::mutex> guard(context->lock);
    ++context->refs;
}

void sip_freeTxnContext(Sdf_st_txnContext* context)
{
    if (!context)
        return;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(context->lock);
        last = --context->refs == 0;
    }
    if (!last)
        return;
    // The last holder returns what arm collected. Freeing the call may end it and the memory txn
    // points to, so no lock of the call or its transactions may be held here.
    sdf_ivk_uaFreeAppData(context->appData);
    context->retrans.reset();
    sdf_ivk_uaFreeCallObject(&context->call);
    delete context;
}

Sdf_ty_transactionState sdf_ivk_uaGetTransactionState(Sdf_st_transaction* transaction)
{
    // The state is atomic, so it is read without the call's lock; it may change right after. A
    // null transaction counts as idle.
    return transaction ? static_cast<Sdf_ty_transactionState>(transaction->state.load())
                       : Sdf_en_transactionIdle;
}
