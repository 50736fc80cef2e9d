/*
 * Keeps a tree of voicemail boxes in memory in step with the stored image behind each box. A box
 * attaches to an image created from its parent's, loads its sub-boxes and then its messages, and
 * on saving writes the whole message index and commits. Local boxes take their messages from that
 * index and change them directly. Server boxes use it as a cache for messages the PBX has listed,
 * and send deletions and status changes to the owner by server number. After Close, Detach or
 * RevertTree the objects live on without an image, and storage calls need a new Attach first.
 */
#include "VM_Generic_Box.h"

#include "AssertionFailed.h"
#include "VM_Box_Image.h"
#include "VM_Box_Tools.h"
#include "VM_Message.h"
#include "VM_Message_Image.h"
#include "VM_Registry.h"
#include "VM_Stream.h"

#include <QFile>

#include <algorithm>

namespace
{
constexpr const char* VMGenericBoxModule = "VM_Generic_Box";

// Marked noreturn so that a function returning a value can end with this call and need no return
// statement.
[[noreturn]] void UnableToPlay()
{
    throw EVMBox(TVM_Generic_Box::tr("Unable to play message"));
}
} // namespace

// These strings are stored with each box and matched by FindBoxKind on loading. A changed one
// would no longer match the stored boxes, which would then load as ordinary local boxes.
const QString TVM_Local_Root_Box::Kind = QStringLiteral("{DC294306-59A9-4AB7-899B-617297215C51}");
const QString TVM_Local_Box::Kind = QStringLiteral("{E3C108DA-1F89-435C-B6CB-B69A80EA211C}");
const QString TVM_QV_User_Box::Kind = QStringLiteral("{31BE311F-18D1-417A-8DC6-36B3C4E7A0E4}");
const QString TVM_QV_Group_Box::Kind = QStringLiteral("{747D3FB8-AE8A-4484-B99F-6B70EB83EB51}");

// ---- the base ---------------------------------------------------------------------------------

TVM_Generic_Box::THandle::THandle(TVM_Registry& registry, TVM_Generic_Box* box)
    : Registry(registry), Id(registry.RegisterBox(box))
{
}

// The registration lasts as long as the member, so a box whose constructor fails later, in Attach
// for instance, is unregistered as well.
TVM_Generic_Box::THandle::~THandle()
{
    Registry.UnregisterBox(Id);
}

TVM_Generic_Box::TVM_Generic_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                                 const QString& kind)
    : FOwner(owner), FHandle(owner.Registry(), this), FElementName(elementName)
{
    // Has to come before SetKind, which writes to the image that Attach creates.
    Attach(parentImage);
    FImage->SetKind(kind);
}

// Sub-boxes hold images created from this box's image, so they go before it does.
TVM_Generic_Box::~TVM_Generic_Box()
{
    FSubBoxes.clear();
    FMessages.clear();
    FImage.reset();
}

// The base only passes the call down the tree and keeps its own messages; server boxes override it
// to clear theirs.
void TVM_Generic_Box::ResetServerMessages()
{
    for (const auto& box : FSubBoxes)
        box->ResetServerMessages();
}

bool TVM_Generic_Box::HasBodyFiles()
{
    return Image().SupportsBodyFiles();
}

// Use this wherever the box might be detached; the assertion catches a call made after Close,
// Detach or RevertTree.
IVM_Box_Image& TVM_Generic_Box::Image() const
{
    QV_ASSERT(FImage != nullptr, VMGenericBoxModule);
    return *FImage;
}

// Only for a detached box: Attach uses the element name to create the image, so a change while
// attached would leave the two apart.
void TVM_Generic_Box::SetElementName(const QString& name)
{
    QV_ASSERT(FImage == nullptr, VMGenericBoxModule);
    FElementName = name;
}

// Connects the box and all sub-boxes already in memory to storage, top down, since each sub-box
// needs its parent's new image. The parent image is kept as a plain pointer for Reload, so it must
// outlive the attachment. A box without a stored name shows its element name.
void TVM_Generic_Box::Attach(IVM_Box_Image& parentImage)
{
    QV_ASSERT(FImage == nullptr, VMGenericBoxModule);
    FImage = parentImage.Create(FElementName);
    FParentImage = &parentImage;
    FDisplayName = FImage->GetName();
    if (FDisplayName.isEmpty())
        FDisplayName = FElementName;
    for (const auto& box : FSubBoxes)
        box->Attach(*FImage);
}

