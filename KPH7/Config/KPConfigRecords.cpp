#include "KPConfigRecords.h"

#include "KPAudioTones.h"
#include "KPCountryTable.h"
#include "KP_Debug_Groups.h"
#include "KP_Log.h"

namespace KP
{

const int audio_payload[4] = {0, 8, 18, 18};

namespace
{

KLog& config_log()
{
    static KLog log(GetDebugGroup(DG_CfgMgr));
    return log;
}

} // namespace

const std::vector<KPConfigField<net_config>>& net_config::Fields()
{
    using F = KPConfigField<net_config>;
    static const std::vector<F> fields = {
        F::Bool("USE_DHCP", &net_config::use_dhcp, true),
        F::Text("IP_ADDR", &net_config::ip_addr, true),
        F::Text("SUBNET_MASK", &net_config::subnet_mask, true),
        F::Text("DEFAULT_GATEWAY", &net_config::default_gateway, true),
        F::Text("HOST_NAME", &net_config::host_name, true),
        F::Text("DOMAIN", &net_config::domain, true),
        F::Text("PRIMARY_DNS", &net_config::primary_dns, true),
        F::Text("SECONDARY_DNS", &net_config::secondary_dns, true),
        F::Text("SNTP_SERVER_ADDR", &net_config::sntp_server_addr, true),
        F::Text("TFTP_SERVER_ADDR", &net_config::tftp_server_addr, true),
        F::Text("TFTP_CFG_DIR", &net_config::tftp_cfg_dir, false),
        F::Int("DSCP_SETTING", &net_config::dscp_setting, true),
        F::Text("PREV_IP", &net_config::prev_ip, false),
        F::Text("STUN_SERVER", &net_config::stun_server, false),
        F::U16("STUN_SERVER_PORT", &net_config::stun_server_port, false),
        F::Int("STUN_SIP_BINDING", &net_config::stun_sip_binding, true),
        F::Int("STUN_RTP_BINDING", &net_config::stun_rtp_binding, true),
    };
    return fields;
}

const std::vector<KPConfigField<sip_config>>& sip_config::Fields()
{
    using F = KPConfigField<sip_config>;
    static const std::vector<F> fields = {
        F::U16("PHONE_SIP_PORT", &sip_config::phone_sip_port, true),
        F::U16("RTP_START_PORT", &sip_config::rtp_start_port, true),
        F::Text("DEVICE_ID", &sip_config::device_id, true),
        F::Text("DISPLAY_NAME", &sip_config::display_name, true),
        F::Bool("USE_PROXY", &sip_config::use_proxy, true),
        F::Bool("REGISTER_W_PROXY", &sip_config::register_w_proxy, true),
        F::Text("PROXY_ADDR", &sip_config::proxy_addr, true),
        F::U16("PROXY_PORT", &sip_config::proxy_port, true),
        F::Text("REGISTRAR_ADDR", &sip_config::registrar_addr, true),
        F::U16("REGISTRAR_PORT", &sip_config::registrar_port, true),
        F::U16("REGISTRATION_EXPIRES", &sip_config::registration_expires, false),
        F::U16("BACKUP_REG_EXPIRES", &sip_config::backup_reg_expires, false),
        F::U16("SESSION_EXPIRES", &sip_config::session_expires, false),
        F::U16("SUBSCRIPTION_EXPIRES", &sip_config::subscription_expires, false),
        F::Text("CALL_PARK_EXTENSION", &sip_config::call_park_extension, false),
        F::Text("PAGE_EXTENSION", &sip_config::page_extension, false),
        F::Int("FWD_CONDITION", &sip_config::fwd_condition, false),
        F::Text("FWD_ADDRESS", &sip_config::fwd_address, false),
        F::Bool("MUTE_STATUS", &sip_config::mute_status, false),
        F::Bool("DND_STATUS", &sip_config::dnd_status, false),
        F::Bool("DNS_LOOKUP", &sip_config::dns_lookup, false),
        F::Int("ENCRYPTION", &sip_config::encryption, false),
        F::Text("PAGE_SERVER_ADDR", &sip_config::page_server_addr, false),
        F::Int("PAGE_MODE", &sip_config::page_mode, false),
        F::Text("BACKUP_PROXY_ADDR", &sip_config::backup_proxy_addr, true),
        F::U16("BACKUP_PROXY_PORT", &sip_config::backup_proxy_port, true),
        F::Bool("REGISTER_W_BACKUP_PROXY", &sip_config::register_w_backup_proxy, true),
        F::Int("SIP_INVITE_RETRANS", &sip_config::sip_invite_retrans, true),
        F::Int("SIP_NON_INVITE_RETRANS", &sip_config::sip_non_invite_retrans, true),
        F::Bool("INB_IM_ENABLED", &sip_config::inb_im_enabled, false),
        F::Text(nullptr, &sip_config::proxy_host_name, false),
    };
    return fields;
}

const std::vector<KPConfigField<audio_info>>& audio_info::Fields()
{
    using F = KPConfigField<audio_info>;
    static const std::vector<F> fields = {
        F::Int("EXT_RING_TONE", &audio_info::ext_ring_tone, false),
        F::Text("EXT_CUST_RING", &audio_info::ext_cust_ring, false),
        F::Int("INT_RING_TONE", &audio_info::int_ring_tone, false),
        F::Text("INT_CUST_RING", &audio_info::int_cust_ring, false),
        F::Int("RING_TONE2", &audio_info::ring_tone2, false),
        F::Text("CUST_RING2", &audio_info::cust_ring2, false),
        F::Int("KEY_CLICK", &audio_info::key_click, false),
        F::Int("HOLD_TONE", &audio_info::hold_tone, false),
        F::Int("CODEC", &audio_info::codec, true),
        F::Bool("DISTINCTIVE_RING", &audio_info::distinctive_ring, false),
        F::Bool("ACCEPT_URL", &audio_info::accept_url, false),
        F::Text("SOUND_URL", &audio_info::sound_url, false),
        F::Bool("rec_Spkr", &audio_info::rec_Spkr, false, false),
        F::Bool("rec_Mic", &audio_info::rec_Mic, false, false),
    };
    return fields;
}

const std::vector<KPConfigField<general_info>>& general_info::Fields()
{
    using F = KPConfigField<general_info>;
    static const std::vector<F> fields = {
        F::Text("COUNTRY", &general_info::country, false),
    };
    return fields;
}

void KPMediaTemplate::RebuildFormatList(int codec)
{
    if (codec < 0 || codec > 3)
        codec = 0;
    const int payload = audio_payload[codec];
    ESL_String list;
    list.format("%d", payload);
    for (int number : {0, 8, 18, 101})
        if (number != payload)
        {
            ESL_String item;
            item.format(" %d", number);
            list += item;
        }
    format_list = list;
}

bool audio_info::SetExtRingTone(int tone)
{
    if (audio && !audio->SetRingType(1, tone))
    {
        config_log().error("couldn't set ext_ring_tone to %d", tone);
        return false;
    }
    ext_ring_tone = tone;
    return true;
}

bool audio_info::SetIntRingTone(int tone)
{
    if (audio && !audio->SetRingType(0, tone))
    {
        config_log().error("couldn't set int_ring_tone to %d", tone);
        return false;
    }
    int_ring_tone = tone;
    return true;
}

bool audio_info::SetRingTone2(int tone)
{
    if (audio && !audio->SetSecondCallTone(tone))
    {
        config_log().error("couldn't set ring_tone2 to %d", tone);
        return false;
    }
    ring_tone2 = tone;
    return true;
}

bool audio_info::SetKeyClick(int click)
{
    if (audio && !audio->SetClick(click))
    {
        config_log().error("couldn't set key_click to %d", click);
        return false;
    }
    key_click = click;
    return true;
}

bool general_info::SetCountry(const char* name)
{
    const int plan = countries ? countries->Find(name) : -1;
    if (plan < 0)
        return false;
    if (audio)
        audio->SetTonePlan(plan);
    country = name;
    return true;
}

} // namespace KP
