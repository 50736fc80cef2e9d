#include "KP_Event_Names.h"

namespace
{

const char* const button_names[] = {
    "BN_ONE", "BN_TWO", "BN_THREE", "BN_FOUR", "BN_FIVE", "BN_SIX", "BN_SEVEN", "BN_EIGHT",
    "BN_NINE", "BN_ZERO", "BN_STAR", "BN_POUND", "BN_HOOK", "BN_HOOK2", "BN_REDIAL",
    "BN_SPEAKER", "BN_CALL1", "BN_CALL2", "BN_CALL3", "BN_CALL4", "BN_SEND", "BN_SOFT_HOOK",
    "BN_FUNC", "BN_DOWN", "BN_UP", "BN_HOLD", "BN_TRANS", "BN_CONF", "BN_MENU", "BN_ESC",
    "BN_UP2", "BN_DOWN2", "BN_ENTER", "BN_MSG", "BN_DND", "BN_MEM", "BN_PARK", "BN_MUTE",
    "BN_M01", "BN_M02", "BN_M03", "BN_M04", "BN_M05", "BN_CAMP", "BN_PICKUP", "BN_FWD",
    "BN_PAGE", "BN_ENCRYPT", "BN_CALC", "BN_SUM", "BN_SUB", "BN_MUL", "BN_DIV",
    "BN_ALL_CLEAR", "BN_CLEAR", "BN_RESULT", "BN_NONE", "BN_ASCII"};

const char* const telephony_names[] = {
    "KP_Tel_Idle_Ev_Type", "KP_Tel_Line_Activated_Ev_Type", "KP_Tel_Proceeding_Ev_Type",
    "KP_Tel_Ringing_Ev_Type", "KP_Tel_Connected_Ev_Type", "KP_Tel_Disconnected_Ev_Type",
    "KP_Tel_OnHold_Ev_Type", "KP_Tel_OffHold_Ev_Type", "KP_Tel_BusyOn_Ev_Type",
    "KP_Tel_BusyOff_Ev_Type", "KP_Tel_FrwdOn_Ev_Type", "KP_Tel_FrwdOff_Ev_Type",
    "KP_Tel_FarEndDisconnect_Ev_Type", "KP_Tel_CallMissed_Ev_Type", "KP_Tel_Muted_Ev_Type",
    "KP_Tel_UnMuted_Ev_Type", "KP_Tel_Conf_Started_Ev_Type", "KP_Tel_Conf_Stopped_Ev_Type",
    "KP_Tel_Park_Ev_Type", "KP_Tel_Encrypt_On_Ev_Type", "KP_Tel_Encrypt_Off_Ev_Type",
    "KP_Tel_Encrypt_Far_Off_Ev_Type", "KP_Tel_Encrypt_Rejected_Ev_Type",
    "KP_Tel_Encrypt_Setup_Ev_Type", "KP_Tel_Msg_On_Ev_Type", "KP_Tel_Msg_Off_Ev_Type",
    "KP_Tel_IM_On_Ev_Type", "KP_Tel_IM_Off_Ev_Type"};

const char* const sip_kind_names[] = {
    "KP_Sip_Invite", "KP_Sip_ReInvt", "KP_Sip_Ringing", "KP_Sip_Ok", "KP_Sip_ReInvt_Ok",
    "KP_Sip_Ack", "KP_Sip_ReInvt_Ack", "KP_Sip_Bye", "KP_Sip_Cancel", "KP_Sip_Cancel_Completed",
    "KP_Sip_Call_Failed", "KP_Sip_ReInvt_Failed", "KP_Sip_Refer", "KP_Sip_Refer_Accepted",
    "KP_Sip_Notify_On_Refer", "KP_Sip_Notify_On_Refer_Ok", "KP_Sip_Redirected", "KP_Sip_Timeout"};

const char* const reason_names[] = {
    "boot", "DHCP_failed", "not_connected", "no_SIP_registrar", "SIP_registration_failed",
    "cfg_incomplete", "Network_init_failed", "Time_setup_required", "SIP_registration",
    "SIP_registration_completed", "no_TFTP", "no_cfg", "TFTP_lookup", "DHCP_lookup",
    "DHCP_found", "self_test_mode", "PPPoE_lookup", "PPPoE_up", "firewall_setup",
    "IPSec_setup", "Ifaces_setup", "Stun_lookup", "Stun_up", "Stun_Wrong_NAT",
    "SoundEngine_init_fail", "Startup_exception", "System ready"};

template <int N> const char* name_in(const char* const (&names)[N], int value)
{
    return value >= 0 && value < N ? names[value] : "Unknown";
}

static_assert(sizeof button_names / sizeof *button_names == BN_ASCII + 1);
static_assert(sizeof telephony_names / sizeof *telephony_names == KP_Tel_IM_Off_Ev_Type + 1);
static_assert(sizeof sip_kind_names / sizeof *sip_kind_names == KP_Sip_Timeout + 1);
static_assert(sizeof reason_names / sizeof *reason_names == KP_SR_System_ready + 1);

} // namespace

const char* KPButtonName(int button)
{
    return name_in(button_names, button);
}

const char* KPTelephonyEventTypeName(int type)
{
    return name_in(telephony_names, type);
}

const char* KPSipEventKindName(int kind)
{
    return name_in(sip_kind_names, kind);
}

const char* KPSystemReasonName(int reason)
{
    return name_in(reason_names, reason);
}

int SipStatusToFailureCode(int status)
{
    switch (status)
    {
    case 410:
    case 480:
    case 486:
    case 487:
    case 600:
        return KP_FC_FarEndBusy;
    case 415:
    case 488: // what this engine answers an offer it cannot take
    case 606:
        return KP_FC_NotAcceptable;
    case 603:
        return KP_FC_Declined;
    case 481:
        return KP_FC_NoCallLeg;
    default:
        return KP_FC_Other;
    }
}
