/*
 * Loads a shared library at run time and wraps three of its functions as methods. Load picks the
 * path, LoadFrom opens the library and looks up the names, and an object is handed out only when
 * all three were found. The methods can therefore call through their pointers without checking
 * them. The object holds the library handle until its destructor releases it, so the pointers stay
 * good for its lifetime.
 */
#include "IdlewatchMonitor.h"

#include "qvplatform/win_kernel.h"

#include <QFileInfo>

#include <string>

namespace
{
// The folder of the program's own executable, with its trailing "/";
// empty when it cannot be told.
std::string ProgramFolder()
{
    char path[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length that fills the buffer means the path was cut short, so it counts as unknown just
    // like a failure.
    if (length == 0 || length >= sizeof path)
        return std::string();
    const std::string program(path, length);
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}
} // namespace

std::unique_ptr<TIdlewatchMonitor> TIdlewatchMonitor::Load(QString& warning)
{
    const std::string folder = ProgramFolder();
    const std::string beside = folder + LibraryFileName;
    // With an empty folder, beside would be the bare file name, tested against the current
    // directory; the check on folder rules that out.
    if (!folder.empty() && QFileInfo::exists(QString::fromStdString(beside)))
        return LoadFrom(beside.c_str(), warning);
    return LoadFrom(LibraryFileName, warning);
}

std::unique_ptr<TIdlewatchMonitor> TIdlewatchMonitor::LoadFrom(const char* fileName, QString& warning)
{
    HMODULE module = LoadLibraryA(fileName);
    if (module == nullptr)
    {
        warning = QStringLiteral("Warning: %1 not loaded: keys go unnoticed by the automatic presence")
                      .arg(QString::fromUtf8(fileName));
        return nullptr;
    }
    std::unique_ptr<TIdlewatchMonitor> monitor(new TIdlewatchMonitor);
    monitor->FModule = module;
    monitor->FStart = reinterpret_cast<TStartKeyboardHook>(GetProcAddress(module, "MDLL_StartKeyboardHook"));
    monitor->FStop = reinterpret_cast<TStopKeyboardHook>(GetProcAddress(module, "MDLL_StopKeyboardHook"));
    monitor->FGetLast =
        reinterpret_cast<TGetLastKeyboardActivity>(GetProcAddress(module, "MDLL_GetLastKeyboardActivity"));
    // Returning from here destroys monitor, whose destructor unloads the library already stored in
    // FModule.
    if (monitor->FStart == nullptr || monitor->FStop == nullptr || monitor->FGetLast == nullptr)
    {
        warning = QStringLiteral("Warning: %1 lacks the keyboard monitor's exports: keys go unnoticed by the "
                                 "automatic presence")
                      .arg(QString::fromUtf8(fileName));
        return nullptr;
    }
    return monitor;
}

TIdlewatchMonitor::~TIdlewatchMonitor()
{
    if (FModule != nullptr)
        FreeLibrary(FModule);
}

bool TIdlewatchMonitor::MDLL_StartKeyboardHook()
{
    return FStart();
}

bool TIdlewatchMonitor::MDLL_StopKeyboardHook()
{
    return FStop();
}

uint32_t TIdlewatchMonitor::MDLL_GetLastKeyboardActivity()
{
    return FGetLast();
}
