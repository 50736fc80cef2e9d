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
#include <string>

#include "ESL_RW_Lock.h"
#include "ESL_String.h"
#include "KPSipParts.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "KP_Thread.h"
#include "sdf/sdf_hash.h"

class DelayedRequestProcessor;
class KPEventPackage;
class KPProfileManager;
class KPSipTimerThread;
struct Sdf_st_callObjectKey;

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

    bool IsInitialized() const { return initialized_.load(); }
    bool IsCallsBlocked() const { return calls_blocked_.load(); }
    // Nothing in the engine blocks calls; tests do.
    void SetCallsBlocked(bool blocked) { calls_blocked_ = blocked; }
    bool IsIdle();
    bool UseStunForSip();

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

private:
    void InitSipToolkit();

    KP::ISipHost* host_ = nullptr;
    std::unique_ptr<KP::ISipSessionController> session_controller_;
    std::unique_ptr<KP::ISipMsgDecoder> msg_decoder_;
    std::unique_ptr<KP::ISipProfileManager> profile_manager_;
    std::unique_ptr<KP::ISipNetworkManager> network_manager_;
    std::unique_ptr<DelayedRequestProcessor> delayed_requests_;
    std::unique_ptr<KPEventPackage> event_package_;
    std::unique_ptr<KPSipTimerThread> timer_thread_;
    std::unique_ptr<dispatchThreadAdaptor> dispatch_thread_;
    std::unique_ptr<listenToNetworkThreadAdaptor> network_thread_;
    bool toolkit_started_ = false;
    bool threads_started_ = false;

    // Polled by every SIP loop.
    std::atomic<bool> initialized_{false};
    std::atomic<bool> calls_blocked_{false};
    int primary_registrar_kind_ = 2;
    int backup_registrar_kind_ = 2;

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
