/*
 * Handles both directions of the event traffic with the PBX. A received NOTIFY goes through
 * ProcessNotifyReq, which either marks the subscription active and arms the refresh timer, or
 * reads the named events and the paging groups from the body. A NOTIFY sent by the phone waits in
 * the pending list under its dialog's key until ProcessPendingNotify takes it out with the
 * outcome, while AuthenticateNotify sends one again with credentials. The timer entry runs
 * SubscriptionTimerEvent::Refresh, which asks the request sender for a new SUBSCRIBE and lets the
 * next refresh be armed.
 */
#include "KPEventPackage.h"

#include <cstring>
#include <strings.h>

#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KPEventBody.h"
#include "KP_Debug_Groups.h"
#include "KPSessionParts.h"
#include "KP_UIManager.h"
#include "PagingGroupsEvent.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{

// The first body of a message as text (borrowed from the message); false
// when it has none.
bool FirstBodyText(SipMessage* message, std::string& text)
{
    SipMsgBody* body = nullptr;
    Sdf_st_error err{};
    if (!message || !sip_getMsgBodyAtIndex(message, &body, 0, &err) || !body)
        return false;
    const Sdf_ty_s8bit* bytes = nullptr;
    Sdf_ty_u32bit length = 0;
    const bool got = sip_getBufferFromMsgBody(body, &bytes, &length, &err) != 0;
    // The bytes are copied before the body is freed, so the text stays valid afterwards. A body
    // without bytes leaves the text as it was and still counts as found, which is why callers also
    // test for empty text.
    if (got && bytes)
        text.assign(bytes, length);
    sip_freeSipMsgBody(body);
    return got;
}

// The text up to a terminator the body may carry.
std::string_view TextOf(const std::string& body)
{
    // The view points into the given string, which must outlive it and stay unchanged meanwhile.
    const size_t nul = body.find('\0');
    return std::string_view(body.data(), nul == std::string::npos ? body.size() : nul);
}

} // namespace

std::string MakeSubscribeBody(bool update_status)
{
    // With true the text is "[event]", "name=kovrin.event.*" and "update_status = yes", each with
    // a line end. The blanks around the last "=" are part of the text: ReadSection would return
    // that key with a trailing blank.
    return std::string("[event]\nname=") + KPEventPackageNames::AllEvents +
           "\nupdate_status = " + (update_status ? "yes" : "no") + "\n";
}

std::string MakePagingGroupsRequestBody()
{
    return std::string("[event]\nname=") + KPEventPackageNames::PagingGroups + "\n";
}

// Takes an int, not the enum, so a value outside 1 to 7 gets the default name. The results are
// literals and need no freeing.
const char* PendingNotifyName(int kind)
{
    switch (kind)
    {
    case P_NOTIFY_USER_LOGIN:
        return "P_NOTIFY_USER_LOGIN";
    case P_NOTIFY_USER_LOGOUT:
        return "P_NOTIFY_USER_LOGOUT";
    case P_NOTIFY_ACD_LOGIN:
        return "P_NOTIFY_ACD_LOGIN";
    case P_NOTIFY_ACD_LOGOUT:
        return "P_NOTIFY_ACD_LOGOUT";
    case P_NOTIFY_ACD_INFO_REQ:
        return "P_NOTIFY_ACD_INFO_REQ";
    case P_NOTIFY_PAGING_GROUPS_REQ:
        return "P_NOTIFY_PAGING_GROUPS_REQ";
    case P_NOTIFY_PHONE_STATUS:
        return "P_NOTIFY_PHONE_STATUS";
    default:
        return "P_NOTIFY_UNKNOWN";
    }
}

// ---- PendingNotify ---------------------------------------------------------

PendingNotify::PendingNotify(int kind, std::string body) : kind_(kind), body_(std::move(body)) {}

// The record owns its key copy and cannot itself be copied, so no second record frees the same
// key.
PendingNotify::~PendingNotify()
{
    sdf_ivk_uaFreeCallObjectKey(&key_);
}

