#pragma once

// KPSessionManager: the spine of SIP call control. It starts the toolkit,
// owns the SIP objects, holds the call-object table and serialises all
// call-control work on the "SIP_dispatch" thread over one event queue.
//
// Init and Shutdown run on the engine's main thread; PostEvent on any
// thread; the table operations on any thread (the table lock serialises
// them). Lock order: the queue's monitor and the table lock are never held
// together.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ESL_RW_Lock.h"
#include "ESL_String.h"
#include "KPRegistrationResult.h"
#include "KPSipParts.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"
#include "sdf/sdf_hash.h"
#include "session_manager_sender.h"

class DelayedRequestProcessor;
class KPEventPackage;
class KPPartyAddress;
class TalkTimeCalculator;
class KPProfileManager;
class KPSipTimerThread;
class KPSession;
class KPSessionManagerFaces;
struct Sdf_st_callObjectKey;
struct Sdf_st_mediaParams;
struct Sdf_st_overlapTransInfo;
struct Sdf_st_transaction;

namespace KP
{
class KPConfigManager;
class UIManager;
class IEventPackageRequests;
class ISessionManagerOps;
class ISipDecoderHost;
} // namespace KP

class KPSessionManager : public KP::KLog
{
public:
    // The queue of posted events: the events belong to it from posting
    // until the dispatch thread released them.
    class MessageQueue : public std::list<KPEvent*>, public KP::Monitor
    {
    public:
        MessageQueue() = default;
        ~MessageQueue() override;
    };

    typedef KP::Thread_Adaptor<KPSessionManager> dispatchThreadAdaptor;
    typedef KP::Thread_Adaptor<KP::ISipNetworkManager> listenToNetworkThreadAdaptor;

    KPSessionManager();
    ~KPSessionManager() override;
    KPSessionManager(const KPSessionManager&) = delete;
    KPSessionManager& operator=(const KPSessionManager&) = delete;

    static KPSessionManager* instance();

    // Before Init; not owned, must outlive the manager's running time.
    void SetHost(KP::ISipHost* host) { host_ = host; }
    KP::ISipHost* GetHost() const { return host_; }

    void Init();
    void Shutdown();
    void PostEvent(KPEvent* event, bool at_front);
    void DispatchEvent();
    void HandleEvent(KPEvent& event);

    bool IsInitialized() const { return initialized_.load(); }
    bool IsCallsBlocked() const { return calls_blocked_.load(); }
    // Nothing in the engine blocks calls; tests do.
    void SetCallsBlocked(bool blocked) { calls_blocked_ = blocked; }
    bool IsIdle();
    // STUN takes part in SIP / RTP addressing: the firewall's STUN object is
    // active and the binding setting is 1 or there is no translation.
    bool UseStunForSip();
    bool UseStunForRtp();

    KP::ISipSessionController* GetSessionController() { return session_controller_.get(); }
    // Null until Init made it, and when the host's is not the toolkit one.
    KPProfileManager* GetProfileManager();
    // The network manager's signalling socket; -1 without one.
    int GetSipSocket() const { return network_manager_ ? network_manager_->GetSocket() : -1; }
    DelayedRequestProcessor* GetDelayedRequestProcessor() { return delayed_requests_.get(); }
    ESL_String GetConfiguredSipAddress() const { return configured_sip_address_; }
    ESL_String GetSipAddress() const { return sip_address_; }
    ESL_UINT16 GetSipPort() const { return sip_port_; }
    int GetPrimaryRegistrarKind() const { return primary_registrar_kind_; }
    int GetBackupRegistrarKind() const { return backup_registrar_kind_; }

    // The PBX event package: subscription state, pending NOTIFYs and the
    // paging groups.
    KPEventPackage& GetEventPackage() { return *event_package_; }
    // The extension of the paging group of exactly that name; empty when
    // there is none.
    std::string FindPagingGroupExtension(const char* name);
    void SetSubscriptionState(int state);
    // Forgets the subscription without sending anything.
    void DropSubscription();

