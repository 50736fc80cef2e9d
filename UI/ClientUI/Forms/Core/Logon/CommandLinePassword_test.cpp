#include "CommandLinePassword.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// An argument area as the kernel lays it out: the texts back to back, each
// ending in a zero byte.
class TArgumentArea final
{
public:
    explicit TArgumentArea(const std::vector<std::string>& arguments)
    {
        for (const std::string& argument : arguments)
        {
            FOffsets.push_back(FBytes.size());
            FBytes.insert(FBytes.end(), argument.begin(), argument.end());
            FBytes.push_back('\0');
        }
        for (size_t offset : FOffsets)
            FArgv.push_back(FBytes.data() + offset);
        FArgv.push_back(nullptr);
    }
    int Argc() const { return static_cast<int>(FOffsets.size()); }
    char** Argv() { return FArgv.data(); }
    // The whole area with zero bytes shown as "|".
    std::string Text() const
    {
        std::string text(FBytes.begin(), FBytes.end());
        for (char& c : text)
            if (c == '\0')
                c = '|';
        return text;
    }

private:
    std::vector<char> FBytes;
    std::vector<size_t> FOffsets;
    std::vector<char*> FArgv;
};
} // namespace

TEST(CommandLinePassword, TakesThePasswordAndOverwritesItInTheArgumentArea)
{
    struct Case
    {
        std::vector<std::string> Arguments;
        const char* Taken;
        const char* AreaAfter;
    };
    const Case cases[] = {
        {{"QVUser", "u=pbx", "n=alice", "p=wonderland"}, "wonderland", "QVUser|u=pbx|n=alice|p=|||||||||||"},
        // The last item wins, as the log-on reads it; every one is cleared.
        {{"QVUser", "P=first", "p=second", "new"}, "second", "QVUser|P=||||||p=|||||||new|"},
        {{"QVUser", "p=", "n=p=x"}, "", "QVUser|p=|n=p=x|"},
        {{"QVUser", "u=pbx"}, "", "QVUser|u=pbx|"},
        // The program's own name is never an item.
        {{"p=name"}, "", "p=name|"},
    };
    for (const Case& c : cases)
    {
        ForgetCommandLinePassword();
        TArgumentArea area(c.Arguments);
        TakeCommandLinePassword(area.Argc(), area.Argv());
        EXPECT_EQ(CommandLinePassword().View(), QString::fromUtf8(c.Taken)) << c.AreaAfter;
        EXPECT_EQ(area.Text(), c.AreaAfter);
    }
    ForgetCommandLinePassword();
    EXPECT_TRUE(CommandLinePassword().IsEmpty());
}

TEST(SecretText, HoldsReplacesAndClearsTheText)
{
    TSecretText text;
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(text.View().isNull());
    text.Assign(u"wonderland");
    EXPECT_EQ(text.View(), QStringLiteral("wonderland"));
    EXPECT_EQ(text.Length(), 10);
    // A view of itself: the copy is made before the old block goes.
    const QString view = text.View();
    text.Assign(view);
    EXPECT_EQ(text.View(), QStringLiteral("wonderland"));
    EXPECT_EQ(text.View().toUtf8(), QByteArray("wonderland"));
    text.Assign(u"\u00e4\u00f6");
    EXPECT_EQ(text.View(), QString::fromUtf8("\xc3\xa4\xc3\xb6"));
    text.Clear();
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_TRUE(text.View().isEmpty());
}
