#pragma once

// The PBX event package "kovrin.event": the subscription state and its
// refresh, the NOTIFY requests of the phone that wait for their response,
// the NOTIFYs the PBX sends, and the PBX's paging-group list. One package
// belongs to the session manager; the toolkit callbacks (on
// "SIP_dispatch"), the network resend service (SIP timer thread) and the
// refresh timer (a global-timer worker) call it, so every field has its own
// lock or is atomic.
//
// The requests the package answers with (the 200 to a NOTIFY, the refresh
// SUBSCRIBE) go through IEventPackageRequests, which the request sender
// implements; without one they are logged and dropped.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KP_Log.h"
#include "KP_Timer.h"
#include "KP_Timer_Gate.h"

struct Sdf_st_callObject;
struct Sdf_st_callObjectKey;

namespace KP
{
class KPConfigManager;
class UIManager;

class IEventPackageRequests
{
public:
    virtual ~IEventPackageRequests() = default;
    // KPSessionManager::SendSuccessResponse: the 200 to the call's received
    // request.
    virtual void SendSuccessResponse(Sdf_st_callObject* call) = 0;
    // KPSessionManager::Subscribe: in the existing dialog a refresh
    // (update_status "no").
    virtual void Subscribe() = 0;
};
} // namespace KP

// The package's fixed texts.
struct KPEventPackageNames
{
    static constexpr const char* EventHeader = "Event: kovrin.event";
    static constexpr const char* Package = "kovrin.event";
    static constexpr const char* AllEvents = "kovrin.event.*";
    static constexpr const char* UserLogin = "kovrin.event.user.login";
    static constexpr const char* UserLogout = "kovrin.event.user.logout";
    static constexpr const char* AcdLogin = "kovrin.event.acd.login";
    static constexpr const char* AcdLogout = "kovrin.event.acd.logout";
    static constexpr const char* PagingGroups = "kovrin.event.paging.groups";
    static constexpr const char* ContentType = "text/plain";
    static constexpr const char* EventSection = "event";
    static constexpr const char* PagingGroupsSection = "paging_groups";
};

// The SUBSCRIBE body; update_status "yes" opens a subscription.
std::string MakeSubscribeBody(bool update_status);
// The NOTIFY body that asks the PBX for its paging groups.
std::string MakePagingGroupsRequestBody();

enum SubscriptionState
{
    SUBSCRIPTION_ACTIVE = 0,
    SUBSCRIPTION_REQUESTED = 1,
    SUBSCRIPTION_NONE = 2
};

enum PendingNotifyKind
{
    P_NOTIFY_USER_LOGIN = 1,
    P_NOTIFY_USER_LOGOUT = 2,
    P_NOTIFY_ACD_LOGIN = 3,
    P_NOTIFY_ACD_LOGOUT = 4,
    P_NOTIFY_ACD_INFO_REQ = 5,
    P_NOTIFY_PAGING_GROUPS_REQ = 6,
    P_NOTIFY_PHONE_STATUS = 7
};

// "P_NOTIFY_USER_LOGIN" ... "P_NOTIFY_UNKNOWN".
const char* PendingNotifyName(int kind);

// Outcomes of a NOTIFY the phone sent.
enum PendingNotifyResult
{
    PN_SUCCESS = 0, // a 200, or a 401/407 challenge (then kept)
    PN_FAILED = 1,  // any other final response
    PN_TIMEOUT = 2,
    PN_FORBIDDEN = 3, // 403
    PN_NO_DIALOG = 4  // 481
};

// A NOTIFY of the phone waiting for its response.
class PendingNotify final
{
public:
    PendingNotify(int kind, std::string body);
    ~PendingNotify();
    PendingNotify(const PendingNotify&) = delete;
    PendingNotify& operator=(const PendingNotify&) = delete;

    // Keeps a copy of the key; false when it cannot be made.
    bool SetKey(Sdf_st_callObjectKey* key);
    Sdf_st_callObjectKey* GetKey() const { return key_; }
    int GetKind() const { return kind_; }
    const std::string& GetBody() const { return body_; }

private:
    Sdf_st_callObjectKey* key_ = nullptr; // one reference, the record's own copy
    int kind_;
    std::string body_;
};