    // Registration state (the request sender, the toolkit callbacks and
    // the network resend service write it; the main thread reads it).
    void SetRegistrationResult(int status, const char* reason, bool primary);
    RegistrationResult GetRegistrationResult(bool primary);
    // Before a REGISTER is sent and waited for.
    void ClearRegistrationDone(bool primary);
    // The REGISTER call objects kept for refreshes (the manager holds one
    // reference of its own).
    void SetPrimaryRegistrationCall(Sdf_st_callObject* call);
    void SetBackupRegistrationCall(Sdf_st_callObject* call);
    void ClearPrimaryRegistrationCall() { SetPrimaryRegistrationCall(nullptr); }
    void ClearBackupRegistrationCall() { SetBackupRegistrationCall(nullptr); }
    // The REGISTER call kept for a registrar, with one reference for the
    // caller; null when there is none.
    Sdf_st_callObject* GetRegistrationCall(bool primary);
    bool HasPrimaryRegistrationCall();
    bool HasBackupRegistrationCall();
    // A primary REGISTER call object is held and has the call's Call-ID.
    bool IsPrimaryRegistration(Sdf_st_callObject* call);
    // Adopts the expiry a registrar or the PBX imposes in the call's last
    // response: a 200's Expires only lowers, a 423's Min-Expires only
    // raises the setting of the method.
    bool UpdateExpires(Sdf_st_callObject* call, const char* method, int code);
    void SetRegistrarKinds(int primary, int backup)
    {
        primary_registrar_kind_ = primary;
        backup_registrar_kind_ = backup;
    }

    // Registration and subscription requests. They run on the caller's
    // thread; SendRegister on the main phone thread's registration road.
    //
    // REGISTER toward the primary or the backup registrar (expires 0:
    // un-REGISTER, the primary's un-SUBSCRIBE first). A registration waits
    // up to 60 s on the engine clock for its result. True: sent (and for a
    // registration a result recorded or the wait ended), or skipped by
    // configuration (status 3); false: not sent, or the engine stopped
    // while waiting.
    bool SendRegister(int expires, bool primary);
    // SUBSCRIBE to the PBX event package: the first one opens the dialog
    // (update_status "yes"), later ones refresh it ("no"). Refused while
    // the primary registrar is not the PBX.
    bool Subscribe();
    // SUBSCRIBE with "Expires: 0" on the subscription dialog; the dialog's
    // call object stays.
    bool Unsubscribe();

    // Where a dialog's call object stays between its requests.
    class DialogSlot
    {
    public:
        // One reference for the caller; null when the slot is empty.
        virtual Sdf_st_callObject* Get() = 0;
        // Keeps the call (with a reference of the slot's own); null empties
        // the slot.
        virtual void Set(Sdf_st_callObject* call) = 0;

    protected:
        ~DialogSlot() = default;
    };
    // A request of the method on the slot's call object, or on a new one
    // that the slot keeps once the request went out. drop_credentials:
    // the request carries no Authorization or Proxy-Authorization header.
    bool SendDialogRequest(const char* method, const KPHeaderLines& lines,
                           DialogSlot& slot, const char* body, bool drop_credentials);

    TalkTimeCalculator& GetTalkTimeCalculator() { return *talk_time_; }
    // After a successful registration: DND and forwarding as configured.
    void RestoreDndAndForward();

    // Call notices (kinds CALL_NOTICE_*): missed and rejected calls become
    // missed-call events of the user-interface manager.
    void ReportCall(KPPartyAddress& party, int kind);
    void ReportCallFromCallObject(Sdf_st_callObject* call, int kind);

    // Null: the engine's configuration and the sessions' user-interface
    // manager. Before the manager is used from other threads.
    void SetConfigManager(KP::KPConfigManager* config) { config_ = config; }
    void SetUIManager(KP::UIManager* ui_manager) { ui_manager_ = ui_manager; }

    // The call-object table.
    bool AddCall(Sdf_st_callObject* call);
    void RemoveCall(Sdf_st_callObject* call);
    // A new key record (sdf_memget) of the call, for the table.
    bool MakeCallKey(Sdf_st_callObject* call, void** key);
    void InvalidateQueuedEvents(Sdf_st_callObjectKey* key);
    void DumpHashLength();

    // Holds the table lock for writing for its lifetime.
    class CallTableAccessor final
    {
    public:
        explicit CallTableAccessor(KPSessionManager& manager);
        ~CallTableAccessor();
        CallTableAccessor(const CallTableAccessor&) = delete;
        CallTableAccessor& operator=(const CallTableAccessor&) = delete;
        Sdf_st_hash* GetTable() { return &manager_.call_table_; }

