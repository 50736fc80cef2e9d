/*
 * Builds the toolkit's default records for the SIP profiles from configuration and addressing, and
 * keeps two sets: profiles_, changed under lock_, and published_, copies guarded by
 * published_lock_. The constructor runs InitProfile and Publish for each index. InitProfile fills
 * the headers through SetHeaders and adds the SDP body of CreateDefaultBody, whose media lines
 * come from FormMediaList. The Update methods change a working record and publish it again;
 * CopyProfile reads only published records. Failures while building or forming media throw
 * TSipError, while updates and getters log them and report through their result.
 */
#include "profile_manager.h"

#include <cstdio>
#include <string>
#include <utility>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Groups.h"
#include "TSipError.h"
#include "sdf/sdf_body.h"
#include "sdf/sdf_list.h"

namespace
{
constexpr const char* kSourceFile = "profile_manager.cpp";
constexpr const char* kUserAgentProduct = "Kovrin Windows Softphone";
constexpr const char* kAllowedMethods[] = {"INVITE",   "BYE",    "CANCEL",  "ACK",  "OPTIONS",
                                           "REGISTER", "NOTIFY", "MESSAGE", "REFER"};

// The line comes from the caller's __LINE__, so the report names the failed step and not this
// helper.
[[noreturn]] void Throw(int line, const char* message)
{
    throw TSipError(kSourceFile, line, message);
}

// Free function of the media lists; it gives back the list's reference to a media line.
void FreeMedia(Sdf_ty_pvoid media)
{
    sip_freeSdpMedia(static_cast<SdpMedia*>(media));
}

void FreeText(Sdf_ty_pvoid text)
{
    sdf_memfree(text);
}

// The "a=keymgmt-data:" line of a MIKEY text: a base64 text ends in '='
// padding, which the line leaves out, and a copied text may end in a line
// break or blanks.
std::string KeyDataLine(const char* mikey)
{
    // Example: "QUJD==" followed by a line break becomes "a=keymgmt-data:QUJD". The loop stops at
    // the colon at the latest, so the prefix survives an empty text.
    std::string line = std::string("a=keymgmt-data:") + mikey;
    while (!line.empty() && (line.back() == '=' || line.back() == '\r' || line.back() == '\n' ||
                             line.back() == ' '))
        line.pop_back();
    return line;
}

// Appends a copy of text to a list of sdf_memget texts.
bool AppendLine(Sdf_ty_slist* list, const std::string& text, Sdf_st_error* err)
{
    Sdf_ty_s8bit* copy = sdf_strdup(text.c_str());
    if (!copy || !sdf_listAppend(list, copy, err))
    {
        // The list did not take the copy, so it is still this function's to free; after a
        // successful append the list frees it through FreeText.
        sdf_memfree(copy);
        return false;
    }
    return true;
}

// Owns an attribute-line list for its scope.
struct LineList
{
    Sdf_ty_slist list{};
    LineList() { sdf_listInit(&list, FreeText, nullptr); }
    ~LineList() { sdf_listDeleteAll(&list, nullptr); }
    // Two owners of one list would free its texts twice.
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;
};
} // namespace

KPProfileManager::KPProfileManager(KP::KPConfigManager& config, KPProfileAddressing addressing)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), config_(config), addressing_(std::move(addressing))
{
    try
    {
        for (int index = 0; index < kProfileCount; ++index)
        {
            InitProfile(index);
            Publish(index);
        }
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the records built
        // so far are freed here.
        for (Sdf_st_initData*& profile : profiles_)
        {
            sdf_ivk_uaFreeInitData(profile);
            profile = nullptr;
        }
        for (Sdf_st_initData*& profile : published_)
        {
            sdf_ivk_uaFreeInitData(profile);
            profile = nullptr;
        }
        throw;
    }
}

KPProfileManager::~KPProfileManager()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (Sdf_st_initData*& profile : profiles_)
    {
        sdf_ivk_uaFreeInitData(profile);
        profile = nullptr;
    }
    // Taken after lock_, the same order as in an update that publishes; the reverse order
    // elsewhere could deadlock.
    std::lock_guard<std::mutex> published(published_lock_);
    for (Sdf_st_initData*& profile : published_)
    {
        sdf_ivk_uaFreeInitData(profile);
        profile = nullptr;
    }
}

