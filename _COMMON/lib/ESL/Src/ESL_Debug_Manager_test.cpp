/*
 * Runs the debug manager against ini files in a temporary directory and compares what reaches the
 * log file, the debugger output or a recording device. Each test writes its ini text, starts a
 * manager from it, creates groups and prints. The fixture captures the debugger output, where the
 * manager also reports its own progress, and stops a manager the test leaves running. Groups are
 * created after the start, because they register with the manager that is running then. The cases
 * cover ini parsing, prefixes, dumps, writing the ini back, choice of device, and printing from
 * several threads.
 */
#include "ESL_Debug_Manager.h"

#include "ESL_Debug_Device.h"
#include "ESL_Debug_Group.h"
#include "testing/ESL_Ini_Test_Support.h"
#include "ESL_OS.h"
#include "ESL_String_List.h"

#include "qvplatform/win_debug.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Holds the temporary directory and the captured debugger texts of one test. A manager is not
// started here, since each test needs its own ini text first.
class EslDebugManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ESL_String_Manager::start();
        // Installed before any manager starts, so that messages printed while one is being built
        // are captured as well.
        QvSetDebugOutputSink(&EslDebugManager::on_output, this, FALSE);
    }

    void TearDown() override
    {
        // The manager goes first, while the sink can still take its last messages and the string
        // manager still serves the strings it holds.
        if (started_)
            stop();
        ESL_Debug_Manager::set_device_factory(nullptr);
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
        ESL_String_Manager::stop();
    }

    void start_with(const std::string& ini_text)
    {
        start_from(dir_.write("test.ini", ini_text));
    }

    // Takes a file name directly, for tests that need a missing file or one written by write_ini.
    void start_from(const std::string& ini_file_name)
    {
        ESL_Debug_Manager::start(ini_file_name.c_str());
        started_ = true;
    }

    // Clearing started_ keeps TearDown from stopping a second time, which would assert.
    void stop()
    {
        ESL_Debug_Manager::stop();
        started_ = false;
    }

    // A [Debug_Manager] section that sends lines to log() (no prefix flags
    // unless the group sections give some).
    std::string to_log_file() const
    {
        return "[Debug_Manager]\nenabled=1\nlog_device=" + log_path() + "\n";
    }
    std::string log_path() const { return dir_.path() + "/log.txt"; }
    // Read while the device may still have the file open, so the tests count on a line being in
    // the file when the print call returns.
    std::string log() const { return ESL_Temp_Dir::read(log_path()); }

    std::vector<std::string> output()
    {
        // Returns a copy taken under the lock, so the caller can walk through it while other
        // threads still print.
        std::lock_guard<std::mutex> lock(output_mutex_);
        return output_;
    }
    // Compares whole texts as they were passed to the sink; a part of one does not count.
    bool output_has(const std::string& text)
    {
        std::vector<std::string> texts = output();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    void clear_output()
    {
        std::lock_guard<std::mutex> lock(output_mutex_);
        output_.clear();
    }

    static ESL_Debug_Settings settings_of(const char* name)
    {
        // Starts from values that no test expects, so a lookup that fills in nothing also shows up
        // in the comparisons that follow.
        ESL_Debug_Settings settings{false, -99, 0xFFFF};
        EXPECT_TRUE(ESL_Debug_Manager::instance()->get_settings(name, settings)) << name;
        return settings;
    }

    // The id of the calling thread in the form write_prefix prints it, which fits only lines
    // printed by that same thread.
    static std::string thread_id()
    {
        char text[16];
        snprintf(text, sizeof(text), "0x%03x", ESL_OS::current_thread_id());
        return text;
    }

    ESL_Temp_Dir dir_;

private:
    // The sink is a plain function, so the fixture comes back through context. Several threads may
    // print at once, hence the lock.
    static void on_output(const char* text, void* context)
    {
        EslDebugManager* self = static_cast<EslDebugManager*>(context);
        std::lock_guard<std::mutex> lock(self->output_mutex_);
        self->output_.emplace_back(text);
    }

    bool started_ = false;
    std::mutex output_mutex_;
    std::vector<std::string> output_;
};

