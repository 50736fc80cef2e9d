/*
 * Holds a compound file as a tree of TStorageNode and gives out TStorage and TOleStreamEx handles
 * that share its nodes. Opening locks the file, reads the tree through gsf and checks its element
 * count against a separate count before a handle is made. Edits change the nodes directly, so
 * handles on the same element see each other's changes at once. A commit writes the tree to a
 * second file and renames it over the first; Revert reads the file again and fits its contents
 * into the nodes in use.
 */
#include "StorageTools.h"

#include "CompoundFileCheck.h"
#include "GsfLibrary.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Compound-file order of sibling names.
struct TNameOrder
{
    // Length decides before letters, so "b" sorts before "AA". Names that differ only in case are
    // neither less nor greater, so the map takes "Inbox" and "INBOX" as one key.
    bool operator()(const QString& a, const QString& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a.toUpper() < b.toUpper();
    }
};
} // namespace

// A storage uses Children, a stream uses Data. Open handles share the node with the parent's map,
// so an element taken out of the tree lives on while a handle has it, but a commit no longer
// writes it.
struct TStorageNode
{
    bool IsStorage = true;
    QByteArray Data;
    std::map<QString, std::shared_ptr<TStorageNode>, TNameOrder> Children;

    // Copies the whole subtree into new nodes, so later edits to one side do not show in the
    // other.
    std::shared_ptr<TStorageNode> Clone() const
    {
        auto copy = std::make_shared<TStorageNode>();
        copy->IsStorage = IsStorage;
        copy->Data = Data;
        for (const auto& [name, child] : Children)
            copy->Children.emplace(name, child->Clone());
        return copy;
    }
};

// The open file behind all storages of it: the tree in memory and the
// advisory lock held while any of them is open.
struct TDocfile
{
    QString FileName;
    std::shared_ptr<TStorageNode> Root;
    int LockFd = -1;

    TDocfile() = default;
    TDocfile(const TDocfile&) = delete;
    TDocfile& operator=(const TDocfile&) = delete;
    ~TDocfile()
    {
        // Closing the descriptor releases the flock. Storages share this object, so the lock ends
        // with the last of them.
        if (LockFd >= 0)
            ::close(LockFd);
    }
};

namespace
{
// Locks the file at path (LOCK_EX | LOCK_NB on a descriptor of its own).
// A commit replaces the file by a rename: when the path names another file
// once the lock is held, the lock was taken on the old one, so try again.
TStgResult LockFile(const QString& path, int& lockFd)
{
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited one
        // would keep the flock alive after it is closed here.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? STG_E_FILENOTFOUND : STG_E_ACCESSDENIED;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? STG_E_LOCKVIOLATION : STG_E_ACCESSDENIED;
        }
        struct stat held = {}, named = {};
        // Device and inode number together identify a file. The path is looked up after the flock,
        // since a rename can happen right up to it.
        if (::fstat(fd, &held) == 0 && ::stat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
        {
            lockFd = fd;
            return STG_OK;
        }
        ::close(fd);
    }
    return STG_E_LOCKVIOLATION;
}

bool ValidName(const QString& name)
{
    // size() counts UTF-16 units, in which compound files limit names too, so a character outside
    // the basic plane counts as two.
    if (name.isEmpty() || name.size() > 31)
        return false;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return false;
    return true;
}

template <class T>
void Unref(T* object)
{
    if (object != nullptr)
        g_object_unref(object);
}

