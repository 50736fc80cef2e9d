// The end of a process whose engine was never stopped, in a program of its
// own: the test ends the object manager's cycle itself, which takes every
// singleton of the process down.

#include "KPH7phone.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "ESL_Object_Manager.h"
#include "ESL_Singleton.h"
#include "KP_Timer.h"
#include "qvplatform/win_debug.h"

namespace
{

struct Recorded
{
    static void sink(const char* text, void* context)
    {
        auto* self = static_cast<Recorded*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->text += text;
    }
    std::mutex lock;
    std::string text;
};

// The object manager ends the singletons in the reverse order of their
// making. The phone's registration handler is still due on the global
// timer when the process ends: the phone ends first and takes the entry off
// the live timer; no timer is made while the process exits (one made then
// would never end, and a handler would be looked for on it).
TEST(KPH7phoneExit, AHandlerStillDueAtTheEndLeavesTheGlobalTimerAlone)
{
    Recorded output;
    QvSetDebugOutputSink(&Recorded::sink, &output, TRUE);
    KPH7phone& phone = KPH7phone::Instance();
    phone.ScheduleRegistration(true, 3600);
    EXPECT_FALSE(ESL_Singleton<KP::Timer>::instance()->IsEmpty());

    ESL_Object_Manager::stop();
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    // A new cycle for the test environment's own end.
    ESL_Object_Manager::start();
    EXPECT_NE(output.text.find("ESL_Object_Manager is stopping"), std::string::npos);
    EXPECT_EQ(output.text.find("Object manager is down"), std::string::npos) << output.text;
}

} // namespace