// The old key is released before the new one is made, so calling this again does not leak it; a
// failed call therefore does not bring the old key back. When the clone fails, the key just
// initialised is released as well.
bool PendingNotify::SetKey(Sdf_st_callObjectKey* key)
{
    sdf_ivk_uaFreeCallObjectKey(&key_);
    Sdf_st_error err{};
    if (!key || !sdf_ivk_uaInitCallObjectKey(&key_, &err))
        return false;
    if (!sdf_ivk_uaCloneCallObjectKey(key_, key, &err))
    {
        sdf_ivk_uaFreeCallObjectKey(&key_);
        return false;
    }
    return true;
}

void PendingNotifyList::Add(std::unique_ptr<PendingNotify> record)
{
    // Null records stay out of the list, so Find can dereference its entries without a test.
    if (!record)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back(std::move(record));
}

// Searches in order of insertion, so with several records of one dialog the oldest addition is
// found first. The result belongs to the caller in both modes and stays valid when another thread
// clears the list. Null means no match, or that the key of the copy could not be made.
std::unique_ptr<PendingNotify> PendingNotifyList::Find(Sdf_st_callObjectKey* key, bool remove)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = records_.begin(); it != records_.end(); ++it)
    {
        // A record whose key was never set cannot match and is passed over.
        if (!(*it)->GetKey() || !IsSameCallKey((*it)->GetKey(), key))
            continue;
        if (remove)
        {
            // The record is moved out first, since erase destroys what the slot still holds; the
            // iterator is not used after that.
            std::unique_ptr<PendingNotify> found = std::move(*it);
            records_.erase(it);
            return found;
        }
        auto copy = std::make_unique<PendingNotify>((*it)->GetKind(), (*it)->GetBody());
        if (!copy->SetKey((*it)->GetKey()))
            return nullptr;
        return copy;
    }
    return nullptr;
}

void PendingNotifyList::Clear()
{
    std::lock_guard<std::mutex> guard(lock_);
    records_.clear();
}

size_t PendingNotifyList::Size()
{
    std::lock_guard<std::mutex> guard(lock_);
    return records_.size();
}

// The two rules meet at the limit: 599 gives 299, 600 gives 300 and 3600 gives 3300. An expiry of
// 1 gives 0, and the subtraction cannot wrap because it starts at 600.
ESL_UINT32 SubscriptionRefreshInterval(ESL_UINT16 expires)
{
    return expires < 600 ? expires / 2u : expires - 300u;
}

void SubscriptionTimerEvent::Refresh()
{
    // The entry has fired, so there is no longer an id for the destructor to remove.
    package_.refresh_id_ = 0;
    if (package_.requests_)
        package_.requests_->Subscribe();
    else
        package_.warning("Subscription refresh: no request sender.");
    // While the flag is set ArmRefresh adds nothing; clearing it lets the next empty NOTIFY arm a
    // new refresh.
    package_.armed_ = false;
}

// ---- KPEventPackage --------------------------------------------------------

KPEventPackage::KPEventPackage(const Parts& parts)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), parts_(parts)
{
    // Made first, the global timer outlives the package (see ~KPEventPackage).
    if (!parts_.timer)
        ESL_Singleton<KP::Timer>::instance();
}

KPEventPackage::~KPEventPackage()
{
    // The handler lives in this object: once the gate is closed no refresh
    // entry reaches it, also one that a running timer fires meanwhile.
    refresh_gate_.Close();
    // The exchange takes the id and clears it in one step; 0 stands for no entry. The timer is
    // chosen as in ArmRefresh, because the id has a meaning only in the timer that gave it.
    if (const ESL_INT32 id = refresh_id_.exchange(0))
        (parts_.timer ? parts_.timer : ESL_Singleton<KP::Timer>::instance())->RemoveTimerEvent(id);
    SetSubscriptionCall(nullptr);
}