bool ReadTree(const TGsfLibrary& gsf, GsfInfile* infile, TStorageNode& node)
{
    const int count = gsf.InfileNumChildren(infile);
    for (int i = 0; i < count; ++i)
    {
        GsfInput* child = gsf.InfileChildByIndex(infile, i);
        if (child == nullptr)
            return false;
        auto element = std::make_shared<TStorageNode>();
        const QString name = QString::fromUtf8(gsf.InfileNameByIndex(infile, i));
        bool ok = true;
        // gsf presents the streams of a compound file as infiles too, so the type alone does not
        // decide: a negative child count marks a stream, while an empty storage gives 0.
        if (gsf.IsInfile(child) && gsf.InfileNumChildren(reinterpret_cast<GsfInfile*>(child)) >= 0)
            ok = ReadTree(gsf, reinterpret_cast<GsfInfile*>(child), *element);
        else
        {
            element->IsStorage = false;
            const gsf_off_t size = gsf.InputSize(child);
            element->Data.resize(static_cast<qsizetype>(size));
            gsf_off_t done = 0;
            while (ok && done < size)
            {
                const size_t chunk = static_cast<size_t>(std::min<gsf_off_t>(size - done, 65536));
                ok = gsf.InputRead(child, chunk, reinterpret_cast<guint8*>(element->Data.data() + done)) != nullptr;
                done += static_cast<gsf_off_t>(chunk);
            }
        }
        g_object_unref(child);
        if (!ok)
            return false;
        // Of two names that differ only in case the later replaces the earlier, which lowers the
        // count that ReadFile compares.
        node.Children[name] = element;
    }
    return true;
}

// The node itself is not counted: a root holding one storage with two streams gives 3.
int64_t CountElements(const TStorageNode& node)
{
    int64_t count = 0;
    for (const auto& [name, child] : node.Children)
        count += 1 + CountElements(*child);
    return count;
}

// A child made as a storage is an outfile, and every outfile an output.
bool WriteTree(const TGsfLibrary& gsf, GsfOutfile* outfile, const TStorageNode& node)
{
    for (const auto& [name, child] : node.Children)
    {
        GsfOutput* out = gsf.OutfileNewChild(outfile, name.toUtf8().constData(), child->IsStorage);
        if (out == nullptr)
            return false;
        bool ok = child->IsStorage
                      ? WriteTree(gsf, reinterpret_cast<GsfOutfile*>(out), *child)
                      : (child->Data.isEmpty() ||
                         gsf.OutputWrite(out, static_cast<size_t>(child->Data.size()),
                                         reinterpret_cast<const guint8*>(child->Data.constData())));
        // The close stands before ok so that it also runs after a failed write; either failure
        // ends the whole write.
        ok = gsf.OutputClose(out) && ok;
        g_object_unref(out);
        if (!ok)
            return false;
    }
    return true;
}

// Writes a new file beside the old one and renames it over it; with a
// holder, the lock moves to the new file before the rename, so no other
// opener can take the new file in between.
TStgResult WriteFile(const QString& fileName, const TStorageNode& root, TDocfile* holder)
{
    const TGsfLibrary* gsf = GsfLibrary();
    if (gsf == nullptr)
        return STG_E_ACCESSDENIED;
    const QString temporary = fileName + QStringLiteral(".saving");
    GError* error = nullptr;
    GsfOutput* output = gsf->OutputStdioNew(QFile::encodeName(temporary).constData(), &error);
    if (output == nullptr)
    {
        if (error != nullptr)
            g_error_free(error);
        return STG_E_ACCESSDENIED;
    }
    GsfOutfile* ole = gsf->OutfileMsoleNew(output);
    g_object_unref(output);
    bool ok = ole != nullptr && WriteTree(*gsf, ole, root);
    if (ole != nullptr)
    {
        // gsf writes the directory and allocation tables when the root is closed, so a failed
        // close means an unusable file.
        ok = gsf->OutputClose(reinterpret_cast<GsfOutput*>(ole)) && ok;
        g_object_unref(ole);
    }
    const QByteArray temporaryName = QFile::encodeName(temporary);
    // Voice messages are the user's own.
    ok = ok && ::chmod(temporaryName.constData(), S_IRUSR | S_IWUSR) == 0;
    int newLock = -1;
    if (ok && holder != nullptr)
    {
        newLock = ::open(temporaryName.constData(), O_RDONLY | O_CLOEXEC);
        ok = newLock >= 0 && ::flock(newLock, LOCK_EX | LOCK_NB) == 0;
    }
    // The new file replaces the old one whole (a crash leaves the old one).
    if (!ok || std::rename(temporaryName.constData(), QFile::encodeName(fileName).constData()) != 0)
    {
        // The holder's LockFd is untouched on this path: after a failed commit the old file stays
        // locked and the tree can be committed again.
        if (newLock >= 0)
            ::close(newLock);
        QFile::remove(temporary);
        return STG_E_WRITEFAULT;
    }
    if (holder != nullptr)
    {
        // The old lock goes only after the rename. An opener that gets it then holds a file the
        // path no longer names, and LockFile tries again.
        if (holder->LockFd >= 0)
            ::close(holder->LockFd);
        holder->LockFd = newLock;
    }
    return STG_OK;
}

