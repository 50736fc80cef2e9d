#include "VM_Center.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "FileSync.h"
#include "IPC_URMNotify.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "UserRoleGroupList.h"
#include "VMPreferences.h"
#include "VM_Box_Image_Folder.h"
#include "VM_Box_Image_IStorage.h"
#include "VM_Box_Tools.h"
#include "VM_FolderOperations.h"
#include "VM_Message.h"
#include "VM_QV_Adapter.h"
#include "VM_Stream.h"
#include "VM_User.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <utility>

namespace
{
constexpr const char* VMCenterModule = "VM_Center";
constexpr int ResultOk = 1;
constexpr int ResultVersionMismatch = 3;
constexpr int ResultNoAccess = 4;
constexpr int ResultUnknown = 7;

IVM_CenterEnvironment* InstalledEnvironment = nullptr;

TVoiceMailNoticeHandler& InstalledNoticeHandler()
{
    static TVoiceMailNoticeHandler handler;
    return handler;
}

// The key of the new-message popup: one for the program's run, so each
// notice takes the place of the last.
QString& NewMessagePopupKey()
{
    static QString key;
    if (key.isEmpty())
        key = QUuid::createUuid().toString().toUpper();
    return key;
}

bool TreeIsReady(const TVM_Generic_Box& box)
{
    if (!box.IsReady())
        return false;
    for (int i = 0; i < box.SubBoxCount(); ++i)
        if (!TreeIsReady(box.SubBox(i)))
            return false;
    return true;
}

// Every element of a local kind the storage lists was loaded as a box.
bool TreeLoadedWhole(TVM_Generic_Box& box)
{
    QStringList names;
    box.Image().ListSubBoxes(names);
    for (const QString& name : names)
    {
        TVM_Generic_Box* sub = box.FindSubBoxByElement(name);
        if (sub == nullptr)
        {
            const TVMBoxKind* kind = FindBoxKind(box.Image().GetSubBoxKind(name));
            if (kind != nullptr && kind->IsLocal)
                return false;
            continue;
        }
        if (!TreeLoadedWhole(*sub))
            return false;
    }
    return true;
}

// Long element names that look like group identifiers get short ones
// before the tree moves into a folder.
void ShortenLongElementNames(TVM_Generic_Box& box)
{
    for (int i = 0; i < box.SubBoxCount(); ++i)
    {
        TVM_Generic_Box& sub = box.SubBox(i);
        if (sub.ElementName().size() == 28 && sub.ElementName() != sub.GetDisplayName())
            sub.SetElementName(NewElementName(box));
        ShortenLongElementNames(sub);
    }
}

void AppendNewMessages(const TVM_Generic_Box& box, TMessageArray& ids)
{
    for (int i = 0; i < box.MessageCount(); ++i)
        if (box.Message(i).IsNew())
            ids.push_back(box.Message(i).Id());
    for (int i = 0; i < box.SubBoxCount(); ++i)
        AppendNewMessages(box.SubBox(i), ids);
}

// path plus the suffix, numbered from 2 when that is taken.
QString UniqueSideName(const QString& path, const QString& suffix)
{
    QString name = path + suffix;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + suffix + QString::number(n);
    return name;
}

QString UniqueBakName(const QString& path)
{
    return UniqueSideName(path, QStringLiteral(".bak"));
}

QByteArray Utf8Path(const QString& path)
{
    return path.toUtf8();
}
} // namespace

IVM_CenterEnvironment* SetVMCenterEnvironment(IVM_CenterEnvironment* environment)
{
    return std::exchange(InstalledEnvironment, environment);
}

TVoiceMailNoticeHandler SetVoiceMailNoticeHandler(TVoiceMailNoticeHandler handler)
{
    return std::exchange(InstalledNoticeHandler(), std::move(handler));
}

IVM_CenterEnvironment& VMCenterEnvironment()
{
    return InstalledEnvironment != nullptr ? *InstalledEnvironment : ProgramVMCenterEnvironment();
}

