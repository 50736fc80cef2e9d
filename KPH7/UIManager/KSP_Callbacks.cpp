/*
 * Turns engine happenings into records and passes them to the installed application callback on
 * the calling thread. A raiser logs first, fills a record on its stack, and leaves the call and
 * the release to call_application. A callback that wants to keep a record clones it, which moves
 * the contents to a heap block and empties the original, so the release that follows frees nothing
 * twice. The callback pointer is shared by all threads, while the nesting depth is kept for each
 * thread.
 */
#include "KSP_Callbacks.h"

#include <atomic>

#include "ESL_Assert.h"
#include "XRPC_Memory.h"

#include "Ksp_object.h"

namespace
{

// Starts with the default and is never set to null, so it can be called without a check. The
// release store pairs with the acquire loads: what a thread wrote before installing a callback is
// visible to the thread that calls it.
std::atomic<KSP_AppCallback> app_callback{&DefaultAppCallback};
// A counter and not a flag, because a callback may cause another one on the same thread. Depth
// then goes 1, 2, 1, and the thread still counts as inside after the inner call returns.
thread_local int callback_depth = 0;

// For log arguments only: passing a null pointer for %s is undefined.
const char* text_or_empty(const char* text)
{
    return text ? text : "";
}

char* writable(const char* text)
{
    return const_cast<char*>(text);   // the setters only copy it
}

// Steps 3 and 4 of every raiser: the record goes to the callback, then
// whatever it still owns is released (nothing after a clone).
void call_application(Ksp_cbParams& record)
{
    // Loaded once, so replacing the callback during the call takes effect from the next record on.
    KSP_AppCallback callback = app_callback.load(std::memory_order_acquire);
    ++callback_depth;
    try
    {
        callback(&record);
    }
    catch (...)
    {
        // Both steps must happen before the exception leaves: otherwise this thread would count as
        // inside a callback for good, and the record's texts would leak.
        --callback_depth;
        Ksp_cbParams_Free(&record);
        throw;
    }
    --callback_depth;
    Ksp_cbParams_Free(&record);
}

// Copies the two pointers and not the texts, so the result is valid only as long as the source;
// the record gets its own copies in the setter.
Ksp_St_NameAddr party(const Ksp_St_NameAddr& from)
{
    Ksp_St_NameAddr copy;
    copy._display_name = from._display_name;
    copy._address = from._address;
    return copy;
}

} // namespace

// Does not take the record over, so the raiser releases it in full afterwards.
int DefaultAppCallback(Ksp_cbParams* params)
{
    Ksp_object::Instance().diag("<== DefaultAppCallback(type=%s)", __E2S_Ksp_cbType(params->Type));
    return 0;
}

KSP_AppCallback GetAppCallback()
{
    return app_callback.load(std::memory_order_acquire);
}

void SetAppCallback(KSP_AppCallback callback)
{
    // Ignoring null here is what lets call_application skip a check.
    if (callback)
        app_callback.store(callback, std::memory_order_release);
}

bool IsInsideAppCallback()
{
    // Speaks for the calling thread alone; a callback running on another thread does not show
    // here.
    return callback_depth > 0;
}

Ksp_Ty_ForwardType ForwardTypeFromCondition(int condition)
{
    switch (condition)
    {
    case 1:
        return KSP_FT_UNCONDITIONAL;
    case 2:
        return KSP_FT_ON_NO_ANSWER;
    case 3:
        return KSP_FT_ON_BUSY;
    default:
        return KSP_FT_OFF;
    }
}

void KSP_CB_RegistrationResult(Ksp_Ty_RegistrationResult result)
{
    // Logged before the call, so this line comes ahead of anything the callback itself logs.
    Ksp_object::Instance().info("<== KSP_CB_RegistrationResult: %s", __E2S_Ksp_Ty_RegistrationResult(result));
    Ksp_cbParams record;
    RegistrationResult_param arm;
    arm.result = result;
    record.set_RegistrationResult(arm);
    call_application(record);
}

void KSP_CB_IntState(bool dnd, bool mute, int forward_condition, const char* forward_address)
{
    // Converted once, so the log and the record cannot disagree: a stored 2 appears in both as
    // KSP_FT_ON_NO_ANSWER.
    const Ksp_Ty_ForwardType forward = ForwardTypeFromCondition(forward_condition);
    Ksp_object::Instance().info("<== KSP_CB_IntState: dnd=%s mute=%s fwd=%s <%s>", dnd ? "yes" : "no",
                                mute ? "yes" : "no", __E2S_Ksp_Ty_ForwardType(forward),
                                text_or_empty(forward_address));
    Ksp_cbParams record;
    InternalState_param arm;
    arm.dnd_status = dnd;
    arm.mute_status = mute;
    arm.forward_condition = forward;
    // A null address is shown as empty text in the log but goes to the setter as null.
    arm.forward_address = writable(forward_address);
    record.set_InternalState(arm);
    call_application(record);
}

