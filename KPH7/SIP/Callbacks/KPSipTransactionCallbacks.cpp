// The engine's toolkit callbacks outside INVITE dialogs, the fixed answers
// to the authentication questions, the declined callbacks and the
// application data of calls.

#include "KPSipTransactionCallbacks.h"

#include <string>

#include <cctype>

#include "KPConfigAccessors.h"
#include "KPEventPackage.h"
#include "KPRegistrationResult.h"
#include "KPSipAppData.h"
#include "KPSipCallbackHost.h"
#include "KPSipNetworkSend.h"
#include "KP_Event_Names.h"
#include "SipChallengeGuard.h"
#include "SipEvent.h"
#include "SipUtilsLog.h"
#include "TelephonyEvent.h"
#include "sdf/sdf_callbacks.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{
// Gives the toolkit callbacks below one shared signature. The parameter names are part of it:
// bodies use call, context, overlap and err without declaring them, and cast the unused ones to
// void. The macro is not scoped by the namespace around it, and the callbacks stand outside it
// because the toolkit finds them by name.
#define TXN_CALLBACK(name)                                                                  \
    Sdf_ty_retVal name(Sdf_st_callObject** call, Sdf_st_eventContext* context,             \
                       Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)

} // namespace

namespace
{
// Marks the headers and bodies of non-INVITE requests in the call's persistent lists.
// SendWithCredentials looks them up by this text, so whoever stores them must use the same one.
constexpr const char* kSenderCorrelation = "kovrin_cust_corr";
// Marks the kept offer in the persistent body list, which an INVITE retry sends again.
constexpr const char* kOfferCorrelation = "uat-newsdp-proposed";
// Between a challenge to the phone's INVITE and its answer.
constexpr int kInviteRetryDelayMs = 200;

KP::KLog& TransactionLog()
{
    return SipUtilsLog();
}

// The message the client transaction holds now. In sdf_cbk_uaTransactionCompleted that is the
// final response, from which method, status code and Server header are read.
SipMessage* TransactionUacMessage(Sdf_st_callObject* call)
{
    return sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
}

// The received request of the call: the overlap transaction's when it runs
// in one.
SipMessage* ReceivedRequest(Sdf_st_callObject* call, Sdf_st_overlapTransInfo* overlap)
{
    return overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                   : sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
}

// Works for requests and responses alike. A null message or a toolkit failure gives an empty
// string, which the callbacks treat as a message they can't handle.
std::string TransactionMethodOf(SipMessage* message)
{
    const Sdf_ty_s8bit* method = nullptr;
    Sdf_st_error err{};
    if (!message || !sdf_ivk_uaGetMethodFromSipMessage(message, &method, &err) || !method)
        return "";
    return method;
}

// Copies the Call-ID out of the key before the key is freed, because the text belongs to the key.
// Without a key or a Call-ID the result is empty.
std::string TransactionCallIdOf(Sdf_st_callObject* call)
{
    Sdf_st_callObjectKey* key = nullptr;
    Sdf_st_error err{};
    std::string id;
    if (sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) && key)
    {
        const Sdf_ty_s8bit* text = sdf_ivk_uaGetCallIdFromCallObjectKey(key);
        id = text ? text : "";
    }
    sdf_ivk_uaFreeCallObjectKey(&key);
    return id;
}

// The name under which SipChallengeGuard counts a request's answers, such as "abc@host REGISTER".
// Admit, Retries and Forget must all get exactly this form, otherwise a count is started under one
// name and looked up or cleared under another.
std::string RequestName(Sdf_st_callObject* call, const std::string& method)
{
    return TransactionCallIdOf(call) + " " + method;
}

// The value of the message's first header of the type; false without one.
bool HeaderValue(SipMessage* message, en_HeaderType type, std::string& value)
{
    SipHeader* header = nullptr;
    Sdf_st_error err{};
    if (!message || !sip_getHeader(message, type, &header, &err) || !header)
        return false;
    const Sdf_ty_s8bit* text = nullptr;
    // Copied before the header is freed. A header that is present but unreadable still returns
    // true, with the value "unknown", so callers can tell it from a missing one.
    value = sip_getValueFromHeader(header, &text, &err) && text ? text : "unknown";
    sip_freeSipHeader(header);
    return true;
}

// The length check comes before each character, so a text shorter than the prefix fails: "No"
// against "nonce=" matches at 0 and 1 and stops at 2. The casts to unsigned char are needed
// because tolower is undefined for negative values.
bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Equal sizes plus a matching prefix make the whole texts equal. Null equals nothing, not even
// null, so a challenge without a scheme is not taken for Digest.
bool EqualsNoCase(const char* a, const char* b)
{
    return a && b && std::string(a).size() == std::string(b).size() && StartsWithNoCase(a, b);
}

