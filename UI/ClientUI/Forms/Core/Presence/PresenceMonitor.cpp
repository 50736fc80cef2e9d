/*
 * Works out when the user was last active by comparing each sample with the one before it.
 * RefreshActivity takes the pointer, keyboard and call samples, and each of them may call
 * MarkActivity, which stamps the shared record in Values() with PresenceMonitorNow(). The pointer
 * and keyboard samples depend on what the previous call stored, while the call sample looks only
 * at the present state. Nothing here takes a lock, so the calls must stay on one thread.
 */
#include "PresenceMonitor.h"

#include "ActivitySource.h"
#include "INeighbourCalls.h"
#include "MonitorDLL.h"
#include "QVUserGlobals.h"

#include <QDateTime>

namespace
{
struct TMonitorValues
{
    TDateTime LastActivity = 0;
    uint32_t LastKeyboardTick = 0;
    int X = 0;
    int Y = 0;
    bool Down[3] = {false, false, false};
};

TMonitorValues& Values()
{
    static TMonitorValues values;
    return values;
}

TPresenceClock& Clock()
{
    static TPresenceClock clock;
    return clock;
}

TDateTime LocalNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // The UTC offset, in seconds, is added so that the result is wall-clock time: 06:00 local on 1
    // January 1970 gives 0.25 + 25569 = 25569.25.
    const double localMs = static_cast<double>(now.toMSecsSinceEpoch()) + now.offsetFromUtc() * 1000.0;
    // Days since 30 December 1899, the epoch of TDateTime.
    return localMs / 86400000.0 + 25569.0;
}

void MouseSample()
{
    TMonitorValues& values = Values();
    const TPointerReading reading = ActivitySource().ReadPointer();
    bool used = reading.PressedSinceLastReading || reading.X != values.X || reading.Y != values.Y;
    for (int i = 0; i < 3; ++i)
        used = used || reading.Down[i] != values.Down[i];
    if (used)
    {
        DebugPrint(QStringLiteral("presence_monitor"), 2, QStringLiteral("Mouse moved: %1.%2").arg(reading.X).arg(reading.Y));
        // A pointer that moves under a running screen saver is no user.
        bool running = false;
        if (ActivitySource().QueryScreenSaverRunning(running) && !running)
            MarkActivity();
    }
    // The reading is stored even when it did not count. Otherwise a pointer moved under the screen
    // saver would still differ from the stored position once the saver ends, and would then pass
    // for activity.
    for (int i = 0; i < 3; ++i)
        values.Down[i] = reading.Down[i];
    values.X = reading.X;
    values.Y = reading.Y;
}

void KeyboardSample()
{
    // Only a change counts: the tick is not compared with the clock.
    const uint32_t tick = MDLL_GetLastKeyboardActivity();
    if (tick != Values().LastKeyboardTick)
    {
        MarkActivity();
        Values().LastKeyboardTick = tick;
    }
}

void CallSample()
{
    ICallsServices& calls = CallsServices();
    if (calls.BoundState().IsBoundDeskPhoneInUse())
    {
        MarkActivity();
        return;
    }
    ISessionList& sessions = calls.SessionList();
    for (int i = 0; i < sessions.GetCount(); ++i)
    {
        const ISession* session = sessions.GetItem(i);
        if (session != nullptr && session->Kind() == 1 && sessions.IsActiveCall(session))
        {
            MarkActivity();
            return;
        }
    }
}
} // namespace

TPresenceClock SetPresenceMonitorClock(TPresenceClock clock)
{
    TPresenceClock previous = std::move(Clock());
    Clock() = std::move(clock);
    return previous;
}

TDateTime PresenceMonitorNow()
{
    return Clock() ? Clock()() : LocalNow();
}

void ResetPresenceMonitor()
{
    Values() = TMonitorValues();
}

void StartPresenceMonitoring()
{
    MDLL_StartKeyboardHook();
    MarkActivity();
    MouseSample();
}

void StopPresenceMonitoring()
{
    MDLL_StopKeyboardHook();
}

void RefreshActivity()
{
    MouseSample();
    KeyboardSample();
    CallSample();
}

void MarkActivity()
{
    Values().LastActivity = PresenceMonitorNow();
}

TDateTime LastActivity()
{
    return Values().LastActivity;
}
