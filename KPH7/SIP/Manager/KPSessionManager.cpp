/*
 * Runs SIP call control: it brings the toolkit and the SIP objects up and down, keeps the table of
 * live call objects and feeds one queue of events to one dispatch thread. PostEvent puts an event
 * in the queue, DispatchEvent takes it out under the queue's monitor, and HandleEvent passes it by
 * type to the session controller or the message decoder, or runs it as a task. Removing a call
 * first marks its queued events, so that they take another path when their turn comes. The host
 * must be set before Init, and the initialized_ flag is what the waiting loops test to stop.
 */
#include "KPSessionManager.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "ButtonEvent.h"
#include "DelayedRequestProcessor.h"
#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPEvent.h"
#include "KPEventPackage.h"
#include "KPSessionManagerFaces.h"
#include "KPSipAppData.h"
#include "KPSipCallbackHost.h"
#include "KPSipTimer.h"
#include "TalkTimeCalculator.h"
#include "KP_Debug_Groups.h"
#include "NetworkEvent.h"
#include "SessionEvent.h"
#include "SipEvent.h"
#include "TSipError.h"
#include "sdf/sdf_toolkit.h"
#include "profile_manager.h"
#include "sip_utils.h"

namespace
{
// At most kMaxCalls entries spread over these buckets, about one entry to five buckets when the
// table is full.
constexpr Sdf_ty_u32bit kCallBuckets = 509;
// The table is created with this limit, and AddCall compares the count with the table's maximum
// before it touches the call: with 100 calls held, the next one is refused.
constexpr Sdf_ty_u32bit kMaxCalls = 100;
// Between two STUN binding attempts (each also waits inside the STUN call).
constexpr ESL_UINT32 kStunRetryMs = 1000;
// Init sleeps only between attempts, so three failed ones add two sleeps of kStunRetryMs, 2 s in
// all, to the time spent inside the STUN calls.
constexpr int kStunAttempts = 3;
constexpr ESL_UINT32 kShutdownSettleMs = 1000;

ESL_String DottedAddress(ESL_UINT32 address)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
    return ESL_String(text);
}

// Waits on the engine clock (a test's fake clock moves it).
void EngineSleep(ESL_UINT32 milliseconds)
{
    // The monitor is local to this call, so no other thread can notify it. A shut-down therefore
    // does not cut the sleep short, and callers test their flag again afterwards.
    KP::Monitor monitor;
    KP::Monitor::Guard guard(monitor);
    guard.wait(milliseconds);
}

// Swaps the two bytes unconditionally: 5060 (0x13C4) becomes 50195 (0xC413). The swap is its own
// inverse, which is why Init uses it both for the port it hands to the STUN call and for the port
// it takes back.
ESL_UINT16 NetworkToHost16(ESL_UINT16 value)
{
    return static_cast<ESL_UINT16>((value >> 8) | (value << 8));
}
} // namespace

KPSessionManager::MessageQueue::~MessageQueue()
{
    // The dispatcher stops as soon as initialized_ is false and does not drain the queue. Events
    // left over then, or posted later, are still owned by the queue and are released here.
    for (KPEvent* event : *this)
        event->Release();
}

// The event package exists before the faces and gets a pointer to one of them. The destructor
// takes that pointer back, because the faces are destroyed first.
KPSessionManager::KPSessionManager()
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), event_package_(std::make_unique<KPEventPackage>()),
      talk_time_(std::make_unique<TalkTimeCalculator>(*this))
{
    faces_ = std::make_unique<KPSessionManagerFaces>(*this);
    event_package_->SetRequests(&faces_->event_requests);
    // The host is set after construction, so the test happens at each call: seconds reported while
    // there is no host are dropped.
    talk_time_->SetSink([this](ESL_INT64 seconds) {
        if (host_)
            host_->AddTalkTime(seconds);
    });
}

std::string KPSessionManager::FindPagingGroupExtension(const char* name)
{
    return event_package_->FindPagingGroupExtension(name);
}

void KPSessionManager::SetSubscriptionState(int state)
{
    event_package_->SetSubscriptionState(state);
}

void KPSessionManager::DropSubscription()
{
    event_package_->DropSubscription();
}