// Owns the two lists of a retry with credentials.
struct CredentialLists
{
    Sdf_ty_slist challenges{};
    Sdf_ty_slist credentials{};
    // True once both lists are initialised. Until then the destructor leaves them alone, as there
    // is nothing valid to delete.
    bool ready = false;
    CredentialLists() = default;
    // Not copyable: two copies would free the same list elements twice.
    CredentialLists(const CredentialLists&) = delete;
    CredentialLists& operator=(const CredentialLists&) = delete;
    ~CredentialLists()
    {
        if (!ready)
            return;
        Sdf_st_error err{};
        sdf_listDeleteAll(&challenges, &err);
        sdf_listDeleteAll(&credentials, &err);
    }
};

// How TakeChallenges ended. A non-INVITE retry treats Refused and Error alike, while
// RetryInviteWithCredentials reports Refused to its caller as handled and Error as a failure.
enum class Challenge
{
    Answer,   // the lists are ready
    Refused,  // the request fails
    Error     // a toolkit failure, logged
};

// The challenges of the call's last response with one set of credentials
// for each. Only Digest is answered (Basic would send the password
// readable); a request gets a bounded number of answers.
Challenge TakeChallenges(Sdf_st_callObject* call, const std::string& method, CredentialLists& lists,
                         Sdf_st_error* err)
{
    KP::KLog& log = TransactionLog();
    // The free function given to each list lets sdf_listDeleteAll release the elements too, so
    // CredentialLists needs no loop of its own.
    if (!sdf_listInit(&lists.challenges, sdf_ivk_uaFreeAuthParams, err))
    {
        log.error("Failed to initialize list of AuthenticationParams");
        return Challenge::Error;
    }
    if (!sdf_listInit(&lists.credentials, sdf_ivk_uaFreeUacAuthInfo, err))
    {
        // The first list is initialised but ready is still false, so the destructor will skip it
        // and it has to be emptied here. A separate error record leaves the cause in err as it
        // was.
        Sdf_st_error e{};
        sdf_listDeleteAll(&lists.challenges, &e);
        log.error("Failed to initialize list of UacAuthInfo structures");
        return Challenge::Error;
    }
    // From here on the destructor frees both lists, so the returns below need no cleanup.
    lists.ready = true;
    if (!sdf_ivk_uaGetAuthParams(call, nullptr, &lists.challenges, err))
    {
        log.error("Failed to get AuthenticationParams from call object");
        return Challenge::Error;
    }
    std::string user;
    std::string password;
    {
        // The settings are copied within a block of their own, so the accessor is gone before the
        // toolkit calls that follow.
        KP::sip_configReadAccessor sip;
        user = sip->device_id.c_str();
        password = sip->auth_pwd.c_str();
    }
    // The nonces of all the challenges, joined in order: nonce=a1 in one and nonce=b2 in the next
    // give "a1 b2 ". The guard gets them as one text for the whole response.
    std::string nonces;
    Sdf_ty_u32bit count = 0;
    sdf_listSizeOf(&lists.challenges, &count, err);
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        Sdf_ty_pvoid element = nullptr;
        if (!sdf_listGetAt(&lists.challenges, i, &element, err) || !element)
        {
            log.error("Failed to get AuthenticationParams at index from list");
            return Challenge::Error;
        }
        auto* challenge = static_cast<Sdf_st_authenticationParams*>(element);
        // One challenge of another scheme refuses the whole response, even when a Digest challenge
        // came before it. The credentials already appended are freed with the lists.
        if (!EqualsNoCase(challenge->pScheme, "Digest"))
        {
            // The scheme only: the challenge's realm and nonce stay out of
            // the log.
            log.warning("AUTHENTICATION SCHEME NOT SUPPORTED: %s",
                        challenge->pScheme ? challenge->pScheme : "");
            return Challenge::Refused;
        }
        Sdf_ty_u32bit params = 0;
        sdf_listSizeOf(&challenge->slParams, &params, err);
        for (Sdf_ty_u32bit p = 0; p < params; ++p)
        {
            Sdf_ty_pvoid text = nullptr;
            if (!sdf_listGetAt(&challenge->slParams, p, &text, err) || !text)
                continue;
            const std::string param = static_cast<const char*>(text);
            if (StartsWithNoCase(param, "nonce="))
                nonces += param.substr(6) + " ";
        }
        // One entry is appended for each challenge, so both lists have the same length and order
        // when the request is formed from them.
        Sdf_st_uacAuthInfo* info = nullptr;
        if (!sdf_ivk_uaInitUacAuthInfo(&info, user.c_str(), password.c_str(), err))
        {
            log.error("Failed to initialize UAC Auth Info structure");
            return Challenge::Error;
        }
        if (!sdf_listAppend(&lists.credentials, info, err))
        {
            // The list did not take the entry, so the destructor would not reach it and it is
            // freed here.
            sdf_ivk_uaFreeUacAuthInfo(info);
            log.error("Failed to append UACAuthInfo structure to list");
            return Challenge::Error;
        }
    }
    // A 401 or 407 without a challenge leaves nothing to sign. Stopping here keeps an empty answer
    // from being counted by the guard and sent.
    if (count == 0)
    {
        log.warning("No challenge to answer in the %s response.", method.c_str());
        return Challenge::Refused;
    }
    // Asked last, so a response refused for its scheme or for having no challenge does not use up
    // one of the request's answers.
    if (!SipChallengeGuard::instance().Admit(RequestName(call, method), nonces))
    {
        log.warning("Credentials for %s refused: the request fails.", method.c_str());
        return Challenge::Refused;
    }
    return Challenge::Answer;
}

