// The session manager's registration and subscription requests: REGISTER
// and un-REGISTER toward the primary and the backup registrar, SUBSCRIBE
// and un-SUBSCRIBE of the PBX event package, on the call objects the
// manager keeps for these dialogs.
//
// A request on a kept dialog runs under the call object's lock from its
// transaction's start to its end: a refresh timer, a toolkit callback and
// the main phone thread may all reach the same dialog.

#include "KPSessionManager.h"

#include <string>

#include "KPConfigAccessors.h"
#include "KPEventPackage.h"
#include "KP_Clock.h"
#include "KP_Monitor.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{
// How long a registration waits for its result, and how often it looks.
constexpr ESL_INT64 kRegistrationWaitMs = 60000;
constexpr ESL_UINT32 kRegistrationPollMs = 100;
// How long an un-registration waits for its final answer (a challenge
// answered on the way), so that the registrar drops the contact before
// the engine's threads stop.
constexpr ESL_INT64 kUnregistrationWaitMs = 4000;

const char* RegistrationStatusName(int status)
{
    switch (status)
    {
    case SIP_REGISTRATION_OK:
        return "SIP_REGISTRATION_OK";
    case SIP_REGISTRATION_TIMEOUT:
        return "SIP_REGISTRATION_TIMEOUT";
    case SIP_REGISTRATION_ERROR:
        return "SIP_REGISTRATION_ERROR";
    case SIP_REGISTRATION_REFUSED:
        return "SIP_REGISTRATION_REFUSED";
    default:
        return "UNKNOWN";
    }
}

// Milliseconds on the engine clock (a test's fake clock moves it).
ESL_INT64 EngineNowMs()
{
    ESL_Time_Value now{};
    KP::GetClock().Now(now);
    return static_cast<ESL_INT64>(now.seconds) * 1000 + now.nanoseconds / 1000000;
}

void RegistrationEngineSleep(ESL_UINT32 milliseconds)
{
    KP::Monitor monitor;
    KP::Monitor::Guard guard(monitor);
    guard.wait(milliseconds);
}

// Holds a call object's lock for its scope.
class RegistrationCallLock final
{
public:
    explicit RegistrationCallLock(Sdf_st_callObject* call) : call_(call) { sdf_ivk_uaLockCallObject(call_); }
    ~RegistrationCallLock() { sdf_ivk_uaUnlockCallObject(call_); }
    RegistrationCallLock(const RegistrationCallLock&) = delete;
    RegistrationCallLock& operator=(const RegistrationCallLock&) = delete;

private:
    Sdf_st_callObject* call_;
};

// The toolkit takes a new transaction on an existing subscription dialog
// only in the established state.
void MarkEstablished(Sdf_st_callObject* call)
{
    Sdf_st_commonInfo* info = nullptr;
    Sdf_st_error err{};
    RegistrationCallLock lock(call);
    if (sdf_ivk_uaGetCommonInfoFromCallObject(call, &info, &err) && info)
    {
        info->dCallState = Sdf_en_callEstablished;
        sdf_ivk_uaFreeCommonInfo(info);
    }
}

int CallState(Sdf_st_callObject* call)
{
    Sdf_st_commonInfo* info = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetCommonInfoFromCallObject(call, &info, &err) || !info)
        return -1;
    const int state = info->dCallState;
    sdf_ivk_uaFreeCommonInfo(info);
    return state;
}

void ClearRequest(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap, const char* method)
{
    Sdf_st_error err{};
    sdf_ivk_uaClearTransaction(call, overlap, method, &err);
}

SipMessage* RequestOf(Sdf_st_callObject* call)
{
    return sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
}

// Credentials answer one challenge: a request formed anew never carries
// those of an earlier one.
void DeleteCredentials(SipMessage* request)
{
    Sdf_st_error err{};
    sip_deleteAllHeaderType(request, SipHdrTypeAuthorization, &err);
    sip_deleteAllHeaderType(request, SipHdrTypeProxyAuthorization, &err);
}