// Null forgets the dialog. The new object gets its reference before the old one loses its own, so
// setting the same object again cannot drop its last reference. The old object is released after
// the lock is left, so no toolkit code runs under it.
void KPEventPackage::SetSubscriptionCall(Sdf_st_callObject* call)
{
    if (call)
        sdf_ivk_uaIncRefCountCallObject(call);
    Sdf_st_callObject* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(subscription_lock_);
        old = subscription_call_;
        subscription_call_ = call;
    }
    if (old)
        sdf_ivk_uaFreeCallObject(&old);
}

bool KPEventPackage::HasSubscriptionCall()
{
    std::lock_guard<std::mutex> guard(subscription_lock_);
    return subscription_call_ != nullptr;
}

Sdf_st_callObject* KPEventPackage::GetSubscriptionCall()
{
    std::lock_guard<std::mutex> guard(subscription_lock_);
    // The reference is added under the lock; otherwise another thread could replace and free the
    // object before the caller holds it. The caller must release it.
    if (subscription_call_)
        sdf_ivk_uaIncRefCountCallObject(subscription_call_);
    return subscription_call_;
}

void KPEventPackage::DropSubscription()
{
    pending_.Clear();
    SetSubscriptionCall(nullptr);
    state_ = SUBSCRIPTION_NONE;
}

void KPEventPackage::SendSuccessResponse(Sdf_st_callObject* call)
{
    if (requests_)
        requests_->SendSuccessResponse(call);
    else
        warning("NOTIFY not answered: no request sender.");
}

// Looks a record up by the key of the call's dialog. The key obtained here is needed for the
// search only and is freed right after it; a returned record has its own. A null call, a missing
// key and no match all give null.
std::unique_ptr<PendingNotify> KPEventPackage::FindPendingNotify(Sdf_st_callObject* call,
                                                                 bool remove)
{
    if (!call)
    {
        error("FindPendingNotify: call object is NULL");
        return nullptr;
    }
    Sdf_st_callObjectKey* key = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
    {
        error("FindPendingNotify: can't get call obj key.");
        return nullptr;
    }
    std::unique_ptr<PendingNotify> found = pending_.Find(key, remove);
    sdf_ivk_uaFreeCallObjectKey(&key);
    if (!found)
        warning("FindPendingNotify: pending NOTIFY not found.");
    return found;
}

bool KPEventPackage::ProcessPendingNotify(Sdf_st_callObject* call, int result, bool keep)
{
    // Taking the record out means that two threads reporting an outcome for the same dialog cannot
    // both process one record.
    std::unique_ptr<PendingNotify> record = FindPendingNotify(call, true);
    if (!record)
        return false;
    debug("Processing pending NOTIFY (%s)", PendingNotifyName(record->GetKind()));
    // Reached only when a record was found; a timeout for an unknown call leaves the state alone.
    if (result == PN_TIMEOUT)
        state_ = SUBSCRIPTION_NONE;

    switch (record->GetKind())
    {
    case P_NOTIFY_USER_LOGIN:
    case P_NOTIFY_USER_LOGOUT:
    case P_NOTIFY_ACD_LOGIN:
    case P_NOTIFY_ACD_LOGOUT:
    case P_NOTIFY_ACD_INFO_REQ:
    case P_NOTIFY_PHONE_STATUS:
        break;
    case P_NOTIFY_PAGING_GROUPS_REQ:
    {
        std::string text;
        // The result is tested first, so the response is read only after a success. A body that
        // holds just a terminator counts as no text.
        const bool has_text =
            result == PN_SUCCESS &&
            FirstBodyText(sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)),
                          text) &&
            !TextOf(text).empty();
        bool present = false;
        if (has_text)
        {
            // ParsePagingGroups takes paging_lock_ itself, so the lock here must come after it:
            // std::mutex is not recursive. The guard ends with this block, before the event is
            // posted.
            ParsePagingGroups(TextOf(text));
            std::lock_guard<std::mutex> guard(paging_lock_);
            present = !paging_groups_.empty();
        }
        else
            ClearPagingGroups();
        (parts_.ui_manager ? parts_.ui_manager : KP::GetSessionParts().ui_manager)
            ->PostEvent(new PagingGroupsEvent(present ? 1 : 0), false);
        break;
    }
    default:
        warning("Unknown transaction type.");
        break;
    }
    // A kept record goes back at the end of the list, behind others of the same dialog, and waits
    // for the next response.
    if (keep)
        pending_.Add(std::move(record));
    return true;
}

