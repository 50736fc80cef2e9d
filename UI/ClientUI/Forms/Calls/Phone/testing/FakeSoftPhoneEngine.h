#pragma once

// A stand-in for the softphone engine library, for the tests of the
// program's loader and controller: built as libKPH7.so in folders of its
// own, with all three exports or with one of them left out. Its interface
// object records every call and answers InitToolkit with the scripted
// result; Raise hands a record to the application callback as the engine
// does, on a thread of its own. The control block is reached through one
// more export, FakeSoftPhoneEngine_Control.

#include "UI_To_SoftPhone.h"

#include <atomic>
#include <string>
#include <vector>

struct TFakeSoftPhoneEngineControl
{
    // Scripted.
    int InitResult = KSP_IR_OK;
    std::string Contact = "  sip:alice@127.0.0.1:5070 Fake Softphone  ";
    // GetLineState's answers, by line (0 unused).
    Ksp_Ty_LineState LineStates[5] = {};

    // Recorded: "InitToolkit", "CloseToolkit", "UseAEC 1", "SelectHook 2",
    // "RedirectCall 1 sip:300@pbx" ... in order; the line-state queries
    // are not recorded.
    std::vector<std::string> Calls;
    std::string ConfigFile;
    std::string Password;
    bool UseAEC = false;
    KSP_AppCallback Callback = nullptr;
    // Copies made by KSP_CloneKspParams and not freed yet.
    std::atomic<int> LiveCopies{0};
    int BuffersOut = 0;

    // Calls the callback with the record on a new thread and waits for it;
    // returns the callback's result (-1 without a callback). The record
    // is freed afterwards, as the engine frees its own.
    int (*Raise)(Ksp_cbParams* record) = nullptr;
    // A new record of the type; texts given are copied.
    Ksp_cbParams* (*NewRecord)(Ksp_cbType type) = nullptr;
    void (*SetText)(char** field, const char* text) = nullptr;

    void Reset()
    {
        InitResult = KSP_IR_OK;
        for (Ksp_Ty_LineState& state : LineStates)
            state = KSP_LS_IDLE;
        Calls.clear();
        ConfigFile.clear();
        Password.clear();
        UseAEC = false;
        Callback = nullptr;
    }
};

typedef TFakeSoftPhoneEngineControl* (*FakeSoftPhoneEngine_Control_Function)(void);
