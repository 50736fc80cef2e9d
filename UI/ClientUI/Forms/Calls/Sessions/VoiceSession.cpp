/*
 * Carries a voice call from the leg states of the PBX to session states and the effects that
 * follow from them. SetLegState translates a leg state into SetState, or into Connected for an
 * active leg; SetState compares the old state with the new one and raises popups, sounds and
 * presence events. GetCommandMasks works out the possible commands from state, direction, flags
 * and phone stub, and IncomingCall asks it whether to offer Answer. The flags are replaced as a
 * whole by UpdateCallInfo and are read afresh at each use.
 */
#include "VoiceSession.h"

#include "INeighbourPreferences.h"
#include "PhoneNumbers.h"
#include "ServiceInfoHolder.h"
#include "Services.h"
#include "SessionEnvironment.h"
#include "SessionNotifyCommand.h"

#include <QCoreApplication>

namespace
{
struct TVoiceSessionTexts
{
    // The translation context under which Qt looks up these texts; under another name the existing
    // translations would not be found.
    Q_DECLARE_TR_FUNCTIONS(Sessions_Voice)
};

constexpr TSessionCmdSet VoiceSessionBit(TSessionCmd command)
{
    return SessionCmdBit(command);
}

// The text with its first character (a whole character, surrogate pairs
// included) in lower case.
QString LowerFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    // A high surrogate that ends the text has no partner, so the size check keeps the length at 1.
    const qsizetype length = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(length).toLower() + text.mid(length);
}
} // namespace

// The waiting state goes straight to the base class, not through SetState, so creating a session
// raises no popup, sound or presence event.
TVoiceSession::TVoiceSession(uint8_t direction, TSessionAddrPtr address, const TGUID& sessionGuid, uint32_t flags,
                             const TGroupId& groupId)
    : TSessionBase(direction, std::move(address), groupId, ssWaiting), FFlags(flags)
{
    SetSessionGuid(sessionGuid);
}

std::unique_ptr<TVoiceSession> TVoiceSession::Create(uint8_t direction, TSessionAddrPtr address, uint32_t flags,
                                                     const TGroupId& groupId)
{
    // The constructor is private, which rules out std::make_unique here.
    return std::unique_ptr<TVoiceSession>(new TVoiceSession(direction, std::move(address), TGUID(), flags, groupId));
}

std::unique_ptr<TVoiceSession> TVoiceSession::CreateWithGuid(uint8_t direction, TSessionAddrPtr address,
                                                             const TGUID& sessionGuid, uint32_t flags,
                                                             const TGroupId& groupId)
{
    return std::unique_ptr<TVoiceSession>(
        new TVoiceSession(direction, std::move(address), sessionGuid, flags, groupId));
}

std::unique_ptr<TVoiceSession> TVoiceSession::CreateWithTimes(uint8_t direction, TSessionAddrPtr address,
                                                              int32_t serverTime, int32_t startTime, uint32_t flags,
                                                              const TGroupId& groupId)
{
    std::unique_ptr<TVoiceSession> session = Create(direction, std::move(address), flags, groupId);
    // A start time of 0 means that none is known: the offset stays 0 and no start time is set.
    if (startTime != 0)
    {
        ISessionEnvironment& environment = SessionEnvironment();
        // Both times come from the PBX, so a difference between its clock and this computer's
        // cancels out. With server time 1000 and start time 940 the call has lasted 60 seconds and
        // its start is set to 60 seconds before now. The offset is kept because Connected sets the
        // start time again.
        session->FElapsedOffset = environment.TimeTToDateTime(serverTime) - environment.TimeTToDateTime(startTime);
        session->SetStartTime(environment.Now() - session->FElapsedOffset);
    }
    return session;
}