// Adds one refresh entry to the timer, with the delay taken from the configured expiry rather than
// from the NOTIFY. An expiry of 0 means no refresh. The accessor lives in its own block, so the
// configuration is released before the timer is used.
void KPEventPackage::ArmRefresh()
{
    ESL_UINT16 expires = 0;
    {
        KP::sip_configReadAccessor sip(parts_.config ? *parts_.config
                                                     : KP::KPConfigManager::Instance());
        expires = sip->subscription_expires;
    }
    if (expires == 0)
        return;
    bool expected = false;
    // Only the caller that turns the flag from false to true adds an entry, so repeated empty
    // NOTIFYs do not pile up refreshes.
    if (!armed_.compare_exchange_strong(expected, true))
        return;
    // An expiry of 3600 gives 3300 seconds, so 3300000 ms.
    const ESL_INT64 delay_ms = static_cast<ESL_INT64>(SubscriptionRefreshInterval(expires)) * 1000;
    KP::Timer* timer = parts_.timer ? parts_.timer : ESL_Singleton<KP::Timer>::instance();
    refresh_id_ = timer->AddTimerEvent(
        refresh_gate_.Entry(delay_ms, &timer_handler_, &SubscriptionTimerEvent::Refresh));
}

// An empty NOTIFY confirms the subscription; one with a body must name known events in its "event"
// section. The 200 is sent only on the paths that return true, so the caller can answer after a
// false without a second response going out.
bool KPEventPackage::ProcessNotifyReq(Sdf_st_callObject* call)
{
    SipMessage* message =
        call ? sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call)) : nullptr;
    SipHeader* header = nullptr;
    Sdf_st_error err{};
    if (!message || !sip_getHeader(message, SipHdrTypeContentLength, &header, &err) || !header)
    {
        error("ProcessNotifyReq: failed to retrieve content length header.");
        return false;
    }
    Sdf_ty_u32bit length = 0;
    if (!sip_getSecondsFromHeader(header, &length, &err))
    {
        error("ProcessNotifyReq: failed to get content length value.");
        // A length that cannot be read counts as 0, so the request takes the empty-body path
        // below.
        length = 0;
    }
    sip_freeSipHeader(header);

    if (length == 0)
    {
        debug("ProcessNotifyReq: Status unchanged: status body is empty.");
        // Only this path makes the subscription active; a NOTIFY with a body leaves the state
        // unchanged.
        state_ = SUBSCRIPTION_ACTIVE;
        ArmRefresh();
        SendSuccessResponse(call);
        return true;
    }

    std::string body;
    if (!FirstBodyText(message, body))
    {
        error("ProcessNotifyReq failed: unable to extract message body.");
        return false;
    }
    const std::string_view text = TextOf(body);
    if (text.empty())
    {
        error("ProcessNotifyReq: message body is empty.");
        return false;
    }
    const std::vector<KPEventBodyLine> lines =
        KPEventBody::ReadSection(text.data(), text.size(), KPEventPackageNames::EventSection);
    if (lines.empty())
    {
        error("ProcessLoginNotifyReq failed: invalid message body.");
        return false;
    }

    // Both flags stay false when no line has the key "name", and the request is then refused.
    // Lines with other keys are skipped.
    bool named = false;
    bool handled = false;
    for (const KPEventBodyLine& line : lines)
    {
        if (line.key != "name")
            continue;
        named = true;
        const std::string& event = line.value;
        // Names are compared whole and with case, so the wildcard "kovrin.event.*" is not accepted
        // here.
        if (event == KPEventPackageNames::UserLogin || event == KPEventPackageNames::UserLogout ||
            event == KPEventPackageNames::AcdLogin || event == KPEventPackageNames::AcdLogout)
            handled = true; // log-in and log-out reports change nothing here
        else if (event == KPEventPackageNames::PagingGroups)
            handled = ParsePagingGroups(text);
        else
        {
            error("Invalid event in message body: %s", event.c_str());
            return false;
        }
    }
    if (!named || !handled)
        return false;
    SendSuccessResponse(call);
    return true;
}

