#include "KPConfigManager.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <optional>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KPAudioTones.h"
#include "KPConfigAccessors.h"
#include "KPConfigParser.h"
#include "KPConfigValue.h"
#include "KPDnsSrvLookup.h"
#include "KP_Debug_Groups.h"
#include "SaveCfgThread.h"
#include "TFTPClient.h"
#include "qvplatform/win_socket.h"

namespace KP
{
namespace
{

// What each number field can hold. A value outside is refused, with a
// warning naming its key, and the default or the value in use stays: a
// port of 9999999 must not become 38527.
struct Range
{
    long low;
    long high;
};
constexpr Range kPort{1, 65535};
constexpr Range kU16{0, 65535};
constexpr Range kSeconds{1, 65535}; // a registration of 0 s is none
constexpr Range kInt32{INT32_MIN, INT32_MAX};
constexpr Range kDscp{0, 63};       // the six bits of the DS field (RFC 2474)
constexpr Range kEncryption{0, 3};
constexpr Range kCodec{0, 3}; // an index of audio_payload
constexpr Range kRetransmissions{1, INT32_MAX}; // the toolkit is given the count less one

ESL_UINT16 read_u16(KPConfigParser& parser, const char* key, ESL_UINT16 fallback, Range range)
{
    return static_cast<ESL_UINT16>(parser.ReadInt(key, fallback, range.low, range.high));
}

ESL_INT32 read_int(KPConfigParser& parser, const char* key, ESL_INT32 fallback, Range range = kInt32)
{
    return static_cast<ESL_INT32>(parser.ReadInt(key, fallback, range.low, range.high));
}

// One section: "\n[NAME]\n", then every keyed field in its form.
template <class Record> void append_section(ESL_String& out, const Record& record)
{
    out += "\n[";
    out += Record::kSection;
    out += "]\n";
    for (const KPConfigField<Record>& field : Record::Fields())
    {
        if (!field.key)
            continue;
        if (field.text)
            ConfigValue::AppendText(out, field.key, record.*field.text);
        else if (field.number)
            ConfigValue::AppendInt(out, field.key, record.*field.number);
        else if (field.u16)
            ConfigValue::AppendU16(out, field.key, record.*field.u16);
        else
            ConfigValue::AppendBool(out, field.key, record.*field.flag);
    }
}

} // namespace

KPConfigManager::KPConfigManager()
    : KLog(GetDebugGroup(DG_CfgMgr)), file_buffer_(kFileBufferSize),
      save_thread_(std::make_unique<SaveCfgThread>(*this, 0))
{
    Section<general_info>().countries = &Countries();
}

KPConfigManager::~KPConfigManager()
{
    Shutdown();
}

KPConfigManager& KPConfigManager::Instance()
{
    return *ESL_Singleton<KPConfigManager>::instance();
}

void KPConfigManager::SetFileName(const char* name)
{
    std::lock_guard<std::mutex> guard(settings_lock_);
    file_name_ = (name && *name) ? name : kDefaultFileName;
}

ESL_String KPConfigManager::GetFileName() const
{
    std::lock_guard<std::mutex> guard(settings_lock_);
    return ESL_String(file_name_.c_str());
}

void KPConfigManager::SetAudio(KPAudioTones* audio)
{
    // Not a setting of the file: no accessor, so nothing is marked.
    audio_info& a = Section<audio_info>();
    a.LockWrite();
    a.audio = audio;
    a.Unlock();
    general_info& g = Section<general_info>();
    g.LockWrite();
    g.audio = audio;
    g.Unlock();
}

void KPConfigManager::SetPhoneState(std::function<int()> state)
{
    std::lock_guard<std::mutex> guard(settings_lock_);
    phone_state_ = std::move(state);
}

void KPConfigManager::Init()
{
    MakeSerialNumber();
    ReadConfig();
    save_thread_->start();
    started_ = true;
}

void KPConfigManager::Shutdown()
{
    if (!started_)
        return;
    started_ = false;
    save_thread_->stop_and_wait();
}

bool KPConfigManager::MakeSerialNumber()
{
    // The engine has no hardware address of its own.
    static const unsigned char address[6] = {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00};
    ESL_String serial;
    for (unsigned char byte : address)
    {
        ESL_String digits;
        digits.format("%02X", byte);
        serial += digits;
    }
    {
        std::lock_guard<std::mutex> guard(settings_lock_);
        serial_number_ = serial;
    }
    info("Our S/N: %s", serial.c_str());
    return true;
}

ESL_String KPConfigManager::GetSerialNumber() const
{
    std::lock_guard<std::mutex> guard(settings_lock_);
    return ESL_String(serial_number_.c_str());
}

ESL_String KPConfigManager::GetIdentitySuffix() const
{
    return identity_suffix_;
}

void KPConfigManager::BeginUpdate(int index)
{
    if (index == 0)
        save_thread_->BeginUpdate();
}

void KPConfigManager::EndUpdate(int index)
{
    if (index == 0)
        save_thread_->EndUpdate();
}

size_t KPConfigManager::LoadConfig(char* buffer, size_t size)
{
    const ESL_String name = GetFileName();
    FILE* file = fopen(name.c_str(), "rb");
    if (!file)
    {
        error("LoadConfig: can't open %s", name.c_str());
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    const size_t count = fread(buffer, 1, size, file);
    fclose(file);
    info("LoadConfig: %d bytes read from %s", static_cast<int>(count), name.c_str());
    return count;
}

bool KPConfigManager::SaveConfig(const char* buffer, size_t length)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const ESL_String name = GetFileName();
    ESL_String temporary(name.c_str());
    temporary += ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file)
    {
        error("SaveConfig: can't open %s", name.c_str());
        return false;
    }
    bool written = fwrite(buffer, 1, length, file) == length;
    written = fflush(file) == 0 && written;
    written = fclose(file) == 0 && written;
    if (!written || rename(temporary.c_str(), name.c_str()) != 0)
    {
        remove(temporary.c_str());
        error("SaveConfig: can't write %s", name.c_str());
        return false;
    }
    info("SaveConfig: %d bytes written to %s", static_cast<int>(length), name.c_str());
    return true;
}

