/*
 * Gives the SIP callbacks one interface to the rest of the engine and lets both the host and the
 * session manager behind it be replaced at run time. GetSipCallbackHost returns the installed host
 * or, if there is none, the engine's own, which forwards to the session manager and, for UI
 * events, message results and timers, to other parts. That manager is looked up anew for each
 * call, so a replacement takes effect at once. Neither pointer set here is owned: what is
 * installed must stay alive until it is replaced and no longer in use.
 */
#include "KPSipCallbackHost.h"

#include <atomic>

#include "KPEventPackage.h"
#include "KPInstMsngr.h"
#include "KPSessionManager.h"
#include "KPSessionParts.h"
#include "KP_Timer.h"
#include "KP_UIManager.h"
#include "sip_utils.h"

namespace
{
// Null stands for the singleton, which is then fetched on demand in Manager().
std::atomic<KPSessionManager*> g_manager{nullptr};

// The engine's own host: the singleton session manager.
class SessionManagerHost final : public KP::ISipCallbackHost
{
public:
    void PostEvent(KPEvent* event, bool at_front) override
    {
        Manager().PostEvent(event, at_front);
    }
    bool AddCall(Sdf_st_callObject* call) override { return Manager().AddCall(call); }
    void RemoveCall(Sdf_st_callObject* call) override { Manager().RemoveCall(call); }
    Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key) override
    {
        // The accessor lives only until the return, while the fetched entry stays claimed beyond
        // it; the caller ends that claim with ReleaseCall.
        KPSessionManager::CallTableAccessor accessor(Manager());
        SipCallKey lookup{key, nullptr};
        return static_cast<Sdf_st_callObject*>(sdf_ivk_uaHashFetch(accessor.GetTable(), &lookup));
    }
    void ReleaseCall(Sdf_st_callObjectKey* key) override
    {
        KPSessionManager::CallTableAccessor accessor(Manager());
        SipCallKey lookup{key, nullptr};
        sdf_ivk_uaHashRelease(accessor.GetTable(), &lookup);
    }
    KPProfileManager* GetProfileManager() override { return Manager().GetProfileManager(); }
    bool SendSuccessResponse(Sdf_st_callObject* call, const char* method, int code,
                             bool hold) override
    {
        // The toolkit's error details end with this local; the caller learns only whether the
        // response succeeded.
        Sdf_st_error err{};
        return Manager().SendSuccessResponse(call, method, code, &err, hold);
    }
    bool SendErrorResponse(Sdf_st_callObject* call, const char* method, int code) override
    {
        Sdf_st_error err{};
        return Manager().SendErrorResponse(call, method, code, &err);
    }
    bool SendMethodNotAllowed(Sdf_st_callObject* call, const char* method) override
    {
        Sdf_st_error err{};
        return Manager().SendMethodNotAllowed(call, method, &err);
    }

    bool IsPrimaryRegistration(Sdf_st_callObject* call) override
    {
        return Manager().IsPrimaryRegistration(call);
    }
    void SetRegistrationResult(int status, const char* text, bool primary) override
    {
        Manager().SetRegistrationResult(status, text, primary);
    }
    bool UpdateExpires(Sdf_st_callObject* call, const char* method, int code) override
    {
        return Manager().UpdateExpires(call, method, code);
    }
    void SetRegistrarKind(bool primary, int kind) override
    {
        // The manager sets both kinds together, so the one not meant is read and passed back
        // unchanged. With primary false and kind 2, the primary kind stays and the backup kind
        // becomes 2.
        KPSessionManager& m = Manager();
        if (primary)
            m.SetRegistrarKinds(kind, m.GetBackupRegistrarKind());
        else
            m.SetRegistrarKinds(m.GetPrimaryRegistrarKind(), kind);
    }
    void ClearRegistrationCall(bool primary) override
    {
        if (primary)
            Manager().ClearPrimaryRegistrationCall();
        else
            Manager().ClearBackupRegistrationCall();
    }
    bool Subscribe() override { return Manager().Subscribe(); }
    void DropSubscription() override { Manager().DropSubscription(); }
    void SetSubscriptionState(int state) override { Manager().SetSubscriptionState(state); }
    bool ProcessPendingNotify(Sdf_st_callObject* call, int result, bool keep) override
    {
        return Manager().GetEventPackage().ProcessPendingNotify(call, result, keep);
    }
    bool ProcessNotifyReq(Sdf_st_callObject* call) override
    {
        return Manager().GetEventPackage().ProcessNotifyReq(call);
    }
    void PostUiEvent(KPEvent* event) override
    {
        // UI events go to the UI manager's queue, not to the session manager's like those of
        // PostEvent.
        KP::GetSessionParts().ui_manager->PostEvent(event, false);
    }
    void OnImResult(const char* call_id, int code) override
    {
        // A null id is turned into an empty text before it is passed on.
        KPInstMsngr::instance()->OnMessageResult(call_id ? call_id : "", code);
    }
    void RebootWhenIdle() override { new __ShutdownInvoker(Manager()); }
    void PostDelayed(SipDispatchTask* task, int delay_ms) override
    {
        // From here on the task belongs to the timer event, which either posts it or releases it.
        KP::GetSessionParts().timer->AddTimerEvent(new PostLater(task, delay_ms));
    }

private:
    // Hands its task to the dispatch queue when due; a task that never
    // came due goes with the timer event.
    class PostLater final : public KP::TimerEvent
    {
    public:
        PostLater(SipDispatchTask* task, int delay_ms) : KP::TimerEvent(delay_ms), task_(task) {}
        // Releases the task only if Fire hasn't handed it on, for instance when the timer event is
        // dropped before it is due.
        ~PostLater() override
        {
            if (task_)
                task_->Release();
        }
        void Fire() override
        {
            // The member is cleared before posting, so the destructor can't release a task that is
            // already in the queue.
            SipDispatchTask* task = task_;
            task_ = nullptr;
            Manager().PostEvent(task, false);
        }

    private:
        SipDispatchTask* task_;
    };

    static KPSessionManager& Manager()
    {
        // Loaded once, so the null check and the use see the same pointer even if another thread
        // replaces it in between.
        KPSessionManager* manager = g_manager.load();
        return manager ? *manager : *KPSessionManager::instance();
    }
};

SessionManagerHost g_engine_host;
std::atomic<KP::ISipCallbackHost*> g_host{nullptr};
} // namespace

void SetSipCallbackSessionManager(KPSessionManager* manager)
{
    // Null brings the singleton back. This matters only to the engine's own host; one installed
    // with SetSipCallbackHost is not affected.
    g_manager = manager;
}

void SetSipCallbackHost(KP::ISipCallbackHost* host)
{
    // Null brings the engine's own host back.
    g_host = host;
}

KP::ISipCallbackHost& GetSipCallbackHost()
{
    KP::ISipCallbackHost* host = g_host.load();
    return host ? *host : g_engine_host;
}
