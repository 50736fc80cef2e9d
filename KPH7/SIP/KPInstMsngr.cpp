/*
 * Matches a delivery result or time-out with the remembered Call-ID, forgets that Call-ID so that
 * one message is reported once, and then posts the code to the user interface.
 */
#include "KPInstMsngr.h"

#include "ESL_Singleton.h"
#include "IMsgEvent.h"
#include "KPSessionParts.h"
#include "KP_Debug_Groups.h"
#include "KP_UIManager.h"

KPInstMsngr::KPInstMsngr() : KP::KLog(GetLogGroup()) {}

KPInstMsngr* KPInstMsngr::instance()
{
    return ESL_Singleton<KPInstMsngr>::instance();
}

ESL_Debug_Group* KPInstMsngr::GetLogGroup()
{
    return KP::GetDebugGroup(KP::DG_IM);
}

void KPInstMsngr::SetInFlight(const std::string& call_id)
{
    std::lock_guard<std::mutex> guard(lock_);
    in_flight_ = call_id;
}

std::string KPInstMsngr::GetInFlight()
{
    std::lock_guard<std::mutex> guard(lock_);
    return in_flight_;
}

void KPInstMsngr::OnResult(const std::string& call_id, int code)
{
    if (code != 0 && code != 200 && code < 400)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Without the test for empty, a result with an empty Call-ID would match when nothing is
        // in flight.
        if (in_flight_.empty() || call_id != in_flight_)
            return;
        in_flight_.clear();
    }
    // Posted after the lock is released, so a receiver may call back in.
    KP::UIManager* ui = ui_manager_ ? ui_manager_ : KP::GetSessionParts().ui_manager;
    if (ui)
        ui->PostEvent(new IMsgEvent(code), false);
}
