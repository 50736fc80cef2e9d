/*
 * Parks call-control requests in a list and carries each one out when a fitting SIP event arrives
 * for its call. ProcessSipEvent takes the request out through IsCallInDelayedList, acts through
 * the host's request sender or the session manager, then destroys the request or puts it back. A
 * thread of its own runs execute, which calls Sweep to drop requests that waited too long. The
 * list owns its requests but not the calls they point to, and whoever takes a request out must
 * delete it or add it again.
 */
#include "DelayedRequestProcessor.h"

#include "KPSessionManager.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_Utils.h"
#include "SipEvent.h"
#include "sdf/sdf_callobject.h"
#include "sip_utils.h"

namespace
{
// With punctual sweeps a request leaves at the first sweep at which it is 301 s old, so at an age
// between 301 s and about 420 s.
constexpr ESL_INT64 kSweepMs = 120000;
constexpr ESL_INT64 kMaxAgeSeconds = 301;

ESL_INT64 NowMs()
{
    KP::TimeValue now{};
    KP::GetTimeOfDay(&now);
    // For example 12 s and 345678 microseconds give 12345.
    return now.tv_sec * 1000 + now.tv_usec / 1000;
}
} // namespace

SipDelayedReq::SipDelayedReq(int kind_, Sdf_st_callObject* call_) : kind(kind_), call(call_)
{
    KP::TimeValue now{};
    KP::GetTimeOfDay(&now);
    created = now.tv_sec;
}

// Chosen by the kind field, so DelayedBlindTransfer needs no override.
const char* SipDelayedReq::Name() const
{
    switch (kind)
    {
    case BlindTransfer:
        return "Blind_Transfer_Del_Req";
    case CancelCompletion:
        return "Cancel_Trans_Complete_Req";
    case CallRelease:
        return "Call_Release_Del_Req";
    default:
        return "Unknown";
    }
}

// Fixes the kind to BlindTransfer, which is what ProcessSipEvent and Sweep test before they cast a
// request to this type. A null target is stored as an empty string.
DelayedBlindTransfer::DelayedBlindTransfer(const char* target_, Sdf_st_callObject* call_,
                                           Sdf_st_callObject* second_call_)
    : SipDelayedReq(BlindTransfer, call_), target(target_ ? target_ : ""), second_call(second_call_)
{
}

DelayedRequestProcessor::DelayedRequestProcessor(KPSessionManager& manager)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), KP::Thread("SIP_Delay_Req"), manager_(manager),
      started_ms_(NowMs())
{
    // Started last, when the list, the mutex, the flags and started_ms_ are ready for execute to
    // read.
    start();
}

DelayedRequestProcessor::~DelayedRequestProcessor()
{
    debug("Enter destructor DelayedRequestProcessor.");
    // The thread must be gone before the requests are destroyed, since Sweep walks and deletes the
    // same entries.
    stop_and_wait();
    {
        KP::Monitor::Guard guard(monitor_);
        for (SipDelayedReq* request : requests_)
            delete request;
        requests_.clear();
    }
    debug("Exit destructor DelayedRequestProcessor.");
}

void DelayedRequestProcessor::on_stop()
{
    // The flag is set under the mutex because execute tests it under the same mutex just before it
    // waits; otherwise the notification could fall between test and wait, and the thread would
    // sleep out the period.
    KP::Monitor::Guard guard(monitor_);
    stopping_ = true;
    guard.notifyAll();
}

void DelayedRequestProcessor::AddDelayedRequest(SipDelayedReq* request)
{
    if (!request)
        return;
    if (stopping_)
    {
        delete request;
        return;
    }
    KP::Monitor::Guard guard(monitor_);
    requests_.push_back(request);
    // Logged with the mutex still held: once it is released, another thread may take the request
    // out and delete it.
    diag("Delayed request added: %s", request->Name());
}

// Despite its name it removes the match from the list, and the caller then owns it. Calls are
// compared by key, not by pointer, and since new requests go to the back, the one that has been in
// the list longest is found first.
SipDelayedReq* DelayedRequestProcessor::IsCallInDelayedList(Sdf_st_callObject* call)
{
    if (stopping_)
        return nullptr;
    KP::Monitor::Guard guard(monitor_);
    Sdf_st_callObjectKey* key = nullptr;
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err))
    {
        error("Failed to get call object key from call object in IsCallInDelayedList.");
        return nullptr;
    }
    SipDelayedReq* found = nullptr;
    for (auto it = requests_.begin(); it != requests_.end(); ++it)
    {
        // A request without a call has no key to compare, so it stays until it expires or the
        // processor is destroyed.
        if (!(*it)->call)
            continue;
        Sdf_st_callObjectKey* request_key = nullptr;
        if (!sdf_ivk_uaGetCallObjectKeyFromCallObject((*it)->call, &request_key, &err))
        {
            error("Failed to get call object key from call object in IsCallInDelayedList.");
            // Leaves by break, not by return, so that the key of the searched call is still freed
            // below.
            break;
        }
        const bool same = IsSameCallKey(request_key, key);
        sdf_ivk_uaFreeCallObjectKey(&request_key);
        if (same)
        {
            found = *it;
            requests_.erase(it);
            diag("Retrieved delayed request: %s", found->Name());
            break;
        }
    }
    sdf_ivk_uaFreeCallObjectKey(&key);
    return found;
}

void DelayedRequestProcessor::DeleteDelayedRequest(Sdf_st_callObject* call)
{
    SipDelayedReq* request = IsCallInDelayedList(call);
    if (!request)
    {
        warning("DeleteDelayedRequest: request not found.");
        return;
    }
    delete request;
    info("Deleted delayed request.");
}

