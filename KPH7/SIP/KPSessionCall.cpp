// KPSession: the parties of a call.

#include "KPSession.h"
#include "sip_utils_dial.h"

KPPartyAddress KPSession::GetRemoteParty()
{
    Guard guard(*this);
    KPPartyAddress party = m_remoteParty;
    party.SetDisplayName(UnescapeText(party.GetDisplayName().c_str()).c_str());
    party.SetAddress(UnescapeText(party.GetAddress().c_str()).c_str());
    return party;
}
