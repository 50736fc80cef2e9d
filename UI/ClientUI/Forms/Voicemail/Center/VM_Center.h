#pragma once

// TVM_Center: the whole voicemail model of the logged-in user: the local
// storage (a compound file, converted to a folder at its first opening, or
// a folder), the tree of boxes, the server adapters and the registry of
// identifiers. It builds the tree, keeps it in step with role, language,
// permission and connection changes, answers how many new messages there
// are, raises the new-message notice and sends the user's changes of PBX
// messages back as update requests. Every access to boxes and messages
// holds its re-entrant lock (LockVMCenter / TSingletonLockGuard).
//
// The centre reaches the rest of the program through IVM_CenterEnvironment;
// tests install their own with SetVMCenterEnvironment.

#include "QVEntity.h"
#include "QVTypes.h"
#include "Singleton.h"
#include "VM_Box_Image.h"
#include "VM_Definitions.h"
#include "VM_Generic_Box.h"
#include "VM_QV_Adapter.h"
#include "VM_Registry.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class TVMPreferences;
class TVM_Local_Root_Box;
class TVM_User;
struct Vmclient_init_resp;
struct Vmclient_urm_notify;
struct Vmclient_user_field_change;
struct Vmclient_user_update;

// A message the PBX did not take, with its own result.
struct TVMUnsentMail
{
    int32_t MailId = 0;
    TClientId UserId;
    int ClientType = 0;
    int Result = 0;
};

// One file of a recorded message: size, duration, path at the PBX.
struct TVMPathAndSize
{
    int32_t Size = 0;
    int32_t Duration = 0;
    QString Path;
};

// A recorded message for one recipient.
struct TVMNewMessageItem
{
    TVMPathAndSize Message;
    TVMPathAndSize Prefix;
    TQVEntity Recipient;
    int Type = 0;
};

class IVM_CenterEnvironment
{
public:
    virtual bool IsConnected() = 0;
    virtual bool IsUserRoleActive() = 0;
    // The directory lets the user's own entity receive voice mail.
    virtual bool OwnEntityMayReceiveVoiceMail() = 0;
    // The user's active groups in his mode's order, their captions.
    virtual TGroupIdDynArray ActiveGroups() = 0;
    virtual QString ModeCaption(const TGroupId& group) = 0;
    // The group is one of the user's groups at all.
    virtual bool IsUserGroup(const TGroupId& group) = 0;
    virtual TVMPreferences& Preferences() = 0;
    // Saves the voicemail preferences and flushes the user's settings.
    virtual void FlushPreferences() = 0;
    // A test file can be made and removed there.
    virtual bool CanWriteFolder(const QString& folder) = 0;
    virtual QString LocalTempFolder() = 0;
    // Where messages dragged out as files are written: nothing keeps them.
    virtual QString DropFilesFolder() = 0;

    virtual bool SendInitRequest(const TGroupId& group) = 0;
    // False when the call failed; else the PBX's overall result and, when
    // asked, the messages it did not take.
    virtual bool SubmitUpdate(const Vmclient_user_update& request, int& result, QVector<TVMUnsentMail>* unsent) = 0;

    // KM_* to the program.
    virtual void Broadcast(uint32_t id) = 0;
    // The popup under the key (and the flashing task-bar button) when the
    // program is not in front.
    virtual void ShowNewMessageNotice(const QString& key, const QString& text) = 0;
    virtual void StartVoiceMailSound() = 0;
    virtual void StopVoiceMailSound() = 0;

    // Message files of the PBX; EVMBox when that fails.
    virtual void ReceiveMessageFile(int kind, const QString& remote, const QString& localFile) = 0;

protected:
    ~IVM_CenterEnvironment() = default;
};

// The previous one; null restores the program's own.
IVM_CenterEnvironment* SetVMCenterEnvironment(IVM_CenterEnvironment* environment);
IVM_CenterEnvironment& VMCenterEnvironment();
// The running program's (VM_CenterEnvironment.cpp).
IVM_CenterEnvironment& ProgramVMCenterEnvironment();

// The voicemail window shows the retention (42) and capacity (43) notices
// of the user's own box (the body is the kind's record); until a handler
// is installed they are dropped. Returns the previous one.
using TVoiceMailNoticeHandler = std::function<void(int kind, const void* body)>;
TVoiceMailNoticeHandler SetVoiceMailNoticeHandler(TVoiceMailNoticeHandler handler);

// Group element names: 28 characters; read back, anything but a 28-digit
// number gives the null group.
QString GroupElementName(const TGroupId& group);
TGroupId GroupIdOfElementName(const QString& elementName);

class TVM_Center final : public TThreadSafeSingleton, public IVM_BoxOwner
{
    Q_DECLARE_TR_FUNCTIONS(TVM_Center)
    friend class TSingleton;

public:
    static TVM_Center& Instance() { return Create<TVM_Center>(); }
    // The centre with its lock taken; the caller unlocks.
    static TVM_Center& LockVMCenter() { return CreateLocked<TVM_Center>(); }

    // From log-on to log-off: only an active centre follows the program's
    // changes (role, connection, language, permission).
    void Activate();
    void Deactivate();
    bool IsActive() const { return FActive; }

