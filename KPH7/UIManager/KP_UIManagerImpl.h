#pragma once

// KP::UIManagerImpl: the user-interface manager. Its queue holds one
// counted reference to each event; "UIMgr" takes the events in order,
// dispatches each by its class and releases it. It also drives the
// start-up verdict and the line activation flags of Ksp_object.
//
// Threads: PostEvent from any thread; Initialize and Shutdown from the
// engine's start and stop; everything else on "UIMgr" (the caller and
// callee records and the key text are touched only there).

#include <atomic>
#include <vector>

#include "ESL_String.h"
#include "IPC_SoftPhone_UI.h"
#include "KP_Log.h"
#include "KP_Thread.h"
#include "KP_UIManager.h"

class SystemEvent;
class TelephonyEvent;

namespace KP
{

class DtmfRcvEvent;
class MissedCallEvent;
class SipRegEvent;

class UIManagerImpl final : public KLog, public UIManager
{
public:
    UIManagerImpl();
    // Releases the events still queued.
    ~UIManagerImpl() override;

    void Initialize() override;
    void Shutdown() override;
    void PostEvent(KPEvent* event, bool at_front) override;

    // Handles one event as "UIMgr" does (dispatch, not release); tests
    // drive the table through it.
    void Dispatch(KPEvent* event);

private:
    class EventsQueue final : public Monitor
    {
    public:
        std::vector<KPEvent*> events;
    };
    typedef Thread_Adaptor<UIManagerImpl> mainLoopThreadAdaptor;

    // The next event once one is posted; null at the shut-down.
    KPEvent* WaitEvent();
    void MainLoop();
    void HandleTelephonyEvent(TelephonyEvent& event);
    void HandleSipRegEvent(SipRegEvent& event);
    void HandleMissedCallEvent(MissedCallEvent& event);
    void HandleDtmfRcvEvent(DtmfRcvEvent& event);
    void HandleSystemEvent(SystemEvent& event);

    EventsQueue queue_;
    mainLoopThreadAdaptor* thread_ = nullptr;
    std::atomic<bool> running_{false};
    bool initialized_ = false;

    // The latest incoming call's parties (the caller also of missed calls)
    // and the latest key; empty texts go to the client as null.
    Ksp_St_NameAddr caller_;
    Ksp_St_NameAddr callee_;
    ESL_String caller_name_;
    ESL_String caller_address_;
    ESL_String callee_name_;
    ESL_String callee_address_;
    ESL_String key_;
};

} // namespace KP