void TVoiceSession::SetState(uint8_t state)
{
    // Both values have to be read before the base class stores the new state; the steps below act
    // on the transition.
    const uint8_t old = GetState();
    const bool wasOnHold = IsOnHold();
    TSessionBase::SetState(state);
    ISessionEnvironment& environment = SessionEnvironment();
    const bool withVoiceMail = (FFlags & vcfVoiceMail) != 0;

    if (state == ssIdle || state == ssDisconnected)
    {
        // A call placed by the PBX that ends while still waiting never rang the user's phone,
        // hence the busy notice, under a key of its own rather than the call's. In other cases the
        // presence event is raised, but not when coming from disconnected: a call going from
        // connected to disconnected to idle raises it once, at the first step.
        if (old == ssWaiting && IsPbxOriginated())
            environment.ShowPopup(NewNotificationKey(), TVoiceSessionTexts::tr("Cannot place a call. The device is busy"), {},
                                  PopupSoundFailure, skVoice, QString());
        else if (!withVoiceMail && old != ssDisconnected)
            environment.RaisePresenceEvent(GetGroupId(), pte_CallDisconnected);
    }
    if (state == ssConnected)
    {
        // The incoming-call popup and the PBX prompt both use this key, so either one closes when
        // the call connects.
        environment.ClosePopup(PopupKey());
        if (!withVoiceMail)
            environment.RaisePresenceEvent(GetGroupId(), pte_CallConnected);
    }
    // Several leg states map to ringing, and a call may pass through more than one of them. The
    // check on the old state keeps the popup and the ring from being repeated.
    if (state == ssRinging && old != ssRinging)
    {
        if (IsPbxOriginated())
            PbxOriginatedRinging();
        else if (GetDirection() == sdIncoming)
            IncomingCall();
    }
    // Added on the change into hold alone, so moving between two held states does not add the
    // sound again.
    if (!wasOnHold && IsOnHold())
        PreferencesServices().AddSoundCondition(PreferencesServices().NewOnHoldSoundCondition());
}

// The PBX rings the user's own phone first, for an outgoing call or a
// party of a conference being set up.
void TVoiceSession::PbxOriginatedRinging()
{
    ISessionEnvironment& environment = SessionEnvironment();
    // The name lands in the middle of a sentence, so its first letter is lowered: "Call to 200"
    // becomes "call to 200".
    const QString name = LowerFirst(GetDisplayName());
    if (ISessionListSite* list = environment.SessionList())
    {
        TGUID conference;
        // A session awaited by a conference takes over the conference's GUID and leaves the
        // waiting list, so it cannot match there again. The conference popup then replaces the
        // prompt below.
        if (list->ConferenceWaitingList().FindConference(GetSessionGuid(), conference))
        {
            SetConferenceGuid(conference);
            list->ConferenceWaitingList().RemoveSession(GetSessionGuid());
            environment.ShowStartConferencePopup(conference, GetKind());
            return;
        }
    }
    // There are no buttons, as the user answers on the phone itself. SetState closes the prompt
    // once the call connects.
    environment.ShowPopup(PopupKey(), TVoiceSessionTexts::tr("Answer the incoming call to initiate the outgoing %1").arg(name),
                          {}, PopupSoundNone, skVoice, QString());
}

void TVoiceSession::IncomingCall()
{
    ISessionEnvironment& environment = SessionEnvironment();
    TNotifyCommands commands;
    // The button for opening the window is needed just when the window was not brought up already.
    if (environment.RestoreApplicationOnIncomingCall())
        environment.ShowMainWindow();
    else
        commands.push_back(std::make_unique<TOpenQVORNotifyCommand>());
    TSessionCmdSet allowed = 0;
    TSessionCmdSet enabled = 0;
    // Relies on SetState having stored ssRinging already, since Answer is enabled in that state
    // alone.
    GetCommandMasks(allowed, enabled);
    QString text = TVoiceSessionTexts::tr("Incoming call from %1").arg(GetDisplayName());
    if (SessionCmdIn(Answer, enabled))
        commands.push_back(std::make_unique<TSessionAnswerNotifyCommand>(GetAddress()));
    else if (GetDirection() == sdIncoming && !IsPbxOriginated() && environment.AnswerNeedsHandset())
        // Without an Answer the user would not know what the phone waits for.
        text += QStringLiteral("\r\n\r\n") + TVoiceSessionTexts::tr("Lift the handset to answer.");
    // Without a group there is no service to name, and the popup gets an empty title.
    const QString title = IsNullGroupId(GetGroupId()) ? QString() : environment.GetServiceName(GetGroupId());
    environment.ShowPopup(PopupKey(), text, std::move(commands), PopupSoundNone, skVoice, title);
    IPreferencesServices& preferences = PreferencesServices();
    // The popup itself is silent; the ring comes from this condition. A session with an entity
    // gets the internal ring, one without the external ring.
    preferences.AddSoundCondition(HasEntity() ? preferences.NewOnInternalIncomingCallSoundCondition(GetSessionGuid())
                                              : preferences.NewOnExternalIncomingCallSoundCondition(GetSessionGuid()));
}

void TVoiceSession::Connected()
{
    // Has to come before SetState, which would make the session active and so skip the start time.
    // The offset moves the start back for a call that was already running when the session was
    // created.
    if (!IsActive())
        SetStartTime(SessionEnvironment().Now() - FElapsedOffset);
    SetState(ssConnected);
}

bool TVoiceSession::ExecuteCommand(TSessionCmd command)
{
    ISessionEnvironment& environment = SessionEnvironment();
    // The state is left alone here; a change of state arrives through SetLegState.
    const bool done = environment.CurrentPhoneStub().ExecuteSessionCommand(GetAddress(), command);
    // Noted only after the stub has accepted the command, so a failed park leaves no entry.
    if (done && command == Park)
        environment.NoteParkedCall(GetDisplayName());
    return done;
}

