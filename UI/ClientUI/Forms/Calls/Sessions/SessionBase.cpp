/*
 * Converts far-party records to and from text, names commands and states, and carries out the
 * state, encryption, conference and call-note handling that calls and chats share. Popups, the
 * phone stub and time conversion are reached through SessionEnvironment(), which has to be usable
 * before a session is constructed, since the constructor already asks for call notes. The command
 * queries rest on the derived class's GetCommandMasks. Unknown commands and states end in an
 * assertion failure.
 */
#include "SessionBase.h"

#include "AssertionFailed.h"
#include "CallNotes.h"
#include "SessionEnvironment.h"

#include "IPC_NotifyTypes.h"

#include <QCoreApplication>

#include <cstring>

namespace
{
// Gives the free-standing code here a tr() with the context "Sessions_Base". Translations are
// looked up by that context, so another name would lose them.
struct TSessionBaseTexts
{
    Q_DECLARE_TR_FUNCTIONS(Sessions_Base)
};

constexpr const char* SessionBaseModule = "Sessions_Base";

template <size_t N> QString SessionBaseFieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte without a terminator is read to its
    // end and no further.
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// The text cut to the field, whole characters only, zero-terminated.
template <size_t N> void SetField(char (&field)[N], const QString& text)
{
    // The limit counts UTF-8 bytes, not characters, and N - 1 leaves room for the terminator.
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > static_cast<qsizetype>(N - 1))
    {
        // With an 80-byte field and 100 two-byte characters, length starts at 79. Byte 79 is the
        // second half of a character, so it drops to 78, and 39 whole characters remain.
        qsizetype length = static_cast<qsizetype>(N - 1);
        // Back off to a character boundary: no continuation byte first.
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
        bytes.truncate(length);
    }
    // Clearing the whole field supplies the terminator and leaves no old bytes behind a shorter
    // text.
    std::memset(field, 0, N);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(bytes.size()));
}
} // namespace

QString SessionCmdName(TSessionCmd command)
{
    switch (command)
    {
    case Reject: return QStringLiteral("Reject");
    case Answer: return QStringLiteral("Answer");
    case Disc: return QStringLiteral("Disc");
    case FarEndDisc: return QStringLiteral("FarEndDisc");
    case Chat: return QStringLiteral("Chat");
    case Hold: return QStringLiteral("Hold");
    case Retrieve: return QStringLiteral("Retrieve");
    case Transfer: return QStringLiteral("Transfer");
    case TransferToActive: return QStringLiteral("TransferToActive");
    case Park: return QStringLiteral("Park");
    case SendToVM: return QStringLiteral("SendToVM");
    case SendToUserVM: return QStringLiteral("SendToUserVM");
    case RetrieveFromVM: return QStringLiteral("RetrieveFromVM");
    case TakeNotes: return QStringLiteral("TakeNotes");
    case Encryption: return QStringLiteral("Encryption");
    }
    // Reached by a value that matches no case, such as 15. No return follows, so the function
    // depends on this call not returning.
    RaiseAssertionFailed(SessionBaseModule, __LINE__);
}

QString LogAddrUrl(const TLogAddr& info)
{
    return SessionBaseFieldText(info.Url__);
}

QString LogAddrNumber(const TLogAddr& info)
{
    return SessionBaseFieldText(info.Phn__);
}

QString LogAddrDisplay(const TLogAddr& info)
{
    return SessionBaseFieldText(info.Display__);
}

TLogAddr MakeLogAddr(const QString& url, const QString& number, const QString& display)
{
    TLogAddr info{};
    SetField(info.Url__, url);
    SetField(info.Phn__, number);
    SetField(info.Display__, display);
    return info;
}

// ---- TSession --------------------------------------------------------------------------------

TSessionCmdSet TSession::ShownCommands() const
{
    TSessionCmdSet allowed = 0;
    TSessionCmdSet enabled = 0;
    GetCommandMasks(allowed, enabled);
    return allowed;
}

// Gives the enabled mask as the session reports it, not cut down to the allowed commands;
// IsSessionCommandEnabled does combine the two.
TSessionCmdSet TSession::EnabledCommands() const
{
    TSessionCmdSet allowed = 0;
    TSessionCmdSet enabled = 0;
    GetCommandMasks(allowed, enabled);
    return enabled;
}

bool IsSessionCommandEnabled(const TSession& session, TSessionCmdSet commands)
{
    TSessionCmdSet allowed = 0;
    TSessionCmdSet enabled = 0;
    session.GetCommandMasks(allowed, enabled);
    // One command of the set is enough. With allowed 0110 and enabled 0011 only bit 0010 counts,
    // and an empty set gives false.
    return (allowed & enabled & commands) != 0;
}