KPSessionManager::~KPSessionManager()
{
    // Stops the threads first if the manager still runs, since they use the table and the members
    // released below.
    if (initialized_)
        Shutdown();
    if (call_table_ready_)
    {
        CallTableAccessor accessor(*this);
        sdf_ivk_uaHashFree(&call_table_);
    }
    ClearPrimaryRegistrationCall();
    ClearBackupRegistrationCall();
    // The package outlives the faces by member order.
    event_package_->SetRequests(nullptr);
}

KPSessionManager* KPSessionManager::instance()
{
    return ESL_Singleton<KPSessionManager>::instance();
}

void KPSessionManager::InitSipToolkit()
{
    Sdf_st_error err{};
    // This toolkit keeps the trace level only; the other two are refused.
    sdf_ivk_uaSetTraceLevel(7, &err);
    sdf_ivk_uaSetErrorLevel(2, &err);
    sdf_ivk_uaSetStatsLevel(0, &err);

    Sdf_st_toolkitServices services{};
    // The host fills the whole record first and the two timer entries are set afterwards. In the
    // other order the host could overwrite them, and the toolkit's timers would not reach
    // StartSipTimer and StopSipTimer.
    host_->FillToolkitServices(services);
    services.startTimer = StartSipTimer;
    services.stopTimer = StopSipTimer;
    // A failure is logged and Init goes on. toolkit_started_ then stays false, which makes
    // Shutdown leave out closing the toolkit.
    if (sdf_ivk_uaInitToolkit(&services, &err))
        toolkit_started_ = true;
    else
        error("sdf_ivk_uaInitToolkit failed: %d", static_cast<int>(err.errCode));

    {
        // Shutdown does not free the table, only the destructor does. The flag lets a second Init
        // keep the existing table instead of setting up a new one over it.
        CallTableAccessor accessor(*this);
        if (!call_table_ready_)
            call_table_ready_ = sdf_ivk_uaHashInit(&call_table_, HashCallKey, CompareCallKeys,
                                                   FreeCallElement, FreeCallKey, kCallBuckets,
                                                   kMaxCalls, &err) != 0;
    }

    const KP::SipSettings settings = host_->GetSipSettings();
    sdf_ivk_uaSetRetransCount(static_cast<Sdf_ty_u32bit>(settings.invite_retrans - 1),
                              static_cast<Sdf_ty_u32bit>(settings.non_invite_retrans - 1), &err);
}

void KPSessionManager::Init()
{
    // Set before anything else because the STUN loop below and the dispatch loop run only while it
    // is true, and Shutdown refuses to work without it.
    initialized_ = true;
    primary_registrar_kind_ = 2;
    backup_registrar_kind_ = 2;
    calls_blocked_ = false;

    InitSipToolkit();

    const KP::SipSettings settings = host_->GetSipSettings();
    sip_address_ = DottedAddress(host_->GetLocalIpAddress());
    sip_port_ = settings.phone_sip_port;
    // The configured pair keeps the local address and port, while sip_address_ and sip_port_ may
    // be replaced by the STUN binding below.
    configured_sip_address_ = sip_address_;
    configured_sip_port_ = sip_port_;

    host_->PrepareStun();
    if (UseStunForSip())
    {
        // A few attempts, a second apart: with a dead STUN server the phone
        // goes on with its local address.
        bool bound = false;
        ESL_UINT16 port = 0;
        ESL_UINT32 address = 0;
        for (int attempt = 1; attempt <= kStunAttempts && initialized_; ++attempt)
        {
            // Both values are loaded afresh for each attempt, so a retry starts from the local
            // address and port whatever the attempt before left in them.
            address = host_->GetLocalIpAddress();
            port = NetworkToHost16(sip_port_);
            if (host_->AddStunBinding(port, address))
            {
                bound = true;
                break;
            }
            if (attempt < kStunAttempts)
                EngineSleep(kStunRetryMs);
        }
        if (bound)
        {
            sip_address_ = DottedAddress(address);
            sip_port_ = NetworkToHost16(port);
            info("Obtained stun binding for SIP: %s(%d)", sip_address_.c_str(), sip_port_);
        }
        else
            warning("No STUN binding for SIP: going on with %s(%d).", sip_address_.c_str(), sip_port_);
    }

    // If the flag was cleared during the STUN attempts, no objects or threads are made. Shutdown
    // copes with their absence through its tests of the pointers, threads_started_ and created.
    if (!initialized_)
        return;

    profile_manager_ = host_->CreateProfileManager();
    // From here on the sessions reach this manager and its profiles.
    faces_->Install();
    network_manager_ = host_->CreateNetworkManager(host_->GetLocalIpAddress());
    session_controller_ = host_->CreateSessionController();
    msg_decoder_ = host_->CreateMsgDecoder();
    host_->StartRtpManager();
    // The two adaptors are only built here and started at the end of Init. HandleEvent uses the
    // session controller and the decoder without a null test, so both must be in place before the
    // dispatcher takes its first event.
    dispatch_thread_ = std::make_unique<dispatchThreadAdaptor>(this, &KPSessionManager::DispatchEvent,
                                                               "SIP_dispatch");
    if (network_manager_)
        network_thread_ = std::make_unique<listenToNetworkThreadAdaptor>(
            network_manager_.get(), &KP::ISipNetworkManager::NetworkLoop, "SIP_network");
    // A timer thread that cannot be made or started does not stop Init. The pointer is emptied,
    // and Shutdown tests it before use.
    try
    {
        timer_thread_ = std::make_unique<KPSipTimerThread>();
        timer_thread_->start();
    }
    catch (...)
    {
        timer_thread_.reset();
        warning("The phone is running in non-threaded mode");
    }
    delayed_requests_ = std::make_unique<DelayedRequestProcessor>(*this);
    if (network_thread_)
        network_thread_->start();
    dispatch_thread_->start();
    // Tells Shutdown that there is a dispatch thread to wait for. It stays false when Init
    // returned early, where dispatch_thread_ is still null.
    threads_started_ = true;
}