// The challenged request formed again with the credentials and sent.
bool SendWithCredentials(Sdf_st_callObject* call, const char* method, CredentialLists& lists,
                         bool invite, Sdf_st_error* err)
{
    KP::KLog& log = TransactionLog();
    // Stays null when the toolkit runs the request in the call's ordinary client transaction. Each
    // later access to the message or its bodies chooses between the two by this pointer.
    Sdf_st_overlapTransInfo* overlap = nullptr;
    if (!sdf_ivk_uaStartTransaction(call, &overlap, method, err))
    {
        log.error("Cannot start a new transaction right now till the previous one is completed.");
        return false;
    }
    // Ends a started transaction on every failure below; one left open would block the next start
    // on the call. It has its own error record, so err keeps the first cause, and it returns false
    // so that callers can return it directly.
    auto drop = [&] {
        Sdf_st_error e{};
        sdf_ivk_uaClearTransaction(call, overlap, method, &e);
        return false;
    };
    if (!sdf_ivk_uaAddExtraHeaders(call, overlap, err))
    {
        if (invite)
            log.error("Failed to add extra headers");
        return drop();
    }
    Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
    Sdf_ty_slist* formed = overlap ? sdf_ivk_uaGetMsgBodyListFromOverlapTransaction(overlap)
                                   : sdf_ivk_uaGetMsgBodyListFromTransaction(uac);
    if (invite)
    {
        // The new transaction's list is emptied first, so the INVITE carries the kept offer alone
        // and not a second body beside it.
        sdf_listDeleteAll(formed, err);
        Sdf_ty_slist* kept = nullptr;
        if (!sdf_ivk_uaGetMsgBody(sdf_ivk_uaGetPersistentMsgBodyList(call), kOfferCorrelation,
                                  &kept, err))
        {
            log.error("Failed to get MessageBody from persistent msgbody list");
            return drop();
        }
        Sdf_ty_u32bit size = 0;
        sdf_listSizeOf(kept, &size, err);
        // An empty list is no error: the INVITE is then sent again without a body.
        if (size > 0)
        {
            Sdf_ty_pvoid first = nullptr;
            if (!sdf_listGetAt(kept, 0, &first, err) || !first)
            {
                log.error("Failed to get msgbody at index 0");
                return drop();
            }
            // The body stays in the persistent list and also goes into the transaction's, so it
            // needs a second reference. Without it, freeing one list would leave the other with a
            // dangling body. When the append fails, the reference is given back below.
            sip_addRefSipMsgBody(static_cast<SipMsgBody*>(first));
            if (!sdf_listAppend(formed, first, err))
            {
                sip_freeSipMsgBody(static_cast<SipMsgBody*>(first));
                log.error("Failed to append msgbody to call object''s message body list");
                return drop();
            }
        }
    }
    else
    {
        // A request need not have kept headers or bodies, so finding none must not stop the retry.
        // The result goes into a record nobody reads, and err stays as it was.
        Sdf_st_error ignored{};
        sdf_ivk_uaMoveHeaderListByCorrelation(call, overlap, kSenderCorrelation, &ignored);
        sdf_ivk_uaMoveMsgBodyFromPersistent(sdf_ivk_uaGetPersistentMsgBodyList(call), formed,
                                            kSenderCorrelation, &ignored);
    }
    if (!sdf_ivk_uaFormRequestWithAuthorization(method, call, overlap, &lists.challenges,
                                                &lists.credentials, err))
    {
        if (invite)
            log.error("Failed to form INVITE with authorization");
        return drop();
    }
    // Fetched only after the request was formed, because this is the message that the
    // authorization went into.
    SipMessage* request = overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                                  : sdf_ivk_uaGetSipMessageFromTransaction(uac);
    // The transaction is ended only when the send worked. If either step fails, it is cleared and
    // the caller has to report the request as failed.
    if (!sdf_ivk_uaSendCallToPeer(call, request, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr, err) ||
        !sdf_ivk_uaEndTransaction(call, overlap, method, err))
        return drop();
    return true;
}

