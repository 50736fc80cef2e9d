/*
 * Supplies the hash, compare and free callbacks by which the toolkit's hash tables keep calls and
 * timers. Hashing uses the Call-ID alone to pick the bucket, and the compare callbacks then
 * decide, with 0 meaning a match. CompareKeys asks the toolkit about two call legs for both
 * CompareCallKeys and IsSameCallKey; only the former adds the REGISTER rule.
 */
#include "sip_utils.h"

#include <cstring>

#include "KPSipTimer.h"
#include "KP_Debug_Groups.h"
#include "SipUtilsLog.h"
#include "sdf/sdf_hash.h"
#include "sdf/sdf_transaction.h"

Sdf_ty_u32bit HashCallKey(Sdf_ty_pvoid key)
{
    auto* record = static_cast<SipCallKey*>(key);
    if (!record || !record->key)
        return 0;
    // Tags must stay out of the hash: CompareCallKeys can match a REGISTER with differing tags,
    // and such keys have to land in the same bucket.
    return sdf_ivk_uaElfHash(sdf_ivk_uaGetCallIdFromCallObjectKey(record->key));
}

namespace
{
// The toolkit's outcome for two call-object keys; outcome stays at
// different call legs when the toolkit cannot compare them.
Sdf_ty_callLegMatch CompareKeys(Sdf_st_callObjectKey* a, Sdf_st_callObjectKey* b,
                                SipMessage* message)
{
    Sdf_ty_callLegMatch outcome = Sdf_en_differentCallLegs;
    Sdf_st_commonInfo* infoA = nullptr;
    Sdf_st_commonInfo* infoB = nullptr;
    Sdf_st_error err{};
    if (sdf_ivk_uaInitCommonInfo(&infoA, &err) && sdf_ivk_uaInitCommonInfo(&infoB, &err))
    {
        // Borrow the two keys; they are detached again before the records go.
        sdf_ivk_uaFreeCallObjectKey(&infoA->pKey);
        sdf_ivk_uaFreeCallObjectKey(&infoB->pKey);
        infoA->pKey = a;
        infoB->pKey = b;
        sdf_ivk_uaCompareCallObjectKeys(infoB, infoA, message, &outcome, &err);
        infoA->pKey = nullptr;
        infoB->pKey = nullptr;
    }
    // Tested one by one, since the second record may have failed after the first was made.
    if (infoA)
        sdf_ivk_uaFreeCommonInfo(infoA);
    if (infoB)
        sdf_ivk_uaFreeCommonInfo(infoB);
    return outcome;
}
} // namespace

Sdf_ty_u8bit CompareCallKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b)
{
    auto* recordA = static_cast<SipCallKey*>(a);
    auto* recordB = static_cast<SipCallKey*>(b);
    if (!recordA || !recordB)
        return 1;
    const Sdf_ty_callLegMatch outcome = CompareKeys(recordA->key, recordB->key, recordB->message);
    const Sdf_ty_s8bit* method = nullptr;
    Sdf_st_error err{};
    if (!recordB->message || !sdf_ivk_uaGetMethodFromSipMessage(recordB->message, &method, &err))
        method = nullptr;
    // Without a message there is no method, so only an exact call-leg match counts.
    const bool isRegister = method && std::strcmp(method, "REGISTER") == 0;
    if (outcome == Sdf_en_sameCallLeg || (isRegister && outcome == Sdf_en_differentCallLegs))
        return 0;
    return 1;
}

void FreeCallElement(Sdf_ty_pvoid element)
{
    auto* call = static_cast<Sdf_st_callObject*>(element);
    sdf_ivk_uaFreeCallObject(&call);
}

void FreeCallKey(Sdf_ty_pvoid key)
{
    auto* record = static_cast<SipCallKey*>(key);
    if (!record)
        return;
    // The record's two references go first, as they are reachable only through it.
    sdf_ivk_uaFreeCallObjectKey(&record->key);
    sip_freeSipMessage(record->message);
    sdf_memfree(record);
}

Sdf_ty_u32bit HashTimerKey(Sdf_ty_pvoid key)
{
    return sdf_ivk_uaElfHash(sip_getCallIdFromTxnKey(static_cast<Sdf_st_txnKey*>(key)));
}

Sdf_ty_u8bit CompareTimerKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b)
{
    if (a == b)
        return 0;
    // The toolkit reports a match as true, the table expects 0.
    return sip_compareTxnKeys(static_cast<Sdf_st_txnKey*>(b), static_cast<Sdf_st_txnKey*>(a)) ? 0
                                                                                             : 1;
}

void FreeTimerElement(Sdf_ty_pvoid element)
{
    auto* timer = static_cast<KPSipTimerElement*>(element);
    if (!timer)
        return;
    sip_freeTxnContext(timer->context);
    delete timer;
}

bool IsSameCallKey(Sdf_st_callObjectKey* a, Sdf_st_callObjectKey* b)
{
    return CompareKeys(a, b, nullptr) == Sdf_en_sameCallLeg;
}

KP::KLog& SipUtilsLog()
{
    // Made on the first call and shared afterwards, so the debug group is looked up once.
    static KP::KLog log(KP::GetDebugGroup(KP::DG_SIP));
    return log;
}
