// Shared libraries loaded at run time, over the dynamic loader.

#include "qvplatform/win_kernel.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace
{

// The loader's handles that LoadLibraryA gave out, with how many loads each
// still holds: FreeLibrary of anything else fails instead of handing the
// loader a pointer it never made.
struct Loaded_Modules
{
    std::mutex lock;
    std::map<void*, unsigned> counts;
};

Loaded_Modules& loaded_modules()
{
    static Loaded_Modules* modules = new Loaded_Modules;   // outlives every static destructor
    return *modules;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR file_name)
{
    if (file_name == nullptr || file_name[0] == '\0')
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* handle = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    Loaded_Modules& modules = loaded_modules();
    std::lock_guard<std::mutex> guard(modules.lock);
    ++modules.counts[handle];
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (module == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (name == nullptr)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    {
        Loaded_Modules& modules = loaded_modules();
        std::lock_guard<std::mutex> guard(modules.lock);
        if (modules.counts.find(module) == modules.counts.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr)
    {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    Loaded_Modules& modules = loaded_modules();
    {
        std::lock_guard<std::mutex> guard(modules.lock);
        auto found = module != nullptr ? modules.counts.find(module) : modules.counts.end();
        if (found == modules.counts.end())
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--found->second == 0)
            modules.counts.erase(found);
    }
    // Outside the lock: unloading runs the library's static destructors,
    // which may load or free libraries themselves.
    dlclose(module);
    return TRUE;
}

HMODULE QvModuleOfAddress(const void* address)
{
    Dl_info info;
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return nullptr;
    // RTLD_NOLOAD only finds a library that is loaded already; the count it
    // adds goes back at once, so the caller holds no load.
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    dlclose(handle);
    return static_cast<HMODULE>(handle);
}