// The To of a REGISTER or of a new dialog is the profile's From: the
// address of record. Hold the profile lock.
bool SetToFromProfile(Sdf_st_callObject* call, Sdf_st_initData* profile, Sdf_st_error* err)
{
    Sdf_st_nameInfo* from = nullptr;
    if (!profile || !sdf_ivk_uaGetFromInfoFromInitData(profile, &from, err) || !from)
        return false;
    // The profile keeps its display name quoted as written; the toolkit
    // quotes a party's name itself.
    std::string name;
    for (const char* p = from->pName; p && *p; ++p)
        if (*p != '"')
            name += *p;
    // A name the toolkit cannot write leaves the To without one.
    const bool set = (from->pName && sdf_ivk_uaSetTo(call, name.c_str(), from->pAddress,
                                                     from->dPort, from->pScheme, err)) ||
                     sdf_ivk_uaSetTo(call, nullptr, from->pAddress, from->dPort, from->pScheme,
                                     err);
    sdf_ivk_uaFreeNameInfo(from);
    return set;
}

// The subscription dialog, kept by the event package.
class SubscriptionSlot final : public KPSessionManager::DialogSlot
{
public:
    explicit SubscriptionSlot(KPEventPackage& package) : package_(package) {}
    Sdf_st_callObject* Get() override { return package_.GetSubscriptionCall(); }
    void Set(Sdf_st_callObject* call) override { package_.SetSubscriptionCall(call); }

private:
    KPEventPackage& package_;
};

KPHeaderLines SubscriptionLines(const std::string& expires)
{
    return {{KPEventPackageNames::EventHeader, SipHdrTypeEvent},
            {"Expires: " + expires, SipHdrTypeExpires}};
}

} // namespace

Sdf_st_callObject* KPSessionManager::GetRegistrationCall(bool primary)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    Sdf_st_callObject* call = primary ? primary_register_call_ : backup_register_call_;
    if (call)
        sdf_ivk_uaIncRefCountCallObject(call);
    return call;
}

void KPSessionManager::SetRegistrationStatus(bool primary, int status)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    (primary ? primary_result_ : backup_result_).status = status;
}

