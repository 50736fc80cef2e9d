// kph7host: loads the softphone engine as the client program does (by
// file name, three exports resolved by name) and drives its interface
// object from a script, one command a line. Every callback is taken over
// with KSP_CloneKspParams, printed and freed with Ksp_cbParams_Free_Clone.
//
//   kph7host <engine library> <script>
//
// Output (standard output, one line each): "> <command>" as it starts,
// its result where it has one, "callback <type> <fields>" for each
// callback. The engine's log goes where the debug manager's ini file
// beside this program sends it.
//
// Commands: init <configuration file> [aec] | close | contact | enable-im
// | disable-im | enable-paging | disable-paging | hook <type> | call
// <number> | hold | mute | encrypt | conference | dtmf <character> | dnd
// | forward <type> [address] | blind <target> | start-transfer <target> |
// complete-transfer | im <address> <body> | line-state <line> | reject
// <line> | redirect <line> <address> | aec on|off | threads [most] |
// callbacks <count> | await <type> | pause <milliseconds> | wait-file
// <path>. A line starting with "#" is a comment.
//
// "threads" lists the process's threads besides the main thread and those
// there before the engine was loaded (a sanitizer's own); with a
// number it first waits (up to 20 s) until there are at most that many,
// as a joined thread may take a moment to leave the process table.
// "callbacks" waits (up to 20 s) until that many callbacks came in all.
// "await" waits (up to 30 s) until one more callback of the type came than
// the earlier awaits of that type took, and prints "await <type>" or
// "await <type> missing". "pause" lets a call run for a while.
// "wait-file" waits (up to 60 s) until the file exists, so that a test
// can hold the script while its peers do their part, and prints
// "wait-file <path>" or "wait-file <path> missing".

#include <dirent.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "UI_To_SoftPhone.h"
#include "qvplatform/win_kernel.h"

namespace
{

std::mutex output_lock;
std::condition_variable callback_came;
int callback_count = 0;   // guarded by output_lock
int type_counts[64] = {}; // guarded by output_lock
int type_awaited[64] = {};
KSP_CloneKspParams_Function clone_params = nullptr;
Ksp_cbParams_Free_Clone_Function free_clone = nullptr;

void print_line(const std::string& line)
{
    std::lock_guard<std::mutex> guard(output_lock);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Waits until the file exists or the time is up. The file's folder is
// watched, so that a held call's process sleeps until the file is made
// instead of waking every few milliseconds to look (which the call's CPU
// time would count); the look every second covers a folder that cannot be
// watched.
bool wait_for_file(const std::string& path, std::chrono::seconds limit)
{
    const auto give_up = std::chrono::steady_clock::now() + limit;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0)
    {
        close(watch);
        watch = -1; // poll() then only waits out its time
    }
    bool found = access(path.c_str(), F_OK) == 0;
    while (!found && std::chrono::steady_clock::now() < give_up)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 1000))) > 0)
        {
            char events[4096];
            while (read(watch, events, sizeof(events)) > 0)
            {
            }
        }
        found = access(path.c_str(), F_OK) == 0;
    }
    if (watch >= 0)
        close(watch);
    return found;
}

std::string text(const char* value)
{
    return value ? "\"" + std::string(value) + "\"" : "null";
}

std::string party(const Ksp_St_NameAddr& who)
{
    return text(who._display_name) + " " + text(who._address);
}

