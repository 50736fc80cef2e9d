/*
 * Keeps one voicemail box in a compound-file storage, with two short text streams, a message index
 * and a stream of bodies managed as a heap. Opening builds the body stream, the heap on it and
 * then the index, and checks the indexed bodies against the heap. A damaged pair of streams is
 * renamed and replaced by a fresh pair, so the box opens empty but keeps its texts and sub-boxes.
 * Storing a body writes its heap position and size into the message info, and reading or deleting
 * relies on those two numbers. Position 0 means that there is no body.
 */
#include "VM_Box_Image_IStorage.h"

#include "AssertionFailed.h"
#include "StreamHeap.h"
#include "VM_Message_Image.h"
#include "VM_Stream.h"

#include <QFile>
#include <QFileInfo>

const char* const VMKindStreamName = "6F21553BF7364F9D95D1F00E651A";
const char* const VMNameStreamName = "2C5DEBE8301544FAA099C3DBA1C1";
const char* const VMIndexStreamName = "messages.vmi";
const char* const VMBodiesStreamName = "messages.vmb";

namespace
{
constexpr const char* VMBoxImageIStorageModule = "VM_Box_Image_IStorage";
// A kind text of up to 256 bytes; a display name of up to 64 characters
// and its NUL.
constexpr int64_t MaximumKindStream = 256;
constexpr int64_t MaximumNameStream = 65;

std::shared_ptr<TOleStreamEx> OpenStream(TStorage& storage, const QString& name)
{
    std::unique_ptr<TOleStreamEx> stream;
    const TStgResult result = OpenOrCreateStream(name, storage, stream, true);
    if (!StgSucceeded(result))
        throw EOleSysError(QStringLiteral("Unable to open stream %1").arg(name), result);
    return std::shared_ptr<TOleStreamEx>(std::move(stream));
}

// Storages and streams share one set of names inside a storage, so both kinds are listed. The
// comparison ignores case: with "A" present, "a" counts as taken.
bool HasElement(TStorage& storage, const QString& name)
{
    QStringList names, streams;
    ListStorageElements(storage, TStorageElementType::Storage, names);
    ListStorageElements(storage, TStorageElementType::Stream, streams);
    names += streams;
    return names.contains(name, Qt::CaseInsensitive);
}
} // namespace

TVM_Box_Image_IStorage::TVM_Box_Image_IStorage(std::unique_ptr<TStorage> storage) : FStorage(std::move(storage))
{
    QV_ASSERT(FStorage != nullptr, VMBoxImageIStorageModule);
    Open();
}

TVM_Box_Image_IStorage::~TVM_Box_Image_IStorage()
{
    CloseStreams();
}

void TVM_Box_Image_IStorage::CloseStreams()
{
    // The heap was created on *FBodies and goes first, so that it never outlives its stream.
    FHeap.reset();
    FIndex.reset();
    FBodies.reset();
}

void TVM_Box_Image_IStorage::OpenStreams()
{
    // On a reopen, assigning FBodies first would destroy the old stream while the old heap still
    // refers to it.
    CloseStreams();
    FBodies = std::make_unique<TVMOleStream>(OpenStream(*FStorage, VMBodiesStreamName));
    FHeap = CreateStreamHeap(*FBodies);
    FIndex = std::make_unique<TVM_Message_Index_IStream>(
        std::make_unique<TVMOleStream>(OpenStream(*FStorage, VMIndexStreamName)));
    // This comes last because the check needs both the index and the heap.
    VerifyIndex();
}

void TVM_Box_Image_IStorage::VerifyIndex()
{
    FIndex->Rewind();
    const auto image = FIndex->NewImage();
    while (!FIndex->Eof())
    {
        FIndex->ReadImage(*image);
        // A value that is absent counts as 0, and a position of 0 is skipped below as a message
        // without a body.
        const auto position = static_cast<uint32_t>(VMValueToInt(image->GetValue(vmkBodyPosition), 0));
        const auto size = static_cast<uint32_t>(VMValueToInt(image->GetValue(vmkBodySize), 0));
        if (position != 0 && !BodyReachable(position, size))
            throw EStreamHeapCorrupted("Message body outside the heap");
    }
    // Leaves the index at its start, ready for the first reader.
    FIndex->Rewind();
}

