// Softphone records: freeing the callback record and its clone, the typed
// setters and checked accessors, the enum texts, the 64-bit callback
// address and the masked password.

#include "IPC_SoftPhone_UI.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include "qvplatform/win_debug.h"

#include <gtest/gtest.h>

#include <string.h>

#include <new>
#include <string>
#include <vector>

using namespace ipc_checks;

namespace
{

// Keeps the text of every message box and answers Ignore.
class Box_Recorder final
{
public:
    // The handler receives this object's address as its context, so the object must stay where it
    // is. Copying is deleted because a second destructor would restore the handler again.
    Box_Recorder() { previous_ = QvSetMessageBoxHandler(&Box_Recorder::record, this); }
    // Puts the earlier handler back, so a box raised after this scope cannot reach a dead object.
    ~Box_Recorder() { QvSetMessageBoxHandler(previous_, nullptr); }
    Box_Recorder(const Box_Recorder&) = delete;
    Box_Recorder& operator=(const Box_Recorder&) = delete;

    std::vector<std::string> texts;

private:
    // The handler is a plain function pointer, so the method is static and finds its object
    // through the context. Answering Ignore lets the code go on past a failed assertion.
    static int record(HWND, const char* text, const char*, UINT, void* context)
    {
        static_cast<Box_Recorder*>(context)->texts.push_back(text);
        return IDIGNORE;
    }

    QV_MESSAGE_BOX_HANDLER previous_ = nullptr;
};

// A callback record in its own XRPC block, as KSP_CloneKspParams makes one.
Ksp_cbParams* new_block()
{
    // Free_Clone gives the record's own block back to XRPC, so records passed to it must come from
    // here and not from the stack.
    void* block = XRPC_MemAlloc(sizeof(Ksp_cbParams));
    return new (block) Ksp_cbParams();
}

} // namespace

TEST(IpcSoftPhone, CloneFreeOfTheEmptyTypesReleasesOnlyTheBlock)
{
    // These four types have no arm, so the type unit is all that is encoded.
    for (Ksp_cbType type : {KSP_CB_PAGINGSTARTED, KSP_CB_PAGINGSTOPPED, KSP_CB_VOICEMAILUPDATE,
                            KSP_CB_AUDIOFAILURE})
    {
        SCOPED_TRACE(__E2S_Ksp_cbType(type));
        Ksp_cbParams* p = new_block();
        // What the arms' bytes say must not matter: nothing is read as a text.
        memset(p->arms_, 0x5A, sizeof p->arms_);
        // The type is set after the fill and without touching a text, so a free function that read
        // any arm would take 0x5A bytes for a pointer.
        p->set_Type(type);
        EXPECT_EQ(ipc_encode(XDR_Ksp_cbParams, *p), units({static_cast<ESL_UINT32>(type)}));
        Ksp_cbParams_Free_Clone(p); // a freed text would break its guard and stop the process
    }
}

TEST(IpcSoftPhone, FreeReleasesEveryTextOnceAndLeavesThemNull)
{
    // The empty braces set all pointers to null, so the display names can be copied and freed
    // without being assigned.
    NewCallArrived_param call{};
    call.line = 2;
    call.from_addr._address = XRPC_StrDup("sip:100@pbx");
    call.to_addr._address = XRPC_StrDup("sip:200@pbx"); // both display names null
    Ksp_cbParams* p = new_block();
    p->set_NewCallArrived(call);
    // Freed before the checks on purpose: if the setter had copied only the pointers, the texts
    // compared below would already be gone.
    NewCallArrived_param_Free(&call); // the union holds copies of its own

    EXPECT_EQ(p->Type, KSP_CB_NEWCALLARRIVED);
    EXPECT_STREQ(p->checked_NewCallArrived().from_addr._address, "sip:100@pbx");
    EXPECT_EQ(p->NewCallArrived().from_addr._display_name, nullptr);
    EXPECT_EQ(p->NewCallArrived().line, 2);

    // Free releases the texts but keeps the record's block, so p may still be read. The null
    // pointers are what makes the second call harmless, and Free_Clone finally returns the block.
    Ksp_cbParams_Free(p);
    EXPECT_EQ(p->NewCallArrived().from_addr._address, nullptr);
    EXPECT_EQ(p->NewCallArrived().to_addr._address, nullptr);
    Ksp_cbParams_Free(p); // releases nothing the second time
    Ksp_cbParams_Free_Clone(p);
}