QString GroupElementName(const TGroupId& group)
{
    const auto value = static_cast<uint64_t>(IdToInt64(group));
    const auto low = static_cast<uint32_t>(value);
    const auto high = static_cast<uint32_t>(value >> 32);
    if (low == 0 && high < 0x7FFFFFFFu)
        return QStringLiteral("1EF95A8E111F47829B") + QStringLiteral("%1").arg(high, 10, 10, QLatin1Char('0'));
    const QString text = QString::number(IdToInt64(group));
    return text.size() < 28 ? text.rightJustified(28, QLatin1Char('0')) : text.right(28);
}

TGroupId GroupIdOfElementName(const QString& elementName)
{
    if (elementName.size() != 28)
        return GetNullGroupId();
    bool ok = false;
    const qlonglong value = elementName.toLongLong(&ok);
    return ok ? Int64ToId(value) : GetNullGroupId();
}

// ---- life -------------------------------------------------------------------------------------

void TVM_Center::Init()
{
    TThreadSafeSingleton::Init();
    TNotificationCenter& notifications = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : {KM_QVDIRECTORY_INFO_CHANGED, KM_USER_ROLE_CHANGED, KM_CONNECTION_LOST, KM_LANGUAGE_CHANGED})
        notifications.AddObserver(id, NotificationHandler<&TVM_Center::OnNotification>(this));
}

void TVM_Center::Done()
{
    TNotificationCenter& notifications = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : {KM_QVDIRECTORY_INFO_CHANGED, KM_USER_ROLE_CHANGED, KM_CONNECTION_LOST, KM_LANGUAGE_CHANGED})
        notifications.RemoveObserver(id, NotificationHandler<&TVM_Center::OnNotification>(this));
    ClearTree();
    FRootImage.reset();
    TThreadSafeSingleton::Done();
}

void TVM_Center::Activate()
{
    FActive = true;
}

void TVM_Center::Deactivate()
{
    FActive = false;
    FReopenQueued = FPermissionChangeQueued = false;
}

void TVM_Center::OnNotification(uint32_t id, intptr_t, void*)
{
    if (!FActive)
        return;
    if (id == KM_QVDIRECTORY_INFO_CHANGED)
    {
        TSingletonLockGuard lock(*this);
        if (!IsOpen() || IsVoiceMailAllowed(0, GetNullGroupId()) == FAllowed)
            return;
    }
    Reopen(id == KM_QVDIRECTORY_INFO_CHANGED);
}

void TVM_Center::Reopen(bool permissionChanged)
{
    if (FBoxOperations > 0)
    {
        // No box may go while an operation (and its progress window's
        // event loop) still holds it: the reopen waits for its end.
        FReopenQueued = true;
        FPermissionChangeQueued = FPermissionChangeQueued || permissionChanged;
        return;
    }
    Close();
    Open();
    if (permissionChanged)
        VMCenterEnvironment().Broadcast(KM_VM_ALLOWED_STATE_CHANGED);
}

void TVM_Center::BeginBoxOperation()
{
    ++FBoxOperations;
}

void TVM_Center::EndBoxOperation()
{
    QV_ASSERT(FBoxOperations > 0, VMCenterModule);
    if (--FBoxOperations > 0 || !FReopenQueued)
        return;
    const bool permission = FPermissionChangeQueued;
    FReopenQueued = FPermissionChangeQueued = false;
    if (FActive)
        Reopen(permission);
}

// ---- opening and closing ----------------------------------------------------------------------

void TVM_Center::Open()
{
    IVM_CenterEnvironment& environment = VMCenterEnvironment();
    try
    {
        {
            TSingletonLockGuard lock(*this);
            TVMPreferences& preferences = environment.Preferences();
            const QString folder = QFileInfo(preferences.StorageFileName()).absolutePath();
            if (!environment.CanWriteFolder(folder) && !preferences.IsSelectedHere())
                preferences.ResetStorageFileName();
            OpenStorage(preferences.StorageFileName());
        }
        // The PBX is asked outside the lock.
        if (IsOpen())
            RequestAll();
    }
    catch (const std::exception&)
    {
        Close();
    }
}

void TVM_Center::Save()
{
    TSingletonLockGuard lock(*this);
    SaveAll();
}

void TVM_Center::Close()
{
    TSingletonLockGuard lock(*this);
    SaveAll();
    CloseAll();
}

