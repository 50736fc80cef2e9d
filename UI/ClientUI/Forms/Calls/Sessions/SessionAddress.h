#pragma once

// Where a session lives, as the PBX or the softphone engine knows it: the
// leg of a call the PBX controls for the user (desk phone or bound
// contact), a line of the internal softphone, a chat line of the PBX's
// chat service, or a chat that also knows the leg the PBX announced it on.
// The addresses are small values (create, copy, compare) and the key by
// which notifications are matched to sessions.
//
// Beside them: conference identifiers (GUIDs, the null GUID for none) and
// the conference waiting list, which remembers the calls of a conference
// being set up through a desk phone until the PBX reports each of them.
//
// User-interface thread only.

#include "InvalidCast.h"
#include "QVTypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// A leg identifier: the first half in the low 16 bits, the second half in
// the high 16 bits.
using TLegId = uint32_t;

constexpr uint16_t LegIdFirstHalf(TLegId leg)
{
    return static_cast<uint16_t>(leg & 0xFFFFu);
}
constexpr uint16_t LegIdSecondHalf(TLegId leg)
{
    return static_cast<uint16_t>(leg >> 16);
}
constexpr TLegId MakeLegId(uint16_t first, uint16_t second)
{
    return static_cast<TLegId>(first) | (static_cast<TLegId>(second) << 16);
}
// Both halves equal.
bool SameLegId(TLegId a, TLegId b);
// "first.second", both in decimal, as the logs write it.
QString LegIdToStr(TLegId leg);

// Address kinds.
enum TSessionAddrKind : uint8_t
{
    sakLeg = 0,
    sakLine = 1,
    sakChatLine = 2,
    sakChat = 3
};

class ISessionAddr
{
public:
    virtual ~ISessionAddr() = default;
    ISessionAddr(const ISessionAddr&) = delete;
    ISessionAddr& operator=(const ISessionAddr&) = delete;

    // A new address of the kind with its identifiers zero; a kind outside
    // 0..3 is an assertion failure ("SessionAddress").
    static std::unique_ptr<ISessionAddr> CreateAddr(int kind);

    virtual uint8_t GetKind() const = 0;
    virtual bool IsValid() const = 0;
    // Not symmetric: a chat address matches a leg address of its leg, a
    // leg address never matches a chat address.
    virtual bool IsSame(const ISessionAddr& other) const = 0;
    // From an address of exactly the receiver's class; any other raises
    // EInvalidCast "Cannot assign a <source class> to a <receiver class>".
    virtual void Assign(const ISessionAddr& source) = 0;
    // The identifier: the leg, the line or the chat line number.
    virtual void SetId(int32_t value) = 0;
    virtual int32_t GetId() const = 0;
    // The class's name, for the cast message.
    virtual const char* ClassName() const = 0;

protected:
    ISessionAddr() = default;
};

class ISessionAddrLeg : public ISessionAddr
{
public:
    uint8_t GetKind() const override { return sakLeg; }
};

class ISessionAddrLine : public ISessionAddr
{
public:
    uint8_t GetKind() const override { return sakLine; }
};

class ISessionAddrChatLine : public ISessionAddr
{
public:
    uint8_t GetKind() const override { return sakChatLine; }
};

// A chat that knows its leg too.
class ISessionAddrChat : public ISessionAddrChatLine
{
public:
    uint8_t GetKind() const override { return sakChat; }
    virtual void SetLegId(TLegId leg) = 0;
    virtual TLegId GetLegId() const = 0;
};

class TSessionAddrLeg final : public ISessionAddrLeg
{
public:
    // Valid when the first half is not 65535 and the second is not 0.
    bool IsValid() const override;
    bool IsSame(const ISessionAddr& other) const override;
    void Assign(const ISessionAddr& source) override;
    void SetId(int32_t value) override { FLeg = static_cast<TLegId>(value); }
    int32_t GetId() const override { return static_cast<int32_t>(FLeg); }
    const char* ClassName() const override { return "TSessionAddrLeg"; }
    TLegId Leg() const { return FLeg; }

private:
    TLegId FLeg = 0;
};