std::string describe(const Ksp_cbParams& p)
{
    std::ostringstream out;
    out << "callback " << static_cast<int>(p.Type);
    switch (p.Type)
    {
    case KSP_CB_REGISTRATIONRESULT:
        out << " result=" << p.RegistrationResult().result;
        break;
    case KSP_CB_LINEACTIVATED:
    case KSP_CB_TRYING:
    case KSP_CB_RINGING:
    case KSP_CB_DISCONNECT:
    case KSP_CB_FARENDDISCONNECT:
    case KSP_CB_FARENDENCRYPTIONOFF:
        out << " line=" << static_cast<int>(p.LineActivated().line);
        break;
    case KSP_CB_MAKECALLRESULT:
        out << " line=" << static_cast<int>(p.MakeCallResult().line) << " result=" << p.MakeCallResult().result;
        break;
    case KSP_CB_HOLDRESULT:
        out << " line=" << static_cast<int>(p.HoldResult().line) << " result=" << p.HoldResult().result;
        break;
    case KSP_CB_ENCRYPTIONRESULT:
        // The salt text stays off the output: its length and a digest
        // (FNV-1a), enough to see that two sides report the same text.
        out << " line=" << static_cast<int>(p.EncryptionResult().line) << " result=" << p.EncryptionResult().result
            << " key=" << (p.EncryptionResult().key ? "set" : "null");
        if (const char* key = p.EncryptionResult().key)
        {
            unsigned digest = 2166136261u;
            for (const char* c = key; *c; ++c)
                digest = (digest ^ static_cast<unsigned char>(*c)) * 16777619u;
            char text[64];
            snprintf(text, sizeof text, " length=%zu digest=%08x", strlen(key), digest);
            out << text;
        }
        break;
    case KSP_CB_DTMFRECEIVED:
        out << " line=" << static_cast<int>(p.DtmfReceived().line) << " digit=" << p.DtmfReceived().dtmf;
        break;
    case KSP_CB_TRANSFERRESULT:
        out << " result=" << p.TransferResult().result;
        break;
    case KSP_CB_IMRESULT:
        out << " result=" << p.IMResult().result;
        break;
    case KSP_CB_NEWIMARRIVED:
        out << " body=" << text(p.NewIMArrived().body) << " from=" << party(p.NewIMArrived().from);
        break;
    case KSP_CB_NEWCALLARRIVED:
        out << " line=" << static_cast<int>(p.NewCallArrived().line) << " from=" << party(p.NewCallArrived().from_addr)
            << " to=" << party(p.NewCallArrived().to_addr);
        break;
    case KSP_CB_MISSEDCALL:
        out << " from=" << party(p.MissedCall().from);
        break;
    case KSP_CB_LINEINCONFERENCE:
        out << " line=" << static_cast<int>(p.LineInConference().line)
            << " conference=" << (p.LineInConference().result ? 1 : 0);
        break;
    case KSP_CB_INTERNALSTATECHANGE:
        out << " dnd=" << p.InternalState().dnd_status << " mute=" << p.InternalState().mute_status
            << " forward=" << p.InternalState().forward_condition
            << " address=" << text(p.InternalState().forward_address);
        break;
    default:
        break;
    }
    return out.str();
}

int on_callback(Ksp_cbParams* params)
{
    Ksp_cbParams* clone = clone_params(params);
    if (!clone)
    {
        print_line("callback clone failed");
        return 0;
    }
    print_line(describe(*clone));
    // From the copy: the take-over moved the record into it and left the
    // engine's record all zeros (its type reads 0).
    const int type = static_cast<int>(clone->Type);
    free_clone(clone);
    std::lock_guard<std::mutex> guard(output_lock);
    ++callback_count;
    if (type >= 0 && type < 64)
        ++type_counts[type];
    callback_came.notify_all();
    return 0;
}

std::set<std::string> threads_before_engine; // task ids

// The threads of this process besides the main thread and those noted
// before the engine was loaded.
std::vector<std::string> other_threads()
{
    std::vector<std::string> names;
    const std::string main_id = std::to_string(GetCurrentProcessId());
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return names;
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.' || main_id == entry->d_name || threads_before_engine.count(entry->d_name))
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(tasks);
    return names;
}

