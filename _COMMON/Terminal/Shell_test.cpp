#include "Shell.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "DgCommand.h"
#include "ESL_Debug_Group.h"
#include "ESL_Debug_Manager.h"
#include "ESL_Exception.h"
#include "testing/Terminal_Test_Support.h"

namespace
{

int shell_test_calls = 0;
std::string shell_test_line;

void shell_test_record(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    ++shell_test_calls;
    shell_test_line = argv[argc];
    for (int i = 0; i < argc; ++i)
        ctx->shell->GetTerminal().Printf("[%s]", argv[i]);
    ctx->shell->GetTerminal().Printf("\n");
}

void shell_test_throw(int, char**, Shell_Cmnd_Ctx*)
{
    throw ESL_Exception("thrown %d", 7);
}

void shell_test_throw_other(int, char**, Shell_Cmnd_Ctx*)
{
    throw 42;
}

const Shell_Cmnd shell_test_table[] = {
    {"rec", shell_test_record, "Records its words", nullptr},
    {"boom", shell_test_throw, "Throws", nullptr},
    {"other", shell_test_throw_other, "Throws another kind", nullptr},
    {"h", shell_test_record, "Never found: the built-in comes first", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

class ShellCommands : public TerminalTest
{
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        terminal_->GetShell().AddCommandList(shell_test_table);
        shell_test_calls = 0;
    }
};

TEST_F(ShellCommands, QuestionMarkListsEveryTableInRegistrationOrder)
{
    EXPECT_EQ(Run("?"), " ?                   Print info on all commands. Use: ?\n"
                        " help                Print help on command. Use: help [command-name]\n"
                        " h                   History list\n"
                        " dg                  Debug group manipulations. 'help dg' - for options\n"
                        " rec                 Records its words\n"
                        " boom                Throws\n"
                        " other               Throws another kind\n"
                        " h                   Never found: the built-in comes first\n");
}

TEST_F(ShellCommands, HelpForms)
{
    EXPECT_EQ(Run("help"), " help                Print help on command. Use: help [command-name]\n");
    EXPECT_EQ(Run("help rec"), " rec                 Records its words\n");
    EXPECT_EQ(Run("help nothing"), "No help for command: <nothing>\n");
    const std::string usage = Run("HELP dg");
    EXPECT_EQ(usage.rfind("dg [enable|disable|level|format|save] [level_idx] [[group_name][group_name]...]\n\n", 0), 0u)
        << usage;
    EXPECT_NE(usage.find("\n\texamples:\n"), std::string::npos);
    EXPECT_NE(usage.find("\t  dg save\n"), std::string::npos);
}

TEST_F(ShellCommands, WordsSplitAtBlanksCommasAndTabsWithTheWholeLineAfterThem)
{
    EXPECT_EQ(Run("REC a,b\tc  d"), "[REC][a][b][c][d]\n");
    EXPECT_EQ(shell_test_line, "REC a,b\tc  d");
    std::string many = "rec";
    for (int i = 0; i < 120; ++i)
        many += " w";
    const std::string out = Run(many);
    EXPECT_EQ(std::count(out.begin(), out.end(), '['), 100);
}

TEST_F(ShellCommands, CommentsEmptyLinesAndUnknownCommands)
{
    EXPECT_EQ(Run("# rec x"), "");
    EXPECT_EQ(Run("#rec"), "");
    EXPECT_EQ(Run(" , "), "");
    EXPECT_EQ(shell_test_calls, 0);
    EXPECT_EQ(Run("nothing here"), "Command nothing here can't be identified\n");
}

TEST_F(ShellCommands, ExceptionsOfACommandAreLoggedAndTheShellGoesOn)
{
    EXPECT_EQ(Run("boom"), "");
    EXPECT_EQ(Run("other"), "");
    EXPECT_EQ(Run("rec"), "[rec]\n");
}

TEST_F(ShellCommands, HistoryCommandNumbersTheStoredLines)
{
    Shell& shell = terminal_->GetShell();
    shell.AddHistory("dg");
    shell.AddHistory("");
    shell.AddHistory("rec 1");
    EXPECT_EQ(Run("h"), "History:\n 1. dg\n 2. rec 1\n");
}

// The debug groups "dg" works on, each back to its settings afterwards.
class DgCommandTest : public TerminalTest
{
protected:
    ESL_Debug_Settings Settings(const char* name)
    {
        ESL_Debug_Settings s{};
        EXPECT_TRUE(ESL_Debug_Manager::instance()->get_settings(name, s)) << name;
        return s;
    }
    ESL_Debug_Group sip_{"sip", true, 1, ESL_DEBUG_PRINT_DEFAULT};
    ESL_Debug_Group ss_{"SS", false, 2, ESL_DEBUG_PRINT_TIME};
};

TEST_F(DgCommandTest, StatusListsGroupsInNameOrderWithTheirFlags)
{
    const std::string out = Run("dg");
    EXPECT_EQ(out.rfind(" Debug Manager: ", 0), 0u) << out;
    EXPECT_NE(out.find("\n Time: local\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" group                enabled   level   flags\n"
                       " -----                -------   -----   -----\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" SS                     false       2   TIME\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" sip                     true       1   TID | MS_TIME | GNAME\n"), std::string::npos) << out;
    EXPECT_LT(out.find(" SS "), out.find(" sip "));
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
}

TEST_F(DgCommandTest, ListPutsThreeNamesALine)
{
    const std::string out = Run("dg list");
    ASSERT_FALSE(out.empty());
    size_t lines = 0;
    for (size_t at = 0; at < out.size(); at = out.find('\n', at) + 1)
    {
        const std::string line = out.substr(at, out.find('\n', at) - at);
        EXPECT_EQ(line[0], ' ');
        EXPECT_LE(line.size(), 61u) << line;
        ++lines;
    }
    EXPECT_NE(out.find("SS                  "), std::string::npos) << out;
    EXPECT_GE(lines, 1u);
}

TEST_F(DgCommandTest, LevelByNameOrNumber)
{
    Run("dg level verbose sip");
    EXPECT_EQ(Settings("sip").max_level, 3);
    EXPECT_EQ(Settings("SS").max_level, 2);
    Run("dg level 4 ss");
    EXPECT_EQ(Settings("SS").max_level, 4);
    EXPECT_EQ(Run("dg level 9 sip SS"), "");
    EXPECT_EQ(Settings("sip").max_level, 9);
    EXPECT_EQ(Settings("SS").max_level, 9);
    EXPECT_EQ(Run("dg level"), "Level number required\n");
    EXPECT_EQ(Run("dg level loud sip"), "Invalid level index : -1\n");
    EXPECT_EQ(Settings("sip").max_level, 9);
    const std::string out = Run("dg level 2 sip nosuch");
    EXPECT_EQ(out.rfind("Unknown debug group name : nosuch\ndg [enable", 0), 0u) << out;
    EXPECT_EQ(Settings("sip").max_level, 2);
}

TEST_F(DgCommandTest, EnableAndDisableNamedGroupsOrAll)
{
    Run("dg enable SS");
    EXPECT_TRUE(Settings("SS").enabled);
    Run("dg disable sip SS");
    EXPECT_FALSE(Settings("sip").enabled);
    EXPECT_TRUE(ESL_Debug_Manager::instance()->is_output_enabled());
    Run("dg disable");
    EXPECT_FALSE(ESL_Debug_Manager::instance()->is_output_enabled());
    Run("dg enable");
    EXPECT_TRUE(ESL_Debug_Manager::instance()->is_output_enabled());
    EXPECT_TRUE(Settings("sip").enabled);
    EXPECT_TRUE(Settings("SS").enabled);
}

TEST_F(DgCommandTest, FormatAddsAndRemovesTagsAndRefusesUnknownOnes)
{
    const std::string refused = Run("dg format +TID +XYZ");
    EXPECT_EQ(refused.rfind("Unknown flag 'XYZ'\ndg [enable", 0), 0u) << refused;
    EXPECT_EQ(Settings("SS").print_flags, ESL_DEBUG_PRINT_TIME);
    EXPECT_EQ(Run("dg format +level -gname sip"), "");
    EXPECT_EQ(Settings("sip").print_flags, ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_MS_TIME | ESL_DEBUG_PRINT_LEVEL);
    Run("dg format +MS_TIME SS");
    EXPECT_EQ(Settings("SS").print_flags, ESL_DEBUG_PRINT_MS_TIME);
    Run("dg format +TIME SS");
    EXPECT_EQ(Settings("SS").print_flags, ESL_DEBUG_PRINT_TIME);
    EXPECT_EQ(Run("dg format +TIME +MS_TIME SS"),
              "Tags MS_TIME and TIME can't be used together. TIME is ignored.\n");
    EXPECT_EQ(Settings("SS").print_flags, ESL_DEBUG_PRINT_MS_TIME);
}

TEST_F(DgCommandTest, TimeModeAndItsMessages)
{
    EXPECT_EQ(Run("dg time global"), "");
    EXPECT_TRUE(ESL_Debug_Manager::instance()->is_global_time());
    EXPECT_EQ(Run("dg time local"), "");
    EXPECT_FALSE(ESL_Debug_Manager::instance()->is_global_time());
    EXPECT_EQ(Run("dg time").rfind("Time specifier [global | local] required\ndg [", 0), 0u);
    EXPECT_EQ(Run("dg time soon").rfind("Unknown time specifier 'soon'\ndg [", 0), 0u);
    EXPECT_EQ(Run("dg whatever").rfind("dg [enable", 0), 0u);
}

TEST_F(DgCommandTest, SaveWritesTheIniFormOrSaysWhyNot)
{
    char dir[] = "/tmp/dg_save.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/program.ini";
    DgCommandSetSaveFile(file.c_str());
    EXPECT_EQ(Run("dg save"), "");
    FILE* saved = fopen(file.c_str(), "r");
    ASSERT_NE(saved, nullptr);
    char text[4096] = {};
    EXPECT_GT(fread(text, 1, sizeof text - 1, saved), 0u);
    fclose(saved);
    EXPECT_EQ(std::string(text).rfind("[Debug_Manager]\n", 0), 0u) << text;
    EXPECT_NE(std::string(text).find("[SS]\n"), std::string::npos) << text;

    const std::string missing = std::string(dir) + "/no/such/folder/program.ini";
    DgCommandSetSaveFile(missing.c_str());
    EXPECT_EQ(Run("dg save"), "Exception: unable to open file " + missing + " (No such file or directory)\n");
    DgCommandSetSaveFile(nullptr);
    unlink(file.c_str());
    rmdir(dir);
}

// Lines from a stream that is no terminal: each line end is Enter; the
// prompt follows each command; the end of the input ends the thread.
TEST(ShellOnAStream, RunsEachLineAndEndsAtTheEndOfInput)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* input = fdopen(fds[0], "r");
    FILE* output = tmpfile();
    {
        TTerminal terminal(input, output);
        const std::string lines = "help h\nnothing\n";
        ASSERT_EQ(write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        close(fds[1]);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!terminal.GetShell().is_stopped() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(terminal.GetShell().is_stopped());
        EXPECT_EQ(TTerminal::GetActive(), &terminal);
    }
    EXPECT_EQ(TTerminal::FindActive(), nullptr);
    rewind(output);
    char text[1024] = {};
    EXPECT_GT(fread(text, 1, sizeof text - 1, output), 0u);
    EXPECT_STREQ(text, "help h\n"
                       " h                   History list\n"
                       "TQ7 > nothing\n"
                       "Command nothing can't be identified\n"
                       "TQ7 > ");
    fclose(output);
    fclose(input);
}

} // namespace