// Merges the stored list into the tree and doesn't rebuild it: a box already in memory is loaded
// in place, so its object and handle stay valid. Each name has its own try block, so one
// unreadable box doesn't keep its neighbours from loading.
void TVM_Generic_Box::LoadSubBoxes()
{
    QStringList names;
    Image().ListSubBoxes(names);
    for (const QString& name : names)
    {
        try
        {
            if (TVM_Generic_Box* box = FindSubBoxByElement(name))
            {
                box->LoadSubBoxes();
                continue;
            }
            // An unknown kind comes back as an ordinary local box, so only the server kinds are
            // passed over here. Their maker is null, which is why IsLocal must be checked before
            // Make is called.
            const TVMBoxKind* kind = FindBoxKind(FImage->GetSubBoxKind(name));
            if (kind == nullptr || !kind->IsLocal)
                continue;
            // Added once loaded whole: a box that fails stays out of the
            // tree until the next load.
            std::unique_ptr<TVM_Generic_Box> box = kind->Make(FOwner, *FImage, name);
            box->LoadSubBoxes();
            AddSubBox(std::move(box));
        }
        catch (const std::exception&)
        {
        }
    }
    // Drops boxes whose stored element has gone. With A and C stored and A, D and a system box S
    // in memory, D is removed and S stays.
    FSubBoxes.erase(std::remove_if(FSubBoxes.begin(), FSubBoxes.end(),
                                   [&names](const std::unique_ptr<TVM_Generic_Box>& box) {
                                       return !box->IsSystemBox() && !names.contains(box->ElementName());
                                   }),
                    FSubBoxes.end());
    std::stable_sort(FSubBoxes.begin(), FSubBoxes.end(),
                     [](const std::unique_ptr<TVM_Generic_Box>& a, const std::unique_ptr<TVM_Generic_Box>& b) {
                         return QString::localeAwareCompare(a->GetDisplayName(), b->GetDisplayName()) < 0;
                     });
    // Outside the try block: a failure here goes to the parent's loop, which then leaves out a box
    // it was just creating.
    LoadMessages();
}

// Rewrites the index from scratch, using one record for all messages in turn. Messages removed or
// marked in memory reach the storage through this, and a failed commit raises EOleSysError.
void TVM_Generic_Box::SaveMessages()
{
    IVM_Message_Index& index = Image().GetIndex();
    const std::unique_ptr<TVM_Message_Image_Variant> record = index.NewImage();
    index.Clear();
    for (const auto& message : FMessages)
    {
        message->SaveToImage(*record);
        index.WriteImage(*record);
    }
    const TStgResult result = FImage->Commit();
    if (!StgSucceeded(result))
        throw EOleSysError(QStringLiteral("Unable to save box %1").arg(FElementName), result);
}

void TVM_Generic_Box::SaveTree()
{
    // A server box still waiting for its data would write an empty cache.
    if (!IsReady())
        return;
    // Sub-boxes save and commit before this box commits in SaveMessages, so commits run from the
    // leaves up to the root.
    Image().SetName(FDisplayName);
    FImage->SetKind(KindId());
    for (const auto& box : FSubBoxes)
        box->SaveTree();
    SaveMessages();
}

TStgResult TVM_Generic_Box::Commit()
{
    return Image().Commit();
}

// Ends without images on either path. When saving fails, RevertTree abandons the changes in the
// images and the exception stops here, so a caller doesn't learn of it from Close.
void TVM_Generic_Box::Close()
{
    QV_ASSERT(FImage != nullptr, VMGenericBoxModule);
    try
    {
        SaveTree();
    }
    catch (const std::exception&)
    {
        RevertTree();
        return;
    }
    Detach();
}

// Releases the images from the leaves up. Boxes and messages stay in memory, and Attach can
// connect them again.
void TVM_Generic_Box::Detach()
{
    for (const auto& box : FSubBoxes)
        box->Detach();
    FImage.reset();
    FParentImage = nullptr;
}

void TVM_Generic_Box::RevertTree()
{
    for (const auto& box : FSubBoxes)
        box->RevertTree();
    // The image may already be gone, for example after Detach; the rest still runs.
    if (FImage)
        FImage->Revert();
    FImage.reset();
    FParentImage = nullptr;
}

