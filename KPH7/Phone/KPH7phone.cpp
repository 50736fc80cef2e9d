#include "KPH7phone.h"

#include <algorithm>
#include <exception>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KPEngineParts.h"
#include "KPH7_Startup.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_Timer.h"
#include "KP_UIEvent.h"
#include "KP_UIManager.h"
#include "KP_Utils.h"
#include "TelephonyEvent.h"
#include "qvplatform/win_socket.h"

KPH7phone::KPH7phone(KP::UIManager* ui, KP::Timer* timer)
    : KLog(KP::GetDebugGroup(KP::DG_KPH7phone)), KP::Thread("KPH7phone"), ui_(ui), timer_(timer), notifier_(ui)
{
    // The global timer is made before the phone, so that the object
    // manager ends it after the phone: a phone that nobody stopped takes its
    // handlers off a live timer at its end, instead of making a new timer
    // while the process exits.
    if (!timer_)
        ESL_Singleton<KP::Timer>::instance();
}

KPH7phone::~KPH7phone()
{
    // The engine's stop joins the thread and ends the registrations first;
    // this only guards against a run that nobody stopped.
    SetQuit();
    if (IsRunning())
        stop_and_wait();
    StopRegistration();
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

bool KPH7phone::SleepUnlessQuit(ESL_UINT32 milliseconds)
{
    const KP::TimeValue deadline = KP::TimeFromNow(milliseconds);
    KP::Monitor::Guard guard(quit_wake_);
    while (!IsQuit())
    {
        const ESL_INT64 left = KP::DifferenceMilliseconds(deadline, KP::TimeFromNow(0));
        if (left <= 0)
            return true;
        guard.wait(static_cast<ESL_UINT32>(left));
    }
    return false;
}

bool KPH7phone::WaitUntilSipIdle()
{
    KP::ISessionManager* sip = KP::GetEngineParts().session_manager;
    while (!sip->IsIdle())
        if (!SleepUnlessQuit(100))
            return false;
    return !IsQuit();
}

ESL_INT64 KPH7phone::Now()
{
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    return now.tv_sec;
}

KP::Timer& KPH7phone::GetTimer()
{
    return timer_ ? *timer_ : *ESL_Singleton<KP::Timer>::instance();
}

int KPH7phone::RegistrationInterval(int expires)
{
    return expires < 600 ? expires / 2 : expires - 300;
}

int KPH7phone::GraceTime(int expires)
{
    return expires < 600 ? expires / 2 : 300;
}

bool KPH7phone::SetProxyAndRegistrar(bool primary, const char* address, ESL_UINT16 port)
{
    if (!address || !*address)
        return false;
    ESL_String registrar(address);
    ESL_UINT16 registrar_port = port;
    if (primary)
    {
        KP::sip_configReadAccessor sip;
        if (sip->registrar_addr.length() != 0)
        {
            registrar = sip->registrar_addr.c_str();
            registrar_port = sip->registrar_port;
        }
    }
    KP::ISessionManager* sip = KP::GetEngineParts().session_manager;
    const int profile = primary ? kPrimaryProfile : kBackupProfile;
    return sip->UpdateOutboundProxy(profile, address, port) &&
           sip->UpdateRegistrar(profile, registrar.c_str(), registrar_port);
}

int KPH7phone::Register(bool primary, int expires, const char* address, ESL_UINT16 port)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    if (!SetProxyAndRegistrar(primary, address, port))
        return 3;
    info("Trying to register at %s:%d for %d sec...", address, port, expires);
    KP::ISessionManager* sip = KP::GetEngineParts().session_manager;
    int result = 2;
    bool refused = false;
    if (sip->SendRegister(expires, primary))
    {
        const int status = sip->GetRegistrationStatus(primary);
        refused = status == kCredentialsRefused;
        result = (status == 0 || status == 1) ? status : 2;
    }
    Refusals& refusals = refusals_[primary ? 1 : 0];
    const bool told = refused && refusals.reported;
    refusals.last = refused;
    if (refused)
        refusals.reported = true;
    else
    {
        refusals.next_seconds = kRefusalFirstSeconds;
        if (result == 0)
            refusals.reported = false;
    }
    if (told)
        info("Credentials refused again [%s]: the client program knows.", primary ? "Primary" : "Backup");
    else
        (ui_ ? ui_ : KP::GetUIManager())->PostEvent(new KP::SipRegEvent(primary, result), false);
    return result;
}

