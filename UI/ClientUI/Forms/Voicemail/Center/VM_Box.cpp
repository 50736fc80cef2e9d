#include "VM_Box.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "VM_Box_Image.h"
#include "VM_Box_Tools.h"
#include "VM_Center.h"
#include "VM_Message.h"
#include "VM_QV_Adapter.h"
#include "VM_Stream.h"
#include "VM_Transfer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace
{
constexpr const char* VMBoxModule = "VM_Box";

class TBoxTexts
{
    Q_DECLARE_TR_FUNCTIONS(VM_Box)

public:
    static QString InternalError(const std::exception& error)
    {
        return tr("Internal error: \r\n\r\n%s").replace(QStringLiteral("%s"), QString::fromUtf8(error.what()));
    }
    static QString FailedToMove() { return tr("Failed to move box"); }
    static QString FailedToCopy() { return tr("Failed to copy box"); }
    static QString UnableToPlay() { return QCoreApplication::translate("TVM_Generic_Box", "Unable to play message"); }
};

TVM_Center& Center()
{
    return TVM_Center::Instance();
}

// The centre's lock for one operation.
class TModelLock final
{
public:
    TModelLock() : FCenter(TVM_Center::LockVMCenter()) {}
    ~TModelLock() { FCenter.Unlock(); }
    TModelLock(const TModelLock&) = delete;
    TModelLock& operator=(const TModelLock&) = delete;
    TVM_Center& Center() const { return FCenter; }

private:
    TVM_Center& FCenter;
};

// While it lives, closes and reopens of the centre wait; it ends after the
// lock is released and the change announced.
class TBoxOperation final
{
public:
    TBoxOperation() { Center().BeginBoxOperation(); }
    ~TBoxOperation() { Center().EndBoxOperation(); }
    TBoxOperation(const TBoxOperation&) = delete;
    TBoxOperation& operator=(const TBoxOperation&) = delete;
};

void AnnounceChange()
{
    VMCenterEnvironment().Broadcast(KM_VM_BOX_CHANGED);
}

TVM_Generic_Box* BoxOf(TVMInternalBoxId handle)
{
    return IsNullBoxHandle(handle) ? nullptr : Center().Registry().FindBoxObject(handle);
}

// A server box still waiting for its data keeps its stored cache.
void SaveBox(TVM_Generic_Box& box)
{
    if (box.IsReady())
        box.SaveMessages();
}

int CountNew(const TVM_Generic_Box& box, bool recursive)
{
    int count = 0;
    for (int i = 0; i < box.MessageCount(); ++i)
        count += box.Message(i).IsNew() ? 1 : 0;
    if (recursive)
        for (int i = 0; i < box.SubBoxCount(); ++i)
            count += CountNew(box.SubBox(i), true);
    return count;
}

bool Contains(const TVM_Generic_Box& box, const TVMMessageId& message)
{
    if (box.FindOwnMessage(message) != nullptr)
        return true;
    for (int i = 0; i < box.SubBoxCount(); ++i)
        if (Contains(box.SubBox(i), message))
            return true;
    return false;
}

// Runs the job, turning the storage's failures into the internal-error
// text; programming errors pass.
bool Guarded(QString& error, const std::function<bool()>& job)
{
    try
    {
        return job();
    }
    catch (const EAssertionFailed&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        error = TBoxTexts::InternalError(failure);
        return false;
    }
}

void CopyMessageInto(TVM_Message& message, TVM_Generic_Box& source, TVM_Generic_Box& target)
{
    // The whole body first: a download that fails or is cancelled leaves
    // nothing in the target.
    TVMMemoryStream body;
    const bool local = dynamic_cast<TVM_Generic_Local_Box*>(&source) != nullptr;
    if (!local || message.Info().BodyPosition != 0)
        source.ExtractBody(message, body);
    std::unique_ptr<TVM_Message> copy = message.CopyAsLocal(target.Handle());
    copy->Info().BodyPosition = 0;
    copy->Info().BodySize = 0;
    TVM_Message& inserted = *copy;
    target.InsertMessage(std::move(copy));
    if (body.Size() > 0)
    {
        body.Seek(0);
        target.Image().StoreBody(inserted.Info(), body, 0);
    }
}

bool CopyMessageList(const TMessageArray& messages, TVM_Generic_Box& source, TVM_Generic_Box& target,
                     QString& error)
{
    if (messages.isEmpty())
        return false;
    try
    {
        // One progress window and one Cancel for every download of the copy.
        TTransferBatch batch(tdReceive, static_cast<int>(messages.size()));
        for (const TVMMessageId& id : messages)
            if (TVM_Message* message = source.FindOwnMessage(id))
            {
                CopyMessageInto(*message, source, target);
                NextTransferItem(tdReceive);
            }
        return true;
    }
    catch (const EVMOperationCancelled&)
    {
        error.clear();
        return false;
    }
    catch (const EAssertionFailed&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        error = TBoxTexts::InternalError(failure);
        return false;
    }
}

// Delete or mark: each box once with its own messages.
bool ForEachBoxOfMessages(const TMessageArray& messages, QString& error,
                          const std::function<int(TVM_Generic_Box&, const TMessageArray&)>& job)
{
    QV_ASSERT(!messages.isEmpty(), VMBoxModule);
    TBoxOperation operation;
    bool result = true;
    {
        TModelLock lock;
        result = Guarded(error, [&] {
            bool done = true;
            for (TVMInternalBoxId handle : BoxesOfMessages(messages))
            {
                TVM_Generic_Box* box = BoxOf(handle);
                if (box == nullptr)
                    continue;
                QString text;
                if (!CheckResult(job(*box, IdsOfBox(messages, handle)), text))
                {
                    done = false;
                    error = text;
                }
                SaveBox(*box);
            }
            lock.Center().CommitRoot();
            return done;
        });
    }
    AnnounceChange();
    return result;
}

bool MoveOrCopyBox(TVMInternalBoxId handle, TVMInternalBoxId sourceHandle, TVMInternalBoxId targetHandle,
                   bool move, QString& error)
{
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* box = BoxOf(handle);
        TVM_Generic_Box* source = BoxOf(sourceHandle);
        TVM_Generic_Box* target = BoxOf(targetHandle);
        QV_ASSERT(box != nullptr && source != nullptr && target != nullptr, VMBoxModule);
        // A copy may go beside its original (the window's Ctrl drag onto
        // the parent); a move there would be no move.
        QV_ASSERT(!move || !SameBoxHandle(sourceHandle, targetHandle), VMBoxModule);
        done = Guarded(error, [&] {
            const QString element = NewElementName(*target);
            const QString name = MakeUniqueBoxName(*target, box->GetDisplayName());
            box->Close();
            const bool copied = move ? source->Image().MoveSubBox(box->ElementName(), target->Image(), element)
                                     : source->Image().CopySubBox(box->ElementName(), target->Image(), element);
            if (!copied)
                error = move ? TBoxTexts::FailedToMove() : TBoxTexts::FailedToCopy();
            source->Commit();
            target->Commit();
            lock.Center().CommitRoot();
            if (copied && move)
                source->RemoveSubBox(box);
            else
                box->Attach(source->Image());
            if (!copied)
                return false;
            auto made = std::make_unique<TVM_Local_Box>(lock.Center(), target->Image(), element);
            made->Rename(name);
            made->LoadSubBoxes();
            target->AddSubBox(std::move(made));
            return true;
        });
    }
    AnnounceChange();
    return done;
}

