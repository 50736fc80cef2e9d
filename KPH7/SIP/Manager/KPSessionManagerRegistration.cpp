// The session manager's registration state, expiry negotiation, DND and
// forwarding restore, and call notices.

#include "KPSessionManager.h"

#include <cstring>

#include "ButtonEvent.h"
#include "KPConfigAccessors.h"
#include "KPPartyAddress.h"
#include "KPSessionParts.h"
#include "KP_UIEvent.h"
#include "KP_UIManager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{

// The Call-ID of the call (empty when it has none yet).
std::string CallIdOf(Sdf_st_callObject* call)
{
    Sdf_st_callObjectKey* key = nullptr;
    // A null call, a failed key lookup and a missing key all end in the empty string, which
    // IsPrimaryRegistration() treats as no match.
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
        return std::string();
    const char* id = sdf_ivk_uaGetCallIdFromCallObjectKey(key);
    // The text is copied before the key is freed, as the id was obtained from that key.
    std::string text = id ? id : "";
    sdf_ivk_uaFreeCallObjectKey(&key);
    return text;
}

// Puts a call in the slot with a reference of its own and drops the reference to the one before;
// null empties the slot. The new reference is taken first, so storing the call that is already
// there goes up by one and down by one and never reaches zero in between.
void Keep(Sdf_st_callObject*& slot, Sdf_st_callObject* call)
{
    if (call)
        sdf_ivk_uaIncRefCountCallObject(call);
    Sdf_st_callObject* old = slot;
    slot = call;
    if (old)
        sdf_ivk_uaFreeCallObject(&old);
}

// Display names arrive quoted; the quotes are no part of the name.
std::string WithoutQuotes(const char* text)
{
    std::string out;
    // Drops quotes anywhere in the text, not just at the ends. The text must not be null.
    for (const char* p = text; *p; ++p)
        if (*p != '"')
            out += *p;
    return out;
}

} // namespace

KP::KPConfigManager& KPSessionManager::Config()
{
    // A configuration set on this manager wins over the shared instance, which lets a manager run
    // on settings of its own.
    return config_ ? *config_ : KP::KPConfigManager::Instance();
}

void KPSessionManager::SetRegistrationResult(int status, const char* reason, bool primary)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    RegistrationResult& result = primary ? primary_result_ : backup_result_;
    result.status = status;
    size_t i = 0;
    // Stops one short of the buffer to leave room for the terminator, so an overlong reason is
    // cut. A null reason ends the loop at once and leaves an empty text.
    for (; reason && reason[i] && i < sizeof(result.reason) - 1; ++i)
        result.reason[i] = reason[i];
    result.reason[i] = '\0';
    // Set under the same lock as the status and text, so a reader that sees done also sees the
    // result belonging to it.
    result.done = true;
}

RegistrationResult KPSessionManager::GetRegistrationResult(bool primary)
{
    // The result is copied out under the lock, so the caller holds a snapshot that later
    // registrations do not change.
    std::lock_guard<std::mutex> guard(registration_lock_);
    return primary ? primary_result_ : backup_result_;
}

void KPSessionManager::ClearRegistrationDone(bool primary)
{
    // Status and reason stay from the last result; just the done flag is reset.
    std::lock_guard<std::mutex> guard(registration_lock_);
    (primary ? primary_result_ : backup_result_).done = false;
}

void KPSessionManager::SetPrimaryRegistrationCall(Sdf_st_callObject* call)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    // The slot takes its own reference, so the caller still has to free the one it holds.
    Keep(primary_register_call_, call);
}

void KPSessionManager::SetBackupRegistrationCall(Sdf_st_callObject* call)
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    Keep(backup_register_call_, call);
}

bool KPSessionManager::HasPrimaryRegistrationCall()
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    return primary_register_call_ != nullptr;
}

bool KPSessionManager::HasBackupRegistrationCall()
{
    std::lock_guard<std::mutex> guard(registration_lock_);
    return backup_register_call_ != nullptr;
}

bool KPSessionManager::IsPrimaryRegistration(Sdf_st_callObject* call)
{
    // The kept call is read under its own lock after the registration lock
    // is let go: a REGISTER being sent holds its call's lock while it keeps
    // the call here, so taking them the other way round could deadlock.
    Sdf_st_callObject* kept = nullptr;
    {
        std::lock_guard<std::mutex> guard(registration_lock_);
        if (!primary_register_call_)
            return false;
        kept = primary_register_call_;
        // The extra reference keeps the call alive if another thread replaces the slot once the
        // lock is released.
        sdf_ivk_uaIncRefCountCallObject(kept);
    }
    const std::string primary = CallIdOf(kept);
    sdf_ivk_uaFreeCallObject(&kept);
    const std::string given = CallIdOf(call);
    // The check for empty matters: two calls without a Call-ID would otherwise compare equal.
    return !given.empty() && given == primary;
}