TStgResult ReadFile(const QString& fileName, std::shared_ptr<TStorageNode>& root)
{
    if (!QFileInfo(fileName).isFile())
        return STG_E_FILENOTFOUND;
    const TGsfLibrary* gsf = GsfLibrary();
    if (gsf == nullptr)
        return STG_E_ACCESSDENIED;
    GError* error = nullptr;
    GsfInput* input = gsf->InputStdioNew(QFile::encodeName(fileName).constData(), &error);
    if (input == nullptr)
    {
        if (error != nullptr)
            g_error_free(error);
        return STG_E_ACCESSDENIED;
    }
    GsfInfile* infile = gsf->InfileMsoleNew(input, &error);
    g_object_unref(input);
    if (infile == nullptr)
    {
        if (error != nullptr)
            g_error_free(error);
        return STG_E_FILEALREADYEXISTS; // a file that is no compound file
    }
    auto node = std::make_shared<TStorageNode>();
    const bool ok = ReadTree(*gsf, infile, *node);
    g_object_unref(infile);
    if (!ok)
        return STG_E_READFAULT;
    // The reader passes over what it cannot follow without a word: a tree
    // read in part is damage, never the whole.
    const std::optional<int64_t> stored = CountCompoundFileElements(fileName);
    // With 12 elements stored and 11 read, a later commit would drop one for good, so such a file
    // is not opened at all.
    if (!stored.has_value() || *stored != CountElements(*node))
        return STG_E_DOCFILECORRUPT;
    root = node;
    return STG_OK;
}

std::shared_ptr<TStorageNode> Child(const TStorageNode& parent, const QString& name)
{
    auto found = parent.Children.find(name);
    return found != parent.Children.end() ? found->second : nullptr;
}

// The node takes the fresh contents; children still there keep their node
// (and so the streams and storages opened on them).
void ReplaceInPlace(TStorageNode& node, const TStorageNode& fresh)
{
    node.IsStorage = fresh.IsStorage;
    node.Data = fresh.Data;
    // The new map is built aside because Child still looks names up in the old one.
    std::map<QString, std::shared_ptr<TStorageNode>, TNameOrder> children;
    for (const auto& [name, freshChild] : fresh.Children)
    {
        std::shared_ptr<TStorageNode> kept = Child(node, name);
        // A node keeps its kind for the handles open on it, so an element that changed kind gets a
        // new node. Old children missing from fresh drop out of the tree.
        if (kept != nullptr && kept->IsStorage == freshChild->IsStorage)
            ReplaceInPlace(*kept, *freshChild);
        else
            kept = freshChild->Clone();
        children.emplace(name, kept);
    }
    node.Children = std::move(children);
}
} // namespace

// Holds the node but not the docfile: a stream alone does not keep the file locked, and its writes
// reach the disk only when a storage of the file is committed.
TOleStreamEx::TOleStreamEx(std::shared_ptr<TStorageNode> node) : FNode(std::move(node)) {}

int64_t TOleStreamEx::Size() const
{
    return FNode->Data.size();
}

