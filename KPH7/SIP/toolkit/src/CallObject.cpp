// Call objects, their transactions and parts, and the persistent lists.

#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
void freeBodyElement(Sdf_ty_pvoid body)
{
    sip_freeSipMsgBody(static_cast<SipMsgBody*>(body));
}

void freeMsgBodyList(Sdf_ty_pvoid element)
{
    auto* list = static_cast<Sdf_st_msgBodyList*>(element);
    if (!list)
        return;
    sdf_listDeleteAll(&list->slMsgBodies, nullptr);
    sdf_memfree(list->pCorrelation);
    delete list;
}

bool sameCorrelation(const Sdf_ty_s8bit* a, const Sdf_ty_s8bit* b)
{
    return a && b && std::string_view(a) == b;
}

Sdf_st_msgBodyList* findBodies(Sdf_ty_slist* persistent, const Sdf_ty_s8bit* correlation)
{
    for (auto* e = persistent->head; e; e = e->next)
    {
        auto* list = static_cast<Sdf_st_msgBodyList*>(e->data);
        if (sameCorrelation(list->pCorrelation, correlation))
            return list;
    }
    return nullptr;
}

// Deletes the elements of persistent whose correlation matches.
template <typename Record>
void deleteByCorrelation(Sdf_ty_slist* persistent, const Sdf_ty_s8bit* correlation)
{
    Sdf_ty_u32bit i = 0;
    for (auto* e = persistent->head; e;)
    {
        auto* record = static_cast<Record*>(e->data);
        e = e->next;
        if (sameCorrelation(record->pCorrelation, correlation))
            sdf_listDeleteAt(persistent, i, nullptr);
        else
            ++i;
    }
}

Sdf_ty_retVal appendBodyRefs(Sdf_ty_slist* from, Sdf_ty_slist* to, Sdf_st_error* err)
{
    for (auto* e = from->head; e; e = e->next)
    {
        auto* body = static_cast<SipMsgBody*>(e->data);
        body->addRef();
        if (!sdf_listAppend(to, body, err))
        {
            body->release();
            return Sdf_co_fail;
        }
    }
    return ok(err);
}

Sdf_st_nameInfo* nameInfoOf(SipHeader* header)
{
    if (!header || !header->addr || !header->addr->url)
        return nullptr;
    osip_uri_t* url = header->addr->url;
    auto* info = static_cast<Sdf_st_nameInfo*>(sdf_memget(sizeof(Sdf_st_nameInfo)));
    if (!info)
        return nullptr;
    info->dRefCount = 1;
    info->pName = sdf_strdup(header->addr->displayname);
    std::string address;
    if (url->username && *url->username)
        address = std::string(url->username) + "@";
    address += url->host ? url->host : (url->string ? url->string : "");
    info->pAddress = sdf::newText(address);
    uint64_t port = 0;
    if (url->port)
        sdf::parseNumber(url->port, 65535, &port);
    info->dPort = static_cast<Sdf_ty_u16bit>(port);
    info->pScheme = sdf_strdup(url->scheme);
    return info;
}
} // namespace

Sdf_st_transaction::Sdf_st_transaction()
{
    sdf_listInit(&bodies, freeBodyElement, nullptr);
}

Sdf_st_transaction::~Sdf_st_transaction()
{
    sip_freeSipMessage(message);
    sip_freeSipMessage(request);
    sdf_listDeleteAll(&bodies, nullptr);
    for (SipHeader* h : staged)
        sip_freeSipHeader(h);
}

Sdf_st_callObject::Sdf_st_callObject()
{
    uac.owner = this;
    uas.owner = this;
    uas.server = true;
}

Sdf_st_callObject::~Sdf_st_callObject()
{
    sdf::forgetCall(this);
    for (Sdf_st_overlapTransInfo* overlap : overlaps)
        sdf_ivk_uaFreeOverlapTransInfo(overlap);
    sdf_listDeleteAll(&persistentHeaders, nullptr);
    sdf_listDeleteAll(&persistentBodies, nullptr);
    sdf_ivk_uaFreeCommonInfo(common);
    sdf_ivk_uaFreeAppData(appData);
    sdf_ivk_uaFreeInitData(initData);
    sip_freeSdpMessage(sessionSdp);
}