size_t DelayedRequestProcessor::Count()
{
    KP::Monitor::Guard guard(monitor_);
    return requests_.size();
}

// The request is out of the list while its action runs, so no other thread can act on it and the
// mutex is free. True means only that the call had a request, even if the event did not fit and
// the request went back.
bool DelayedRequestProcessor::ProcessSipEvent(SipEvent& event)
{
    if (stopping_)
        return false;
    if (Count() == 0)
    {
        info("Ignore action: delayed list is empty.");
        return false;
    }
    SipDelayedReq* request = IsCallInDelayedList(event.GetCall());
    if (!request)
    {
        info("Ignore action: call not found in delayed list.");
        return false;
    }
    KP::ISipRequestSender& sender = manager_.GetHost()->GetRequestSender();
    const int kind = event.GetKind();
    bool done = true;
    switch (kind)
    {
    // Applies to a request of any kind and uses it up.
    case KP_Sip_ReInvt:
        sender.SendReject(request->call, 481);
        break;
    case KP_Sip_Ok:
        if (request->kind == SipDelayedReq::CancelCompletion)
        {
            // The call was answered although a cancel was under way. SIP wants the 2xx
            // acknowledged first; only then is the established call released.
            sender.SendAck(request->call);
            sender.ReleaseCall(request->call);
        }
        else
        {
            info("%s is ignored in delayed reqs processor.", KPSipEventKindName(kind));
            done = false;
        }
        break;
    case KP_Sip_Cancel_Completed:
        if (request->kind == SipDelayedReq::BlindTransfer)
        {
            auto* transfer = static_cast<DelayedBlindTransfer*>(request);
            sender.SendRefer(transfer->second_call, transfer->target.c_str());
            // The second call gets a request of its own with a fresh creation time, so its next
            // event that reaches the default branch releases it.
            AddDelayedRequest(new SipDelayedReq(SipDelayedReq::CallRelease, transfer->second_call));
        }
        else
        {
            info("KP_Sip_Cancel_Completed is ignored in delayed reqs processor.");
            done = false;
        }
        break;
    case KP_Sip_Call_Failed:
        if (request->kind == SipDelayedReq::CancelCompletion)
        {
            // The 487's ACK is the toolkit's, sent in the INVITE transaction.
            manager_.RemoveCall(request->call);
        }
        else
        {
            info("KP_Sip_Call_Failed is ignored in delayed reqs processor.");
            done = false;
        }
        break;
    // KP_Sip_Ok, KP_Sip_Cancel_Completed and KP_Sip_Call_Failed have their own cases, so a
    // CallRelease request outlives them and goes with another event, such as KP_Sip_Ringing.
    default:
        if (request->kind == SipDelayedReq::CallRelease)
        {
            sender.ReleaseCall(request->call);
        }
        else
        {
            info("%s is ignored in delayed reqs processor.", KPSipEventKindName(kind));
            done = false;
        }
        break;
    }
    if (done)
        delete request;
    else
        AddDelayedRequest(request);
    return true;
}

void DelayedRequestProcessor::execute()
{
    debug("DelayedRequestProcessor thread started.");
    // Sleeps until the next sweep is due, counted on the engine clock from
    // construction and then from each sweep; stopping ends the sleep. No
    // pass in between: a clock set forward by hand brings the sweep at the
    // end of the sleep, up to a period late, which an expiry of requests
    // five minutes old allows.
    ESL_INT64 last_sweep = started_ms_;
    while (!stopping_)
    {
        const ESL_INT64 now = NowMs();
        // A clock set back starts the count again.
        if (now < last_sweep)
            last_sweep = now;
        const ESL_INT64 elapsed = now - last_sweep;
        if (elapsed >= kSweepMs)
        {
            // Counted from now, not from the due time, so a late sweep is not followed by extra
            // ones to catch up.
            last_sweep = now;
            Sweep();
            // Raised after Sweep returns, so whoever sees the new count also sees the list as the
            // sweep left it. A sweep over an empty list counts too.
            ++sweeps_;
            continue;
        }
        KP::Monitor::Guard guard(monitor_);
        if (stopping_)
            break;
        // If 119900 ms have passed, 100 ms are left to wait. Waking early does no harm, as the
        // loop works out the rest again.
        guard.wait(static_cast<ESL_UINT32>(kSweepMs - elapsed));
    }
}

void DelayedRequestProcessor::Sweep()
{
    std::list<SipDelayedReq*> expired;
    {
        KP::Monitor::Guard guard(monitor_);
        if (requests_.empty())
        {
            debug("Delayed requests list is empty.");
            return;
        }
        debug("Checking delayed list for expired entries.");
        KP::TimeValue now{};
        KP::GetTimeOfDay(&now);
        for (auto it = requests_.begin(); it != requests_.end();)
        {
            const ESL_INT64 age = now.tv_sec - (*it)->created;
            // An age of 300 s stays and 301 s goes. A clock set back can make the age negative,
            // which also stays.
            if (age < kMaxAgeSeconds)
            {
                debug("delta: %d", static_cast<int>(age));
                ++it;
                continue;
            }
            diag("Deleting delayed request.");
            // Moved to a local list, the request can no longer be found by other threads, so the
            // loop below may delete it without the mutex.
            expired.push_back(*it);
            it = requests_.erase(it);
        }
    }
    // The call table's lock is taken outside the list's mutex.
    for (SipDelayedReq* request : expired)
    {
        if (request->kind == SipDelayedReq::BlindTransfer)
            manager_.RemoveCall(static_cast<DelayedBlindTransfer*>(request)->second_call);
        manager_.RemoveCall(request->call);
        delete request;
    }
}