bool TVM_Box_Image_IStorage::BodyReachable(uint32_t position, uint32_t size)
{
    // The block test comes first, so the size is asked only of a position the heap knows. A body
    // of 5 bytes fits a block of 8; a body of 9 would be refused.
    return FHeap->IsBlock(position) && size <= FHeap->BlockSize(position);
}

// The first attempt may fail on the heap, on an image or on a stream read. The text of that error
// is kept in FOpenFailure and a second attempt runs on new streams, outside the try block.
void TVM_Box_Image_IStorage::Open()
{
    try
    {
        OpenStreams();
        FStorage->Commit();
        return;
    }
    catch (const EStreamHeap& error)
    {
        FOpenFailure = QString::fromUtf8(error.what());
    }
    catch (const EVMMessageImage& error)
    {
        FOpenFailure = QString::fromUtf8(error.what());
    }
    catch (const EStreamError& error)
    {
        FOpenFailure = QString::fromUtf8(error.what());
    }
    // A failed attempt can leave the body stream and heap open, so they are closed before their
    // streams are renamed.
    CloseStreams();
    SetAsideDamaged();
    // The renames reach the disk at once, with the rest of the file.
    FStorage->CommitFile();
    OpenStreams();
    FStorage->Commit();
}

void TVM_Box_Image_IStorage::SetAsideDamaged()
{
    // Both streams go aside even if one of them is intact, because the positions in the index have
    // a meaning only within the heap they were written for.
    for (const char* name : {VMBodiesStreamName, VMIndexStreamName})
    {
        // The index can be missing here: when the heap fails on a new box, OpenStreams stops
        // before it has opened the index stream.
        if (!HasElement(*FStorage, name))
            continue;
        const QString bad =
            UniqueBadName(name, [this](const QString& candidate) { return HasElement(*FStorage, candidate); });
        const TStgResult result = RenameStorageElement(*FStorage, name, bad);
        if (!StgSucceeded(result))
            throw EOleSysError(QStringLiteral("Unable to set aside %1").arg(name), result);
    }
}

// Opens the sub-box or creates it. The new image owns the sub-storage and runs the same opening
// and repair as its parent.
std::unique_ptr<IVM_Box_Image> TVM_Box_Image_IStorage::Create(const QString& elementName)
{
    std::unique_ptr<TStorage> storage;
    const TStgResult result = OpenOrCreateSubStorage(*FStorage, elementName, storage, true);
    if (!StgSucceeded(result))
        throw EOleSysError(QStringLiteral("Unable to open box %1").arg(elementName), result);
    return std::make_unique<TVM_Box_Image_IStorage>(std::move(storage));
}

QString TVM_Box_Image_IStorage::GetKind()
{
    return QString::fromUtf8(ReadStreamString(*FStorage, VMKindStreamName, MaximumKindStream));
}

bool TVM_Box_Image_IStorage::SetKind(const QString& kind)
{
    return WriteStreamString(*FStorage, VMKindStreamName, kind.toUtf8());
}

QString TVM_Box_Image_IStorage::GetName()
{
    return QString::fromUtf8(ReadStreamString(*FStorage, VMNameStreamName, MaximumNameStream));
}

bool TVM_Box_Image_IStorage::SetName(const QString& name)
{
    return WriteStreamString(*FStorage, VMNameStreamName, name.toUtf8());
}

// Reads the kind straight from the sub-storage without building an image, so the sub-box's
// messages are neither checked nor set aside. A missing sub-box is not created and gives an empty
// text.
QString TVM_Box_Image_IStorage::GetSubBoxKind(const QString& elementName)
{
    std::unique_ptr<TStorage> storage;
    if (!StgSucceeded(OpenOrCreateSubStorage(*FStorage, elementName, storage, false)))
        return QString();
    return QString::fromUtf8(ReadStreamString(*storage, VMKindStreamName, MaximumKindStream));
}

