/*
 * Tests ESL_String's shared text descriptors first and the block cache of ESL_String_Manager
 * second. The string tests watch ref_count(), capacity() and the text pointer to see when strings
 * share and when a change splits them. The cache tests start the manager themselves and compare
 * the recorded notify events and the statistics lines that stop prints. The death tests use no
 * fixture and run their steps in a child process.
 */
#include "ESL_String.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/ESL_String_Test_Support.h"
#include "qvplatform/win_debug.h"

namespace
{

class EslString : public ESL_String_Manager_Test
{
};

// Counts the strings attached to the shared empty descriptor: the probe attaches itself, and its
// own reference is taken off again. Tests compare differences, since other empty strings may
// exist.
ESL_INT32 empty_count()
{
    const ESL_String probe;
    return probe.ref_count() - 1; // without the probe itself
}

} // namespace

TEST_F(EslString, CopiesShareUntilOneIsChanged)
{
    ESL_String a("hello");
    ESL_String b(a);
    EXPECT_EQ(a.ref_count(), 2);
    EXPECT_EQ(a.c_str(), b.c_str());
    // Writing through b must first give it a descriptor of its own, which drops a back to one
    // reference.
    b += " world";
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "hello world");
    EXPECT_EQ(a.ref_count(), 1);
    EXPECT_EQ(b.ref_count(), 1);
    EXPECT_NE(a.c_str(), b.c_str());
}

TEST_F(EslString, EmptyTextAttachesTheSharedEmptyDescriptor)
{
    const ESL_INT32 before = empty_count();
    ESL_String s("text");
    EXPECT_EQ(empty_count(), before);
    s = "";
    // s has left its own descriptor and now holds one more reference to the shared one.
    EXPECT_EQ(empty_count(), before + 1);
    EXPECT_EQ(s.length(), 0u);
    // Emptying a string that is already empty must neither attach it twice nor detach it, so the
    // count stays at before + 1.
    s = "";
    s.clear();
    s.reset();
    EXPECT_EQ(empty_count(), before + 1);
    // A null pointer counts as empty text, both in assignment and in comparison.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(empty_count(), before + 1);
    EXPECT_TRUE(s == static_cast<const char*>(nullptr));
    EXPECT_TRUE(s == "");
}

TEST_F(EslString, ReserveConstructorAlwaysMakesAUniqueDescriptor)
{
    const ESL_String zero(0);
    // The text and its NUL are rounded up to a multiple of four: 0 + 1 gives 4 bytes and room for
    // 3 characters, 10 + 1 gives 12 and 11, 20 + 1 gives 24 and 23.
    EXPECT_EQ(zero.capacity(), 3u);
    // One reference: even with no text this constructor does not attach to the shared empty
    // descriptor, so the reserved room can be written to.
    EXPECT_EQ(zero.ref_count(), 1);
    const ESL_String some(10);
    EXPECT_EQ(some.capacity(), 11u);
    const ESL_String with_text("ab", 20);
    EXPECT_STREQ(with_text.c_str(), "ab");
    EXPECT_EQ(with_text.capacity(), 23u);
}

TEST_F(EslString, FormatGrowsByDoubling)
{
    ESL_String s;
    const std::string text(200, 'f');
    s.format("%s", text.c_str());
    EXPECT_EQ(s.length(), 200u);
    // 200 characters and the NUL need 201 bytes; doubling from 64 goes through 128 to 256, which
    // leaves 255 for text.
    EXPECT_EQ(s.capacity(), 255u);
    EXPECT_EQ(std::string(s.c_str()), text);

    ESL_String small;
    small.format("%d", 5);
    // One digit fits the first step of 64 bytes; the 101 bytes needed next take it to 128.
    EXPECT_EQ(small.capacity(), 63u);
    small.format("%s", std::string(100, 'x').c_str());
    EXPECT_EQ(small.capacity(), 127u);
}

TEST_F(EslString, FormatOnASharedStringLeavesTheCopy)
{
    ESL_String a("original");
    ESL_String b(a);
    b.format("%s-%u", "new", 7u);
    EXPECT_STREQ(a.c_str(), "original");
    EXPECT_STREQ(b.c_str(), "new-7");
}

