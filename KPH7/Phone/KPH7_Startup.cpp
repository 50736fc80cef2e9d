#include "KPH7_Startup.h"

#include <stdio.h>
#include <string.h>

#include "ESL_Object_Manager.h"
#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KPEngineParts.h"
#include "KPH7phone.h"
#include "KP_Log.h"
#include "KP_Timer.h"
#include "KP_UIManager.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

namespace
{

HMODULE module_instance = nullptr;
// Whether this run's PreInitEngine started the object manager, so that
// ShutdownEngine takes back exactly the count it added.
bool object_manager_started = false;
KP::UIManager* ui_manager = nullptr;

void to_stderr(const char* text)
{
    fputs(text, stderr);
    fflush(stderr);
}

KP::GlobalLog& log()
{
    return *KP::GlobalLog::instance();
}

} // namespace

BOOL KPH7_DllMain(HMODULE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        module_instance = module;
    return TRUE;
}

HMODULE GetModuleInstance()
{
    return module_instance;
}

QuitMonitor& QuitMonitor::Instance()
{
    return *ESL_Singleton<QuitMonitor>::instance();
}

ESL_String ResolveConfigFileName(const char* name)
{
    const char* chosen = (name && *name) ? name : KP::KPConfigManager::kDefaultFileName;
    if (chosen[0] == '/')
        return ESL_String(chosen);
    char executable[4096];
    const DWORD length = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (length == 0 || length >= sizeof executable)
        return ESL_String(chosen);
    char* slash = strrchr(executable, '/');
    if (!slash)
        return ESL_String(chosen);
    slash[1] = '\0';
    ESL_String path(executable);
    path += chosen;
    return path;
}

bool PreInitEngine()
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
    {
        to_stderr("*** Could not find a usable WinSock DLL\n");
        return false;
    }
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2)
    {
        fprintf(stderr, "*** Invalid WinSock version %d.%d\n", LOBYTE(data.wVersion), HIBYTE(data.wVersion));
        fflush(stderr);
        WSACleanup();
        return false;
    }
    to_stderr("*** WinSock activated\n");
    ESL_Object_Manager::start();
    object_manager_started = true;
    log().info("============ Start =================");
    return true;
}

int StartPhone(const char* configuration_file, const char* password)
{
    to_stderr("Starting phone...\n");
    const KP::EngineParts& parts = KP::GetEngineParts();

    KP::KPConfigManager& configuration = KP::KPConfigManager::Instance();
    configuration.SetFileName(ResolveConfigFileName(configuration_file).c_str());
    configuration.SetPhoneState([] { return KPH7phone::Instance().GetState(); });
    configuration.Init();
    {
        KP::sip_configWriteAccessor sip(configuration);
        sip->auth_pwd = password ? password : "";
    }

    parts.audio_hardware->Start();
    ESL_Singleton<KP::Timer>::instance()->StartTimerThreads(2, "Global");
    ui_manager = KP::GetUIManager();
    parts.debug_console->Start();
    ui_manager->Initialize();
    KPH7phone::Instance().Start();
    return 0;
}

int StopPhone()
{
    const KP::EngineParts& parts = KP::GetEngineParts();
    KPH7phone& phone = KPH7phone::Instance();

    RequestQuit();
    if (phone.IsRunning())
    {
        log().info("Terminating KPH7 Startup ...");
        phone.stop_and_wait();
        log().info("Terminated.");
    }

    log().info("Shutdown audio...");
    parts.audio_manager->Shutdown();
    parts.audio_thread->Stop();

    log().info("Shutdown UI...");
    if (ui_manager)
        ui_manager->Shutdown();
    ui_manager = nullptr;

    log().info("Stop GTimer...");
    ESL_Singleton<KP::Timer>::instance()->StopTimerThreads();
    // No handler fires any more; an attempt under way ends with the quit.
    phone.StopRegistration();

    log().info("Shutdown ConfigManager...");
    KP::KPConfigManager::Instance().Shutdown();

    log().info("Shutdown Terminal...");
    parts.debug_console->Stop();

    if (KP::ISessionManager* sip = phone.GetSessionManager())
    {
        log().info("Shutdown SIP...");
        if (phone.GetRegistrationTime() != 0)
            sip->Unregister();
        sip->Shutdown();
    }
    return 0;
}

void ShutdownEngine()
{
    log().info("============ Stop =================");
    if (object_manager_started)
    {
        object_manager_started = false;
        ESL_Object_Manager::stop();
    }
    WSACleanup();
    to_stderr("*** WinSock shut down\n");
}

void RequestQuit()
{
    KP::Monitor::Guard guard(QuitMonitor::Instance());
    KPH7phone::Instance().SetQuit();
    guard.notifyAll();
}

void RebootPhone()
{
    log().info("***** REBOOTING *****");
    RequestQuit();
}