// The INVITE's retry, a while after its challenge, on the dispatch thread.
class InviteCredentialsRetry final : public SipDispatchTask
{
public:
    explicit InviteCredentialsRetry(Sdf_st_callObject* call) : call_(call)
    {
        // The reference keeps the call object valid while the task waits, even if the call leaves
        // the table meanwhile. The destructor gives it back whether or not the task ever ran.
        sdf_ivk_uaIncRefCountCallObject(call_);
    }
    ~InviteCredentialsRetry() override { sdf_ivk_uaFreeCallObject(&call_); }
    CredentialLists& Lists() { return lists_; }

    // Looks the call up again by its key instead of trusting the pointer it holds: the reference
    // proves only that the memory is valid, the table that the call is still going on. If the
    // table has none, the task ends without sending or posting anything.
    void Run() override
    {
        KP::ISipCallbackHost& host = GetSipCallbackHost();
        Sdf_st_callObjectKey* key = nullptr;
        Sdf_st_error err{};
        if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call_, &key, &err) || !key)
            return;
        // A call that ended meanwhile is not called again.
        Sdf_st_callObject* current = host.FetchCall(key);
        if (current)
        {
            // Locked only around forming and sending. The failure event and ReleaseCall come after
            // the unlock, while the fetch still holds the call.
            sdf_ivk_uaLockCallObject(current);
            const bool sent = SendWithCredentials(current, "INVITE", lists_, true, &err);
            sdf_ivk_uaUnlockCallObject(current);
            if (!sent)
            {
                // Nothing else would end it: the call fails.
                SipChallengeGuard::instance().Forget(RequestName(current, "INVITE"));
                // The callback that took the challenge has long returned, so its return value
                // can't report this failure. The call ends as if the 401 itself had been final.
                host.PostEvent(new SipEvent(KP_Sip_Call_Failed, current, SipStatusToFailureCode(401)),
                               false);
            }
            host.ReleaseCall(key);
        }
        sdf_ivk_uaFreeCallObjectKey(&key);
    }

private:
    Sdf_st_callObject* call_;
    CredentialLists lists_;
};

// Compares the sender's IPv4 text with the two proxy settings exactly, so a setting that holds a
// host name matches no sender. A missing context, address or text counts as unknown.
bool FromConfiguredProxy(Sdf_st_eventContext* context)
{
    const char* sender =
        context && context->pTransportAddr ? context->pTransportAddr->dIpv4 : nullptr;
    if (!sender || !*sender)
        return false;
    KP::sip_configReadAccessor sip;
    const std::string primary = sip->proxy_addr.c_str();
    const std::string backup = sip->backup_proxy_addr.c_str();
    return (!primary.empty() && primary == sender) || (!backup.empty() && backup == sender);
}

// "Messages-Waiting: yes" in a message-summary body (RFC 3842).
bool ReadMessagesWaiting(SipMessage* message, bool& waiting)
{
    KP::KLog& log = TransactionLog();
    Sdf_st_error err{};
    SipMsgBody* body = nullptr;
    // Only the first body is read. The reference to it is given back once its text is copied,
    // before any check of the text can return.
    if (!message || !sip_getMsgBodyAtIndex(message, &body, 0, &err) || !body)
    {
        log.error("Can not retrieve summary message body in MWI.");
        return false;
    }
    const Sdf_ty_s8bit* bytes = nullptr;
    Sdf_ty_u32bit length = 0;
    const bool read = sip_getBufferFromMsgBody(body, &bytes, &length, &err) && bytes;
    const std::string text = read ? std::string(bytes, length) : std::string();
    sip_freeSipMsgBody(body);
    if (!read)
    {
        log.error("Failed to retrieve message summary from body in MWI.");
        return false;
    }
    size_t at = 0;
    // Walks the body line by line; a last line without a newline runs to the end of the text. The
    // first line that starts with the field name decides, and one without a colon ends the search
    // as a failure.
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!StartsWithNoCase(line, "messages-waiting"))
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            break;
        std::string value = line.substr(colon + 1);
        // For "Messages-Waiting: yes\r" the part after the colon is " yes\r", which becomes
        // "yes\r" here. The trailing carriage return is why the next line compares the start only.
        // A blank value is erased completely and reads as no messages.
        value.erase(0, value.find_first_not_of(" \t"));
        waiting = StartsWithNoCase(value, "yes");
        return true;
    }
    log.error("Failed to retrieve status from message summary in MWI.");
    return false;
}

