#include "KPRegistrationHandlers.h"

#include "KPConfigAccessors.h"
#include "KPEngineParts.h"
#include "KPH7phone.h"
#include "KP_Event_Names.h"
#include "KP_Timer.h"

KPRegistrationHandler::KPRegistrationHandler(KPH7phone& phone, const char* thread_name)
    : phone_(phone), thread_name_(thread_name)
{
}

KPRegistrationHandler::~KPRegistrationHandler()
{
    Stop();
}

void KPRegistrationHandler::Fire()
{
    KP::Monitor::Guard guard(monitor_);
    event_id_ = 0;
    if (stopped_)
        return;
    if (!thread_)
    {
        thread_ = std::make_unique<KP::Thread_Adaptor<KPRegistrationHandler>>(
            this, &KPRegistrationHandler::thread_body, thread_name_);
        thread_->start();
    }
    requested_ = true;
    guard.notifyAll();
}

void KPRegistrationHandler::Schedule(ESL_INT64 seconds)
{
    KP::Monitor::Guard guard(monitor_);
    if (stopped_)
        return;
    // Under the monitor, so that Stop finds the id of every event added.
    event_id_ = phone_.GetTimer().AddTimerEvent(
        gate_.Entry(seconds * 1000, this, &KPRegistrationHandler::Fire));
}

void KPRegistrationHandler::Stop()
{
    std::unique_ptr<KP::Thread_Adaptor<KPRegistrationHandler>> thread;
    ESL_INT32 id = 0;
    {
        KP::Monitor::Guard guard(monitor_);
        stopped_ = true;
        id = event_id_;
        event_id_ = 0;
        thread = std::move(thread_);
        guard.notifyAll();
    }
    // The timer does not wait for an entry it is firing; the gate does.
    gate_.Close();
    if (id != 0)
        phone_.GetTimer().RemoveTimerEvent(id);
    if (thread)
        thread->stop_and_wait();
}

void KPRegistrationHandler::thread_body()
{
    for (;;)
    {
        {
            KP::Monitor::Guard guard(monitor_);
            while (!requested_ && !stopped_)
                guard.wait(0);
            if (stopped_)
                return;
            requested_ = false;
        }
        Run();
        runs_.fetch_add(1, std::memory_order_acq_rel);
    }
}

void PrimaryRegistrationHandler::Run()
{
    KP::KPConfigManager& config = KP::KPConfigManager::Instance();
    KP::KPRegistrationState& state = phone_.GetRegistrationState();
    KP::ISessionManager* sip = KP::GetEngineParts().session_manager;

    config.ProxyList().Reset();
    bool first_failure_handled = false;
    state.Lose(KP::KPRegistrationState::kPrimary, phone_.Now());
    for (;;)
    {
        int expires = 0;
        {
            KP::sip_configReadAccessor sip_config(config);
            expires = sip_config->registration_expires;
        }
        const std::optional<KP::KPProxyCandidate> candidate = config.ProxyList().Current();
        const int result = phone_.Register(true, expires, candidate ? candidate->address.c_str() : "",
                                           candidate ? candidate->port : 0);
        if (result == 0)
        {
            state.PrimaryRegistered(phone_.Now());
            config.ApplyCurrentProxy();
            config.CheckReboot();
            sip->SwitchProxy(true);
            if (state.TakeFailureNote())
                phone_.RaiseSystemEvent(KP_SR_SIP_registration_completed);
            phone_.ScheduleRegistration(true, KPH7phone::RegistrationInterval(expires));
            phone_.info("re-Registration passed [Primary]");
            return;
        }
        if (phone_.IsQuit())
            return;

        bool backup_off = false;
        {
            KP::sip_configReadAccessor sip_config(config);
            backup_off = sip_config->backup_proxy_addr.length() == 0 || sip_config->register_w_backup_proxy;
        }
        if (state.Mask() == 0 && backup_off &&
            state.SecondsSinceLost(KP::KPRegistrationState::kPrimary, phone_.Now()) >=
                KPH7phone::GraceTime(expires) &&
            !state.FailureReported())
        {
            phone_.info("re-Registration failed; error %d", result);
            if (!phone_.WaitUntilSipIdle())
                return;
            if (state.NoteFailureIfUnregistered())
                phone_.RaiseSystemEvent(KP_SR_SIP_registration);
        }

        if (!first_failure_handled && !phone_.LastRefused(true))
        {
            // The proxy's addresses may have changed: look them up again
            // and start over at once (not for refused credentials, which
            // no other address takes either).
            first_failure_handled = true;
            if (config.ResolveProxy() == 0)
                config.ProxyList().Reset();
            continue;
        }
        if (!config.ProxyList().Next())
        {
            const int backoff = phone_.TakeRefusalBackoff(true);
            phone_.ScheduleRegistration(true, backoff ? backoff : KPH7phone::kRetrySeconds);
            return;
        }
        if (!phone_.SleepUnlessQuit(2000))
            return;
    }
}

void BackupRegistrationHandler::Run()
{
    KP::KPConfigManager& config = KP::KPConfigManager::Instance();
    KP::KPRegistrationState& state = phone_.GetRegistrationState();
    KP::ISessionManager* sip = KP::GetEngineParts().session_manager;

    state.Lose(KP::KPRegistrationState::kBackup, phone_.Now());
    int expires = 0;
    ESL_String address;
    ESL_UINT16 port = 0;
    {
        KP::sip_configReadAccessor sip_config(config);
        expires = sip_config->backup_reg_expires;
        address = sip_config->backup_proxy_addr.c_str();
        port = sip_config->backup_proxy_port;
    }
    const int result = phone_.Register(false, expires, address.c_str(), port);
    if (result == 0)
    {
        if (state.BackupRegistered(phone_.Now()))
            sip->SwitchProxy(false);
        if (state.TakeFailureNote())
            phone_.RaiseSystemEvent(KP_SR_SIP_registration_completed);
        phone_.ScheduleRegistration(false, KPH7phone::RegistrationInterval(expires));
        phone_.info("re-Registration passed [Backup]");
        return;
    }
    if (phone_.IsQuit())
        return;
    if (state.Mask() == 0 &&
        state.SecondsSinceLost(KP::KPRegistrationState::kBackup, phone_.Now()) >= KPH7phone::GraceTime(expires) &&
        !state.FailureReported())
    {
        phone_.info("Backup re-Registration failed; error %d", result);
        if (!phone_.WaitUntilSipIdle())
            return;
        if (state.NoteFailureIfUnregistered())
            phone_.RaiseSystemEvent(KP_SR_SIP_registration);
    }
    const int backoff = phone_.TakeRefusalBackoff(false);
    phone_.ScheduleRegistration(false, backoff ? backoff : KPH7phone::kRetrySeconds);
}
