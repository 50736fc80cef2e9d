/*
 * Answers what the sessions ask of the program by forwarding each request to the service that
 * knows, and lets a caller swap the answering object at run time. SessionEnvironment() gives the
 * installed replacement when there is one and otherwise one built-in object. That object keeps no
 * data and looks its services up afresh on every call, so nothing is cached across a change of
 * services. The image provider turns a session kind into the picture that both popup calls hand
 * on.
 */
#include "SessionEnvironment.h"

#include "DialCenter.h"

#include "AssertionFailed.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "ParkingList.h"
#include "INeighbourAddressBook.h"
#include "INeighbourVoicemail.h"
#include "ProgramStartup.h"
#include "SessionList.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "UserPreferences.h"
#include "UserPresence.h"

#include <QDateTime>

namespace
{
class TProgramSessionEnvironment final : public ISessionEnvironment
{
public:
    // A reference can be returned even with no calls service installed: the stub is then one that
    // refuses commands and clears the command masks.
    ISessionPhoneStub& CurrentPhoneStub() override { return CallsServices().CurrentPhoneStub(); }
    ISessionListSite* SessionList() override
    {
        // Null when no calls service is installed, so callers have to test the result. The list
        // stays owned by the service.
        TCallsServices* calls = InstalledCallsServices();
        return calls != nullptr ? &calls->Sessions() : nullptr;
    }
    void ShowStartConferencePopup(const TGUID& conference, uint8_t kind) override
    {
        ::ShowStartConferencePopup(conference, kind);
    }
    bool CanAnswer() override
    {
        // No calls service means no bound phone to ask, which counts as "cannot answer"; the null
        // test must come first.
        TCallsServices* calls = InstalledCallsServices();
        return calls != nullptr && calls->Bound().CanAnswer();
    }
    bool AnswerNeedsHandset() override
    {
        TCallsServices* calls = InstalledCallsServices();
        return calls != nullptr && calls->Bound().AnswerNeedsHandset();
    }
    void NoteParkedCall(const QString& party) override
    {
        // Without a calls service the note is dropped silently.
        if (TCallsServices* calls = InstalledCallsServices())
            calls->ParkingList().NoteParkedCall(party);
    }
    const TServiceInfoHolder* FindService(const TGroupId& groupId) override
    {
        return CallsServices().FindServiceById(groupId);
    }
    QString GetServiceName(const TGroupId& groupId) override { return CallsServices().GetServiceName(groupId); }
    QString ResolveNumberToName(const QString& number) override
    {
        return AddressBookServices().ResolveNumberToName(number);
    }
    bool IsVoiceMailAllowed(int mode, const TGroupId& groupId) override
    {
        return VoicemailServices().IsVoiceMailAllowed(mode, groupId);
    }
    void RaisePresenceEvent(const TGroupId& groupId, TPresenceTransitionEvent event) override
    {
        TClientState::Instance().UserPresence().RaiseEvent(groupId, event);
    }
    bool RestoreApplicationOnIncomingCall() override
    {
        return TClientState::Instance().UserPreferences().Calls().RestoreApplicationOnIncomingCall;
    }
    void ShowMainWindow() override { ::ShowMainWindow(); }
    void ShowPopup(const QString& key, const QString& text, TNotifyCommands commands, int soundKind,
                   uint8_t sessionKind, const QString& title) override
    {
        // The popup function takes the text before the key, the reverse of this method. Both are
        // strings, so a mix-up would still compile. The 0 asks for the default time-out.
        ShowPopupNotification(text, key, std::move(commands), soundKind, 0,
                              std::make_unique<TSessionTypeImageProvider>(sessionKind), title);
    }
    void ClosePopup(const QString& key) override { ClosePopupNotification(key); }
    void ShowPopupTimed(const QString& key, const QString& text, TNotifyCommands commands, int soundKind,
                        uint8_t sessionKind, int timeOut) override
    {
        ShowPopupNotification(text, key, std::move(commands), soundKind, timeOut,
                              std::make_unique<TSessionTypeImageProvider>(sessionKind));
    }
    bool DialChat(const QString& address, const TGroupId& groupId, int32_t& chatLine) override
    {
        return TClientConnection::Instance().Dial(address, groupId, chatLine);
    }
    bool ConnectChat(int32_t chatLine) override { return TClientConnection::Instance().Connect(chatLine); }
    bool DisconnectChat(int32_t chatLine) override { return TClientConnection::Instance().Disconnect(chatLine); }
    void Log(int level, const QString& text) override { DebugPrint(QStringLiteral("sessions"), level, text); }
    TDateTime Now() override { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
    TDateTime TimeTToDateTime(int32_t seconds) override { return ::TimeTToDateTime(seconds); }
};

// Borrowed, not owned: whoever installs an environment must keep it alive until it is replaced or
// reset to null.
ISessionEnvironment* SessionEnvironmentInstalled = nullptr;
} // namespace

ISessionEnvironment& SessionEnvironment()
{
    // Built on the first call and kept until the program ends, so the returned reference can
    // outlive a later swap.
    static TProgramSessionEnvironment program;
    return SessionEnvironmentInstalled != nullptr ? *SessionEnvironmentInstalled : program;
}

ISessionEnvironment* SetSessionEnvironment(ISessionEnvironment* environment)
{
    // Handing back the old pointer lets a caller put it back afterwards, which also makes nested
    // replacements work when undone in reverse order.
    ISessionEnvironment* previous = SessionEnvironmentInstalled;
    SessionEnvironmentInstalled = environment;
    return previous;
}

namespace
{
const QImage* KindPicture(uint8_t kind)
{
    switch (kind)
    {
    case 0: return GetToolbarImage(1, true);
    case 1: return GetToolbarImage(11, true);
    // This throws, so no path leaves the switch without a picture.
    default: RaiseAssertionFailed("DialCenter", __LINE__);
    }
}
} // namespace

// The picture is chosen before the base is constructed, so a kind such as 2 throws and no provider
// comes into being.
TSessionTypeImageProvider::TSessionTypeImageProvider(uint8_t kind) : TQVORRefBitmapImageProvider(KindPicture(kind)) {}
