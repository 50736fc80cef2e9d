/*
 * Implements the addresses by which notifications are matched to sessions, and the list of calls
 * still expected for conferences. An address is created empty, given its identifier, then compared
 * with IsSame or copied with Assign. Each class decides which kinds it matches, while copying
 * needs exactly equal classes. The waiting list keeps one entry per conference, oldest in front,
 * and a session sits in at most one of them.
 */
#include "SessionAddress.h"

#include "AssertionFailed.h"

#include <algorithm>
#include <typeinfo>

namespace
{
constexpr const char* SessionAddressModule = "SessionAddress";

// The source must be of exactly the receiver's class.
template <class T> const T& SameClass(const ISessionAddr& source, const ISessionAddr& receiver)
{
    // typeid compares the actual class, so a merely related class is refused too and the
    // static_cast below cannot meet a wrong object. This relies on RaiseInvalidCast not returning.
    if (typeid(source) != typeid(T))
        RaiseInvalidCast(source.ClassName(), receiver.ClassName());
    return static_cast<const T&>(source);
}
} // namespace

bool SameLegId(TLegId a, TLegId b)
{
    return LegIdFirstHalf(a) == LegIdFirstHalf(b) && LegIdSecondHalf(a) == LegIdSecondHalf(b);
}

QString LegIdToStr(TLegId leg)
{
    return QStringLiteral("%1.%2").arg(LegIdFirstHalf(leg)).arg(LegIdSecondHalf(leg));
}

std::unique_ptr<ISessionAddr> ISessionAddr::CreateAddr(int kind)
{
    switch (kind)
    {
    case sakLeg: return std::make_unique<TSessionAddrLeg>();
    case sakLine: return std::make_unique<TSessionAddrLine>();
    case sakChatLine: return std::make_unique<TSessionAddrChatLine>();
    case sakChat: return std::make_unique<TSessionAddrChat>();
    default: RaiseAssertionFailed(SessionAddressModule, __LINE__);
    }
}

// ---- leg -------------------------------------------------------------------------------------

bool TSessionAddrLeg::IsValid() const
{
    // A newly created address holds leg 0.0 and is invalid through its second half; 5.6 is valid,
    // 65535.6 is not.
    return LegIdFirstHalf(FLeg) != 0xFFFF && LegIdSecondHalf(FLeg) != 0;
}

bool TSessionAddrLeg::IsSame(const ISessionAddr& other) const
{
    return other.GetKind() == sakLeg && SameLegId(static_cast<TLegId>(other.GetId()), FLeg);
}

void TSessionAddrLeg::Assign(const ISessionAddr& source)
{
    FLeg = SameClass<TSessionAddrLeg>(source, *this).FLeg;
}

// ---- line ------------------------------------------------------------------------------------

bool TSessionAddrLine::IsSame(const ISessionAddr& other) const
{
    return other.GetKind() == sakLine && other.GetId() == FLine;
}

void TSessionAddrLine::Assign(const ISessionAddr& source)
{
    FLine = SameClass<TSessionAddrLine>(source, *this).FLine;
}

// ---- chat line -------------------------------------------------------------------------------

bool TSessionAddrChatLine::IsSame(const ISessionAddr& other) const
{
    // A chat's GetId is its chat line, so both kinds compare directly. The kind check is needed
    // because leg 5.0 also has the identifier 5.
    return (other.GetKind() == sakChatLine || other.GetKind() == sakChat) && other.GetId() == FChatLine;
}

void TSessionAddrChatLine::Assign(const ISessionAddr& source)
{
    // Stricter than IsSame: a chat address with the same line matches but cannot be assigned here.
    FChatLine = SameClass<TSessionAddrChatLine>(source, *this).FChatLine;
}

// ---- chat ------------------------------------------------------------------------------------

bool TSessionAddrChat::IsSame(const ISessionAddr& other) const
{
    switch (other.GetKind())
    {
    case sakLeg: return SameLegId(static_cast<TLegId>(other.GetId()), FLeg);
    case sakChatLine: return other.GetId() == FChatLine;
    case sakChat:
    {
        const auto& chat = static_cast<const ISessionAddrChat&>(other);
        return SameLegId(chat.GetLegId(), FLeg) && chat.GetId() == FChatLine;
    }
    default: return false;
    }
}

