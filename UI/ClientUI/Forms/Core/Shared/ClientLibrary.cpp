/*
 * Forwards each method of the client library interface to the global function of the same name and
 * keeps track of which implementation is installed. Callers go through ClientLibrary(), which
 * picks the object set last or, when the pointer is null, the forwarding object defined here. The
 * forwarders add no checks, conversions or locks, so arguments and results pass through unchanged.
 */
#include "ClientLibrary.h"

#include "QVUILibU.h"

#include <atomic>

BOOL TQVUILibUClientLibrary::UDLL_Init()
{
    // The leading :: matters in all these forwarders: without it the name would find the method
    // itself, and the call would recurse without end.
    return ::UDLL_Init();
}

void TQVUILibUClientLibrary::UDLL_Fini()
{
    ::UDLL_Fini();
}

void TQVUILibUClientLibrary::UDLL_SetExceptionCallback(TDllExceptionHandler callback)
{
    ::UDLL_SetExceptionCallback(callback);
}

void TQVUILibUClientLibrary::UDLL_DelExceptionCallback()
{
    ::UDLL_DelExceptionCallback();
}

UI_To_UILib* TQVUILibUClientLibrary::UDLL_GetInterfaceStub()
{
    return ::UDLL_GetInterfaceStub();
}

void TQVUILibUClientLibrary::UDLL_SetInterfaceStub(UILib_To_UI* provider)
{
    ::UDLL_SetInterfaceStub(provider);
}

void TQVUILibUClientLibrary::UDLL_SetMessageReceiver(HWND window)
{
    ::UDLL_SetMessageReceiver(window);
}

void TQVUILibUClientLibrary::UDLL_SetIdentityWindowParams(const char* className, const char* caption)
{
    ::UDLL_SetIdentityWindowParams(className, caption);
}

void* TQVUILibUClientLibrary::UDLL_XRPC_MemAlloc(size_t size)
{
    return ::UDLL_XRPC_MemAlloc(size);
}

void TQVUILibUClientLibrary::CMN_ClientDebugPrint(const char* channel, int level, const char* text)
{
    ::CMN_ClientDebugPrint(channel, level, text);
}

// The six output pointers have the same type, so a swapped pair would still compile; keep them in
// the order from year to second.
bool TQVUILibUClientLibrary::CMN_Decode_time_t(int32_t t, int32_t* year, int32_t* month, int32_t* day,
                                               int32_t* hour, int32_t* minute, int32_t* second)
{
    return ::CMN_Decode_time_t(t, year, month, day, hour, minute, second);
}

bool TQVUILibUClientLibrary::CMN_Is_DCX_Mode(int32_t* value)
{
    return ::CMN_Is_DCX_Mode(value);
}

// This and the next two forwarders replace base class defaults that do nothing, return -1 or
// return false. Removing one would still compile and silently bring that default back.
void TQVUILibUClientLibrary::CMN_Enforce_DCX_Mode(int32_t value)
{
    ::CMN_Enforce_DCX_Mode(value);
}

int32_t TQVUILibUClientLibrary::CMN_DCX_Register(int32_t param, const char* text)
{
    return ::CMN_DCX_Register(param, text);
}

bool TQVUILibUClientLibrary::CLC_NetworkCableUnpluggedEmulation()
{
    return ::CLC_NetworkCableUnpluggedEmulation();
}

// The remote name comes first here but second in WAV_SendWav, and both are plain char pointers, so
// the compiler does not notice a mix-up. An exception raised by the error callback unwinds through
// this method, so it must not become noexcept.
void TQVUILibUClientLibrary::WAV_RecvWav(const char* remote, const char* local, TTransferProgress callback,
                                         void* context)
{
    ::WAV_RecvWav(remote, local, callback, context);
}

void TQVUILibUClientLibrary::WAV_SendWav(const char* local, const char* remote, TTransferProgress callback,
                                         void* context)
{
    ::WAV_SendWav(local, remote, callback, context);
}

void TQVUILibUClientLibrary::WAV_ConvertWav(const char* source, const char* destination, TTransferProgress callback,
                                            void* context)
{
    ::WAV_ConvertWav(source, destination, callback, context);
}

void TQVUILibUClientLibrary::WAV_ConvertWavToMLaw(const char* source, const char* destination,
                                                  TTransferProgress callback, void* context)
{
    ::WAV_ConvertWavToMLaw(source, destination, callback, context);
}

int32_t TQVUILibUClientLibrary::WAV_GetDurationMs(const char* file)
{
    return ::WAV_GetDurationMs(file);
}

namespace
{
TQVUILibUClientLibrary GLibraryExports;
// Null means GLibraryExports; the pointer does not own its object.
std::atomic<IClientLibrary*> GLibrary{nullptr};
} // namespace

IClientLibrary& ClientLibrary()
{
    // Read anew on each call. A caller that keeps the reference stays with the old object after
    // SetClientLibrary.
    IClientLibrary* library = GLibrary.load();
    return library != nullptr ? *library : GLibraryExports;
}

IClientLibrary* SetClientLibrary(IClientLibrary* library)
{
    return GLibrary.exchange(library);
}
