#pragma once

// What the client core and the main window use of the voicemail centre and
// its windows. The voicemail subsystem installs its implementation with
// SetVoicemailServices; until then a neutral one answers (no messages), so
// the after-log-on sequence runs. User-interface thread only.

#include "QVEntity.h"
#include "QVTypes.h"
#include "Tools.h"

#include "qvplatform/win_types.h"

#include <QString>

class QMimeData;
#include <QVector>

#include <cstdint>

class TMediaPlayer;
struct Vmclient_init_resp;
namespace IPC_Client2UI
{
struct CLNT_UI_Notification;
}

// A voice message's identifier as the voicemail model issues it (8
// bytes), as one value: the low half in the low 32 bits.
using TVoiceMessageKey = uint64_t;
using TVoiceMessageKeys = QVector<TVoiceMessageKey>;

// What the main window's tickers show of a message.
struct TVoiceMessageSummary
{
    QString CallerText;     // as the PBX gave it
    QString CallerName;     // the caller entity's name, else the caller text
    QString CallBackNumber; // the number left, else the caller entity's name
    TDateTime Received = 0; // local date and time
    uint32_t Duration = 0;  // seconds
    bool HasCallerEntity = false;
    bool UnknownCaller = false;
    bool New = false;
    bool Urgent = false;
    bool Private = false;
};

class IVoicemailServices
{
public:
    // Creates the voicemail centre (after log-on); false when it cannot exist.
    virtual bool CreateCenter() = 0;
    virtual void CloseCenter() = 0;
    virtual void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) = 0;
    virtual void HandleInitResponse(const Vmclient_init_resp& response) = 0;
    virtual int GetNewMessageCount() const = 0;
    virtual TMailIdDynArray GetNewMessageIds() const = 0;
    // With the flag the newest new message is selected.
    virtual void ShowVoiceMailView(bool selectNewest) = 0;
    // Whether voice mail may be left for the group: always for a group;
    // for the null group (the user's own) mode 1 always, modes 0 and 2
    // when the directory says the logged-on user can receive voice mail.
    // Another mode is an assertion failure.
    virtual bool IsVoiceMailAllowed(int mode, const TGroupId& groupId);

    // Whether voice mail can be sent now from the box of the group (the
    // null group: the user's own).
    virtual bool CanSendVoiceMailTo(const TGroupId&) const { return false; }
    // Opens the voice message recorder for the recipients, sending from
    // the group's box; true when it opened.
    virtual bool ComposeVoiceMessageTo(const TQVEntityDynArray&, const TGroupId&) { return false; }
    // The call-back text of the one voice message a drop carries; empty
    // when it carries none, several or one that is gone.
    virtual QString DroppedMessageCallBackText(const QMimeData*) const { return QString(); }
    // Whether a drop's data carries voice messages of this program, and
    // the type they travel as (empty: none).
    virtual bool HasDroppedVoiceMessages(const QMimeData*) const { return false; }
    virtual QString DroppedVoiceMessagesType() const { return QString(); }
    // Dropped voice messages forwarded to the recipients from the group's
    // box; true when the recorder opened.
    virtual bool ForwardDroppedVoiceMessages(const TQVEntityDynArray&, const QMimeData*, const TGroupId&)
    {
        return false;
    }

    // ---- for the tickers; each takes the centre's lock itself ----
    // The new messages of the PBX boxes, in box order.
    virtual TVoiceMessageKeys GetNewMessageKeys() const { return {}; }
    // False for a message that is gone.
    virtual bool FindMessage(TVoiceMessageKey, TVoiceMessageSummary&) const { return false; }
    // Once, by the main window with its handle.
    virtual void InitSoundPlayback(HWND) {}
    // Opens the player on the message (stopping it first when it plays);
    // a failure has been shown when false comes back.
    virtual bool PlayMessage(TMediaPlayer&, TVoiceMessageKey) { return false; }
    // Closes the player, deletes its temporary copy; with the flag only its
    // play button stays enabled.
    virtual void StopPlayer(TMediaPlayer&, bool) {}
    // Announce KM_VM_BOX_CHANGED; false with the error text on failure.
    virtual bool DeleteMessages(const TVoiceMessageKeys&, QString& error)
    {
        error.clear();
        return false;
    }
    // Mode 0 heard, 1 new.
    virtual bool MarkMessages(const TVoiceMessageKeys&, int, QString& error)
    {
        error.clear();
        return false;
    }

    // ---- for the preferences dialog ----
    // Switches the local storage to the one of the name (a copy of the
    // current one when there is none there yet), or saves the current one
    // under the name and switches to the copy. On success the name is kept
    // in the voicemail preferences; on failure the current storage stays.
    virtual bool UseVoiceMailStorage(const QString&) { return false; }
    virtual bool SaveVoiceMailStorageAs(const QString&) { return false; }

protected:
    ~IVoicemailServices() = default;
};

IVoicemailServices& VoicemailServices();
IVoicemailServices* SetVoicemailServices(IVoicemailServices* services);
