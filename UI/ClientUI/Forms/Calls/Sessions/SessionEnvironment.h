#pragma once

// What a session asks of the rest of the program: the current phone stub
// (which carries its commands out and cuts its command masks), the session
// list that holds it (the conference waiting list, the popup commands), the
// bound state, the services list, the address book's number look-up, the
// voicemail permission, the own presence, the calls preferences, the popups
// and the clock. The program's environment answers over the calls service
// and the client state; tests install their own with SetSessionEnvironment.
// The event sounds go to the preferences subsystem's sounds manager
// directly (PreferencesServices). User-interface thread only.

#include "INeighbourCalls.h"
#include "QVTypes.h"
#include "SessionCmd.h"
#include "Tools.h"
#include "UserNotification.h"
#include "UserPresenceTransitions.h"

#include <QString>

#include <cstdint>
#include <memory>

class ISessionAddr;
class TConferenceWaitingList;
class TServiceInfoHolder;
class TSession;
struct CallNotesArrayRecord;
struct TChatSetup;

// The sessions carry their commands out through the current phone stub,
// which also cuts their command masks and fetches their call notes.
using ISessionPhoneStub = IPhoneStub;

// What the sessions use of the session list that holds them.
class ISessionListSite
{
public:
    virtual TConferenceWaitingList& ConferenceWaitingList() = 0;
    // The first session whose address IsSame the given one; null when none.
    virtual TSession* FindByAddress(const ISessionAddr& address) = 0;
    // Runs the command on the session, then tidies the list.
    virtual bool ExecuteCommand(TSession& session, TSessionCmd command) = 0;
    // The sessions in order of creation; null outside 0..count-1.
    virtual int GetCount() const = 0;
    virtual TSession* GetItem(int index) const = 0;
    // The first pending chat set-up of the leg address, taken out of the
    // list; null when none.
    virtual std::unique_ptr<TChatSetup> ExtractChatSetup(const ISessionAddr& address) = 0;

protected:
    ~ISessionListSite() = default;
};

class ISessionEnvironment
{
public:
    virtual ISessionPhoneStub& CurrentPhoneStub() = 0;
    // Null while no session list exists.
    virtual ISessionListSite* SessionList() = 0;
    // The dial centre's prompt to start a conference on the bound phone.
    virtual void ShowStartConferencePopup(const TGUID& conference, uint8_t kind) = 0;

    // A call can be answered on the bound phone now.
    virtual bool CanAnswer() = 0;
    // The bound desk phone takes calls but is on hook: the PBX lets its
    // calls be answered only once the handset is lifted.
    virtual bool AnswerNeedsHandset() { return false; }
    // The user asked the PBX to park a call with the party (a session's
    // display name): the park's notice names it.
    virtual void NoteParkedCall(const QString& party) = 0;
    // The services list: null, and "Unknown service", when it does not
    // know the group.
    virtual const TServiceInfoHolder* FindService(const TGroupId& groupId) = 0;
    virtual QString GetServiceName(const TGroupId& groupId) = 0;
    // The address book's name for a number; the number itself when none.
    virtual QString ResolveNumberToName(const QString& number) = 0;
    // The voicemail centre's permission (modes 0, 1, 2).
    virtual bool IsVoiceMailAllowed(int mode, const TGroupId& groupId) = 0;
    // A call event of the own presence for the group.
    virtual void RaisePresenceEvent(const TGroupId& groupId, TPresenceTransitionEvent event) = 0;
    // "CallsPreferences": "RestoreApplicationOnIncomingCall".
    virtual bool RestoreApplicationOnIncomingCall() = 0;
    virtual void ShowMainWindow() = 0;

    // A popup under the key with the default time-out and the picture of
    // the session kind; an empty title gives the user's name.
    virtual void ShowPopup(const QString& key, const QString& text, TNotifyCommands commands, int soundKind,
                           uint8_t sessionKind, const QString& title) = 0;
    virtual void ClosePopup(const QString& key) = 0;
    // The same with a time-out: 0 the default, -1 until clicked or closed.
    virtual void ShowPopupTimed(const QString& key, const QString& text, TNotifyCommands commands, int soundKind,
                                uint8_t sessionKind, int timeOut) = 0;

    // The PBX's chat requests (the client interface's Dial, Connect and
    // Disconnect); false when refused or the link failed. Dial gives the
    // chat line of the new chat.
    virtual bool DialChat(const QString& address, const TGroupId& groupId, int32_t& chatLine) = 0;
    virtual bool ConnectChat(int32_t chatLine) = 0;
    virtual bool DisconnectChat(int32_t chatLine) = 0;

    // A line of the "sessions" debug channel.
    virtual void Log(int level, const QString& text) = 0;

    // Local date-time values.
    virtual TDateTime Now() = 0;
    // A PBX time (seconds since 1970) as a local date-time; 0 when it
    // cannot be converted.
    virtual TDateTime TimeTToDateTime(int32_t seconds) = 0;

protected:
    ~ISessionEnvironment() = default;
};

ISessionEnvironment& SessionEnvironment();
// Null restores the program's; returns the previous one.
ISessionEnvironment* SetSessionEnvironment(ISessionEnvironment* environment);

// The popup picture of a session kind (0 chat, 1 voice): the tool bar's
// chat or voice-call picture; another kind is an assertion failure.
class TSessionTypeImageProvider final : public TQVORRefBitmapImageProvider
{
public:
    explicit TSessionTypeImageProvider(uint8_t kind);
};