void TVM_Center::ClearTree()
{
    FServerBoxes.clear();
    FPending.clear();
    FInbox = nullptr;
    FDeleted = nullptr;
    // The boxes leave their adapters as they go; the adapters go after.
    FRootBoxes.clear();
    FAdapters.clear();
}

void TVM_Center::OpenStorage(const QString& requested)
{
    QString path = requested;
    FAllowed = IsVoiceMailAllowed(0, GetNullGroupId());
    int conversions = 0;
    for (;;)
    {
        ClearTree();
        FRootImage.reset();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const bool compound = !QFileInfo(path).isDir();
        if (compound)
        {
            std::unique_ptr<TStorage> storage;
            FOpenResult = OpenOrCreateDocfile(path, storage, true);
            if (storage == nullptr && StgFileIsDamaged(FOpenResult) && SetDamagedFileAside(path))
                FOpenResult = OpenOrCreateDocfile(path, storage, true);
            if (storage == nullptr)
                throw EVMBox(QString());
            FRootImage = std::make_unique<TVM_Box_Image_IStorage>(std::move(storage));
        }
        else
        {
            FOpenResult = STG_OK;
            FRootImage = std::make_unique<TVM_Box_Image_Folder>(path);
        }
        BuildTree();
        FStarted = true;
        VMCenterEnvironment().Broadcast(KM_VM_OPENED);
        if (!compound || conversions > 0)
            return;
        ++conversions;
        bool copied = false;
        ConvertToFolder(path, copied);
        if (!copied)
            return;
    }
}

bool TVM_Center::SetDamagedFileAside(const QString& path)
{
    // The messages in it may still be saved by other means: the file is
    // never written over, and the user learns where it went.
    const QString kept = UniqueSideName(path, QStringLiteral(".damaged"));
    if (!QFile::rename(path, kept))
    {
        ShowErrorFmt(tr("Your voice mails cannot be read from %1, and the file cannot be moved aside. "
                        "It is left as it is."),
                     QDir::toNativeSeparators(path));
        return false;
    }
    ShowErrorFmt(tr("Your voice mails cannot be read from %1: the file is damaged. It was kept as %2, and an "
                    "empty storage is used in its place."),
                 QDir::toNativeSeparators(path), QDir::toNativeSeparators(kept));
    return true;
}

void TVM_Center::BuildTree()
{
    IVM_CenterEnvironment& environment = VMCenterEnvironment();
    const bool connected = environment.IsConnected();
    const bool userRole = environment.IsUserRoleActive();
    const TGroupId user = GetNullGroupId();

    auto userRoot = std::make_unique<TVM_Local_Root_Box>(*this, *FRootImage, QStringLiteral("Voice Messages"), true);
    userRoot->Rename(tr("Voice Messages"));
    if (userRole && (IsVoiceMailAllowed(0, user) || IsVoiceMailAllowed(1, user)) && connected)
        FAdapters.push_back(std::make_unique<TVM_QV_User_Adapter>(*this));
    if (userRole && IsVoiceMailAllowed(0, user) && connected)
    {
        auto inbox = std::make_unique<TVM_QV_User_Box>(*this, userRoot->Image(), QStringLiteral("Inbox"));
        inbox->Rename(MakeUniqueBoxName(*userRoot, tr("Inbox")));
        FInbox = inbox.get();
        FServerBoxes.push_back(inbox.get());
        userRoot->AddSubBox(std::move(inbox));
    }
    auto deleted = std::make_unique<TVM_Local_Box>(*this, userRoot->Image(), QStringLiteral("Deleted"), true);
    deleted->Rename(MakeUniqueBoxName(*userRoot, tr("Deleted")));
    FDeleted = deleted.get();
    userRoot->AddSubBox(std::move(deleted));
    FRootBoxes.push_back(std::move(userRoot));

    for (const TGroupId& group : environment.ActiveGroups())
    {
        const QString caption = environment.ModeCaption(group);
        if (caption.isEmpty())
            continue;
        auto root = std::make_unique<TVM_Local_Root_Box>(*this, *FRootImage, GroupElementName(group), true);
        root->Rename(caption);
        if (connected)
        {
            FAdapters.push_back(std::make_unique<TVM_QV_Group_Adapter>(*this, group));
            auto inbox = std::make_unique<TVM_QV_Group_Box>(*this, root->Image(), group, QStringLiteral("Inbox"));
            inbox->Rename(MakeUniqueBoxName(*root, tr("Inbox")));
            FServerBoxes.push_back(inbox.get());
            root->AddSubBox(std::move(inbox));
        }
        // After the user's branch, before the first branch named greater.
        auto place = FRootBoxes.begin() + 1;
        while (place != FRootBoxes.end() &&
               (*place)->GetDisplayName().compare(root->GetDisplayName(), Qt::CaseInsensitive) <= 0)
            ++place;
        FRootBoxes.insert(place, std::move(root));
    }

    QStringList names;
    FRootImage->ListSubBoxes(names);
    for (const QString& name : names)
    {
        const bool used = std::any_of(FRootBoxes.begin(), FRootBoxes.end(),
                                      [&name](const auto& root) { return root->ElementName() == name; });
        if (!used)
            FRootBoxes.push_back(std::make_unique<TVM_Local_Root_Box>(*this, *FRootImage, name));
    }
    for (const auto& root : FRootBoxes)
        root->LoadSubBoxes();

    // A group the user left: its branch goes once nothing is kept in it.
    for (size_t i = FRootBoxes.size(); i-- > 0;)
    {
        TVM_Local_Root_Box* root = FRootBoxes[i].get();
        const TGroupId group = GroupIdOfElementName(root->ElementName());
        if (IsNullGroupId(group) || environment.IsUserGroup(group) || !root->IsEmpty())
            continue;
        try
        {
            DeleteRootBox(root);
        }
        catch (const std::exception&)
        {
        }
    }
}

