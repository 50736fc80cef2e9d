#pragma once

// The engine behind every chat and instant-message window: it keeps the
// registry of the open windows, finds or creates the window for a chat
// session, an address or an arriving message, sends instant messages
// through the PBX's message node and acknowledges each one received,
// turns delivery reports into popups, sends the text of a running chat,
// and writes and purges the history files. One instance, owned by the
// dial centre; the chat sessions reach it as the dial centre's chat
// (DialCenterChat.h). User-interface thread only: the library's
// notifications arrive through the main thread's receiver window.

#include "DialCenterChat.h"

#include "INeighbourCalls.h"
#include "QVEntity.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include "IPC_CallControl.h"
#include "IPC_ClientTypes.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

class QFont;
class QWidget;
class TAbstractStorage;
class TAddressBookItem;
class TAddressBookItemsList;
class TChatForm;
namespace IPC_IMS_Node
{
struct ims_msg_wrapper;
struct ims_msg_ack;
} // namespace IPC_IMS_Node

// Window kinds; the same value picks the preference record, the popup
// picture and the sound condition.
constexpr uint8_t ckChat = 0;
constexpr uint8_t ckIM = 1;

// One party of a window: the name shown for it, the user or group it
// stands for (the none entity when unknown) and its address.
struct TIMChatPartyAddress
{
    QString Name;
    TQVEntity Entity;
    TLogAddr Address{};
};
using TIMChatPartyAddressDynArray = QVector<TIMChatPartyAddress>;

// The party's address is the given one: the same number when the party has
// a number, else the same URL (exact comparison).
bool SameLogAddress(const TLogAddr& party, const TLogAddr& address);

// What the engine and its windows reach around them: the client state,
// the connection, the directory, popups, sounds, preferences, the clock
// and the user's storage. The program's answers over the client core;
// tests install their own.
class IIMChatEnvironment
{
public:
    // The client state finished loading after the log-on.
    virtual bool StateLoaded() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsIMAllowed() = 0;
    virtual bool IsChatAllowed() = 0;
    virtual bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message) = 0;
    virtual bool SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack) = 0;
    // The chat text on the chat line.
    virtual bool SendChatMessage(int32_t chatLine, const QString& text) = 0;

    virtual TQVEntity OwnEntity() = 0;
    // The name of the user's own address-book entry (empty without one).
    virtual QString OwnEntityName() = 0;
    virtual QString OwnDisplayName() = 0;
    virtual TClientId OwnUserId() = 0;
    // The client id the log-on returned.
    virtual uint32_t OwnClientId() = 0;
    // Asks the PBX; the entity is left alone on failure.
    virtual bool ResolveAddressToEntity(const QString& address, TQVEntity& entity) = 0;
    virtual QString EntityDisplayName(const TQVEntity& entity) = 0;
    // The entity's address-book entry as a party address; false without one.
    virtual bool GetEntityContact(const TQVEntity& entity, TLogAddr& address) = 0;
    // The chat session of the GUID: its entity and display name; false
    // when the session list does not know it.
    virtual bool FindChatSession(const TGUID& sessionGuid, TQVEntity& entity, QString& name) = 0;
    // Users and the groups with presence; GetEntityPresence is false while
    // the presence is unknown or the user may not see it.
    virtual bool EntityHasPresence(const TQVEntity& entity) = 0;
    virtual bool GetEntityPresence(const TQVEntity& entity, t_client_presence& presence) = 0;

    // The desktop's attention request for the window (its taskbar button
    // flashes until the window comes to the front).
    virtual void FlashTaskbarButton(QWidget* window) = 0;
    // Opens the address with the desktop's handler for it.
    virtual void OpenDocument(const QString& address) = 0;
    // The font of the user's appearance preferences.
    virtual void ApplyAppearanceFont(QFont& font) = 0;

    // A popup with the default time-out (7 s) or none (-1); the picture of
    // the window kind; sound as UserNotification.h's PopupSound*.
    virtual void ShowPopup(const QString& key, const QString& text, int soundKind, int timeOut, uint8_t kind) = 0;
    // The same with the commands it offers (pooled until it closes) and no
    // sound.
    virtual void ShowCommandPopup(const QString& key, const QString& text, uint8_t kind, TNotifyCommands commands) = 0;
    virtual void ClosePopup(const QString& key) = 0;
    // The chat-message (ckChat) or instant-message (ckIM) sound for the
    // window key: started, or taken away.
    virtual void AddSoundCondition(uint8_t kind, const QString& windowKey) = 0;
    virtual void RemoveSoundCondition(uint8_t kind, const QString& windowKey) = 0;

    virtual const TIMChatPreferences& Preferences() = 0;
    // The folder the history goes to when the preferences name none.
    virtual QString LocalSettingsFolder() = 0;
    // Null while no user's settings are loaded.
    virtual TAbstractStorage* UserStorage() = 0;
    virtual TDateTime Now() = 0;
    // The PBX's time_t as local date-time; 0 when it cannot be converted.
    virtual TDateTime TimeTToDateTime(int32_t seconds) = 0;
    // The debug channel "im_chat".
    virtual void Log(int level, const QString& text) = 0;