// Works in a fixed order: clear the flag, wake or stop the loops, wait for the threads, then
// release the objects they used and close the toolkit after them. Releasing an object before its
// thread has ended would leave that thread with a dangling pointer.
void KPSessionManager::Shutdown()
{
    if (!initialized_)
    {
        error("KPSessionManager::Shutdown() - the session manager is not initialized");
        return;
    }
    // Cleared before the notification. The dispatcher tests the flag again under the queue's
    // monitor before it waits, so it either sees the new value or is already waiting and gets the
    // wake-up.
    initialized_ = false;
    {
        // Wakes the dispatcher at once.
        KP::Monitor::Guard guard(queue_);
        guard.notifyAll();
    }
    // The network thread runs NetworkLoop of this object, so the loop is told to stop before the
    // wait for that thread below.
    if (network_manager_)
        network_manager_->StopLoop();
    if (session_controller_)
        session_controller_->EndAllCalls();
    if (timer_thread_)
        timer_thread_->Shutdown();
    timer_thread_.reset();

    diag("KPSessionManager::Shutdown() - waiting threads to exit");
    if (threads_started_)
    {
        dispatch_thread_->wait();
        if (network_thread_)
            network_thread_->wait();
        threads_started_ = false;
    }
    dispatch_thread_.reset();
    network_thread_.reset();

    faces_->Uninstall();
    // Read before the resets below empty both pointers. It tells whether Init got past its early
    // return, so that the RTP manager is not shut down when it was not started.
    const bool created = msg_decoder_ || session_controller_;
    delayed_requests_.reset();
    session_controller_.reset();
    profile_manager_.reset();
    network_manager_.reset();
    msg_decoder_.reset();
    if (created)
        host_->ShutdownRtpManager();
    if (toolkit_started_)
        sdf_ivk_uaCloseToolkit();
    toolkit_started_ = false;
    EngineSleep(kShutdownSettleMs);
}

// Takes the event over: from here the queue and then the dispatcher hold it, and the caller must
// not use it after the call. A null event is ignored.
void KPSessionManager::PostEvent(KPEvent* event, bool at_front)
{
    if (!event)
        return;
    // The text is made before the event is queued. Once the monitor is free, the dispatcher may
    // handle and release the event before the log line below is written.
    const ESL_String text = event->Dump();
    {
        KP::Monitor::Guard guard(queue_);
        if (at_front)
            queue_.insert(FrontPlaceOf(event), event);
        else
            queue_.push_back(event);
        // Spares the dispatcher the rest of its 10 ms look.
        guard.notifyAll();
    }
    diag("Event posted %s", text.c_str());
}

