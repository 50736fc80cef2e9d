#pragma once

// KPH7phone: the engine's main phone thread "KPH7phone". Once per engine
// start it runs the start-up: configuration download when a TFTP server is
// known, the proxy candidates, sound device test, audio start, SIP session
// manager start, and reports every step as a system event; then it ends.
// One per engine run (Instance, made by the object manager).
//
// It registers with the primary registrar (trying each proxy candidate)
// and with the backup registrar; from then on the two registration
// handlers (KPRegistrationHandlers.h) keep the registrations alive on the
// engine's timer, each on a registration thread of its own.
//
// Threads: Start, the quit flag and the queries from any thread; the body
// on "KPH7phone"; RaiseSystemEvent from any engine thread; Register from
// the start-up and the registration threads, one attempt at a time.

#include <atomic>

#include "ESL_Config.h"
#include "KPRegistrationHandlers.h"
#include "KPRegistrationState.h"
#include "KPSysEventNotifier.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"

#include <mutex>

namespace KP
{
class ISessionManager;
class Timer;
class UIManager;
}

class KPH7phone final : public KP::KLog, public KP::Thread
{
public:
    // Start-up states.
    enum
    {
        KPH7_ZERO_STATE = 0,
        KPH7_START_SWITCH = 1,
        KPH7_START_NETCFG = 2,
        KPH7_START_SNTP = 3,
        KPH7_START_TFTP = 4,
        KPH7_START_LOCATION = 5,
        KPH7_START_SYSTEM_TIME = 6,
        KPH7_CUST_TONES_DOWNLOAD = 7,
        KPH7_START_SIP_REGISTR = 8,
        KPH7_IDLE = 9
    };

    // The SIP profiles of the two registrations.
    static constexpr int kPrimaryProfile = 3;
    static constexpr int kBackupProfile = 4;
    // After a failed round of attempts.
    static constexpr int kRetrySeconds = 60;
    // After a round whose last attempt the registrar refused for its
    // credentials: 60 s, doubling while the refusals go on, at most 15
    // minutes; the same credentials would be refused again at once.
    static constexpr int kRefusalFirstSeconds = 60;
    static constexpr int kRefusalLastSeconds = 900;
    // The status GetRegistrationStatus gives for refused credentials.
    static constexpr int kCredentialsRefused = 3;

    // ui: where the start-up's events go; null: the engine's
    // user-interface manager. timer: where the registration handlers are
    // due; null: the engine's global timer.
    explicit KPH7phone(KP::UIManager* ui = nullptr, KP::Timer* timer = nullptr);
    ~KPH7phone() override;
    static KPH7phone& Instance();

    // The state's name, "UNKNOWN" for another value.
    static const char* StateName(int state);

    void Start();
    // Started and not yet ended.
    bool IsRunning();
    int GetState() const { return state_.load(std::memory_order_acquire); }
    // Logs "Enter state %s".
    void SetState(int state);

    // Set by the engine's quit request and stop; read without a lock.
    // Setting it cuts short the start-up's pauses.
    bool IsQuit() const { return quit_.load(std::memory_order_acquire); }
    void SetQuit();

    void RaiseSystemEvent(int reason);
    KP::KPSysEventNotifier& GetNotifier() { return notifier_; }

    // IP_ADDR of NET_CONFIG when it is a dotted IPv4 address, else the
    // host's own; host order.
    ESL_UINT32 GetLocalIpAddress();
    // TFTP_SERVER_ADDR of NET_CONFIG, or the alternative TFTP server when
    // that is empty, as a host-order IPv4 address; 0 when neither is set or
    // the text is not a dotted address.
    ESL_UINT32 GetTftpServerAddress();
    // Asks the engine to restart (RebootPhone): the start-up ends at its
    // next quit check.
    void Reboot();

    // The SIP session manager, handed over when the start-up ended after
    // starting it; null before and after an early end.
    KP::ISessionManager* GetSessionManager() const { return session_manager_.load(std::memory_order_acquire); }
    // The calls' accumulated talk time, in seconds: the session manager
    // adds each stretch during which a line was active.
    void AddTalkTime(ESL_INT64 seconds) { talk_time_.fetch_add(seconds, std::memory_order_relaxed); }
    ESL_INT64 GetTalkTime() const { return talk_time_.load(std::memory_order_relaxed); }
    // Seconds since 1970 of the latest successful registration; 0: none.
    ESL_INT64 GetRegistrationTime() const { return registration_state_.RegistrationTime(); }
    KP::KPRegistrationState& GetRegistrationState() { return registration_state_; }