bool KPSessionManager::SendRegister(int expires, bool primary)
{
    const int index = primary ? 3 : 4;
    if (primary && primary_registrar_kind_ == 0 && expires == 0)
        Unsubscribe();
    ClearRegistrationDone(primary);
    KPProfileManager* profiles = GetProfileManager();

    if (expires != 0)
    {
        bool wanted = false;
        {
            KP::sip_configReadAccessor sip(Config());
            wanted = primary ? sip->register_w_proxy : sip->register_w_backup_proxy;
        }
        if (!wanted)
        {
            info("Skipping registration due to configuration settings.");
            SetRegistrationStatus(primary, 3);
            return true;
        }
        const ESL_String proxy = profiles ? profiles->GetOutboundProxyAddress(index) : ESL_String();
        const ESL_String registrar = profiles ? profiles->GetRegistrarAddress(index) : ESL_String();
        if (proxy.length() == 0 || registrar.length() == 0)
        {
            error("Skipping registration: %s proxy address is invalid.",
                  primary ? "primary" : "backup");
            error("Proxy: %s; Registrar: %s", proxy.c_str(), registrar.c_str());
            SetRegistrationStatus(primary, SIP_REGISTRATION_ERROR);
            return false;
        }
    }

    Sdf_st_callObject* call = GetRegistrationCall(primary);
    if (expires == 0 && (!call || !profiles))
    {
        error("Skipping unregistration: proxy address is invalid.");
        SetRegistrationStatus(primary, SIP_REGISTRATION_ERROR);
        sdf_ivk_uaFreeCallObject(&call);
        return false;
    }
    Sdf_st_error err{};
    const bool is_new = call == nullptr;
    if (is_new && !sdf_ivk_uaInitCall(&call, &err))
    {
        error("Failed to start REGISTER transaction.");
        return false;
    }
    // Taken before the REGISTER leaves: its answer may come at once.
    const ESL_INT64 started = EngineNowMs();
    // Under the call's lock; every failure is logged and cleaned up here,
    // the caller's reference is given back after the lock.
    auto form_and_send = [&]() -> bool {
        RegistrationCallLock lock(call);
        if (!is_new)
            sdf_ivk_uaDeleteHeaderListByCorrelation(sdf_ivk_uaGetPersistentHeaderList(call),
                                                    kovrin_cust_corr, &err);
        Sdf_st_overlapTransInfo* overlap = nullptr;
        if (!sdf_ivk_uaStartTransaction(call, &overlap, "REGISTER", &err))
        {
            error("Failed to start REGISTER transaction.");
            info("Call obj.state=%d, UAC state=%d, UAS state=%d", CallState(call),
                 static_cast<int>(sdf_ivk_uaGetTransactionState(sdf_ivk_uaGetUacTransaction(call))),
                 static_cast<int>(sdf_ivk_uaGetTransactionState(sdf_ivk_uaGetUasTransaction(call))));
            return false;
        }
        bool formed = false;
        {
            KPProfileManager::Guard guard(*profiles);
            Sdf_st_initData* profile = profiles->GetProfile(index);
            formed = (!is_new || SetInitDataInCallObject(call, profile, &err)) &&
                     SetToFromProfile(call, profile, &err);
        }
        Sdf_ty_slist contacts{};
        sdf_listInit(&contacts, nullptr, &err);
        const std::string seconds = std::to_string(expires);
        formed = formed && sdf_ivk_uaMakeRegister(call, seconds.c_str(), &contacts, &err);
        sdf_listDeleteAll(&contacts, &err);
        if (!formed)
        {
            ClearRequest(call, overlap, "REGISTER");
            error("sdf_ivk_uaMakeRegister failed.");
            return false;
        }
        CopyHeaderToPersistentList(call, sdf_ivk_uaGetUacTransaction(call), SipHdrTypeExpires);
        DeleteCredentials(RequestOf(call));

        if (is_new)
        {
            if (!AddCall(call))
            {
                ClearRequest(call, overlap, "REGISTER");
                error("Registration failed. Adding CallObject to the hash table failed.");
                return false;
            }
            // Kept before the REGISTER leaves, so that its answer is known
            // as this registrar's.
            if (primary)
                SetPrimaryRegistrationCall(call);
            else
                SetBackupRegistrationCall(call);
        }
        const char* failure = nullptr;
        if (!sdf_ivk_uaSendCallToPeer(call, RequestOf(call), kSipSendOptions, 0, nullptr, &err))
            failure = "Registration failed. Unable to send call to peer.";
        else if (!sdf_ivk_uaEndTransaction(call, overlap, "REGISTER", &err))
            failure = "End Transaction failed for Registration.";
        if (!failure)
            return true;
        error("%s", failure);
        ClearRequest(call, overlap, "REGISTER");
        RemoveCall(call);
        if (primary)
            ClearPrimaryRegistrationCall();
        else
            ClearBackupRegistrationCall();
        return false;
    };
    const bool sent = form_and_send();
    sdf_ivk_uaFreeCallObject(&call);
    if (!sent)
        return false;
    if (expires == 0)
    {
        // Mostly sent while the phone stops: only the bound ends this wait.
        while (!GetRegistrationResult(primary).done && initialized_ &&
               EngineNowMs() - started < kUnregistrationWaitMs)
            RegistrationEngineSleep(kRegistrationPollMs);
        const RegistrationResult result = GetRegistrationResult(primary);
        if (result.done)
            info("Unregistration complete: %s(%s)", RegistrationStatusName(result.status), result.reason);
        else
            warning("Unregistration: no final answer in %d ms.", static_cast<int>(kUnregistrationWaitMs));
        return true;
    }

    // The answer's handling records the result; the phone's stop ends the
    // wait at once.
    bool timed_out = false;
    for (;;)
    {
        if (GetRegistrationResult(primary).done)
            break;
        if (EngineNowMs() - started >= kRegistrationWaitMs)
        {
            timed_out = true;
            break;
        }
        if (!initialized_ || (host_ && host_->IsPhoneStopping()))
            return false;
        RegistrationEngineSleep(kRegistrationPollMs);
    }
    if (timed_out)
        SetRegistrationResult(SIP_REGISTRATION_TIMEOUT, "Unable to locate SIP registrar", primary);
    const RegistrationResult result = GetRegistrationResult(primary);
    info("Registration complete: %s(%s)", RegistrationStatusName(result.status), result.reason);
    // A REGISTER that got no answer is over: the next one, maybe to another
    // candidate, starts a call of its own with that candidate's proxy
    // (kept, it would go to the silent registrar again).
    if (result.status == SIP_REGISTRATION_TIMEOUT)
    {
        if (primary)
            ClearPrimaryRegistrationCall();
        else
            ClearBackupRegistrationCall();
    }
    if (primary)
    {
        if (result.status == SIP_REGISTRATION_OK)
        {
            if (primary_registrar_kind_ == 0 && !event_package_->HasSubscriptionCall())
                Subscribe();
        }
        else
            DropSubscription();
    }
    return true;
}

