/*
 * Checks how exceptions format and share their messages, how the Win32 variant captures the error
 * code, and what ESL_Malloc_Allocator does when the heap fails. For the last part the fixture
 * installs failing_heap, where failures_left sets how many calls return null before malloc serves
 * again. Debug output is collected in lines_, which tells a silent retry from a reported failure.
 */
#include "ESL_Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ESL_Malloc_Allocator.h"
#include "ESL_Malloc_Allocator_Heap.h"
#include "testing/ESL_String_Test_Support.h"
#include "qvplatform/win32.h"

namespace
{

class EslException : public ESL_String_Manager_Test
{
};

} // namespace

TEST_F(EslException, FormatsItsMessageAndCopiesShareIt)
{
    try
    {
        throw ESL_Exception("code %d in %s", 7, "call");
    }
    catch (const ESL_Exception& e)
    {
        EXPECT_STREQ(e.what(), "code 7 in call");
        const ESL_Exception copy(e);
        EXPECT_EQ(copy.what(), e.what()); // same characters: the string is shared
    }
    EXPECT_STREQ(ESL_Exception().what(), "");
    EXPECT_STREQ(ESL_Out_Of_Memory().what(), "");
}

TEST_F(EslException, Win32ErrorKeepsTheCodeThatPrecededIt)
{
    SetLastError(5);
    const ESL_Win32_Error e("Open failed for %s", "x.ini");
    EXPECT_EQ(e.code(), 5u);
    const std::string text = e.what();
    // Searching backwards from position 0 makes this a prefix test; the system's description after
    // it depends on the language and is not compared.
    EXPECT_EQ(text.rfind("Open failed for x.ini, 5 - ", 0), 0u) << text;
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
}

TEST_F(EslException, Win32ErrorWithoutSystemTextShowsTheCode)
{
    // The system has no text for this code, so the message stops after the number; 0x7FFFFFF1 is
    // 2147483633 in decimal.
    SetLastError(0x7FFFFFF1u);
    const ESL_Win32_Error e("Wait");
    EXPECT_STREQ(e.what(), "Wait, 2147483633");
}

TEST_F(EslException, Win32ErrorKeepsALineBreakInsideTheMessage)
{
    SetLastError(8);
    // Trimming touches only the ends of the finished message, so the caller's line break in the
    // middle stays.
    const ESL_Win32_Error e("Thread creation failed\n");
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("Thread creation failed\n, 8 - ", 0), 0u) << text;
}

TEST_F(EslException, CaughtAsTheBaseClass)
{
    bool caught = false;
    try
    {
        throw ESL_Out_Of_Memory();
    }
    catch (const ESL_Exception&)
    {
        caught = true;
    }
    EXPECT_TRUE(caught);
}

namespace
{

int failures_left;
int heap_calls;

void* failing_heap(size_t size)
{
    ++heap_calls;
    if (failures_left > 0)
    {
        --failures_left;
        return nullptr;
    }
    return malloc(size);
}

void record_exception_line(const char* text, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

class EslMallocAllocator : public ESL_String_Manager_Test
{
protected:
    void SetUp() override
    {
        ESL_String_Manager_Test::SetUp();
        QvSetDebugOutputSink(record_exception_line, &lines_, FALSE);
        previous_ = ESL_Set_Heap_Function(failing_heap);
        heap_calls = 0;
    }
    void TearDown() override
    {
        // Undone before the base teardown, which then runs with the previous heap function, and
        // before lines_ is destroyed, since the sink holds its address.
        ESL_Set_Heap_Function(previous_);
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
        ESL_String_Manager_Test::TearDown();
    }

    std::vector<std::string> lines_;
    ESL_Heap_Function previous_ = nullptr;
};

} // namespace

TEST_F(EslMallocAllocator, RetriesOnceAfterFlushingTheStringCache)
{
    // A cached block that the flush must give back to the heap.
    void* cached = ESL_String_Manager::allocate(16);
    ESL_String_Manager::release(cached, 16);
    std::vector<int> events;
    // The callback captures nothing, so it reaches the local vector through a static pointer.
    static std::vector<int>* seen;
    seen = &events;
    ESL_String_Manager::set_memory_notify([](int event, void*, ESL_UINT32) { seen->push_back(event); });

    // Set after the block is cached, so the failure hits allocate(100): the first call returns
    // null, the cache is flushed and the second call succeeds, hence two heap calls.
    failures_left = 1;
    heap_calls = 0;
    void* block = ESL_Malloc_Allocator::allocate(100);
    // Removed before the assertions, because a failed ASSERT leaves the test and destroys events.
    ESL_String_Manager::set_memory_notify(nullptr);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(heap_calls, 2);
    EXPECT_TRUE(lines_.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], ESL_String_Manager::Released_To_Heap);
    ESL_Malloc_Allocator::free(block);
}

TEST_F(EslMallocAllocator, SecondFailureThrowsOutOfMemory)
{
    // Both the first attempt and the retry fail, which uses up the count and leads to one logged
    // line and the exception.
    failures_left = 2;
    EXPECT_THROW(ESL_Malloc_Allocator::allocate(100), ESL_Out_Of_Memory);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "ESL_Malloc_Allocator, allocation of 100 bytes failed\n");
    ESL_Malloc_Allocator::free(nullptr);
}