    private:
        KPSessionManager& manager_;
    };

    // Queued events, for tests and the debug console.
    size_t QueueLength();

    // ---- The request sender (session_manager_sender.cpp) -------------------
    // Forms every SIP message of a call through the toolkit, adds the
    // caller's header lines and bodies and sends it. Runs on the caller's
    // thread and takes no lock but the profile lock in SendReject. True:
    // sent; every failure is logged. A transaction the sender started is
    // ended or cleared before it returns. None of them gives back the
    // caller's reference of the call, except MakeCall when it fails.
    // err: the caller's error record, or null.

    // The INVITE of a new call (its transaction started, its profile and
    // To set) with the profile's SDP offer on port and profile, the MIKEY
    // attributes of mikey (empty: none) and the header lines (may be null;
    // a line the toolkit refuses is left out). Adds the call to the
    // call-object table. Takes the caller's reference: on failure the
    // transaction is cleared and the reference given back; left_in_table
    // then tells whether the table still has the call.
    bool MakeCall(Sdf_st_callObject* call, ESL_UINT16 port, const char* profile, const char* mikey,
                  const KPHeaderLines* headers, bool* left_in_table = nullptr);
    // The ACK of the final response to the call's INVITE.
    bool SendAck(Sdf_st_callObject* call, Sdf_st_error* err = nullptr);
    // The 200 to the received INVITE or re-INVITE with the answer SDP the
    // toolkit prepared; hold: its session connection is 0.0.0.0.
    bool AcceptInvite(Sdf_st_callObject* call, bool hold);
    // A 2xx to the received request of method; INVITE and OPTIONS carry the
    // prepared SDP, MESSAGE no Contact.
    bool SendSuccessResponse(Sdf_st_callObject* call, const char* method, int code,
                             Sdf_st_error* err = nullptr, bool hold = false);
    // A response without body (provisional or failure); MESSAGE without
    // Contact. The other two names are the same operation.
    bool SendResponse(Sdf_st_callObject* call, const char* method, int code,
                      Sdf_st_error* err = nullptr);
    bool SendFailureResponse(Sdf_st_callObject* call, const char* method, int code,
                             Sdf_st_error* err = nullptr);
    // 405 to the request of method, its Allow header the methods the
    // engine takes (RFC 3261 8.2.1).
    bool SendMethodNotAllowed(Sdf_st_callObject* call, const char* method, Sdf_st_error* err);
    bool SendErrorResponse(Sdf_st_callObject* call, const char* method, int code,
                           Sdf_st_error* err = nullptr);
    // A 302 whose first Contact is the SIP address of target.
    bool Send302Response(Sdf_st_callObject* call, const char* method, const char* target,
                         Sdf_st_error* err = nullptr);
    // The toolkit's final failure response with code to the pending
    // request, formed with profile 0.
    bool SendReject(Sdf_st_callObject* call, ESL_UINT16 code, Sdf_st_error* err = nullptr);
    // A request of kind inside the call; session is needed for Resume,
    // SecureReInvite and PlainReInvite. body: a text/plain body sent with
    // its terminating zero byte. Header lines are set after the body, so
    // they may replace the body's headers.
    bool SendRequest(Sdf_st_callObject* call, KPSipRequestKind kind, KPSession* session,
                     const KPHeaderLines* headers, const char* body);
    bool ReleaseCall(Sdf_st_callObject* call);
    bool CancelCall(Sdf_st_callObject* call);
    // REFER with the Refer-To line as given and a Referred-By of the
    // call's From.
    bool SendRefer(Sdf_st_callObject* call, const char* refer_to);
    // Forms (does not send) a re-INVITE: with params from them, without
    // from the profile's default SDP.
    bool SendReInvite(Sdf_st_callObject* call, Sdf_st_mediaParams* params,
                      Sdf_st_error* err = nullptr);
    // Forms the hold re-INVITE; with a session, its media line names the
    // session's own RTP port and profile.
    bool HoldCall(Sdf_st_callObject* call, KPSession* session = nullptr);
    // The profile's default SDP into the transaction's message.
    bool FillDefaultSdp(Sdf_st_callObject* call, Sdf_st_transaction* transaction,
                        Sdf_st_error* err = nullptr);
    // "BYE", "CANCEL", "INVITE" (kinds 2 to 5), "NOTIFY", else "UNKNOWN".
    static const char* RequestKindName(int kind);

