// A client program for the provider-link tests: one process that loads the
// client library and does what its standard input says, one command a line,
// one reply line each:
//   init                 UDLL_Init                          -> ok | failed
//   receiver             a receiver window, set as the library's -> ok
//   create               CLC_Create("127.0.0.1")            -> ok | failed
//   login <name> <pw>    CLC_Login                          -> <Login_Result>
//   role                 -> provider <port> | waiting
//   messages <hex id>    library messages of that id received -> messages <n>
//   fini                 UDLL_Fini                          -> ok
//   quit                 -> bye (UDLL_Fini first when still initialised)
// It prints "ready" when it starts. The system controller is found through
// QV_APP_PORT_0, as the library always does.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "IPC_ClientLists.h"
#include "QVUILibU.h"
#include "TSP_Adapter.h"
#include "TSP_Adapter_Slot.h"
#include "qvplatform/win_messages.h"

namespace
{

constexpr UINT stop_receiver = WM_APP + 1;

std::mutex g_lock;
std::map<UINT, unsigned> g_messages;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == stop_receiver)
    {
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    if (message >= 0x83E9 && message <= 0x8514)
    {
        // The tests push group lists and plain values; a group list is
        // freed as the client program frees it.
        if (message == 0x83FB)
            t_QVGroups_list_Free_Clone(reinterpret_cast<t_QVGroups_list*>(lParam));
        std::lock_guard<std::mutex> guard(g_lock);
        ++g_messages[message];
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class Receiver final
{
public:
    Receiver()
    {
        thread_ = std::thread([this] {
            WNDCLASSA window_class{};
            window_class.lpfnWndProc = &Procedure;
            window_class.lpszClassName = "TDLLMessageReceiverTsp";
            RegisterClassA(&window_class);
            window_ = CreateWindowExA(0, "TDLLMessageReceiverTsp", "", WS_OVERLAPPED, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, nullptr, nullptr);
            created_ = true;
            if (!window_)
                return;
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
        });
        while (!created_)
            std::this_thread::yield();
    }
    ~Receiver()
    {
        if (window_)
            PostMessageA(window_, stop_receiver, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }

private:
    std::thread thread_;
    std::atomic<bool> created_{false};
    HWND window_ = nullptr;
};

std::string Role()
{
    TSP_Adapter_Slot* slot = TSP_Adapter_Slot::instance();
    if (!slot)
        return "waiting";
    TSP_Adapter_Access access(*slot);
    if (!access.get())
        return "waiting";
    return "provider " + std::to_string(access.get()->port());
}

} // namespace

int main()
{
    std::printf("ready\n");
    std::fflush(stdout);
    bool initialised = false;
    std::unique_ptr<Receiver> receiver;
    for (std::string line; std::getline(std::cin, line);)
    {
        std::istringstream words(line);
        std::string command, a, b;
        words >> command >> a >> b;
        std::string reply = "error unknown command";
        if (command == "init")
        {
            initialised = UDLL_Init() != 0;
            reply = initialised ? "ok" : "failed";
        }
        else if (command == "receiver")
        {
            receiver = std::make_unique<Receiver>();
            UDLL_SetMessageReceiver(receiver->window());
            reply = receiver->window() ? "ok" : "failed";
        }
        else if (command == "create")
        {
            bool compatible = true;
            reply = CLC_Create("127.0.0.1", &compatible) ? "ok" : "failed";
        }
        else if (command == "login")
        {
            t_login_result result;
            const bool alive = CLC_Login(a.c_str(), b.c_str(), false, MLT_Ordinal, &result);
            reply = alive ? __E2S_Login_Result(result.LoginResult) : "failed";
            t_login_result_Free(&result);
        }
        else if (command == "role")
            reply = Role();
        else if (command == "messages")
        {
            const UINT id = static_cast<UINT>(std::strtoul(a.c_str(), nullptr, 16));
            std::lock_guard<std::mutex> guard(g_lock);
            reply = "messages " + std::to_string(g_messages[id]);
        }
        else if (command == "fini")
        {
            if (receiver && initialised)
                UDLL_SetMessageReceiver(nullptr);
            receiver.reset();
            if (initialised)
                UDLL_Fini();
            initialised = false;
            reply = "ok";
        }
        else if (command == "quit")
        {
            std::printf("bye\n");
            std::fflush(stdout);
            break;
        }
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
    }
    // The receiver goes before the library, as the client program does it.
    if (receiver && initialised)
        UDLL_SetMessageReceiver(nullptr);
    receiver.reset();
    if (initialised)
        UDLL_Fini();
    return 0;
}