// Whether text has the shape of pattern: "9" stands for one or more digits
// (exactly one when the pattern has "9" twice or more in a row, each then
// one digit), "M" for an uppercase and "m" for a lowercase letter.
bool fits(const std::string& text, const std::string& pattern)
{
    size_t t = 0;
    for (size_t p = 0; p < pattern.size(); ++p)
    {
        const char c = pattern[p];
        // A '9' with another '9' on either side matches exactly one digit. In "[9.999]" the first
        // stands alone and matches "12" or "7", while the other three need three digits.
        const bool single_digit = c == '9' && ((p + 1 < pattern.size() && pattern[p + 1] == '9') ||
                                               (p > 0 && pattern[p - 1] == '9'));
        if (c == '9' && !single_digit)
        {
            if (t >= text.size() || !isdigit((unsigned char)text[t]))
                return false;
            // Takes all the digits there are, so a lone '9' cannot be followed by a literal digit
            // in the pattern.
            while (t < text.size() && isdigit((unsigned char)text[t]))
                ++t;
            continue;
        }
        if (t >= text.size())
            return false;
        const unsigned char x = (unsigned char)text[t++];
        if (c == '9' ? !isdigit(x) : c == 'M' ? !isupper(x) : c == 'm' ? !islower(x) : x != (unsigned char)c)
            return false;
    }
    // Text left over after the pattern is a mismatch, so fits() compares whole strings and not
    // beginnings.
    return t == text.size();
}

// Compares field by field so that a failure shows which setting differs; what names the group
// concerned.
void expect_settings(const ESL_Debug_Settings& expected, const ESL_Debug_Settings& actual,
                     const char* what)
{
    EXPECT_EQ(expected.enabled, actual.enabled) << what;
    EXPECT_EQ(expected.max_level, actual.max_level) << what;
    EXPECT_EQ(expected.print_flags, actual.print_flags) << what;
}

TEST_F(EslDebugManager, GroupPrintsLevelsUpToItsMaximum)
{
    // The section names no print flags, so the lines appear without a prefix and can be compared
    // as they are.
    start_with(to_log_file() + "[xrpc]\nenabled=1\nmax_level=1\n");
    ESL_Debug_Group xrpc("xrpc");
    ESL_Debug_Print(xrpc, 2, "level %d\n", 2);
    ESL_Debug_Print(xrpc, 1, "level %d\n", 1);
    ESL_Debug_Print(xrpc, 0, "level %d\n", 0);
    // There is no lower bound: a negative level passes any maximum that is not lower still.
    ESL_Debug_Print(xrpc, -1, "level %d\n", -1);
    EXPECT_EQ("level 1\nlevel 0\nlevel -1\n", log());
    // Without asking the group, and not at all when the group is off.
    ESL_Debug_Print_Always(xrpc, 5, "always\n");
    // The maximum of 9 would admit level 0, so only the enabled switch can be what keeps the next
    // line out.
    ESL_Debug_Manager::instance()->set_settings("xrpc", {false, 9, 0}, false);
    ESL_Debug_Print(xrpc, 0, "off\n");
    EXPECT_EQ("level 1\nlevel 0\nlevel -1\nalways\n", log());
}

TEST_F(EslDebugManager, SectionWithOnlyEnabledGivesLevelZeroAndNoPrefix)
{
    start_with(to_log_file() + "[xrpc]\nenabled=1\n");
    // The code asks for level 5 and the default prefix. The ini section replaces all of it, and
    // its missing keys count as 0.
    ESL_Debug_Group xrpc("xrpc", true, 5, ESL_DEBUG_PRINT_DEFAULT);
    expect_settings({true, 0, 0}, xrpc.settings(), "xrpc");
    ESL_Debug_Print(xrpc, 0, "zero\n");
    ESL_Debug_Print(xrpc, 1, "one\n");
    EXPECT_EQ("zero\n", log());
}

TEST_F(EslDebugManager, OnlyTheTextOneSwitchesOn)
{
    // Covers keys in other letter case, blanks around the value, and the words "yes" and "true",
    // which do not switch on. A max_level of "x" reads as 0.
    start_with(to_log_file() +
               "[a]\nEnabled = 1 \nmax_level= 3\nprint_tid=yes\nprint_level=1\nPRINT_GNAME=1\n"
               "print_time=0\n[b]\nenabled=true\nmax_level=x\n");
    // Starts off with level 0 and no flags, so whatever is set afterwards must come from the ini.
    ESL_Debug_Group a("a", false, 0, 0);
    ESL_Debug_Group b("b");
    expect_settings({true, 3, ESL_DEBUG_PRINT_LEVEL | ESL_DEBUG_PRINT_GNAME}, a.settings(), "a");
    expect_settings({false, 0, 0}, b.settings(), "b");
}