// Replaces the published record of index with a fresh clone of the working one. Callers that
// change a record hold lock_, so the clone sees no half-made change.
void KPProfileManager::Publish(int index)
{
    Sdf_st_initData* copy = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaInitInitData(&copy, &err) || !sdf_ivk_uaCloneInitData(copy, profiles_[index], &err))
    {
        // The record published before stays in place, and CopyProfile goes on giving it out.
        sdf_ivk_uaFreeInitData(copy);
        error("Cannot copy profile %d.", index);
        return;
    }
    {
        // The slow clone is already done, so a reader waits only for this swap of two pointers.
        std::lock_guard<std::mutex> guard(published_lock_);
        std::swap(copy, published_[index]);
    }
    // After the swap copy holds the replaced record. No reader can still use it, as they clone
    // under the lock.
    sdf_ivk_uaFreeInitData(copy);
}

// Gives the caller a record of its own, to be freed with sdf_ivk_uaFreeInitData, or null when the
// index is out of range, nothing is published or the copy fails. It takes only published_lock_, so
// it does not wait for an update holding lock_.
Sdf_st_initData* KPProfileManager::CopyProfile(int index)
{
    if (index < 0 || index >= kProfileCount)
        return nullptr;
    Sdf_st_initData* copy = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaInitInitData(&copy, &err))
        return nullptr;
    bool copied = false;
    {
        std::lock_guard<std::mutex> guard(published_lock_);
        // Cloned under the lock, because Publish frees the old record as soon as it has swapped it
        // out.
        copied = published_[index] && sdf_ivk_uaCloneInitData(copy, published_[index], &err);
    }
    if (!copied)
    {
        sdf_ivk_uaFreeInitData(copy);
        return nullptr;
    }
    return copy;
}

// Returns the working record itself, not a copy, or null for an index out of range. It takes no
// lock: a caller must hold lock_ for as long as it uses the record, as the update and address
// methods do.
Sdf_st_initData* KPProfileManager::GetProfile(int index)
{
    if (index < 0 || index >= kProfileCount)
        return nullptr;
    return profiles_[index];
}

// Builds the record completely before storing it, so a failure leaves profiles_[index] as it was.
void KPProfileManager::InitProfile(int index)
{
    Sdf_st_error err{};
    Sdf_st_initData* profile = nullptr;
    if (!sdf_ivk_uaInitInitData(&profile, &err))
    {
        error("Cannot init profile.");
        Throw(__LINE__, "Cannot init profile.");
    }
    // Until it becomes the profile of its index, the record is this
    // function's; every failure below gives it back.
    struct Owner
    {
        Sdf_st_initData* record;
        ~Owner() { sdf_ivk_uaFreeInitData(record); }
    } owner{profile};
    // The line is a parameter because __LINE__ inside the lambda would name the lambda for every
    // failure.
    auto check = [this](bool done, int line, const char* text) {
        if (!done)
        {
            error("%s", text);
            Throw(line, text);
        }
    };

    check(sdf_ivk_uaSetDefaultTag(profile, "kipb", &err), __LINE__, "Cannot sdf_ivk_uaSetDefaultTag.");
    SetHeaders(profile, index);

    // After the headers: the body takes the configuration's read lock again.
    SipMsgBody* body = CreateDefaultBody(index);
    if (!body)
        Throw(__LINE__, "Cannot create default body.");
    const bool added = sdf_ivk_uaAddDefaultMsgBody(profile, body, &err);
    // Given back whether or not the add succeeded, and before the throw, since Owner covers only
    // the profile.
    sip_freeSipMsgBody(body);
    if (!added)
        Throw(__LINE__, "Cannot sdf_ivk_uaAddDefaultMsgBody.");

    // Clears the owner first, or its destructor would free the record now kept in profiles_.
    owner.record = nullptr;
    profiles_[index] = profile;
}

