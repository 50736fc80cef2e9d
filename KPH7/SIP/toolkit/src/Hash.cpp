// Hash tables. An entry that is removed while fetched stays linked in its
// bucket, invisible to fetch and add, until its last fetch is released;
// that keeps iterators and fetchers safe and releases its element once.

#include "Internal.h"

#include <cstdio>
#include <cstdlib>

using sdf::fail;
using sdf::ok;

namespace
{
// One element in its bucket's chain. Iterators point into it, at the entry itself and at its view,
// so it must stay in place as long as fetches is not 0.
struct Entry
{
    Sdf_st_hashElement view{};
    // Counts fetches by key and iterators standing on the entry alike.
    Sdf_ty_u32bit fetches = 0;
    bool removed = false;
    // Kept so that unlinking and iterating need not hash the key again.
    Sdf_ty_u32bit bucket = 0;
    Entry* next = nullptr;
};
} // namespace

struct Sdf_st_hashTable
{
    Sdf_ty_uaHashFunc hash;
    Sdf_ty_uaHashKeyCompareFunc compare;
    Sdf_ty_uaHashElementFreeFunc freeElement;
    Sdf_ty_uaHashKeyFreeFunc freeKey;
    std::vector<Entry*> buckets;
    // Live entries only. Removing lowers it at once, even if the entry stays linked, so max limits
    // what can be found and not what is allocated.
    Sdf_ty_u32bit count = 0;
    Sdf_ty_u32bit max = 0;

    // Add and Release also look at removed entries, Fetch and Remove only at live ones. A compare
    // result of 0 means equal keys.
    Entry* find(Sdf_ty_pvoid key, bool includeRemoved)
    {
        for (Entry* e = buckets[hash(key) % buckets.size()]; e; e = e->next)
            if ((includeRemoved || !e->removed) && compare(e->view.pKey, key) == 0)
                return e;
        return nullptr;
    }

    void unlinkAndFree(Entry* victim)
    {
        // Walks the links rather than the entries, so the head of the bucket needs no case of its
        // own. The victim must be in the chain, as the loop has no other end.
        Entry** link = &buckets[victim->bucket];
        while (*link != victim)
            link = &(*link)->next;
        *link = victim->next;
        // Both pointers are saved before the entry goes, and the free functions run once it is out
        // of the chain. Without a free function the element or key stays with its owner.
        Sdf_ty_pvoid element = victim->view.pElement;
        Sdf_ty_pvoid key = victim->view.pKey;
        delete victim;
        if (freeElement)
            freeElement(element);
        if (freeKey)
            freeKey(key);
    }

    void releaseFetch(Entry* e)
    {
        // With two fetches on a removed entry, the first release leaves 1 and the second frees it.
        // The caller must not touch the entry afterwards.
        if (--e->fetches == 0 && e->removed)
            unlinkAndFree(e);
    }

    // The first live entry after e (or from bucket b when e is null).
    Entry* nextLive(Entry* e, Sdf_ty_u32bit b)
    {
        // A removed entry can be the starting point, because it stays linked and its next is still
        // valid. When e is given, b must be its bucket, or the walk goes on from the wrong one.
        Entry* candidate = e ? e->next : buckets[b];
        for (;;)
        {
            for (; candidate; candidate = candidate->next)
                if (!candidate->removed)
                    return candidate;
            if (++b >= buckets.size())
                return nullptr;
            candidate = buckets[b];
        }
    }
};

Sdf_ty_retVal sdf_ivk_uaHashInit(Sdf_st_hash* hash, Sdf_ty_uaHashFunc hashFunc,
                                 Sdf_ty_uaHashKeyCompareFunc compareFunc,
                                 Sdf_ty_uaHashElementFreeFunc elementFreeFunc,
                                 Sdf_ty_uaHashKeyFreeFunc keyFreeFunc, Sdf_ty_u32bit numBuckets,
                                 Sdf_ty_u32bit maxElements, Sdf_st_error* err)
{
    // Both free functions may be null. Zero buckets are refused because the bucket is found by a
    // remainder.
    if (!hash || !hashFunc || !compareFunc || numBuckets == 0)
        return fail(err, Sdf_en_invalidParamError);
    auto* table = new (std::nothrow) Sdf_st_hashTable{};
    if (!table)
        return fail(err, Sdf_en_noMemoryError);
    table->hash = hashFunc;
    table->compare = compareFunc;
    table->freeElement = elementFreeFunc;
    table->freeKey = keyFreeFunc;
    table->buckets.assign(numBuckets, nullptr);
    table->max = maxElements;
    hash->pTable = table;
    return ok(err);
}

void sdf_ivk_uaHashFree(Sdf_st_hash* hash)
{
    if (!hash || !hash->pTable)
        return;
    Sdf_st_hashTable* table = hash->pTable;
    for (Sdf_ty_u32bit b = 0; b < table->buckets.size(); ++b)
        while (Entry* e = table->buckets[b])
        {
            // Freeing it would leave a fetcher or iterator with a dangling pointer. A removed
            // entry still in the chain always ends here, since only a fetch keeps it linked.
            if (e->fetches != 0)
            {
                std::fputs("sdf_ivk_uaHashFree: an entry is still fetched\n", stderr);
                std::abort();
            }
            table->unlinkAndFree(e);
        }
    delete table;
    hash->pTable = nullptr;
}