    // The state value of the proxy in use: 2 from start-up, and nothing in
    // the engine changes it, so a session's retry of a failed call with the
    // other encryption setting (which asks for 0) does not run.
    int GetProxyState();

    // The faces through which the rest of the engine reaches the manager.
    // Init installs the session operations in the session parts in use.
    KP::ISessionManagerOps& GetSessionManagerOps();
    KP::ISipRequestSender& GetSipRequestSender();
    KP::ISipDecoderHost& GetDecoderHost();
    KP::IEventPackageRequests& GetEventPackageRequests();

private:
    void InitSipToolkit();
    // Where an event posted at the front goes; under the queue's monitor.
    MessageQueue::iterator FrontPlaceOf(KPEvent* event);
    // The failure path of a request: clears the call's client transaction.
    void ClearTransaction(Sdf_st_callObject* call, const char* method);
    bool SendFormed(Sdf_st_callObject* call, Sdf_st_transaction* transaction,
                    Sdf_st_error& err);
    // Sends the response just formed to the received request of method: a
    // MESSAGE's without Contact and, for a success, one to INVITE or OPTIONS
    // with the prepared SDP (hold: its session connection is 0.0.0.0).
    bool SendFormedResponse(Sdf_st_callObject* call, const char* method, Sdf_st_error& err,
                            bool success, bool hold);
    bool SetRequestBody(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap,
                        const char* body, const char* name, Sdf_st_error& err);
    // The status alone, when no REGISTER is sent (2 error, 3 skipped).
    void SetRegistrationStatus(bool primary, int status);

    KP::ISipHost* host_ = nullptr;
    std::unique_ptr<KP::ISipSessionController> session_controller_;
    std::unique_ptr<KP::ISipMsgDecoder> msg_decoder_;
    std::unique_ptr<KP::ISipProfileManager> profile_manager_;
    std::unique_ptr<KP::ISipNetworkManager> network_manager_;
    std::unique_ptr<DelayedRequestProcessor> delayed_requests_;
    std::unique_ptr<KPEventPackage> event_package_;
    std::unique_ptr<KPSessionManagerFaces> faces_;
    std::atomic<int> primary_proxy_state_{2};
    std::atomic<int> backup_proxy_state_{2};
    std::unique_ptr<KPSipTimerThread> timer_thread_;
    std::unique_ptr<dispatchThreadAdaptor> dispatch_thread_;
    std::unique_ptr<listenToNetworkThreadAdaptor> network_thread_;
    bool toolkit_started_ = false;
    bool threads_started_ = false;

    // Polled by every SIP loop.
    std::atomic<bool> initialized_{false};
    std::atomic<bool> calls_blocked_{false};
    std::atomic<int> primary_registrar_kind_{2};
    std::atomic<int> backup_registrar_kind_{2};

    KP::KPConfigManager& Config();
    KP::KPConfigManager* config_ = nullptr;
    KP::UIManager* ui_manager_ = nullptr;
    std::mutex registration_lock_;
    RegistrationResult primary_result_;
    RegistrationResult backup_result_;
    Sdf_st_callObject* primary_register_call_ = nullptr;
    Sdf_st_callObject* backup_register_call_ = nullptr;
    std::unique_ptr<TalkTimeCalculator> talk_time_;

    Sdf_st_hash call_table_{};
    bool call_table_ready_ = false;
    ESL_RW_Lock call_table_lock_;

    MessageQueue queue_;

    ESL_String configured_sip_address_;
    ESL_UINT16 configured_sip_port_ = 0;
    ESL_String sip_address_;
    ESL_UINT16 sip_port_ = 0;
};

// The shut-down watcher: once the PBX asked for it, waits 2 s, then until
// the session manager is idle, and asks the phone to restart the engine.
// Made on the heap; deletes itself when done.
class __ShutdownInvoker final : public KP::Thread
{
public:
    explicit __ShutdownInvoker(KPSessionManager& manager);

protected:
    void execute() override;

private:
    KPSessionManager& manager_;
};