void TVoiceSession::SetLegState(int legState)
{
    switch (legState)
    {
    case LS_NULL: SetState(ssIdle); return;
    case LS_TRM_PROCESSING:
    case LS_TRM_ALERT:
    case LS_ORG_ALERTED: SetState(ssRinging); return;
    // Goes through Connected rather than SetState, because the start time has to be set as well.
    case LS_ACTIVE: Connected(); return;
    case LS_HOLDING: SetState(ssHolding); return;
    case LS_ON_HOLD: SetState(ssOnHold); return;
    case LS_HOLDING_ON_HOLD: SetState(ssHoldingOnHold); return;
    // A known state without a counterpart here; its own case keeps it out of the log.
    case LS_IN_PROGRESS: return;
    case LS_WAIT_DISC: SetState(ssDisconnected); return;
    default:
        // The PBX's value: the call goes on in the state it had.
        SessionEnvironment().Log(1, QStringLiteral("Unknown leg state %1 (address %2)")
                                        .arg(legState)
                                        .arg(GetAddress().GetId()));
        return;
    }
}

bool TVoiceSession::BlindTransfer(const QString& number)
{
    return SessionEnvironment().CurrentPhoneStub().BlindTransfer(GetAddress(), number);
}

void TVoiceSession::AssignCallInfo(const TLogAddr& info, const TQVEntity& entity)
{
    TSessionBase::AssignCallInfo(info, entity);
    // The cached name is derived from the call info and would otherwise go on showing the previous
    // party.
    FDisplayNameCached = false;
}

QString TVoiceSession::GetDisplayName() const
{
    if (!FDisplayNameCached)
    {
        const QString received = LogAddrDisplay(GetCallInfo());
        const QString name = NormalizePhoneNumber(received);
        const QString number = NormalizePhoneNumber(LogAddrNumber(GetCallInfo()));
        FDisplayName = received;
        // The address book is asked only if the PBX's text is empty once normalized or ends with
        // the party's number. If "200" is received for number 200 and the book has "Bob", the
        // result is "Bob (200)"; if nothing is received, it is "Bob". The test for an empty number
        // matters because every string ends with the empty string, which would send all names to
        // the lookup.
        if (name.isEmpty() || (!number.isEmpty() && name.endsWith(number, Qt::CaseInsensitive)))
        {
            const QString resolved = SessionEnvironment().ResolveNumberToName(number);
            // A lookup that returns the same text adds nothing, so the received text stays instead
            // of appearing twice.
            if (resolved != name)
                // Without a name from the PBX the resolved text stands alone
                // rather than before empty parentheses.
                FDisplayName = received.isEmpty() ? resolved : TVoiceSessionTexts::tr("%1 (%2)").arg(resolved, received);
        }
        FDisplayNameCached = true;
    }
    // The suffix is left out of the cache, so changed flags show at once. With both flags set,
    // this one wins.
    if ((FFlags & vcfToVoiceMail) != 0)
        return TVoiceSessionTexts::tr("%1 voicemail").arg(FDisplayName);
    if ((FFlags & vcfVoiceMail) != 0)
        return TVoiceSessionTexts::tr("%1 (to voicemail)").arg(FDisplayName);
    return FDisplayName;
}