TEST_F(EslDebugManager, FirstGroupOfANameTakesTheIniSettings)
{
    start_with(to_log_file() + "[wsock]\nenabled=0\nmax_level=3\nprint_level=1\n");
    // The order of these two declarations matters: the first takes the waiting entry away, and the
    // second finds none and keeps the defaults of its constructor.
    ESL_Debug_Group first("wsock");
    ESL_Debug_Group second("wsock");
    expect_settings({false, 3, ESL_DEBUG_PRINT_LEVEL}, first.settings(), "first");
    expect_settings({true, 1, ESL_DEBUG_PRINT_DEFAULT}, second.settings(), "second");
}

TEST_F(EslDebugManager, LogDeviceNameIsTakenUntrimmed)
{
    // "stdout " is not standard output but a file of that name.
    const std::filesystem::path previous = std::filesystem::current_path();
    // The log name is relative, so the working directory has to be the temporary one while the
    // manager starts and opens the file. It is put back before the checks, so that a failure does
    // not leave it changed.
    std::filesystem::current_path(dir_.path());
    start_with("[Debug_Manager]\nenabled=1\nlog_device=stdout \n[g]\nenabled=1\n");
    std::filesystem::current_path(previous);
    EXPECT_TRUE(output_has("ESL_File_Debug_Device created for 'stdout '\n"));
    {
        ESL_Debug_Group g("g");
        ESL_Debug_Print(g, 0, "to the file\n");
    }
    EXPECT_EQ("to the file\n", ESL_Temp_Dir::read(dir_.path() + "/stdout "));
}

TEST_F(EslDebugManager, MillisecondsWinOverCalendarTime)
{
    // Both time flags are on, but write_prefix looks at the calendar time only when the
    // milliseconds are off.
    start_with(to_log_file() + "[g]\nenabled=1\nprint_ms_time=1\nprint_time=1\n");
    ESL_Debug_Group g("g");
    ESL_Debug_Print(g, 0, "line\n");
    EXPECT_TRUE(fits(log(), "[9.999] line\n")) << log();
}

TEST_F(EslDebugManager, CalendarTimeHasZeroMilliseconds)
{
    start_with(to_log_file() + "[g]\nenabled=1\nprint_time=1\n");
    ESL_Debug_Group g("g");
    ESL_Debug_Print(g, 0, "line\n");
    const std::string text = log();
    // The pattern checks the shape only; the lookup below checks that the three letters are a
    // month.
    EXPECT_TRUE(fits(text, "[Mmm 99 99:99:99.000] line\n")) << text;
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const size_t month = months.find(text.substr(1, 3));
    // A month starts at a multiple of 3 in the joined string, Feb at 3 for instance. Any other
    // offset would be letters of two neighbouring months.
    EXPECT_TRUE(month != std::string::npos && month % 3 == 0) << text;
}

TEST_F(EslDebugManager, PrefixPartsComeInTheirOrder)
{
    start_with(to_log_file() + "[grp]\nenabled=1\nmax_level=9\n");
    ESL_Debug_Group group("grp");
    // Taken on the test's own thread, which is also the one that prints below.
    const std::string tid = thread_id();
    // One combination of flags and the prefix it should give. The thread name is empty, so its
    // part shows as bare braces.
    struct Case
    {
        ESL_UINT32 flags;
        std::string prefix;
    };
    const Case cases[] = {
        {0, ""},
        {ESL_DEBUG_PRINT_TID, "{" + tid + "} "},
        {ESL_DEBUG_PRINT_TNAME, "{} "},
        {ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_TNAME, "{, " + tid + "} "},
        {ESL_DEBUG_PRINT_LEVEL, "7 "},
        {ESL_DEBUG_PRINT_GNAME, "[grp] "},
        {0x04, ""}, // bit 2 means nothing
        {ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_LEVEL | ESL_DEBUG_PRINT_GNAME, "{" + tid + "} 7 [grp] "},
    };
    std::string expected;
    // Changes the flags of the live group before each line. The log keeps growing, so the expected
    // text is collected and compared once at the end.
    for (const Case& c : cases)
    {
        ASSERT_TRUE(ESL_Debug_Manager::instance()->set_settings("grp", {true, 9, c.flags}, false));
        ESL_Debug_Print(group, 7, "m\n");
        expected += c.prefix + "m\n";
    }
    EXPECT_EQ(expected, log());
}

