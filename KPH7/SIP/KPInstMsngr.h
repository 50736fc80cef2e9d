#pragma once

// KPInstMsngr: the instant messenger's delivery side. It remembers the
// Call-ID of the one instant message in flight and, once that message's
// final result or time-out comes, tells the client program through the
// user-interface manager. Sending instant messages is not here.
//
// Any thread: the toolkit callbacks (dispatch thread) and the time-out
// service (SIP timer thread) report; the text is under a lock.

#include <mutex>
#include <string>

#include "ESL_Debug_Group.h"
#include "KP_Log.h"

namespace KP
{
class UIManager;
}

class KPInstMsngr final : public KP::KLog
{
public:
    KPInstMsngr();
    ~KPInstMsngr() override = default;
    KPInstMsngr(const KPInstMsngr&) = delete;
    KPInstMsngr& operator=(const KPInstMsngr&) = delete;

    // The one messenger (ESL_Singleton) and its "IM" log group.
    static KPInstMsngr* instance();
    static ESL_Debug_Group* GetLogGroup();

    // Null: the sessions' user-interface manager.
    void SetUIManager(KP::UIManager* ui_manager) { ui_manager_ = ui_manager; }

    // The message just sent; empty: none in flight.
    void SetInFlight(const std::string& call_id);
    std::string GetInFlight();

    // The SIP status of a message: for the message in flight, 0, 200 and
    // codes from 400 up end it and post an IMsgEvent with the code; other
    // codes and other Call-IDs change nothing.
    void OnResult(const std::string& call_id, int code);
    void OnTimeout(const std::string& call_id) { OnResult(call_id, 0); }

private:
    std::mutex lock_;
    std::string in_flight_;
    KP::UIManager* ui_manager_ = nullptr;
};
