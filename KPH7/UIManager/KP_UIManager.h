#pragma once

// KP::UIManager: the engine's one door toward the client program. Any
// engine thread posts an event; the manager's own thread "UIMgr" turns it
// into the matching application callback, so posting never runs client
// code on the poster's thread.

#include "KP_Monitor.h"

class KPEvent;

namespace KP
{

class UIManager : public Monitor
{
public:
    ~UIManager() override = default;

    // Starts "UIMgr" and posts the boot event.
    virtual void Initialize() = 0;
    // Stops "UIMgr" and waits for it; events still queued stay undelivered.
    virtual void Shutdown() = 0;
    // Takes the event over; at_front puts it before every queued event.
    // Any thread; never waits for the client program.
    virtual void PostEvent(KPEvent* event, bool at_front) = 0;
};

// The engine's one user-interface manager, made on first use (the object
// manager destroys it at the engine's shut-down).
UIManager* GetUIManager();

} // namespace KP