// From, Contact, transport, proxy, registrar, Call-ID generator and the
// default headers, under the read locks of SIP_CONFIG and NET_CONFIG.
void KPProfileManager::SetHeaders(Sdf_st_initData* profile, int index)
{
    KP::sip_configReadAccessor sip(config_);
    KP::net_configReadAccessor net(config_);
    Sdf_st_error err{};
    auto check = [this](bool done, int line, const char* text) {
        if (!done)
        {
            error("%s", text);
            Throw(line, text);
        }
    };

    const std::string device = sip->device_id.c_str();
    // With STUN the phone names itself by its public address and port, otherwise by its local
    // address and the configured SIP port.
    const std::string host = addressing_.use_stun ? addressing_.public_address.c_str()
                                                  : addressing_.local_sip_address.c_str();
    const ESL_UINT16 contact_port = addressing_.use_stun ? addressing_.public_port
                                                         : sip->phone_sip_port;
    const bool has_proxy = sip->proxy_addr.length() != 0;
    const bool has_registrar = sip->registrar_addr.length() != 0;
    const bool has_backup = sip->backup_proxy_addr.length() != 0;

    // The device at the phone's own host is the fallback; the branches below replace host and port
    // together.
    std::string from = device + "@" + host;
    ESL_UINT16 from_port = contact_port;
    // Index 3 takes the registrar, or the proxy when there is no registrar. With device 200,
    // registrar "reg" and port 5070, From becomes 200@reg with port 5070. Index 4 takes the backup
    // proxy in the same way.
    if (index == 3 && (has_proxy || has_registrar))
    {
        from = device + "@" + (has_registrar ? sip->registrar_addr.c_str() : sip->proxy_addr.c_str());
        from_port = has_registrar ? sip->registrar_port : sip->proxy_port;
    }
    else if (index == 4 && has_backup)
    {
        from = device + "@" + sip->backup_proxy_addr.c_str();
        from_port = sip->backup_proxy_port;
    }
    // A configured domain overrides the host chosen above for every index, but from_port keeps the
    // port of that choice.
    if (net->domain.length() != 0)
        from = device + "@" + net->domain.c_str();

    // The quotes are part of the display name handed to the toolkit; an empty name falls back to
    // the device ID.
    const std::string display =
        "\"" + std::string(sip->display_name.length() == 0 ? device : sip->display_name.c_str()) + "\"";
    check(sdf_ivk_uaSetDefaultFrom(profile, display.c_str(), from.c_str(), from_port, "sip", &err),
          __LINE__, "Cannot sdf_ivk_uaSetDefaultFrom.");

    // This text is only for the log and the client program; the toolkit gets the parts separately.
    char contact_text[512];
    bool contact_set = false;
    // Without a proxy, a device ID equal to the serial number gives a Contact without a user part,
    // "sip:host:port"; otherwise it is "sip:device@host:port".
    if (!has_proxy && device == config_.GetSerialNumber().c_str())
    {
        std::snprintf(contact_text, sizeof contact_text, "sip:%s:%d", host.c_str(), contact_port);
        contact_set = sdf_ivk_uaAddDefaultContact(profile, "", host.c_str(), contact_port, "sip", &err);
    }
    else
    {
        std::snprintf(contact_text, sizeof contact_text, "sip:%s@%s:%d", device.c_str(), host.c_str(),
                      contact_port);
        const std::string address = device + "@" + host;
        contact_set = sdf_ivk_uaAddDefaultContact(profile, device.c_str(), address.c_str(),
                                                  contact_port, "sip", &err);
    }
    check(contact_set, __LINE__, "Cannot sdf_ivk_uaAddDefaultContact.");
    if (index == 3)
    {
        info("Contact for the client program: %s", contact_text);
        // Called with both configuration read locks held, so the callback must not wait for a
        // change of that configuration.
        if (addressing_.set_contact_text)
            addressing_.set_contact_text(contact_text);
    }

    // The local address and port even with STUN: the public ones appear in From and Contact, but
    // are not the phone's own.
    check(sdf_ivk_uaSetDefaultTransport(profile, addressing_.local_sip_address.c_str(),
                                        sip->phone_sip_port, &err),
          __LINE__, "Cannot sdf_ivk_uaSetDefaultTransport.");

    // Indexes 0 to 3 share the main proxy and index 4 has the backup; with none configured, no
    // outbound proxy is set.
    if (index < 4 && has_proxy)
        check(sdf_ivk_uaSetDefaultOutboundProxy(profile, sip->proxy_addr.c_str(), sip->proxy_port, &err),
              __LINE__, "Cannot sdf_ivk_uaSetDefaultOutboundProxy.");
    else if (index == 4 && has_backup)
        check(sdf_ivk_uaSetDefaultOutboundProxy(profile, sip->backup_proxy_addr.c_str(),
                                                sip->backup_proxy_port, &err),
              __LINE__, "Cannot sdf_ivk_uaSetDefaultOutboundProxy for backup.");

    // The proxy stands in for a missing registrar, with its own port. Index 4 uses the backup
    // proxy as registrar too, and gets none without it.
    if (index < 4 && (has_registrar || has_proxy))
        check(sdf_ivk_uaSetDefaultRegistrar(
                  profile, has_registrar ? sip->registrar_addr.c_str() : sip->proxy_addr.c_str(),
                  has_registrar ? sip->registrar_port : sip->proxy_port, &err),
              __LINE__, "Cannot sdf_ivk_uaSetDefaultRegistrar.");
    else if (index == 4 && has_backup)
        check(sdf_ivk_uaSetDefaultRegistrar(profile, sip->backup_proxy_addr.c_str(),
                                            sip->backup_proxy_port, &err),
              __LINE__, "Cannot sdf_ivk_uaSetDefaultRegistrar.");

    check(sdf_ivk_uaSetDefaultCallIdGenerator(profile, nullptr, &err), __LINE__,
          "Cannot sdf_ivk_uaSetDefaultCallIdGenerator.");

    // One Allow header is added per method, rather than a single header with a list.
    for (const char* method : kAllowedMethods)
        check(sdf_ivk_uaAddDefaultHeader(profile, "Allow", method, Sdf_co_true, &err), __LINE__,
              "Cannot sdf_ivk_uaAddDefaultHeader.");

    char user_agent[256];
    // A product and suffix longer than 255 characters together are cut off, not written past the
    // buffer.
    std::snprintf(user_agent, sizeof user_agent, "%s %s", kUserAgentProduct,
                  config_.GetIdentitySuffix().c_str());
    if (index == 3)
    {
        info("User agent for the client program: %s", user_agent);
        if (addressing_.set_user_agent_text)
            addressing_.set_user_agent_text(user_agent);
    }
    check(sdf_ivk_uaAddDefaultHeader(profile, "User-Agent", user_agent, Sdf_co_true, &err), __LINE__,
          "Cannot sdf_ivk_uaAddDefaultHeader.");

}