// Deletes the sub-box; a deletion that fails brings back what the storage
// still holds of it.
bool DestroyOne(TVM_Center& center, TVM_Generic_Box& parent, TVM_Generic_Box* box)
{
    const QString element = box->ElementName();
    const QString name = box->GetDisplayName();
    if (parent.DestroySubBox(box))
        return true;
    auto restored = std::make_unique<TVM_Local_Box>(center, parent.Image(), element);
    restored->Rename(name);
    restored->LoadSubBoxes();
    parent.AddSubBox(std::move(restored));
    return false;
}

// The messages of the box that are still there.
TMessageArray FoundIdsOfBox(const TMessageArray& messages, const TVM_Generic_Box& box)
{
    TMessageArray ids;
    for (const TVMMessageId& id : messages)
        if (box.FindOwnMessage(id) != nullptr)
            ids.push_back(id);
    return ids;
}
} // namespace

// ---- queries ----------------------------------------------------------------------------------

bool IsLocalBox(TVMInternalBoxId handle)
{
    TModelLock lock;
    return dynamic_cast<TVM_Generic_Local_Box*>(BoxOf(handle)) != nullptr;
}

bool IsServerBox(TVMInternalBoxId handle)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(handle);
    return box != nullptr && dynamic_cast<TVM_Generic_Local_Box*>(box) == nullptr;
}

bool IsServerMessage(const TVMMessageId& message)
{
    return !IsNullMessageId(message) && IsServerBox(message.Hi);
}