void TVM_Center::ConvertToFolder(QString& path, bool& copied)
{
    copied = false;
    QString target = path + QStringLiteral(".tmp");
    while (QFileInfo::exists(target))
        target += QStringLiteral(".1");
    try
    {
        // A box that could not be loaded would be lost with the file: the
        // file stays in use until every box loads.
        for (const auto& root : FRootBoxes)
            if (!TreeLoadedWhole(*root))
                return;
        TVM_Box_Image_Folder targetImage(target);
        for (const auto& root : FRootBoxes)
        {
            ShortenLongElementNames(*root);
            const std::unique_ptr<IVM_Box_Image> image = targetImage.Create(root->ElementName());
            root->CopyTo(*image);
        }
        if (!StgSucceeded(targetImage.Commit()))
            throw EVMBox(QString());
    }
    catch (const std::exception&)
    {
        DeleteFolderTree(target, QString());
        return;
    }
    copied = true;
    try
    {
        CloseAll();
    }
    catch (const std::exception&)
    {
        return;
    }
    // The file is kept aside, never deleted: the folder is a copy.
    const QString kept = UniqueBakName(path);
    if (!QFile::rename(path, kept))
    {
        DeleteFolderTree(target, QString());
        return;
    }
    SyncFileAt(kept);
    if (!QDir().rename(target, path))
    {
        IVM_CenterEnvironment& environment = VMCenterEnvironment();
        environment.Preferences().SetStorageFileName(target);
        environment.FlushPreferences();
        path = target;
    }
    SyncFolderOf(path);
}

bool TVM_Center::SaveAll()
{
    if (!IsOpen())
        return false;
    try
    {
        // A server box still waiting for its data skips itself (it would
        // write an empty cache); everything else is saved.
        for (const auto& root : FRootBoxes)
            root->SaveTree();
        return StgSucceeded(FRootImage->Commit());
    }
    catch (const std::exception&)
    {
        return false;
    }
}

TStgResult TVM_Center::CommitRoot()
{
    if (!AllReady())
        return static_cast<TStgResult>(1); // the OLE false: nothing done, no failure
    return FRootImage->Commit();
}

void TVM_Center::CloseAll()
{
    FStarted = false;
    VMCenterEnvironment().Broadcast(KM_VM_CLOSING);
    ClearTree();
    FRootImage.reset();
}

void TVM_Center::RequestAll()
{
    TSingletonLockGuard lock(*this);
    FPending.clear();
    for (const auto& root : FRootBoxes)
        root->ResetServerMessages();
    for (const auto& adapter : FAdapters)
    {
        FPending.push_back(adapter.get());
        adapter->RequestData();
    }
}