// Writes the session part as text, lets the toolkit decode it, then inserts the media lines. The
// caller owns the returned body and frees it with sip_freeSipMsgBody.
SipMsgBody* KPProfileManager::CreateDefaultBody(int index)
{
    std::string text;
    ESL_UINT16 media_port = 0;
    {
        // This block limits the read lock to the session text, as FormMediaList takes the lock
        // itself. The port is copied out for use after it.
        KP::sip_configReadAccessor sip(config_);
        const KP::KPMediaTemplate& media = sip->media;
        const std::string local = addressing_.local_sip_address.c_str();
        // v=, o=, s=, the session connection and one time description; the
        // toolkit writes them in RFC 4566 order.
        text = "v=" + std::string(media.protocol_version.c_str()) + "\r\n";
        // For device 200, suffix abc, network type IN and address type IP4 this gives
        // "o=KIPA-200-abc 0 0 IN IP4 " and the local address; the zeros are session ID and
        // version.
        text += "o=KIPA-" + std::string(sip->device_id.c_str()) + "-" +
                config_.GetIdentitySuffix().c_str() + " 0 0 " + media.network_type.c_str() + " " +
                media.address_type.c_str() + " " + local + "\r\n";
        text += "s=" + std::string(media.session_name.c_str()) + "\r\n";
        text += "c=" + std::string(media.network_type.c_str()) + " " + media.address_type.c_str() +
                " " + local + "\r\n";
        // Zero start and stop times mean a session without time limits.
        text += "t=0 0\r\n";
        media_port = media.media_port;
    }
    Sdf_st_error err{};
    SdpMessage* sdp = nullptr;
    if (!sip_decodeSdpMessage(&sdp, text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &err))
        Throw(__LINE__, "Cannot form the SDP message.");

    Sdf_ty_slist list{};
    try
    {
        // The profile index serves as the media mode: 1 gives a secure line, 2 a plain and a
        // secure one, the others a plain one. Without a MIKEY text no key lines are added.
        FormMediaList(&list, index, media_port, nullptr);
    }
    catch (...)
    {
        sip_freeSdpMessage(sdp);
        throw;
    }
    diag("Media list size: %d", static_cast<int>(list.size));
    bool good = true;
    // Inserting at the list's own index keeps the order of the lines; the first failure ends the
    // loop, and the throw waits until list and message are freed.
    for (Sdf_ty_u32bit i = 0; good && i < list.size; ++i)
    {
        Sdf_ty_pvoid media = nullptr;
        good = sdf_listGetAt(&list, i, &media, &err) &&
               sdp_insertMediaAtIndex(sdp, static_cast<SdpMedia*>(media), i, &err);
    }
    // Drops only the list's references; the message holds its own to the inserted media.
    sdf_listDeleteAll(&list, nullptr);
    SipMsgBody* body = nullptr;
    if (good)
        good = sip_initSdpMsgBody(&body, sdp, &err);
    // This function's reference goes back whether or not the body was formed.
    sip_freeSdpMessage(sdp);
    if (!good)
        Throw(__LINE__, "Cannot form the default SDP body.");
    return body;
}