// An event posted at the front goes ahead of the other calls' events, but
// never ahead of its own call's: a 180 and a 200 that arrive back to back
// must reach the session in that order. Only the call objects' addresses
// are compared, so no call's lock is taken under the queue's monitor.
KPSessionManager::MessageQueue::iterator KPSessionManager::FrontPlaceOf(KPEvent* event)
{
    // Stays null for an event that is not a SIP event or has no call. Such an event goes to the
    // very front, so two of them posted at the front come out in reverse order.
    Sdf_st_callObject* call =
        event->GetType() == KP_Sip_Event ? static_cast<SipEvent*>(event)->GetCall() : nullptr;
    auto place = queue_.begin();
    if (!call)
        return place;
    // Runs through the whole queue so that the last match counts. With A1, B1, A2, C1 queued, a
    // new event of call A goes between A2 and C1, while one of call D goes ahead of A1.
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if ((*it)->GetType() == KP_Sip_Event && static_cast<SipEvent*>(*it)->GetCall() == call)
            place = std::next(it);
    return place;
}

size_t KPSessionManager::QueueLength()
{
    KP::Monitor::Guard guard(queue_);
    return queue_.size();
}

void KPSessionManager::DispatchEvent()
{
    while (initialized_)
    {
        KPEvent* event = nullptr;
        {
            KP::Monitor::Guard guard(queue_);
            // Posts and the shut-down notify the queue, the shut-down after
            // clearing the flag: seen here, under the monitor, no wake-up
            // is missed.
            if (!initialized_)
                break;
            if (queue_.empty())
            {
                // After a wake-up the loop starts over and tests the flag and the queue again, so
                // waking without an event to take does nothing.
                guard.wait(0);
                continue;
            }
            event = queue_.front();
            queue_.pop_front();
        }
        // From here on the monitor is free, so a handler can post further events and other threads
        // are not held up while it runs.
        diag("Retrieved event from queue %s", event->Dump().c_str());
        // One event's failure costs only that event: the thread that
        // handles every call's messages must not end with it. The event's
        // call may be gone by now, so only its type is named.
        try
        {
            HandleEvent(*event);
        }
        catch (const ESL_Exception& e)
        {
            error("Handling an event of type %d failed: %s", event->GetType(), e.what());
        }
        catch (const TSipError& e)
        {
            error("Handling an event of type %d failed: %s", event->GetType(), e.Report().c_str());
        }
        catch (const std::exception& e)
        {
            error("Handling an event of type %d failed: %s", event->GetType(), e.what());
        }
        catch (...)
        {
            error("Handling an event of type %d failed: unknown exception", event->GetType());
        }
        // Stands after the catch blocks, so the event is released whether its handler returned or
        // threw.
        event->Release();
    }
    diag("KPSessionManager::DispatchEvent() - stopped");
}

void KPSessionManager::HandleEvent(KPEvent& event)
{
    switch (event.GetType())
    {
    case KP_Button_Event:
        // Buttons reach the controller even while calls are blocked; only hook events are dropped
        // then.
        session_controller_->DispatchHardwareEvent(event);
        break;
    case KP_Hook_Event:
        if (calls_blocked_)
            warning("Ignoring Hardware event: calls are blocked.");
        else
            session_controller_->DispatchHardwareEvent(event);
        break;
    case KP_Sip_Event:
    {
        // An event is invalidated when its call is removed while the event still waits in the
        // queue. It then goes to the controller's separate path and is not dispatched as a message
        // of a live call.
        auto& sip = static_cast<SipEvent&>(event);
        if (sip.IsInvalidated())
            session_controller_->ProcessInvalidatedTransaction(sip);
        else
            session_controller_->DispatchSipEvent(sip);
        break;
    }
    case KP_Network_Event:
        msg_decoder_->DecodeSipMessage(static_cast<NetworkEvent&>(event));
        break;
    case KP_Session_Event:
        // Two kinds of event share this type. A SipDispatchTask carries its own work, which
        // thereby runs on the dispatch thread in turn with the other events. The cast tells them
        // apart, and only the rest may be treated as a SessionEvent.
        if (auto* task = dynamic_cast<SipDispatchTask*>(&event))
            task->Run();
        else
            session_controller_->DispatchSessionEvent(static_cast<SessionEvent&>(event));
        break;
    default:
        break;
    }
}

bool KPSessionManager::IsIdle()
{
    // A stopped manager counts as idle, so that __ShutdownInvoker does not poll without end after
    // a shut-down. While Init is still running and has no controller yet, the answer is false.
    if (!initialized_)
        return true;
    return host_->IsHookIdle() && session_controller_ && session_controller_->IsIdle();
}