TEST_F(EslString, TrimRemovesBlanksAtBothEnds)
{
    ESL_String s("  inner text \r\n");
    s.trim();
    EXPECT_STREQ(s.c_str(), "inner text");
    // With nothing but blanks, the search from either end must stop at the edge of the text and
    // leave it empty.
    ESL_String blanks(" \t\r\n ");
    blanks.trim();
    EXPECT_EQ(blanks.length(), 0u);
    ESL_String shared(" x ");
    ESL_String copy(shared);
    copy.trim();
    EXPECT_STREQ(copy.c_str(), "x");
    EXPECT_STREQ(shared.c_str(), " x ");
    // Where char is signed, 0xE9 is negative; it must count as text and not as a blank.
    ESL_String high("\xe9t\xe9");
    high.trim();
    EXPECT_STREQ(high.c_str(), "\xe9t\xe9");
}

TEST_F(EslString, AppendAndAssignHandleOwnText)
{
    ESL_String s("abc");
    // The source is the string's own buffer, so growing must not drop the old text before it is
    // copied.
    s += s;
    EXPECT_STREQ(s.c_str(), "abcabc");
    // Takes "bc" from offset 1 of "abcabc", again out of the buffer that is being extended.
    s.append(s.c_str() + 1, 2);
    EXPECT_STREQ(s.c_str(), "abcabcbc");
    // Source and target overlap: without its first three characters "abcabcbc" becomes "abcbc".
    s = s.c_str() + 3;
    EXPECT_STREQ(s.c_str(), "abcbc");
    s += 'x';
    // Appending a null pointer adds nothing.
    s += static_cast<const char*>(nullptr);
    EXPECT_STREQ(s.c_str(), "abcbcx");
    s.assign("12345", 3);
    EXPECT_STREQ(s.c_str(), "123");
    const ESL_String joined = ESL_String("left-") + "right";
    EXPECT_STREQ(joined.c_str(), "left-right");
}

TEST_F(EslString, ComparisonAndCase)
{
    ESL_String s("MiXed 1");
    EXPECT_TRUE(s == "MiXed 1");
    EXPECT_TRUE(s != "mixed 1");
    EXPECT_TRUE(s == ESL_String("MiXed 1"));
    ESL_String copy(s);
    // The copy shares its descriptor with s, so changing case has to split them first; s is
    // checked at the end.
    copy.to_lower();
    EXPECT_STREQ(copy.c_str(), "mixed 1");
    copy.to_upper();
    EXPECT_STREQ(copy.c_str(), "MIXED 1");
    EXPECT_STREQ(s.c_str(), "MiXed 1");
}

TEST_F(EslString, ClearKeepsCapacityAndUnshares)
{
    ESL_String a("some text");
    ESL_String b(a);
    b.clear();
    EXPECT_EQ(b.length(), 0u);
    // Unlike assigning "", clear on a shared text gives b a private empty descriptor with the
    // capacity of a.
    EXPECT_EQ(b.capacity(), a.capacity());
    EXPECT_STREQ(a.c_str(), "some text");
    EXPECT_EQ(b.ref_count(), 1);
}

TEST_F(EslString, LoadFromFileStopsAtAnEmbeddedNul)
{
    // Without QV_TEST_TMP the file goes to /tmp with the process id in its name, so that parallel
    // runs do not meet.
    const char* dir = getenv("QV_TEST_TMP");
    std::string path = std::string(dir ? dir : "/tmp") + "/esl_string_nul.bin";
    if (dir == nullptr)
        path = "/tmp/esl_string_nul_" + std::to_string(getpid()) + ".bin";
    else
        std::system(("mkdir -p '" + std::string(dir) + "'").c_str());
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The length is given because the literal holds a NUL in its middle.
    fwrite("ab\0cd", 1, 5, file);
    fclose(file);

    ESL_String s("old");
    EXPECT_TRUE(s.load_from_file(path.c_str()));
    EXPECT_EQ(s.length(), 2u);
    EXPECT_STREQ(s.c_str(), "ab");
    remove(path.c_str());
    // A failed load empties the string, whereas ESL_String_List::load_lines keeps its old content.
    EXPECT_FALSE(s.load_from_file(path.c_str()));
    EXPECT_EQ(s.length(), 0u);
}

