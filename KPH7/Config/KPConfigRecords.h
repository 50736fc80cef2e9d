#pragma once

// The four sections of the engine's configuration file as records:
// net_config (NET_CONFIG), sip_config (SIP_CONFIG), audio_info (AUDIO_INFO)
// and general_info (GENERAL_INFO). Fields keep the file's key in lower
// case; a field without a key says so. A record is read and changed only
// through its accessors (KPConfigAccessors.h); each lists its keyed fields
// in the order the file is written (Fields()).

#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KPConfigField.h"
#include "KPConfigSection.h"

namespace KP
{

class KPAudioTones;
class KPCountryTable;

// RTP payload numbers by audio_info::codec: 0 G.711 u-law, 1 G.711 A-law,
// 2 G.729A, 3 G.729A with Annex B.
extern const int audio_payload[4];

struct net_config : KPConfigSection
{
    static constexpr const char* kName = "net_config";
    static constexpr const char* kSection = "NET_CONFIG";

    net_config() : KPConfigSection(0) {}

    bool use_dhcp = false;
    ESL_String ip_addr;
    ESL_String subnet_mask;
    ESL_String default_gateway;
    ESL_String primary_dns;
    ESL_String secondary_dns;
    ESL_String host_name;
    ESL_String domain;
    ESL_String sntp_server_addr;
    ESL_String tftp_server_addr;
    ESL_String alt_tftp_server; // no key; used when tftp_server_addr is empty, nothing sets it
    ESL_INT32 dscp_setting = 0;
    ESL_String stun_server;
    ESL_UINT16 stun_server_port = 0;
    ESL_INT32 stun_sip_binding = 0;
    ESL_INT32 stun_rtp_binding = 0;
    ESL_String common_file{"KIPB_common.cfg"}; // no key: the TFTP server's common file
    ESL_String tftp_cfg_dir{"KIPB"};
    ESL_String prev_ip;

    static const std::vector<KPConfigField<net_config>>& Fields();
};

// The engine's offered SDP: fixed texts and the format list, which follows
// the codec (RebuildFormatList).
struct KPMediaTemplate
{
    ESL_String protocol_version{"0"};
    ESL_String network_type{"IN"};
    ESL_String address_type{"IP4"};
    ESL_String session_name{"kovrin media"};
    ESL_String media_type{"audio"};
    ESL_UINT16 media_port = 1962;
    ESL_UINT16 port_count = 1;
    ESL_String plain_transport{"RTP/AVP"};
    ESL_String secure_transport{"RTP/SAVP"};
    ESL_String direction{"sendrecv"};
    ESL_String format_list{"0 8 18 101"};
    std::vector<ESL_String> attributes{"a=rtpmap:0 PCMU/8000", "a=rtpmap:8 PCMA/8000",
                                       "a=rtpmap:18 G729/8000",
                                       "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15"};
    ESL_String media_option[3];

    // The codec's payload number first, then those of "0 8 18 101" that
    // differ from it. A codec outside 0 to 3 counts as 0.
    void RebuildFormatList(int codec);
};

struct sip_config : KPConfigSection
{
    static constexpr const char* kName = "sip_config";
    static constexpr const char* kSection = "SIP_CONFIG";

    sip_config() : KPConfigSection(0) {}

    ESL_UINT16 phone_sip_port = 0;
    ESL_UINT16 rtp_start_port = 0;
    ESL_String device_id;
    ESL_String display_name;
    bool use_proxy = false;
    bool register_w_proxy = false;
    ESL_String proxy_addr;
    ESL_UINT16 proxy_port = 0;
    ESL_String registrar_addr;
    ESL_UINT16 registrar_port = 0;
    ESL_UINT16 registration_expires = 0;
    ESL_UINT16 backup_reg_expires = 0;
    ESL_UINT16 session_expires = 0;
    ESL_UINT16 subscription_expires = 0;
    ESL_String call_park_extension;
    ESL_String page_extension;
    ESL_INT32 fwd_condition = 0;
    ESL_String fwd_address;
    bool mute_status = false;
    bool dnd_status = false;
    ESL_String proxy_host_name; // no key: a downloaded PROXY_ADDR that is a host name
    bool dns_lookup = false;
    ESL_INT32 encryption = 0;
    ESL_String page_server_addr;
    ESL_INT32 page_mode = 0;
    ESL_String backup_proxy_addr;
    ESL_UINT16 backup_proxy_port = 0;
    bool register_w_backup_proxy = false;
    ESL_INT32 sip_invite_retrans = 0;
    ESL_INT32 sip_non_invite_retrans = 0;
    // No key: the password of the start-up call. In memory only, never
    // written to the file and never logged.
    ESL_String auth_pwd;
    bool inb_im_enabled = false;
    KPMediaTemplate media;
    bool backup_proxy = false; // run-time flag: registered through the backup proxy

    static const std::vector<KPConfigField<sip_config>>& Fields();
};

struct audio_info : KPConfigSection
{
    static constexpr const char* kName = "audio_info";
    static constexpr const char* kSection = "AUDIO_INFO";

    audio_info() : KPConfigSection(0) {}

    // The four tone numbers change only through their setters, which ask
    // the audio manager first; each stores the number only when it is
    // taken and otherwise logs an error.
    bool SetExtRingTone(int tone);
    bool SetIntRingTone(int tone);
    bool SetRingTone2(int tone);
    bool SetKeyClick(int click);

    ESL_INT32 ext_ring_tone = 0;
    ESL_INT32 int_ring_tone = 0;
    ESL_INT32 ring_tone2 = 0;
    ESL_INT32 key_click = 0;
    ESL_INT32 hold_tone = 0;
    ESL_String ext_cust_ring;
    ESL_String int_cust_ring;
    ESL_String cust_ring2;
    ESL_INT32 codec = 0; // an index of audio_payload
    bool distinctive_ring = false;
    bool accept_url = false;
    ESL_String sound_url;
    bool rec_Spkr = false; // not compared: a change marks nothing
    bool rec_Mic = false;

    KPAudioTones* audio = nullptr; // not owned; null: settings are stored unchecked

    static const std::vector<KPConfigField<audio_info>>& Fields();
};

struct general_info : KPConfigSection
{
    static constexpr const char* kName = "general_info";
    static constexpr const char* kSection = "GENERAL_INFO";

    general_info() : KPConfigSection(0) {}

    ESL_String GetCountry() const { return country; }
    // A country of the table selects its tone plan and becomes COUNTRY;
    // any other name changes nothing. Returns whether it was found.
    bool SetCountry(const char* name);

    ESL_String country;

    const KPCountryTable* countries = nullptr; // not owned
    KPAudioTones* audio = nullptr;             // not owned; may be null

    static const std::vector<KPConfigField<general_info>>& Fields();
};

} // namespace KP