TEST_F(EslDebugManager, LongPrefixIsCut)
{
    start_with(to_log_file() + "[g]\nenabled=1\nprint_gname=1\n");
    static const std::string long_name(200, 'n');
    ESL_Debug_Group group(long_name.c_str());
    // The ini section named "g" does not apply: this group keeps its code's
    // settings, so switch the name part on for it.
    ESL_Debug_Manager::instance()->set_settings(long_name.c_str(), {true, 1, ESL_DEBUG_PRINT_GNAME}, false);
    ESL_Debug_Print(group, 0, "m\n");
    // The bracket and 97 letters make the 98 characters that fit. The closing bracket and blank
    // are cut off, and the message follows unharmed.
    EXPECT_EQ("[" + std::string(97, 'n') + "m\n", log());
}

TEST_F(EslDebugManager, DumpOfThreeBytes)
{
    start_with(to_log_file() + "[g]\nenabled=1\n");
    ESL_Debug_Group g("g");
    // The zero byte in the middle shows that the dump goes by size and does not stop as a string
    // would. It appears as a dot in the text column.
    const unsigned char bytes[] = {0x41, 0x00, 0x42};
    ESL_Debug_Dump(g, 0, bytes, sizeof(bytes), "heading %d\n", 3);
    // The 41 blanks are 13 missing bytes of three characters each and the gap of 2.
    EXPECT_EQ("heading 3\n   0000: 41 00 42 " + std::string(41, ' ') + "A.B\n", log());
    // The section gives no max_level, so level 1 is above the maximum of 0 and the log must stay
    // as it was.
    ESL_Debug_Dump(g, 1, bytes, sizeof(bytes), "rejected\n");
    EXPECT_EQ("heading 3\n   0000: 41 00 42 " + std::string(41, ' ') + "A.B\n", log());
}

TEST_F(EslDebugManager, DumpOfSeventeenBytes)
{
    start_with(to_log_file() + "[g]\nenabled=1\n");
    ESL_Debug_Group g("g");
    // One byte more than a row holds, which forces a second row with the offset 0010.
    unsigned char bytes[17];
    for (int i = 0; i < 17; ++i)
        bytes[i] = (unsigned char)(0x30 + i);
    // 0x7F lies just above the last printable character and must become a dot.
    bytes[16] = 0x7F;
    // Level 4 is above the group's maximum of 0; the Always form prints all the same.
    ESL_Debug_Dump_Always(g, 4, bytes, sizeof(bytes), "h\n");
    const std::string first = "   0000: 30 31 32 33 34 35 36 37-38 39 3A 3B 3C 3D 3E 3F   0123456789:;<=>?\n";
    const std::string second = "   0010: 7F " + std::string(15 * 3 + 2, ' ') + ".\n";
    EXPECT_EQ("h\n" + first + second, log());
    // The short row's text column must start exactly below that of the full row.
    EXPECT_EQ(first.find("0123"), second.find('.'));
}