bool KPSessionManager::Subscribe()
{
    if (primary_registrar_kind_ != 0)
    {
        SetSubscriptionState(SUBSCRIPTION_NONE);
        return false;
    }
    ESL_UINT16 expires = 0;
    {
        KP::sip_configReadAccessor sip(Config());
        expires = sip->subscription_expires;
    }
    const KPHeaderLines lines = SubscriptionLines(std::to_string(expires));
    Sdf_st_callObject* existing = event_package_->GetSubscriptionCall();
    if (existing)
        MarkEstablished(existing);
    // The first SUBSCRIBE asks for the current state, a refresh does not.
    const std::string body = MakeSubscribeBody(existing == nullptr);
    sdf_ivk_uaFreeCallObject(&existing);
    SubscriptionSlot slot(*event_package_);
    const bool sent = SendDialogRequest("SUBSCRIBE", lines, slot, body.c_str(), true);
    SetSubscriptionState(sent ? SUBSCRIPTION_REQUESTED : SUBSCRIPTION_NONE);
    return sent;
}

bool KPSessionManager::Unsubscribe()
{
    Sdf_st_callObject* existing = event_package_->GetSubscriptionCall();
    if (!existing)
        return false;
    MarkEstablished(existing);
    sdf_ivk_uaFreeCallObject(&existing);
    const KPHeaderLines lines = SubscriptionLines("0");
    const std::string body = MakeSubscribeBody(false);
    SubscriptionSlot slot(*event_package_);
    const bool sent = SendDialogRequest("SUBSCRIBE", lines, slot, body.c_str(), true);
    SetSubscriptionState(SUBSCRIPTION_NONE);
    return sent;
}