// Throws away uncommitted changes and reads the stored state again. Local messages become new
// objects, so pointers to the old ones must not be kept across this call.
void TVM_Generic_Box::Reload()
{
    // Fetched first, because RevertTree clears the member.
    IVM_Box_Image* parent = FParentImage;
    QV_ASSERT(parent != nullptr, VMGenericBoxModule);
    RevertTree();
    Attach(*parent);
    LoadSubBoxes();
}

// Writes the box and everything below it to another storage; the box stays attached to its own
// image. Each sub-box's image is complete and committed before the target commits.
void TVM_Generic_Box::CopyTo(IVM_Box_Image& target)
{
    target.SetName(FDisplayName);
    target.SetKind(KindId());
    for (const auto& box : FSubBoxes)
    {
        const std::unique_ptr<IVM_Box_Image> image = target.Create(box->ElementName());
        box->CopyTo(*image);
    }
    CopyMessagesTo(target);
    const TStgResult result = target.Commit();
    if (!StgSucceeded(result))
        throw EOleSysError(QStringLiteral("Unable to save box %1").arg(FElementName), result);
}

void TVM_Generic_Box::CopyMessagesTo(IVM_Box_Image& target)
{
    // The target's index first, with the bodies' positions as they stand:
    // a folder keeps a position as the body number of its file.
    IVM_Message_Index& index = target.GetIndex();
    const std::unique_ptr<TVM_Message_Image_Variant> record = index.NewImage();
    index.Clear();
    for (const auto& message : FMessages)
    {
        message->SaveToImage(*record);
        index.WriteImage(*record);
    }
    for (const auto& message : FMessages)
    {
        // Position 0 means that no body is stored for the message, here and in the other methods.
        if (message->Info().BodyPosition == 0)
            continue;
        uint32_t size = 0;
        const std::unique_ptr<TVMStream> body = Image().OpenBody(message->Info(), size);
        target.StoreBody(message->Info(), *body, size);
    }
}

// Changes the display name only. The element name, under which the image is stored, stays as it
// is, and the commit is left to the caller. The image is changed first, so a refusal leaves the
// name in memory untouched.
void TVM_Generic_Box::Rename(const QString& name)
{
    if (name == FDisplayName)
        return;
    if (!Image().SetName(name))
        throw EVMBox(tr("Failed to rename box"));
    FDisplayName = name;
}

TVM_Generic_Box& TVM_Generic_Box::SubBox(int index) const
{
    QV_ASSERT(index >= 0 && index < SubBoxCount(), VMGenericBoxModule);
    return *FSubBoxes[static_cast<size_t>(index)];
}

void TVM_Generic_Box::AddSubBox(std::unique_ptr<TVM_Generic_Box> box)
{
    FSubBoxes.push_back(std::move(box));
}

// Destroys the box object but leaves its stored element, which the next LoadSubBoxes would bring
// back; DestroySubBox removes both. A box that isn't a direct child is ignored.
void TVM_Generic_Box::RemoveSubBox(TVM_Generic_Box* box)
{
    auto found = std::find_if(FSubBoxes.begin(), FSubBoxes.end(),
                              [box](const std::unique_ptr<TVM_Generic_Box>& sub) { return sub.get() == box; });
    if (found != FSubBoxes.end())
        FSubBoxes.erase(found);
}

TVM_Generic_Box* TVM_Generic_Box::FindSubBoxByElement(const QString& elementName) const
{
    for (const auto& box : FSubBoxes)
        if (box->ElementName() == elementName)
            return box.get();
    return nullptr;
}

bool TVM_Generic_Box::DestroySubBox(TVM_Generic_Box* box)
{
    QV_ASSERT(box != nullptr, VMGenericBoxModule);
    // Copied because the box no longer exists after the next line. It must go first so that it has
    // released its image by the time the element is deleted.
    const QString name = box->ElementName();
    RemoveSubBox(box);
    return Image().DeleteSubBox(name);
}

TVM_Message& TVM_Generic_Box::Message(int index) const
{
    QV_ASSERT(index >= 0 && index < MessageCount(), VMGenericBoxModule);
    return *FMessages[static_cast<size_t>(index)];
}