TGroupId GetBoxGroupId(TVMInternalBoxId handle)
{
    TModelLock lock;
    auto* box = dynamic_cast<TVM_QV_Group_Box*>(BoxOf(handle));
    return box != nullptr ? box->GroupId() : GetNullGroupId();
}

int CountNewMessages(TVMInternalBoxId handle, bool recursive)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(handle);
    return box != nullptr ? CountNew(*box, recursive) : 0;
}

QString GetBoxName(TVMInternalBoxId handle)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(handle);
    return box != nullptr ? box->GetDisplayName() : QString();
}

unsigned GetBoxFlags(TVMInternalBoxId handle)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(handle);
    if (box == nullptr)
        return 0;
    unsigned flags = 0;
    flags |= dynamic_cast<TVM_Generic_Local_Box*>(box) != nullptr ? vbfLocal : 0u;
    flags |= box->IsReady() ? vbfReady : 0u;
    flags |= box->IsSystemBox() ? vbfSystem : 0u;
    flags |= box->CanHaveSubBoxes() ? vbfCanHaveSubBoxes : 0u;
    flags |= box->CanHoldMessages() ? vbfCanHoldMessages : 0u;
    flags |= box->IsEmpty() ? vbfEmpty : 0u;
    return flags;
}

bool IsRootBox(TVMInternalBoxId handle)
{
    TModelLock lock;
    for (int i = 0; i < lock.Center().RootBoxCount(); ++i)
        if (SameBoxHandle(lock.Center().RootBox(i).Handle(), handle))
            return true;
    return false;
}

TVMInternalBoxId FindChildByName(TVMInternalBoxId parentHandle, const QString& name)
{
    TModelLock lock;
    if (TVM_Generic_Box* parent = BoxOf(parentHandle))
    {
        for (int i = 0; i < parent->SubBoxCount(); ++i)
            if (parent->SubBox(i).GetDisplayName().compare(name, Qt::CaseInsensitive) == 0)
                return parent->SubBox(i).Handle();
        return 0;
    }
    for (int i = 0; i < lock.Center().RootBoxCount(); ++i)
        if (lock.Center().RootBox(i).GetDisplayName().compare(name, Qt::CaseInsensitive) == 0)
            return lock.Center().RootBox(i).Handle();
    return 0;
}

TMessageArray GetMessageIdsOfBox(TVMInternalBoxId handle)
{
    TModelLock lock;
    TMessageArray ids;
    if (TVM_Generic_Box* box = BoxOf(handle))
        for (int i = 0; i < box->MessageCount(); ++i)
            ids.push_back(box->Message(i).Id());
    return ids;
}

TVMInternalBoxIdDynArray GetSubBoxHandles(TVMInternalBoxId handle)
{
    TModelLock lock;
    TVMInternalBoxIdDynArray handles;
    if (TVM_Generic_Box* box = BoxOf(handle))
        for (int i = 0; i < box->SubBoxCount(); ++i)
            handles.push_back(box->SubBox(i).Handle());
    return handles;
}

bool BoxContainsMessage(TVMInternalBoxId handle, const TVMMessageId& message)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(handle);
    return box != nullptr && Contains(*box, message);
}

QString MakeUniqueBoxNameIn(TVMInternalBoxId handle, const QString& name)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(handle);
    return box != nullptr ? MakeUniqueBoxName(*box, name) : QString();
}

TVMInternalBoxIdDynArray BoxesOfMessages(const TMessageArray& messages)
{
    TVMInternalBoxIdDynArray boxes;
    for (const TVMMessageId& id : messages)
        if (!boxes.contains(id.Hi))
            boxes.push_back(id.Hi);
    return boxes;
}

TMessageArray IdsOfBox(const TMessageArray& messages, TVMInternalBoxId box)
{
    TMessageArray ids;
    for (const TVMMessageId& id : messages)
        if (MessageBelongsToBox(id, box))
            ids.push_back(id);
    return ids;
}

// ---- box operations ---------------------------------------------------------------------------

bool RenameBox(TVMInternalBoxId handle, const QString& name, QString& error)
{
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* box = BoxOf(handle);
        if (box == nullptr)
            return false;
        done = Guarded(error, [&] {
            box->Rename(name);
            box->Commit();
            lock.Center().CommitRoot();
            return true;
        });
    }
    AnnounceChange();
    return done;
}

