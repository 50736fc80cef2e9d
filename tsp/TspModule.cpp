// The provider's shared library: the call model, the link to the client
// and the TSPI entry points are linked in whole; this object is the
// library's start.

#include "TspiGlobals.h"

#include "qvplatform/win_kernel.h"

namespace {

// Library start (process attach): keeps the module handle. The log needs
// no flags here: every line goes to the debugger output.
struct ProviderModule
{
    ProviderModule() { TspiGlobals.hModule = QvModuleOfAddress(this); }
};

ProviderModule g_module;

}  // namespace
