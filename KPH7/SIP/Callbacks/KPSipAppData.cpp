/*
 * Creates and frees the small head that serves as a call's application data, and attaches one to a
 * call that has none, with a failed step releasing what was built before it.
 */
#include "KPSipAppData.h"

#include "SipUtilsLog.h"
#include "sdf/sdf_toolkit.h"

// A new application-data head holding a clone of key; null on failure.
KPSipAppDataHead* NewSipAppDataHead(Sdf_st_callObjectKey* key, Sdf_st_error* err)
{
    auto* head = static_cast<KPSipAppDataHead*>(sdf_memget(sizeof(KPSipAppDataHead)));
    if (!head)
        return nullptr;
    head->key = nullptr;
    if (!sdf_ivk_uaInitCallObjectKey(&head->key, err))
    {
        SipUtilsLog().error("Failed to initialize call object key for appdata.");
        sdf_memfree(head);
        return nullptr;
    }
    // A null key leaves the freshly initialized one in place. On failure the key is freed before
    // the head, which holds the pointer to it.
    if (key && !sdf_ivk_uaCloneCallObjectKey(head->key, key, err))
    {
        SipUtilsLog().error("Failed to clone call object key in appdata.");
        sdf_ivk_uaFreeCallObjectKey(&head->key);
        sdf_memfree(head);
        return nullptr;
    }
    return head;
}

void FreeSipAppDataHead(Sdf_ty_pvoid* data)
{
    // Accepts an empty slot, so freeing twice through the same pointer does nothing the second
    // time.
    if (!data || !*data)
        return;
    auto* head = static_cast<KPSipAppDataHead*>(*data);
    if (head->key)
        sdf_ivk_uaFreeCallObjectKey(&head->key);
    sdf_memfree(head);
    *data = nullptr;
}
bool EnsureCallAppData(Sdf_st_callObject* call)
{
    Sdf_st_appData* data = nullptr;
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetAppDataFromCallObject(call, &data, &err) || !data)
        return false;
    bool ok = true;
    // A call that already has a head keeps it, so repeated calls are harmless.
    if (!data->pData)
    {
        Sdf_st_callObjectKey* key = nullptr;
        ok = sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) && key;
        if (ok)
        {
            KPSipAppDataHead* head = NewSipAppDataHead(key, &err);
            // On failure pData stays null, and a later call tries again.
            data->pData = head;
            ok = head != nullptr;
        }
        // The head has its own clone, so the key fetched here is released either way.
        sdf_ivk_uaFreeCallObjectKey(&key);
    }
    sdf_ivk_uaFreeAppData(data);
    return ok;
}