ESL_String KPConfigManager::FormatConfig()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ESL_String out;
    {
        net_configReadAccessor net(*this);
        append_section(out, *net);
    }
    {
        sip_configReadAccessor sip(*this);
        append_section(out, *sip);
    }
    {
        audio_infoReadAccessor audio(*this);
        append_section(out, *audio);
    }
    {
        general_infoReadAccessor general(*this);
        append_section(out, *general);
    }
    out += "\n[KPH7_CONFIG]\n";
    ConfigValue::AppendText(out, "SERIAL_NO", GetSerialNumber().c_str());
    return out;
}

bool KPConfigManager::WriteConfig(int index)
{
    if (index != 0)
        return true;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const ESL_String text = FormatConfig();
    return SaveConfig(text.c_str(), text.length());
}

void KPConfigManager::ReadConfig()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const size_t count = LoadConfig(file_buffer_.data(), file_buffer_.size());
    KPConfigParser parser(file_buffer_.data(), count);
    read_net(parser);
    read_sip(parser);
    read_audio(parser);
    read_general(parser);
    // The read itself is neither a change to save nor a reason to restart.
    CheckReboot();
    SetChanged(false, 0);
}

void KPConfigManager::read_net(KPConfigParser& parser)
{
    net_configWriteAccessor net(*this);
    parser.SelectSection(net_config::kSection);
    parser.ReadString(net->domain, "DOMAIN", nullptr);
    parser.ReadString(net->stun_server, "STUN_SERVER", nullptr);
    net->stun_server_port = read_u16(parser, "STUN_SERVER_PORT", 3478, kPort);
    net->use_dhcp = parser.ReadBool("USE_DHCP", true);
    parser.ReadString(net->ip_addr, "IP_ADDR", nullptr);
    parser.ReadString(net->subnet_mask, "SUBNET_MASK", nullptr);
    parser.ReadString(net->default_gateway, "DEFAULT_GATEWAY", nullptr);
    parser.ReadString(net->host_name, "HOST_NAME", nullptr);
    parser.ReadString(net->primary_dns, "PRIMARY_DNS", nullptr);
    parser.ReadString(net->secondary_dns, "SECONDARY_DNS", nullptr);
    parser.ReadString(net->sntp_server_addr, "SNTP_SERVER_ADDR", nullptr);
    parser.ReadString(net->tftp_server_addr, "TFTP_SERVER_ADDR", nullptr);
    net->dscp_setting = read_int(parser, "DSCP_SETTING", 0, kDscp);
    parser.ReadString(net->tftp_cfg_dir, "TFTP_CFG_DIR", "KIPB");
    parser.ReadString(net->prev_ip, "PREV_IP", nullptr);
    net->stun_sip_binding = read_int(parser, "STUN_SIP_BINDING", 0);
    net->stun_rtp_binding = read_int(parser, "STUN_RTP_BINDING", 0);
}