// The NOTIFY requests the engine takes.
bool ReceiveNotify(Sdf_st_callObject** call, Sdf_st_eventContext* context,
                   Sdf_st_overlapTransInfo* overlap)
{
    // Returns true when the NOTIFY was dealt with, including by an error response, and false when
    // its event type or summary can't be read. No response is sent here in the false case; the
    // toolkit gets Sdf_co_fail instead.
    KP::KLog& log = TransactionLog();
    KP::ISipCallbackHost& host = GetSipCallbackHost();
    SipMessage* notify = ReceivedRequest(*call, overlap);
    SipHeader* header = nullptr;
    Sdf_st_error err{};
    if (!sip_getHeader(notify, SipHdrTypeEvent, &header, &err) || !header)
    {
        // Without Event the NOTIFY names no package (RFC 6665 8.2.1).
        log.info("Unsupported NOTIFY transaction received.");
        host.SendErrorResponse(*call, "NOTIFY", 489);
        return true;
    }
    Sdf_ty_s8bit* type_text = nullptr;
    const bool typed = sip_getEventTypeFromEventHdr(header, &type_text, &err) && type_text;
    // Copied before the toolkit's text is freed below. The free runs on failure too, when the
    // pointer may still be null.
    const std::string type = typed ? type_text : "";
    sdf_memfree(type_text);
    sip_freeSipHeader(header);
    if (type.empty())
    {
        log.error("Failed to obtain event type from event header in MWI.");
        return false;
    }
    if (type == "message-summary")
    {
        bool waiting = false;
        if (!ReadMessagesWaiting(notify, waiting))
            return false;
        // The mailbox is the phone's, not a line's: the event names no
        // session (its dump says line -1).
        host.PostUiEvent(new TelephonyEvent(waiting ? KP_Tel_Msg_On_Ev_Type : KP_Tel_Msg_Off_Ev_Type,
                                            nullptr, 0));
        host.SendSuccessResponse(*call, "NOTIFY", 200, false);
    }
    else if (type == "refer")
    {
        // Only a REFER of ours opens a refer subscription: any other such
        // NOTIFY must not touch the call it names (RFC 6665 4.1.3).
        if (!sdf_ivk_uaReferSentOnCall(*call))
        {
            log.warning("NOTIFY of refer for no REFER of ours refused.");
            host.SendErrorResponse(*call, "NOTIFY", 481);
            return true;
        }
        sdf_ivk_uaIncRefCountCallObject(*call);
        host.PostEvent(new SipEvent(KP_Sip_Notify_On_Refer, *call, 0), false);
    }
    else if (type == "check-sync" || type == KPEventPackageNames::Package)
    {
        // A restart or the PBX's events come from the configured proxies
        // only.
        if (!FromConfiguredProxy(context))
        {
            log.warning("NOTIFY of %s from an unknown sender refused.", type.c_str());
            host.SendErrorResponse(*call, "NOTIFY", 403);
        }
        else if (type == "check-sync")
        {
            // Answered before the restart is asked for, so that the response is on its way first.
            host.SendSuccessResponse(*call, "NOTIFY", 200, false);
            log.info("Got check-sync. Rebooting the system when idle...");
            host.RebootWhenIdle();
        }
        else if (!host.ProcessNotifyReq(*call))
            host.SendErrorResponse(*call, "NOTIFY", 606);
    }
    else
    {
        // An Event header naming some other package gets 606, while a missing one got 489 above.
        log.info("Unsupported NOTIFY transaction received.");
        host.SendErrorResponse(*call, "NOTIFY", 606);
    }
    return true;
}

// A REGISTER's final response; with_credentials: the refused REGISTER
// answered a challenge.
void CompleteRegister(Sdf_st_callObject* call, int code, bool with_credentials)
{
    KP::KLog& log = TransactionLog();
    KP::ISipCallbackHost& host = GetSipCallbackHost();
    // Asked before anything is changed: ClearRegistrationCall further down makes the host forget
    // this call object, and the question could then no longer be answered from it.
    const bool primary = host.IsPrimaryRegistration(call);
    // The general failure, which stays for code 0, for 423 and for every status not singled out
    // below. Only 0 means registered.
    int result = 2;
    const char* text = "Registration Failed";
    if (code == 0)
        text = "Internal Phone Error";
    else if (code == 200)
    {
        result = 0;
        text = "Registration Successfull";
        host.UpdateExpires(call, "REGISTER", code);
        std::string server;
        // Another proxy unless the Server header says otherwise, so a response without that header
        // also sets kind 1.
        int kind = 1;
        if (!HeaderValue(TransactionUacMessage(call), SipHdrTypeServer, server))
            log.info("Unable to retrieve Server hdr: using third party proxy.");
        else if (server.find("Kovrin QV") != std::string::npos)
        {
            log.info("Using %s", server.c_str());
            kind = 0;
        }
        else
            log.info("Using third party proxy: %s", server.c_str());
        host.SetRegistrarKind(primary, kind);
    }
    else if (code == 423)
    {
        text = "Interval is too brief";
        host.UpdateExpires(call, "REGISTER", code);
    }
    else if (with_credentials && (code == 401 || code == 407 || code == 403))
    {
        // Set only when the guard had counted an answer for this REGISTER. A 403 to the first,
        // unsigned REGISTER stays result 2, "Registration Failed"; the same 403 after an answered
        // 401 lands here.
        result = SIP_REGISTRATION_REFUSED;
        text = "Credentials refused";
    }
    host.SetRegistrationResult(result, text, primary);
    // A successful registration keeps its call object for later use. After a failure the host
    // drops its own pointer first and then the table entry, so that it is not left naming a
    // removed call.
    if (result != 0)
    {
        host.ClearRegistrationCall(primary);
        host.RemoveCall(call);
    }
}

