#include "qvplatform/console_keys.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{

class ConsoleKeysOnATerminal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        keys_ = QvOpenConsoleKeys(slave_);
        ASSERT_NE(keys_, nullptr);
    }
    void TearDown() override
    {
        QvCloseConsoleKeys(keys_);
        close(master_);
        close(slave_);
    }

    std::vector<int> keys_of(const std::string& typed, size_t count)
    {
        EXPECT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        std::vector<int> got;
        while (got.size() < count)
            got.push_back(QvReadConsoleKey(keys_));
        return got;
    }

    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    QvConsoleKeys* keys_ = nullptr;
};

TEST_F(ConsoleKeysOnATerminal, RawModeWhileOpenAndRestoredAtClose)
{
    EXPECT_TRUE(QvConsoleKeysIsTerminal(keys_));
    termios now{};
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(now.c_lflag & ISIG, 0u) << "Ctrl+C still raises SIGINT";
    QvCloseConsoleKeys(keys_);
    keys_ = nullptr;
    ASSERT_EQ(tcgetattr(slave_, &now), 0);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
}

TEST_F(ConsoleKeysOnATerminal, EscapeSequencesBecomeScanCodes)
{
    struct Case
    {
        const char* typed;
        int scan;
    } cases[] = {{"\x1b[A", 0x48}, {"\x1b[B", 0x50}, {"\x1b[D", 0x4B}, {"\x1b[C", 0x4D}, {"\x1b[3~", 0x53},
                 {"\x1b[H", 0x47}, {"\x1bOF", 0x4F}, {"\x1b[2~", 0x52}, {"\x1b[5~", 0x49}, {"\x1b[6~", 0x51},
                 {"\x1bOP", 0x3B}, {"\x1b[24~", 0x86}, {"\x1b[1;2A", 0x48}};
    for (const Case& c : cases)
        EXPECT_EQ(keys_of(c.typed, 2), (std::vector<int>{0xE0, c.scan})) << c.typed + 1;
}

TEST_F(ConsoleKeysOnATerminal, PlainKeysEraseEnterAndALoneEscape)
{
    EXPECT_EQ(keys_of("a\x7f\r", 3), (std::vector<int>{'a', 0x08, 0x0D}));
    EXPECT_EQ(keys_of("\x1b", 1), (std::vector<int>{0x1B}));
    EXPECT_EQ(keys_of("\x1bx", 2), (std::vector<int>{0x1B, 'x'}));
    EXPECT_FALSE(QvConsoleKeyWaiting(keys_));
}

TEST(ConsoleKeysOnAStream, LinesEndAsEnterAndTheEndFails)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    QvConsoleKeys* keys = QvOpenConsoleKeys(fds[0]);
    ASSERT_NE(keys, nullptr);
    EXPECT_FALSE(QvConsoleKeysIsTerminal(keys));
    EXPECT_FALSE(QvConsoleKeyWaiting(keys));
    const std::string text = "dg\nh\r\n";
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(QvReadConsoleKey(keys));
    EXPECT_EQ(got, (std::vector<int>{'d', 'g', 0x0D, 'h', 0x0D}));
    EXPECT_TRUE(QvConsoleKeyWaiting(keys)) << "the end is reported as waiting";
    EXPECT_EQ(QvReadConsoleKey(keys), -1);
    QvCloseConsoleKeys(keys);
    close(fds[0]);
}

} // namespace