void KPConfigManager::read_sip(KPConfigParser& parser)
{
    const ESL_String serial = GetSerialNumber();
    sip_configWriteAccessor sip(*this);
    parser.SelectSection(sip_config::kSection);
    sip->phone_sip_port = read_u16(parser, "PHONE_SIP_PORT", 5060, kPort);
    sip->rtp_start_port = read_u16(parser, "RTP_START_PORT", 33000, kPort);
    parser.ReadString(sip->device_id, "DEVICE_ID", serial.c_str());
    parser.ReadString(sip->display_name, "DISPLAY_NAME", nullptr);
    sip->use_proxy = parser.ReadBool("USE_PROXY", true);
    sip->register_w_proxy = parser.ReadBool("REGISTER_W_PROXY", true);
    parser.ReadString(sip->proxy_addr, "PROXY_ADDR", nullptr);
    sip->proxy_port = read_u16(parser, "PROXY_PORT", 5060, kPort);
    parser.ReadString(sip->registrar_addr, "REGISTRAR_ADDR", nullptr);
    sip->registrar_port = read_u16(parser, "REGISTRAR_PORT", 5060, kPort);
    sip->registration_expires = read_u16(parser, "REGISTRATION_EXPIRES", 3600, kSeconds);
    sip->backup_reg_expires = read_u16(parser, "BACKUP_REG_EXPIRES", sip->registration_expires, kSeconds);
    sip->session_expires = read_u16(parser, "SESSION_EXPIRES", 1800, kU16);
    sip->subscription_expires = read_u16(parser, "SUBSCRIPTION_EXPIRES", 3600, kU16);
    parser.ReadString(sip->call_park_extension, "CALL_PARK_EXTENSION", "*7");
    parser.ReadString(sip->page_extension, "PAGE_EXTENSION", "*4");
    sip->fwd_condition = read_int(parser, "FWD_CONDITION", 0);
    parser.ReadString(sip->fwd_address, "FWD_ADDRESS", nullptr);
    sip->mute_status = parser.ReadBool("MUTE_STATUS", false);
    sip->dnd_status = parser.ReadBool("DND_STATUS", false);
    sip->dns_lookup = parser.ReadBool("DNS_LOOKUP", true);
    sip->encryption = read_int(parser, "ENCRYPTION", 1, kEncryption);
    parser.ReadString(sip->page_server_addr, "PAGE_SERVER_ADDR", nullptr);
    sip->page_mode = read_int(parser, "PAGE_MODE", 0);
    parser.ReadString(sip->backup_proxy_addr, "BACKUP_PROXY_ADDR", nullptr);
    sip->backup_proxy_port = read_u16(parser, "BACKUP_PROXY_PORT", 5060, kPort);
    sip->register_w_backup_proxy = parser.ReadBool("REGISTER_W_BACKUP_PROXY", false);
    sip->sip_invite_retrans = read_int(parser, "SIP_INVITE_RETRANS", 6, kRetransmissions);
    sip->sip_non_invite_retrans = read_int(parser, "SIP_NON_INVITE_RETRANS", 10, kRetransmissions);
    sip->inb_im_enabled = parser.ReadBool("INB_IM_ENABLED", false);
}