// Takes paging_lock_ itself, so callers must not hold it.
void KPEventPackage::ClearPagingGroups()
{
    {
        std::lock_guard<std::mutex> guard(paging_lock_);
        paging_groups_.clear();
    }
    debug("Cleared paging group list.");
}

// The old list goes first, so a body without groups leaves an empty list, not the former one, and
// still counts as handled. The line "Sales=7001" becomes the group "Sales" with extension "7001".
// The section reader's size limit also bounds the list: groups beyond it are left out.
bool KPEventPackage::ParsePagingGroups(std::string_view body)
{
    ClearPagingGroups();
    const std::vector<KPEventBodyLine> lines = KPEventBody::ReadSection(
        body.data(), body.size(), KPEventPackageNames::PagingGroupsSection);
    if (lines.empty())
    {
        info("No paging groups configured");
        return true;
    }
    std::lock_guard<std::mutex> guard(paging_lock_);
    for (const KPEventBodyLine& line : lines)
    {
        paging_groups_.push_back({line.key, line.value});
        debug("Adding new paging group: %s, ext: %s", line.key.c_str(), line.value.c_str());
    }
    return true;
}

// A null name is looked up as an empty one. With duplicate names the first group wins. An empty
// result can also come from a group that was listed without an extension, since a line without "="
// has an empty value.
std::string KPEventPackage::FindPagingGroupExtension(const char* name)
{
    const std::string wanted = name ? name : "";
    {
        std::lock_guard<std::mutex> guard(paging_lock_);
        for (const PagingGroup& group : paging_groups_)
            if (group.name == wanted)
            {
                debug("Found paging group extension %s by name %s", group.extension.c_str(),
                      wanted.c_str());
                return group.extension;
            }
    }
    warning("Paging group not found by name %s", wanted.c_str());
    return std::string();
}

std::vector<PagingGroup> KPEventPackage::GetPagingGroups()
{
    // The caller gets a copy made under the lock and can walk it while a NOTIFY replaces the list.
    std::lock_guard<std::mutex> guard(paging_lock_);
    return paging_groups_;
}