bool TVM_Center::MoveStorageTo(const QString& path)
{
    bool copied = false;
    {
        TSingletonLockGuard lock(*this);
        if (!IsOpen())
            return false;
        try
        {
            SaveAll();
            const bool folder = dynamic_cast<TVM_Box_Image_Folder*>(FRootImage.get()) != nullptr;
            const QString source = GetStorageFileName();
            CloseAll();
            copied = folder ? TVM_Box_Image_Folder::CopyStorageFolder(source, path, true)
                            : TVM_Box_Image_IStorage::CopyStorageFile(source, path, true);
        }
        catch (const std::exception&)
        {
            copied = false;
        }
    }
    Open();
    return copied;
}

bool TVM_Center::SwitchStorageTo(const QString& path)
{
    bool switched = false;
    {
        TSingletonLockGuard lock(*this);
        if (IsOpen())
        {
            try
            {
                SaveAll();
                const bool folder = dynamic_cast<TVM_Box_Image_Folder*>(FRootImage.get()) != nullptr;
                const QString source = GetStorageFileName();
                CloseAll();
                switched = folder ? TVM_Box_Image_Folder::CopyStorageFolder(source, path, false)
                                  : TVM_Box_Image_IStorage::CopyStorageFile(source, path, false);
                if (switched)
                {
                    OpenStorage(path);
                    if (IsOpen())
                        RequestAll();
                }
            }
            catch (const std::exception&)
            {
                Close();
                switched = false;
            }
        }
    }
    if (!switched)
        Open();
    return switched;
}

// ---- queries ----------------------------------------------------------------------------------

bool TVM_Center::HasVMUser() const
{
    return GetVMUser() != nullptr;
}

TVM_User* TVM_Center::GetVMUser() const
{
    TVM_QV_User_Adapter* adapter = GetUserAdapter();
    return adapter != nullptr ? adapter->User() : nullptr;
}

TVMInternalBoxId TVM_Center::GetDeletedBoxHandle() const
{
    return FDeleted != nullptr ? FDeleted->Handle() : 0;
}

TVM_QV_User_Adapter* TVM_Center::GetUserAdapter() const
{
    for (const auto& adapter : FAdapters)
        if (IsNullGroupId(adapter->GroupId()))
            return dynamic_cast<TVM_QV_User_Adapter*>(adapter.get());
    return nullptr;
}

TVM_Generic_QV_Adapter* TVM_Center::FindAdapter(const TGroupId& group)
{
    for (const auto& adapter : FAdapters)
        if (IdToInt64(adapter->GroupId()) == IdToInt64(group))
            return adapter.get();
    return nullptr;
}

TVM_Local_Root_Box& TVM_Center::RootBox(int index) const
{
    QV_ASSERT(index >= 0 && index < RootBoxCount(), VMCenterModule);
    return *FRootBoxes[static_cast<size_t>(index)];
}

QString TVM_Center::GetStorageFileName()
{
    return VMCenterEnvironment().Preferences().StorageFileName();
}

bool TVM_Center::AllReady() const
{
    if (FRootBoxes.empty() || !IsOpen())
        return false;
    return std::all_of(FRootBoxes.begin(), FRootBoxes.end(), [](const auto& root) { return TreeIsReady(*root); });
}

bool TVM_Center::IsVoiceMailAllowed(int mode, const TGroupId& group)
{
    if (mode < 0 || mode > 2)
        return false;
    if (!IsNullGroupId(group) || mode == 1)
        return true;
    return VMCenterEnvironment().OwnEntityMayReceiveVoiceMail();
}

bool TVM_Center::CanSendVoiceMailTo(const TGroupId& group)
{
    IVM_CenterEnvironment& environment = VMCenterEnvironment();
    if (!IsVoiceMailAllowed(0, group) || !environment.IsConnected())
        return false;
    if (IsNullGroupId(group))
        return FInbox != nullptr;
    const TGroupIdDynArray groups = environment.ActiveGroups();
    return std::any_of(groups.begin(), groups.end(),
                       [&group](const TGroupId& active) { return IdToInt64(active) == IdToInt64(group); });
}

int TVM_Center::GetNewMessageCount()
{
    return static_cast<int>(GetNewMessageIds().size());
}