void KPConfigManager::read_audio(KPConfigParser& parser)
{
    audio_infoWriteAccessor audio(*this);
    parser.SelectSection(audio_info::kSection);
    audio->SetExtRingTone(read_int(parser, "EXT_RING_TONE", 0));
    parser.ReadString(audio->ext_cust_ring, "EXT_CUST_RING", nullptr);
    audio->SetIntRingTone(read_int(parser, "INT_RING_TONE", 0));
    parser.ReadString(audio->int_cust_ring, "INT_CUST_RING", nullptr);
    audio->SetRingTone2(read_int(parser, "RING_TONE2", 0));
    parser.ReadString(audio->cust_ring2, "CUST_RING2", nullptr);
    audio->SetKeyClick(read_int(parser, "KEY_CLICK", 0));
    audio->hold_tone = read_int(parser, "HOLD_TONE", 0);
    // codec indexes audio_payload: a negative value is as unknown as 4.
    audio->codec = read_int(parser, "CODEC", 0, kCodec);
    {
        sip_configWriteAccessor sip(*this);
        sip->media.RebuildFormatList(audio->codec);
    }
    audio->distinctive_ring = parser.ReadBool("DISTINCTIVE_RING", true);
    audio->accept_url = parser.ReadBool("ACCEPT_URL", false);
    parser.ReadString(audio->sound_url, "SOUND_URL", "");
    audio->rec_Spkr = parser.ReadBool("rec_Spkr", false);
    audio->rec_Mic = parser.ReadBool("rec_Mic", false);
}

void KPConfigManager::read_general(KPConfigParser& parser)
{
    general_infoWriteAccessor general(*this);
    parser.SelectSection(general_info::kSection);
    ESL_String country;
    parser.ReadString(country, "COUNTRY", "USA");
    general->SetCountry(country.c_str());
}

bool KPConfigManager::CheckReboot()
{
    // No manager lock: the accessors take the save thread's monitor, which
    // comes before the manager lock.
    bool reboot = false;
    {
        net_configWriteAccessor net(*this);
        if (net->IsModified())
        {
            info("CheckReboot: net_config ***");
            net->ClearModified();
            reboot = true;
        }
    }
    {
        sip_configWriteAccessor sip(*this);
        if (sip->IsModified())
        {
            sip->ClearModified();
            std::function<int()> state;
            {
                std::lock_guard<std::mutex> settings(settings_lock_);
                state = phone_state_;
            }
            // A SIP change early in the start is taken up by the start itself.
            if (state && state() >= kStartSipRegistrState)
            {
                info("CheckReboot: sip_config ***");
                reboot = true;
            }
        }
    }
    {
        general_infoWriteAccessor general(*this);
        if (general->IsModified())
        {
            info("CheckReboot: general_info ***");
            general->ClearModified();
            reboot = true;
        }
    }
    {
        audio_infoWriteAccessor audio(*this);
        if (audio->IsModified())
        {
            info("CheckReboot: audio_info ***");
            audio->ClearModified();
            reboot = true;
        }
    }
    return reboot;
}

