#pragma once

// The vocabularies of the engine's events: button codes, telephony event
// types, SIP event kinds, system reasons and failure codes, with the names
// that the events' dumps print. Any value outside a table names itself
// "Unknown".

#include "ESL_Config.h"

// Button codes; BN_SPEAKER is the primary hook, BN_CALL1 to BN_CALL4 the
// four lines.
enum KPButton
{
    BN_ONE, BN_TWO, BN_THREE, BN_FOUR, BN_FIVE, BN_SIX, BN_SEVEN, BN_EIGHT, BN_NINE, BN_ZERO,
    BN_STAR, BN_POUND, BN_HOOK, BN_HOOK2, BN_REDIAL, BN_SPEAKER, BN_CALL1, BN_CALL2, BN_CALL3,
    BN_CALL4, BN_SEND, BN_SOFT_HOOK, BN_FUNC, BN_DOWN, BN_UP, BN_HOLD, BN_TRANS, BN_CONF,
    BN_MENU, BN_ESC, BN_UP2, BN_DOWN2, BN_ENTER, BN_MSG, BN_DND, BN_MEM, BN_PARK, BN_MUTE,
    BN_M01, BN_M02, BN_M03, BN_M04, BN_M05, BN_CAMP, BN_PICKUP, BN_FWD, BN_PAGE, BN_ENCRYPT,
    BN_CALC, BN_SUM, BN_SUB, BN_MUL, BN_DIV, BN_ALL_CLEAR, BN_CLEAR, BN_RESULT, BN_NONE,
    BN_ASCII
};

enum KPTelephonyEventType
{
    KP_Tel_Idle_Ev_Type, KP_Tel_Line_Activated_Ev_Type, KP_Tel_Proceeding_Ev_Type,
    KP_Tel_Ringing_Ev_Type, KP_Tel_Connected_Ev_Type, KP_Tel_Disconnected_Ev_Type,
    KP_Tel_OnHold_Ev_Type, KP_Tel_OffHold_Ev_Type, KP_Tel_BusyOn_Ev_Type, KP_Tel_BusyOff_Ev_Type,
    KP_Tel_FrwdOn_Ev_Type, KP_Tel_FrwdOff_Ev_Type, KP_Tel_FarEndDisconnect_Ev_Type,
    KP_Tel_CallMissed_Ev_Type, KP_Tel_Muted_Ev_Type, KP_Tel_UnMuted_Ev_Type,
    KP_Tel_Conf_Started_Ev_Type, KP_Tel_Conf_Stopped_Ev_Type, KP_Tel_Park_Ev_Type,
    KP_Tel_Encrypt_On_Ev_Type, KP_Tel_Encrypt_Off_Ev_Type, KP_Tel_Encrypt_Far_Off_Ev_Type,
    KP_Tel_Encrypt_Rejected_Ev_Type, KP_Tel_Encrypt_Setup_Ev_Type, KP_Tel_Msg_On_Ev_Type,
    KP_Tel_Msg_Off_Ev_Type, KP_Tel_IM_On_Ev_Type, KP_Tel_IM_Off_Ev_Type
};

enum KPSipEventKind
{
    KP_Sip_Invite, KP_Sip_ReInvt, KP_Sip_Ringing, KP_Sip_Ok, KP_Sip_ReInvt_Ok, KP_Sip_Ack,
    KP_Sip_ReInvt_Ack, KP_Sip_Bye, KP_Sip_Cancel, KP_Sip_Cancel_Completed, KP_Sip_Call_Failed,
    KP_Sip_ReInvt_Failed, KP_Sip_Refer, KP_Sip_Refer_Accepted, KP_Sip_Notify_On_Refer,
    KP_Sip_Notify_On_Refer_Ok, KP_Sip_Redirected, KP_Sip_Timeout
};

// Reasons of a SystemEvent, named after their texts.
enum KPSystemReason
{
    KP_SR_boot, KP_SR_DHCP_failed, KP_SR_not_connected, KP_SR_no_SIP_registrar,
    KP_SR_SIP_registration_failed, KP_SR_cfg_incomplete, KP_SR_Network_init_failed,
    KP_SR_Time_setup_required, KP_SR_SIP_registration, KP_SR_SIP_registration_completed,
    KP_SR_no_TFTP, KP_SR_no_cfg, KP_SR_TFTP_lookup, KP_SR_DHCP_lookup, KP_SR_DHCP_found,
    KP_SR_self_test_mode, KP_SR_PPPoE_lookup, KP_SR_PPPoE_up, KP_SR_firewall_setup,
    KP_SR_IPSec_setup, KP_SR_Ifaces_setup, KP_SR_Stun_lookup, KP_SR_Stun_up,
    KP_SR_Stun_Wrong_NAT, KP_SR_SoundEngine_init_fail, KP_SR_Startup_exception,
    KP_SR_System_ready
};

// Failure codes of TelephonyEvent and SipEvent. 4, 5, 9, 10 and 11 never
// come from a SIP status: the sessions set them. 6 and 7 are unused.
enum KPFailureCode
{
    KP_FC_None = 0,
    KP_FC_FarEndBusy = 1,
    KP_FC_Other = 2,
    KP_FC_NotAcceptable = 3,
    KP_FC_NotResponding = 4,
    KP_FC_InvalidAddress = 5,
    KP_FC_Declined = 8,
    KP_FC_HoldFailed = 9,
    KP_FC_TransferFailed = 10,
    KP_FC_EncryptionRejected = 11,
    KP_FC_NoCallLeg = 12
};

const char* KPButtonName(int button);
const char* KPTelephonyEventTypeName(int type);
const char* KPSipEventKindName(int kind);
const char* KPSystemReasonName(int reason);

// The failure code of a SIP final status: 410, 480, 486, 487, 600 far end
// busy; 415, 606 not acceptable; 603 declined; 481 no call leg; any other
// status other failure.
int SipStatusToFailureCode(int status);
