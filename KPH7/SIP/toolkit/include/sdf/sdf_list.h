#pragma once

// Singly linked lists of pointers with an element-release function: the
// toolkit's own lists (sdf_list*) and the lists of SIP messages (sip_list*,
// the same type). A list owns its elements: deleting one, or the whole list,
// calls the release function on it (none: the elements are not the list's).
// Not synchronised; the owner of the list serialises its use.

#include "sdf/sdf_types.h"

typedef void (*Sdf_ty_listFreeFunc)(Sdf_ty_pvoid element);

struct Sdf_st_listElement;

// Embedded by value; its fields belong to the list functions.
typedef struct Sdf_ty_slist
{
    struct Sdf_st_listElement* head;
    struct Sdf_st_listElement* tail;
    Sdf_ty_u32bit size;
    Sdf_ty_listFreeFunc freeFunc;
} Sdf_ty_slist;
typedef Sdf_ty_slist SipList;

// An empty list whose elements are released with freeFunc (may be null).
SDF_EXTERN_C Sdf_ty_retVal sdf_listInit(Sdf_ty_slist* list, Sdf_ty_listFreeFunc freeFunc,
                                        Sdf_st_error* err);
// The list takes the element; on failure the caller keeps it.
SDF_EXTERN_C Sdf_ty_retVal sdf_listAppend(Sdf_ty_slist* list, Sdf_ty_pvoid element,
                                          Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_listPrepend(Sdf_ty_slist* list, Sdf_ty_pvoid element,
                                           Sdf_st_error* err);
// index 0 .. size: at size the element goes to the end.
SDF_EXTERN_C Sdf_ty_retVal sdf_listInsertAt(Sdf_ty_slist* list, Sdf_ty_u32bit index,
                                            Sdf_ty_pvoid element, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_listSizeOf(const Sdf_ty_slist* list, Sdf_ty_u32bit* size,
                                          Sdf_st_error* err);
// Borrowed element; Sdf_en_noExistError beyond the end.
SDF_EXTERN_C Sdf_ty_retVal sdf_listGetAt(const Sdf_ty_slist* list, Sdf_ty_u32bit index,
                                         Sdf_ty_pvoid* element, Sdf_st_error* err);
// Releases the element with the list's release function.
SDF_EXTERN_C Sdf_ty_retVal sdf_listDeleteAt(Sdf_ty_slist* list, Sdf_ty_u32bit index,
                                            Sdf_st_error* err);
// Takes the element out without releasing it: the caller owns it then.
SDF_EXTERN_C Sdf_ty_retVal sdf_listRemoveAt(Sdf_ty_slist* list, Sdf_ty_u32bit index,
                                            Sdf_ty_pvoid* element, Sdf_st_error* err);
// Releases every element; the list stays usable and empty.
SDF_EXTERN_C Sdf_ty_retVal sdf_listDeleteAll(Sdf_ty_slist* list, Sdf_st_error* err);

// The same operations under the SIP stack's names.
SDF_EXTERN_C Sdf_ty_retVal sip_listSizeOf(const SipList* list, Sdf_ty_u32bit* size,
                                          Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sip_listGetAt(const SipList* list, Sdf_ty_u32bit index,
                                         Sdf_ty_pvoid* element, Sdf_st_error* err);