int KPConfigManager::TftpLookup()
{
    ESL_String server;
    ESL_String common_file;
    {
        net_configReadAccessor net(*this);
        server = net->tftp_server_addr.length() == 0 ? net->alt_tftp_server.c_str() : net->tftp_server_addr.c_str();
        common_file = net->common_file.c_str();
    }
    info("TFTP lookup: %s", server.c_str());
    std::unique_ptr<TFTPClient> client;
    try
    {
        client = std::make_unique<TFTPClient>(server.c_str());
    }
    catch (const ESL_Exception& e)
    {
        error("TFTP error: %s", e.what());
        return -1;
    }

    // One save after both files, not one per section.
    BeginUpdate(0);
    std::optional<net_config> before;
    {
        net_configReadAccessor net(*this);
        before.emplace(*net);
    }
    int result = ApplyTftpConfig(*client, common_file.c_str(), true);
    if (result != TFTPClient::kNoAnswer)
    {
        ESL_String serial_file;
        {
            net_configReadAccessor net(*this);
            serial_file = net->tftp_cfg_dir.c_str();
        }
        serial_file += "/";
        serial_file += GetSerialNumber();
        serial_file += ".cfg";
        result = ApplyTftpConfig(*client, serial_file.c_str(), true);

        net_configWriteAccessor net(*this);
        // A download that changed nothing, or put back what it changed,
        // forces no restart.
        if (!CompareRecords(*net, *before).changed)
            net->ClearModified();
    }
    client.reset();
    EndUpdate(0);
    return result;
}

int KPConfigManager::ApplyTftpConfig(TFTPClient& client, const char* name, bool apply_audio)
{
    char* data = nullptr;
    int length = 0;
    const int result = client.ReadFile(name, &data, &length, TFTPClient::kNetAscii);
    if (result != TFTPClient::kOk)
    {
        error("TFTP: error %d reading from %s", result, name);
        free(data);
        return result;
    }
    info("TFTP: %d bytes read from %s", length, name);
    KPConfigParser parser(data, static_cast<size_t>(length));
    if (parser.SelectSection(net_config::kSection) != 0)
        apply_net(parser);
    if (parser.SelectSection(sip_config::kSection) != 0)
        apply_sip(parser);
    if (parser.SelectSection(audio_info::kSection) != 0)
        apply_audio_info(parser, apply_audio);
    if (apply_audio && parser.SelectSection(general_info::kSection) != 0)
    {
        general_infoWriteAccessor general(*this);
        ESL_String country;
        parser.ReadString(country, "COUNTRY", "");
        if (country.length() != 0)
            general->SetCountry(country.c_str());
    }
    free(data);
    return TFTPClient::kOk;
}

// Every key of a downloaded section defaults to the field's current value:
// a key the file lacks changes nothing.
void KPConfigManager::apply_net(KPConfigParser& parser)
{
    net_configWriteAccessor net(*this);
    net->use_dhcp = parser.ReadBool("USE_DHCP", net->use_dhcp);
    if (!net->use_dhcp)
    {
        parser.ReadString(net->ip_addr, "IP_ADDR", nullptr);
        parser.ReadString(net->subnet_mask, "SUBNET_MASK", nullptr);
        parser.ReadString(net->default_gateway, "DEFAULT_GATEWAY", nullptr);
        parser.ReadString(net->host_name, "HOST_NAME", nullptr);
        parser.ReadString(net->domain, "DOMAIN", nullptr);
        parser.ReadString(net->primary_dns, "PRIMARY_DNS", nullptr);
        parser.ReadString(net->secondary_dns, "SECONDARY_DNS", nullptr);
    }
    parser.ReadString(net->sntp_server_addr, "SNTP_SERVER_ADDR", nullptr);
    parser.ReadString(net->tftp_server_addr, "TFTP_SERVER_ADDR", nullptr);
    parser.ReadString(net->tftp_cfg_dir, "TFTP_CFG_DIR", nullptr);
    net->dscp_setting = read_int(parser, "DSCP_SETTING", net->dscp_setting, kDscp);
    parser.ReadString(net->stun_server, "STUN_SERVER", nullptr);
    net->stun_server_port = read_u16(parser, "STUN_SERVER_PORT", net->stun_server_port, kPort);
    net->stun_sip_binding = read_int(parser, "STUN_SIP_BINDING", net->stun_sip_binding);
    net->stun_rtp_binding = read_int(parser, "STUN_RTP_BINDING", net->stun_rtp_binding);
    if (net->stun_sip_binding != 0 && net->stun_sip_binding != 1)
        net->stun_sip_binding = 0;
    if (net->stun_rtp_binding != 0 && net->stun_rtp_binding != 1)
        net->stun_rtp_binding = 0;
}