Sdf_ty_retVal sdf_ivk_uaHashAdd(Sdf_st_hash* hash, Sdf_ty_pvoid element, Sdf_ty_pvoid key,
                                Sdf_st_error* err)
{
    if (!hash || !hash->pTable)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_hashTable* table = hash->pTable;
    // Tested before the key, so a duplicate in a full table reports full. A maximum of 0 refuses
    // every element.
    if (table->count >= table->max)
        return fail(err, Sdf_en_hashFullError);
    // A removed entry that is still fetched blocks its key as well; otherwise Release could not
    // tell the two entries apart.
    if (table->find(key, true))
        return fail(err, Sdf_en_duplicateKeyError);
    auto* e = new (std::nothrow) Entry{};
    if (!e)
        return fail(err, Sdf_en_noMemoryError);
    // The pointers are stored as given. When Add fails, it frees neither of them.
    e->view.pElement = element;
    e->view.pKey = key;
    e->bucket = table->hash(key) % table->buckets.size();
    e->next = table->buckets[e->bucket];
    table->buckets[e->bucket] = e;
    ++table->count;
    return ok(err);
}

Sdf_ty_pvoid sdf_ivk_uaHashFetch(Sdf_st_hash* hash, Sdf_ty_pvoid key)
{
    if (!hash || !hash->pTable)
        return nullptr;
    Entry* e = hash->pTable->find(key, false);
    if (!e)
        return nullptr;
    // Needs one Release with the same key. Until then a Remove only hides the entry and the
    // element stays valid.
    ++e->fetches;
    return e->view.pElement;
}

void sdf_ivk_uaHashRelease(Sdf_st_hash* hash, Sdf_ty_pvoid key)
{
    if (!hash || !hash->pTable)
        return;
    // At most one entry per key exists, live or removed (see Add).
    Entry* e = hash->pTable->find(key, true);
    // A release without a fetch is ignored; the unsigned count would wrap around below 0.
    if (e && e->fetches > 0)
        hash->pTable->releaseFetch(e);
}

Sdf_ty_retVal sdf_ivk_uaHashRemove(Sdf_st_hash* hash, Sdf_ty_pvoid key, Sdf_st_error* err)
{
    if (!hash || !hash->pTable)
        return fail(err, Sdf_en_invalidParamError);
    Sdf_st_hashTable* table = hash->pTable;
    Entry* e = table->find(key, false);
    if (!e)
        return fail(err, Sdf_en_noExistError);
    // From here on Fetch no longer finds the key. The element is freed now if nobody holds it,
    // otherwise by the last release.
    e->removed = true;
    --table->count;
    if (e->fetches == 0)
        table->unlinkAndFree(e);
    return ok(err);
}

Sdf_ty_u32bit sdf_ivk_uaHashCount(const Sdf_st_hash* hash)
{
    return hash && hash->pTable ? hash->pTable->count : 0;
}

Sdf_ty_u32bit sdf_ivk_uaHashMaxCount(const Sdf_st_hash* hash)
{
    return hash && hash->pTable ? hash->pTable->max : 0;
}

void sdf_ivk_uaHashInitIterator(Sdf_st_hash* hash, Sdf_st_hashIterator* iterator)
{
    if (!iterator)
        return;
    // Cleared first, so that a missing or empty table leaves an iterator already at its end.
    iterator->pCurrentElement = nullptr;
    iterator->dCurrentBuckets = 0;
    iterator->pOpaque = nullptr;
    if (!hash || !hash->pTable)
        return;
    Entry* first = hash->pTable->nextLive(nullptr, 0);
    if (!first)
        return;
    // The iterator holds a fetch on its current entry, so it has to be run to the end or given to
    // FreeIterator before the table is freed.
    ++first->fetches;
    iterator->pCurrentElement = &first->view;
    iterator->dCurrentBuckets = first->bucket;
    iterator->pOpaque = first;
}

void sdf_ivk_uaHashNext(Sdf_st_hash* hash, Sdf_st_hashIterator* iterator)
{
    if (!hash || !hash->pTable || !iterator || !iterator->pOpaque)
        return;
    auto* current = static_cast<Entry*>(iterator->pOpaque);
    // The next entry is found and fetched before the current one is released, because that release
    // may free a removed entry together with its link.
    Entry* next = hash->pTable->nextLive(current, current->bucket);
    if (next)
        ++next->fetches;
    hash->pTable->releaseFetch(current);
    iterator->pOpaque = next;
    iterator->pCurrentElement = next ? &next->view : nullptr;
    iterator->dCurrentBuckets = next ? next->bucket : 0;
}

void sdf_ivk_uaHashFreeIterator(Sdf_st_hash* hash, Sdf_st_hashIterator* iterator)
{
    // After Next has reached the end pOpaque is null and nothing is left to release, so calling
    // this then does no harm.
    if (!hash || !hash->pTable || !iterator || !iterator->pOpaque)
        return;
    hash->pTable->releaseFetch(static_cast<Entry*>(iterator->pOpaque));
    iterator->pOpaque = nullptr;
    iterator->pCurrentElement = nullptr;
}

Sdf_ty_u32bit sdf_ivk_uaElfHash(const Sdf_ty_s8bit* text)
{
    if (!text)
        return 0;
    Sdf_ty_u32bit h = 0;
    // Read as unsigned, so that bytes above 127 are not added as negative numbers.
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    {
        // "ab" gives 97, then 97 * 16 + 98 = 1650. Once the top four bits fill, they are folded in
        // 24 bits lower and cleared, so the result stays below 2^28 and the next shift loses
        // nothing.
        h = (h << 4) + *p;
        const Sdf_ty_u32bit g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