// Works in two stages. First it collects the challenges and builds one set of credentials for
// each; a failure there just returns, as no transaction has been started. Then it starts a NOTIFY
// transaction, forms the request, attaches the body, sends it and ends the transaction; a failure
// there clears the transaction.
void KPEventPackage::AuthenticateNotify(Sdf_st_callObject* call, const char* user,
                                        const char* password, const char* body)
{
    debug("AuthenticateNotify: user %s, body %s", user ? user : "",
          body && *body ? body : "(empty)");
    Sdf_st_error err{};
    Sdf_ty_slist challenges{};
    Sdf_ty_slist credentials{};
    sdf_listInit(&challenges, sdf_ivk_uaFreeAuthParams, &err);
    sdf_listInit(&credentials, sdf_ivk_uaFreeUacAuthInfo, &err);
    // The destructor empties both lists on every return below, so the error paths need no cleanup
    // of their own for them. It is declared after the lists and so runs while they still exist.
    struct Lists
    {
        Sdf_ty_slist& a;
        Sdf_ty_slist& b;
        ~Lists()
        {
            Sdf_st_error e{};
            sdf_listDeleteAll(&a, &e);
            sdf_listDeleteAll(&b, &e);
        }
    } lists{challenges, credentials};

    if (!call || !sdf_ivk_uaGetAuthParams(call, nullptr, &challenges, &err))
    {
        error("Failed to get AuthenticationParams from call object");
        return;
    }
    Sdf_ty_u32bit count = 0;
    sdf_listSizeOf(&challenges, &count, &err);
    if (count == 0)
    {
        error("No authentication parameters present in call object.");
        return;
    }
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        Sdf_ty_pvoid element = nullptr;
        if (!sdf_listGetAt(&challenges, i, &element, &err) || !element)
        {
            error("Failed to get authentication parameters at index from list.");
            return;
        }
        const auto* challenge = static_cast<Sdf_st_authenticationParams*>(element);
        // Digest only: a Basic answer would carry the password in the clear.
        if (!challenge->pScheme || strcasecmp(challenge->pScheme, "Digest") != 0)
        {
            error("Authentication scheme not supported.");
            return;
        }
        // Every challenge gets the same user and password. Once appended, the entry belongs to the
        // list; when the append fails it must be freed here.
        Sdf_st_uacAuthInfo* info = nullptr;
        if (!sdf_ivk_uaInitUacAuthInfo(&info, user ? user : "", password ? password : "", &err) ||
            !sdf_listAppend(&credentials, info, &err))
        {
            sdf_ivk_uaFreeUacAuthInfo(info);
            error("Failed to append UACAuthInfo structure to list.");
            return;
        }
    }

    if (!sdf_ivk_uaStartTransaction(call, nullptr, "NOTIFY", &err))
    {
        error("Failed to start authentication transaction for NOTIFY.");
        return;
    }
    // From here on a failure must go through this helper, or the started NOTIFY transaction would
    // stay open on the call. It uses its own error object, so err keeps the cause of the failure.
    auto clear = [&](const char* text)
    {
        error("%s", text);
        Sdf_st_error e{};
        sdf_ivk_uaClearTransaction(call, nullptr, "NOTIFY", &e);
    };
    if (!sdf_ivk_uaAddExtraHeaders(call, nullptr, &err))
    {
        clear("Adding extra headers operation failed for NOTIFY auth. trans.");
        return;
    }
    sdf_ivk_uaMoveHeaderListByCorrelation(call, nullptr, "kovrin_cust_corr", &err);
    sdf_ivk_uaDeleteMsgBodyByCorrelation(sdf_ivk_uaGetPersistentMsgBodyList(call),
                                         "kovrin_cust_corr", &err);
    if (!sdf_ivk_uaFormRequestWithAuthorization("NOTIFY", call, nullptr, &challenges, &credentials,
                                                &err))
    {
        clear("sdf_ivk_uaFormRequestWithAuthorization faled for NOTIFY.");
        return;
    }
    Sdf_st_transaction* transaction = sdf_ivk_uaGetUacTransaction(call);
    if (body)
    {
        // The size includes the terminator: the 40 characters of the paging-groups request go out
        // as 41 bytes. An empty but non-null body is sent as one zero byte, while a null body
        // attaches nothing.
        SipMsgBody* message_body = nullptr;
        if (!sdf_ivk_uaCreateMessageBodyFromBuffer(
                &message_body, KPEventPackageNames::ContentType, body,
                static_cast<Sdf_ty_u32bit>(std::strlen(body) + 1), &err))
        {
            clear("sdf_ivk_uaCreateMessageBodyFromBuffer faled for auth NOTIFY.");
            return;
        }
        // The transaction's list takes over the body when the append succeeds; only after a
        // failure is it freed here.
        if (!sdf_listAppend(sdf_ivk_uaGetMsgBodyListFromTransaction(transaction), message_body,
                            &err))
        {
            sip_freeSipMsgBody(message_body);
            clear("sdf_listAppend failed for auth NOTIFY.");
            return;
        }
        if (!sdf_ivk_uaSetAllMsgBody(transaction, nullptr, &err))
        {
            clear("sdf_ivk_uaSetAllMsgBody failed for auth NOTIFY.");
            return;
        }
    }
    if (!sdf_ivk_uaSendCallToPeer(call, sdf_ivk_uaGetSipMessageFromTransaction(transaction),
                                  SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, &err))
    {
        clear("sdf_ivk_uaSendCallToPeer failed for NOTIFY auth. trans.");
        return;
    }
    // The request has already been sent at this point, so a failure here clears the transaction
    // but does not take the NOTIFY back.
    if (!sdf_ivk_uaEndTransaction(call, nullptr, "NOTIFY", &err))
        clear("sdf_ivk_uaEndTransaction failed for NOTIFY auth. trans.");
}