void KPConfigManager::apply_sip(KPConfigParser& parser)
{
    sip_configWriteAccessor sip(*this);
    sip->phone_sip_port = read_u16(parser, "PHONE_SIP_PORT", sip->phone_sip_port, kPort);
    sip->rtp_start_port = read_u16(parser, "RTP_START_PORT", sip->rtp_start_port, kPort);
    parser.ReadString(sip->device_id, "DEVICE_ID", nullptr);
    parser.ReadString(sip->display_name, "DISPLAY_NAME", nullptr);
    sip->use_proxy = parser.ReadBool("USE_PROXY", sip->use_proxy);
    sip->register_w_proxy = parser.ReadBool("REGISTER_W_PROXY", sip->register_w_proxy);
    sip->proxy_port = read_u16(parser, "PROXY_PORT", sip->proxy_port, kPort);
    // A dotted address is the proxy; a name is resolved at registration
    // and the address in use stays until then.
    ESL_String proxy;
    parser.ReadString(proxy, "PROXY_ADDR", "");
    if (proxy.length() != 0)
    {
        if (QvInetAddr(proxy.c_str()) != INADDR_NONE_HOST)
        {
            sip->proxy_addr = proxy.c_str();
            sip->proxy_host_name = "";
        }
        else
        {
            sip->proxy_host_name = proxy.c_str();
        }
    }
    parser.ReadString(sip->registrar_addr, "REGISTRAR_ADDR", nullptr);
    sip->registrar_port = read_u16(parser, "REGISTRAR_PORT", sip->registrar_port, kPort);
    sip->dns_lookup = parser.ReadBool("DNS_LOOKUP", sip->dns_lookup);
    sip->encryption = read_int(parser, "ENCRYPTION", sip->encryption, kEncryption);
    sip->registration_expires = read_u16(parser, "REGISTRATION_EXPIRES", sip->registration_expires, kSeconds);
    sip->backup_reg_expires = read_u16(parser, "BACKUP_REG_EXPIRES", sip->backup_reg_expires, kSeconds);
    sip->session_expires = read_u16(parser, "SESSION_EXPIRES", sip->session_expires, kU16);
    sip->subscription_expires = read_u16(parser, "SUBSCRIPTION_EXPIRES", sip->subscription_expires, kU16);
    parser.ReadString(sip->call_park_extension, "CALL_PARK_EXTENSION", nullptr);
    parser.ReadString(sip->page_extension, "PAGE_EXTENSION", nullptr);
    sip->fwd_condition = read_int(parser, "FWD_CONDITION", sip->fwd_condition);
    parser.ReadString(sip->fwd_address, "FWD_ADDRESS", nullptr);
    parser.ReadString(sip->page_server_addr, "PAGE_SERVER_ADDR", nullptr);
    sip->page_mode = read_int(parser, "PAGE_MODE", sip->page_mode);
    parser.ReadString(sip->backup_proxy_addr, "BACKUP_PROXY_ADDR", nullptr);
    sip->backup_proxy_port = read_u16(parser, "BACKUP_PROXY_PORT", sip->backup_proxy_port, kPort);
    sip->register_w_backup_proxy = parser.ReadBool("REGISTER_W_BACKUP_PROXY", sip->register_w_backup_proxy);
    sip->sip_invite_retrans = read_int(parser, "SIP_INVITE_RETRANS", sip->sip_invite_retrans, kRetransmissions);
    sip->sip_non_invite_retrans = read_int(parser, "SIP_NON_INVITE_RETRANS", sip->sip_non_invite_retrans, kRetransmissions);
    sip->inb_im_enabled = parser.ReadBool("INB_IM_ENABLED", sip->inb_im_enabled);
    // MUTE_STATUS and DND_STATUS are the user's, never the server's.
}

