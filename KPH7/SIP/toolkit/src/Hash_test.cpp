/*
 * Checks the ownership rules of the sdf hash table and the values of its ELF string hash. The
 * fixture gives each table callbacks that count releases by name, so a test can tell when an entry
 * was freed and how often. Entries go in through add(), and are then looked up, fetched, removed
 * or iterated with short-lived keys on the stack. A removed entry has to stay alive while a fetch
 * or an iterator holds it.
 */
#include "sdf/sdf_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// Elements and keys are counted records, so that every release shows.
struct Tracked
{
    std::string name;
};
// Counts live at namespace scope because the table's callbacks are plain functions that get
// nothing but the record.
std::map<std::string, int> g_elementReleases;
std::map<std::string, int> g_keyReleases;

Sdf_ty_u32bit hashKey(Sdf_ty_pvoid key)
{
    return sdf_ivk_uaElfHash(static_cast<Tracked*>(key)->name.c_str());
}
// Follows the strcmp convention: 0 means equal, so returning the bool of == directly would turn
// the meaning round.
Sdf_ty_u8bit compareKeys(Sdf_ty_pvoid a, Sdf_ty_pvoid b)
{
    return static_cast<Tracked*>(a)->name == static_cast<Tracked*>(b)->name ? 0 : 1;
}
// The name is read for the count before the delete, since it dies with the record.
void freeElement(Sdf_ty_pvoid e)
{
    auto* t = static_cast<Tracked*>(e);
    ++g_elementReleases[t->name];
    delete t;
}
void freeKey(Sdf_ty_pvoid k)
{
    auto* t = static_cast<Tracked*>(k);
    ++g_keyReleases[t->name];
    delete t;
}

class HashTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The maps outlive each test, and TearDown frees leftover entries after a test's last
        // check, so the counts must start afresh here.
        g_elementReleases.clear();
        g_keyReleases.clear();
        // The engine's call table: 509 buckets, at most 100 calls.
        ASSERT_TRUE(sdf_ivk_uaHashInit(&hash, hashKey, compareKeys, freeElement, freeKey, 509, 100,
                                       nullptr));
    }
    void TearDown() override { sdf_ivk_uaHashFree(&hash); }
    // Element and key are two separate allocations because the table frees each through its own
    // callback; sharing one record would delete it twice.
    bool add(const std::string& name, Sdf_st_error* err = nullptr)
    {
        auto* e = new Tracked{name};
        auto* k = new Tracked{name};
        if (sdf_ivk_uaHashAdd(&hash, e, k, err))
            return true;
        delete e; // a refused add takes neither
        delete k;
        return false;
    }
    Sdf_st_hash hash{};
};
} // namespace

// The full check is made at 100 entries and the duplicate check at 99, so the second refusal can't
// be due to a lack of room.
TEST_F(HashTable, RefusesTheOneHundredAndFirstAndADuplicate)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(add("call-" + std::to_string(i)));
    EXPECT_EQ(sdf_ivk_uaHashCount(&hash), 100u);
    Sdf_st_error err{};
    EXPECT_FALSE(add("call-100", &err));
    EXPECT_EQ(err.errCode, Sdf_en_hashFullError);
    EXPECT_EQ(sdf_ivk_uaHashCount(&hash), 100u);

    Tracked key{"call-7"};
    ASSERT_TRUE(sdf_ivk_uaHashRemove(&hash, &key, nullptr));
    EXPECT_FALSE(add("call-8", &err));
    EXPECT_EQ(err.errCode, Sdf_en_duplicateKeyError);
    EXPECT_EQ(sdf_ivk_uaHashCount(&hash), 99u);
    // The refused record was deleted by add() itself, past the counting callback, so a count here
    // would mean that the stored call-8 had been freed.
    EXPECT_TRUE(g_elementReleases.count("call-8") == 0);
}