// Initialises the list and fills it with one media line, or two in mode 2. Afterwards the caller
// owns the list and empties it with sdf_listDeleteAll, which frees the media through FreeMedia.
// The MIKEY text counts only in mode 1 and may be null or empty.
void KPProfileManager::FormMediaList(Sdf_ty_slist* list, int mode, ESL_UINT16 port,
                                     const char* mikey)
{
    Sdf_st_error err{};
    if (!list || !sdf_listInit(list, FreeMedia, &err))
        Throw(__LINE__, "Cannot init the media list.");
    // Both lines of mode 2 are formed from these same attributes; the list is freed on return and
    // on a throw alike.
    LineList attributes;
    KP::sip_configReadAccessor sip(config_);
    const KP::KPMediaTemplate& media = sip->media;
    for (const ESL_String& line : media.attributes)
        if (!AppendLine(&attributes.list, line.c_str(), &err))
            Throw(__LINE__, "Cannot append an attribute line.");
    // Added in code after the configured attributes: 20 ms of audio per packet.
    if (!AppendLine(&attributes.list, "a=ptime:20", &err))
        Throw(__LINE__, "Cannot append an attribute line.");
    if (mode == 1 && mikey && *mikey)
    {
        const std::string data = KeyDataLine(mikey);
        if (!AppendLine(&attributes.list, "a=keymgmt-prot:MIKEY", &err) ||
            !AppendLine(&attributes.list, data, &err))
            Throw(__LINE__, "Cannot append an attribute line.");
        diag("%s", data.c_str());
    }

    // Forms one media line for the given port and transport and hands it to the list.
    auto form = [&](ESL_UINT16 line_port, const ESL_String& proto) {
        SdpMedia* line = nullptr;
        if (!sdf_ivk_uaFormSdpMedia(&line, media.media_type.c_str(), line_port, proto.c_str(),
                                    media.format_list.c_str(), &attributes.list, &err))
            Throw(__LINE__, "Cannot sdf_ivk_uaFormSdpMedia.");
        if (!sdf_listAppend(list, line, &err))
        {
            // A line the list refused still belongs to this lambda.
            sip_freeSdpMedia(line);
            Throw(__LINE__, "Cannot append the media.");
        }
    };
    form(port, mode == 1 ? media.secure_transport : media.plain_transport);
    // Mode 2 offers both transports, the plain line first; SDP lists media in order, so the order
    // of these calls shows in the message.
    if (mode == 2)
        form(media.media_port, media.secure_transport);
}

// Fills the same attribute lines as FormMediaList, but into a parameter record instead of finished
// media. The caller then owns the attribute list and the transport text. Key lines need both
// encrypted and a MIKEY text that is not empty.
void KPProfileManager::FormMediaParams(Sdf_st_mediaParams* params, bool encrypted, ESL_UINT16 port,
                                       const char* mikey)
{
    Sdf_st_error err{};
    if (!params || !sdf_listInit(&params->slAttributeLines, FreeText, &err))
        Throw(__LINE__, "Cannot init the attribute list.");
    // Set before anything below can throw, so the caller never finds an undefined pointer here.
    params->pTransportProfile = nullptr;
    params->dPort = port;
    auto append = [&](const std::string& line) {
        if (!AppendLine(&params->slAttributeLines, line, &err))
        {
            // Empties the list before the throw, so a failed call leaves the caller no lines to
            // free.
            sdf_listDeleteAll(&params->slAttributeLines, nullptr);
            Throw(__LINE__, "Cannot append an attribute line.");
        }
    };
    KP::sip_configReadAccessor sip(config_);
    for (const ESL_String& line : sip->media.attributes)
        append(line.c_str());
    append("a=ptime:20");
    if (encrypted && mikey && *mikey)
    {
        append("a=keymgmt-prot:MIKEY");
        append(KeyDataLine(mikey));
    }
    // A copy, since the configured string may change once the read lock ends with this function.
    params->pTransportProfile = sdf_strdup(encrypted ? sip->media.secure_transport.c_str()
                                                     : sip->media.plain_transport.c_str());
}