int64_t TOleStreamEx::Read(char* data, int64_t size)
{
    // A position past the end makes the difference negative, so it is raised to 0 and nothing is
    // read. With 10 bytes, position 8 and size 5, n is 2 and the position becomes 10.
    const int64_t available = std::max<int64_t>(0, Size() - FPosition);
    const int64_t n = std::min(available, std::max<int64_t>(0, size));
    if (n > 0)
        std::memcpy(data, FNode->Data.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TOleStreamEx::Write(const char* data, int64_t size)
{
    if (size <= 0)
        return 0;
    // Growth is zeros: bytes never written must not carry old memory
    // into the file.
    if (FPosition + size > Size())
        ResizeZeroed(FNode->Data, FPosition + size);
    // The pointer is taken after the resize, which may move the buffer. Writing 2 bytes at
    // position 10 of a 4-byte stream gives 12 bytes, with zeros at 4 to 9.
    std::memcpy(FNode->Data.data() + FPosition, data, static_cast<size_t>(size));
    FPosition += size;
    return size;
}

void TOleStreamEx::SetSize(int64_t size)
{
    ResizeZeroed(FNode->Data, std::max<int64_t>(0, size));
    if (FPosition > Size())
        FPosition = Size();
}

void ResizeZeroed(QByteArray& bytes, int64_t size)
{
    // QByteArray's resize with a fill character writes the whole array,
    // not only its new part: a stream grown block by block was filled
    // over and over. The plain resize keeps the geometric growth, and
    // only the new tail is zeroed.
    const qsizetype old = bytes.size();
    bytes.resize(static_cast<qsizetype>(size));
    if (bytes.size() > old)
        std::memset(bytes.data() + old, 0, static_cast<size_t>(bytes.size() - old));
}

bool MoveBytesWithin(QByteArray& bytes, int64_t from, int64_t to, int64_t size)
{
    const int64_t length = bytes.size();
    // Subtracting size rather than adding it keeps the tests from overflowing. With 10 bytes, from
    // 8 and size 3, 8 > 7 refuses the move; a size above the length is refused for any from.
    if (from < 0 || to < 0 || size < 0 || from > length - size ||
        to > std::numeric_limits<qsizetype>::max() - size)
        return false;
    if (size == 0)
        return true;
    if (to > length - size)
        ResizeZeroed(bytes, to + size);
    // With 10 bytes, from 4, to 8 and size 5, the array has grown to 13 and bytes 4 to 8 land on 8
    // to 12. Byte 8 is in both ranges, hence memmove.
    std::memmove(bytes.data() + to, bytes.constData() + from, static_cast<size_t>(size));
    return true;
}

bool TOleStreamEx::Move(int64_t from, int64_t to, int64_t size)
{
    return MoveBytesWithin(FNode->Data, from, to, size);
}

TStorage::TStorage(std::shared_ptr<TStorageNode> node, std::shared_ptr<TDocfile> file, QStringList path)
    : FNode(std::move(node)), FFile(std::move(file)), FPath(std::move(path))
{
}

TStorage::~TStorage() = default;

const std::shared_ptr<TStorageNode>& TStorage::Root() const
{
    return FFile->Root;
}

const QString& TStorage::FileName() const
{
    return FFile->FileName;
}

TStgResult TStorage::Commit()
{
    // A sub-storage's edits are already in the shared tree and go out when the root is committed.
    if (FNode != FFile->Root)
        return STG_OK;
    return CommitFile();
}

TStgResult TStorage::CommitFile()
{
    return WriteFile(FFile->FileName, *FFile->Root, FFile.get());
}

// Reads the file into a separate tree and walks FPath down it, so a failed read leaves this
// storage as it was. For the root, FPath is empty and the whole tree is taken.
TStgResult TStorage::Revert()
{
    std::shared_ptr<TStorageNode> fresh;
    const TStgResult result = ReadFile(FFile->FileName, fresh);
    if (!StgSucceeded(result))
        return result;
    for (const QString& name : FPath)
    {
        fresh = fresh != nullptr ? Child(*fresh, name) : nullptr;
        if (fresh != nullptr && !fresh->IsStorage)
            fresh = nullptr;
    }
    ReplaceInPlace(*FNode, fresh != nullptr ? *fresh : TStorageNode());
    return STG_OK;
}

TStgResult OpenOrCreateDocfile(const QString& fileName, std::unique_ptr<TStorage>& storage, bool create)
{
    storage.reset();
    auto file = std::make_shared<TDocfile>();
    file->FileName = fileName;
    // The lock comes before the read, so no other opener can commit between reading the tree and
    // owning the file.
    TStgResult result = LockFile(fileName, file->LockFd);
    if (result == STG_E_LOCKVIOLATION)
        return result;
    if (StgSucceeded(result))
        result = ReadFile(fileName, file->Root);
    // Only a missing file is made: one that exists and cannot be read is
    // the user's, and stays as it is.
    if (result == STG_E_FILENOTFOUND && create)
    {
        file->Root = std::make_shared<TStorageNode>();
        // When no file was there to lock, LockFd is still -1; passing the docfile lets WriteFile
        // store the first lock in it.
        result = WriteFile(fileName, *file->Root, file.get());
    }
    if (!StgSucceeded(result))
        return result;
    storage = std::make_unique<TStorage>(file->Root, file, QStringList());
    return result;
}

TStgResult OpenOrCreateSubStorage(TStorage& parent, const QString& name, std::unique_ptr<TStorage>& storage,
                                  bool create)
{
    storage.reset();
    if (!ValidName(name))
        return STG_E_INVALIDNAME;
    std::shared_ptr<TStorageNode> child = Child(*parent.Node(), name);
    if (child == nullptr || !child->IsStorage)
    {
        if (!create)
            return STG_E_FILENOTFOUND;
        // Erasing first lets the key take the spelling of name; assigning over an equal key would
        // keep the old one. Handles on a displaced stream keep its node, now outside the tree.
        parent.Node()->Children.erase(name);
        child = std::make_shared<TStorageNode>();
        parent.Node()->Children[name] = child;
    }
    storage = std::make_unique<TStorage>(child, parent.File(), parent.Path() + QStringList{name});
    return STG_OK;
}

TStgResult OpenOrCreateStream(const QString& name, TStorage& storage, std::unique_ptr<TOleStreamEx>& stream,
                              bool create)
{
    stream.reset();
    if (!ValidName(name))
        return STG_E_INVALIDNAME;
    std::shared_ptr<TStorageNode> child = Child(*storage.Node(), name);
    // An element of the other kind counts as missing: without create it stays, with create a
    // storage goes with everything below it.
    if (child == nullptr || child->IsStorage)
    {
        if (!create)
            return STG_E_FILENOTFOUND;
        storage.Node()->Children.erase(name);
        child = std::make_shared<TStorageNode>();
        child->IsStorage = false;
        storage.Node()->Children[name] = child;
    }
    stream = std::make_unique<TOleStreamEx>(child);
    return STG_OK;
}

TStgResult DestroyStorageElement(const QString& name, TStorage& storage)
{
    return storage.Node()->Children.erase(name) != 0 ? STG_OK : STG_E_FILENOTFOUND;
}

int64_t TOleSoundStream::read(void* buffer, int64_t n)
{
    if (n < 0)
        return -1;
    return FStream.Read(static_cast<char*>(buffer), n);
}

bool TOleSoundStream::seek(int64_t position)
{
    // Refused here because FStream.Seek would move a negative position to 0 instead.
    if (position < 0)
        return false;
    FStream.Seek(position);
    return true;
}

// Keeps the low 32 bits of the size; GetStreamSize gives all of it.
uint32_t GetStreamSize32(const TOleStreamEx& stream)
{
    return static_cast<uint32_t>(stream.Size());
}

int64_t GetStreamSize(const TOleStreamEx& stream)
{
    return stream.Size();
}

TStgResult ListStorageElements(const TStorage& storage, TStorageElementType type, QStringList& names)
{
    names.clear();
    for (const auto& [name, child] : storage.Node()->Children)
        if (child->IsStorage == (type == TStorageElementType::Storage))
            names << name;
    return STG_OK;
}

TStgResult CopyStorageElement(TStorage& source, const QString& name, TStorage& destination, const QString& newName)
{
    if (!ValidName(newName))
        return STG_E_INVALIDNAME;
    // This pointer keeps the element alive when source and destination are the same entry, where
    // the erase below would otherwise free it before Clone reads it.
    std::shared_ptr<TStorageNode> element = Child(*source.Node(), name);
    if (element == nullptr)
        return STG_E_FILENOTFOUND;
    destination.Node()->Children.erase(newName);
    destination.Node()->Children[newName] = element->Clone();
    return STG_OK;
}

TStgResult MoveStorageElement(TStorage& source, const QString& name, TStorage& destination, const QString& newName)
{
    const TStgResult result = CopyStorageElement(source, name, destination, newName);
    if (!StgSucceeded(result))
        return result;
    // Copying onto the same key, as from "a" to "A", has already replaced the old entry;
    // destroying name now would delete the copy.
    if (source.Node() == destination.Node() && name.compare(newName, Qt::CaseInsensitive) == 0)
        return STG_OK;
    // The destination holds a clone, so handles opened on the source element stay with the removed
    // node and their writes are no longer committed.
    return DestroyStorageElement(name, source);
}

TStgResult RenameStorageElement(TStorage& storage, const QString& name, const QString& newName)
{
    if (!ValidName(newName))
        return STG_E_INVALIDNAME;
    auto& children = storage.Node()->Children;
    auto found = children.find(name);
    if (found == children.end())
        return STG_E_FILENOTFOUND;
    const bool sameName = name.compare(newName, Qt::CaseInsensitive) == 0;
    // A change of case alone finds the element itself under newName, which is no clash.
    if (!sameName && children.count(newName) != 0)
        return STG_E_FILEALREADYEXISTS;
    // Map keys cannot be changed in place, so the entry is taken out and put back. The node stays
    // the same, so handles open on it remain part of the tree, unlike after MoveStorageElement.
    std::shared_ptr<TStorageNode> element = found->second;
    children.erase(found);
    children.emplace(newName, element);
    return STG_OK;
}

QByteArray ReadStreamString(TStorage& storage, const QString& name, int64_t maximumLength)
{
    std::unique_ptr<TOleStreamEx> stream;
    // The second open adds an empty stream to the tree, so even a read can change what the next
    // commit writes.
    if (!StgSucceeded(OpenOrCreateStream(name, storage, stream, false)) &&
        !StgSucceeded(OpenOrCreateStream(name, storage, stream, true)))
        return QByteArray();
    const int64_t size = stream->Size();
    // The stored size includes the closing NUL: "abc" takes 4 bytes and gives an empty result when
    // maximumLength is 3.
    if (size <= 0 || size > maximumLength)
        return QByteArray();
    QByteArray text(static_cast<qsizetype>(size), '\0');
    stream->Seek(0);
    if (stream->Read(text.data(), size) != size)
        return QByteArray();
    while (text.endsWith('\0'))
        text.chop(1);
    return text;
}

bool WriteStreamString(TStorage& storage, const QString& name, const QByteArray& text)
{
    std::unique_ptr<TOleStreamEx> stream;
    if (!StgSucceeded(OpenOrCreateStream(name, storage, stream, false)) &&
        !StgSucceeded(OpenOrCreateStream(name, storage, stream, true)))
        return false;
    // Emptied first so that no tail of a longer text remains: "hi" after "hello" leaves 3 bytes,
    // not 6.
    stream->SetSize(0);
    stream->Seek(0);
    const QByteArray data = text + '\0';
    return stream->Write(data.constData(), data.size()) == data.size();
}
