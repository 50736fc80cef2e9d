#pragma once

// The SIP utilities' callbacks of the engine's two toolkit hash tables, and
// the call-key comparison that also serves outside the table.
//
// Call-object table: keys are SipCallKey records; elements are call objects
// holding the table's reference. Timer table: keys are the toolkit's
// transaction keys (released with sip_freeTxnKey); elements are
// KPSipTimerElement records.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_message.h"
#include "sdf/sdf_types.h"

// Key record of the call-object table, allocated with sdf_memget. A key
// built for a look-up on behalf of a received message carries that message
// (one reference, the record's); table entries carry none.
struct SipCallKey
{
    Sdf_st_callObjectKey* key; // one reference, the record's
    SipMessage* message;       // may be null
};

// Call-object table.
Sdf_ty_u32bit HashCallKey(Sdf_ty_pvoid key);
// 0 when the two records name the same call, 1 otherwise; b's message
// decides the REGISTER rule (differing tags still match for REGISTER).
Sdf_ty_u8bit CompareCallKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b);
// Gives the table's reference of the call object back.
void FreeCallElement(Sdf_ty_pvoid element);
void FreeCallKey(Sdf_ty_pvoid key);

// Timer table.
Sdf_ty_u32bit HashTimerKey(Sdf_ty_pvoid key);
Sdf_ty_u8bit CompareTimerKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b);
// Gives back the element's context reference and frees the element; the
// key is the table's and goes through sip_freeTxnKey.
void FreeTimerElement(Sdf_ty_pvoid element);

// The two call-object keys name the same call leg (no message: the
// REGISTER rule does not apply).
bool IsSameCallKey(Sdf_st_callObjectKey* a, Sdf_st_callObjectKey* b);