protected:
    ~IIMChatEnvironment() = default;
};

IIMChatEnvironment& IMChatEnvironment();
// Null restores the program's; returns the previous one.
IIMChatEnvironment* SetIMChatEnvironment(IIMChatEnvironment* environment);

class TIMChat final : public IDialCenterChat
{
public:
    TIMChat();
    // The windows still open go with the engine (the program is ending).
    ~TIMChat();
    void DestroyWindows();
    TIMChat(const TIMChat&) = delete;
    TIMChat& operator=(const TIMChat&) = delete;

    // ---- chat sessions ----
    void AttachChatSession(const TGUID& sessionGuid, TChatSender sender) override;
    void ShowChatWindow(const TGUID& sessionGuid) override;
    void ChatTextArrived(const TGUID& sessionGuid, const QString& text) override;
    void EndChatSession(const TGUID& sessionGuid, TDateTime startTime, bool closeWindow) override;
    // At most 400 characters of the text; false when the profile does not
    // allow chats.
    bool SendChatText(const QString& displayName, const QString& text, int32_t chatLine) override;

    // ---- opening instant-message windows ----
    bool OpenIMToAddress(const QString& address);
    // Address-book items: an item that takes instant messages (a book
    // stands for its entries); a list with at least one entry. The window
    // has a party for each entry of another user of the system (a whole
    // book's is titled with its name) and is reused for the same parties.
    bool OpenIMToItem(TAddressBookItem* item);
    bool OpenIMToItems(const TAddressBookItemsList& items);
    bool OpenIMToEntries(const TAddressBookItemsList& items);

    TChatForm* IMWindowForAddress(const TLogAddr& address);
    TChatForm* IMWindowForParties(const QString& title, const TIMChatPartyAddressDynArray& parties);
    // Every IM window the sender is a party of; a new window when none.
    std::vector<TChatForm*> IMWindowsForSender(const TLogAddr& address);
    void RegisterIMWindow(TChatForm* window);

    // ---- windows ----
    void ShowIMWindow(TChatForm* window);
    bool PlacementTaken(const TChatForm* window) const;
    bool IsWindowActive(const QString& key) const;
    void UnregisterWindow(const TChatForm* window);
    const QList<QPointer<TChatForm>>& ChatWindows() const { return FChatWindows; }
    const QList<QPointer<TChatForm>>& IMWindows() const { return FIMWindows; }
    TChatForm* ChatWindowFor(const TGUID& sessionGuid) const;

    // ---- the client library's events ----
    void DoClientUI_IMSMessageArrived(const IPC_IMS_Node::ims_msg_wrapper& message);
    void IMSAckArrived(const IPC_IMS_Node::ims_msg_ack& ack);

    // ---- sending ----
    bool SendIM(const QString& number, const QString& body);
    bool SendIMFromWindow(TChatForm* window, const QString& text);
    bool SendIMSAck(const IPC_IMS_Node::ims_msg_wrapper& message, int ackType);
    QString SenderDisplayName(const TUserAddr& from);
    int32_t OutgoingCounter() const { return FOutgoingCounter; }
    void SetOutgoingCounter(int32_t value) { FOutgoingCounter = value; }

    // ---- history ----
    void Load() {}
    void Save() {}
    void SaveChatHistory(TChatForm* window, TDateTime startTime);
    void AppendIMHistory(const QString& sender, const QString& recipient, const QString& text, TDateTime time);
    void PurgeHistory();
    // The preferences' folder, else the local settings folder; ends with "/".
    QString HistoryFolder();

private:
    QList<QPointer<TChatForm>> FChatWindows;
    QList<QPointer<TChatForm>> FIMWindows;
    int32_t FOutgoingCounter = 0;
    // The id of the last message shown, per sender (address and number).
    QHash<QString, uint32_t> FLastReceivedIds;
};

// YYMMDDhhmmss.txt of the session's start; YYMMDD_IM.txt of the day.
QString ChatHistoryFileName(TDateTime time);
QString IMHistoryFileName(TDateTime date);
// "time date. " as the record shows date and time; empty with neither.
QString SaysPrefix(const TIMChatRecord& record, bool longDate, TDateTime time);
// "<prefix><sender> says to <recipient>:", or "... says:" without one.
QString FormatSaysToLine(const TIMChatRecord& record, bool longDate, const QString& sender, const QString& recipient,
                         TDateTime time);
// The line that parts two transcripts written to one file.
QString ChatHistorySeparator();