bool KPSessionManager::SendDialogRequest(const char* method, const KPHeaderLines& lines,
                                         DialogSlot& slot, const char* body, bool drop_credentials)
{
    Sdf_st_callObject* call = slot.Get();
    const bool is_new = call == nullptr;
    Sdf_st_error err{};
    if (is_new && !sdf_ivk_uaInitCall(&call, &err))
    {
        error("Start transaction for %s failed.", method);
        return false;
    }
    KPProfileManager* profiles = GetProfileManager();
    const bool subscribe = std::string(method) == "SUBSCRIBE";
    auto form_and_send = [&]() -> bool {
        RegistrationCallLock lock(call);
        Sdf_st_overlapTransInfo* overlap = nullptr;
        if (!sdf_ivk_uaStartTransaction(call, &overlap, method, &err))
        {
            error("Start transaction for %s failed.", method);
            return false;
        }
        std::string failure;
        if (is_new)
        {
            bool bound = false;
            if (profiles)
            {
                KPProfileManager::Guard guard(*profiles);
                Sdf_st_initData* profile = profiles->GetProfile(subscribe ? 3 : 0);
                bound = SetInitDataInCallObject(call, profile, &err) &&
                        SetToFromProfile(call, profile, &err);
            }
            if (!bound)
                failure = std::string("Make transaction for ") + method + " failed";
        }
        if (failure.empty() && !sdf_ivk_uaMakeTransaction(method, call, overlap, &err))
            failure = std::string("Make transaction for ") + method + " failed";
        SipMessage* request = RequestOf(call);
        if (failure.empty())
        {
            sdf_ivk_uaDeleteHeaderListByCorrelation(sdf_ivk_uaGetPersistentHeaderList(call),
                                                    kovrin_cust_corr, &err);
            for (const KPHeaderLine& line : lines)
            {
                if (!sip_setHeaderFromStringAtIndex(request, line.type, line.text.c_str(), 0, &err))
                {
                    failure = "sip_setHeaderFromStringAtIndex (" + line.text + ") failed for " +
                              method;
                    break;
                }
                CopyHeaderToPersistentList(call, sdf_ivk_uaGetUacTransaction(call), line.type);
            }
        }
        if (failure.empty() && body)
        {
            Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
            sdf_ivk_uaDeleteMsgBodyByCorrelation(sdf_ivk_uaGetPersistentMsgBodyList(call),
                                                 kovrin_cust_corr, &err);
            SipMsgBody* text = nullptr;
            // The terminating zero byte is part of the body.
            const std::string copy = body;
            if (!sdf_ivk_uaCreateMessageBodyFromBuffer(
                    &text, "text/plain", copy.c_str(),
                    static_cast<Sdf_ty_u32bit>(copy.size() + 1), &err))
                failure = "sdf_ivk_uaCreateMessageBodyFromBuffer (" + copy + ") failed for " +
                          method + ".";
            else if (!sdf_listAppend(sdf_ivk_uaGetMsgBodyListFromTransaction(uac), text, &err))
            {
                sip_freeSipMsgBody(text);
                failure = std::string("sdf_listAppend failed for ") + method;
            }
            else if (!sdf_ivk_uaSetAllMsgBody(uac, nullptr, &err))
                failure = std::string("sdf_ivk_uaSetAllMsgBody failed for ") + method;
            else
                sdf_ivk_uaCopyMsgBodyToPersistent(sdf_ivk_uaGetMsgBodyListFromTransaction(uac),
                                                  sdf_ivk_uaGetPersistentMsgBodyList(call),
                                                  kovrin_cust_corr, &err);
        }
        if (failure.empty() && is_new && !AddCall(call))
            failure = std::string("Adding CallObject to the hash table failed for ") + method + ".";
        if (failure.empty() && drop_credentials)
            DeleteCredentials(request);
        if (!failure.empty())
        {
            error("%s", failure.c_str());
            ClearRequest(call, overlap, method);
            return false;
        }
        // Kept before the request leaves, so that its answer finds the dialog.
        if (is_new)
            slot.Set(call);
        const char* sending = nullptr;
        if (!sdf_ivk_uaSendCallToPeer(call, request, kSipSendOptions, 0, nullptr, &err))
            sending = "Sending to Network failed for %s.";
        else if (!sdf_ivk_uaEndTransaction(call, overlap, method, &err))
            sending = "End Transaction failed for %s.";
        if (!sending)
            return true;
        error(sending, method);
        ClearRequest(call, overlap, method);
        RemoveCall(call);
        slot.Set(nullptr);
        return false;
    };
    const bool sent = form_and_send();
    sdf_ivk_uaFreeCallObject(&call);
    return sent;
}