// ---- TSessionBase ----------------------------------------------------------------------------

TSessionBase::TSessionBase(uint8_t direction, TSessionAddrPtr address, const TGroupId& groupId, uint8_t state)
    : FAddress(std::move(address)), FDirection(direction), FState(state), FGroupId(groupId)
{
    // LoadCallNotes, called at the end of this constructor, dereferences the address, so a null
    // one has to stop here.
    QV_ASSERT(FAddress != nullptr, SessionBaseModule);
    NullConferenceId(FConferenceGuid);
    // The notes of a call the PBX already knows; a failure is tried again
    // at the next load.
    TSessionBase::LoadCallNotes();
}

// Defined where CallNotes.h is included, because the unique_ptr needs the full TCallNotesList type
// to delete it.
TSessionBase::~TSessionBase() = default;

// Takes any value unchecked: 11 is stored and fails only when GetStateText is asked. StoreState
// sets the state without closing popups.
void TSessionBase::SetState(uint8_t state)
{
    if (state == ssIdle || state == ssDisconnected)
        SessionEnvironment().ClosePopup(PopupKey());
    FState = state;
}

bool TSessionBase::SetEncryption(bool on, const QString& information, bool notify)
{
    // The text is compared exactly, so going from "SRTP" to "srtp" counts as a change even though
    // the flag stays on.
    if (FEncrypted == on && FEncryptionInfo == information)
        return false;
    FEncrypted = on;
    FEncryptionInfo = information;
    if (!on && notify)
        SessionEnvironment().ShowPopup(
            PopupKey(), GetDisplayName() + QStringLiteral("\r\n\r\n") + TSessionBaseTexts::tr("Encryption turned off by far end"), {},
            PopupSoundNone, GetKind(), QString());
    return true;
}

void TSessionBase::AssignCallInfo(const TLogAddr& info, const TQVEntity& entity)
{
    FCallInfo = info;
    FEntity = entity;
}

// A hold from either side counts, and through this IsActive stays true while a call is held.
bool TSessionBase::IsOnHold() const
{
    return FState == ssHolding || FState == ssOnHold || FState == ssHoldingOnHold;
}

// ssOnHold and ssReserved give an empty text, not a failure, so a caller must be ready for one
// even while IsOnHold is true.
QString TSessionBase::GetStateText() const
{
    switch (FState)
    {
    case ssIdle: return TSessionBaseTexts::tr("Idle");
    case ssWaiting:
    case ssWaitingFar: return TSessionBaseTexts::tr("Waiting");
    case ssDialing: return TSessionBaseTexts::tr("Dialing");
    case ssConnected: return TSessionBaseTexts::tr("Connected");
    case ssRinging: return TSessionBaseTexts::tr("Ringing");
    case ssDisconnected: return TSessionBaseTexts::tr("Disconnected");
    case ssHolding:
    case ssHoldingOnHold: return TSessionBaseTexts::tr("On Hold");
    case ssOnHold:
    case ssReserved: return QString();
    default: RaiseAssertionFailed(SessionBaseModule, __LINE__);
    }
}

void TSessionBase::ClearConferenceGuid()
{
    NullConferenceId(FConferenceGuid);
}

bool TSessionBase::IsInConferenceWith(const TGUID& guid) const
{
    // No conference is stored as the null GUID, so the null check keeps a null argument from
    // counting as a match.
    return !IsNullConferenceId(FConferenceGuid) && SameConferenceId(FConferenceGuid, guid);
}

bool TSessionBase::LoadCallNotes()
{
    // Once bound, the notes are not requested again; until then each call asks the stub anew.
    if (FCallNotes && FCallNotes->IsBound())
        return true;
    ISessionEnvironment& environment = SessionEnvironment();
    // Zeroed first, because the record is freed even when the request fails.
    CallNotesArrayRecord record{};
    if (!environment.CurrentPhoneStub().GetCallNotes(*FAddress, record))
    {
        CallNotesArrayRecord_Free(&record);
        return false;
    }
    // Created only after a successful request, so GetCallNotes stays null until then. A later load
    // refills the same list object.
    if (!FCallNotes)
        FCallNotes = std::make_unique<TCallNotesList>();
    ::LoadCallNotes(*FCallNotes, record,
                    [&environment](int32_t seconds) { return environment.TimeTToDateTime(seconds); });
    CallNotesArrayRecord_Free(&record);
    // A successful request can still give false: a record with call id -1 leaves the list unbound,
    // and the next load tries again.
    return FCallNotes->IsBound();
}
