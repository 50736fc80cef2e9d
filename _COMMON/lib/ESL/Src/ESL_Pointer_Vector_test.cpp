/*
 * Checks growth, slot reuse and ownership in the pointer vectors, and the ownership rules of
 * ESL_Auto_Ptr. The untyped base class is tested with the addresses of four dummy integers, the
 * owning templates with Tracked objects that count their deletions. Failed checks are observed
 * through a message box handler or a death test.
 */
#include "ESL_Pointer_Vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "ESL_Auto_Ptr.h"
#include "qvplatform/win_debug.h"

namespace
{

int a_, b_, c_, d_;
void* const a = &a_;
void* const b = &b_;
void* const c = &c_;
void* const d = &d_;

// Fills the vector to its capacity and adds one element more, which forces exactly one growth.
ESL_UINT32 capacity_after_growing(ESL_Pointer_Vector_Base& v)
{
    while (v.size() < v.capacity())
        v.push_back(a);
    v.push_back(a);
    return v.capacity();
}

// Counts its deletions.
struct Tracked
{
    explicit Tracked(int* deletions) : deletions_(deletions) {}
    ~Tracked() { ++*deletions_; }
    int* deletions_;
};

} // namespace

TEST(EslPointerVector, GrowthDoublesTheStep)
{
    ESL_Pointer_Vector_Base v(16);
    EXPECT_EQ(v.capacity(), 0u);
    v.push_back(a);
    EXPECT_EQ(v.capacity(), 16u);
    // 16 + 32 = 48, then 48 + 64 = 112 and 112 + 128 = 240. The last growth came with element 113.
    EXPECT_EQ(capacity_after_growing(v), 48u);
    EXPECT_EQ(capacity_after_growing(v), 112u);
    EXPECT_EQ(capacity_after_growing(v), 240u);
    EXPECT_EQ(v.size(), 113u);
}

TEST(EslPointerVector, ReserveSetsExactCapacityAndKeepsTheStep)
{
    ESL_Pointer_Vector_Base v(16);
    v.reserve(10);
    EXPECT_EQ(v.capacity(), 10u);
    // reserve leaves the step at 16, so the growth gives 10 + 16 = 26; a reserve that had used up
    // a step would show 42.
    EXPECT_EQ(capacity_after_growing(v), 26u);
    EXPECT_EQ(capacity_after_growing(v), 58u); // the step became 32
    v.reserve(5);
    EXPECT_EQ(v.capacity(), 58u);
}

TEST(EslPointerVector, InsertReusesAFreedSlot)
{
    ESL_Pointer_Vector_Base v;
    EXPECT_EQ(v.push_back(a), 0u);
    EXPECT_EQ(v.push_back(b), 1u);
    EXPECT_EQ(v.push_back(c), 2u);
    v.remove(b);
    // The size still counts the emptied slot, so c keeps index 2.
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1], nullptr);
    EXPECT_EQ(v.insert(d), 1u);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1], d);
    // No null slot is left, so insert appends.
    EXPECT_EQ(v.insert(b), 3u);
}

TEST(EslPointerVector, CompactDropsNullSlotsInOrder)
{
    ESL_Pointer_Vector_Base v;
    v.push_back(a);
    v.push_back(nullptr);
    v.push_back(b);
    v.push_back(nullptr);
    v.compact();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], a);
    EXPECT_EQ(v[1], b);
    v.clear();
    EXPECT_EQ(v.size(), 0u);
    // Four pushes needed room for 4, and neither compact nor clear gives memory back.
    EXPECT_GE(v.capacity(), 4u);
}

TEST(EslPointerVector, RemovingAnAbsentPointerIsReported)
{
    std::vector<std::string> boxes;
    QV_MESSAGE_BOX_HANDLER previous = QvSetMessageBoxHandler(
        [](HWND, const char* text, const char*, UINT, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(text);
            // Answering "ignore" lets the process continue after the assertion.
            return IDIGNORE;
        },
        &boxes);
    ESL_Pointer_Vector_Base v;
    v.push_back(a);
    v.remove(b);
    // Put back before the checks: a failing ASSERT leaves the function, and the handler would go
    // on using the destroyed boxes.
    QvSetMessageBoxHandler(previous, nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Condition: '0'"), std::string::npos);
    EXPECT_EQ(v[0], a);
}

TEST(EslPointerVectorDeathTest, IndexPastTheSizeStopsTheProcess)
{
    // Runs the statement in a freshly started process instead of a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(nullptr, nullptr);
            ESL_Pointer_Vector_Base v;
            v.push_back(a);
            (void)v[1];
        },
        "Condition: 'index < size_'(.|\n)*Memory check failed");
}

TEST(EslPointerVector, OwningVectorDeletesOnlyNonNullElements)
{
    int deletions = 0;
    {
        ESL_Pointer_Vector<Tracked> v(true);
        v.push_back(new Tracked(&deletions));
        v.push_back(nullptr);
        Tracked* removed = new Tracked(&deletions);
        v.push_back(removed);
        v.push_back(new Tracked(&deletions));
        v.remove(removed);
        // remove deletes the element and nulls its slot, so the destructor deletes just the two
        // others: 1 + 2 = 3.
        EXPECT_EQ(deletions, 1);
        EXPECT_EQ(v[2], nullptr);
    }
    EXPECT_EQ(deletions, 3);
}

TEST(EslPointerVector, NonOwningVectorLeavesElements)
{
    int deletions = 0;
    // Lives on the stack, so its own destructor counts too, but after the check below.
    Tracked kept(&deletions);
    {
        ESL_Pointer_Vector<Tracked> v;
        v.push_back(&kept);
        v.remove(&kept);
    }
    EXPECT_EQ(deletions, 0);
}

TEST(EslAutoPtr, DeletesOnDestructionAndReplacement)
{
    int deletions = 0;
    {
        ESL_Auto_Ptr<Tracked> p(new Tracked(&deletions));
        p = new Tracked(&deletions);
        EXPECT_EQ(deletions, 1);
        // release gives up ownership: p is null and the caller has to delete the object.
        Tracked* taken = p.release();
        EXPECT_EQ(p.get(), nullptr);
        delete taken;
        EXPECT_EQ(deletions, 2);
        p = new Tracked(&deletions);
        EXPECT_EQ(p->deletions_, &deletions);
    }
    EXPECT_EQ(deletions, 3);
}