void KSP_CB_PagingStarted()
{
    Ksp_object::Instance().info("<== KSP_CB_PagingStarted");
    Ksp_cbParams record;
    // This callback has no fields, so only the type is set and no arm is filled.
    record.set_Type(KSP_CB_PAGINGSTARTED);
    call_application(record);
}

void KSP_CB_PagingStopped()
{
    Ksp_object::Instance().info("<== KSP_CB_PagingStopped");
    Ksp_cbParams record;
    record.set_Type(KSP_CB_PAGINGSTOPPED);
    call_application(record);
}

void KSP_CB_LineActivated(ESL_UINT8 line)
{
    Ksp_object::Instance().info("<== KSP_CB_LineActivated[%d]", line);
    Ksp_cbParams record;
    LineActivated_param arm;
    arm.line = line;
    record.set_LineActivated(arm);
    call_application(record);
}

void KSP_CB_Trying(ESL_UINT8 line)
{
    Ksp_object::Instance().info("<== KSP_CB_Trying[%d]", line);
    Ksp_cbParams record;
    Trying_param arm;
    arm.line = line;
    record.set_Trying(arm);
    call_application(record);
}

void KSP_CB_Ringing(ESL_UINT8 line)
{
    Ksp_object::Instance().info("<== KSP_CB_Ringing[%d]", line);
    Ksp_cbParams record;
    Ringing_param arm;
    arm.line = line;
    record.set_Ringing(arm);
    call_application(record);
}

void KSP_CB_MakeCallResult(ESL_UINT8 line, Ksp_Ty_SipCallResult result)
{
    Ksp_object::Instance().info("<== KSP_CB_MakeCallResult[%d]: %s", line, __E2S_Ksp_Ty_SipCallResult(result));
    Ksp_cbParams record;
    MakeCallResult_param arm;
    arm.line = line;
    arm.result = result;
    record.set_MakeCallResult(arm);
    call_application(record);
}

void KSP_CB_HoldResult(ESL_UINT8 line, Ksp_Ty_SipCallResult result)
{
    Ksp_object::Instance().info("<== KSP_CB_HoldResult[%d]: %s", line, __E2S_Ksp_Ty_SipCallResult(result));
    Ksp_cbParams record;
    HoldResult_param arm;
    arm.line = line;
    arm.result = result;
    record.set_HoldResult(arm);
    call_application(record);
}

void KSP_CB_EncryptionResult(ESL_UINT8 line, Ksp_Ty_SipCallResult result, const char* key)
{
    // The key is the call's SRTP salt: it stays out of the log.
    Ksp_object::Instance().info("<== KSP_CB_EncryptionResult[%d]: %s", line, __E2S_Ksp_Ty_SipCallResult(result));
    Ksp_cbParams record;
    EncryptionResult_param arm;
    arm.line = line;
    arm.result = result;
    // Null when there is no key to report, as with encryption off or rejected.
    arm.key = writable(key);
    record.set_EncryptionResult(arm);
    call_application(record);
}

void KSP_CB_Disconnect(ESL_UINT8 line)
{
    Ksp_object::Instance().info("<== KSP_CB_Disconnect[%d]", line);
    Ksp_cbParams record;
    Disconnect_param arm;
    arm.line = line;
    record.set_Disconnect(arm);
    call_application(record);
}

void KSP_CB_FarEndDisconnect(ESL_UINT8 line)
{
    Ksp_object::Instance().info("<== KSP_CB_FarEndDisconnect[%d]", line);
    Ksp_cbParams record;
    FarEndDisconnect_param arm;
    arm.line = line;
    record.set_FarEndDisconnect(arm);
    call_application(record);
}

void KSP_CB_DtmfReceived(ESL_UINT8 line, char digit)
{
    Ksp_object::Instance().info("<== KSP_CB_DtmfReceived[%d] %c", line, digit);
    Ksp_cbParams record;
    DtmfReceived_param arm;
    arm.line = line;
    arm.dtmf = digit;
    record.set_DtmfReceived(arm);
    call_application(record);
}