// Keeps the newest message first, and puts equal times in order of arrival. With times 5, 3, 3, 1,
// a new 3 goes in front of the 1, behind the other two.
void TVM_Generic_Box::InsertMessage(std::unique_ptr<TVM_Message> message)
{
    const double received = message->Info().Received;
    auto before = std::find_if(FMessages.begin(), FMessages.end(), [received](const auto& other) {
        return other->Info().Received < received;
    });
    FMessages.insert(before, std::move(message));
}

// An identifier of another box is turned away by its high half, without a search.
TVM_Message* TVM_Generic_Box::FindOwnMessage(const TVMMessageId& id) const
{
    if (!MessageBelongsToBox(id, Handle()))
        return nullptr;
    for (const auto& message : FMessages)
        if (SameMessageId(message->Id(), id))
            return message.get();
    return nullptr;
}

// An unknown identifier is ignored. The stored index still lists the message until the next
// SaveMessages.
void TVM_Generic_Box::RemoveMessage(const TVMMessageId& id)
{
    TVMModelLock lock(FOwner);
    TVM_Message* message = FindOwnMessage(id);
    if (message == nullptr)
        return;
    // The body is deleted while the message still exists to say where it is. A detached box has no
    // image and loses only the message in memory.
    if (FImage)
        FImage->DeleteBody(message->Info());
    FMessages.erase(std::find_if(FMessages.begin(), FMessages.end(),
                                 [message](const auto& own) { return own.get() == message; }));
}

// Compacting moves bodies and, through the helper, changes the positions of the messages in
// memory; SaveMessages then brings the index into line. If that fails, Reload returns to the
// stored state, so that positions and storage agree again. The sub-boxes come last because Reload
// may add, drop or reorder them.
void TVM_Generic_Box::CompactTree()
{
    {
        THeapCompactorHelper helper(*this);
        Image().Compact(helper);
    }
    try
    {
        SaveMessages();
    }
    catch (const std::exception&)
    {
        Reload();
    }
    for (const auto& box : FSubBoxes)
        box->CompactTree();
}

// ---- compaction -------------------------------------------------------------------------------

bool THeapCompactorHelper::CanDiscard(uint32_t dataOffset)
{
    // A body is kept while a message in memory points at it. Entries that are only in the stored
    // index don't count, so the messages must be loaded before compacting.
    for (int i = 0; i < FBox.MessageCount(); ++i)
        if (FBox.Message(i).Info().BodyPosition == dataOffset)
            return false;
    return true;
}

void THeapCompactorHelper::BlockMoved(uint32_t oldDataOffset, uint32_t newDataOffset)
{
    // Stops at the first match, relying on each body belonging to one message. If the body at 4096
    // moves to 1024, the message holding 4096 now holds 1024.
    for (int i = 0; i < FBox.MessageCount(); ++i)
        if (FBox.Message(i).Info().BodyPosition == oldDataOffset)
        {
            FBox.Message(i).Info().BodyPosition = newDataOffset;
            return;
        }
}

// ---- local boxes ------------------------------------------------------------------------------

TVM_Generic_Local_Box::TVM_Generic_Local_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage,
                                             const QString& elementName, const QString& kind, bool systemBox)
    : TVM_Generic_Box(owner, parentImage, elementName, kind), FSystemBox(systemBox)
{
}

// RemoveMessage takes the lock for each identifier separately. The answer is 1 even when none of
// them was found.
int TVM_Generic_Local_Box::DeleteMessages(const TMessageArray& ids)
{
    for (const TVMMessageId& id : ids)
        RemoveMessage(id);
    return 1;
}

// Mode 0 marks as heard and 1 as new; any other mode changes nothing. The new status is only in
// memory until the index is next saved.
int TVM_Generic_Local_Box::MarkMessages(const TMessageArray& ids, int mode)
{
    if (mode != 0 && mode != 1)
        return 1;
    TVMModelLock lock(Owner());
    for (const TVMMessageId& id : ids)
        if (TVM_Message* message = FindOwnMessage(id))
            message->Info().Status = mode == 0 ? message->HeardStatus() : message->NewStatus();
    return 1;
}

void TVM_Generic_Local_Box::LoadMessages()
{
    // The index is the only source for a local box, so the old messages go first; otherwise a
    // second load would double them.
    ClearMessages();
    IVM_Message_Index& index = Image().GetIndex();
    index.Rewind();
    const std::unique_ptr<TVM_Message_Image_Variant> record = index.NewImage();
    while (!index.Eof())
    {
        index.ReadImage(*record);
        auto message = std::make_unique<TLocal_VM_Message>(Owner().Registry(), Handle());
        message->LoadFromImage(*record);
        // Sorted in by time received, so the order of the records matters only between equal
        // times.
        InsertMessage(std::move(message));
    }
}