TEST_F(EslDebugManager, WriteIniReadsBackToTheSameSettings)
{
    // One section stays without a group and the other is taken by one, so both lists contribute to
    // the written file.
    start_with("[Debug_Manager]\nenabled=1\nlog_device=" + log_path() +
               "\nglobal_time=1\n[untaken]\nenabled=1\nmax_level=4\nprint_time=1\n"
               "[taken]\nenabled=0\nmax_level=2\nprint_tid=1\nprint_tname=1\n");
    const std::string first = dir_.path() + "/first.ini";
    {
        // These groups end with the block, before the manager stops, so the second manager starts
        // without any group.
        ESL_Debug_Group taken("taken");
        // Has no ini section: its settings come from the code alone and still have to be written.
        // The level is negative to show that the sign survives.
        ESL_Debug_Group coded("coded", true, -1, 0x7B);
        ESL_Debug_Manager::instance()->set_settings("later", {true, 3, ESL_DEBUG_PRINT_GNAME}, true);
        FILE* file = fopen(first.c_str(), "w");
        ASSERT_NE(nullptr, file);
        ESL_Debug_Manager::instance()->write_ini(file);
        fclose(file);
    }
    stop();
    const std::string written = ESL_Temp_Dir::read(first);
    // Finding the text at position 0 checks the start of the file; what follows is covered by
    // reading it back.
    EXPECT_EQ(0u, written.find("[Debug_Manager]\nenabled = 1\nlog_device = " + log_path() +
                               "\nglobal_time = 1\n\n[untaken]\nenabled = 1\nmax_level = 4\n"
                               "print_tid = 0\nprint_tname = 0\nprint_gname = 0\nprint_ms_time = 0\n"
                               "print_time = 1\nprint_level = 0\n\n"))
        << written;

    // No group exists in this run, so each lookup below is answered by an entry read from the
    // file.
    start_from(first);
    expect_settings({true, 4, ESL_DEBUG_PRINT_TIME}, settings_of("untaken"), "untaken");
    expect_settings({true, 3, ESL_DEBUG_PRINT_GNAME}, settings_of("later"), "later");
    expect_settings({false, 2, ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_TNAME}, settings_of("taken"), "taken");
    // 0x7B returns unchanged only if each of its bits is written and read under a key.
    expect_settings({true, -1, 0x7B}, settings_of("coded"), "coded");
    const std::string second = dir_.path() + "/second.ini";
    FILE* file = fopen(second.c_str(), "w");
    ASSERT_NE(nullptr, file);
    ESL_Debug_Manager::instance()->write_ini(file);
    fclose(file);
    // The section order is kept too, so the file comes out the same.
    EXPECT_EQ(written, ESL_Temp_Dir::read(second));
}

TEST_F(EslDebugManager, SettingsByName)
{
    start_with(to_log_file() + "[ini_only]\nenabled=1\nmax_level=2\n[grp]\nenabled=1\n");
    ESL_Debug_Group group("grp");
    ESL_Debug_Manager* manager = ESL_Debug_Manager::instance();
    ESL_Debug_Settings settings{};
    EXPECT_FALSE(manager->get_settings("missing", settings));
    EXPECT_FALSE(manager->set_settings("missing", {true, 1, 0}, false));
    // Asked again after the refused set_settings, which must not have left an entry behind.
    EXPECT_FALSE(manager->get_settings("missing", settings));
    expect_settings({true, 2, 0}, settings_of("ini_only"), "ini_only");

    // The group is registered, so the change goes straight into it and not into a waiting entry.
    EXPECT_TRUE(manager->set_settings("grp", {true, 6, ESL_DEBUG_PRINT_LEVEL}, false));
    expect_settings({true, 6, ESL_DEBUG_PRINT_LEVEL}, group.settings(), "changed at once");

    EXPECT_TRUE(manager->set_settings("pending", {false, 8, 0}, true));
    ESL_String_List names;
    // An old name in the list must be gone afterwards, as list_groups clears it first.
    names.push_back("old");
    manager->list_groups(names);
    // Waiting entries come first, in the order they were added, and the registered group last.
    ASSERT_EQ(3u, names.size());
    EXPECT_EQ(ESL_String("ini_only"), names.at(0));
    EXPECT_EQ(ESL_String("pending"), names.at(1));
    EXPECT_EQ(ESL_String("grp"), names.at(2));

    // Its constructor finds the entry made above and drops the defaults of the code.
    ESL_Debug_Group pending("pending");
    expect_settings({false, 8, 0}, pending.settings(), "taken by a later group");
}

TEST_F(EslDebugManager, WithoutIniFileLinesGoToTheDebugger)
{
    start_from(dir_.path() + "/missing.ini");
    EXPECT_TRUE(output_has("ESL_Debug_Manager, '" + dir_.path() + "/missing.ini' is not found\n"));
    EXPECT_TRUE(output_has("ESL_OS_Debug_Device created\n"));
    ESL_Debug_Group group("grp", true, 1, ESL_DEBUG_PRINT_GNAME);
    // Drops the start-up messages, so that the comparison below sees this one line alone.
    clear_output();
    ESL_Debug_Print(group, 1, "hello %s\n", "world");
    // Two texts, because the prefix and the message reach the device in separate calls.
    EXPECT_EQ(std::vector<std::string>({"[grp] ", "hello world\n"}), output());
}

