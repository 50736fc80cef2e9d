#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
Sdf_st_listElement* elementAt(const Sdf_ty_slist* list, Sdf_ty_u32bit index)
{
    Sdf_st_listElement* e = list->head;
    for (Sdf_ty_u32bit i = 0; e && i < index; ++i)
        e = e->next;
    return e;
}

// Unlinks the index-th element (index < size) and gives its data.
Sdf_ty_pvoid unlinkAt(Sdf_ty_slist* list, Sdf_ty_u32bit index)
{
    Sdf_st_listElement* prev = index == 0 ? nullptr : elementAt(list, index - 1);
    Sdf_st_listElement* e = prev ? prev->next : list->head;
    (prev ? prev->next : list->head) = e->next;
    if (list->tail == e)
        list->tail = prev;
    --list->size;
    Sdf_ty_pvoid data = e->data;
    delete e;
    return data;
}
} // namespace

Sdf_ty_retVal sdf_listInit(Sdf_ty_slist* list, Sdf_ty_listFreeFunc freeFunc, Sdf_st_error* err)
{
    if (!list)
        return fail(err, Sdf_en_invalidParamError);
    list->head = list->tail = nullptr;
    list->size = 0;
    list->freeFunc = freeFunc;
    return ok(err);
}

Sdf_ty_retVal sdf_listInsertAt(Sdf_ty_slist* list, Sdf_ty_u32bit index, Sdf_ty_pvoid element,
                               Sdf_st_error* err)
{
    if (!list || index > list->size)
        return fail(err, Sdf_en_invalidParamError);
    auto* e = new (std::nothrow) Sdf_st_listElement{element, nullptr};
    if (!e)
        return fail(err, Sdf_en_noMemoryError);
    if (index == 0)
    {
        e->next = list->head;
        list->head = e;
        if (!list->tail)
            list->tail = e;
    }
    else if (index == list->size)
    {
        list->tail->next = e;
        list->tail = e;
    }
    else
    {
        Sdf_st_listElement* prev = elementAt(list, index - 1);
        e->next = prev->next;
        prev->next = e;
    }
    ++list->size;
    return ok(err);
}

Sdf_ty_retVal sdf_listAppend(Sdf_ty_slist* list, Sdf_ty_pvoid element, Sdf_st_error* err)
{
    return sdf_listInsertAt(list, list ? list->size : 0, element, err);
}

Sdf_ty_retVal sdf_listPrepend(Sdf_ty_slist* list, Sdf_ty_pvoid element, Sdf_st_error* err)
{
    return sdf_listInsertAt(list, 0, element, err);
}

Sdf_ty_retVal sdf_listSizeOf(const Sdf_ty_slist* list, Sdf_ty_u32bit* size, Sdf_st_error* err)
{
    if (!list || !size)
        return fail(err, Sdf_en_invalidParamError);
    *size = list->size;
    return ok(err);
}

Sdf_ty_retVal sdf_listGetAt(const Sdf_ty_slist* list, Sdf_ty_u32bit index, Sdf_ty_pvoid* element,
                            Sdf_st_error* err)
{
    if (!list || !element)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= list->size)
        return fail(err, Sdf_en_noExistError);
    *element = elementAt(list, index)->data;
    return ok(err);
}

Sdf_ty_retVal sdf_listRemoveAt(Sdf_ty_slist* list, Sdf_ty_u32bit index, Sdf_ty_pvoid* element,
                               Sdf_st_error* err)
{
    if (!list)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= list->size)
        return fail(err, Sdf_en_noExistError);
    Sdf_ty_pvoid data = unlinkAt(list, index);
    if (element)
        *element = data;
    return ok(err);
}

Sdf_ty_retVal sdf_listDeleteAt(Sdf_ty_slist* list, Sdf_ty_u32bit index, Sdf_st_error* err)
{
    if (!list)
        return fail(err, Sdf_en_invalidParamError);
    if (index >= list->size)
        return fail(err, Sdf_en_noExistError);
    Sdf_ty_pvoid data = unlinkAt(list, index);
    if (list->freeFunc)
        list->freeFunc(data);
    return ok(err);
}

Sdf_ty_retVal sdf_listDeleteAll(Sdf_ty_slist* list, Sdf_st_error* err)
{
    if (!list)
        return fail(err, Sdf_en_invalidParamError);
    while (list->size > 0)
    {
        Sdf_ty_pvoid data = unlinkAt(list, 0);
        if (list->freeFunc)
            list->freeFunc(data);
    }
    return ok(err);
}

Sdf_ty_retVal sip_listSizeOf(const SipList* list, Sdf_ty_u32bit* size, Sdf_st_error* err)
{
    return sdf_listSizeOf(list, size, err);
}

Sdf_ty_retVal sip_listGetAt(const SipList* list, Sdf_ty_u32bit index, Sdf_ty_pvoid* element,
                            Sdf_st_error* err)
{
    return sdf_listGetAt(list, index, element, err);
}