TMessageArray TVM_Center::GetNewMessageIds()
{
    TSingletonLockGuard lock(*this);
    TMessageArray ids;
    if (!FStarted)
        return ids;
    for (TVM_Generic_QV_Box* box : FServerBoxes)
        AppendNewMessages(*box, ids);
    return ids;
}

QString TVM_Center::MakeVoiceMailTempFile(const QString& extension)
{
    QTemporaryFile file(VMCenterEnvironment().LocalTempFolder() + QStringLiteral("XXXXXX.tmp"));
    file.setAutoRemove(false);
    if (!file.open())
        throw EVMBox(tr("Unable to create a temporary file"));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString name = file.fileName();
    if (extension.isEmpty())
        return name;
    const QFileInfo info(name);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + extension;
}

bool TVM_Center::DeleteRootBox(TVM_Generic_Box* root)
{
    TSingletonLockGuard lock(*this);
    auto found = std::find_if(FRootBoxes.begin(), FRootBoxes.end(),
                              [root](const auto& own) { return own.get() == root; });
    if (found == FRootBoxes.end())
        return false;
    const QString element = root->ElementName();
    FRootBoxes.erase(found);
    const bool deleted = FRootImage->DeleteSubBox(element);
    PruneReferences();
    return deleted;
}

bool TVM_Center::DeleteRootBoxByElement(const QString& elementName)
{
    TSingletonLockGuard lock(*this);
    for (const auto& root : FRootBoxes)
        if (root->ElementName() == elementName)
            return DeleteRootBox(root.get());
    return false;
}

void TVM_Center::PruneReferences()
{
    std::vector<TVM_Generic_Box*> live;
    std::function<void(TVM_Generic_Box&)> collect = [&](TVM_Generic_Box& box) {
        live.push_back(&box);
        for (int i = 0; i < box.SubBoxCount(); ++i)
            collect(box.SubBox(i));
    };
    for (const auto& root : FRootBoxes)
        collect(*root);
    auto isLive = [&live](const TVM_Generic_Box* box) { return std::find(live.begin(), live.end(), box) != live.end(); };
    if (FInbox != nullptr && !isLive(FInbox))
        FInbox = nullptr;
    if (FDeleted != nullptr && !isLive(FDeleted))
        FDeleted = nullptr;
    FServerBoxes.erase(std::remove_if(FServerBoxes.begin(), FServerBoxes.end(),
                                      [&isLive](TVM_Generic_QV_Box* box) { return !isLive(box); }),
                       FServerBoxes.end());
    FPending.erase(std::remove_if(FPending.begin(), FPending.end(),
                                  [this](TVM_Generic_QV_Adapter* adapter) {
                                      return std::none_of(FAdapters.begin(), FAdapters.end(),
                                                          [adapter](const auto& own) { return own.get() == adapter; });
                                  }),
                   FPending.end());
}

// ---- the new-message notice -------------------------------------------------------------------

void TVM_Center::NotifyNewMessages(int count)
{
    IVM_CenterEnvironment& environment = VMCenterEnvironment();
    const QString text = count == 1 ? tr("You have a new voice message")
                                    : tr("You have %d new voice messages").replace(QStringLiteral("%d"),
                                                                                   QString::number(count));
    environment.ShowNewMessageNotice(NewMessagePopupKey(), text);
    environment.StartVoiceMailSound();
    environment.Broadcast(KM_VM_NEW_VOICEMAIL);
}

void TVM_Center::StopNewMessageSound()
{
    VMCenterEnvironment().StopVoiceMailSound();
}

// ---- the PBX's answers and notices ------------------------------------------------------------

void TVM_Center::OnInitAnswerReceived(const Vmclient_init_resp& answer)
{
    TSingletonLockGuard lock(*this);
    const TGroupId group = answer.clientType_ == VMCT_Client ? GetNullGroupId() : IdOfDbId(answer.user_id_);
    if (TVM_Generic_QV_Adapter* adapter = FindAdapter(group))
        adapter->OnInitAnswer(answer);
}