QString TVM_Generic_Local_Box::GetMessageFile(TVM_Message& message)
{
    QString fileName;
    // Checked from left to right: a message without a body or an image without body files never
    // gets as far as asking for a name.
    if (message.Info().BodyPosition == 0 || !HasBodyFiles() || !Image().GetBodyFileName(message.Info(), fileName))
        UnableToPlay();
    return fileName;
}

void TVM_Generic_Local_Box::ExtractBody(TVM_Message& message, TVMStream& stream)
{
    // Unlike GetMessageFile this doesn't need body files; the image copies the body into the
    // stream itself.
    if (message.Info().BodyPosition == 0)
        UnableToPlay();
    Image().ReadBody(message.Info(), stream);
}

TVM_Local_Root_Box::TVM_Local_Root_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                                       bool systemBox)
    : TVM_Generic_Local_Box(owner, parentImage, elementName, Kind, systemBox)
{
}

TVM_Local_Box::TVM_Local_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                             bool systemBox)
    : TVM_Generic_Local_Box(owner, parentImage, elementName, Kind, systemBox)
{
}

// ---- server boxes -----------------------------------------------------------------------------

TVM_Generic_QV_Box::TVM_Generic_QV_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const TGroupId& group,
                                       const QString& elementName, const QString& kind)
    : TVM_Generic_Box(owner, parentImage, elementName, kind), FGroupId(group)
{
    // The adapter is handed a box whose derived part doesn't exist yet, so virtual calls made from
    // BindBox would stop at this class. With no adapter for the group, the box simply starts
    // unbound.
    TVMModelLock lock(owner);
    if (IVM_QV_Adapter* adapter = owner.FindAdapter(group))
        adapter->BindBox(*this);
}

TVM_Generic_QV_Box::~TVM_Generic_QV_Box()
{
    // Unbinds while the messages still exist; the base destructor clears them afterwards.
    if (FAdapter != nullptr)
        FAdapter->UnbindBox(*this);
}

bool TVM_Generic_QV_Box::IsRequesting() const
{
    return FAdapter != nullptr && FAdapter->IsRequesting();
}

bool TVM_Generic_QV_Box::IsAnswered() const
{
    TVMModelLock lock(Owner());
    return FAdapter != nullptr && FAdapter->IsAnswered();
}

int TVM_Generic_QV_Box::GetLastResult() const
{
    TVMModelLock lock(Owner());
    // An unbound box answers 7, the same value that DeleteMessages and MarkMessages give when no
    // message matches.
    return FAdapter != nullptr ? FAdapter->LastResult() : 7;
}

void TVM_Generic_QV_Box::ResetServerMessages()
{
    // Clears the list in memory only. The stored index remains and is matched again by
    // LoadMessages once the messages are listed.
    ClearMessages();
    TVM_Generic_Box::ResetServerMessages();
}

void TVM_Generic_QV_Box::CopyMessagesTo(IVM_Box_Image& target)
{
    // The cache as stored: the PBX has not listed the messages yet when a
    // storage is converted, and its entries stay valid for the next list.
    IVM_Message_Index& own = Image().GetIndex();
    own.Rewind();
    IVM_Message_Index& index = target.GetIndex();
    index.Clear();
    const std::unique_ptr<TVM_Message_Image_Variant> record = own.NewImage();
    // Positions and sizes are gathered while the index is read, and the bodies are copied only
    // after the last record.
    std::vector<std::pair<uint32_t, uint32_t>> bodies;
    while (!own.Eof())
    {
        own.ReadImage(*record);
        index.WriteImage(*record);
        const auto position = static_cast<uint32_t>(VMValueToInt(record->GetValue(vmkBodyPosition), 0));
        if (position != 0)
            bodies.emplace_back(position, static_cast<uint32_t>(VMValueToInt(record->GetValue(vmkBodySize), 0)));
    }
    for (const auto& [position, size] : bodies)
    {
        // The body functions take a message's data, and no message object need exist here, so a
        // temporary one carries the position and size.
        TQV_VM_Message carrier(Owner().Registry(), Handle());
        carrier.Info().BodyPosition = position;
        carrier.Info().BodySize = size;
        uint32_t stored = 0;
        std::unique_ptr<TVMStream> body;
        try
        {
            body = Image().OpenBody(carrier.Info(), stored);
        }
        catch (const EStreamError&)
        {
            // A cached body that cannot be read is only a cache: the PBX
            // still has the message.
            continue;
        }
        target.StoreBody(carrier.Info(), *body, stored);
    }
}