void CompleteMessage(Sdf_st_callObject* call, int code)
{
    KP::KLog& log = TransactionLog();
    // Taken from the call while it is still in the table; RemoveCall comes last for the same
    // reason.
    const CallRecipientText to = GetCallRecipientText(call);
    // 202 Accepted counts as delivered, so the client program sees 200 for both. A code of 0, from
    // an unreadable response, is reported as not delivered.
    if (code == 202)
        code = 200;
    if (code == 200)
        log.info("IM delivered to %s[%s]", to.name.c_str(), to.address.c_str());
    else
        log.warning("IM couldn't be delivered to %s[%s]: Response %d", to.name.c_str(), to.address.c_str(),
                    code);
    GetSipCallbackHost().OnImResult(TransactionCallIdOf(call).c_str(), code);
    GetSipCallbackHost().RemoveCall(call);
}

void CompleteSubscribe(Sdf_st_callObject* call, int code)
{
    KP::ISipCallbackHost& host = GetSipCallbackHost();
    if (code == 200)
    {
        host.UpdateExpires(call, "SUBSCRIBE", code);
        TransactionLog().debug("Subscription successfull.");
        return;
    }
    // The host gets the 423 response while the call is still there, because the new subscription
    // below follows from it.
    if (code == 423)
        host.UpdateExpires(call, "SUBSCRIBE", code);
    TransactionLog().warning("Subscription failed.");
    host.RemoveCall(call);
    host.DropSubscription();
    // Only these two are worth another try at once: 423 was refused for its interval and 481
    // because the other side no longer knows the subscription. Any other failure would probably
    // repeat. The old call and subscription are dropped first, so the new one starts from nothing.
    if (code == 423 || code == 481)
        host.Subscribe();
}

// Turns the status into the result that ProcessPendingNotify takes: 200 gives 0, 403 gives 3, 481
// gives 4 and other failures 1. A code of 0 says nothing about the NOTIFY, so the pending one is
// left as it is.
void CompleteNotify(Sdf_st_callObject* call, int code)
{
    if (code == 0)
        return;
    int result = 1;
    bool keep = false;
    if (code == 200)
        result = 0;
    else if (code == 401 || code == 407)
    {
        // A challenge is not a failure of the NOTIFY: it passes result 0 but asks to keep the
        // pending one. This is why sdf_cbk_uaTransactionCompleted does not answer challenges to
        // NOTIFY itself.
        result = 0;
        keep = true;
    }
    else if (code == 403)
        result = 3;
    else if (code == 481)
    {
        // The subscription is gone on the other side, so its state changes before the pending
        // NOTIFY is processed.
        GetSipCallbackHost().SetSubscriptionState(2);
        result = 4;
    }
    GetSipCallbackHost().ProcessPendingNotify(call, result, keep);
}

// The final response to one of the phone's requests other than INVITE.
void Complete(Sdf_st_callObject* call, const std::string& method, int code, bool with_credentials)
{
    if (method == "REGISTER")
        CompleteRegister(call, code, with_credentials);
    else if (method == "REFER")
    {
        // A 202 posts 0 for accepted, and a refusal such as 603 posts its failure code. Without a
        // readable status no event is posted.
        if (code != 0)
            GetSipCallbackHost().PostEvent(
                new SipEvent(KP_Sip_Refer_Accepted, call, code == 202 ? 0 : SipStatusToFailureCode(code)),
                false);
    }
    else if (method == "MESSAGE")
        CompleteMessage(call, code);
    else if (method == "SUBSCRIBE")
        CompleteSubscribe(call, code);
    else if (method == "NOTIFY")
        CompleteNotify(call, code);
    else
        GetSipCallbackHost().RemoveCall(call);
}
// Whether the call has a dialog: our tag is known.
bool InDialog(Sdf_st_callObject* call)
{
    Sdf_ty_s8bit* local = nullptr;
    Sdf_ty_s8bit* remote = nullptr;
    Sdf_st_error err{};
    // An empty tag counts as none. The result is settled before the two texts are freed, since it
    // reads one of them.
    const bool tagged = sdf_ivk_uaGetDialogTagsFromCallObject(call, &local, &remote, &err) && local && *local;
    sdf_memfree(local);
    sdf_memfree(remote);
    return tagged;
}

