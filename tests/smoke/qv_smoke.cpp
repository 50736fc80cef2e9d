// Smoke run of the foundation library: starts the object manager, prints on
// a debug group from a worker thread, stops everything in order.

#include "ESL_Debug_Group.h"
#include "ESL_Event.h"
#include "ESL_Object_Manager.h"
#include "ESL_Singleton.h"
#include "ESL_String.h"
#include "ESL_Thread.h"

#include <stdio.h>

namespace
{
struct Smoke_Group
{
    ESL_Debug_Group group{"qv_smoke"};
};

class Greeter final : public ESL_Thread
{
public:
    Greeter() : ESL_Thread("greeter") {}
    ESL_Event done{true};

protected:
    void execute() override
    {
        ESL_String text;
        text.format("hello from thread 0x%x", id());
        ESL_Debug_Print(ESL_Singleton<Smoke_Group>::instance()->group, 0, "%s\n", text.c_str());
        done.set();
    }
};
} // namespace

int main()
{
    ESL_Object_Manager::start();
    bool ok;
    {
        Greeter greeter;
        greeter.start();
        ok = greeter.done.wait(10000);
        greeter.wait();
    }
    ESL_Object_Manager::stop();
    printf("%d passed, %d failed\n", ok ? 1 : 0, ok ? 0 : 1);
    return ok ? 0 : 1;
}