// A thread sanitizer starts a helper thread with the process's first
// thread: one thread is made and joined first (and waited for to leave
// the task list), then the threads there are noted.
void note_threads_before_engine()
{
    pid_t helper = 0;
    std::thread([&helper] { helper = gettid(); }).join();
    const std::string helper_task = "/proc/self/task/" + std::to_string(helper);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (access(helper_task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.')
                threads_before_engine.insert(entry->d_name);
        closedir(tasks);
    }
}

template <class Function> Function resolve(HMODULE engine, const char* name)
{
    FARPROC proc = GetProcAddress(engine, name);
    if (!proc)
    {
        fprintf(stderr, "kph7host: %s is not exported\n", name);
        exit(2);
    }
    return reinterpret_cast<Function>(proc);
}

void run(IPC_SoftPhone_UI::UI_To_SoftPhone& phone, const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string a, b;
    in >> a;
    std::getline(in >> std::ws, b);

    if (command == "init")
    {
        IPC_SoftPhone_UI::InitInfo info;
        info.cbk = static_cast<ESL_INT64>(reinterpret_cast<intptr_t>(&on_callback));
        info.cfgfile = a.empty() ? nullptr : const_cast<char*>(a.c_str());
        info.auth_pwd = const_cast<char*>("host-password");
        info.use_AEC = b == "aec";
        print_line("init " + std::to_string(phone.InitToolkit(&info)));
    }
    else if (command == "close")
    {
        phone.CloseToolkit();
        print_line("closed");
    }
    else if (command == "contact")
    {
        char* contact = nullptr;
        phone.GetContactString(&contact);
        print_line("contact " + text(contact));
        phone.FreeBuffer(contact);
    }
    else if (command == "enable-im")
        phone.EnableIM();
    else if (command == "disable-im")
        phone.DisableIM();
    else if (command == "enable-paging")
        phone.EnablePaging();
    else if (command == "disable-paging")
        phone.DisablePaging();
    else if (command == "hook")
        phone.SelectHook(static_cast<Ksp_Ty_HookType>(atoi(a.c_str())));
    else if (command == "call")
        phone.MakeCall(a.c_str());
    else if (command == "hold")
        phone.SelectHold();
    else if (command == "mute")
        phone.SelectMute();
    else if (command == "encrypt")
        phone.SelectEncryption();
    else if (command == "conference")
        phone.CreateConference();
    else if (command == "dtmf")
        phone.SendDtmf(a.empty() ? '\0' : a[0]);
    else if (command == "dnd")
        phone.SelectDND();
    else if (command == "forward")
    {
        IPC_SoftPhone_UI::CallForwardInfo info;
        info.type = static_cast<Ksp_Ty_ForwardType>(atoi(a.c_str()));
        info.uri = b.empty() ? nullptr : const_cast<char*>(b.c_str());
        phone.SelectCallForward(&info);
    }
    else if (command == "blind")
        phone.BlindTransfer(a.c_str());
    else if (command == "start-transfer")
        phone.StartTwoStepTransfer(a.c_str());
    else if (command == "complete-transfer")
        phone.CompleteTwoStepTransfer();
    else if (command == "im")
    {
        IPC_SoftPhone_UI::IMInfo info;
        info.uri = const_cast<char*>(a.c_str());
        info.body = const_cast<char*>(b.c_str());
        phone.SendIM(&info);
    }
    else if (command == "line-state")
        print_line("line-state " + a + " " +
                   std::to_string(phone.GetLineState(static_cast<ESL_UINT8>(atoi(a.c_str())))));
    else if (command == "reject")
        phone.RejectCall(static_cast<ESL_UINT8>(atoi(a.c_str())));
    else if (command == "redirect")
    {
        IPC_SoftPhone_UI::CallRedirectInfo info;
        info.line = static_cast<ESL_UINT8>(atoi(a.c_str()));
        info.uri = const_cast<char*>(b.c_str());
        phone.RedirectCall(&info);
    }
    else if (command == "aec")
        phone.UseAEC(a == "on");
    else if (command == "threads")
    {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::string> threads = other_threads();
        if (!a.empty())
            while (threads.size() > static_cast<size_t>(atoi(a.c_str())) &&
                   std::chrono::steady_clock::now() < give_up)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                threads = other_threads();
            }
        std::string listed = "threads " + std::to_string(threads.size());
        for (const std::string& name : threads)
            listed += " " + name;
        print_line(listed);
    }
    else if (command == "callbacks")
    {
        std::unique_lock<std::mutex> guard(output_lock);
        const int wanted = atoi(a.c_str());
        const bool came =
            callback_came.wait_for(guard, std::chrono::seconds(20), [&] { return callback_count >= wanted; });
        guard.unlock();
        print_line(came ? "callbacks " + a : "callbacks missing");
    }
    else if (command == "await")
    {
        const int type = atoi(a.c_str());
        if (type < 0 || type >= 64)
        {
            print_line("await " + a + " missing");
            return;
        }
        std::unique_lock<std::mutex> guard(output_lock);
        const int wanted = ++type_awaited[type];
        const bool came =
            callback_came.wait_for(guard, std::chrono::seconds(30), [&] { return type_counts[type] >= wanted; });
        guard.unlock();
        print_line(came ? "await " + a : "await " + a + " missing");
    }
    else if (command == "wait-file")
    {
        const bool found = wait_for_file(a, std::chrono::seconds(60));
        print_line(found ? "wait-file " + a : "wait-file " + a + " missing");
    }
    else if (command == "pause")
        std::this_thread::sleep_for(std::chrono::milliseconds(atoi(a.c_str())));
    else
        print_line("unknown command " + command);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: kph7host <engine library> <script>\n");
        return 2;
    }
    std::ifstream script(argv[2]);
    if (!script)
    {
        fprintf(stderr, "kph7host: cannot read %s\n", argv[2]);
        return 2;
    }
    note_threads_before_engine();
    HMODULE engine = LoadLibraryA(argv[1]);
    if (!engine)
    {
        fprintf(stderr, "kph7host: cannot load %s\n", argv[1]);
        return 2;
    }
    auto get_stub = resolve<KSP_GetInterfaceStub_Function>(engine, "KSP_GetInterfaceStub");
    clone_params = resolve<KSP_CloneKspParams_Function>(engine, "KSP_CloneKspParams");
    free_clone = resolve<Ksp_cbParams_Free_Clone_Function>(engine, "Ksp_cbParams_Free_Clone");
    print_line("loaded");

    IPC_SoftPhone_UI::UI_To_SoftPhone* phone = get_stub();
    std::string line;
    while (std::getline(script, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        print_line("> " + line);
        run(*phone, line);
    }
    print_line(FreeLibrary(engine) ? "unloaded" : "unload failed");
    return 0;
}
