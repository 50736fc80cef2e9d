#pragma once

// KPInstMsngr: sends a text instant message as a SIP MESSAGE (RFC 3428)
// through the normal profile's proxy, lists it among the sent messages and
// reports the final outcome of the last message sent as an IMsgEvent to
// the user-interface manager. Only one message is tracked: sending a new
// one forgets the outcome of the one before.
//
// SendMessage runs on the session manager's dispatch thread (the engine's
// one SIP owner); outcomes arrive on the toolkit callbacks' thread and on
// the SIP timer's. The pending Call-ID is under a lock.

#include <mutex>
#include <string>

#include "ESL_Debug_Group.h"
#include "KP_Log.h"

class KPSessionManager;
struct Sdf_st_callObject;

namespace KP
{
class KPConfigManager;
class UIManager;
}

class KPInstMsngr final : public KP::KLog
{
public:
    // The correlation name of the message body among the call's persistent
    // bodies.
    static constexpr const char* kBodyCorrelation = "kovrin_cust_corr";
    // The longest address or Request-URI text a message is formed with.
    static constexpr size_t kMaxAddress = 511;

    KPInstMsngr();
    ~KPInstMsngr() override = default;
    KPInstMsngr(const KPInstMsngr&) = delete;
    KPInstMsngr& operator=(const KPInstMsngr&) = delete;

    // The one messenger (ESL_Singleton) and its "IM" log group.
    static KPInstMsngr* instance();
    static ESL_Debug_Group* GetLogGroup();

    // Null: the sessions' user-interface manager.
    void SetUIManager(KP::UIManager* ui_manager) { ui_manager_ = ui_manager; }
    // Null: the engine's session manager and configuration.
    void SetSessionManager(KPSessionManager* manager) { manager_ = manager; }
    void SetConfigManager(KP::KPConfigManager* config) { config_ = config; }

    // Sends text to destination (digits, "@digits", "user@host[:port]",
    // "sip:..."); true when the request left through the network. A
    // failure after the request was formed posts IMsgEvent 1.
    bool SendMessage(const char* destination, const char* text);
    // A call object with a started MESSAGE transaction addressed to the
    // (escaped) destination, or null.
    Sdf_st_callObject* CreateMessageCall(const char* destination);

    // The final status of a request: for the pending message, 0 (given
    // up), 2xx and codes from 400 up end it and post an IMsgEvent with the
    // code; other codes and other Call-IDs change nothing.
    void OnMessageResult(const std::string& call_id, int status);
    void OnMessageLost(const std::string& call_id) { OnMessageResult(call_id, 0); }
    void ClearPending();
    std::string GetPending();

private:
    KPSessionManager& manager();
    KP::KPConfigManager& config();
    void post_result(int status);
    void set_pending(const std::string& call_id);

    std::mutex lock_;
    std::string pending_;
    KP::UIManager* ui_manager_ = nullptr;
    KPSessionManager* manager_ = nullptr;
    KP::KPConfigManager* config_ = nullptr;
};