TEST_F(EslString, HashAndCopies)
{
    EXPECT_EQ(ESL_String::hash(""), 0u);
    // Each step multiplies by 5 and adds the byte: 97 * 5 + 98 = 583.
    EXPECT_EQ(ESL_String::hash("ab"), 97u * 5 + 98);
    // The byte 0xFF is added as -1, which wraps to the largest 32-bit value; unsigned bytes would
    // give 255.
    EXPECT_EQ(ESL_String::hash("\xff"), 0xFFFFFFFFu); // signed bytes
    char buffer[8];
    // The size includes the NUL, so 8 bytes take 7 characters.
    ESL_String::copy_bounded(buffer, "0123456789", sizeof(buffer));
    EXPECT_STREQ(buffer, "0123456");
    ESL_String::copy_max(buffer, "0123456789", 3, sizeof(buffer));
    EXPECT_STREQ(buffer, "012");
    // The smaller limit wins: 20 characters are allowed, but the buffer has room for 7.
    ESL_String::copy_max(buffer, "0123456789", 20, sizeof(buffer));
    EXPECT_STREQ(buffer, "0123456");
}

TEST_F(EslString, ThreadsCopyAndDropOneString)
{
    const ESL_String shared("shared between threads");
    std::vector<std::thread> threads;
    // Four threads take and drop references to one descriptor 5000 times each, so a lost update of
    // the count would show as a final value other than 1 or as damaged text.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared] {
            for (int i = 0; i < 5000; ++i)
            {
                ESL_String copy(shared);
                ESL_String another;
                another = copy;
                if (i % 100 == 0)
                    another += "!"; // a private descriptor now and then
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(shared.ref_count(), 1);
    EXPECT_STREQ(shared.c_str(), "shared between threads");
}

// ---- the block cache ----------------------------------------------------------

namespace
{

// The notify callback has no context argument, so it reaches the fixture's vector through this
// pointer, which SetUp sets for each test.
std::vector<std::pair<int, ESL_UINT32>>* events_;

void record_event(int event, void*, ESL_UINT32 size)
{
    events_->push_back({event, size});
}

void record_line(const char* text, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

class EslStringManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        events_ = &events;
        QvSetDebugOutputSink(record_line, &lines, FALSE);
        ESL_String_Manager::start();
    }
    void TearDown() override
    {
        // Taken off first, so that the flush inside stop is not recorded.
        ESL_String_Manager::set_memory_notify(nullptr);
        // Some tests stop the manager themselves to read its statistics.
        if (ESL_String_Manager::active())
            ESL_String_Manager::stop();
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    }

    std::vector<std::pair<int, ESL_UINT32>> events;
    std::vector<std::string> lines;
};

} // namespace

TEST_F(EslStringManager, SmallBlocksAreServedAgainFromTheCache)
{
    ESL_String_Manager::set_memory_notify(record_event);
    // 316 is the largest size that is cached.
    void* first = ESL_String_Manager::allocate(316);
    ESL_String_Manager::release(first, 316);
    void* second = ESL_String_Manager::allocate(316);
    EXPECT_EQ(second, first);
    ESL_String_Manager::release(second, 316);
    using E = ESL_String_Manager;
    // No Released_To_Heap appears: the block stays in the cache after both releases.
    const std::vector<std::pair<int, ESL_UINT32>> expected = {
        {E::Allocated_From_Heap, 316}, {E::Put_Into_Cache, 316}, {E::Taken_From_Cache, 316}, {E::Put_Into_Cache, 316}};
    EXPECT_EQ(events, expected);
}

