#include "Pbx_Script.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "Peer_Journal.h"

namespace
{

TEST(PbxScript, StepsOfAScript)
{
    const char* text = "# an office\n"
                       "wait-logon alice\n"
                       "\n"
                       "sleep 2.5\n"
                       "presence bob Client_Busy\n"
                       "loop\n"
                       "  chat carol alice Hello  there  \n"
                       "sleep 10\n";
    std::vector<Pbx_Script::Step> steps;
    std::string error;
    ASSERT_TRUE(Pbx_Script::parse(text, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].kind, Pbx_Script::Step::wait_logon);
    EXPECT_EQ(steps[0].text, "alice");
    EXPECT_EQ(steps[1].kind, Pbx_Script::Step::sleep);
    EXPECT_EQ(steps[1].pause.count(), 2500);
    EXPECT_EQ(steps[2].kind, Pbx_Script::Step::command);
    EXPECT_EQ(steps[2].text, "presence bob Client_Busy");
    EXPECT_EQ(steps[2].line, 5);
    EXPECT_EQ(steps[3].kind, Pbx_Script::Step::loop);
    EXPECT_EQ(steps[4].text, "chat carol alice Hello  there");
    EXPECT_EQ(steps[5].pause.count(), 10000);
}

TEST(PbxScript, MistakesNameTheirLine)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"sleep\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"sleep 0\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"sleep -1\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"sleep 3601\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"sleep 2s\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"sleep nan\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"sleep 1 2\n", "script line 1: sleep wants seconds (more than 0, at most 3600)"},
        {"# x\nwait-logon\n", "script line 2: wait-logon wants one login"},
        {"wait-logon alice bob\n", "script line 1: wait-logon wants one login"},
        {"loop now\n", "script line 1: loop takes nothing"},
        {"loop\nsleep 1\nloop\n", "script line 3: a second loop"},
        {"quit\n", "script line 1: the script cannot end the stand-in"},
        {"loop\npresence bob Client_Busy\n", "script: the loop has no sleep"},
        {"sleep 1\nloop\npresence bob Client_Busy\n", "script: the loop has no sleep"},
    };
    for (const auto& c : cases)
    {
        std::vector<Pbx_Script::Step> steps;
        std::string error;
        EXPECT_FALSE(Pbx_Script::parse(c.text, &steps, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// The script waits for the log-on, runs its commands in order and then its
// loop again and again, until it is stopped.
TEST(PbxScript, WaitsForTheLogOnThenLoops)
{
    std::vector<Pbx_Script::Step> steps;
    std::string error;
    ASSERT_TRUE(Pbx_Script::parse("wait-logon alice\nfirst\nloop\nagain\nsleep 0.001\n", &steps, &error)) << error;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> ran;
    std::atomic<bool> logged_on{false};
    Peer_Journal journal;
    ASSERT_TRUE(journal.open(""));
    Pbx_Script script(
        steps,
        [&](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            ran.push_back(line);
            changed.notify_all();
            return std::string("ok");
        },
        [&](const std::string& login) { return login != "alice" ? -1 : logged_on.load() ? 1 : 0; }, &journal);
    script.start();
    {
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_FALSE(changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return !ran.empty(); }))
            << "a command ran before the log-on";
    }
    logged_on = true;
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return ran.size() >= 4; }));
        EXPECT_EQ(ran[0], "first");
        EXPECT_EQ(ran[1], "again");
        EXPECT_EQ(ran[3], "again");
    }
    script.stop();
}

} // namespace