// MESSAGE and REFER from a peer, and methods the engine does not take.
bool ReceiveOtherMethod(Sdf_st_callObject* call, const std::string& method)
{
    if (method == "MESSAGE")
    {
        // Incoming instant messages are always declined.
        TransactionLog().diag("Instant message rejected due to configuration settings");
        GetSipCallbackHost().SendErrorResponse(call, "MESSAGE", 603);
        return true;
    }
    if (method == "REFER")
    {
        // A REFER names its target in exactly one Refer-To (RFC 3515 2.4.1).
        SipHeader* target = nullptr;
        Sdf_st_error err{};
        if (!sip_getHeader(ReceivedRequest(call, nullptr), SipHdrTypeReferTo, &target, &err) || !target)
        {
            TransactionLog().info("REFER without Refer-To received.");
            GetSipCallbackHost().SendErrorResponse(call, "REFER", 400);
            return true;
        }
        // Only the header's presence matters here; its value is not read, so it is freed at once.
        sip_freeSipHeader(target);
        // A REFER outside a dialog names no call of ours, and its call
        // object lives only while it is decoded: no event may name it.
        if (!InDialog(call))
        {
            TransactionLog().info("REFER outside a dialog refused.");
            GetSipCallbackHost().SendErrorResponse(call, "REFER", 481);
            return true;
        }
        GetSipCallbackHost().PostEvent(new SipEvent(KP_Sip_Refer, call, 0), false);
        return true;
    }
    // INFO, UPDATE and the rest: every request gets an answer (RFC 3261 8.2.1).
    TransactionLog().diag("Unsupported method received.");
    // The result is whether the 405 went out, and the callback passes it on to the toolkit.
    return GetSipCallbackHost().SendMethodNotAllowed(call, method.c_str());
}
} // namespace

// True means the request went out again and its result will come with a later completion. On false
// nothing more will come for it, so the caller must treat the challenge as the final result and
// forget the guard's count.
bool RetryRequestWithCredentials(Sdf_st_callObject** call, const char* method, Sdf_st_error* err)
{
    CredentialLists lists;
    switch (TakeChallenges(*call, method, lists, err))
    {
    case Challenge::Error:
        return false;
    case Challenge::Refused:
        return false;
    case Challenge::Answer:
        break;
    }
    return SendWithCredentials(*call, method, lists, false, err);
}

// Reads the challenges now, while they are the call's last response, and leaves only the sending
// to the queued task. If they can't be answered, the call fails here: count forgotten, failure
// event posted.
bool RetryInviteWithCredentials(Sdf_st_callObject** call, Sdf_st_eventContext* context,
                                Sdf_st_error* err)
{
    (void)context;
    // The toolkit has acknowledged the challenge already.
    auto* retry = new InviteCredentialsRetry(*call);
    const Challenge outcome = TakeChallenges(*call, "INVITE", retry->Lists(), err);
    if (outcome != Challenge::Answer)
    {
        // The task was never queued, so it is let go here; once passed to PostDelayed it belongs
        // to the host.
        retry->Release();
        SipChallengeGuard::instance().Forget(RequestName(*call, "INVITE"));
        GetSipCallbackHost().PostEvent(
            new SipEvent(KP_Sip_Call_Failed, *call, SipStatusToFailureCode(401)), false);
        // The failure event is posted in both cases. Only a toolkit error is also reported to the
        // caller as a failure.
        return outcome == Challenge::Refused;
    }
    // Not a sleep on the dispatch thread: the retry waits in the queue.
    GetSipCallbackHost().PostDelayed(retry, kInviteRetryDelayMs);
    return true;
}

// For callers outside this unit, so that they clear a count under the same name it was made with.
void ForgetChallenges(Sdf_st_callObject* call, const char* method)
{
    SipChallengeGuard::instance().Forget(RequestName(call, method));
}

// Runs the retry or the final handling, never both. A challenge that RetryRequestWithCredentials
// answers returns early, and Complete runs when the signed request's own response arrives.
// Everything else goes to Complete with its status code.
TXN_CALLBACK(sdf_cbk_uaTransactionCompleted)
{
    (void)context;
    (void)overlap;
    TransactionLog().debug(
        "SDF callback: sdf_cbk_uaTransactionCompleted (Non Invite Transaction completed called)");
    SipMessage* response = TransactionUacMessage(*call);
    const std::string method = TransactionMethodOf(response);
    if (method.empty())
    {
        GetSipCallbackHost().RemoveCall(*call);
        return Sdf_co_fail;
    }
    // Stays 0 when the status can't be read. The handlers know 0 as an internal error, for example
    // "Internal Phone Error" for a REGISTER.
    int code = 0;
    Sdf_ty_u16bit value = 0;
    if (sdf_ivk_uaGetRespCodeFromSipMessage(response, &value, err))
        code = value;
    else
        TransactionLog().error("Failed to get response code from transaction.");
    // Read before the guard counts (or forgets) this answer.
    const bool with_credentials = SipChallengeGuard::instance().Retries(RequestName(*call, method)) > 0;
    if ((code == 401 || code == 407) && method != "NOTIFY")
    {
        if (RetryRequestWithCredentials(call, method.c_str(), err))
            return Sdf_co_success;
        // Refused or not answerable: the challenge is the request's result.
        SipChallengeGuard::instance().Forget(RequestName(*call, method));
    }
    else
        SipChallengeGuard::instance().Forget(RequestName(*call, method));
    Complete(*call, method, code, with_credentials);
    return Sdf_co_success;
}

