/*
 * Answers what the user may start: voice is always allowed, chat and instant messages depend on
 * the client's own entity, and a call right now also needs a connection and an idle phone stub.
 */
#include "DialCenter.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "INeighbourCalls.h"
#include "QVEntity.h"
#include "SessionBase.h"

namespace
{
const char* const Module = "DialCenter";
} // namespace

bool IsKindAllowed(uint8_t sessionKind)
{
    switch (sessionKind)
    {
    case skVoice: return true;
    case skChat: return EntityCanChat(TClientConnection::Instance().GetOwnEntity());
    default: RaiseAssertionFailed(Module, __LINE__);
    }
}

bool IsIMAllowed()
{
    return EntityCanSendIM(TClientConnection::Instance().GetOwnEntity());
}

bool IsVoiceCallAllowed()
{
    return IsKindAllowed(skVoice);
}

bool IsChatAllowed()
{
    return IsKindAllowed(skChat);
}

bool CanCallNow()
{
    // The phone stub is asked last, only when connected.
    return TClientConnection::Instance().IsConnected() && IsVoiceCallAllowed() &&
           !CallsServices().CurrentPhoneStub().IsBusy();
}
