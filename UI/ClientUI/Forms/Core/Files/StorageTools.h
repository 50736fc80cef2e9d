#pragma once

// Compound files (OLE structured storage) for the local voicemail store.
// A compound file is read whole into memory when opened; storages and
// streams are changed there and reach the disk only when the root storage
// is committed (transacted), written as a new compound file that replaces
// the old one at once. Element names are at most 31 characters and compare
// without regard to case; children list shortest name first, then by upper
// case. One thread at a time per file (the user-interface thread).
//
// A compound file is open exclusively: while any storage of it is open, an
// advisory lock (flock) is held on the file, and another opener, in this
// process or another, gets STG_E_LOCKVIOLATION. The lock moves with the
// file when a commit replaces it.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

#include "Sound_Stream.h"

using TStgResult = int32_t;

constexpr TStgResult STG_OK = 0;
constexpr TStgResult STG_E_FILENOTFOUND = static_cast<TStgResult>(0x80030002u);
constexpr TStgResult STG_E_ACCESSDENIED = static_cast<TStgResult>(0x80030005u);
constexpr TStgResult STG_E_WRITEFAULT = static_cast<TStgResult>(0x8003001Du);
constexpr TStgResult STG_E_READFAULT = static_cast<TStgResult>(0x8003001Eu);
constexpr TStgResult STG_E_FILEALREADYEXISTS = static_cast<TStgResult>(0x80030050u);
constexpr TStgResult STG_E_INVALIDNAME = static_cast<TStgResult>(0x800300FCu);
constexpr TStgResult STG_E_INVALIDFUNCTION = static_cast<TStgResult>(0x80030001u);
constexpr TStgResult STG_E_LOCKVIOLATION = static_cast<TStgResult>(0x80030021u);
constexpr TStgResult STG_E_MEDIUMFULL = static_cast<TStgResult>(0x80030070u);
constexpr TStgResult STG_E_DOCFILECORRUPT = static_cast<TStgResult>(0x80030109u);

constexpr bool StgSucceeded(TStgResult result)
{
    return result >= 0;
}

// The file is there but is no compound file, or one read only in part.
constexpr bool StgFileIsDamaged(TStgResult result)
{
    return result == STG_E_FILEALREADYEXISTS || result == STG_E_READFAULT || result == STG_E_DOCFILECORRUPT;
}

enum class TStorageElementType
{
    Storage,
    Stream
};

struct TStorageNode;
struct TDocfile;

// A new size; growth is zeros, whatever the bytes beyond the old end held
// before (a shrunk array keeps them in its capacity).
void ResizeZeroed(QByteArray& bytes, int64_t size);

// A stream: bytes with a position. Shares its data with the storage tree.
// size bytes of a byte array from `from` to `to` in one move (the ranges
// may overlap); a destination past the end grows the array with zeros.
// False, with nothing changed, when the source runs past the end.
bool MoveBytesWithin(QByteArray& bytes, int64_t from, int64_t to, int64_t size);

class TOleStreamEx final
{
public:
    explicit TOleStreamEx(std::shared_ptr<TStorageNode> node);

    int64_t Size() const;
    int64_t Position() const { return FPosition; }
    void Seek(int64_t position) { FPosition = position < 0 ? 0 : position; }
    // Reads up to size bytes from the position; the number read.
    int64_t Read(char* data, int64_t size);
    // Writes at the position, growing the stream; the number written.
    int64_t Write(const char* data, int64_t size);
    // A new size; a position beyond the new end moves to it.
    void SetSize(int64_t size);
    // size bytes from `from` to `to` in one move (the ranges may overlap);
    // a destination past the end grows the stream with zeros. False when
    // the source runs past the end. The position is not changed.
    bool Move(int64_t from, int64_t to, int64_t size);

private:
    std::shared_ptr<TStorageNode> FNode;
    int64_t FPosition = 0;
};

// A stream of a compound file as the sound library reads it: the player
// finds a message's WAVE image in a region of it (SND_OpenWaveStream). Not
// owned; the stream must outlive the source opened on it.
class TOleSoundStream final : public Sound_Stream
{
public:
    explicit TOleSoundStream(TOleStreamEx& stream) : FStream(stream) {}

    int64_t read(void* buffer, int64_t n) override;
    // Anywhere from the start on, also past the end (nothing is read there).
    bool seek(int64_t position) override;
    int64_t position() override { return FStream.Position(); }
    int64_t size() override { return FStream.Size(); }

private:
    TOleStreamEx& FStream;
};

// A storage: the root of a compound file or a sub-storage in it.
class TStorage final
{
public:
    // path: the element names from the root down to this storage.
    TStorage(std::shared_ptr<TStorageNode> node, std::shared_ptr<TDocfile> file, QStringList path);
    ~TStorage();

    // Root only: writes the whole file; sub-storages answer STG_OK.
    TStgResult Commit();
    // Writes the whole file from any storage of it.
    TStgResult CommitFile();
    // Takes this storage's contents back from the file as last committed
    // (a storage the file does not hold becomes empty). Streams and
    // storages opened below keep working where their element is still
    // there.
    TStgResult Revert();

    const std::shared_ptr<TStorageNode>& Node() const { return FNode; }
    const std::shared_ptr<TStorageNode>& Root() const;
    const QString& FileName() const;
    const std::shared_ptr<TDocfile>& File() const { return FFile; }
    const QStringList& Path() const { return FPath; }

private:
    std::shared_ptr<TStorageNode> FNode;
    std::shared_ptr<TDocfile> FFile;
    QStringList FPath;
};

// Opens the file; when it does not exist and create is asked, makes a new
// empty compound file there. A file that exists is never replaced: one
// another opener holds gives STG_E_LOCKVIOLATION, one that cannot be read
// whole an error StgFileIsDamaged knows.
TStgResult OpenOrCreateDocfile(const QString& fileName, std::unique_ptr<TStorage>& storage, bool create);
TStgResult OpenOrCreateSubStorage(TStorage& parent, const QString& name, std::unique_ptr<TStorage>& storage,
                                  bool create);
TStgResult OpenOrCreateStream(const QString& name, TStorage& storage, std::unique_ptr<TOleStreamEx>& stream,
                              bool create);
TStgResult DestroyStorageElement(const QString& name, TStorage& storage);
uint32_t GetStreamSize32(const TOleStreamEx& stream);
int64_t GetStreamSize(const TOleStreamEx& stream);
TStgResult ListStorageElements(const TStorage& storage, TStorageElementType type, QStringList& names);
TStgResult CopyStorageElement(TStorage& source, const QString& name, TStorage& destination, const QString& newName);
TStgResult MoveStorageElement(TStorage& source, const QString& name, TStorage& destination, const QString& newName);
// A new name for an element of the storage; STG_E_FILEALREADYEXISTS when
// another element has that name.
TStgResult RenameStorageElement(TStorage& storage, const QString& name, const QString& newName);
// The whole stream (created empty when missing) when its size is 1 to
// maximum, without trailing NULs; otherwise empty.
QByteArray ReadStreamString(TStorage& storage, const QString& name, int64_t maximumLength);
// The text and one NUL, replacing the stream's contents.
bool WriteStreamString(TStorage& storage, const QString& name, const QByteArray& text);