TEST_F(EslDebugManager, EmptyIniOrNoManagerSectionGivesTheDebugger)
{
    start_with("no sections here\n");
    EXPECT_TRUE(output_has("ESL_Debug_Manager, '" + dir_.path() + "/test.ini' is empty\n"));
    EXPECT_TRUE(output_has("ESL_OS_Debug_Device created\n"));
    // A second manager in the same test needs the first one stopped; start() refuses while one is
    // running.
    stop();
    clear_output();
    // An empty [Debug_Manager] section makes no device; groups still count.
    start_with("[Debug_Manager]\n[a]\nenabled=1\n[b]\n");
    // Only [a] is counted: [Debug_Manager] and [b] have no entries and are skipped.
    EXPECT_TRUE(output_has("ESL_Debug_Manager, '" + dir_.path() + "/test.ini', 1 section(s) read\n"));
    EXPECT_TRUE(output_has("ESL_OS_Debug_Device created\n"));
}

TEST_F(EslDebugManager, DisabledDeviceAndUnopenableLogFilePrintNothing)
{
    // The group itself is on, so only the device's switch can keep the line out of the log.
    start_with("[Debug_Manager]\nenabled=0\nlog_device=" + log_path() + "\n[g]\nenabled=1\n");
    {
        ESL_Debug_Group g("g");
        ESL_Debug_Print(g, 0, "not printed\n");
    }
    EXPECT_EQ("", log());
    stop();
    start_with("[Debug_Manager]\nenabled=1\nlog_device=" + dir_.path() + "/no/such/dir/log.txt\n");
    ESL_Debug_Group g("g");
    // Nothing is compared after these two calls: the point is that printing returns normally when
    // the log file could not be opened. The creation message appears all the same.
    ESL_Debug_Print(g, 0, "not printed\n");
    ESL_Debug_Dump(g, 0, "ab", 2, "not printed\n");
    EXPECT_TRUE(output_has("ESL_File_Debug_Device created for '" + dir_.path() + "/no/such/dir/log.txt'\n"));
}

// Writes everything it is asked to do into one string, with marks for lock and unlock, so that a
// test can check the order of the calls as well as the text.
class Recording_Device final : public ESL_Debug_Device
{
public:
    void lock(int level) override
    {
        mutex_.acquire();
        // Recorded after the mutex is taken, and the closing mark before it is released, so that
        // text_ changes under the lock in both.
        text_ += "<" + std::to_string(level) + ">";
    }
    void unlock() override
    {
        text_ += "</>";
        mutex_.release();
    }
    void vprint(const char* format, va_list args) override
    {
        // Longer messages are cut at 255 characters, which is plenty for the short lines printed
        // here.
        char buffer[256];
        vsnprintf(buffer, sizeof(buffer), format, args);
        text_ += buffer;
    }
    void set_enabled(bool enabled) override { enabled_ = enabled; }
    bool is_enabled() override { return enabled_; }
    void shutdown() override { text_ += "<shutdown>"; }

    // Static because the manager creates the device through the factory and deletes it; the test
    // has no pointer to it and reads the text here.
    static std::string text_;

private:
    bool enabled_ = true;
};

std::string Recording_Device::text_;

ESL_Debug_Device* make_recording_device(const char* name)
{
    // Null for other names makes the manager go on to its built-in devices.
    return std::string(name) == "recorder" ? new Recording_Device : nullptr;
}

TEST_F(EslDebugManager, FactoryMakesTheDeviceFirst)
{
    // The string is shared by all devices of this class, so text from an earlier use has to go
    // first.
    Recording_Device::text_.clear();
    // Must come before the start, as the device is made while the manager is being built.
    ESL_Debug_Manager::set_device_factory(make_recording_device);
    start_with("[Debug_Manager]\nenabled=1\nlog_device=recorder\n[g]\nenabled=1\nmax_level=3\n");
    {
        ESL_Debug_Group g("g");
        ESL_Debug_Print(g, 3, "x\n");
    }
    ESL_Debug_Manager::shutdown_device();
    // The empty prefix leaves no trace, and the line stands between a single pair of lock marks.
    EXPECT_EQ("<3>x\n</><shutdown>", Recording_Device::text_);
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    ESL_Debug_Manager::instance()->write_ini(file);
    rewind(file);
    char line[128] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof(line), file));
    ASSERT_NE(nullptr, fgets(line, sizeof(line), file));
    // The third line of the file is the one wanted, after the section header and enabled.
    ASSERT_NE(nullptr, fgets(line, sizeof(line), file));
    EXPECT_STREQ("log_device = recorder\n", line);
    fclose(file);
}

