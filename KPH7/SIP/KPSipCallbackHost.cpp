#include "KPSipCallbackHost.h"

#include <atomic>

#include "KPSessionManager.h"
#include "sip_utils.h"

namespace
{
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
        Sdf_st_error err{};
        return Manager().SendSuccessResponse(call, method, code, &err, hold);
    }
    bool SendErrorResponse(Sdf_st_callObject* call, const char* method, int code) override
    {
        Sdf_st_error err{};
        return Manager().SendErrorResponse(call, method, code, &err);
    }

private:
    static KPSessionManager& Manager()
    {
        KPSessionManager* manager = g_manager.load();
        return manager ? *manager : *KPSessionManager::instance();
    }
};

SessionManagerHost g_engine_host;
std::atomic<KP::ISipCallbackHost*> g_host{nullptr};
} // namespace

void SetSipCallbackSessionManager(KPSessionManager* manager)
{
    g_manager = manager;
}

void SetSipCallbackHost(KP::ISipCallbackHost* host)
{
    g_host = host;
}

KP::ISipCallbackHost& GetSipCallbackHost()
{
    KP::ISipCallbackHost* host = g_host.load();
    return host ? *host : g_engine_host;
}
