// Calls the library's entry point when the shared library is loaded and
// unloaded. Built only into the shared library, as its own last object:
// the whole archives of the library's code are linked in front of it, so
// its static object is constructed after every other static object of the
// library and destroyed before them, as the entry point expects.
//
// The loader knows no module handle of ours; the entry point does not use
// it.

#include "ClientDLL.h"

namespace
{

class Library_Module final
{
public:
    Library_Module() { DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr); }
    ~Library_Module() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

    Library_Module(const Library_Module&) = delete;
    Library_Module& operator=(const Library_Module&) = delete;
};

const Library_Module library_module;

} // namespace