TEST_F(EslStringManager, BigBlocksBypassTheCache)
{
    ESL_String_Manager::set_memory_notify(record_event);
    // 320 is the first size past the cache limit, so it goes straight to the heap and back.
    void* big = ESL_String_Manager::allocate(320);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
    ESL_String_Manager::release(big, 320);
    using E = ESL_String_Manager;
    const std::vector<std::pair<int, ESL_UINT32>> expected = {{E::Allocated_From_Heap, 320},
                                                              {E::Released_To_Heap, 320}};
    EXPECT_EQ(events, expected);
    ESL_String_Manager::set_memory_notify(nullptr);
    ESL_String_Manager::stop();
    // ASSERT, because the lines below index into the vector.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], " total allocations: 1\n");
    EXPECT_EQ(lines[2], " big allocations:   1\n");
    EXPECT_EQ(lines[3], " cache hits:        0 (0%)\n");
}

// With no allocations the percentage must come out as 0 without a division by zero.
TEST_F(EslStringManager, StatisticsWithoutAllocations)
{
    ESL_String_Manager::stop();
    const std::vector<std::string> expected = {"String manager statistics:\n", " total allocations: 0\n",
                                               " big allocations:   0\n", " cache hits:        0 (0%)\n"};
    EXPECT_EQ(lines, expected);
}

TEST_F(EslStringManager, StatisticsCountHitsInPercent)
{
    // The first block comes from the heap and the next three rounds reuse it: 3 hits of 4 are 75%.
    for (int i = 0; i < 4; ++i)
        ESL_String_Manager::release(ESL_String_Manager::allocate(8), 8);
    ESL_String_Manager::stop();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], " total allocations: 4\n");
    EXPECT_EQ(lines[3], " cache hits:        3 (75%)\n");
}

TEST_F(EslStringManager, FlushGivesCachedBlocksBack)
{
    ESL_String_Manager::release(ESL_String_Manager::allocate(40), 40);
    // Set after the block went into the cache, so the flush is the only event recorded.
    ESL_String_Manager::set_memory_notify(record_event);
    ESL_String_Manager::flush_cache();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, ESL_String_Manager::Released_To_Heap);
    EXPECT_EQ(events[0].second, 40u);
}

TEST_F(EslStringManager, ThrowingNotifyIsReportedAndSwallowed)
{
    // Records the assertion text and answers IDIGNORE, so that the run goes on after the report.
    QV_MESSAGE_BOX_HANDLER previous = QvSetMessageBoxHandler(
        [](HWND, const char* text, const char*, UINT, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(text);
            return IDIGNORE;
        },
        &lines);
    ESL_String_Manager::set_memory_notify([](int, void*, ESL_UINT32) { throw 1; });
    // The callback throws during this call, yet the caller still gets its block.
    void* block = ESL_String_Manager::allocate(12);
    // Removed before the release, which would otherwise notify, throw and report a second time.
    ESL_String_Manager::set_memory_notify(nullptr);
    ESL_String_Manager::release(block, 12);
    QvSetMessageBoxHandler(previous, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // '0' is the condition text that notify passes from its catch block.
    EXPECT_NE(lines[0].find("Condition: '0'"), std::string::npos);
}

TEST(EslStringManagerDeathTest, OverwrittenGuardWordStopsTheProcess)
{
    // This style runs the test program anew for the child, so the child does not inherit a forked
    // copy of running threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(nullptr, nullptr);
            ESL_String_Manager::start();
            char* block = static_cast<char*>(ESL_String_Manager::allocate(8));
            memset(block, 'y', 9); // one byte into the guard ('x' is the guard byte)
            ESL_String_Manager::release(block, 8);
        },
        "Condition: '\\*\\(ESL_UINT32\\*\\)\\(p \\+ size\\) == 0x78787878'(.|\n)*Memory check failed");
}

// The block's size word holds 8, so releasing it as 12 fails at that word, before the guard word
// is looked up at the wrong place.
TEST(EslStringManagerDeathTest, WrongSizeOnReleaseStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            QvSetMessageBoxHandler(nullptr, nullptr);
            ESL_String_Manager::start();
            void* block = ESL_String_Manager::allocate(8);
            ESL_String_Manager::release(block, 12);
        },
        "Condition: '\\*\\(ESL_UINT32\\*\\)\\(p - 4\\) == size'");
}