KP::ISessionManagerOps& KPSessionManager::GetSessionManagerOps()
{
    return faces_->session_ops;
}

KP::ISipRequestSender& KPSessionManager::GetSipRequestSender()
{
    return faces_->request_sender;
}

KP::ISipDecoderHost& KPSessionManager::GetDecoderHost()
{
    return faces_->decoder_host;
}

KP::IEventPackageRequests& KPSessionManager::GetEventPackageRequests()
{
    return faces_->event_requests;
}

int KPSessionManager::GetProxyState()
{
    KP::sip_configReadAccessor sip(Config());
    // The configuration decides which state is returned, read through an accessor that lives until
    // the value has been loaded.
    return sip->backup_proxy ? backup_proxy_state_.load() : primary_proxy_state_.load();
}

KPProfileManager* KPSessionManager::GetProfileManager()
{
    // The cast gives null both for an empty pointer and for a host's manager of another class, so
    // callers must test the result.
    return dynamic_cast<KPProfileManager*>(profile_manager_.get());
}

bool KPSessionManager::UseStunForSip()
{
    if (!host_->IsStunActive())
        return false;
    return host_->GetSipSettings().stun_sip_binding || host_->IsWithoutTranslation();
}

bool KPSessionManager::UseStunForRtp()
{
    if (!host_->IsStunActive())
        return false;
    return host_->GetSipSettings().stun_rtp_binding || host_->IsWithoutTranslation();
}

KPSessionManager::CallTableAccessor::CallTableAccessor(KPSessionManager& manager)
    : manager_(manager)
{
    // The write lock is taken even by users that only read, such as DumpHashLength, so uses of the
    // table run one at a time.
    manager_.call_table_lock_.acquire_write();
}

KPSessionManager::CallTableAccessor::~CallTableAccessor()
{
    manager_.call_table_lock_.release();
}

// On success the caller owns the record until the table takes it, and must free it with
// FreeCallKey if that fails, as AddCall does. On failure the key argument is left unchanged.
bool KPSessionManager::MakeCallKey(Sdf_st_callObject* call, void** key)
{
    auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    Sdf_st_error err{};
    if (!record || !sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &record->key, &err))
    {
        error("Failed to get call object key from call object.");
        sdf_memfree(record);
        return false;
    }
    *key = record;
    return true;
}

// The checks that can refuse the call come before the reference count is raised. After that point
// each failure path gives the new reference back, so a false result leaves the caller's own
// reference as it was.
bool KPSessionManager::AddCall(Sdf_st_callObject* call)
{
    if (!call)
        return false;
    CallTableAccessor accessor(*this);
    if (!call_table_ready_)
    {
        error("Unable to add call: the call table is not set up.");
        return false;
    }
    if (sdf_ivk_uaHashCount(&call_table_) >= sdf_ivk_uaHashMaxCount(&call_table_))
    {
        error("Hash table is full. Can not add new call object.");
        return false;
    }
    // Fetched only to find out whether the call's application data can be reached; the pointer is
    // given back at once and not used.
    Sdf_st_appData* app_data = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetAppDataFromCallObject(call, &app_data, &err))
    {
        error("Error accessing the appData from the call object.");
        return false;
    }
    sdf_ivk_uaFreeAppData(app_data);
    // Time-outs find the call by the key in its application data.
    if (!EnsureCallAppData(call))
    {
        error("Failed to get call object key from call object.");
        return false;
    }
    // The table owns its reference from here on: the entry's element
    // release gives it back, once.
    sdf_ivk_uaLockCallObject(call);
    sdf_ivk_uaIncRefCountCallObject(call);
    sdf_ivk_uaUnlockCallObject(call);
    void* key = nullptr;
    if (!MakeCallKey(call, &key))
    {
        sdf_ivk_uaFreeCallObject(&call);
        return false;
    }
    // A refused entry owns nothing, so both the key record and the reference taken for the table
    // are released here.
    if (!sdf_ivk_uaHashAdd(&call_table_, call, key, &err))
    {
        error("Failed to add call to hash table. All call objects are in use.");
        FreeCallKey(key);
        sdf_ivk_uaFreeCallObject(&call);
        return false;
    }
    debug("Call added to hash table.");
    debug("Hash Table length %d\n", static_cast<int>(sdf_ivk_uaHashCount(&call_table_)));
    return true;
}

