/*
 * Turns a session's events into queue posts tagged with its link, and posts nothing when there is
 * no listener. A digit's event number is first mapped to its character.
 */
#include "KP_KoRTPNotify.h"

#include "ESL_Exception.h"
#include "KP_Debug_Groups.h"
#include "KP_KoRTPNoticeQueue.h"
#include "KP_RTPManager.h"
#include "KP_Utils.h"

namespace KP
{

// A null listener makes the cast yield null, so pager_ is then false.
KoRTPNotify::KoRTPNotify(RTPSessionListener* listener, int link, KoRTPNoticeQueue& notices)
    : KLog(GetDebugGroup(DG_KoRTP)), listener_(listener), link_(link), notices_(notices),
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
        // An event rejected with ESL_Exception ends here, logged by number, and does not throw
        // into the caller.
        diag("(%3d) OnDtmf exception: %s", event, e.what());
        return;
    }
    diag("(%3d) OnDtmf('%c')", key, key);
    if (listener_)
        notices_.PostDigit(link_, listener_, key);
}

void KoRTPNotify::OnRtpStream(bool on)
{
    if (listener_)
        notices_.PostStream(link_, listener_, on);
    diag("RtpStream: %s", on ? "on" : "off");
}

bool KoRTPNotify::IsPager() const { return pager_; }

} // namespace KP