TEST_F(EslDebugManager, StopReportsGroupsStillRegistered)
{
    start_with(to_log_file());
    ESL_Debug_Group leftover("leftover");
    {
        // Leaves the list when the block ends, so the stop must count one group and not two.
        ESL_Debug_Group gone("gone");
    }
    clear_output();
    stop();
    // Exactly these two texts in this order: the groups are counted before the manager reports its
    // end.
    EXPECT_EQ(std::vector<std::string>({"ESL_Debug_Manager, groups_ is not empty, 1\n",
                                        "ESL_Debug_Manager has been shut down\n"}),
              output());
    // leftover's destructor runs after the stop and must not touch the
    // manager that is gone.
}

TEST_F(EslDebugManager, LinesOfThreadsDoNotInterleave)
{
    start_with(to_log_file() + "[g]\nenabled=1\nmax_level=1\nprint_gname=1\n");
    ESL_Debug_Group g("g");
    // A constant with a literal value, so the lambdas below can use it without capturing it.
    const int lines = 200;
    // Each thread repeats its own letter, so a line mixed from both would show at once.
    auto printer = [&g](char tag) {
        for (int i = 0; i < lines; ++i)
            ESL_Debug_Print(g, 1, "%c%c%c%c%c%c%c%c\n", tag, tag, tag, tag, tag, tag, tag, tag);
    };
    // A third thread changes the settings meanwhile (read without a lock).
    auto changer = [] {
        // The maximum alternates between 1 and 2. Both admit level 1 and the flags stay the same,
        // so no line may be lost or lose its prefix.
        for (int i = 0; i < lines; ++i)
            ESL_Debug_Manager::instance()->set_settings("g", {true, 1 + i % 2, ESL_DEBUG_PRINT_GNAME}, false);
    };
    std::thread a(printer, 'a'), b(printer, 'b'), c(changer);
    a.join();
    b.join();
    c.join();
    std::string text = log();
    size_t count = 0;
    // Steps from one line start to the next. After the last newline pos equals the size of the
    // text and the loop ends, so the log has to end with a newline.
    for (size_t pos = 0; pos < text.size(); pos = text.find('\n', pos) + 1, ++count)
    {
        const std::string line = text.substr(pos, text.find('\n', pos) - pos);
        EXPECT_TRUE(line == "[g] aaaaaaaa" || line == "[g] bbbbbbbb") << line;
    }
    // Two printers with 200 lines each must give 400.
    EXPECT_EQ(2u * lines, count);
}

} // namespace

namespace
{

// The console's "dg" switches: output off keeps every line off the device;
// the time mode is read back and written to the ini form.
TEST_F(EslDebugManager, OutputSwitchAndTimeModeAreReadAndSet)
{
    start_with(to_log_file() + "[xrpc]\nenabled=1\nmax_level=1\n");
    ESL_Debug_Manager* manager = ESL_Debug_Manager::instance();
    ESL_Debug_Group xrpc("xrpc");
    EXPECT_TRUE(manager->is_output_enabled());
    // The ini text has no global_time key, and a missing key counts as off.
    EXPECT_FALSE(manager->is_global_time());
    manager->set_output_enabled(false);
    // A line printed while the output is off is dropped, not kept for later, so only the next one
    // may appear.
    ESL_Debug_Print(xrpc, 0, "hidden\n");
    manager->set_output_enabled(true);
    ESL_Debug_Print(xrpc, 0, "shown\n");
    EXPECT_EQ("shown\n", log());
    manager->set_global_time(true);
    EXPECT_TRUE(manager->is_global_time());
    FILE* ini = tmpfile();
    ASSERT_NE(ini, nullptr);
    manager->write_ini(ini);
    rewind(ini);
    char text[256] = {};
    // Reading one byte less than the buffer holds leaves the last one zero, so text remains a
    // valid string. The key looked for is in the first section written.
    EXPECT_GT(fread(text, 1, sizeof text - 1, ini), 0u);
    fclose(ini);
    EXPECT_NE(std::string(text).find("global_time = 1\n"), std::string::npos) << text;
}

} // namespace