void KPSessionManager::RemoveCall(Sdf_st_callObject* call)
{
    Sdf_st_commonInfo* info = nullptr;
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetCommonInfoFromCallObject(call, &info, &err) || !info)
    {
        error("Failed to delete call from the hash table.");
        return;
    }
    // Done before the entry goes, because removal gives back the table's reference while queued
    // events still point to the call. It also takes the queue's monitor, which must not be held
    // together with the table lock taken below.
    InvalidateQueuedEvents(info->pKey);
    // The lookup key lives on the stack and borrows the key inside info, so info may be freed only
    // after the removal.
    SipCallKey lookup{info->pKey, nullptr};
    {
        CallTableAccessor accessor(*this);
        // The entry gives the table's reference back itself, exactly once.
        if (!sdf_ivk_uaHashRemove(&call_table_, &lookup, &err))
            error("Failed to delete call from the hash table.");
        else
            debug("Hash Table length %d\n", static_cast<int>(sdf_ivk_uaHashCount(&call_table_)));
    }
    sdf_ivk_uaFreeCommonInfo(info);
}

void KPSessionManager::InvalidateQueuedEvents(Sdf_st_callObjectKey* key)
{
    // The toolkit callbacks post with a call's lock held, so a call's lock
    // is never taken under the queue's monitor: the queued calls are
    // compared outside it, each with a reference of this function's (the
    // count is atomic).
    std::vector<Sdf_st_callObject*> queued;
    {
        KP::Monitor::Guard guard(queue_);
        for (KPEvent* event : queue_)
        {
            if (event->GetType() != KP_Sip_Event)
                continue;
            Sdf_st_callObject* call = static_cast<SipEvent*>(event)->GetCall();
            if (!call)
                continue;
            sdf_ivk_uaIncRefCountCallObject(call);
            queued.push_back(call);
        }
    }
    // Holds bare pointers without references of their own. Those in queued keep the calls alive
    // until the end, so no address here can be reused by a new call in the meantime.
    std::vector<Sdf_st_callObject*> matched;
    for (Sdf_st_callObject* call : queued)
    {
        Sdf_st_callObjectKey* event_key = nullptr;
        Sdf_st_error err{};
        if (sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &event_key, &err) &&
            IsSameCallKey(key, event_key))
            matched.push_back(call);
        sdf_ivk_uaFreeCallObjectKey(&event_key);
    }
    if (!matched.empty())
    {
        KP::Monitor::Guard guard(queue_);
        // The queue may have changed while the monitor was free, so it is searched again by call
        // address. Events dispatched meanwhile are no longer found, and new ones of a matched call
        // are marked too.
        for (KPEvent* event : queue_)
        {
            if (event->GetType() != KP_Sip_Event)
                continue;
            auto* sip = static_cast<SipEvent*>(event);
            // An event already marked is skipped; otherwise a second run would raise the count
            // again for the same event.
            if (sip->IsInvalidated() ||
                std::find(matched.begin(), matched.end(), sip->GetCall()) == matched.end())
                continue;
            sip->Invalidate();
            // One reference for each event marked, and this function does not give it back. For a
            // call with two queued events the first pass adds two, this one adds two and the last
            // loop takes two away, which leaves the count two higher.
            sdf_ivk_uaIncRefCountCallObject(sip->GetCall());
            info("Call object invalidated. Reference count increased.");
        }
    }
    for (Sdf_st_callObject* call : queued)
        sdf_ivk_uaFreeCallObject(&call);
}

void KPSessionManager::DumpHashLength()
{
    CallTableAccessor accessor(*this);
    debug("Hash Table length %d\n", static_cast<int>(sdf_ivk_uaHashCount(&call_table_)));
}

__ShutdownInvoker::__ShutdownInvoker(KPSessionManager& manager)
    : KP::Thread("SIP_ShutdownInv"), manager_(manager)
{
    // Comes after manager_ is bound, since the new thread may enter execute at once. The class is
    // final, so no derived part is still to be built at that moment.
    start();
}

void __ShutdownInvoker::execute()
{
    EngineSleep(2000);
    // Looks every 100 ms with no upper limit: a call that goes on holds the restart back until it
    // ends.
    while (!manager_.IsIdle())
        EngineSleep(100);
    // Without a host there is nothing to ask for the restart, and the thread just ends.
    if (KP::ISipHost* host = manager_.GetHost())
        host->RebootPhone();
    // The thread object goes once execute has returned.
    stop_and_release();
}
