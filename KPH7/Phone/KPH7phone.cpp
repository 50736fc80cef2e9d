#include "KPH7phone.h"

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KPEngineParts.h"
#include "KPH7_Startup.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_Timer.h"
#include "KP_UIManager.h"
#include "KP_Utils.h"
#include "TelephonyEvent.h"
#include "qvplatform/win_socket.h"

KPH7phone::KPH7phone(KP::UIManager* ui)
    : KLog(KP::GetDebugGroup(KP::DG_KPH7phone)), KP::Thread("KPH7phone"), ui_(ui), notifier_(ui)
{
}

KPH7phone::~KPH7phone()
{
    // The engine's stop joins the thread first; this only guards against
    // a run that nobody stopped.
    if (IsRunning())
        stop_and_wait();
}

KPH7phone& KPH7phone::Instance()
{
    return *ESL_Singleton<KPH7phone>::instance();
}

const char* KPH7phone::StateName(int state)
{
    static const char* const names[] = {"KPH7_ZERO_STATE",     "KPH7_START_SWITCH",        "KPH7_START_NETCFG",
                                        "KPH7_START_SNTP",     "KPH7_START_TFTP",          "KPH7_START_LOCATION",
                                        "KPH7_START_SYSTEM_TIME", "KPH7_CUST_TONES_DOWNLOAD", "KPH7_START_SIP_REGISTR",
                                        "KPH7_IDLE"};
    if (state < 0 || state > KPH7_IDLE)
        return "UNKNOWN";
    return names[state];
}

void KPH7phone::Start()
{
    started_.store(true, std::memory_order_release);
    start();
}

bool KPH7phone::IsRunning()
{
    return started_.load(std::memory_order_acquire) && !is_stopped();
}

void KPH7phone::SetState(int state)
{
    info("Enter state %s", StateName(state));
    state_.store(state, std::memory_order_release);
}

void KPH7phone::SetQuit()
{
    KP::Monitor::Guard guard(quit_wake_);
    quit_.store(true, std::memory_order_release);
    guard.notifyAll();
}

void KPH7phone::sleep_unless_quit(ESL_UINT32 milliseconds)
{
    const KP::TimeValue deadline = KP::TimeFromNow(milliseconds);
    KP::Monitor::Guard guard(quit_wake_);
    while (!IsQuit())
    {
        const ESL_INT64 left = KP::DifferenceMilliseconds(deadline, KP::TimeFromNow(0));
        if (left <= 0)
            return;
        guard.wait(static_cast<ESL_UINT32>(left));
    }
}

void KPH7phone::RaiseSystemEvent(int reason)
{
    notifier_.Notify(reason);
}

ESL_UINT32 KPH7phone::GetLocalIpAddress()
{
    ESL_String configured;
    {
        KP::net_configReadAccessor net;
        configured = net->ip_addr.c_str();
    }
    const DWORD address = QvInetAddr(configured.c_str());
    if (address != INADDR_NONE_HOST)
        return address;
    return KP::GetLocalHostAddress();
}

ESL_UINT32 KPH7phone::GetTftpServerAddress()
{
    ESL_String server;
    {
        KP::net_configReadAccessor net;
        server = net->tftp_server_addr.length() == 0 ? net->alt_tftp_server.c_str() : net->tftp_server_addr.c_str();
    }
    if (server.length() == 0)
        return 0;
    const DWORD address = QvInetAddr(server.c_str());
    return address == INADDR_NONE_HOST ? 0 : address;
}

void KPH7phone::Reboot()
{
    RebootPhone();
    // RebootPhone asks the engine's own phone thread; this one may be
    // another (tests).
    SetQuit();
}

void KPH7phone::execute()
{
    try
    {
        Run();
    }
    catch (const ESL_Exception& e)
    {
        KP::GlobalLog::instance()->error("main, ESL_Exception '%s'", e.what());
        RaiseSystemEvent(KP_SR_Startup_exception);
    }
}

void KPH7phone::finish(bool sip_started)
{
    if (sip_started)
        session_manager_.store(KP::GetEngineParts().session_manager, std::memory_order_release);
    if (GetState() == KPH7_IDLE)
        notifier_.EndStartUp();
}

void KPH7phone::tftp_step()
{
    if (GetTftpServerAddress() == 0)
        return;
    KP::KPConfigManager& config = KP::KPConfigManager::Instance();
    RaiseSystemEvent(KP_SR_TFTP_lookup);
    const int result = config.TftpLookup();
    if (result == -1)
    {
        RaiseSystemEvent(KP_SR_no_TFTP);
        sleep_unless_quit(2000);
    }
    else if (result != 0)
    {
        RaiseSystemEvent(KP_SR_no_cfg);
        sleep_unless_quit(2000);
    }
    if (config.CheckReboot())
        Reboot();
}

void KPH7phone::Run()
{
    const KP::EngineParts& parts = KP::GetEngineParts();
    KP::KPConfigManager& config = KP::KPConfigManager::Instance();

    notifier_.BeginStartUp();
    if (IsQuit())
        return finish(false);

    SetState(KPH7_START_TFTP);
    tftp_step();
    if (IsQuit())
        return finish(false);

    if (config.ResolveProxy() == 0)
        config.ProxyList().Reset();

    SetState(KPH7_START_SYSTEM_TIME);
    try
    {
        parts.audio_hardware->AudioConnect(1, 0);
        parts.audio_hardware->AudioConnect(0, 0);
    }
    catch (const ESL_Exception& e)
    {
        KP::GlobalLog::instance()->error("main, ESL_Exception '%s'", e.what());
        RaiseSystemEvent(KP_SR_SoundEngine_init_fail);
        return finish(false);
    }

    parts.audio_thread->Start();
    parts.hook_controller->UpdateAudioPath(true);
    parts.audio_manager->UpdateState();

    SetState(KPH7_START_SIP_REGISTR);
    if (config.ReceivedMessages().UnreadCount() > 0)
    {
        info("Notify unread IM");
        (ui_ ? ui_ : KP::GetUIManager())->PostEvent(new TelephonyEvent(KP_Tel_IM_On_Ev_Type, nullptr, 0), false);
    }
    bool primary = false;
    bool backup = false;
    {
        KP::sip_configReadAccessor sip(config);
        primary = sip->register_w_proxy && !config.ProxyList().Empty();
        backup = sip->backup_proxy_addr.length() != 0 && sip->register_w_backup_proxy;
    }
    if (IsQuit())
        return finish(false);

    // The registrations come with the registration handlers; until then the
    // start-up takes the road with nothing to register.
    if (primary || backup)
        info("Registration not available: starting without it");
    RaiseSystemEvent(KP_SR_System_ready);
    parts.session_manager->Initialize();

    parts.session_manager->RestoreDndAndForward();
    SetState(KPH7_IDLE);
    finish(true);
}