bool KPH7phone::LastRefused(bool primary)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    return refusals_[primary ? 1 : 0].last;
}

int KPH7phone::TakeRefusalBackoff(bool primary)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    Refusals& refusals = refusals_[primary ? 1 : 0];
    if (!refusals.last)
        return 0;
    const int seconds = refusals.next_seconds;
    refusals.next_seconds = std::min(2 * seconds, kRefusalLastSeconds);
    info("Credentials refused [%s]: the next round in %d s.", primary ? "Primary" : "Backup", seconds);
    return seconds;
}

void KPH7phone::ScheduleRegistration(bool primary, ESL_INT64 seconds)
{
    if (primary)
        primary_handler_.Schedule(seconds);
    else
        backup_handler_.Schedule(seconds);
}

void KPH7phone::StopRegistration()
{
    primary_handler_.Stop();
    backup_handler_.Stop();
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
    // Nothing else may end the thread without a verdict either: the client
    // program would wait for the start-up to its own time-out.
    catch (const std::exception& e)
    {
        KP::GlobalLog::instance()->error("main, exception '%s'", e.what());
        RaiseSystemEvent(KP_SR_Startup_exception);
    }
    catch (...)
    {
        KP::GlobalLog::instance()->error("main, unknown exception");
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
        SleepUnlessQuit(2000);
    }
    else if (result != 0)
    {
        RaiseSystemEvent(KP_SR_no_cfg);
        SleepUnlessQuit(2000);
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

    // With nothing to register, "System ready" gives the client program
    // its verdict: it goes out at the end of the start-up, once the SIP
    // port is bound and the session manager handed over, for a caller may
    // act on it at once.
    if (primary || backup)
        RaiseSystemEvent(KP_SR_SIP_registration);
    else
        notifier_.ReadyAtEndOfStartUp();
    parts.session_manager->Initialize();

    if (!primary && !backup)
    {
        parts.session_manager->RestoreDndAndForward();
        SetState(KPH7_IDLE);
        return finish(true);
    }
    register_at_start_up(primary, backup);
    finish(true);
}

void KPH7phone::primary_passed(int expires)
{
    KP::KPConfigManager& config = KP::KPConfigManager::Instance();
    config.ApplyCurrentProxy();
    config.CheckReboot();
    KP::GetEngineParts().session_manager->SwitchProxy(true);
    ScheduleRegistration(true, RegistrationInterval(expires));
    info("Registration passed [Primary]");
}

void KPH7phone::register_at_start_up(bool primary, bool backup)
{
    KP::KPConfigManager& config = KP::KPConfigManager::Instance();
    KP::KPProxyList& candidates = config.ProxyList();
    KP::ISessionManager* sip = KP::GetEngineParts().session_manager;
    using State = KP::KPRegistrationState;

    int expires = 0;
    int backup_expires = 0;
    ESL_String backup_address;
    ESL_UINT16 backup_port = 0;
    bool backup_unregistered = false; // an address that is not to be registered
    {
        KP::sip_configReadAccessor sip_config(config);
        expires = sip_config->registration_expires;
        backup_expires = sip_config->backup_reg_expires;
        backup_address = sip_config->backup_proxy_addr.c_str();
        backup_port = sip_config->backup_proxy_port;
        backup_unregistered = backup_address.length() != 0 && !sip_config->register_w_backup_proxy;
    }

    bool completion_reported = false;
    registration_state_.Clear();
    {
        // A new start tries the credentials at once.
        std::lock_guard<std::mutex> guard(registration_lock_);
        refusals_[0] = Refusals();
        refusals_[1] = Refusals();
    }

    // The first round through the candidates.
    if (primary)
    {
        candidates.First();
        for (;;)
        {
            const std::optional<KP::KPProxyCandidate> candidate = candidates.Current();
            if (Register(true, expires, candidate ? candidate->address.c_str() : "", candidate ? candidate->port : 0) ==
                0)
            {
                registration_state_.SetRegistered(State::kPrimary);
                break;
            }
            if (!candidates.Next())
                break;
            if (!SleepUnlessQuit(2000))
                return;
        }
        if (registration_state_.Mask() & State::kPrimary)
        {
            registration_state_.NoteRegistrationTime(Now());
            primary_passed(expires);
        }
    }

    if (backup)
    {
        const int result = Register(false, backup_expires, backup_address.c_str(), backup_port);
        if (result == 0)
            registration_state_.SetRegistered(State::kBackup);
        else if (result == 2 && registration_state_.NoteFailure())
            RaiseSystemEvent(KP_SR_SIP_registration_failed);
        if (IsQuit())
            return;
        if (registration_state_.Mask() & State::kBackup)
        {
            if (!(registration_state_.Mask() & State::kPrimary))
            {
                registration_state_.NoteRegistrationTime(Now());
                sip->SwitchProxy(false);
            }
            ScheduleRegistration(false, RegistrationInterval(backup_expires));
            info("Registration passed [Backup]");
        }
        else
        {
            const int backoff = TakeRefusalBackoff(false);
            ScheduleRegistration(false, backoff ? backoff : kRetrySeconds);
        }
    }

    if (registration_state_.Mask() != 0 || backup_unregistered)
    {
        sip->RestoreDndAndForward();
        RaiseSystemEvent(KP_SR_SIP_registration_completed);
        completion_reported = true;
        if ((registration_state_.Mask() & State::kPrimary) || !primary)
        {
            SetState(KPH7_IDLE);
            info("KPH7 Startup complete.");
            return;
        }
    }
    if (!primary)
    {
        // Only the backup was to be registered and it failed: its handler
        // goes on trying; there is no primary to retry here.
        SetState(KPH7_IDLE);
        info("KPH7 Startup complete.");
        return;
    }

    // Retry rounds until the primary registers or the engine stops; a
    // refusal of the credentials waits its back-off first.
    if (const int backoff = TakeRefusalBackoff(true))
        if (!SleepUnlessQuit(static_cast<ESL_UINT32>(backoff) * 1000))
            return;
    candidates.First();
    for (;;)
    {
        const std::optional<KP::KPProxyCandidate> candidate = candidates.Current();
        const int result =
            Register(true, expires, candidate ? candidate->address.c_str() : "", candidate ? candidate->port : 0);
        if (result == 0)
        {
            registration_state_.SetRegistered(State::kPrimary);
            break;
        }
        if (!completion_reported && result == 2 && registration_state_.NoteFailureIfUnregistered())
            RaiseSystemEvent(KP_SR_SIP_registration_failed);
        if (IsQuit())
            return;
        if (!candidates.Next())
        {
            candidates.First();
            const int backoff = TakeRefusalBackoff(true);
            if (!SleepUnlessQuit(backoff ? static_cast<ESL_UINT32>(backoff) * 1000 : 2000))
                return;
        }
        if (IsQuit())
            return;
    }

    primary_passed(expires);
    if (registration_state_.Mask() == State::kPrimary)
    {
        registration_state_.NoteRegistrationTime(Now());
        if (!completion_reported)
        {
            // This success ends the outage that the retry rounds reported.
            registration_state_.TakeFailureNote();
            sip->RestoreDndAndForward();
            RaiseSystemEvent(KP_SR_SIP_registration_completed);
        }
    }
    SetState(KPH7_IDLE);
    info("KPH7 Startup complete.");
}