TQV_VM_Message* TVM_Generic_QV_Box::FindByServerNumber(int32_t number) const
{
    for (int i = 0; i < MessageCount(); ++i)
        if (auto* message = dynamic_cast<TQV_VM_Message*>(&Message(i)); message && message->ServerNumber() == number)
            return message;
    return nullptr;
}

int TVM_Generic_QV_Box::DeleteMessages(const TMessageArray& ids)
{
    QV_ASSERT(!ids.isEmpty(), VMGenericBoxModule);
    // The lock covers only the collecting of server numbers and is released before the request
    // goes out, so the model isn't held during it. Nothing is removed from the box here.
    QVector<int32_t> numbers;
    {
        TVMModelLock lock(Owner());
        for (const TVMMessageId& id : ids)
            if (auto* message = dynamic_cast<TQV_VM_Message*>(FindOwnMessage(id)))
                numbers.push_back(message->ServerNumber());
    }
    // The messages may have gone since the caller took their identifiers; with none left, no
    // request is made.
    if (numbers.isEmpty())
        return 7;
    return Owner().DeleteServerMessages(FGroupId, numbers);
}

// Works like DeleteMessages, with a status worked out for each message. Here every mode other than
// 0 means new, while a local box ignores modes other than 0 and 1. The messages themselves are not
// changed by this method.
int TVM_Generic_QV_Box::MarkMessages(const TMessageArray& ids, int mode)
{
    QV_ASSERT(!ids.isEmpty(), VMGenericBoxModule);
    QVector<TVMServerStatus> statuses;
    {
        TVMModelLock lock(Owner());
        for (const TVMMessageId& id : ids)
            if (auto* message = dynamic_cast<TQV_VM_Message*>(FindOwnMessage(id)))
                statuses.push_back({message->ServerNumber(), mode == 0 ? message->HeardStatus() : message->NewStatus()});
    }
    if (statuses.isEmpty())
        return 7;
    return Owner().UpdateServerMessages(FGroupId, statuses);
}

// Adds cached data to messages that are already in the list and creates none, so the PBX's list
// has to be in place first. A record without a matching message is skipped, and one without a
// server number reads as -1.
void TVM_Generic_QV_Box::LoadMessages()
{
    IVM_Message_Index& index = Image().GetIndex();
    index.Rewind();
    const std::unique_ptr<TVM_Message_Image_Variant> record = index.NewImage();
    while (!index.Eof())
    {
        index.ReadImage(*record);
        const auto number = static_cast<int32_t>(VMValueToInt(record->GetValue(vmkServerNumber), -1));
        TQV_VM_Message* message = FindByServerNumber(number);
        if (message == nullptr)
            continue;
        // Taken before LoadFromImage, so that the comparison below uses what the message held
        // before the record was read into it.
        const QString fileName = message->Info().FileName;
        const uint32_t fileSize = message->Info().FileSize;
        message->LoadFromImage(*record);
        if (message->Info().BodyPosition == 0)
            continue;
        const QString cachedName = VMValueToString(record->GetValue(vmkFileName), fileName);
        const auto cachedSize = static_cast<uint32_t>(VMValueToInt(record->GetValue(vmkFileSize), fileSize));
        // A different name or size means the cached body belongs to another recording. If the
        // record says 8000 bytes and the message 9000, the body is dropped. A value absent from
        // the record counts as equal.
        if (cachedName != fileName || cachedSize != fileSize)
            Image().DeleteBody(message->Info());
    }
}

TVM_QV_User_Box::TVM_QV_User_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName)
    : TVM_Generic_QV_Box(owner, parentImage, GetNullGroupId(), elementName, Kind)
{
}