TEST(IpcSoftPhone, TypedSettersCopyTextsOfEveryRecordArm)
{
    InternalState_param state{};
    state.dnd_status = true;
    state.forward_condition = KSP_FT_ON_BUSY;
    char address[] = "sip:300@pbx";
    state.forward_address = address; // not an XRPC block: the setter copies it
    // This record is on the stack, so only Free may be used on it; Free_Clone would try to release
    // the record itself.
    Ksp_cbParams p;
    p.set_InternalState(state);
    EXPECT_EQ(p.Type, KSP_CB_INTERNALSTATECHANGE);
    // Different pointers with equal texts prove a copy. Without it, the free below would be handed
    // the local array.
    EXPECT_NE(p.InternalState().forward_address, address);
    EXPECT_STREQ(p.InternalState().forward_address, address);
    EXPECT_EQ(p.InternalState().forward_condition, KSP_FT_ON_BUSY);
    // Free picks the arm by Type, so it has to run while Type still names the arm that owns the
    // text.
    Ksp_cbParams_Free(&p);

    EncryptionResult_param result{};
    result.line = 1;
    result.result = KSP_SCR_ENCRYPTION_OFF; // key null
    p.set_EncryptionResult(result);
    // The setter copies a null text as null. Only the trip over the wire turns null into an empty
    // string.
    EXPECT_EQ(p.EncryptionResult().key, nullptr);
    Line_Printer printer;
    // A union is printed as its type followed by the chosen arm, which appears as a nested record
    // under the arm's name.
    print_Ksp_cbParams(&printer, "params", &p);
    EXPECT_TRUE(printer.has_line("params=<Ksp_cbParams")) << printer.out;
    EXPECT_TRUE(printer.has_line("Type=KSP_CB_ENCRYPTIONRESULT(8)")) << printer.out;
    EXPECT_TRUE(printer.has_line("EncryptionResult={EncryptionResult_param")) << printer.out;
    EXPECT_TRUE(printer.has_line("result=KSP_SCR_ENCRYPTION_OFF(15)")) << printer.out;
    Ksp_cbParams_Free(&p);

    // This arm holds no text, so the record needs no free at the end.
    DtmfReceived_param dtmf{3, '#'};
    p.set_DtmfReceived(dtmf);
    // line as an unsigned unit, the digit as a signed one.
    EXPECT_EQ(ipc_encode(XDR_Ksp_cbParams, p), units({11, 3, '#'}));
}

TEST(IpcSoftPhone, TypeBeyondTheLastRaisesTheInvalidUnionError)
{
    Ksp_cbParams p;
    // The number 22 is one past the last type, so no arm can be chosen. Free raises the error,
    // while the printer reports the number through invalid_discriminant and goes on.
    p.Type = static_cast<Ksp_cbType>(22);
    EXPECT_EQ(xdr_error([&] { Ksp_cbParams_Free(&p); }), "invalid_union");
    Line_Printer printer;
    print_Ksp_cbParams(&printer, "params", &p);
    EXPECT_TRUE(printer.has_line("Type=invalid 22")) << printer.out;
}

TEST(IpcSoftPhone, AccessorOfAnotherTypeTripsItsAssertion)
{
    // The recorder must be in place before the first checked accessor, or a failing check would
    // raise a real box.
    Box_Recorder boxes;
    Ksp_cbParams p;
    p.set_Trying(Trying_param{4});
    // The accessor matching the type raises no box, which shows that the single box counted below
    // comes from the mismatch alone.
    EXPECT_EQ(p.checked_Trying().line, 4);
    EXPECT_TRUE(boxes.texts.empty());

    p.checked_Ringing(); // Ignore goes on behind the check
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string& text = boxes.texts[0];
    // Only the file and the condition are searched for, so the test does not depend on the rest of
    // the message.
    EXPECT_NE(text.find("file '_COMMON/IPC/IPC_SoftPhone_UI.cpp'"), std::string::npos) << text;
    EXPECT_NE(text.find("Condition: 'Type == KSP_CB_RINGING'"), std::string::npos) << text;
}

