/*
 * Lets code that goes through ClientLibrary() run in a test without the real library. Logged calls
 * become lines of text in Calls, so a test can check both their order and their arguments, while
 * results come from public fields. The callback, provider and window handed in are kept for
 * inspection, and the callback also serves to report simulated errors. The calendar and the DCX
 * query answer without a log line, and debug prints go to DebugLines.
 */
#pragma once

// For unit tests: a client library that records every call in one log and
// answers from fields the test sets. Install it with
// TFakeClientLibraryScope. Header only.

#include "ClientLibrary.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

class TFakeClientLibrary final : public IClientLibrary
{
public:
    // The comma operator logs first and then returns the field.
    BOOL UDLL_Init() override { return Log("UDLL_Init"), InitResult; }
    void UDLL_Fini() override { Log("UDLL_Fini"); }
    void UDLL_SetExceptionCallback(TDllExceptionHandler callback) override
    {
        Log("UDLL_SetExceptionCallback");
        ExceptionCallback = callback;
    }
    void UDLL_DelExceptionCallback() override
    {
        Log("UDLL_DelExceptionCallback");
        ExceptionCallback = nullptr;
    }
    UI_To_UILib* UDLL_GetInterfaceStub() override { return Log("UDLL_GetInterfaceStub"), InterfaceStub; }
    void UDLL_SetInterfaceStub(UILib_To_UI* provider) override
    {
        Log(provider != nullptr ? "UDLL_SetInterfaceStub(provider)" : "UDLL_SetInterfaceStub(null)");
        Provider = provider;
    }
    void UDLL_SetMessageReceiver(HWND window) override
    {
        Log(window != nullptr ? "UDLL_SetMessageReceiver(window)" : "UDLL_SetMessageReceiver(null)");
        Receiver = window;
    }
    void UDLL_SetIdentityWindowParams(const char* className, const char* caption) override
    {
        Log(std::string("UDLL_SetIdentityWindowParams(") + className + ", " + caption + ")");
    }
    void* UDLL_XRPC_MemAlloc(size_t size) override
    {
        Log("UDLL_XRPC_MemAlloc(" + std::to_string(size) + ")");
        // The block comes from malloc and the fake never frees it; that is left to the receiver.
        return FailAlloc ? nullptr : std::malloc(size);
    }
    void CMN_ClientDebugPrint(const char* channel, int level, const char* text) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        DebugLines.push_back(std::string(channel) + "/" + std::to_string(level) + "/" + text);
    }
    // A simple calendar that holds for January 1970 only, since days never carry into the month.
    // For 129600 seconds: day 1 + 1 = 2, hour 36 % 24 = 12, minute 2160 % 60 = 0, so 2 January,
    // 12:00.
    bool CMN_Decode_time_t(int32_t t, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                           int32_t* second) override
    {
        // A refusal leaves the output values untouched.
        if (!DecodeAccepts)
            return false;
        *year = 1970;
        *month = 1;
        *day = 1 + t / 86400;
        *hour = (t / 3600) % 24;
        *minute = (t / 60) % 60;
        *second = t % 60;
        return true;
    }
    bool CMN_Is_DCX_Mode(int32_t* value) override
    {
        // The caller may pass null to ask for the mode alone.
        if (value != nullptr)
            *value = DCXValue;
        return DCXMode;
    }
    void CMN_Enforce_DCX_Mode(int32_t value) override
    {
        Log("CMN_Enforce_DCX_Mode(" + std::to_string(value) + ")");
        DCXMode = true;
        DCXValue = value;
    }
    int32_t CMN_DCX_Register(int32_t param, const char* text) override
    {
        Log("CMN_DCX_Register(" + std::to_string(param) + ", " + text + ")");
        // The call is already logged when the error is reported. If the installed callback throws,
        // as DllExceptionCallback does, the return below is not reached.
        if (!RegisterError.empty() && ExceptionCallback != nullptr)
            ExceptionCallback(RegisterError.c_str());
        return RegisterResult;
    }
    bool CLC_NetworkCableUnpluggedEmulation() override
    {
        Log("CLC_NetworkCableUnpluggedEmulation");
        return true;
    }

    // The voice-file exports: logged; with WavError set, the installed
    // exception callback gets it, as the library's error path does.
    void WAV_RecvWav(const char* remote, const char* local, TTransferProgress, void*) override
    {
        WavCall(std::string("WAV_RecvWav(") + remote + ", " + local + ")");
    }
    void WAV_SendWav(const char* local, const char* remote, TTransferProgress, void*) override
    {
        WavCall(std::string("WAV_SendWav(") + local + ", " + remote + ")");
    }
    void WAV_ConvertWav(const char* source, const char* destination, TTransferProgress, void*) override
    {
        WavCall(std::string("WAV_ConvertWav(") + source + ", " + destination + ")");
    }
    void WAV_ConvertWavToMLaw(const char* source, const char* destination, TTransferProgress, void*) override
    {
        WavCall(std::string("WAV_ConvertWavToMLaw(") + source + ", " + destination + ")");
    }
    int32_t WAV_GetDurationMs(const char* file) override
    {
        WavCall(std::string("WAV_GetDurationMs(") + file + ")");
        // Matters when no callback is installed or the callback returns: a failed call then gives
        // 0, whatever DurationMs holds.
        return WavError.empty() ? DurationMs : 0;
    }
    // The common path of the voice-file calls. The line is logged before the error is raised, so a
    // failing call still shows up in Calls, and an exception from the callback passes on to the
    // code under test.
    void WavCall(const std::string& line)
    {
        Log(line);
        if (!WavError.empty() && ExceptionCallback != nullptr)
            ExceptionCallback(WavError.c_str());
    }

    // Takes FMutex itself, and std::mutex is not recursive, so it must not be called with the
    // mutex already held.
    void Log(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        Calls.push_back(line);
    }

    BOOL InitResult = TRUE;
    bool FailAlloc = false;
    bool DecodeAccepts = true;
    bool DCXMode = false;
    int32_t DCXValue = 0;
    int32_t RegisterResult = 0;
    std::string RegisterError; // not empty: CMN_DCX_Register reports it
    UI_To_UILib* InterfaceStub = nullptr;
    UILib_To_UI* Provider = nullptr;
    HWND Receiver = nullptr;
    TDllExceptionHandler ExceptionCallback = nullptr;
    std::string WavError; // empty: the voice-file exports succeed
    int32_t DurationMs = 0;
    std::vector<std::string> Calls;      // guarded by FMutex while threads run
    std::vector<std::string> DebugLines; // guarded by FMutex while threads run

private:
    std::mutex FMutex;
};

// Scopes must end in the reverse order of their creation, because each puts back the library it
// found. The fake has to outlive its scope, as only its address is installed.
class TFakeClientLibraryScope final
{
public:
    explicit TFakeClientLibraryScope(TFakeClientLibrary& library) : FPrevious(SetClientLibrary(&library)) {}
    ~TFakeClientLibraryScope() { SetClientLibrary(FPrevious); }
    TFakeClientLibraryScope(const TFakeClientLibraryScope&) = delete;
    TFakeClientLibraryScope& operator=(const TFakeClientLibraryScope&) = delete;

private:
    IClientLibrary* FPrevious;
};
