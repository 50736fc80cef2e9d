#include "KPH7phone.h"

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KPEngineParts.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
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

void KPH7phone::Run()
{
    const KP::EngineParts& parts = KP::GetEngineParts();

    notifier_.BeginStartUp();
    if (IsQuit())
        return finish(false);

    // No TFTP server is known until the configuration download exists.
    SetState(KPH7_START_TFTP);
    if (IsQuit())
        return finish(false);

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
    parts.audio_manager->UpdateState();

    SetState(KPH7_START_SIP_REGISTR);
    if (KP::KPConfigManager::Instance().ReceivedMessages().UnreadCount() > 0)
    {
        info("Notify unread IM");
        (ui_ ? ui_ : KP::GetUIManager())->PostEvent(new TelephonyEvent(KP_Tel_IM_On_Ev_Type, nullptr, 0), false);
    }
    if (IsQuit())
        return finish(false);

    RaiseSystemEvent(KP_SR_System_ready);
    parts.session_manager->Initialize();

    parts.session_manager->RestoreDndAndForward();
    SetState(KPH7_IDLE);
    finish(true);
}
