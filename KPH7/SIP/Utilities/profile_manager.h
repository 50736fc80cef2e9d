#pragma once

// KPProfileManager: the five toolkit profiles (init data) from which every
// request and response of the engine takes its From, Contact, transport,
// outbound proxy, registrar, tag text, default headers and SDP offer, and
// the media descriptions the engine offers.
//
// Profiles by index: 0 default (plain RTP), 1 encrypted offer (SRTP with the
// MIKEY attributes), 2 two media lines (plain, then SRTP) for answering,
// 3 primary registration and the PBX subscription, 4 backup registration.
//
// Built once by the session manager's start-up thread (the constructor
// throws TSipError when a toolkit call fails) and kept for the engine's
// life; the profiles are freed with the manager. Afterwards only the
// outbound proxy and the registrar of a profile change. The profile lock
// (recursive) guards the five profiles: whoever reads a profile's init
// data or binds a profile to a call holds it (GetProfile takes it not).
// Lock order: the profile lock before a configuration section's lock.

#include <functional>
#include <mutex>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KPSipParts.h"
#include "KP_Log.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_initdata.h"
#include "sdf/sdf_sdp.h"

namespace KP
{
class KPConfigManager;
}

// What the profiles take of the session manager: this side's addresses as
// they stand once the STUN binding for SIP is known, and where the
// contact and user-agent texts of profile 3 go (the engine interface
// object; either may be empty).
struct KPProfileAddressing
{
    ESL_String local_sip_address; // dotted text of the local interface
    bool use_stun = false;        // SIP traffic uses a STUN binding
    ESL_String public_address;    // the binding's address text
    ESL_UINT16 public_port = 0;   // the binding's port, host order
    std::function<void(const char*)> set_contact_text;
    std::function<void(const char*)> set_user_agent_text;
};

class KPProfileManager final : public KP::ISipProfileManager, public KP::KLog
{
public:
    static constexpr int kProfileCount = 5;

    KPProfileManager(KP::KPConfigManager& config, KPProfileAddressing addressing);
    ~KPProfileManager() override;
    KPProfileManager(const KPProfileManager&) = delete;
    KPProfileManager& operator=(const KPProfileManager&) = delete;

    // The profile lock.
    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }
    class Guard final
    {
    public:
        explicit Guard(KPProfileManager& manager) : manager_(manager) { manager_.Lock(); }
        ~Guard() { manager_.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        KPProfileManager& manager_;
    };

    // Profile 0 to 4 (borrowed), null for any other index. Hold the lock.
    Sdf_st_initData* GetProfile(int index);
    // A copy of profile index as it was last set (one reference, the
    // caller's), null for any other index. Without the profile lock: its
    // own lock is never held together with another, so that a caller
    // holding a call object's lock (the toolkit callbacks) may use it.
    Sdf_st_initData* CopyProfile(int index);

    // Under the lock. A null host: warning "Skip proxy address update."
    // and true. Never throw.
    bool UpdateOutboundProxy(int index, const char* host, ESL_UINT16 port);
    bool UpdateRegistrar(int index, const char* host, ESL_UINT16 port);
    // The host of the profile's outbound proxy / registrar; empty (and an
    // error logged) when it has none.
    ESL_String GetOutboundProxyAddress(int index);
    ESL_String GetRegistrarAddress(int index);

    // Fills list (initialised here; its elements are SdpMedia*, released
    // with sip_freeSdpMedia) with the offered media of a mode: 0, 3, 4 one
    // plain line; 1 one SRTP line with the MIKEY attributes when mikey is
    // not empty; 2 a plain line on port and an SRTP line on the configured
    // SDP media port. Throws TSipError.
    void FormMediaList(Sdf_ty_slist* list, int mode, ESL_UINT16 port, const char* mikey);

    // The media of a re-INVITE: the configured attribute lines,
    // "a=ptime:20" and, encrypted with a MIKEY text, the two key-management
    // lines; the secure or plain transport profile; the port. params is
    // filled afresh: the caller releases its attribute list
    // (sdf_listDeleteAll) and its transport profile (sdf_memfree). Throws
    // TSipError.
    void FormMediaParams(Sdf_st_mediaParams* params, bool encrypted, ESL_UINT16 port,
                         const char* mikey);

    // Removes every media line of sdp and inserts those of list in order.
    // Throws TSipError.
    void ReplaceMedia(SdpMessage* sdp, Sdf_ty_slist* list);

private:
    void InitProfile(int index);
    void SetHeaders(Sdf_st_initData* profile, int index);
    // A new SDP body (one reference, the caller's).
    SipMsgBody* CreateDefaultBody(int index);

    KP::KPConfigManager& config_;
    KPProfileAddressing addressing_;
    // The copy CopyProfile hands out, taken under the profile lock after
    // each change of the profile.
    void Publish(int index);

    std::recursive_mutex lock_;
    Sdf_st_initData* profiles_[kProfileCount] = {};
    std::mutex published_lock_;
    Sdf_st_initData* published_[kProfileCount] = {};
};