TVMInternalBoxId CreateBox(TVMInternalBoxId parentHandle, const QString& name, QString& error)
{
    error.clear();
    TBoxOperation operation;
    TVMInternalBoxId made = 0;
    bool parentFound = false;
    {
        TModelLock lock;
        TVM_Generic_Box* parent = BoxOf(parentHandle);
        parentFound = parent != nullptr;
        if (parent == nullptr)
            return 0;
        QV_ASSERT(IsNullBoxHandle(FindChildByName(parentHandle, name)), VMBoxModule);
        Guarded(error, [&] {
            auto box = std::make_unique<TVM_Local_Box>(lock.Center(), parent->Image(), NewElementName(*parent));
            box->Rename(name);
            parent->Commit();
            lock.Center().CommitRoot();
            TVM_Local_Box& added = *box;
            parent->AddSubBox(std::move(box));
            added.Commit();
            made = added.Handle();
            return true;
        });
    }
    if (parentFound)
        AnnounceChange();
    return made;
}

bool DestroyBox(TVMInternalBoxId parent, TVMInternalBoxId box, QString& error)
{
    return DestroyBoxes(parent, TVMInternalBoxIdDynArray{box}, error);
}

bool DestroyBoxes(TVMInternalBoxId parentHandle, const TVMInternalBoxIdDynArray& boxes, QString& error)
{
    QV_ASSERT(!boxes.isEmpty(), VMBoxModule);
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* parent = BoxOf(parentHandle);
        QV_ASSERT(parent != nullptr, VMBoxModule);
        done = Guarded(error, [&] {
            bool all = true;
            for (TVMInternalBoxId handle : boxes)
            {
                TVM_Generic_Box* box = BoxOf(handle);
                if (box == nullptr)
                    continue;
                if (!DestroyOne(lock.Center(), *parent, box))
                {
                    all = false;
                    break;
                }
            }
            parent->Commit();
            lock.Center().CommitRoot();
            return all;
        });
    }
    AnnounceChange();
    return done;
}

bool DeleteRootBox(TVMInternalBoxId handle, QString& error)
{
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* box = BoxOf(handle);
        if (box == nullptr)
            return false;
        done = Guarded(error, [&] {
            const bool deleted = lock.Center().DeleteRootBoxByElement(box->ElementName());
            lock.Center().CommitRoot();
            return deleted;
        });
    }
    if (done)
        AnnounceChange();
    return done;
}

bool MoveBox(TVMInternalBoxId box, TVMInternalBoxId sourceParent, TVMInternalBoxId target, QString& error)
{
    return MoveOrCopyBox(box, sourceParent, target, true, error);
}

bool CopyBox(TVMInternalBoxId box, TVMInternalBoxId sourceParent, TVMInternalBoxId target, QString& error)
{
    return MoveOrCopyBox(box, sourceParent, target, false, error);
}

bool CompactBox(TVMInternalBoxId handle, QString& error)
{
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* box = BoxOf(handle);
        if (box == nullptr)
            return false;
        try
        {
            box->CompactTree();
            done = true;
        }
        catch (const EAssertionFailed&)
        {
            throw;
        }
        catch (const std::exception& failure)
        {
            error = QString::fromUtf8(failure.what());
        }
    }
    AnnounceChange();
    return done;
}

// ---- message operations -----------------------------------------------------------------------

bool DeleteMessages(const TMessageArray& messages, QString& error)
{
    error.clear();
    return ForEachBoxOfMessages(messages, error, [](TVM_Generic_Box& box, const TMessageArray& ids) {
        return box.DeleteMessages(ids);
    });
}

bool MarkMessages(const TMessageArray& messages, int mode, QString& error)
{
    error.clear();
    return ForEachBoxOfMessages(messages, error, [mode](TVM_Generic_Box& box, const TMessageArray& ids) {
        return box.MarkMessages(ids, mode);
    });
}

bool CopyMessagesToBox(const TMessageArray& messages, TVMInternalBoxId sourceHandle, TVMInternalBoxId targetHandle,
                       QString& error)
{
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* source = BoxOf(sourceHandle);
        TVM_Generic_Box* target = BoxOf(targetHandle);
        QV_ASSERT(source != nullptr && target != nullptr, VMBoxModule);
        QV_ASSERT(!SameBoxHandle(sourceHandle, targetHandle), VMBoxModule);
        done = CopyMessageList(FoundIdsOfBox(messages, *source), *source, *target, error);
        Guarded(error, [&] {
            SaveBox(*target);
            lock.Center().CommitRoot();
            return true;
        });
    }
    AnnounceChange();
    return done;
}