QString TVM_QV_User_Box::GetMessageFile(TVM_Message& message)
{
    // Asked before anything is downloaded, since without body files there would be no name to
    // return.
    if (!HasBodyFiles())
        UnableToPlay();
    if (message.Info().BodyPosition == 0)
    {
        // The first request downloads to a temporary file, which the image then takes over as the
        // body. The temporary name is removed on success and on failure; removing a file that has
        // already been moved away does no harm.
        const QString temporary = Image().NewTempFileName();
        try
        {
            Owner().ReceiveMessageFile(message.Kind(), message.Info().FileName, temporary);
            Image().AdoptBodyFile(message.Info(), temporary);
        }
        catch (...)
        {
            QFile::remove(temporary);
            throw;
        }
        QFile::remove(temporary);
        // Saved at once, so that the index is stored with the newly adopted body and not only when
        // the box closes.
        SaveMessages();
    }
    QString fileName;
    if (!Image().GetBodyFileName(message.Info(), fileName))
        UnableToPlay();
    return fileName;
}

void TVM_QV_User_Box::ExtractBody(TVM_Message& message, TVMStream& stream)
{
    if (message.Info().BodyPosition != 0)
    {
        Image().ReadBody(message.Info(), stream);
        return;
    }
    // The download goes into the caller's stream first and is stored from there, so one transfer
    // serves both the caller and the cache. The rewind makes storing start at the first byte.
    Owner().ReceiveMessageToStream(message.Kind(), message.Info().FileName, stream);
    stream.Seek(0);
    Image().StoreBody(message.Info(), stream, 0);
    SaveMessages();
}

TVM_QV_Group_Box::TVM_QV_Group_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const TGroupId& group,
                                   const QString& elementName)
    : TVM_Generic_QV_Box(owner, parentImage, group, elementName, Kind)
{
}

// Group boxes offer no file to play; their messages are reached through ExtractBody.
QString TVM_QV_Group_Box::GetMessageFile(TVM_Message&)
{
    UnableToPlay();
}

void TVM_QV_Group_Box::ExtractBody(TVM_Message& message, TVMStream& stream)
{
    // Nothing is cached for a group, so each call downloads again. The stream is handed back at
    // its start.
    Owner().ReceiveMessageToStream(message.Kind(), message.Info().FileName, stream);
    stream.Seek(0);
}

// ---- kinds ------------------------------------------------------------------------------------

namespace
{
template <class T>
std::unique_ptr<TVM_Generic_Box> MakeLocalBox(IVM_BoxOwner& owner, IVM_Box_Image& parentImage,
                                              const QString& elementName)
{
    // The system flag is left out, so boxes made through the table get the default their class
    // declares.
    return std::make_unique<T>(owner, parentImage, elementName);
}

const std::vector<TVMBoxKind>& BoxKinds()
{
    // The order matters: entry 1, the ordinary local box, is the one FindBoxKind falls back on.
    // Server kinds carry no maker, because they need more than a stored name to be built.
    static const std::vector<TVMBoxKind> kinds{
        {TVM_Local_Root_Box::Kind, true, &MakeLocalBox<TVM_Local_Root_Box>},
        {TVM_Local_Box::Kind, true, &MakeLocalBox<TVM_Local_Box>},
        {TVM_QV_User_Box::Kind, false, nullptr},
        {TVM_QV_Group_Box::Kind, false, nullptr},
    };
    return kinds;
}
} // namespace

// Never null: a kind that isn't in the table is treated as an ordinary local box. The entry lives
// until the program ends, so the pointer may be kept.
const TVMBoxKind* FindBoxKind(const QString& kind)
{
    const std::vector<TVMBoxKind>& kinds = BoxKinds();
    for (const TVMBoxKind& known : kinds)
        if (known.Kind == kind)
            return &known;
    return &kinds[1];
}

// Stored and loaded names both count as taken. A stored box that failed to load is missing from
// memory, and a system box in memory may be missing from the stored list.
QString NewElementName(TVM_Generic_Box& box)
{
    QStringList taken;
    box.Image().ListSubBoxes(taken);
    for (int i = 0; i < box.SubBoxCount(); ++i)
        taken << box.SubBox(i).ElementName();
    return NewElementNameAmong(taken, box.SubBoxCount());
}

// Compares with the display names of the direct sub-boxes only; equal names in other parts of the
// tree are allowed.
QString MakeUniqueBoxName(const TVM_Generic_Box& box, const QString& name)
{
    TVMModelLock lock(box.Owner());
    QStringList names;
    for (int i = 0; i < box.SubBoxCount(); ++i)
        names << box.SubBox(i).GetDisplayName();
    return MakeUniqueBoxName(names, name);
}
