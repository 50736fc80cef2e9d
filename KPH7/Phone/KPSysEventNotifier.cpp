#include "KPSysEventNotifier.h"

#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"
#include "SystemEvent.h"

namespace KP
{

KPSysEventNotifier::KPSysEventNotifier(UIManager* target)
    : KLog(GetDebugGroup(DG_KPH7phone)), target_(target)
{
}

ESL_UINT32 KPSysEventNotifier::GetBusy()
{
    std::lock_guard<std::mutex> guard(lock_);
    return busy_;
}

ESL_String KPSysEventNotifier::DescribeBusy()
{
    std::lock_guard<std::mutex> guard(lock_);
    return describe_locked();
}

ESL_String KPSysEventNotifier::describe_locked() const
{
    ESL_String text;
    text += (busy_ & Registering) ? "Registering: Yes; " : "Registering: No; ";
    text += (busy_ & DhcpLookup) ? "Dhcp lookup: Yes; " : "Dhcp lookup: No; ";
    text += (busy_ & PppoeLookup) ? "PPPoE lookup: Yes; " : "PPPoE lookup: No; ";
    text += (busy_ & (StunLookup | StunWrongNat)) ? "Stun lookup: Yes; " : "Stun lookup: No; ";
    return text;
}

bool KPSysEventNotifier::ready_held_locked()
{
    if (busy_ == 0)
        return false;
    info("Ignoring ready event: system is busy.");
    diag("%s", describe_locked().c_str());
    return true;
}

void KPSysEventNotifier::post_locked(int reason)
{
    SystemEvent* event = new SystemEvent(reason);
    info("Post event: %s", event->Dump().c_str());
    UIManager* target = target_ ? target_ : GetUIManager();
    target->PostEvent(event, false);
}

void KPSysEventNotifier::BeginStartUp()
{
    debug("event notifier: begin start up");
    std::lock_guard<std::mutex> guard(lock_);
    starting_ = true;
    ready_decided_ = false;
}

void KPSysEventNotifier::ReadyAtEndOfStartUp()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!ready_held_locked())
        ready_decided_ = true;
}

void KPSysEventNotifier::EndStartUp()
{
    std::lock_guard<std::mutex> guard(lock_);
    debug("event notifier: end start up(%d)", static_cast<int>(busy_));
    starting_ = false;
    if (busy_ == 0 || ready_decided_)
        post_locked(KP_SR_System_ready);
    ready_decided_ = false;
}

void KPSysEventNotifier::Notify(int reason)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (reason == KP_SR_System_ready && ready_held_locked())
        return;
    post_locked(reason);

    bool tracked = true;
    switch (reason)
    {
    case KP_SR_SIP_registration:
        busy_ |= Registering;
        break;
    case KP_SR_SIP_registration_completed:
        busy_ &= ~static_cast<ESL_UINT32>(Registering);
        break;
    case KP_SR_DHCP_lookup:
        busy_ |= DhcpLookup;
        break;
    case KP_SR_DHCP_found:
        busy_ &= ~static_cast<ESL_UINT32>(DhcpLookup);
        break;
    case KP_SR_PPPoE_lookup:
        busy_ |= PppoeLookup;
        break;
    case KP_SR_PPPoE_up:
        busy_ &= ~static_cast<ESL_UINT32>(PppoeLookup);
        break;
    case KP_SR_Stun_lookup:
        busy_ |= StunLookup;
        break;
    case KP_SR_Stun_up:
        busy_ &= ~static_cast<ESL_UINT32>(StunLookup | StunWrongNat);
        break;
    case KP_SR_Stun_Wrong_NAT:
        busy_ |= StunWrongNat;
        break;
    default:
        tracked = false;
        break;
    }
    if (tracked)
        diag("%s", describe_locked().c_str());

    const bool completion = reason == KP_SR_SIP_registration_completed || reason == KP_SR_DHCP_found ||
                            reason == KP_SR_PPPoE_up || reason == KP_SR_Stun_up;
    if (!completion)
        return;
    if (busy_ == 0 && !starting_)
        post_locked(KP_SR_System_ready);
    else if (busy_ & DhcpLookup)
        post_locked(KP_SR_DHCP_lookup);
    else if (busy_ & PppoeLookup)
        post_locked(KP_SR_PPPoE_lookup);
    else if (busy_ & StunLookup)
        post_locked(KP_SR_Stun_lookup);
    else if (busy_ & StunWrongNat)
        post_locked(KP_SR_Stun_Wrong_NAT);
}

} // namespace KP
