#pragma once

// The dial centre's plain tests, asked before a window offers or a model
// carries out a call, a chat or an instant message: whether the user's
// profile allows chats and instant messages (the directory information,
// asked with the user's own entity), whether a call can be placed right
// now, and whether two phone numbers are the same number (PhoneNumbers.h);
// then the dial centre itself and its conference prompts. User-interface
// thread only.

#include "IMChat.h"
#include "MRUList.h"
#include "PhoneNumbers.h"
#include "INeighbourCalls.h"
#include "QVEntity.h"
#include "QVTypes.h"
#include "Singleton.h"

#include "UserNotification.h"

#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

// Voice (1): always; chat (0): as the user's profile says. Another kind is
// an assertion failure ("DialCenter").
bool IsKindAllowed(uint8_t sessionKind);
bool IsIMAllowed();
bool IsVoiceCallAllowed();
bool IsChatAllowed();
// Connected to the PBX, voice calls allowed and the current phone stub
// not busy.
bool CanCallNow();

// ---- the dial centre ---------------------------------------------------------------------------

class IAddressBookEntry;
class IPhoneStub;
class TAddressBookEntry;
class TAddressBookItem;
class TAddressBookItemsList;
class ISession;
class QPoint;
class QUrl;
class TAbstractStorage;
class TSession;
class TSessionList;

// What the dial centre reaches around it: the current phone stub, the
// session list, the bound state's activity and bind prompt, the user
// mode's active group, the popups, the user's storage and the desktop's
// URL handler. The program's environment answers over the calls service
// and the client state; tests install their own.
class IDialCenterEnvironment
{
public:
    virtual IPhoneStub& CurrentPhoneStub() = 0;
    // Null while no session list exists.
    virtual TSessionList* Sessions() = 0;
    virtual bool IsBoundDeviceActive() = 0;
    // Without a time-out, with the bind command.
    virtual void ShowBindPrompt(const QString& text) = 0;
    virtual TGroupId ActiveGroupId() = 0;
    // The user works as an operator or an agent: others' presence is read
    // without the permission check.
    virtual bool OperatorOrAgentMode() = 0;
    // A popup with the default time-out; sessionKind 0 chat, 1 voice gives
    // the kind's picture, -1 none.
    virtual void ShowPopup(const QString& key, const QString& text, int soundKind, int sessionKind) = 0;
    // The start-conference popup under the key, until closed.
    virtual void ShowStartConferencePopup(const QString& key, const QString& text, uint8_t sessionKind) = 0;
    virtual void ClosePopup(const QString& key) = 0;
    // Null while no user's settings are loaded.
    virtual TAbstractStorage* UserStorage() = 0;
    // The desktop's handler of the URL; false when none took it.
    virtual bool OpenUrl(const QUrl& url) = 0;

protected:
    ~IDialCenterEnvironment() = default;
};

IDialCenterEnvironment& DialCenterEnvironment();
// Null restores the program's; returns the previous one.
IDialCenterEnvironment* SetDialCenterEnvironment(IDialCenterEnvironment* environment);

// The one entry through which the windows place calls, start chats and
// conferences, transfer and send e-mail: it checks the binding, picks the
// current phone stub, keeps the dial history (64 addresses, most recent
// first, in the user's storage under "DialHistory") and reports failures
// in popups. User-interface thread only.
class TDialCenter final : public TSingleton
{
public:
    static constexpr int DialHistoryCount = 64;

    static TDialCenter& Instance() { return TSingleton::Create<TDialCenter>(); }

    TMRUList& DialHistory() { return *FDialHistory; }
    // After log-on: the history read again from the user's storage.
    void Load();
    void Save();

    // The bound device is active; otherwise the bind prompt is shown.
    bool CheckBound();
    bool CanConference();