void TVM_Center::OnVoiceMailNotification(int kind, const void* body)
{
    switch (kind)
    {
    case NT_VoiceMailChanged:
        OnChangeNoticeReceived(*static_cast<const Vmclient_urm_notify*>(body));
        return;
    case NT_VoiceMailDeleted:
        if (static_cast<const Vmclient_urm_vmail_delete_notify*>(body)->clientType_ == VMCT_Client &&
            InstalledNoticeHandler())
            InstalledNoticeHandler()(kind, body);
        return;
    case NT_VoiceMailCapacity:
        // Only the user's own box's notices are the window's to show.
        if (static_cast<const Vmclient_urm_capacity_notify*>(body)->clientType_ == VMCT_Client &&
            InstalledNoticeHandler())
            InstalledNoticeHandler()(kind, body);
        return;
    default:
        RaiseAssertionFailed("Unknown notification type", __LINE__);
    }
}

void TVM_Center::OnChangeNoticeReceived(const Vmclient_urm_notify& notice)
{
    {
        TSingletonLockGuard lock(*this);
        if (!AllReady())
            return;
        const TGroupId group = notice.clientType_ == VMCT_Client ? GetNullGroupId() : IdOfDbId(notice.user_id_);
        if (TVM_Generic_QV_Adapter* adapter = FindAdapter(group))
            adapter->OnChange(notice);
    }
    VMCenterEnvironment().Broadcast(KM_VM_BOX_CHANGED);
}

void TVM_Center::AddPending(TVM_Generic_QV_Adapter& adapter)
{
    if (std::find(FPending.begin(), FPending.end(), &adapter) == FPending.end())
        FPending.push_back(&adapter);
}

void TVM_Center::RemovePending(IVM_QV_Adapter& adapter)
{
    auto found = std::find(FPending.begin(), FPending.end(), &adapter);
    if (found == FPending.end())
        return;
    FPending.erase(found);
    if (FPending.empty() && IsOpen())
    {
        Save();
        VMCenterEnvironment().Broadcast(KM_VM_BOX_CHANGED);
    }
}

bool TVM_Center::SendInitRequest(const TGroupId& group)
{
    return VMCenterEnvironment().SendInitRequest(group);
}

void TVM_Center::ReceiveMessageFile(int kind, const QString& remote, const QString& localFile)
{
    VMCenterEnvironment().ReceiveMessageFile(kind, remote, localFile);
}

void TVM_Center::ReceiveMessageToStream(int kind, const QString& remote, TVMStream& stream)
{
    const QString temporary = MakeVoiceMailTempFile();
    try
    {
        ReceiveMessageFile(kind, remote, temporary);
        auto file = std::make_unique<QFile>(temporary);
        if (!file->open(QIODevice::ReadOnly))
            throw EReadError();
        TVMFileStream source(std::move(file));
        stream.CopyFrom(source, source.Size());
    }
    catch (...)
    {
        QFile::remove(temporary);
        throw;
    }
    QFile::remove(temporary);
}

// ---- update requests --------------------------------------------------------------------------

int TVM_Center::SubmitUpdate(const Vmclient_user_update& request)
{
    int result = ResultUnknown;
    return VMCenterEnvironment().SubmitUpdate(request, result, nullptr) ? result : ResultUnknown;
}

int TVM_Center::SubmitUpdateWithUnsent(const Vmclient_user_update& request, QVector<TVMUnsentMail>& unsent)
{
    int result = ResultUnknown;
    unsent.clear();
    return VMCenterEnvironment().SubmitUpdate(request, result, &unsent) ? result : ResultUnknown;
}

int TVM_Center::SubmitUserChanges(const QVector<Vmclient_user_field_change>& changes)
{
    TSingletonLockGuard lock(*this);
    TVM_QV_User_Adapter* adapter = GetUserAdapter();
    if (adapter == nullptr)
        return ResultNoAccess;
    QV_ASSERT(!changes.isEmpty(), VMCenterModule);
    if (!AllReady())
        return ResultVersionMismatch;
    Vmclient_user_update request{};
    request.service_id_ = DbIdOfId(GetNullGroupId());
    request.version_id_ = adapter->VersionId();
    request.user_changes_.count = static_cast<uint32_t>(changes.size());
    request.user_changes_.items = const_cast<Vmclient_user_field_change*>(changes.constData());
    return SubmitUpdate(request);
}

