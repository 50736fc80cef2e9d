/*
 * Tests how environment variables decide which levels a named log writes, and how a written line
 * looks. The mask tests set variables first and then build a factory, or call Configure on an
 * existing one, because changes reach the masks at those points. The line tests add a temporary
 * file and a UTC zone to the same fixture, write through an IDLog and read the file back.
 * Environment, log file and zone belong to the whole process, so TearDown clears or restores them.
 */
#include "KP_Named_Log.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "KP_Fake_Clock.h"

namespace
{

// Sets the named-log variables for one test and removes them after.
class KPNamedLog : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (const std::string& name : set_)
            unsetenv(name.c_str());
    }
    void set(const std::string& name, const std::string& value)
    {
        setenv(name.c_str(), value.c_str(), 1);
        set_.push_back(name);
    }

private:
    std::vector<std::string> set_;
};

TEST_F(KPNamedLog, DefaultLevelComesFromItsVariableInAnyCase)
{
    static const struct
    {
        const char* value;   // null: unset
        // Each level adds one low bit to those before it: 1 error, 3 warning, 7 info, 15 diag, 31
        // debug. Unrecognised text, such as "warn", gives 7, the same as unset.
        ESL_UINT32 mask;
    } cases[] = {
        {nullptr, 7},   {"warning", 3}, {"ERROR", 1}, {"Info", 7}, {"diag", 15},
        {"DEBUG", 31},  {"verbose", 7}, {"", 7},      {"warn", 7},
    };
    for (const auto& c : cases)
    {
        if (c.value)
            set("KP_Log_DefaultLevel", c.value);
        else
            unsetenv("KP_Log_DefaultLevel");
        // Built inside the loop so that each row's value is read afresh.
        KP::DefLogFactory factory;
        EXPECT_EQ(c.mask, factory.DefaultMask()) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(c.mask, factory.MaskOf("Unlisted")) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(KPNamedLog, ListedGroupsLogEverythingUnlessTheirOwnVariableSaysOtherwise)
{
    set("KP_Log_DebugGroups", "SIP,Timer");
    set("KP_Log_Timer", "error");
    KP::DefLogFactory factory;
    EXPECT_FALSE(factory.AllGroups());
    EXPECT_EQ(31u, factory.MaskOf("SIP"));
    // Its own variable beats the listing, so 1 and not 31.
    EXPECT_EQ(1u, factory.MaskOf("Timer"));
    EXPECT_EQ(7u, factory.MaskOf("UI"));
}

TEST_F(KPNamedLog, AllAnywhereInTheListGivesEveryLogEverything)
{
    set("KP_Log_DefaultLevel", "ERROR");
    set("KP_Log_SIP", "WARNING");
    for (const char* list : {"all", "SIP,ALL", "Timer,aLL,SIP"})
    {
        set("KP_Log_DebugGroups", list);
        KP::DefLogFactory factory;
        EXPECT_TRUE(factory.AllGroups()) << list;
        // Here the list wins: the log's own WARNING would give 3.
        EXPECT_EQ(31u, factory.MaskOf("SIP")) << list;
        EXPECT_EQ(31u, factory.MaskOf("Anything")) << list;
    }
}

TEST_F(KPNamedLog, ReconfiguringGivesTheLogsOfTheFactoryTheirNewMasks)
{
    KP::DefLogFactory factory;
    KP::Log* log = factory.GetLog("reconfigured");
    EXPECT_EQ(7u, log->mask());
    set("KP_Log_DebugGroups", "reconfigured");
    set("KP_Log_reconfigured", "DIAG");
    factory.Configure();
    // The pointer taken before Configure shows the new mask, and DIAG (15) beats the listing (31).
    EXPECT_EQ(15u, log->mask());
    EXPECT_TRUE(log->isDiag());
    EXPECT_FALSE(log->isDebug());
}

TEST_F(KPNamedLog, ALogNameAskedTwiceGivesOneLog)
{
    KP::Log* first = KP::GetLog("Main");
    EXPECT_EQ(first, KP::GetLog("Main"));
    EXPECT_NE(first, KP::GetLog("Other"));
    KP::IDLog id_log("Main");
    EXPECT_EQ(first, id_log.log());
}

// Writes through an IDLog into a temporary file at a fixed local time.
class KPNamedLogFile : public KPNamedLog
{
protected:
    void SetUp() override
    {
        file_ = tmpfile();
        ASSERT_NE(nullptr, file_);
        KP::SetLogFile(file_);
        // Copied, as a later setenv may invalidate the pointer getenv returned; had_tz_ keeps
        // unset apart from empty.
        saved_tz_ = getenv("TZ") ? getenv("TZ") : "";
        had_tz_ = getenv("TZ") != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override
    {
        // Detached before fclose, so that the log keeps no closed stream.
        KP::ClearLogFile();
        fclose(file_);
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        KPNamedLog::TearDown();
    }
    std::string contents()
    {
        // Buffered lines go out before the stream turns from writing to reading; reading to the
        // end leaves later writes appending.
        fflush(file_);
        rewind(file_);
        std::string text;
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0)
            text.append(buffer, n);
        return text;
    }

    FILE* file_ = nullptr;

private:
    std::string saved_tz_;
    bool had_tz_ = false;
};

TEST_F(KPNamedLogFile, ALineHasTheTagDateTimeAndName)
{
    // 2026-03-07 14:05:09.042 UTC.
    KP::FakeClock clock(1772892309);
    clock.Advance(42);
    KP::FakeClock::Scope scope(clock);
    KP::IDLog log("Main");
    log.info("text of the %s", "message");
    log.error("code %d", 7);
    log.debug("filtered out by the default level");
    EXPECT_EQ("INFO|03.07|14:05:09.042|Main|text of the message\n"
              "ERR |03.07|14:05:09.042|Main|code 7\n",
              contents());
}

TEST_F(KPNamedLogFile, APercentSignInAMessageReachesTheFileUnchanged)
{
    KP::IDLog log("Percent");
    // The text goes in as an argument; formatting it a second time would act on its %d, %s and %n.
    log.warning("%s", "100% done, %d %s %n");
    const std::string text = contents();
    EXPECT_NE(std::string::npos, text.find("|Percent|100% done, %d %s %n\n")) << text;
    EXPECT_EQ(0u, text.find("WARN|"));
}

TEST_F(KPNamedLogFile, ASecondFileDoesNotReplaceTheFirstAndClearingStopsTheLines)
{
    FILE* other = tmpfile();
    KP::SetLogFile(other);
    KP::IDLog log("Files");
    log.error("first");
    KP::ClearLogFile();
    log.error("dropped");
    EXPECT_NE(std::string::npos, contents().find("|Files|first\n"));
    EXPECT_EQ(std::string::npos, contents().find("dropped"));
    fseek(other, 0, SEEK_END);
    // Size zero: the second file got neither line.
    EXPECT_EQ(0, ftell(other));
    fclose(other);
    KP::SetLogFile(file_);
}

TEST_F(KPNamedLogFile, NamesShorterThanFourArePadded)
{
    KP::IDLog log("IM");
    log.error("x");
    // Two spaces bring the name to four characters.
    EXPECT_NE(std::string::npos, contents().find("|IM  |x\n")) << contents();
}

} // namespace
