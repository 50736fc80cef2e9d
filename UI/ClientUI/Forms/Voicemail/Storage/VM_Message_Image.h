#pragma once

// The stored description of one voice message (never its sound): pairs of
// an integer key and a typed value, and the per-box index that holds the
// images of all messages of a box back to back. The description itself
// (TVM_Message_Info), with where the box storage keeps the sound, is what
// a message holds and the box storages fill in.
//
// Image bytes, in the class library's binary value encoding (a one-byte
// type tag, then the data, integers little-endian): the integer 0xD0F00D,
// then key and value for each pair in order, then the integer 0. Integers
// take the smallest of the 8-, 16- and 32-bit forms (tags 02, 03, 04),
// 64 bits (tag 13) beyond; strings 06 (length byte) or 0C (4 length
// bytes); false 08, true 09; a date 11 (8-byte double, days since
// 1899-12-30). Used by one thread at a time, under the voicemail centre's
// lock.

#include "Tools.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <variant>

class TVMStream;

// A date and time: days since 30 December 1899, the fraction the time of day.
struct TVMDate
{
    double Value = 0;
    bool operator==(const TVMDate&) const = default;
};

// A stored value; monostate is the empty value (an absent key).
using TVMValue = std::variant<std::monostate, int64_t, bool, QByteArray, TVMDate, double>;

// The value as an integer, Boolean, string or date; the default when it is
// empty or of another type.
int64_t VMValueToInt(const TVMValue& value, int64_t fallback);
bool VMValueToBool(const TVMValue& value, bool fallback);
QString VMValueToString(const TVMValue& value, const QString& fallback);
double VMValueToDate(const TVMValue& value, double fallback);

// "Invalid message signature".
class EVMMessageImage final : public std::runtime_error
{
public:
    explicit EVMMessageImage(const char* message) : std::runtime_error(message) {}
};

// A message's description. Status values: 0 new, 1 new urgent, 2 new private, 4 heard, 5 heard
// urgent, 6 heard private (3 is not used).
struct TVM_Message_Info
{
    // Heap data offset or body number; 0: no body stored.
    uint32_t BodyPosition = 0;
    uint32_t BodySize = 0;
    uint32_t Status = 0;
    QString FileName;
    uint32_t FileSize = 0;
    // Seconds.
    uint32_t Duration = 0;
    TDateTime Received = 0;
    QString CallerText;
    QString Source;
    QString CallBackNumber;
    QString Notes;
};

// The image keys of a message description.
enum TVMImageKey : int32_t
{
    vmkBodyPosition = 1,
    vmkBodySize = 2,
    vmkPrivate = 3,
    vmkUrgent = 4,
    vmkNew = 5,
    vmkFileName = 6,
    vmkFileSize = 7,
    vmkDuration = 8,
    vmkReceived = 9,
    vmkCallerText = 10,
    vmkServerNumber = 11,
    vmkSource = 12,
    vmkNotes = 13,
    vmkCallBackNumber = 14,
    vmkKindLetter = 15
};

class IVM_Message_Image
{
public:
    virtual ~IVM_Message_Image() = default;

    virtual void Clear() = 0;
    virtual void Add(int32_t key, const TVMValue& value) = 0;
    // The first pair's value; empty when the key is absent.
    virtual TVMValue GetValue(int32_t key) const = 0;
    virtual TVMValue GetValueDef(int32_t key, const TVMValue& fallback) const = 0;
    // From the stream's position; leaves it right after the image.
    // EVMMessageImage for a wrong signature, EReadError for a value that
    // cannot be read.
    virtual void LoadFromStream(TVMStream& stream) = 0;
    virtual void SaveToStream(TVMStream& stream) const = 0;
};

class TVM_Message_Image_Variant final : public IVM_Message_Image
{
public:
    struct TPair
    {
        int32_t Key;
        TVMValue Value;
    };

    void Clear() override;
    void Add(int32_t key, const TVMValue& value) override;
    TVMValue GetValue(int32_t key) const override;
    TVMValue GetValueDef(int32_t key, const TVMValue& fallback) const override;
    void LoadFromStream(TVMStream& stream) override;
    void SaveToStream(TVMStream& stream) const override;

    const QVector<TPair>& Pairs() const { return FPairs; }

private:
    QVector<TPair> FPairs;
};

class IVM_Message_Index
{
public:
    virtual ~IVM_Message_Index() = default;

    virtual std::unique_ptr<TVM_Message_Image_Variant> NewImage() = 0;
    // At the end when at most one byte is left.
    virtual bool Eof() = 0;
    virtual void Rewind() = 0;
    virtual void ReadImage(IVM_Message_Image& image) = 0;
    virtual void Clear() = 0;
    virtual void WriteImage(const IVM_Message_Image& image) = 0;
};

// An index over a stream: of a compound file (shared with the storage) or
// of memory. The index owns its stream object.
class TVM_Message_Index_IStream final : public IVM_Message_Index
{
public:
    explicit TVM_Message_Index_IStream(std::unique_ptr<TVMStream> stream);
    ~TVM_Message_Index_IStream() override;

    TVMStream& Stream() { return *FStream; }
    std::unique_ptr<TVM_Message_Image_Variant> NewImage() override;
    bool Eof() override;
    void Rewind() override;
    void ReadImage(IVM_Message_Image& image) override;
    void Clear() override;
    void WriteImage(const IVM_Message_Image& image) override;

private:
    std::unique_ptr<TVMStream> FStream;
};

// An index in a plain file, opened for reading and writing (created when
// missing, mode 0600). Clear and WriteImage go to a temporary file beside
// it; Commit renames that over the index, so a crash never leaves a
// truncated index; Revert drops it. EFOpenError when the file cannot be
// opened.
class TVM_Message_Index_File final : public IVM_Message_Index
{
public:
    explicit TVM_Message_Index_File(const QString& fileName);
    ~TVM_Message_Index_File() override;

    std::unique_ptr<TVM_Message_Image_Variant> NewImage() override;
    bool Eof() override;
    void Rewind() override;
    void ReadImage(IVM_Message_Image& image) override;
    void Clear() override;
    void WriteImage(const IVM_Message_Image& image) override;
    // False when the new index could not replace the old one.
    bool Commit();
    void Revert();

private:
    QString FFileName;
    std::unique_ptr<TVMStream> FStream;
    std::unique_ptr<TVMStream> FPending;
};