void KPConfigManager::apply_audio_info(KPConfigParser& parser, bool apply_audio)
{
    audio_infoWriteAccessor audio(*this);
    if (apply_audio)
    {
        audio->SetExtRingTone(read_int(parser, "EXT_RING_TONE", audio->ext_ring_tone));
        parser.ReadString(audio->ext_cust_ring, "EXT_CUST_RING", nullptr);
        audio->SetIntRingTone(read_int(parser, "INT_RING_TONE", audio->int_ring_tone));
        parser.ReadString(audio->int_cust_ring, "INT_CUST_RING", nullptr);
        audio->SetRingTone2(read_int(parser, "RING_TONE2", audio->ring_tone2));
        parser.ReadString(audio->cust_ring2, "CUST_RING2", nullptr);
        audio->SetKeyClick(read_int(parser, "KEY_CLICK", audio->key_click));
        audio->hold_tone = read_int(parser, "HOLD_TONE", audio->hold_tone);
        audio->distinctive_ring = parser.ReadBool("DISTINCTIVE_RING", audio->distinctive_ring);
        audio->accept_url = parser.ReadBool("ACCEPT_URL", audio->accept_url);
    }
    audio->codec = read_int(parser, "CODEC", audio->codec, kCodec);
    {
        sip_configWriteAccessor sip(*this);
        sip->media.RebuildFormatList(audio->codec);
    }
    parser.ReadString(audio->sound_url, "SOUND_URL", nullptr);
    // rec_Spkr and rec_Mic are the user's, never the server's.
}

int KPConfigManager::ResolveProxy()
{
    KLog log(GetDebugGroup(DG_KPH7phone));
    proxy_list_.Clear();
    ESL_String host;
    bool dns_lookup = false;
    ESL_UINT16 port = 0;
    {
        sip_configReadAccessor sip(*this);
        host = sip->proxy_host_name.c_str();
        dns_lookup = sip->dns_lookup;
        port = sip->proxy_port;
    }
    if (host.length() == 0)
    {
        proxy_list_.First();
        return 0;
    }

    log.info("Resolving %s", host.c_str());
    log.info("Getting proxy_addr from DNS...");
    const DnsSrvLookupFunction lookup = GetDnsSrvLookup();
    if (lookup == &DnsSrvLookup)
        DnsSrvLookupInto(proxy_list_, "sip", "udp", host.c_str());
    else
        lookup("sip", "udp", host.c_str());
    size_t found = proxy_list_.Count();
    log.info("DNS complete: got %d records", static_cast<int>(found));
    // Without DNS_LOOKUP the records are not used and the host look-up
    // decides.
    if (!dns_lookup)
    {
        proxy_list_.Clear();
        found = 0;
    }

    if (found == 0)
    {
        log.info("Trying to resolve as host name...");
        DWORD address = 0;
        const bool resolved = QvResolveHostIPv4(host.c_str(), &address) == 0;
        log.info("Back from gethostbyname");
        if (resolved)
        {
            char dotted[16];
            snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu,
                     (address >> 8) & 0xFFu, address & 0xFFu);
            log.info("Resolved as %s:%d", dotted, port);
            proxy_list_.Add(dotted, port);
        }
        else
        {
            log.error("Resolve failed");
        }
    }
    proxy_list_.First();
    return static_cast<int>(proxy_list_.Count());
}

void KPConfigManager::ApplyCurrentProxy()
{
    const std::optional<KPProxyCandidate> current = proxy_list_.Current();
    if (!current)
        return;
    sip_configWriteAccessor sip(*this);
    sip->proxy_addr = current->address.c_str();
    sip->proxy_port = current->port;
}

} // namespace KP