TEST(IpcSoftPhone, EnumTextsAndFallbacks)
{
    struct Case
    {
        const char* got;
        const char* expected;
    };
    // The value 6 of Ksp_Ty_InitResult is still an item and 7 is the first without one. Numbers
    // without an item, above the range or negative, get the fallback with the enum's name.
    const Case cases[] = {
        {__E2S_Ksp_Ty_LineState(static_cast<Ksp_Ty_LineState>(15)), "<Unknown:Ksp_Ty_LineState>"},
        {__E2S_Ksp_Ty_LineState(KSP_LS_NETWRK_BUSY), "KSP_LS_NETWRK_BUSY"},
        {__E2S_Ksp_Ty_InitResult(static_cast<Ksp_Ty_InitResult>(6)), "KSP_INTERNAL_ERROR"},
        {__E2S_Ksp_Ty_InitResult(static_cast<Ksp_Ty_InitResult>(7)), "<Unknown:Ksp_Ty_InitResult>"},
        {__E2S_Ksp_Ty_HookType(KSP_HT_LINE4), "KSP_HT_LINE4"},
        {__E2S_Ksp_Ty_HookType(static_cast<Ksp_Ty_HookType>(-1)), "<Unknown:Ksp_Ty_HookType>"},
        {__E2S_Ksp_Ty_ForwardType(KSP_FT_ON_NO_ANSWER), "KSP_FT_ON_NO_ANSWER"},
        {__E2S_Ksp_Ty_ForwardType(static_cast<Ksp_Ty_ForwardType>(4)), "<Unknown:Ksp_Ty_ForwardType>"},
        {__E2S_Ksp_Ty_RegistrationResult(KSP_RR_SKIPPED), "KSP_RR_SKIPPED"},
        {__E2S_Ksp_Ty_RegistrationResult(static_cast<Ksp_Ty_RegistrationResult>(4)),
         "<Unknown:Ksp_Ty_RegistrationResult>"},
        {__E2S_Ksp_Ty_SipCallResult(KSP_SCR_UNKNOWN_ERROR), "KSP_SCR_UNKNOWN_ERROR"},
        {__E2S_Ksp_Ty_SipCallResult(static_cast<Ksp_Ty_SipCallResult>(18)),
         "<Unknown:Ksp_Ty_SipCallResult>"},
        {__E2S_Ksp_cbType(KSP_CB_AUDIOFAILURE), "KSP_CB_AUDIOFAILURE"},
        {__E2S_Ksp_cbType(static_cast<Ksp_cbType>(22)), "<Unknown:Ksp_cbType>"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.got, c.expected);
}

TEST(IpcSoftPhone, InitInfoKeepsTheWholeCallbackAddressAndMasksThePassword)
{
    // Checked at compile time: the field needs eight bytes to hold a 64-bit address.
    static_assert(sizeof(IPC_SoftPhone_UI::InitInfo::cbk) == 8);
    IPC_SoftPhone_UI::InitInfo info;
    // The upper half is not zero, so a cut to 32 bits would show. The address goes out high half
    // first, as 0x00007F12 and then 0x34567890.
    info.cbk = static_cast<ESL_INT64>(0x00007F1234567890LL);
    // The texts are heap blocks because InitInfo_Free releases them at the end.
    info.cfgfile = XRPC_StrDup(".softphone.cfg");
    info.auth_pwd = XRPC_StrDup("hunter2");
    info.use_AEC = true;
    const Bytes bytes = ipc_encode(IPC_SoftPhone_UI::XDR_InitInfo, info);
    EXPECT_EQ(unit_at(bytes, 0), 0x00007F12u);
    EXPECT_EQ(unit_at(bytes, 1), 0x34567890u);

    Line_Printer printer;
    IPC_SoftPhone_UI::print_InitInfo(&printer, "info", &info);
    EXPECT_TRUE(printer.has_line("cfgfile=.softphone.cfg")) << printer.out;
    std::string masked = "auth_pwd="; // piece by piece: see IPC_ClientTypes_test
    masked += IPC_SECRET_MASK;
    EXPECT_TRUE(printer.has_line(masked)) << printer.out;
    EXPECT_FALSE(printer.contains("hunter2")) << printer.out;

    // Free clears the text pointers only. The callback address is a plain number to it and is
    // neither released nor reset.
    IPC_SoftPhone_UI::InitInfo_Free(&info);
    EXPECT_EQ(info.cfgfile, nullptr);
    EXPECT_EQ(info.auth_pwd, nullptr);
    EXPECT_EQ(info.cbk, static_cast<ESL_INT64>(0x00007F1234567890LL));
}

TEST(IpcSoftPhone, ArgumentRecordsFreeTheirTexts)
{
    // The block is raw memory with no constructor run, so both fields must be assigned before
    // Free_Clone reads uri. It then releases the text and the block, and redirect may not be used
    // again.
    auto* redirect = static_cast<IPC_SoftPhone_UI::CallRedirectInfo*>(
        XRPC_MemAlloc(sizeof(IPC_SoftPhone_UI::CallRedirectInfo)));
    redirect->line = 1;
    redirect->uri = XRPC_StrDup("sip:400@pbx");
    IPC_SoftPhone_UI::CallRedirectInfo_Free_Clone(redirect);

    // These records are on the stack and own only their texts, so Free is the right call and
    // leaves both pointers null.
    IPC_SoftPhone_UI::IMInfo im{XRPC_StrDup("sip:500@pbx"), XRPC_StrDup("hello")};
    IPC_SoftPhone_UI::IMInfo_Free(&im);
    EXPECT_EQ(im.uri, nullptr);
    EXPECT_EQ(im.body, nullptr);
    IPC_SoftPhone_UI::CallForwardInfo forward{XRPC_StrDup("sip:600@pbx"), KSP_FT_UNCONDITIONAL};
    IPC_SoftPhone_UI::CallForwardInfo_Free(&forward);
    // The first call left uri null, so the second finds nothing to release.
    IPC_SoftPhone_UI::CallForwardInfo_Free(&forward);
    EXPECT_EQ(forward.uri, nullptr);
}