void TSessionAddrChat::Assign(const ISessionAddr& source)
{
    const TSessionAddrChat& chat = SameClass<TSessionAddrChat>(source, *this);
    FLeg = chat.FLeg;
    FChatLine = chat.FChatLine;
}

// ---- construction ----------------------------------------------------------------------------

TSessionAddrPtr NewLegSessionAddr(TLegId leg)
{
    auto address = std::make_unique<TSessionAddrLeg>();
    // Leg 5.32768 is 0x80000005 and becomes a negative identifier; the cast back in IsSame
    // restores it.
    address->SetId(static_cast<int32_t>(leg));
    return address;
}

TSessionAddrPtr NewLineSessionAddr(int32_t line)
{
    auto address = std::make_unique<TSessionAddrLine>();
    address->SetId(line);
    return address;
}

TSessionAddrPtr NewChatLineSessionAddr(int32_t chatLine)
{
    auto address = std::make_unique<TSessionAddrChatLine>();
    address->SetId(chatLine);
    return address;
}

TSessionAddrPtr NewChatSessionAddr(int32_t chatLine)
{
    auto address = std::make_unique<TSessionAddrChat>();
    address->SetId(chatLine);
    return address;
}

TSessionAddrPtr CloneSessionAddr(const ISessionAddr& address)
{
    TSessionAddrPtr copy = ISessionAddr::CreateAddr(address.GetKind());
    // The class check in Assign passes because the kind has just selected the source's own class.
    copy->Assign(address);
    return copy;
}

// ---- conference identifiers ------------------------------------------------------------------

bool NewConferenceId(TGUID& guid)
{
    return NewSessionGuid(guid);
}

void NullConferenceId(TGUID& guid)
{
    GetNullGuid(guid);
}

bool IsNullConferenceId(const TGUID& guid)
{
    return IsNullGuid(guid);
}

bool SameConferenceId(const TGUID& a, const TGUID& b)
{
    return SameGuid(a, b);
}

int TConferenceWaitingSessionData::IndexOfSession(const TGUID& session) const
{
    for (size_t i = 0; i < FSessions.size(); ++i)
        if (SameGuid(FSessions[i], session))
            return static_cast<int>(i);
    return -1;
}

void TConferenceWaitingSessionData::AddSession(const TGUID& session)
{
    if (!HasSession(session))
        FSessions.push_back(session);
}

void TConferenceWaitingSessionData::RemoveSession(const TGUID& session)
{
    const int index = IndexOfSession(session);
    if (index >= 0)
        FSessions.erase(FSessions.begin() + index);
}

void TConferenceWaitingList::Add(const TGUID& conference, const TGUID& session)
{
    // A session already waiting under another conference stays there and is not moved.
    if (IsSessionWaiting(session))
        return;
    // With 16 entries the first goes even when the conference given is one of the other 15, which
    // leaves 15 entries.
    if (GetCount() >= MaxConferences)
        FItems.erase(FItems.begin());
    for (const auto& item : FItems)
        if (SameConferenceId(item->Conference(), conference))
        {
            item->AddSession(session);
            return;
        }
    auto data = std::make_unique<TConferenceWaitingSessionData>(conference);
    data->AddSession(session);
    FItems.push_back(std::move(data));
}

void TConferenceWaitingList::RemoveSession(const TGUID& session)
{
    // Runs backwards, since erasing an entry shifts only those behind it, already visited. The
    // index is tested before it is decremented, so an empty list is skipped.
    for (size_t i = FItems.size(); i-- > 0;)
    {
        FItems[i]->RemoveSession(session);
        if (FItems[i]->IsEmpty())
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool TConferenceWaitingList::FindConference(const TGUID& session, TGUID& conference) const
{
    // The conference argument is written only on a match and otherwise keeps its value.
    for (const auto& item : FItems)
        if (item->HasSession(session))
        {
            conference = item->Conference();
            return true;
        }
    return false;
}

bool TConferenceWaitingList::IsSessionWaiting(const TGUID& session) const
{
    TGUID conference;
    return FindConference(session, conference);
}