int TVM_Center::CheckServerRequest(const TGroupId& group, TVM_Generic_QV_Adapter*& adapter)
{
    if (!IsVoiceMailAllowed(0, group))
        return ResultNoAccess;
    adapter = FindAdapter(group);
    if (adapter == nullptr)
        return ResultNoAccess;
    if (!AllReady())
        return ResultVersionMismatch;
    return ResultOk;
}

int TVM_Center::DeleteServerMessages(const TGroupId& group, const QVector<int32_t>& numbers)
{
    QV_ASSERT(!numbers.isEmpty(), VMCenterModule);
    TSingletonLockGuard lock(*this);
    TVM_Generic_QV_Adapter* adapter = nullptr;
    if (const int check = CheckServerRequest(group, adapter); check != ResultOk)
        return check;
    Vmclient_user_update request{};
    request.service_id_ = DbIdOfId(group);
    request.version_id_ = adapter->VersionId();
    request.deleted_mail_ids_.count = static_cast<uint32_t>(numbers.size());
    request.deleted_mail_ids_.items = const_cast<int32_t*>(numbers.constData());
    return SubmitUpdate(request);
}

int TVM_Center::UpdateServerMessages(const TGroupId& group, const QVector<TVMServerStatus>& statuses)
{
    QV_ASSERT(!statuses.isEmpty(), VMCenterModule);
    TSingletonLockGuard lock(*this);
    TVM_Generic_QV_Adapter* adapter = nullptr;
    if (const int check = CheckServerRequest(group, adapter); check != ResultOk)
        return check;
    std::vector<Vmclient_mail_update_info> updates;
    for (const TVMServerStatus& status : statuses)
        updates.push_back({status.Number, static_cast<VoiceMailType>(status.Status)});
    Vmclient_user_update request{};
    request.service_id_ = DbIdOfId(group);
    request.version_id_ = adapter->VersionId();
    request.update_mails_.count = static_cast<uint32_t>(updates.size());
    request.update_mails_.items = updates.data();
    return SubmitUpdate(request);
}

int TVM_Center::SendNewMessages(const TGroupId& group, const QVector<TVMNewMessageItem>& items,
                                QVector<TVMUnsentMail>& unsent)
{
    QV_ASSERT(!items.isEmpty(), VMCenterModule);
    TSingletonLockGuard lock(*this);
    if (!IsVoiceMailAllowed(0, group))
        return ResultNoAccess;
    if (!CanSendVoiceMailTo(group))
        return ResultUnknown;
    TVM_Generic_QV_Adapter* adapter = FindAdapter(group);
    if (adapter == nullptr)
        return ResultNoAccess;
    if (!AllReady())
        return ResultVersionMismatch;
    std::vector<Vmclient_new_mail> mails(static_cast<size_t>(items.size()));
    std::vector<QByteArray> paths; // alive until the request is sent
    paths.reserve(static_cast<size_t>(items.size()) * 2);
    auto copyFile = [&paths](const TVMPathAndSize& from, PathAndSize& to) {
        to.fsize_ = from.Size;
        to.fduration_ = from.Duration;
        to.path_.type = IO_VM;
        paths.push_back(Utf8Path(from.Path));
        to.path_.name = paths.back().data();
    };
    for (qsizetype i = 0; i < items.size(); ++i)
    {
        const TVMNewMessageItem& item = items[i];
        Vmclient_new_mail& mail = mails[static_cast<size_t>(i)];
        if (item.Recipient.Kind != QVE_CLIENT && item.Recipient.Kind != QVE_GROUP)
            return ResultUnknown;
        copyFile(item.Message, mail.mail_);
        copyFile(item.Prefix, mail.prefix_);
        mail.mailboxid_ = DbIdOfId(item.Recipient.Id);
        mail.clientType_ = item.Recipient.Kind == QVE_CLIENT ? VMCT_Client : VMCT_VoiceService;
        mail.vmtype_ = static_cast<VoiceMailType>(item.Type);
    }
    Vmclient_user_update request{};
    request.service_id_ = DbIdOfId(group);
    request.clientType_ = IsNullGroupId(group) ? VMCT_Client : VMCT_VoiceService;
    request.version_id_ = adapter->VersionId();
    request.new_mails_.count = static_cast<uint32_t>(mails.size());
    request.new_mails_.items = mails.data();
    return SubmitUpdateWithUnsent(request, unsent);
}
