/*
 * Checks which lines reach the debug output and what they look like. Tests that print put a
 * capture on the stack before they log, then read back the captured lines; the others compare
 * group settings and singleton pointers directly. The expectations rely on the groups' built-in
 * defaults, so changed group settings would make them fail.
 */
#include "KP_Log.h"

#include <gtest/gtest.h>

#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"

namespace
{

// All five levels are tried because each has its own method, though the null test they depend on
// is shared.
TEST(KPLog, WithoutAGroupNothingIsEverPrinted)
{
    KP::DebugCapture capture;
    KP::KLog log(nullptr);
    log.error("error %d", 1);
    log.warning("warning");
    log.info("info");
    log.diag("diag");
    log.debug("debug");
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(KPLog, EngineGroupsHaveTheirDefaults)
{
    // Written out by hand instead of read from GetDebugGroupDefaults, so that a changed default is
    // noticed. 35 is the value of the three prefix flags together, 2 that of the time flag alone.
    static const struct
    {
        KP::DebugGroup group;
        const char* name;
        int max_level;
        unsigned flags;
    } cases[] = {
        {KP::DG_Timer, "Timer", 1, 35},   {KP::DG_kp_rtp, "kp_rtp", 1, 35},   {KP::DG_dtmf, "dtmf", 1, 35},
        {KP::DG_rtp_seq, "rtp_seq", 1, 35}, {KP::DG_rtcp, "rtcp", 1, 35},     {KP::DG_KPH7, "KPH7", 1, 35},
        {KP::DG_mikey, "mikey", 1, 35},   {KP::DG_rtp_mon, "rtp_mon", 1, 35}, {KP::DG_srtp, "srtp", 1, 35},
        {KP::DG_KoRTP, "KoRTP", 1, 35},   {KP::DG_SIP, "SIP", 1, 35},         {KP::DG_page, "page", 1, 35},
        {KP::DG_Ksp, "Ksp", 1, 35},       {KP::DG_IM, "IM", 1, 35},           {KP::DG_TFTP, "TFTP", 1, 35},
        {KP::DG_audio, "audio", 2, 2},    {KP::DG_Hardware, "Hardware", 1, 35}, {KP::DG_ttone, "ttone", 1, 2},
        {KP::DG_shell, "shell", 1, 35},   {KP::DG_stun, "stun", 1, 35},       {KP::DG_am, "am", 1, 2},
        {KP::DG_aec, "aec", 1, 2},        {KP::DG_CfgMgr, "CfgMgr", 1, 35},   {KP::DG_KPH7phone, "KPH7phone", 1, 35},
        {KP::DG_SS, "SS", 1, 35},         {KP::DG_HOST, "HOST", 1, 35},       {KP::DG_UI, "UI", 1, 35},
        {KP::DG_fw, "fw", 1, 35},
    };
    // A group added to the enum stops the build until it has a row here.
    static_assert(sizeof cases / sizeof *cases == KP::DG_Count);
    for (const auto& c : cases)
    {
        ESL_Debug_Group* group = KP::GetDebugGroup(c.group);
        // Ends the test on null, since the next lines use the pointer.
        ASSERT_NE(nullptr, group);
        EXPECT_STREQ(c.name, group->name());
        const ESL_Debug_Settings settings = group->settings();
        EXPECT_TRUE(settings.enabled) << c.name;
        EXPECT_EQ(c.max_level, settings.max_level) << c.name;
        EXPECT_EQ(c.flags, settings.print_flags) << c.name;
        EXPECT_EQ(group, KP::GetDebugGroup(c.group)) << "one group per name";
    }
}

// The maximum level of this group is 1, so levels 0 and 1 pass and 2, 3 and 4 are dropped.
TEST(KPLog, ByDefaultAGroupPrintsErrorsAndWarningsOnly)
{
    KP::DebugCapture capture;
    KP::KLog log(KP::GetDebugGroup(KP::DG_SIP));
    log.error("lost %d calls", 2);
    log.warning("proxy %s is slow", "10.0.0.1");
    log.info("info line");
    log.diag("diag line");
    log.debug("debug line");
    const auto lines = capture.Lines();
    // A wrong count must end the test here, because both lines are indexed below.
    ASSERT_EQ(2u, lines.size());
    // Prefix of flags 35: thread id, time, group name; then the level's tag.
    EXPECT_NE(std::string::npos, lines[0].find("[SIP] [ERR] lost 2 calls\n")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("[SIP] [WARN] proxy 10.0.0.1 is slow\n")) << lines[1];
}

// With a maximum level of 2, info (2) is the last level that passes and diag (3) is the first that
// does not.
TEST(KPLog, TheAudioGroupPrintsInfoToo)
{
    KP::DebugCapture capture;
    KP::KLog log(KP::GetDebugGroup(KP::DG_audio));
    log.info("device %s opened", "null");
    log.diag("not this");
    const auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[INFO] device null opened\n")) << lines[0];
    EXPECT_EQ(std::string::npos, lines[0].find("[audio]")) << "flags 2: time only";
}

TEST(KPLog, OutsideTextInAnArgumentIsPrintedAsIs)
{
    KP::DebugCapture capture;
    KP::KLog log(KP::GetDebugGroup(KP::DG_KPH7));
    // Only the format is scanned for conversions. Were the argument joined into the format, its %n
    // and %s would be taken as conversions with no arguments behind them.
    log.error("From: %s", "100% <sip:%n%s@host>");
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_TRUE(capture.Contains("[ERR] From: 100% <sip:%n%s@host>\n"));
}

TEST(KPLog, GlobalLogIsOneKLogOnTheKPH7Group)
{
    KP::GlobalLog* log = KP::GlobalLog::instance();
    EXPECT_EQ(log, KP::GlobalLog::instance());
    // Compares pointers, so a second group of the same name would not pass.
    EXPECT_EQ(KP::GetDebugGroup(KP::DG_KPH7), log->group());
}

} // namespace