bool TVM_Box_Image_IStorage::CopyStorage(const QString& source, const QString& destination, bool overwrite)
{
    return CopyStorageFile(source, destination, overwrite);
}

bool TVM_Box_Image_IStorage::CopyStorageFile(const QString& source, const QString& destination, bool overwrite)
{
    // Keeping an existing destination counts as success.
    if (QFileInfo::exists(destination) && !overwrite)
        return true;
    // Created only when missing: a file that does not open as a compound
    // file is the user's damaged storage, never replaced here.
    std::unique_ptr<TStorage> from;
    if (!StgSucceeded(OpenOrCreateDocfile(source, from, !QFileInfo::exists(source))) || from == nullptr)
    {
        // The source was missing and could not be created either, for instance because its folder
        // does not exist. There is nothing to copy, so this is a success.
        if (!QFileInfo::exists(source))
            return true;
        // The answer itself is the result. A yes returns true without making any file here.
        return VMStorageUserInterface().AskYesNo(
            tr("QVOR cannot retrieve your voice mails from %s. Do you want to create an empty new storage?")
                .replace(QLatin1String("%s"), source));
    }
    bool copied = false;
    {
        std::unique_ptr<TStorage> to;
        if (StgSucceeded(OpenOrCreateDocfile(destination, to, true)))
        {
            // Starts as true and is combined with each step, so the first failing element stops
            // further copying and also prevents the commit.
            copied = true;
            QStringList names, streams;
            ListStorageElements(*from, TStorageElementType::Storage, names);
            ListStorageElements(*from, TStorageElementType::Stream, streams);
            for (const QString& name : names + streams)
                copied = copied && StgSucceeded(CopyStorageElement(*from, name, *to, name));
            from.reset();
            copied = copied && StgSucceeded(to->Commit());
        }
    }
    // Needed when the destination did not open: the source must be let go before the plain copy
    // reads it.
    from.reset();
    if (copied)
        return true;
    // A plain copy that never replaces an existing file.
    return QFile::copy(source, destination);
}

bool TVM_Box_Image_IStorage::MoveSubBox(const QString& elementName, IVM_Box_Image& target,
                                        const QString& newElementName)
{
    // The target's own storage is needed, so both boxes must be of this class.
    auto* other = dynamic_cast<TVM_Box_Image_IStorage*>(&target);
    QV_ASSERT(other != nullptr, VMBoxImageIStorageModule);
    return StgSucceeded(MoveStorageElement(*FStorage, elementName, *other->FStorage, newElementName));
}

bool TVM_Box_Image_IStorage::CopySubBox(const QString& elementName, IVM_Box_Image& target,
                                        const QString& newElementName)
{
    auto* other = dynamic_cast<TVM_Box_Image_IStorage*>(&target);
    QV_ASSERT(other != nullptr, VMBoxImageIStorageModule);
    return StgSucceeded(CopyStorageElement(*FStorage, elementName, *other->FStorage, newElementName));
}

void TVM_Box_Image_IStorage::ListSubBoxes(QStringList& names)
{
    if (!StgSucceeded(ListStorageElements(*FStorage, TStorageElementType::Storage, names)))
        names.clear();
}

bool TVM_Box_Image_IStorage::CreateSubBox(const QString& elementName)
{
    // An existing element is never replaced (its messages would be lost).
    if (HasElement(*FStorage, elementName))
        return false;
    std::unique_ptr<TStorage> storage;
    return StgSucceeded(OpenOrCreateSubStorage(*FStorage, elementName, storage, true));
}