// Exchanges all media lines of a message for those of the list and leaves its session part alone.
// The list stays the caller's to free.
void KPProfileManager::ReplaceMedia(SdpMessage* sdp, Sdf_ty_slist* list)
{
    Sdf_st_error err{};
    Sdf_ty_u32bit count = 0;
    if (!sdp_getMediaCount(sdp, &count, &err))
        Throw(__LINE__, "Cannot sdp_getMediaCount.");
    diag("old Media list size: %d", static_cast<int>(count));
    // Deletes from the end, so the remaining indexes do not shift: with two lines, index 1 goes
    // first, then 0.
    while (count > 0)
    {
        if (!sdp_deleteMediaAtIndex(sdp, count - 1, &err))
            Throw(__LINE__, "Cannot sdp_deleteMediaAtIndex.");
        --count;
    }
    Sdf_ty_u32bit size = 0;
    if (!list || !sdf_listSizeOf(list, &size, &err))
        Throw(__LINE__, "Cannot sdf_listSizeOf.");
    for (Sdf_ty_u32bit i = 0; i < size; ++i)
    {
        Sdf_ty_pvoid media = nullptr;
        // The SDP takes a reference of its own; the list keeps its own.
        if (!sdf_listGetAt(list, i, &media, &err) ||
            !sdp_insertMediaAtIndex(sdp, static_cast<SdpMedia*>(media), i, &err))
            Throw(__LINE__, "Cannot sdp_insertMediaAtIndex.");
    }
    if (!sdp_getMediaCount(sdp, &count, &err))
        Throw(__LINE__, "Cannot sdp_getMediaCount.");
    diag("new Media list size: %d", static_cast<int>(count));
}

// Returns true when the address was set or there was none to set, false for an index out of range
// or a toolkit failure.
bool KPProfileManager::UpdateOutboundProxy(int index, const char* host, ESL_UINT16 port)
{
    // Held over both the change and Publish, so that two updates cannot publish in the wrong
    // order.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // No host means keep the present proxy: this counts as success, and nothing is published.
    if (!host)
    {
        warning("Skip proxy address update.");
        return true;
    }
    Sdf_st_error err{};
    if (!GetProfile(index) || !sdf_ivk_uaSetDefaultOutboundProxy(GetProfile(index), host, port, &err))
    {
        error("Cannot sdf_ivk_uaSetDefaultOutboundProxy.");
        return false;
    }
    // CopyProfile sees the new proxy only from here on; records copied earlier keep the old one.
    Publish(index);
    return true;
}

// Works as UpdateOutboundProxy does, for the registrar: a null host changes nothing and succeeds,
// and a real change is published under lock_.
bool KPProfileManager::UpdateRegistrar(int index, const char* host, ESL_UINT16 port)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!host)
    {
        warning("Skip registrar address update.");
        return true;
    }
    Sdf_st_error err{};
    if (!GetProfile(index) || !sdf_ivk_uaSetDefaultRegistrar(GetProfile(index), host, port, &err))
    {
        error("Cannot sdf_ivk_uaSetDefaultRegistrar.");
        return false;
    }
    Publish(index);
    return true;
}

// Reads the working record, not the published copy. An empty result means either a failure, which
// is logged, or a proxy record without an address.
ESL_String KPProfileManager::GetOutboundProxyAddress(int index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Sdf_st_transportInfo* info = nullptr;
    Sdf_st_error err{};
    if (!GetProfile(index) ||
        !sdf_ivk_uaGetOutboundProxyInfoFromInitData(GetProfile(index), &info, &err) || !info)
    {
        error("Cannot retrieve Proxy addr from profile.");
        return ESL_String();
    }
    ESL_String host(info->pIp ? info->pIp : "");
    // The info record was handed to this function, so it is freed here, once the host has been
    // taken from it.
    sdf_ivk_uaFreeTransportInfo(info);
    return host;
}

// The registrar's counterpart of GetOutboundProxyAddress, with the same lock and the same empty
// result on failure.
ESL_String KPProfileManager::GetRegistrarAddress(int index)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Sdf_st_transportInfo* info = nullptr;
    Sdf_st_error err{};
    if (!GetProfile(index) ||
        !sdf_ivk_uaGetRegistrarInfoFromInitData(GetProfile(index), &info, &err) || !info)
    {
        error("Cannot retrieve Registrar addr from profile.");
        return ESL_String();
    }
    // A missing address text becomes an empty string, as a null pointer must not reach the string.
    ESL_String host(info->pIp ? info->pIp : "");
    sdf_ivk_uaFreeTransportInfo(info);
    return host;
}