    // Opens the configured storage and asks the PBX; an error closes.
    void Open();
    void Save();
    void Close();
    bool MoveStorageTo(const QString& path);
    bool SwitchStorageTo(const QString& path);

    // Raised by every box operation; while any runs, closes and reopens
    // the program's changes ask for wait until the last one ends.
    void BeginBoxOperation();
    void EndBoxOperation();

    bool IsOpen() const override { return FRootImage != nullptr; }
    // The result of the last opening of the storage file (a folder: STG_OK).
    TStgResult OpenResult() const { return FOpenResult; }
    bool IsStarted() const { return FStarted; }
    bool HasInbox() const { return FInbox != nullptr; }
    bool HasVMUser() const;
    TVM_User* GetVMUser() const;
    TVMInternalBoxId GetDeletedBoxHandle() const;
    TVM_QV_User_Adapter* GetUserAdapter() const;
    int RootBoxCount() const { return static_cast<int>(FRootBoxes.size()); }
    TVM_Local_Root_Box& RootBox(int index) const;
    QString GetStorageFileName();
    bool AllReady() const;
    // Modes 0, 1, 2 (another: false); a group is always allowed.
    bool IsVoiceMailAllowed(int mode, const TGroupId& group);
    bool CanSendVoiceMailTo(const TGroupId& group);
    // Of the server boxes; 0 / none until started.
    int GetNewMessageCount();
    TMessageArray GetNewMessageIds();
    // A new file in the local temporary folder (0600); with an extension
    // the name returned has it instead (that file is not made).
    QString MakeVoiceMailTempFile(const QString& extension = QString());
    bool DeleteRootBox(TVM_Generic_Box* root);
    bool DeleteRootBoxByElement(const QString& elementName);
    void PruneReferences();
    TStgResult CommitRoot();
    IVM_Box_Image* RootImage() const { return FRootImage.get(); }

    void NotifyNewMessages(int count) override;
    void StopNewMessageSound();

    // ---- the PBX's answers and notices (main thread) ----
    void OnInitAnswerReceived(const Vmclient_init_resp& answer);
    // The body of a voice-mail notification: kind 41, 42 or 43.
    void OnVoiceMailNotification(int kind, const void* body);
    void OnChangeNoticeReceived(const Vmclient_urm_notify& notice);
    void AddPending(TVM_Generic_QV_Adapter& adapter);
    void RemovePending(IVM_QV_Adapter& adapter) override;

    // ---- update requests: the PBX's result codes ----
    int SubmitUpdate(const Vmclient_user_update& request);
    int SubmitUpdateWithUnsent(const Vmclient_user_update& request, QVector<TVMUnsentMail>& unsent);
    int SubmitUserChanges(const QVector<Vmclient_user_field_change>& changes);
    int DeleteServerMessages(const TGroupId& group, const QVector<int32_t>& numbers) override;
    int UpdateServerMessages(const TGroupId& group, const QVector<TVMServerStatus>& statuses) override;
    int SendNewMessages(const TGroupId& group, const QVector<TVMNewMessageItem>& items,
                        QVector<TVMUnsentMail>& unsent);

    // ---- IVM_BoxOwner ----
    TVM_Registry& Registry() override { return FRegistry; }
    void LockModel() override { Lock(); }
    void UnlockModel() override { Unlock(); }
    TVM_Generic_QV_Adapter* FindAdapter(const TGroupId& group) override;
    void ReceiveMessageFile(int kind, const QString& remote, const QString& localFile) override;
    void ReceiveMessageToStream(int kind, const QString& remote, TVMStream& stream) override;
    bool SendInitRequest(const TGroupId& group) override;

private:
    TVM_Center() = default;
    void Init() override;
    void Done() override;

    void OnNotification(uint32_t id, intptr_t param, void* data);
    void Reopen(bool permissionChanged);
    void OpenStorage(const QString& path);
    void BuildTree();
    void ConvertToFolder(QString& path, bool& copied);
    // A compound file that exists but cannot be read goes to a new name
    // beside it, and the user is told both; false when it could not move.
    bool SetDamagedFileAside(const QString& path);
    bool SaveAll();
    void CloseAll();
    void RequestAll();
    void ClearTree();
    int CheckServerRequest(const TGroupId& group, TVM_Generic_QV_Adapter*& adapter);

    TVM_Registry FRegistry;
    std::unique_ptr<IVM_Box_Image> FRootImage;
    TStgResult FOpenResult = STG_OK;
    bool FStarted = false;
    bool FAllowed = false;
    bool FActive = false;
    int FBoxOperations = 0;
    // Reopens asked for while a box operation ran; the permission one
    // also announces the changed state.
    bool FReopenQueued = false;
    bool FPermissionChangeQueued = false;
    std::vector<std::unique_ptr<TVM_Generic_QV_Adapter>> FAdapters;
    std::vector<std::unique_ptr<TVM_Local_Root_Box>> FRootBoxes;
    TVM_Generic_QV_Box* FInbox = nullptr;
    TVM_Generic_Box* FDeleted = nullptr;
    std::vector<TVM_Generic_QV_Box*> FServerBoxes;
    std::vector<TVM_Generic_QV_Adapter*> FPending;
};