bool TVM_Box_Image_IStorage::DeleteSubBox(const QString& elementName)
{
    // Only a sub-box: never one of the box's own streams.
    std::unique_ptr<TStorage> storage;
    if (!StgSucceeded(OpenOrCreateSubStorage(*FStorage, elementName, storage, false)))
        return false;
    // The handle served only to prove that the element is a storage; it is released before the
    // element is destroyed.
    storage.reset();
    return StgSucceeded(DestroyStorageElement(elementName, *FStorage));
}

IVM_Message_Index& TVM_Box_Image_IStorage::GetIndex()
{
    return *FIndex;
}

bool TVM_Box_Image_IStorage::GetBodyFileName(const TVM_Message_Info&, QString& fileName)
{
    fileName.clear();
    return false;
}

// Hands out a separate stream object placed at the body. It runs on into the rest of the heap, so
// the caller must stop after size bytes.
std::unique_ptr<TVMStream> TVM_Box_Image_IStorage::OpenBody(const TVM_Message_Info& info, uint32_t& size)
{
    QV_ASSERT(info.BodyPosition != 0, VMBoxImageIStorageModule);
    if (!BodyReachable(info.BodyPosition, info.BodySize))
        throw EReadError();
    auto stream = std::make_unique<TVMOleStream>(OpenStream(*FStorage, VMBodiesStreamName));
    if (stream->Seek(info.BodyPosition) != info.BodyPosition)
        throw EReadError();
    size = info.BodySize;
    return stream;
}

void TVM_Box_Image_IStorage::ReadBody(const TVM_Message_Info& info, TVMStream& destination)
{
    // Emptied before the checks, so a failed read leaves no earlier contents behind.
    destination.SetSize(0);
    destination.Seek(0);
    if (info.BodyPosition == 0 || !BodyReachable(info.BodyPosition, info.BodySize) ||
        FBodies->Seek(info.BodyPosition) != info.BodyPosition)
        throw EReadError();
    destination.CopyFrom(*FBodies, info.BodySize);
}

// A size of 0 takes the whole source from its start; another size copies that many bytes from the
// current position. The old BodyPosition is overwritten without releasing its block, so an earlier
// body has to be deleted first.
void TVM_Box_Image_IStorage::StoreBody(TVM_Message_Info& info, TVMStream& source, uint32_t size)
{
    if (size == 0)
    {
        source.Seek(0);
        // Capped because BodySize holds 32 bits.
        size = static_cast<uint32_t>(std::min<int64_t>(source.Size(), UINT32_MAX));
    }
    info.BodySize = size;
    info.BodyPosition = FHeap->Allocate(size);
    if (info.BodyPosition == 0)
        return;
    if (FBodies->Seek(info.BodyPosition) != info.BodyPosition)
        throw EWriteError();
    FBodies->CopyFrom(source, size);
}

void TVM_Box_Image_IStorage::DeleteBody(TVM_Message_Info& info)
{
    if (info.BodyPosition == 0)
        return;
    // A position the heap does not know is no body: releasing it would
    // write through a stray offset.
    if (FHeap->IsBlock(info.BodyPosition))
        FHeap->Release(info.BodyPosition);
    // Cleared for an unknown position too, so a second call does nothing.
    info.BodyPosition = 0;
}

// Retries once when the medium is full and once when the file is reported corrupt, in that order.
// Full, then corrupt, then success takes three commits and returns success.
TStgResult TVM_Box_Image_IStorage::Commit()
{
    TStgResult result = FStorage->Commit();
    if (result == STG_E_MEDIUMFULL)
        result = FStorage->Commit();
    if (result == STG_E_DOCFILECORRUPT)
        result = FStorage->Commit();
    return result;
}

TStgResult TVM_Box_Image_IStorage::Revert()
{
    // The open streams and heap reflect the state being dropped, so they are closed first and
    // rebuilt by Open. The caller gets the result of the storage's revert.
    CloseStreams();
    const TStgResult result = FStorage->Revert();
    Open();
    return result;
}

void TVM_Box_Image_IStorage::Compact(IHeapCompactorHelper& helper)
{
    FHeap->Compact(helper);
}
