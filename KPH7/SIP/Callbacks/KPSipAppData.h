#pragma once

// The engine's application data of a call: a KPSipAppDataHead (sdf_memget)
// holding its own copy of the call's key, which time-outs and event
// contexts carry. The toolkit callbacks clone and release it.

#include "KPSipNetworkSend.h"
#include "sdf/sdf_callobject.h"

// A new head holding a clone of key (an empty key for null); null on
// failure, logged.
KPSipAppDataHead* NewSipAppDataHead(Sdf_st_callObjectKey* key, Sdf_st_error* err);
// Frees the head in *data with its key; *data becomes null.
void FreeSipAppDataHead(Sdf_ty_pvoid* data);
// Gives the call a head with its current key when its application data
// holds none yet.
bool EnsureCallAppData(Sdf_st_callObject* call);
