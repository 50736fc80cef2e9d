// The fake engine: see FakeSoftPhoneEngine.h. Compiled once per variant;
// FAKE_WITHOUT_STUB, FAKE_WITHOUT_CLONE and FAKE_WITHOUT_FREE leave out
// that export.

#include "FakeSoftPhoneEngine.h"

#include <stdlib.h>
#include <string.h>

#include <new>
#include <thread>

namespace
{

// Every export and every Fake_Phone method works on this one block, built on first use. Reset
// leaves Contact, LiveCopies and BuffersOut as they were.
TFakeSoftPhoneEngineControl& control()
{
    // Goes with the library when it is unloaded.
    static TFakeSoftPhoneEngineControl block;
    return block;
}

void record(const std::string& call)
{
    control().Calls.push_back(call);
}

// The records' constructors live in the engine's own record code, which
// this stand-in does not carry: a zeroed block is the record with
// discriminant 0, and the type is stored over it.
Ksp_cbParams* new_record(Ksp_cbType type)
{
    // Zeroing also makes every text pointer null, so set_text and free_texts can free fields that
    // were never set.
    void* block = calloc(1, sizeof(Ksp_cbParams));
    auto* params = static_cast<Ksp_cbParams*>(block);
    params->Type = type;
    return params;
}

// The field must hold null or a malloc'd string, because the old value is freed first. Null text
// just clears the field.
void set_text(char** field, const char* text)
{
    free(*field);
    *field = text ? strdup(text) : nullptr;
}

// The texts a record owns, by its type.
void free_texts(Ksp_cbParams* params)
{
    // Type decides which member is read, so it must match the texts stored. A record emptied by
    // KSP_CloneKspParams holds only null pointers, and nothing is freed twice.
    switch (params->Type)
    {
    case KSP_CB_INTERNALSTATECHANGE: set_text(&params->InternalState().forward_address, nullptr); break;
    case KSP_CB_ENCRYPTIONRESULT: set_text(&params->EncryptionResult().key, nullptr); break;
    case KSP_CB_NEWCALLARRIVED:
        set_text(&params->NewCallArrived().from_addr._display_name, nullptr);
        set_text(&params->NewCallArrived().from_addr._address, nullptr);
        set_text(&params->NewCallArrived().to_addr._display_name, nullptr);
        set_text(&params->NewCallArrived().to_addr._address, nullptr);
        break;
    case KSP_CB_NEWIMARRIVED:
        set_text(&params->NewIMArrived().body, nullptr);
        set_text(&params->NewIMArrived().from._display_name, nullptr);
        set_text(&params->NewIMArrived().from._address, nullptr);
        break;
    case KSP_CB_MISSEDCALL:
        set_text(&params->MissedCall().from._display_name, nullptr);
        set_text(&params->MissedCall().from._address, nullptr);
        break;
    default: break;
    }
}

// Takes ownership of params, with or without a callback. A callback that wants to keep the record
// must clone it before returning.
int raise_callback(Ksp_cbParams* params)
{
    int result = -1;
    if (KSP_AppCallback callback = control().Callback)
    {
        // The join lets the lambda capture locals by reference and keeps the record alive during
        // the callback. A callback that waits for the thread calling Raise would deadlock here.
        std::thread engine([&] { result = callback(params); });
        engine.join();
    }
    free_texts(params);
    free(params);
    return result;
}

class Fake_Phone final : public IPC_SoftPhone_UI::UI_To_SoftPhone
{
public:
    // The object is a static of KSP_GetInterfaceStub, so there is nothing to free.
    void on_release() override {}
    Ksp_Ty_InitResult InitToolkit(const IPC_SoftPhone_UI::InitInfo* info) override
    {
        record("InitToolkit");
        // A std::string cannot be assigned a null pointer, so null is recorded as empty.
        control().ConfigFile = info->cfgfile ? info->cfgfile : "";
        control().Password = info->auth_pwd ? info->auth_pwd : "";
        control().UseAEC = info->use_AEC;
        // cbk carries the callback as an integer, widened to pointer size before the cast. It is
        // stored even when InitResult scripts a failure, so Raise still reaches it.
        control().Callback = reinterpret_cast<KSP_AppCallback>(static_cast<intptr_t>(info->cbk));
        return static_cast<Ksp_Ty_InitResult>(control().InitResult);
    }
    void CloseToolkit() override
    {
        record("CloseToolkit");
        // From here on Raise only frees its record and returns -1.
        control().Callback = nullptr;
    }
    void GetContactString(char** result) override
    {
        record("GetContactString");
        *result = strdup(control().Contact.c_str());
        // FreeBuffer takes this back, so the count is zero once each buffer has been returned.
        ++control().BuffersOut;
    }
    void FreeBuffer(char* buffer) override
    {
        record("FreeBuffer");
        free(buffer);
        --control().BuffersOut;
    }
    void EnableIM() override { record("EnableIM"); }
    void DisableIM() override { record("DisableIM"); }
    void EnablePaging() override { record("EnablePaging"); }
    void DisablePaging() override { record("DisablePaging"); }
    void SelectHook(Ksp_Ty_HookType hook) override { record("SelectHook " + std::to_string(hook)); }
    void MakeCall(const char* number) override { record(std::string("MakeCall ") + number); }
    void SelectHold() override { record("SelectHold"); }
    void SelectMute() override { record("SelectMute"); }
    void SelectEncryption() override { record("SelectEncryption"); }
    void CreateConference() override { record("CreateConference"); }
    void SendDtmf(char digit) override { record(std::string("SendDtmf ") + digit); }
    void SelectDND() override { record("SelectDND"); }
    void SelectCallForward(const IPC_SoftPhone_UI::CallForwardInfo*) override { record("SelectCallForward"); }
    void BlindTransfer(const char* target) override { record(std::string("BlindTransfer ") + target); }
    void StartTwoStepTransfer(const char* target) override { record(std::string("StartTwoStepTransfer ") + target); }
    void CompleteTwoStepTransfer() override { record("CompleteTwoStepTransfer"); }
    void SendIM(const IPC_SoftPhone_UI::IMInfo*) override { record("SendIM"); }
    Ksp_Ty_LineState GetLineState(ESL_UINT8 line) override
    {
        return line < 5 ? control().LineStates[line] : KSP_LS_IDLE;
    }
    void RejectCall(ESL_UINT8 line) override { record("RejectCall " + std::to_string(line)); }
    void RedirectCall(const IPC_SoftPhone_UI::CallRedirectInfo* info) override
    {
        // A null uri leaves the trailing space: "RedirectCall 1 ".
        record("RedirectCall " + std::to_string(info->line) + " " + (info->uri ? info->uri : ""));
    }
    void UseAEC(bool on) override { record(std::string("UseAEC ") + (on ? "1" : "0")); }
};

} // namespace