class TSessionAddrLine final : public ISessionAddrLine
{
public:
    bool IsValid() const override { return FLine > 0; }
    bool IsSame(const ISessionAddr& other) const override;
    void Assign(const ISessionAddr& source) override;
    void SetId(int32_t value) override { FLine = value; }
    int32_t GetId() const override { return FLine; }
    const char* ClassName() const override { return "TSessionAddrLine"; }

private:
    int32_t FLine = 0;
};

class TSessionAddrChatLine final : public ISessionAddrChatLine
{
public:
    bool IsValid() const override { return FChatLine > 0; }
    // Kind 2 or 3 with the same chat line.
    bool IsSame(const ISessionAddr& other) const override;
    void Assign(const ISessionAddr& source) override;
    void SetId(int32_t value) override { FChatLine = value; }
    int32_t GetId() const override { return FChatLine; }
    const char* ClassName() const override { return "TSessionAddrChatLine"; }

private:
    int32_t FChatLine = 0;
};

class TSessionAddrChat final : public ISessionAddrChat
{
public:
    // The chat line alone decides; the leg is not looked at.
    bool IsValid() const override { return FChatLine > 0; }
    bool IsSame(const ISessionAddr& other) const override;
    void Assign(const ISessionAddr& source) override;
    // The chat line number.
    void SetId(int32_t value) override { FChatLine = value; }
    int32_t GetId() const override { return FChatLine; }
    void SetLegId(TLegId leg) override { FLeg = leg; }
    TLegId GetLegId() const override { return FLeg; }
    const char* ClassName() const override { return "TSessionAddrChat"; }

private:
    TLegId FLeg = 0;
    int32_t FChatLine = 0;
};

using TSessionAddrPtr = std::unique_ptr<ISessionAddr>;

TSessionAddrPtr NewLegSessionAddr(TLegId leg);
TSessionAddrPtr NewLineSessionAddr(int32_t line);
TSessionAddrPtr NewChatLineSessionAddr(int32_t chatLine);
// With the leg identifier zero.
TSessionAddrPtr NewChatSessionAddr(int32_t chatLine);
// Of the same kind, assigned from the address.
TSessionAddrPtr CloneSessionAddr(const ISessionAddr& address);

// ---- conference identifiers ----------------------------------------------------------

// False, with the null GUID, when the system gives no GUID.
bool NewConferenceId(TGUID& guid);
void NullConferenceId(TGUID& guid);
bool IsNullConferenceId(const TGUID& guid);
bool SameConferenceId(const TGUID& a, const TGUID& b);

// One conference being set up: the calls still to be reported for it,
// without duplicates, in insertion order.
class TConferenceWaitingSessionData final
{
public:
    explicit TConferenceWaitingSessionData(const TGUID& conference) : FConference(conference) {}

    const TGUID& Conference() const { return FConference; }
    int IndexOfSession(const TGUID& session) const;
    bool HasSession(const TGUID& session) const { return IndexOfSession(session) >= 0; }
    // Ignored when present.
    void AddSession(const TGUID& session);
    // Ignored when absent.
    void RemoveSession(const TGUID& session);
    bool IsEmpty() const { return FSessions.empty(); }
    const std::vector<TGUID>& Sessions() const { return FSessions; }

private:
    TGUID FConference;
    std::vector<TGUID> FSessions;
};

// The conferences being set up, oldest first, at most MaxConferences; the
// session list owns the one the program uses.
class TConferenceWaitingList final
{
public:
    static constexpr int MaxConferences = 16;

    // Nothing when the session already waits for a conference. A full list
    // drops its oldest conference first, before the conference is looked
    // up, so adding to the oldest one starts it anew.
    void Add(const TGUID& conference, const TGUID& session);
    // Forgets the session everywhere; conferences left empty go.
    void RemoveSession(const TGUID& session);
    // The first conference, in list order, that holds the session.
    bool FindConference(const TGUID& session, TGUID& conference) const;
    bool IsSessionWaiting(const TGUID& session) const;

    int GetCount() const { return static_cast<int>(FItems.size()); }
    const TConferenceWaitingSessionData& GetItem(int index) const { return *FItems.at(static_cast<size_t>(index)); }
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TConferenceWaitingSessionData>> FItems;
};
