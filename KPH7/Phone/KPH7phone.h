#pragma once

// KPH7phone: the engine's main phone thread "KPH7phone". Once per engine
// start it runs the start-up: configuration download when a TFTP server is
// known, the proxy candidates, sound device test, audio start, SIP session
// manager start, and reports every step as a system event; then it ends.
// One per engine run (Instance, made by the object manager).
//
// For now the start-up takes the road with nothing to register whatever
// the configuration says; the registrations come with the registration
// handlers.
//
// Threads: Start, the quit flag and the queries from any thread; the body
// on "KPH7phone"; RaiseSystemEvent from any engine thread.

#include <atomic>

#include "ESL_Config.h"
#include "KPSysEventNotifier.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"

namespace KP
{
class ISessionManager;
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

    // ui: where the start-up's events go; null: the engine's
    // user-interface manager.
    explicit KPH7phone(KP::UIManager* ui = nullptr);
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
    // Seconds since 1970 of the latest successful registration; 0: none.
    ESL_INT64 GetRegistrationTime() const { return registration_time_.load(std::memory_order_acquire); }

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
    // Sleeps on the engine clock; a quit request ends the sleep at once.
    void sleep_unless_quit(ESL_UINT32 milliseconds);

    KP::UIManager* ui_;
    std::atomic<int> state_{KPH7_ZERO_STATE};
    std::atomic<bool> quit_{false};
    KP::Monitor quit_wake_; // notified when the quit flag is set
    std::atomic<bool> started_{false};
    std::atomic<KP::ISessionManager*> session_manager_{nullptr};
    std::atomic<ESL_INT64> registration_time_{0};
    KP::KPSysEventNotifier notifier_;
};