void TVoiceSession::GetCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) const
{
    ISessionEnvironment& environment = SessionEnvironment();
    const uint8_t state = GetState();
    // While the far end holds the call, transfer and park drop out but hold stays. A transferable
    // and holdable call outside a conference has Hold, Transfer and Park while connected, and of
    // these just Hold in ssOnHold, before the stub's masks apply.
    const bool heldByFar = state == ssOnHold || state == ssHoldingOnHold;
    const bool incoming = GetDirection() == sdIncoming;
    auto has = [this](uint32_t flag) { return (FFlags & flag) != 0; };

    const TSessionCmdSet park = has(vcfTransferable) && !has(vcfVoiceMail) && !has(vcfToVoiceMail) &&
                                        !has(vcfToParkServer) && !heldByFar && !IsInConference()
                                    ? VoiceSessionBit(Park)
                                    : 0;
    // Used for the calls in progress and for incoming ringing. The other states below take the
    // plain Disc bit, so a voice mail call can still be ended there.
    const TSessionCmdSet disc = has(vcfVoiceMail) ? 0 : VoiceSessionBit(Disc);
    const TSessionCmdSet answer = environment.CanAnswer() && !IsPbxOriginated() && incoming ? VoiceSessionBit(Answer) : 0;
    TSessionCmdSet voiceMail = 0;
    if (!has(vcfPbxOriginated) && !has(vcfVoiceMail) && !has(vcfToVoiceMail) && !IsInConference() &&
        (state == ssConnected || state == ssRinging || state == ssHolding) &&
        environment.IsVoiceMailAllowed(0, GetGroupId()))
    {
        const TServiceInfoHolder* service = environment.FindService(GetGroupId());
        // A group without a known service does not stand in the way of sending to voice mail.
        if (service == nullptr || ServiceTypeAllowsSendToVM(service->ServiceType()))
            voiceMail = VoiceSessionBit(SendToVM);
    }
    // Never joins SendToVM, which requires this flag to be clear.
    if (has(vcfVoiceMail))
        voiceMail |= VoiceSessionBit(RetrieveFromVM);
    TSessionCmdSet hold = 0;
    // Hold and Retrieve exclude each other: Retrieve replaces Hold while the user is the one
    // holding.
    if (has(vcfHoldable))
        hold = state == ssHolding || state == ssHoldingOnHold ? VoiceSessionBit(Retrieve) : VoiceSessionBit(Hold);
    TSessionCmdSet transfer = 0;
    // TransferToActive needs this call to be held, since the other, connected call is its target.
    if (has(vcfTransferable) && !heldByFar && !IsInConference())
        transfer = state == ssHolding ? VoiceSessionBit(Transfer) | VoiceSessionBit(TransferToActive) | VoiceSessionBit(SendToUserVM)
                                      : VoiceSessionBit(Transfer) | VoiceSessionBit(SendToUserVM);
    const TSessionCmdSet notes = CanTakeNotes() ? VoiceSessionBit(TakeNotes) : 0;
    const TSessionCmdSet encryption = VoiceSessionBit(Encryption);

    // Disc and Park are allowed whatever the flags say, while the enabled set uses the narrowed
    // values. A connected voice mail call thus has Disc allowed but not enabled.
    allowed = encryption | notes | transfer | hold | voiceMail | answer | VoiceSessionBit(Disc) | VoiceSessionBit(Park);
    switch (state)
    {
    case ssWaiting:
    case ssDisconnected: enabled = VoiceSessionBit(Disc); break;
    case ssDialing:
    case ssWaitingFar: enabled = notes | VoiceSessionBit(Disc); break;
    case ssConnected:
    case ssHolding:
    case ssOnHold:
    case ssHoldingOnHold: enabled = encryption | notes | voiceMail | transfer | hold | disc | park; break;
    case ssRinging:
        enabled = incoming && !IsPbxOriginated() ? notes | voiceMail | transfer | answer | disc : notes | VoiceSessionBit(Disc);
        break;
    // An idle session ends up here, with nothing enabled.
    default: enabled = 0; break;
    }

    TSessionCmdSet stubAllowed = 0;
    TSessionCmdSet stubEnabled = 0;
    environment.CurrentPhoneStub().GetSessionCommandMasks(stubAllowed, stubEnabled);
    allowed &= stubAllowed;
    // Taking the narrowed allowed set into account keeps enabled a subset of it: what the stub
    // does not allow disappears from both.
    enabled = allowed & enabled & stubEnabled;
}

bool TVoiceSession::GetDefaultCommand(TSessionCmd& command) const
{
    switch (GetState())
    {
    case ssConnected: command = Hold; break;
    case ssRinging:
        if (GetDirection() != sdIncoming)
            return false;
        command = Answer;
        break;
    case ssDisconnected: command = Disc; break;
    case ssHolding:
    case ssHoldingOnHold: command = Retrieve; break;
    default: return false;
    }
    // The command has been written even when this gives false, as for a connected call that is not
    // holdable, so callers have to go by the result.
    return IsSessionCommandEnabled(*this, SessionCmdBit(command));
}

void TVoiceSession::UpdateCallInfo(const TLogAddr& info, const TQVEntity& entity, const TGUID& sessionGuid,
                                   uint32_t flags)
{
    // Goes through the override, which also drops the cached display name.
    AssignCallInfo(info, entity);
    SetSessionGuid(sessionGuid);
    FFlags = flags;
}

void TVoiceSession::UpdateOutgoingCallInfo(const TLogAddr& info, const TQVEntity& entity, const TGUID& sessionGuid,
                                           uint32_t flags)
{
    // The direction decides whether Answer is offered, so a session left incoming would still be
    // treated as a call to be answered.
    if (GetDirection() == sdIncoming)
        SetDirection(sdOutgoing);
    UpdateCallInfo(info, entity, sessionGuid, flags);
}

bool TVoiceSession::IsActiveCall() const
{
    return IsActive() && (FFlags & vcfVoiceMail) == 0;
}
