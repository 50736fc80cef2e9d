#pragma once

// Hash tables of (element, key) pairs with the user's four functions: a hash
// of a key, a comparison of two keys (0 = the same key; called as
// compare(stored key, given key), so that the given look-up key may carry
// what the comparison needs), a release of an element and a release of a
// key. The engine keeps its call-object table
// (509 buckets, 100 elements) and its timer table (509, 500) in them.
//
// Not synchronised: the table's user serialises every operation on it with
// a lock of its own (the engine's table accessor), and calls the table from
// no callback of its own four functions.
//
// Ownership:
// - sdf_ivk_uaHashAdd takes the element and the key (the caller has raised
//   the element's count for the table); a refused add takes neither.
// - sdf_ivk_uaHashFetch gives the stored element with a fetch held on its
//   entry; every successful fetch is matched by one sdf_ivk_uaHashRelease
//   with a key that compares equal. The fetch holds no reference of the
//   element's own kind: the entry's element release simply waits for it.
// - sdf_ivk_uaHashRemove takes the entry out of the table at once (fetch
//   and add no longer see it, the count drops) and releases the element
//   and the key exactly once, through the element and key release functions,
//   when the last fetch on it is released (at once when there is none).
//   A failed remove releases nothing.
// - While a removed entry is still fetched, a new add of an equal key is
//   refused as a duplicate, so that a release by key is never ambiguous.

#include "sdf/sdf_types.h"

typedef Sdf_ty_u32bit (*Sdf_ty_uaHashFunc)(Sdf_ty_pvoid key);
typedef Sdf_ty_u8bit (*Sdf_ty_uaHashKeyCompareFunc)(Sdf_ty_pvoid keyA, Sdf_ty_pvoid keyB);
typedef void (*Sdf_ty_uaHashElementFreeFunc)(Sdf_ty_pvoid element);
typedef void (*Sdf_ty_uaHashKeyFreeFunc)(Sdf_ty_pvoid key);

struct Sdf_st_hashTable;

// One entry as an iterator shows it (borrowed).
typedef struct Sdf_st_hashElement
{
    Sdf_ty_pvoid pElement;
    Sdf_ty_pvoid pKey;
} Sdf_st_hashElement;

// Embedded by value. It holds a fetch on the entry it stands on, so that
// the entry survives a remove made while iterating; sdf_ivk_uaHashNext
// releases it when it moves on, sdf_ivk_uaHashFreeIterator when the walk
// stops early.
typedef struct Sdf_st_hashIterator
{
    Sdf_st_hashElement* pCurrentElement; // null: the walk is over
    Sdf_ty_u32bit dCurrentBuckets;
    Sdf_ty_pvoid pOpaque; // the entry, for the table
} Sdf_st_hashIterator;

// Embedded by value; its fields belong to the hash functions.
typedef struct Sdf_st_hash
{
    struct Sdf_st_hashTable* pTable;
} Sdf_st_hash;

SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaHashInit(Sdf_st_hash* hash, Sdf_ty_uaHashFunc hashFunc,
                                              Sdf_ty_uaHashKeyCompareFunc compareFunc,
                                              Sdf_ty_uaHashElementFreeFunc elementFreeFunc,
                                              Sdf_ty_uaHashKeyFreeFunc keyFreeFunc,
                                              Sdf_ty_u32bit numBuckets,
                                              Sdf_ty_u32bit maxElements, Sdf_st_error* err);
// Releases every element and key still there (entries still fetched are a
// broken rule and stop the process).
SDF_EXTERN_C void sdf_ivk_uaHashFree(Sdf_st_hash* hash);

// Refused with Sdf_en_hashFullError at the maximum, Sdf_en_duplicateKeyError
// for a key already there.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaHashAdd(Sdf_st_hash* hash, Sdf_ty_pvoid element,
                                             Sdf_ty_pvoid key, Sdf_st_error* err);
// The element, or null when no entry has the key.
SDF_EXTERN_C Sdf_ty_pvoid sdf_ivk_uaHashFetch(Sdf_st_hash* hash, Sdf_ty_pvoid key);
SDF_EXTERN_C void sdf_ivk_uaHashRelease(Sdf_st_hash* hash, Sdf_ty_pvoid key);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaHashRemove(Sdf_st_hash* hash, Sdf_ty_pvoid key,
                                                Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaHashCount(const Sdf_st_hash* hash);
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaHashMaxCount(const Sdf_st_hash* hash);

// Walks the entries bucket by bucket; removed entries are skipped.
SDF_EXTERN_C void sdf_ivk_uaHashInitIterator(Sdf_st_hash* hash, Sdf_st_hashIterator* iterator);
SDF_EXTERN_C void sdf_ivk_uaHashNext(Sdf_st_hash* hash, Sdf_st_hashIterator* iterator);
SDF_EXTERN_C void sdf_ivk_uaHashFreeIterator(Sdf_st_hash* hash, Sdf_st_hashIterator* iterator);

// The ELF hash (System V ABI) of a zero-terminated text; null gives 0.
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaElfHash(const Sdf_ty_s8bit* text);