TEST_F(HashTable, FetchedElementSurvivesRemoveUntilReleasedAndIsReleasedOnce)
{
    ASSERT_TRUE(add("a"));
    Tracked key{"a"};
    auto* element = static_cast<Tracked*>(sdf_ivk_uaHashFetch(&hash, &key));
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(sdf_ivk_uaHashRemove(&hash, &key, nullptr));
    EXPECT_EQ(sdf_ivk_uaHashCount(&hash), 0u);
    EXPECT_EQ(sdf_ivk_uaHashFetch(&hash, &key), nullptr); // gone for look-ups
    EXPECT_EQ(g_elementReleases["a"], 0);
    EXPECT_EQ(element->name, "a"); // still there for its fetcher
    EXPECT_FALSE(add("a"));        // no second entry while the first is fetched
    // Release goes by key and must still reach the removed entry, although a fetch with the same
    // key now gives null.
    sdf_ivk_uaHashRelease(&hash, &key);
    EXPECT_EQ(g_elementReleases["a"], 1);
    EXPECT_EQ(g_keyReleases["a"], 1);
    // A second remove finds nothing and releases nothing.
    Sdf_st_error err{};
    EXPECT_FALSE(sdf_ivk_uaHashRemove(&hash, &key, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
    EXPECT_EQ(g_elementReleases["a"], 1);
    // With the last hold gone the key is free for use again.
    EXPECT_TRUE(add("a"));
}

TEST_F(HashTable, RemoveWithoutFetchReleasesAtOnceAndFetchesNest)
{
    ASSERT_TRUE(add("b"));
    Tracked key{"b"};
    // Two fetches of one entry need two releases; the entry itself stays in the table throughout.
    ASSERT_NE(sdf_ivk_uaHashFetch(&hash, &key), nullptr);
    ASSERT_NE(sdf_ivk_uaHashFetch(&hash, &key), nullptr);
    sdf_ivk_uaHashRelease(&hash, &key);
    sdf_ivk_uaHashRelease(&hash, &key);
    EXPECT_EQ(g_elementReleases["b"], 0); // releases of fetches never free a live entry
    ASSERT_TRUE(sdf_ivk_uaHashRemove(&hash, &key, nullptr));
    EXPECT_EQ(g_elementReleases["b"], 1);
    EXPECT_EQ(g_keyReleases["b"], 1);
}

TEST_F(HashTable, IteratorVisitsEachEntryAndSurvivesRemovingTheCurrentOne)
{
    for (const char* name : {"x", "y", "z", "w"})
        ASSERT_TRUE(add(name));
    std::map<std::string, int> seen;
    Sdf_st_hashIterator it{};
    // Stepping on gives up the hold on the current entry, so the removal inside the loop can't
    // free it before the next one is found.
    for (sdf_ivk_uaHashInitIterator(&hash, &it); it.pCurrentElement; sdf_ivk_uaHashNext(&hash, &it))
    {
        auto* e = static_cast<Tracked*>(it.pCurrentElement->pElement);
        ++seen[e->name];
        if (e->name == "y" || e->name == "w")
        {
            Tracked key{e->name};
            ASSERT_TRUE(sdf_ivk_uaHashRemove(&hash, &key, nullptr));
            EXPECT_EQ(g_elementReleases[e->name], 0); // held by the iterator
        }
    }
    // The order of visits depends on the buckets, so only the number of visits per name is
    // compared.
    EXPECT_EQ(seen, (std::map<std::string, int>{{"w", 1}, {"x", 1}, {"y", 1}, {"z", 1}}));
    EXPECT_EQ(g_elementReleases["y"], 1);
    EXPECT_EQ(g_elementReleases["w"], 1);
    EXPECT_EQ(sdf_ivk_uaHashCount(&hash), 2u);

    sdf_ivk_uaHashInitIterator(&hash, &it);
    ASSERT_NE(it.pCurrentElement, nullptr);
    sdf_ivk_uaHashFreeIterator(&hash, &it); // stopping early gives the entry back
    EXPECT_EQ(it.pCurrentElement, nullptr);
}

// For "a" the sum is 0 * 16 + 97 = 97. The two long inputs carry bits into the top four, which the
// algorithm folds back and clears, so both results stay below 2^28.
TEST(ElfHash, SystemVValues)
{
    // The ELF hash of the System V ABI, by the reference algorithm.
    EXPECT_EQ(sdf_ivk_uaElfHash(nullptr), 0u);
    EXPECT_EQ(sdf_ivk_uaElfHash(""), 0u);
    EXPECT_EQ(sdf_ivk_uaElfHash("a"), 97u);
    EXPECT_EQ(sdf_ivk_uaElfHash("1-9401@127.0.0.18"), 39221432u);
    EXPECT_EQ(sdf_ivk_uaElfHash("abcdefghijklmnopqrstuvwxyz"), 147972106u);
}