// Adjusts the stored expiry from a 200 or 423 answer to REGISTER or SUBSCRIBE. The result says
// whether the answer was of that sort, not whether the setting changed: a missing or unreadable
// header still returns true.
bool KPSessionManager::UpdateExpires(Sdf_st_callObject* call, const char* method, int code)
{
    if (!method)
        return false;
    const bool is_register = std::strcmp(method, "REGISTER") == 0;
    if (!is_register && std::strcmp(method, "SUBSCRIBE") != 0)
        return false;
    if (code != 200 && code != 423)
        return false;
    // Settled before the configuration section is opened for writing, so the registration lock and
    // the call are not waited for while the section is held.
    const bool primary = is_register && IsPrimaryRegistration(call);

    KP::sip_configWriteAccessor sip(Config());
    // This refers straight into the section and is valid while the accessor lives. A REGISTER that
    // does not match the primary call counts as the backup's.
    ESL_UINT16& setting = is_register
                              ? (primary ? sip->registration_expires : sip->backup_reg_expires)
                              : sip->subscription_expires;
    SipMessage* response =
        call ? sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)) : nullptr;
    const char* name = code == 200 ? "Expires" : "Min-Expires";
    SipHeader* header = nullptr;
    Sdf_st_error err{};
    if (!response ||
        !sip_getHeader(response, code == 200 ? SipHdrTypeExpires : SipHdrTypeMinExpires, &header,
                       &err) ||
        !header)
    {
        info("Unable to retrive %s header from response.", name);
        return true;
    }
    Sdf_ty_u32bit seconds = 0;
    const bool readable = sip_getSecondsFromHeader(header, &seconds, &err) != 0;
    // Freed as soon as the seconds are out, ahead of the returns below.
    sip_freeSipHeader(header);
    if (!readable)
    {
        info("Unable to retrive time from %s header.", name);
        return true;
    }
    if (code == 200)
    {
        // A 200 can lower the setting but not raise it: with 3600 stored, 1800 is taken and 7200
        // is ignored. Zero is ignored too. Being no larger than the 16-bit setting, the value fits
        // the cast.
        if (seconds != 0 && seconds <= setting)
        {
            setting = static_cast<ESL_UINT16>(seconds);
            info("Set new expiration time: %d.", static_cast<int>(seconds));
        }
        return true;
    }
    // A 423 can raise the setting but not lower it: with 600 stored, a minimum of 300 is logged as
    // wrong and changes nothing. A minimum of 70000 becomes 65535, where a plain cast would give
    // 4464.
    if (seconds != 0 && seconds > setting)
    {
        // The setting holds 16 bits: a larger minimum is asked for as the
        // largest expiry the phone can send, never as its low bits.
        setting = seconds > 0xFFFFu ? ESL_UINT16(0xFFFF) : static_cast<ESL_UINT16>(seconds);
        info("Set new expiration time: %d.", static_cast<int>(setting));
    }
    else
        error("Wrong time in Min-Expires header %d.", static_cast<int>(seconds));
    return true;
}

void KPSessionManager::RestoreDndAndForward()
{
    bool dnd = false;
    int condition = 0;
    ESL_String address;
    {
        // Mute is not re-applied at start-up: no session is muted, and the
        // stored state says so before it is reported.
        KP::sip_configWriteAccessor sip(Config());
        sip->mute_status = false;
        dnd = sip->dnd_status;
        condition = sip->fwd_condition;
        address = sip->fwd_address;
    }
    // The key is posted just when the controller is not in DND yet. Forwarding has no such check:
    // a non-zero condition always posts its key, after the DND one.
    const bool controller_dnd = session_controller_ && session_controller_->IsDnd();
    if (!controller_dnd && dnd)
        PostEvent(new ButtonEvent(BN_DND, -1), false);
    diag("DND state restored to %d", dnd ? 1 : 0);
    if (condition != 0)
        PostEvent(new ButtonEvent(BN_FWD, -1), false);
    diag("Forward state restored to %d", condition);
    // The client's callback runs without the section's lock.
    if (host_)
        host_->ReportInternalState(dnd, false, condition, address.c_str());
}

// Stamps the party with the current time and the kind, overwriting what it held, then tells the UI
// about missed and rejected calls.
void KPSessionManager::ReportCall(KPPartyAddress& party, int kind)
{
    KP::TimeValue now{};
    KP::GetTimeOfDay(&now);
    party.SetTime(now);
    party.SetKind(kind);
    if (kind != CALL_NOTICE_MISSED && kind != CALL_NOTICE_REJECTED)
        return;
    // A UI manager set on this object goes before the one in the session parts.
    KP::UIManager* ui = ui_manager_ ? ui_manager_ : KP::GetSessionParts().ui_manager;
    ui->PostEvent(new KP::MissedCallEvent(party.GetDisplayName(), party.GetAddress()), false);
}

void KPSessionManager::ReportCallFromCallObject(Sdf_st_callObject* call, int kind)
{
    KPPartyAddress party;
    party.SetKind(kind);
    Sdf_st_nameInfo* name = nullptr;
    Sdf_st_error err{};
    // For a dialled call the other party is in the To information, for the other kinds in From. If
    // the call is null or the lookup fails, the report still goes out with an empty party.
    const bool got = call && (kind == CALL_NOTICE_DIALLED
                                  ? sdf_ivk_uaGetToInfoFromCallObject(call, &name, &err)
                                  : sdf_ivk_uaGetFromInfoFromCallObject(call, &name, &err));
    if (got && name)
    {
        party.SetAddress(UnescapeUrlText(name->pAddress ? name->pAddress : "").c_str());
        // Quotes go first, then the escapes are decoded: "Bob%20B" in quotes becomes Bob B.
        if (name->pName && *name->pName)
            party.SetDisplayName(UnescapeUrlText(WithoutQuotes(name->pName).c_str()).c_str());
        sdf_ivk_uaFreeNameInfo(name);
    }
    // Without a display name the address stands in, so the notice has something to show.
    if (party.GetDisplayName().length() == 0)
        party.SetDisplayName(party.GetAddress().c_str());
    ReportCall(party, kind);
}
