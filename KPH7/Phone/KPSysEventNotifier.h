#pragma once

// KPSysEventNotifier: turns the start-up's progress reports into system
// events for the user-interface manager and keeps the set of look-ups
// still busy, so that "System ready" (26) is announced exactly when
// nothing is pending. Owned by the main phone thread object; Notify runs
// on any thread (start-up, the registration handlers, STUN, audio). The
// busy set, the start-up flag and every decision taken from them change
// under one lock, and the events leave in the order of those decisions.

#include <mutex>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KP_Log.h"

namespace KP
{

class UIManager;

class KPSysEventNotifier final : public KLog
{
public:
    // Busy bits.
    enum
    {
        Registering = 1,
        DhcpLookup = 2,
        PppoeLookup = 4,
        StunLookup = 16,
        StunWrongNat = 32
    };

    // target: where the events go; null: the engine's user-interface
    // manager, asked at each post.
    explicit KPSysEventNotifier(UIManager* target = nullptr);

    void Notify(int reason);
    void BeginStartUp();
    // The start-up has nothing to register: decides on 26 now, as Notify
    // would, and leaves its post to EndStartUp, so that it follows the SIP
    // start; the look-ups that start begins (STUN) then hold it back no
    // more than they would have held back a post now.
    void ReadyAtEndOfStartUp();
    // Posts 26 when nothing is busy or when it was decided on above.
    void EndStartUp();

    ESL_UINT32 GetBusy();
    // "Registering: Yes; Dhcp lookup: No; PPPoE lookup: No; Stun lookup: No; "
    ESL_String DescribeBusy();

private:
    void post_locked(int reason);
    // True, with the log lines saying why, while a look-up holds 26 back.
    bool ready_held_locked();
    ESL_String describe_locked() const;

    UIManager* target_;
    std::mutex lock_;
    ESL_UINT32 busy_ = 0;
    bool starting_ = false;
    bool ready_decided_ = false;
};

} // namespace KP
