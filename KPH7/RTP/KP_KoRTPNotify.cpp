#include "KP_KoRTPNotify.h"

#include "ESL_Exception.h"
#include "KP_Debug_Groups.h"
#include "KP_RTPManager.h"
#include "KP_Utils.h"

namespace KP
{

KoRTPNotify::KoRTPNotify(RTPSessionListener* listener)
    : KLog(GetDebugGroup(DG_KoRTP)), listener_(listener),
      pager_(dynamic_cast<RTPPagerListener*>(listener) != nullptr)
{
}

void KoRTPNotify::OnDtmf(int event)
{
    char key;
    try
    {
        key = DtmfEventToChar(event);
    }
    catch (const ESL_Exception& e)
    {
        diag("(%3d) OnDtmf exception: %s", event, e.what());
        return;
    }
    diag("(%3d) OnDtmf('%c')", key, key);
    if (listener_)
        listener_->DtmfNotification(key);
}

void KoRTPNotify::OnRtpStream(bool on)
{
    if (listener_)
        listener_->StreamNotification(on);
    diag("RtpStream: %s", on ? "on" : "off");
}

bool KoRTPNotify::IsPager() const { return pager_; }

} // namespace KP