Sdf_ty_retVal sdf_ivk_uaInitCall(Sdf_st_callObject** call, Sdf_st_error* err)
{
    if (!call)
        return fail(err, Sdf_en_invalidParamError);
    auto* c = new (std::nothrow) Sdf_st_callObject;
    if (!c)
        return fail(err, Sdf_en_noMemoryError);
    sdf_listInit(&c->persistentHeaders, sdf_ivk_uaFreeHeaderList, nullptr);
    sdf_listInit(&c->persistentBodies, freeMsgBodyList, nullptr);
    c->appData = static_cast<Sdf_st_appData*>(sdf_memget(sizeof(Sdf_st_appData)));
    if (!c->appData || !sdf_ivk_uaInitCommonInfo(&c->common, err))
    {
        delete c;
        return fail(err, Sdf_en_noMemoryError);
    }
    c->appData->dRefCount = 1;
    *call = c;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaFreeCallObject(Sdf_st_callObject** call)
{
    if (!call || !*call)
        return Sdf_co_success;
    Sdf_st_callObject* c = *call;
    *call = nullptr;
    if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete c;
    return Sdf_co_success;
}

void sdf_ivk_uaIncRefCountCallObject(Sdf_st_callObject* call)
{
    if (!call)
        return;
    call->refs.fetch_add(1, std::memory_order_relaxed);
}

Sdf_ty_u32bit sdf_ivk_uaGetRefCountCallObject(Sdf_st_callObject* call)
{
    if (!call)
        return 0;
    return call->refs.load(std::memory_order_acquire);
}

void sdf_ivk_uaLockCallObject(Sdf_st_callObject* call)
{
    if (call)
        call->lock.lock();
}

void sdf_ivk_uaUnlockCallObject(Sdf_st_callObject* call)
{
    if (call)
        call->lock.unlock();
}

Sdf_st_transaction* sdf_ivk_uaGetUacTransaction(Sdf_st_callObject* call)
{
    return call ? &call->uac : nullptr;
}

Sdf_st_transaction* sdf_ivk_uaGetUasTransaction(Sdf_st_callObject* call)
{
    return call ? &call->uas : nullptr;
}

SipMessage* sdf_ivk_uaGetSipMessageFromTransaction(Sdf_st_transaction* transaction)
{
    return transaction ? transaction->message : nullptr;
}

Sdf_ty_slist* sdf_ivk_uaGetMsgBodyListFromTransaction(Sdf_st_transaction* transaction)
{
    return transaction ? &transaction->bodies : nullptr;
}

void sdf_ivk_uaSetSocketInTransaction(Sdf_st_transaction* transaction, Sdf_ty_socketId socket)
{
    if (transaction)
        transaction->socket = socket;
}

Sdf_ty_socketId sdf_ivk_uaGetSocketFromTransaction(Sdf_st_transaction* transaction)
{
    return transaction ? transaction->socket : -1;
}

Sdf_ty_slist* sdf_ivk_uaGetPersistentHeaderList(Sdf_st_callObject* call)
{
    return call ? &call->persistentHeaders : nullptr;
}

Sdf_ty_slist* sdf_ivk_uaGetPersistentMsgBodyList(Sdf_st_callObject* call)
{
    return call ? &call->persistentBodies : nullptr;
}

Sdf_ty_retVal sdf_ivk_uaInitHeaderList(Sdf_st_headerList** list, en_HeaderType type,
                                       const Sdf_ty_s8bit* correlation, Sdf_st_error* err)
{
    if (!list || !correlation)
        return fail(err, Sdf_en_invalidParamError);
    auto* l = new (std::nothrow) Sdf_st_headerList{};
    if (!l)
        return fail(err, Sdf_en_noMemoryError);
    l->dType = type;
    l->pCorrelation = sdf_strdup(correlation);
    sdf_listInit(&l->slHeaders,
                 [](Sdf_ty_pvoid h) { sip_freeSipHeader(static_cast<SipHeader*>(h)); }, nullptr);
    *list = l;
    return ok(err);
}

void sdf_ivk_uaFreeHeaderList(Sdf_ty_pvoid element)
{
    auto* list = static_cast<Sdf_st_headerList*>(element);
    if (!list)
        return;
    sdf_listDeleteAll(&list->slHeaders, nullptr);
    sdf_memfree(list->pCorrelation);
    delete list;
}

Sdf_ty_retVal sdf_ivk_uaDeleteHeaderListByCorrelation(Sdf_ty_slist* persistent,
                                                      const Sdf_ty_s8bit* correlation,
                                                      Sdf_st_error* err)
{
    if (!persistent || !correlation)
        return fail(err, Sdf_en_invalidParamError);
    deleteByCorrelation<Sdf_st_headerList>(persistent, correlation);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaCopyMsgBodyToPersistent(Sdf_ty_slist* bodies, Sdf_ty_slist* persistent,
                                                const Sdf_ty_s8bit* correlation,
                                                Sdf_st_error* err)
{
    if (!bodies || !persistent || !correlation)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_msgBodyList* entry = findBodies(persistent, correlation);
    if (!entry)
    {
        entry = new (std::nothrow) Sdf_st_msgBodyList{};
        if (!entry)
            return fail(err, Sdf_en_noMemoryError);
        entry->pCorrelation = sdf_strdup(correlation);
        sdf_listInit(&entry->slMsgBodies, freeBodyElement, nullptr);
        if (!sdf_listAppend(persistent, entry, err))
        {
            freeMsgBodyList(entry);
            return Sdf_co_fail;
        }
    }
    return appendBodyRefs(bodies, &entry->slMsgBodies, err);
}

Sdf_ty_retVal sdf_ivk_uaGetMsgBody(Sdf_ty_slist* persistent, const Sdf_ty_s8bit* correlation,
                                   Sdf_ty_slist** bodies, Sdf_st_error* err)
{
    if (!persistent || !correlation || !bodies)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_msgBodyList* entry = findBodies(persistent, correlation);
    if (!entry)
        return fail(err, Sdf_en_noExistError);
    *bodies = &entry->slMsgBodies;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaDeleteMsgBodyByCorrelation(Sdf_ty_slist* persistent,
                                                   const Sdf_ty_s8bit* correlation,
                                                   Sdf_st_error* err)
{
    if (!persistent || !correlation)
        return fail(err, Sdf_en_invalidParamError);
    deleteByCorrelation<Sdf_st_msgBodyList>(persistent, correlation);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaMoveMsgBodyFromPersistent(Sdf_ty_slist* persistent, Sdf_ty_slist* bodies,
                                                  const Sdf_ty_s8bit* correlation,
                                                  Sdf_st_error* err)
{
    if (!persistent || !bodies || !correlation)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_msgBodyList* entry = findBodies(persistent, correlation);
    if (!entry)
        return fail(err, Sdf_en_noExistError);
    if (!appendBodyRefs(&entry->slMsgBodies, bodies, err))
        return Sdf_co_fail;
    deleteByCorrelation<Sdf_st_msgBodyList>(persistent, correlation);
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaInitCommonInfo(Sdf_st_commonInfo** info, Sdf_st_error* err)
{
    if (!info)
        return fail(err, Sdf_en_invalidParamError);
    auto* ci = static_cast<Sdf_st_commonInfo*>(sdf_memget(sizeof(Sdf_st_commonInfo)));
    if (!ci)
        return fail(err, Sdf_en_noMemoryError);
    ci->dRefCount = 1;
    ci->dCallState = Sdf_en_idle;
    ci->dCaller = Sdf_co_false;
    if (!sdf_ivk_uaInitCallObjectKey(&ci->pKey, err))
    {
        sdf_memfree(ci);
        return Sdf_co_fail;
    }
    *info = ci;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetCommonInfoFromCallObject(Sdf_st_callObject* call,
                                                    Sdf_st_commonInfo** info, Sdf_st_error* err)
{
    if (!call || !info || !call->common)
        return fail(err, Sdf_en_invalidParamError);
    sdf::refUp(&call->common->dRefCount);
    *info = call->common;
    return ok(err);
}

void sdf_ivk_uaFreeCommonInfo(Sdf_st_commonInfo* info)
{
    if (!info || !sdf::refDown(&info->dRefCount))
        return;
    sdf_ivk_uaFreeCallObjectKey(&info->pKey);
    sdf_memfree(info);
}

Sdf_ty_retVal sdf_ivk_uaGetAppDataFromCallObject(Sdf_st_callObject* call, Sdf_st_appData** data,
                                                 Sdf_st_error* err)
{
    if (!call || !data || !call->appData)
        return fail(err, Sdf_en_invalidParamError);
    sdf::refUp(&call->appData->dRefCount);
    *data = call->appData;
    return ok(err);
}

void sdf_ivk_uaFreeAppData(Sdf_st_appData* data)
{
    if (!data || !sdf::refDown(&data->dRefCount))
        return;
    if (data->pData)
        sdf_cbk_uaFreeApplicationData(&data->pData);
    sdf_memfree(data);
}

Sdf_ty_retVal sdf_ivk_uaGetInitDataFromCallObject(Sdf_st_callObject* call,
                                                  Sdf_st_initData** initData, Sdf_st_error* err)
{
    if (!call || !initData)
        return fail(err, Sdf_en_invalidParamError);
    if (!call->initData)
        return fail(err, Sdf_en_noExistError);
    sdf_ivk_uaAddRefInitData(call->initData);
    *initData = call->initData;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaSetInitDataInCallObject(Sdf_st_callObject* call,
                                                Sdf_st_initData* initData, Sdf_st_error* err)
{
    if (!call || !initData)
        return fail(err, Sdf_en_invalidParamError);
    sdf_ivk_uaAddRefInitData(initData);
    sdf_ivk_uaFreeInitData(call->initData);
    call->initData = initData;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaGetFromInfoFromCallObject(Sdf_st_callObject* call,
                                                  Sdf_st_nameInfo** info, Sdf_st_error* err)
{
    if (!call || !info)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_callObjectKey* key = call->common ? call->common->pKey : nullptr;
    if (key && key->from)
    {
        Sdf_st_nameInfo* n = nameInfoOf(key->from);
        if (!n)
            return fail(err, Sdf_en_noMemoryError);
        *info = n;
        return ok(err);
    }
    if (call->initData)
        return sdf_ivk_uaGetFromInfoFromInitData(call->initData, info, err);
    return fail(err, Sdf_en_noExistError);
}

Sdf_ty_retVal sdf_ivk_uaGetToInfoFromCallObject(Sdf_st_callObject* call, Sdf_st_nameInfo** info,
                                                Sdf_st_error* err)
{
    if (!call || !info)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_callObjectKey* key = call->common ? call->common->pKey : nullptr;
    if (!key || !key->to)
        return fail(err, Sdf_en_noExistError);
    Sdf_st_nameInfo* n = nameInfoOf(key->to);
    if (!n)
        return fail(err, Sdf_en_noMemoryError);
    *info = n;
    return ok(err);
}

Sdf_ty_retVal sdf_ivk_uaInitNameInfo(Sdf_st_nameInfo** info, Sdf_st_error* err)
{
    if (!info)
        return fail(err, Sdf_en_invalidParamError);
    auto* n = static_cast<Sdf_st_nameInfo*>(sdf_memget(sizeof(Sdf_st_nameInfo)));
    if (!n)
        return fail(err, Sdf_en_noMemoryError);
    n->dRefCount = 1;
    *info = n;
    return ok(err);
}

void sdf_ivk_uaFreeNameInfo(Sdf_st_nameInfo* info)
{
    if (!info || !sdf::refDown(&info->dRefCount))
        return;
    sdf_memfree(info->pName);
    sdf_memfree(info->pAddress);
    sdf_memfree(info->pScheme);
    sdf_memfree(info);
}

Sdf_ty_retVal sdf_ivk_uaInitTransportInfo(Sdf_st_transportInfo** info, Sdf_st_error* err)
{
    if (!info)
        return fail(err, Sdf_en_invalidParamError);
    auto* t = static_cast<Sdf_st_transportInfo*>(sdf_memget(sizeof(Sdf_st_transportInfo)));
    if (!t)
        return fail(err, Sdf_en_noMemoryError);
    t->dRefCount = 1;
    t->dScheme = Sdf_en_protoUdp;
    *info = t;
    return ok(err);
}

void sdf_ivk_uaFreeTransportInfo(Sdf_st_transportInfo* info)
{
    if (!info || !sdf::refDown(&info->dRefCount))
        return;
    sdf_memfree(info->pIp);
    sdf_memfree(info);
}

Sdf_ty_retVal sdf_ivk_uaInitEventContext(Sdf_st_eventContext** context, Sdf_st_error* err)
{
    if (!context)
        return fail(err, Sdf_en_invalidParamError);
    auto* c = static_cast<Sdf_st_eventContext*>(sdf_memget(sizeof(Sdf_st_eventContext)));
    if (!c)
        return fail(err, Sdf_en_noMemoryError);
    c->dRefCount = 1;
    c->dTransport = Sdf_en_protoUdp;
    *context = c;
    return ok(err);
}

void sdf_ivk_uaFreeEventContext(Sdf_st_eventContext* context)
{
    if (!context || !sdf::refDown(&context->dRefCount))
        return;
    if (context->pData)
        sdf_cbk_uaFreeEventContextData(&context->pData);
    sdf_memfree(context);
}