class PendingNotifyList final
{
public:
    void Add(std::unique_ptr<PendingNotify> record);
    // The first record of the dialog: taken out with remove, else a copy.
    std::unique_ptr<PendingNotify> Find(Sdf_st_callObjectKey* key, bool remove);
    void Clear();
    size_t Size();

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<PendingNotify>> records_;
};

struct PagingGroup
{
    std::string name;
    std::string extension;
};

// Seconds until the refresh SUBSCRIBE for an expiry of e seconds: e / 2
// below 600 s, else e - 300.
ESL_UINT32 SubscriptionRefreshInterval(ESL_UINT16 expires);

class KPEventPackage;

// The refresh timer's handler.
class SubscriptionTimerEvent final
{
public:
    explicit SubscriptionTimerEvent(KPEventPackage& package) : package_(package) {}
    void Refresh();

private:
    KPEventPackage& package_;
};

// Null parts: the engine's configuration, its global timer and the
// sessions' user-interface manager.
struct KPEventPackageParts
{
    KP::KPConfigManager* config = nullptr;
    KP::Timer* timer = nullptr;
    KP::UIManager* ui_manager = nullptr;
};

class KPEventPackage final : public KP::KLog
{
public:
    using Parts = KPEventPackageParts;

    KPEventPackage() : KPEventPackage(Parts()) {}
    explicit KPEventPackage(const Parts& parts);
    ~KPEventPackage() override;
    KPEventPackage(const KPEventPackage&) = delete;
    KPEventPackage& operator=(const KPEventPackage&) = delete;

    // Not owned; set before the package is used from other threads.
    void SetRequests(KP::IEventPackageRequests* requests) { requests_ = requests; }

    int GetSubscriptionState() const { return state_.load(); }
    void SetSubscriptionState(int state) { state_ = state; }
    bool IsRefreshArmed() const { return armed_.load(); }

    // The subscription dialog: the call object of the first SUBSCRIBE (the
    // package holds a reference of its own; the call-object table keeps
    // its one).
    void SetSubscriptionCall(Sdf_st_callObject* call);
    bool HasSubscriptionCall();
    // The subscription dialog's call object with one reference for the
    // caller; null when there is none.
    Sdf_st_callObject* GetSubscriptionCall();
    // Forgets the subscription without sending anything: the pending
    // NOTIFYs go, the dialog is forgotten, the state is none.
    void DropSubscription();

    PendingNotifyList& GetPendingNotifyList() { return pending_; }
    std::unique_ptr<PendingNotify> FindPendingNotify(Sdf_st_callObject* call, bool remove);
    // The outcome of a NOTIFY the phone sent (PendingNotifyResult); false
    // when none waited in the call's dialog.
    bool ProcessPendingNotify(Sdf_st_callObject* call, int result, bool keep);
    // A NOTIFY of the package received from the PBX; false: the caller
    // answers 606.
    bool ProcessNotifyReq(Sdf_st_callObject* call);
    // Replaces the paging-group list from a body; true.
    bool ParsePagingGroups(std::string_view body);
    // The extension of the group of exactly that name; empty when none.
    std::string FindPagingGroupExtension(const char* name);
    std::vector<PagingGroup> GetPagingGroups();
    // Sends the call's NOTIFY again with credentials for the challenges
    // of its last response.
    void AuthenticateNotify(Sdf_st_callObject* call, const char* user, const char* password,
                            const char* body);

private:
    friend class SubscriptionTimerEvent;
    void ArmRefresh();
    void ClearPagingGroups();
    void SendSuccessResponse(Sdf_st_callObject* call);

    Parts parts_;
    KP::IEventPackageRequests* requests_ = nullptr;
    std::atomic<int> state_{SUBSCRIPTION_NONE};
    std::atomic<bool> armed_{false};
    std::atomic<ESL_INT32> refresh_id_{0}; // the armed timer event's
    SubscriptionTimerEvent timer_handler_{*this};
    KP::TimerGate refresh_gate_; // the refresh entry reaches the handler through it
    PendingNotifyList pending_;
    std::mutex subscription_lock_;
    Sdf_st_callObject* subscription_call_ = nullptr;
    std::mutex paging_lock_;
    std::vector<PagingGroup> paging_groups_;
};
