#include "qvplatform/secret_memory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The "VmFlags:" line of the mapping of /proc/self/smaps that holds address.
std::string MappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<unsigned long>(address);
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line))
    {
        unsigned long start = 0;
        unsigned long end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' '))
            inside = start <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}
} // namespace

TEST(SecretMemory, BlocksAreZeroedWritableAndLeftOutOfCoreDumps)
{
    void* block = QvSecretAlloc(100);
    ASSERT_NE(block, nullptr);
    const auto* bytes = static_cast<const unsigned char*>(block);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(bytes[i], 0);
    static_cast<char*>(block)[99] = 'x';
    const std::string flags = MappingFlags(block);
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    QvSecretFree(block, 100);
}

TEST(SecretMemory, NothingForNoSizeAndFreeingNullIsHarmless)
{
    EXPECT_EQ(QvSecretAlloc(0), nullptr);
    EXPECT_EQ(QvSecretAlloc(static_cast<size_t>(-1)), nullptr);
    QvSecretFree(nullptr, 10);
}

TEST(SecretMemory, WipeClearsEveryByte)
{
    char text[] = "wonderland";
    QvSecretWipe(text, sizeof(text) - 1);
    for (size_t i = 0; i + 1 < sizeof(text); ++i)
        EXPECT_EQ(text[i], '\0');
}