// Unlike the hold and call results this one carries no line, so the client cannot tell from the
// record which call it concerns.
void KSP_CB_TransferResult(Ksp_Ty_SipCallResult result)
{
    Ksp_object::Instance().info("<== KSP_CB_TransferResult: %s", __E2S_Ksp_Ty_SipCallResult(result));
    Ksp_cbParams record;
    TransferResult_param arm;
    arm.result = result;
    record.set_TransferResult(arm);
    call_application(record);
}

void KSP_CB_IMResult(Ksp_Ty_SipCallResult result)
{
    Ksp_object::Instance().info("<== KSP_CB_IMResult: %s", __E2S_Ksp_Ty_SipCallResult(result));
    Ksp_cbParams record;
    IMResult_param arm;
    arm.result = result;
    record.set_IMResult(arm);
    call_application(record);
}

void KSP_CB_NewIMArrived(const char* body, const Ksp_St_NameAddr& from)
{
    // Logs the arrival only, neither the message text nor its sender.
    Ksp_object::Instance().info("<== KSP_CB_NewIMArrived");
    Ksp_cbParams record;
    NewIMArrived_param arm;
    arm.body = writable(body);
    arm.from = party(from);
    record.set_NewIMArrived(arm);
    call_application(record);
}

void KSP_CB_FarEndEncryptionOff(ESL_UINT8 line)
{
    Ksp_object::Instance().info("<== KSP_CB_FarEndEncryptionOff[%d]", line);
    Ksp_cbParams record;
    FarEndEncryptionOff_param arm;
    arm.line = line;
    record.set_FarEndEncryptionOff(arm);
    call_application(record);
}

void KSP_CB_NewCallArrived(ESL_UINT8 line, const Ksp_St_NameAddr& caller, const Ksp_St_NameAddr& callee)
{
    Ksp_object::Instance().info("<== KSP_CB_NewCallArrived[%d]: From %s(%s) to %s(%s)", line,
                                text_or_empty(caller._display_name), text_or_empty(caller._address),
                                text_or_empty(callee._display_name), text_or_empty(callee._address));
    Ksp_cbParams record;
    NewCallArrived_param arm;
    arm.line = line;
    // The caller becomes the from address and the callee the to address.
    arm.from_addr = party(caller);
    arm.to_addr = party(callee);
    record.set_NewCallArrived(arm);
    call_application(record);
}

void KSP_CB_MissedCall(const Ksp_St_NameAddr& caller)
{
    Ksp_object::Instance().info("<== KSP_CB_MissedCall: From %s(%s)", text_or_empty(caller._display_name),
                                text_or_empty(caller._address));
    Ksp_cbParams record;
    MissedCall_param arm;
    arm.from = party(caller);
    record.set_MissedCall(arm);
    call_application(record);
}

void KSP_CB_LineInConference(ESL_UINT8 line, bool in_conference)
{
    Ksp_object::Instance().info("<== KSP_CB_LineInConference[%d]: %s", line, in_conference ? "Yes" : "No");
    Ksp_cbParams record;
    LineInConference_param arm;
    arm.line = line;
    arm.result = in_conference;
    record.set_LineInConference(arm);
    call_application(record);
}

void KSP_CB_AudioFail()
{
    Ksp_object::Instance().info("<== KSP_CB_AudioFail !! ");
    Ksp_cbParams record;
    record.set_Type(KSP_CB_AUDIOFAILURE);
    call_application(record);
}

Ksp_cbParams* KSP_CloneKspParams(Ksp_cbParams* params)
{
    Ksp_cbParams* clone = nullptr;
    try
    {
        // Raw memory without a constructor run; the move below fills all of it. An exception from
        // the allocator is swallowed, so that failure ends in the same null check as a null
        // result.
        clone = static_cast<Ksp_cbParams*>(XRPC_MemAlloc(sizeof(Ksp_cbParams)));
    }
    catch (...)
    {
    }
    Ksp_cbParams* dst = clone;
    Ksp_cbParams* src = params;
    ESL_ASSERT(dst && src);
    if (!dst || !src)
    {
        // The block is allocated before params is checked, so for a null record it has to be given
        // back.
        if (dst)
            XRPC_MemFree(dst);
        // When memory runs out the given record is untouched and still owns its texts, which the
        // raiser then frees as usual.
        return nullptr;
    }
    // A move: the clone takes over the texts, the record owns nothing.
    XRPC_Move_Record(dst, src, sizeof(Ksp_cbParams));
    return dst;
}