// Sorts received requests by method, reading it from the overlap transaction when there is one.
// NOTIFY and OPTIONS are handled here and the rest go to ReceiveOtherMethod.
TXN_CALLBACK(sdf_cbk_uaTransactionReceived)
{
    (void)err;
    TransactionLog().debug("SDF callback: sdf_cbk_uaTransactionReceived");
    const std::string method = TransactionMethodOf(ReceivedRequest(*call, overlap));
    if (method.empty())
        return Sdf_co_fail;
    if (method == "NOTIFY")
        return ReceiveNotify(call, context, overlap) ? Sdf_co_success : Sdf_co_fail;
    if (method == "OPTIONS")
    {
        // The offer is only checked: the last argument keeps a call event from being posted for a
        // mere query. Its own error record leaves the toolkit's err untouched, and the 200 goes
        // out only when the check succeeds.
        Sdf_st_error offer_err{};
        if (!ProcessIncomingOffer(call, &offer_err, false, true))
            return Sdf_co_fail;
        return GetSipCallbackHost().SendSuccessResponse(*call, "OPTIONS", 200, false)
                   ? Sdf_co_success
                   : Sdf_co_fail;
    }
    // This toolkit hands MESSAGE and REFER over as transactions too.
    return ReceiveOtherMethod(*call, method) ? Sdf_co_success : Sdf_co_fail;
}

// Shares ReceiveOtherMethod with the callback above, so a MESSAGE or REFER is treated the same
// whichever of the two the toolkit calls. Here a request without a readable method also removes
// its call.
TXN_CALLBACK(sdf_cbk_uaUnknownMethodReceived)
{
    (void)context;
    (void)err;
    TransactionLog().debug("SDF callback: sdf_cbk_uaUnknownMethodReceived");
    const std::string method = TransactionMethodOf(ReceivedRequest(*call, overlap));
    if (method.empty())
    {
        GetSipCallbackHost().RemoveCall(*call);
        return Sdf_co_fail;
    }
    return ReceiveOtherMethod(*call, method) ? Sdf_co_success : Sdf_co_fail;
}

// The callbacks the engine declines: handled, nothing done.
TXN_CALLBACK(sdf_cbk_uaRPRReceived)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaRPRReceived");
    SipUtilsLog().warning("sdf_cbk_uaRPRReceived is not supported");
    return Sdf_co_success;
}

TXN_CALLBACK(sdf_cbk_uaOverlapTransactionCompleted)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaOverlapTransactionCompleted");
    SipUtilsLog().warning("sdf_cbk_uaOverlapTransactionCompleted is not supported");
    return Sdf_co_success;
}

TXN_CALLBACK(sdf_cbk_uaTransactionCancel)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaTransactionCancel");
    SipUtilsLog().warning("sdf_cbk_uaTransactionCancel is not supported");
    return Sdf_co_success;
}

// The phone neither checks nor challenges a peer's credentials.
Sdf_ty_u8bit sdf_cbk_uaAuthenticateUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaAuthenticateUser");
    SipUtilsLog().warning("sdf_cbk_uaAuthenticateUser is not supported");
    return 1;
}

Sdf_ty_u8bit sdf_cbk_uaChallengeUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaChallengeUser");
    SipUtilsLog().warning("sdf_cbk_uaChallengeUser is not supported");
    return 0;
}

// The copy gets a record of its own, made from the source's key alone, so each can be freed
// without harming the other. A missing source or one without data gives a record with no key. On
// failure destination is left unchanged.
Sdf_ty_retVal sdf_cbk_uaCloneAppData(Sdf_st_appData* destination, Sdf_st_appData* source,
                                     Sdf_st_error* err)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCloneAppData");
    if (!destination)
        return Sdf_co_fail;
    auto* from = source ? static_cast<KPSipAppDataHead*>(source->pData) : nullptr;
    KPSipAppDataHead* head = NewSipAppDataHead(from ? from->key : nullptr, err);
    if (!head)
        return Sdf_co_fail;
    destination->pData = head;
    return Sdf_co_success;
}

// The application data and an event context's data are the same record.
void sdf_cbk_uaFreeApplicationData(Sdf_ty_pvoid* data)
{
    FreeSipAppDataHead(data);
}

void sdf_cbk_uaFreeEventContextData(Sdf_ty_pvoid* data)
{
    FreeSipAppDataHead(data);
}