bool MoveMessages(const TMessageArray& messages, TVMInternalBoxId sourceHandle, TVMInternalBoxId targetHandle,
                  QString& error)
{
    error.clear();
    TBoxOperation operation;
    bool done = false;
    {
        TModelLock lock;
        TVM_Generic_Box* source = BoxOf(sourceHandle);
        TVM_Generic_Box* target = BoxOf(targetHandle);
        QV_ASSERT(source != nullptr && target != nullptr, VMBoxModule);
        QV_ASSERT(!SameBoxHandle(sourceHandle, targetHandle), VMBoxModule);
        const TMessageArray ids = FoundIdsOfBox(messages, *source);
        if (ids.isEmpty())
            return false;
        done = CopyMessageList(ids, *source, *target, error);
        if (done)
            done = Guarded(error, [&] {
                QString text;
                const bool deleted = CheckResult(source->DeleteMessages(ids), text);
                if (!deleted)
                    error = text;
                return deleted;
            });
        Guarded(error, [&] {
            SaveBox(*source);
            SaveBox(*target);
            lock.Center().CommitRoot();
            return true;
        });
    }
    AnnounceChange();
    return done;
}

void ReadMessageBody(const TVMMessageId& id, TVMStream& stream)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(id.Hi);
    TVM_Message* message = box != nullptr ? box->FindOwnMessage(id) : nullptr;
    if (message == nullptr)
        throw EVMBox(TBoxTexts::UnableToPlay());
    box->ExtractBody(*message, stream);
}

// ---- the player -------------------------------------------------------------------------------

namespace
{
// The player's mark that its file is a temporary copy of its own.
constexpr const char* PlayerOwnsFileProperty = "VMPlayerOwnsFile";

// The message's sound as a file the player can open, and whether it is a
// temporary copy.
QString PlayableFileOf(const TVMMessageId& id, bool& owned)
{
    TModelLock lock;
    TVM_Generic_Box* box = BoxOf(id.Hi);
    TVM_Message* message = box != nullptr ? box->FindOwnMessage(id) : nullptr;
    if (message == nullptr || (message->Kind() != 0 && message->Kind() != 2))
        throw EVMBox(TBoxTexts::UnableToPlay());
    if (box->HasBodyFiles())
    {
        owned = false;
        return box->GetMessageFile(*message);
    }
    const QString file = lock.Center().MakeVoiceMailTempFile(QStringLiteral(".wav"));
    owned = true;
    try
    {
        auto output = std::make_unique<QFile>(file);
        if (QFileInfo::exists(file))
            output->setPermissions(output->permissions() | QFileDevice::WriteOwner);
        if (!output->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EVMBox(output->errorString());
        output->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TVMFileStream stream(std::move(output));
        ReadMessageBody(id, stream);
    }
    catch (...)
    {
        QFile::remove(file);
        QFile::remove(QFileInfo(file).path() + u'/' + QFileInfo(file).completeBaseName() +
                      QStringLiteral(".tmp"));
        throw;
    }
    return file;
}
} // namespace

bool PlayerOwnsFile(const TMediaPlayer& player)
{
    return player.property(PlayerOwnsFileProperty).toBool();
}

bool PlayMessage(TMediaPlayer& player, const TVMMessageId& message)
{
    if (player.Mode() == mpPlaying || player.Mode() == mpPaused)
        StopPlayer(player, true);
    TBoxOperation operation;
    try
    {
        bool owned = false;
        const QString file = PlayableFileOf(message, owned);
        player.setProperty(PlayerOwnsFileProperty, owned);
        player.FileName = file;
        player.Notify = true;
        player.Open();
        return true;
    }
    catch (const EVMOperationCancelled&)
    {
        return false;
    }
    catch (const EAssertionFailed&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        ShowError(QString::fromUtf8(failure.what()));
        return false;
    }
}

void StopPlayer(TMediaPlayer& player, bool enablePlay)
{
    player.SetEnabledButtons(enablePlay ? 1u << btPlay : 0u);
    player.Close();
    const QString file = player.FileName;
    // Only a temporary copy has a reservation beside it; next to a body
    // file of the storage nothing is deleted.
    if (!file.isEmpty() && PlayerOwnsFile(player))
    {
        QFile::remove(file);
        const QFileInfo info(file);
        QFile::remove(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".tmp"));
    }
    player.setProperty(PlayerOwnsFileProperty, false);
    player.FileName.clear();
}
