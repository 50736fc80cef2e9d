// Calls the engine's entry point when the shared library is loaded. Built
// only into the shared library, as its own last object: the whole archives
// of the engine are linked in front of it, so its static object is
// constructed after every other static object of the library and
// destroyed before them. The entry point learns the module handle at the
// attach only: while the library unloads, the loader is not asked again.
// The engine's own parts become the defaults here, so that only the shared
// library runs them; the engine's unit tests keep the stand-ins.

#include "KPEngineParts.h"
#include "KPH7_Engine_Parts.h"
#include "KPH7_Startup.h"

#include "qvplatform/win_kernel.h"

namespace
{

class Engine_Module final
{
public:
    Engine_Module()
    {
        KP::SetDefaultEngineParts(&KP::EngineOwnParts());
        KPH7_DllMain(QvModuleOfAddress(this), DLL_PROCESS_ATTACH, nullptr);
    }
    ~Engine_Module() { KPH7_DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

    Engine_Module(const Engine_Module&) = delete;
    Engine_Module& operator=(const Engine_Module&) = delete;
};

const Engine_Module engine_module;

} // namespace
