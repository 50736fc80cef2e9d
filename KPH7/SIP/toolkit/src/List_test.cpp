#include "sdf/sdf_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> g_released;
void release(Sdf_ty_pvoid e)
{
    g_released.push_back(*static_cast<std::string*>(e));
    delete static_cast<std::string*>(e);
}

std::vector<std::string> contents(const Sdf_ty_slist& list)
{
    std::vector<std::string> out;
    Sdf_ty_u32bit size = 0;
    sdf_listSizeOf(&list, &size, nullptr);
    for (Sdf_ty_u32bit i = 0; i < size; ++i)
    {
        Sdf_ty_pvoid e = nullptr;
        EXPECT_TRUE(sdf_listGetAt(&list, i, &e, nullptr));
        out.push_back(*static_cast<std::string*>(e));
    }
    return out;
}
} // namespace

TEST(SdfList, KeepsOrderAndReleasesWhatItDeletes)
{
    g_released.clear();
    Sdf_ty_slist list{};
    ASSERT_TRUE(sdf_listInit(&list, release, nullptr));
    ASSERT_TRUE(sdf_listAppend(&list, new std::string("b"), nullptr));
    ASSERT_TRUE(sdf_listPrepend(&list, new std::string("a"), nullptr));
    ASSERT_TRUE(sdf_listAppend(&list, new std::string("d"), nullptr));
    ASSERT_TRUE(sdf_listInsertAt(&list, 2, new std::string("c"), nullptr));
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "b", "c", "d"}));

    Sdf_st_error err{};
    Sdf_ty_pvoid e = nullptr;
    EXPECT_FALSE(sdf_listGetAt(&list, 4, &e, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
    EXPECT_FALSE(sdf_listInsertAt(&list, 6, nullptr, &err));

    ASSERT_TRUE(sdf_listDeleteAt(&list, 1, nullptr));
    EXPECT_EQ(g_released, std::vector<std::string>{"b"});
    ASSERT_TRUE(sdf_listRemoveAt(&list, 2, &e, nullptr)); // taken out, not released
    EXPECT_EQ(*static_cast<std::string*>(e), "d");
    delete static_cast<std::string*>(e);
    ASSERT_TRUE(sdf_listAppend(&list, new std::string("e"), nullptr)); // the tail moved right
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "c", "e"}));
    ASSERT_TRUE(sdf_listDeleteAll(&list, nullptr));
    EXPECT_EQ(g_released, (std::vector<std::string>{"b", "a", "c", "e"}));
    EXPECT_EQ(list.size, 0u);
}