    // For an expiry of E seconds: the re-registration is due after E / 2
    // below 600 s, else after E - 300; a lost registration is reported
    // after a grace time of E / 2 below 600 s, else of 300 s.
    static int RegistrationInterval(int expires);
    static int GraceTime(int expires);

    // One registration attempt with the registrar (primary or backup)
    // through the proxy at address:port: 0 registered, 1 time-out, 2 failed
    // or rejected, 3 no proxy address. Posts the outcome to the
    // user-interface manager unless it is 3, or a refusal of the
    // credentials that this outage (until the next success or start) has
    // posted already: the client program hears of it once, not every
    // round. One attempt at a time.
    int Register(bool primary, int expires, const char* address, ESL_UINT16 port);
    // The registrar refused the credentials of the latest attempt.
    bool LastRefused(bool primary);
    // The seconds to wait before the next round when the latest attempt
    // was refused for its credentials (each call doubles the next wait, up
    // to kRefusalLastSeconds), else 0.
    int TakeRefusalBackoff(bool primary);
    // The proxy (address:port) and the registrar of the registration's SIP
    // profile; the primary's registrar is REGISTRAR_ADDR:REGISTRAR_PORT
    // when that is set, else the proxy. False when there is no proxy
    // address or the profile refuses them.
    bool SetProxyAndRegistrar(bool primary, const char* address, ESL_UINT16 port);
    // Makes the registrar's handler due after the seconds.
    void ScheduleRegistration(bool primary, ESL_INT64 seconds);
    // Takes both handlers off the timer and ends their registration
    // threads (after the quit flag, at their next failed attempt). From the
    // engine's stop, after the timer's workers stopped.
    void StopRegistration();
    PrimaryRegistrationHandler& GetPrimaryHandler() { return primary_handler_; }
    BackupRegistrationHandler& GetBackupHandler() { return backup_handler_; }
    KP::Timer& GetTimer();

    // Sleeps on the engine clock; a quit request ends the sleep at once.
    // Whether the quit flag is still clear.
    bool SleepUnlessQuit(ESL_UINT32 milliseconds);
    // Waits until the session manager is idle, looking every 100 ms;
    // false when the quit flag ended the wait.
    bool WaitUntilSipIdle();
    // Seconds since 1970 of the engine clock.
    static ESL_INT64 Now();

    // The start-up itself (the thread's body without its exception guard).
    void Run();

protected:
    void execute() override;

private:
    // End of the start-up: hand over the session manager when it was
    // started, announce the end when idle.
    void finish(bool sip_started);
    // The configuration download when a TFTP server is known.
    void tftp_step();
    // The start-up's registrations; primary, backup: what is to be
    // registered.
    void register_at_start_up(bool primary, bool backup);
    // After a successful primary attempt: the candidate becomes the
    // configured proxy, the calls go through the primary, the handler is
    // due again.
    void primary_passed(int expires);

    KP::UIManager* ui_;
    KP::Timer* timer_;
    std::atomic<int> state_{KPH7_ZERO_STATE};
    std::atomic<bool> quit_{false};
    KP::Monitor quit_wake_; // notified when the quit flag is set
    std::atomic<bool> started_{false};
    std::atomic<ESL_INT64> talk_time_{0};
    std::atomic<KP::ISessionManager*> session_manager_{nullptr};
    KP::KPSysEventNotifier notifier_;
    KP::KPRegistrationState registration_state_;
    std::mutex registration_lock_; // held for a whole attempt
    struct Refusals
    {
        bool last = false;     // the latest attempt was refused
        bool reported = false; // the client program was told in this outage
        int next_seconds = kRefusalFirstSeconds;
    };
    Refusals refusals_[2]; // [primary]; guarded by registration_lock_
    PrimaryRegistrationHandler primary_handler_{*this};
    BackupRegistrationHandler backup_handler_{*this};
};
