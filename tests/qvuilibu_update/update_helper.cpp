// A process of the update tests, copied into a folder of its own so that
// its executable path is the test's to choose. One line per event on
// standard output.
//
//   update_helper instance <class> <caption> close|stay
//       an identity window; "close" ends on the close-instance message,
//       "stay" ignores it. Prints "ready" once the window is there.
//   update_helper update <server> yes|no button|wait [dcx...]
//       the client program's connect: identity window texts as the
//       instances', a recording resource provider (texts "text-<kind>",
//       questions answered yes or no) and waiting-dialog handler (its
//       button pressed at once, or waiting for the dialog's own end), then
//       CLC_Create. Prints "question <text>", "error <text>", "dialog
//       <caption>|<button>|<text>", "dialog-end <code>", "debug <line>" and
//       at the end "create <0|1> compatible <0|1>".
//   update_helper forced <server> [down]
//       CLC_Create, then (after "connected", once a line arrives on standard
//       input) CLC_ForcedUpdateAdminUI: "forced <alive> done <done>".
//   update_helper set-keyring <path>
//       writes the keyring setting of the local-machine hive.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "QVUILibU.h"
#include "UILib_To_UI.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

namespace
{

std::mutex output_lock;

void Say(const std::string& line)
{
    std::lock_guard<std::mutex> guard(output_lock);
    std::string flat = line;
    for (char& c : flat)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::printf("%s\n", flat.c_str());
    std::fflush(stdout);
}

bool close_on_request = true;

LRESULT Identity_Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == DLLMSG_CLOSE_INSTANCE)
    {
        if (close_on_request)
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int Instance(const char* class_name, const char* caption, bool close)
{
    close_on_request = close;
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = &Identity_Procedure;
    window_class.lpszClassName = class_name;
    if (!RegisterClassA(&window_class))
        return 3;
    HWND window = CreateWindowExA(0, class_name, caption, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return 3;
    Say("ready");
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    DestroyWindow(window);
    Say("closed");
    return 0;
}

class Recording_Provider final : public UILib_To_UI
{
public:
    explicit Recording_Provider(bool yes) : yes_(yes) {}
    void on_release() override {}
    void text(char** text, ESL_UINT32 kind) override
    {
        const std::string value = "text-" + std::to_string(kind);
        *text = static_cast<char*>(UDLL_XRPC_MemAlloc(value.size() + 1));
        std::memcpy(*text, value.c_str(), value.size() + 1);
    }
    ESL_INT32 question(const char* text) override
    {
        Say(std::string("question ") + text);
        return yes_ ? 6 : 7;
    }
    ESL_INT32 error_message(const char* text) override
    {
        Say(std::string("error ") + text);
        return 1;
    }

private:
    bool yes_;
};

// The waiting dialog: the button at once, or the dialog's ticks (faster
// than its second, the ticks are the library's) until it ends.
int Wait_Dialog(const QV_WAIT_DIALOG* dialog, void* context)
{
    const bool press = *static_cast<bool*>(context);
    Say(std::string("dialog ") + dialog->caption + "|" + dialog->button + "|" + dialog->text);
    int code = 2;
    if (!press)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        code = 0;
        while (code == 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            code = dialog->tick(dialog->tick_context);
        }
    }
    Say("dialog-end " + std::to_string(code));
    return code;
}

void Debug_Line(const char* text, void*)
{
    Say(std::string("debug ") + text);
}

const char* const identity_class = "TQVUpdateTestIdentity";
const char* const identity_caption = "QV update test";

int Update(const char* server, bool yes, bool press)
{
    QvSetDebugOutputSink(&Debug_Line, nullptr, FALSE);
    QvSetWaitDialogHandler(&Wait_Dialog, &press);
    if (!UDLL_Init())
        return 3;
    Recording_Provider provider(yes);
    UDLL_SetIdentityWindowParams(identity_class, identity_caption);
    UDLL_SetInterfaceStub(&provider);
    bool compatible = true;
    const bool created = CLC_Create(server, &compatible);
    Say("create " + std::to_string(created) + " compatible " + std::to_string(compatible));
    CLC_Destroy();
    UDLL_SetInterfaceStub(nullptr);
    UDLL_Fini();
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    return 0;
}

int Forced(const char* server)
{
    QvSetDebugOutputSink(&Debug_Line, nullptr, FALSE);
    if (!UDLL_Init())
        return 3;
    bool compatible = false;
    const bool created = CLC_Create(server, &compatible);
    Say("connected " + std::to_string(created));
    std::string go;
    std::getline(std::cin, go);
    bool done = false;
    const bool alive = CLC_ForcedUpdateAdminUI(&done);
    Say("forced " + std::to_string(alive) + " done " + std::to_string(done));
    CLC_Destroy();
    UDLL_Fini();
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);
    return 0;
}

int Set_Keyring(const char* path)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kovrin\\QVOR\\2.0.23", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return 3;
    const LSTATUS status = RegSetValueExA(key, "UpdateKeyring", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                          static_cast<DWORD>(std::strlen(path) + 1));
    RegFlushKey(key);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "instance" && argc == 5)
        return Instance(argv[2], argv[3], std::strcmp(argv[4], "close") == 0);
    if (mode == "instance-default" && argc == 3)
        return Instance(identity_class, identity_caption, std::strcmp(argv[2], "close") == 0);
    if (mode == "update" && argc >= 5)
        return Update(argv[2], std::strcmp(argv[3], "yes") == 0, std::strcmp(argv[4], "button") == 0);
    if (mode == "forced" && argc == 3)
        return Forced(argv[2]);
    if (mode == "set-keyring" && argc == 3)
        return Set_Keyring(argv[2]);
    std::fprintf(stderr, "usage: update_helper instance|instance-default|update|forced|set-keyring ...\n");
    return 2;
}
