#pragma once

// The client library as the program's start-up, shut-down, dialogs and
// debug output reach it: one object whose methods are the library's
// exports of the same names. The program uses the library's own exports
// (TQVUILibUClientLibrary); tests install a recording stand-in, so the
// order of the calls can be checked without starting the library.
//
// The installed object is read from any thread (debug output, dialogs of
// the update procedure); install it on the main thread before start-up and
// keep it alive until after shut-down.

#include "qvplatform/win_types.h"

#include <cstddef>
#include <cstdint>

class UILib_To_UI;
class UI_To_UILib;

// The handler the library calls with an error text (QVUILibU.h).
using TDllExceptionHandler = void (*)(const char* text);
// The progress callback of the transfers and conversions (QVUILibU.h):
// (stage, value, context); false at stage 0 or 1 cancels.
using TTransferProgress = bool (*)(int32_t stage, int32_t value, void* context);

class IClientLibrary
{
public:
    virtual BOOL UDLL_Init() = 0;
    virtual void UDLL_Fini() = 0;
    virtual void UDLL_SetExceptionCallback(TDllExceptionHandler callback) = 0;
    virtual void UDLL_DelExceptionCallback() = 0;
    virtual UI_To_UILib* UDLL_GetInterfaceStub() = 0;
    virtual void UDLL_SetInterfaceStub(UILib_To_UI* provider) = 0;
    virtual void UDLL_SetMessageReceiver(HWND window) = 0;
    virtual void UDLL_SetIdentityWindowParams(const char* className, const char* caption) = 0;
    virtual void* UDLL_XRPC_MemAlloc(size_t size) = 0;
    virtual void CMN_ClientDebugPrint(const char* channel, int level, const char* text) = 0;
    virtual bool CMN_Decode_time_t(int32_t t, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                   int32_t* minute, int32_t* second) = 0;
    // Whether the client runs under the companion application, and the
    // companion value.
    virtual bool CMN_Is_DCX_Mode(int32_t* value) = 0;
    // The companion application's mode, registration and the library's
    // unplugged-cable switch; stand-ins that do not watch them do nothing
    // (the registration fails).
    virtual void CMN_Enforce_DCX_Mode(int32_t value) { (void)value; }
    virtual int32_t CMN_DCX_Register(int32_t param, const char* text)
    {
        (void)param;
        (void)text;
        return -1;
    }
    virtual bool CLC_NetworkCableUnpluggedEmulation() { return false; }
    // The voice-file exports. They report an error only through the
    // exception callback, whose handler raises DllException through them.
    virtual void WAV_RecvWav(const char* remote, const char* local, TTransferProgress callback, void* context) = 0;
    virtual void WAV_SendWav(const char* local, const char* remote, TTransferProgress callback, void* context) = 0;
    virtual void WAV_ConvertWav(const char* source, const char* destination, TTransferProgress callback,
                                void* context) = 0;
    virtual void WAV_ConvertWavToMLaw(const char* source, const char* destination, TTransferProgress callback,
                                      void* context) = 0;
    virtual int32_t WAV_GetDurationMs(const char* file) = 0;

protected:
    ~IClientLibrary() = default;
};

// The library's own exports.
class TQVUILibUClientLibrary final : public IClientLibrary
{
public:
    BOOL UDLL_Init() override;
    void UDLL_Fini() override;
    void UDLL_SetExceptionCallback(TDllExceptionHandler callback) override;
    void UDLL_DelExceptionCallback() override;
    UI_To_UILib* UDLL_GetInterfaceStub() override;
    void UDLL_SetInterfaceStub(UILib_To_UI* provider) override;
    void UDLL_SetMessageReceiver(HWND window) override;
    void UDLL_SetIdentityWindowParams(const char* className, const char* caption) override;
    void* UDLL_XRPC_MemAlloc(size_t size) override;
    void CMN_ClientDebugPrint(const char* channel, int level, const char* text) override;
    bool CMN_Decode_time_t(int32_t t, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                           int32_t* second) override;
    bool CMN_Is_DCX_Mode(int32_t* value) override;
    void CMN_Enforce_DCX_Mode(int32_t value) override;
    int32_t CMN_DCX_Register(int32_t param, const char* text) override;
    bool CLC_NetworkCableUnpluggedEmulation() override;
    void WAV_RecvWav(const char* remote, const char* local, TTransferProgress callback, void* context) override;
    void WAV_SendWav(const char* local, const char* remote, TTransferProgress callback, void* context) override;
    void WAV_ConvertWav(const char* source, const char* destination, TTransferProgress callback,
                        void* context) override;
    void WAV_ConvertWavToMLaw(const char* source, const char* destination, TTransferProgress callback,
                              void* context) override;
    int32_t WAV_GetDurationMs(const char* file) override;
};

// The installed library (the library's own exports unless one was set).
IClientLibrary& ClientLibrary();
// Installs the object (null restores the library's own exports) and
// returns the previous one (null when it was the default).
IClientLibrary* SetClientLibrary(IClientLibrary* library);