KSP_API TFakeSoftPhoneEngineControl* FakeSoftPhoneEngine_Control(void)
{
    TFakeSoftPhoneEngineControl& block = control();
    // These three pointers are null until this export is first called; Reset does not clear them.
    block.Raise = &raise_callback;
    block.NewRecord = &new_record;
    block.SetText = &set_text;
    return &block;
}

#ifndef FAKE_WITHOUT_STUB
KSP_API IPC_SoftPhone_UI::UI_To_SoftPhone* KSP_GetInterfaceStub(void)
{
    static Fake_Phone phone;
    return &phone;
}
#endif

#ifndef FAKE_WITHOUT_CLONE
// A move, as the engine's: the copy takes the texts over.
KSP_API Ksp_cbParams* KSP_CloneKspParams(Ksp_cbParams* params)
{
    void* block = malloc(sizeof(Ksp_cbParams));
    if (block == nullptr || params == nullptr)
    {
        // One branch serves both failures, since free accepts null. The source record is left
        // untouched.
        free(block);
        return nullptr;
    }
    memcpy(block, static_cast<const void*>(params), sizeof(Ksp_cbParams));
    // Without this, raise_callback would free the texts the copy now owns.
    memset(static_cast<void*>(params), 0, sizeof(Ksp_cbParams));
    ++control().LiveCopies;
    return static_cast<Ksp_cbParams*>(block);
}
#endif

#ifndef FAKE_WITHOUT_FREE
KSP_API void Ksp_cbParams_Free_Clone(Ksp_cbParams* params)
{
    // Null returns before the decrement, so LiveCopies counts only real copies.
    if (params == nullptr)
        return;
    free_texts(params);
    free(params);
    --control().LiveCopies;
}
#endif