    // Call kinds as the phone stubs' (0 ordinary, 1 conference party, 2
    // agent call-back); with useHandle the call is a party call under the
    // handle, refused when the stub cannot conference.
    bool Call(const QString& address, const TGroupId& groupId, const TGUID& callHandle, bool useHandle,
              uint8_t callKind);
    bool CallAddress(const QString& address);
    bool CallbackCall(const QString& address, const TGroupId& groupId);
    bool CallbackCallWithHandle(const QString& address, const TGroupId& groupId, const TGUID& callHandle);
    bool StartChat(const QString& address);
    // Only voice conferences (kind 1); every address is called, with a
    // party handle each when the stub can conference.
    bool StartConference(const QStringList& addresses, uint8_t sessionKind);
    // Success puts the address at the front of the history; a failure
    // shows its popup. Kinds 0 chat, 1 voice; another is an assertion
    // failure.
    void ReportResult(bool ok, const QString& address, uint8_t sessionKind);
    // Opens the instant-message window of the address.
    bool SendIMToAddress(const QString& address);
    // The instant-message window of the item (the list); false when
    // instant messages are not allowed.
    bool SendIMToItem(TAddressBookItem* item);
    bool SendIMToItems(const TAddressBookItemsList& items);
    // The chat and instant-message engine, which lives as long as the
    // dial centre.
    TIMChat& IMChat() { return *FIMChat; }

    // "Transfer rejected" on a refusal.
    bool BlindTransfer(TSession& session, const QString& number);
    bool TransferToSession(TSession& session, TSession& target);

    // A new message to the address in the desktop's mail program.
    bool SendEMail(const QString& address);

    // Whether the main window offers to add the session's party to the
    // address book: a party without entity whose number is no service's
    // extension, or that of an operator, ACD or hunt-group service.
    bool CanAddSessionToAddressBook(const ISession* session);

    const QString& CallPopupKey() const { return FCallPopupKey; }

    // While connected. A system entry without offerNumbers is transferred
    // to its call address at once, an entry with one number to it;
    // otherwise its numbers (and, for a system entry whose session offers
    // it, "Send to voicemail of %s") open as a menu at the point. A menu
    // item finds the session gone and does nothing then.
    bool TransferToEntry(const TAddressBookEntry* entry, TSession* session, bool offerNumbers,
                         const QPoint& screenPoint);
    // The transfer menu last shown (tests), or null.
    QMenu* TransferMenu() const { return FContactMenu.get(); }
    // The call addresses of the list's callable entries (those still in
    // the address book), as a conference.
    bool ConferenceItems(const TAddressBookItemsList& items, uint8_t sessionKind);
    bool CanSendVoiceMailToItem(const TGroupId& groupId, const TAddressBookItem* item);
    bool CanSendVoiceMailToEntities(const TGroupId& groupId, const TQVEntityDynArray& entities);
    // The recorder for the system entities of the item (the list); its
    // answer.
    bool SendVoiceMailToItem(TAddressBookItem* item, const TGroupId& groupId);
    bool SendVoiceMailToItems(const TAddressBookItemsList& items, const TGroupId& groupId);

private:
    friend class TSingleton;
    TDialCenter() = default;
    void Init() override;
    void Done() override;

    void TransferMenuClicked(const QString& item);
    void VoiceMailMenuClicked();

    std::unique_ptr<TMRUList> FDialHistory;
    // Rebuilt for every transfer menu.
    std::unique_ptr<QMenu> FContactMenu;
    // What the last transfer menu acts on; the session is asked of the
    // session list before use.
    TSession* FMenuSession = nullptr;
    QString FVoiceMailNumber;
    QString FVoiceMailAddress;
    std::unique_ptr<TIMChat> FIMChat;
    QString FCallPopupKey;
    QString FConferencePopupKey;
};

// The start-conference prompt under the conference's key, shown when a
// party of a conference call rings on the bound desk phone; and the same
// text under a new key when the stub calls parties without handles.
void ShowStartConferencePopup(const TGUID& conference, uint8_t sessionKind);
void ShowConferenceButtonPopup(uint8_t sessionKind);
// The parties of the conference still being called: sessions in it that
// are neither active nor idle or disconnected.
int ConferencePartiesBeingCalled(const TSessionList& sessions, const TGUID& conference);
// One tick of the start-conference popup under the key (a conference GUID
// as text): true when no party is still being called and the popup was
// closed; false when it waits another tick.
bool StartConferencePopupTick(const QString& key);

// The start-conference popup: every 2000 ms, once no party of its
// conference (the popup's key) is still being called, it closes itself.
class TStartConferencePopupNotifierForm final : public TQVORPopupNotifierForm
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TStartConferencePopupNotifierForm(QWidget* owner);

    QTimer& ConferenceTimer() { return FTimer; }
    // The timer's tick (tests call it in place of waiting).
    void ConferenceTimerTimer();

private:
    QTimer FTimer;
};
