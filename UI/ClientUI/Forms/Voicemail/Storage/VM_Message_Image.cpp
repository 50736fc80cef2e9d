/*
 * Stores messages as lists of integer keys and typed values, and keeps sequences of them as an
 * index. An image is a signature, then key and value pairs, then the key 0, each part led by a tag
 * byte. The stream index works on its stream directly. The file index reads the current file until
 * the first Clear or WriteImage, then works on a pending file beside it, which Commit renames into
 * place and Revert or the destructor drops. A full rewrite is Clear, WriteImage for each message,
 * then Commit; a full read is Rewind, then ReadImage until Eof.
 */
#include "VM_Message_Image.h"

#include "FileSync.h"
#include "FileTools.h"
#include "VM_Stream.h"

#include <QFile>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Written through AppendInteger it needs the 32-bit form: bytes 04 0D F0 D0 00.
constexpr int32_t ImageSignature = 0xD0F00D;

// The reader takes all of these; the writer never produces vaNil, vaSingle, vaCurrency, vaWString
// or vaUTF8String, so such values change their form when saved again.
enum TValueTag : uint8_t
{
    vaNull = 0x00,
    vaInt8 = 0x02,
    vaInt16 = 0x03,
    vaInt32 = 0x04,
    vaExtended = 0x05,
    vaString = 0x06,
    vaFalse = 0x08,
    vaTrue = 0x09,
    vaLString = 0x0C,
    vaNil = 0x0D,
    vaSingle = 0x0F,
    vaCurrency = 0x10,
    vaDate = 0x11,
    vaWString = 0x12,
    vaInt64 = 0x13,
    vaUTF8String = 0x14
};

template <class T>
T ReadLittle(TVMStream& stream)
{
    unsigned char bytes[sizeof(T)];
    stream.ReadBuffer(reinterpret_cast<char*>(bytes), sizeof(T));
    uint64_t value = 0;
    // The last byte is the highest, so it goes in first: 34 12 becomes 0x12 and then 0x1234.
    for (size_t i = sizeof(T); i > 0; --i)
        value = value << 8 | bytes[i - 1];
    T result;
    std::memcpy(&result, &value, sizeof(T)); // the low bytes on little-endian hosts
    return result;
}

void AppendLittle(QByteArray& out, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(static_cast<char>(value >> (8 * i)));
}

uint8_t ReadTag(TVMStream& stream)
{
    char tag;
    stream.ReadBuffer(&tag, 1);
    return static_cast<uint8_t>(tag);
}

// A length the stream can still deliver; never allocate for more.
qsizetype CheckedLength(TVMStream& stream, uint64_t length, int unit)
{
    // Dividing what is left avoids the overflow that length * unit could have: with 7 bytes left
    // and unit 2, up to 3 characters pass.
    const int64_t left = stream.Size() - stream.Position();
    if (left < 0 || length > static_cast<uint64_t>(left) / unit)
        throw EReadError();
    return static_cast<qsizetype>(length);
}

QByteArray ReadBytes(TVMStream& stream, qsizetype length)
{
    QByteArray bytes(length, '\0');
    stream.ReadBuffer(bytes.data(), length);
    return bytes;
}

// The 80-bit extended format: sign, 15-bit exponent (bias 16383), 64-bit
// mantissa with an explicit integer bit.
double ExtendedToDouble(const unsigned char bytes[10])
{
    uint64_t mantissa = 0;
    for (int i = 7; i >= 0; --i)
        mantissa = mantissa << 8 | bytes[i];
    // For 1.0 the exponent is 0x3FFF = 16383 and the mantissa 2^63, so the result is 2^63 * 2^-63.
    // The extra 63 is there because the mantissa is read as a whole number.
    const int exponent = (bytes[9] & 0x7F) << 8 | bytes[8];
    const bool negative = (bytes[9] & 0x80) != 0;
    double value;
    // The shift drops the explicit integer bit; infinity has no other mantissa bits set, NaN has.
    if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? INFINITY : NAN;
    else
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

void AppendExtended(QByteArray& out, double value)
{
    unsigned char bytes[10] = {};
    const bool negative = std::signbit(value);
    value = std::fabs(value);
    if (std::isnan(value) || std::isinf(value))
    {
        bytes[7] = 0x80;
        bytes[8] = 0xFF;
        bytes[9] = 0x7F;
        if (std::isnan(value))
            bytes[7] = 0xC0;
    }
    else if (value != 0)
    {
        int exponent = 0;
        // frexp puts the top bit just below the binary point where the format has it above, hence
        // exponent - 1: 2.5 gives 0.625 and 2, so the mantissa's top byte is A0 and biased is
        // 16384. A double's 53 bits fit in the 64 without loss.
        const double fraction = std::frexp(value, &exponent); // [0.5, 1)
        const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
        const int biased = exponent - 1 + 16383;
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<unsigned char>(mantissa >> (8 * i));
        bytes[8] = static_cast<unsigned char>(biased);
        bytes[9] = static_cast<unsigned char>(biased >> 8);
    }
    if (negative)
        bytes[9] |= 0x80;
    out.append(reinterpret_cast<const char*>(bytes), 10);
}

TVMValue ReadValue(TVMStream& stream)
{
    // Many stored forms fold into few types: integers widen to int64_t, single, currency and
    // extended become double, and strings become bytes. An unknown tag throws, because its length
    // is unknown and the pairs after it could not be found.
    switch (ReadTag(stream))
    {
    case vaNull:
    case vaNil:
        return std::monostate{};
    case vaInt8:
        return int64_t(ReadLittle<int8_t>(stream));
    case vaInt16:
        return int64_t(ReadLittle<int16_t>(stream));
    case vaInt32:
        return int64_t(ReadLittle<int32_t>(stream));
    case vaInt64:
        return ReadLittle<int64_t>(stream);
    case vaFalse:
        return false;
    case vaTrue:
        return true;
    case vaString:
        return ReadBytes(stream, CheckedLength(stream, ReadLittle<uint8_t>(stream), 1));
    case vaLString:
    case vaUTF8String:
        return ReadBytes(stream, CheckedLength(stream, ReadLittle<uint32_t>(stream), 1));
    case vaWString:
    {
        const qsizetype count = CheckedLength(stream, ReadLittle<uint32_t>(stream), 2);
        const QByteArray raw = ReadBytes(stream, count * 2);
        QString text(count, Qt::Uninitialized);
        for (qsizetype i = 0; i < count; ++i)
            text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) |
                                                  static_cast<uint8_t>(raw[2 * i + 1]) << 8));
        return text.toUtf8();
    }
    case vaDate:
        return TVMDate{ReadLittle<double>(stream)};
    case vaSingle:
        return double(ReadLittle<float>(stream));
    case vaCurrency:
        return double(ReadLittle<int64_t>(stream)) / 10000.0;
    case vaExtended:
    {
        unsigned char bytes[10];
        stream.ReadBuffer(reinterpret_cast<char*>(bytes), 10);
        return ExtendedToDouble(bytes);
    }
    default:
        throw EReadError();
    }
}

// An integer where one must stand: the 8-, 16- or 32-bit forms only.
int32_t ReadInteger(TVMStream& stream)
{
    // Used for the signature and the keys, which are int32_t; a 64-bit form is refused rather than
    // cut.
    switch (ReadTag(stream))
    {
    case vaInt8:
        return ReadLittle<int8_t>(stream);
    case vaInt16:
        return ReadLittle<int16_t>(stream);
    case vaInt32:
        return ReadLittle<int32_t>(stream);
    default:
        throw EReadError();
    }
}

void AppendInteger(QByteArray& out, int64_t value)
{
    // The narrowest form that holds the value is chosen: 200 is past INT8_MAX, so it becomes 03 C8
    // 00.
    if (value >= INT8_MIN && value <= INT8_MAX)
    {
        out.append(char(vaInt8));
        AppendLittle(out, static_cast<uint64_t>(value), 1);
    }
    else if (value >= INT16_MIN && value <= INT16_MAX)
    {
        out.append(char(vaInt16));
        AppendLittle(out, static_cast<uint64_t>(value), 2);
    }
    else if (value >= INT32_MIN && value <= INT32_MAX)
    {
        out.append(char(vaInt32));
        AppendLittle(out, static_cast<uint64_t>(value), 4);
    }
    else
    {
        out.append(char(vaInt64));
        AppendLittle(out, static_cast<uint64_t>(value), 8);
    }
}

void AppendValue(QByteArray& out, const TVMValue& value)
{
    if (std::holds_alternative<std::monostate>(value))
        out.append(char(vaNull));
    else if (const auto* integer = std::get_if<int64_t>(&value))
        AppendInteger(out, *integer);
    else if (const auto* flag = std::get_if<bool>(&value))
        out.append(char(*flag ? vaTrue : vaFalse));
    else if (const auto* text = std::get_if<QByteArray>(&value))
    {
        // One byte can count up to 255; a text of 300 bytes gets the long form, 0C 2C 01 00 00,
        // ahead of its bytes.
        if (text->size() <= 255)
        {
            out.append(char(vaString));
            AppendLittle(out, static_cast<uint64_t>(text->size()), 1);
        }
        else
        {
            out.append(char(vaLString));
            AppendLittle(out, static_cast<uint64_t>(text->size()), 4);
        }
        out.append(*text);
    }
    else if (const auto* date = std::get_if<TVMDate>(&value))
    {
        out.append(char(vaDate));
        uint64_t bits;
        std::memcpy(&bits, &date->Value, 8);
        AppendLittle(out, bits, 8);
    }
    else
    {
        out.append(char(vaExtended));
        AppendExtended(out, std::get<double>(value));
    }
}
} // namespace

int64_t VMValueToInt(const TVMValue& value, int64_t fallback)
{
    // There is no conversion between types: a bool or a double gives the fallback too, not only a
    // null.
    if (const auto* integer = std::get_if<int64_t>(&value))
        return *integer;
    return fallback;
}

bool VMValueToBool(const TVMValue& value, bool fallback)
{
    if (const auto* flag = std::get_if<bool>(&value))
        return *flag;
    return fallback;
}

QString VMValueToString(const TVMValue& value, const QString& fallback)
{
    if (const auto* text = std::get_if<QByteArray>(&value))
        return QString::fromUtf8(*text);
    return fallback;
}

double VMValueToDate(const TVMValue& value, double fallback)
{
    if (const auto* date = std::get_if<TVMDate>(&value))
        return date->Value;
    if (const auto* number = std::get_if<double>(&value))
        return *number;
    return fallback;
}

void TVM_Message_Image_Variant::Clear()
{
    FPairs.clear();
}

void TVM_Message_Image_Variant::Add(int32_t key, const TVMValue& value)
{
    // Duplicates are not checked: both pairs are kept and saved, but GetValue finds the first.
    FPairs.append(TPair{key, value});
}

TVMValue TVM_Message_Image_Variant::GetValue(int32_t key) const
{
    for (const TPair& pair : FPairs)
        if (pair.Key == key)
            return pair.Value;
    return std::monostate{};
}

TVMValue TVM_Message_Image_Variant::GetValueDef(int32_t key, const TVMValue& fallback) const
{
    TVMValue value = GetValue(key);
    // A stored null and a missing key look alike here: both give the fallback.
    return std::holds_alternative<std::monostate>(value) ? fallback : value;
}

void TVM_Message_Image_Variant::LoadFromStream(TVMStream& stream)
{
    Clear();
    if (ReadInteger(stream) != ImageSignature)
        throw EVMMessageImage("Invalid message signature");
    for (;;)
    {
        const int32_t key = ReadInteger(stream);
        // Zero ends the image, so it cannot serve as a pair's key. A throw before this point
        // leaves the pairs read so far.
        if (key == 0)
            break;
        Add(key, ReadValue(stream));
    }
}

void TVM_Message_Image_Variant::SaveToStream(TVMStream& stream) const
{
    QByteArray out;
    AppendInteger(out, ImageSignature);
    for (const TPair& pair : FPairs)
    {
        AppendInteger(out, pair.Key);
        AppendValue(out, pair.Value);
    }
    AppendInteger(out, 0);
    stream.WriteBuffer(out.constData(), out.size());
}

// ---- index on a stream ----

TVM_Message_Index_IStream::TVM_Message_Index_IStream(std::unique_ptr<TVMStream> stream)
    : FStream(std::move(stream))
{
}

TVM_Message_Index_IStream::~TVM_Message_Index_IStream() = default;

std::unique_ptr<TVM_Message_Image_Variant> TVM_Message_Index_IStream::NewImage()
{
    return std::make_unique<TVM_Message_Image_Variant>();
}

bool TVM_Message_Index_IStream::Eof()
{
    // One leftover byte counts as the end, since no image fits in it; an empty stream gives 0 >=
    // -1.
    return FStream->Position() >= FStream->Size() - 1;
}

void TVM_Message_Index_IStream::Rewind()
{
    FStream->Seek(0);
}

void TVM_Message_Index_IStream::ReadImage(IVM_Message_Image& image)
{
    image.LoadFromStream(*FStream);
}

void TVM_Message_Index_IStream::Clear()
{
    FStream->SetSize(0);
    FStream->Seek(0);
}

void TVM_Message_Index_IStream::WriteImage(const IVM_Message_Image& image)
{
    image.SaveToStream(*FStream);
}

// ---- index in a file ----

namespace
{
// ReadWrite creates a missing file, which then gets owner-only permissions; a failure to open
// throws EFOpenError.
std::unique_ptr<TVMStream> OpenIndexFile(const QString& fileName, QIODevice::OpenMode mode)
{
    auto file = std::make_unique<QFile>(fileName);
    // Clear a read-only attribute: the owner may write again.
    if (file->exists())
        file->setPermissions(file->permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    if (!file->open(mode))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file->errorString()));
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::make_unique<TVMFileStream>(std::move(file));
}

QString PendingName(const QString& fileName)
{
    // It lies in the same folder as the index, so the rename in Commit stays on one file system.
    return fileName + QStringLiteral(".saving");
}
} // namespace

TVM_Message_Index_File::TVM_Message_Index_File(const QString& fileName)
    : FFileName(fileName), FStream(OpenIndexFile(fileName, QIODevice::ReadWrite))
{
}

TVM_Message_Index_File::~TVM_Message_Index_File()
{
    Revert();
}

std::unique_ptr<TVM_Message_Image_Variant> TVM_Message_Index_File::NewImage()
{
    return std::make_unique<TVM_Message_Image_Variant>();
}

bool TVM_Message_Index_File::Eof()
{
    TVMStream& stream = FPending ? *FPending : *FStream;
    return stream.Position() >= stream.Size() - 1;
}

void TVM_Message_Index_File::Rewind()
{
    (FPending ? *FPending : *FStream).Seek(0);
}

void TVM_Message_Index_File::ReadImage(IVM_Message_Image& image)
{
    image.LoadFromStream(FPending ? *FPending : *FStream);
}

void TVM_Message_Index_File::Clear()
{
    // The current index file is left alone; a second Clear empties the pending file already open.
    if (!FPending)
        FPending = OpenIndexFile(PendingName(FFileName), QIODevice::ReadWrite | QIODevice::Truncate);
    FPending->SetSize(0);
    FPending->Seek(0);
}

void TVM_Message_Index_File::WriteImage(const IVM_Message_Image& image)
{
    if (!FPending)
    {
        // Writing without a Clear continues the current index.
        FPending = OpenIndexFile(PendingName(FFileName), QIODevice::ReadWrite | QIODevice::Truncate);
        // Reading may have moved the position; the copy must take the index from its start, so the
        // new image follows all the old ones.
        FStream->Seek(0);
        FPending->CopyFrom(*FStream, FStream->Size());
    }
    image.SaveToStream(*FPending);
}

bool TVM_Message_Index_File::Commit()
{
    if (!FPending)
        return true;
    auto& pending = static_cast<TVMFileStream&>(*FPending);
    const bool flushed = pending.File().flush();
    QByteArray written;
    // Read back in full for the comparison; the size check below keeps a short read from passing
    // as unchanged.
    if (flushed && pending.File().seek(0))
        written = pending.File().readAll();
    // The index is written again at every log-on and exit: one that
    // already holds these records stays as it is.
    const bool unchanged = flushed && written.size() == pending.File().size() && FileHolds(FFileName, written);
    // Synced before the rename, so that after a power loss the index name does not lead to data
    // that never reached the disk.
    if (flushed && !unchanged)
        SyncFile(pending.File());
    pending.File().close();
    FPending.reset();
    if (unchanged)
    {
        QFile::remove(PendingName(FFileName));
        FStream = OpenIndexFile(FFileName, QIODevice::ReadWrite);
        return true;
    }
    if (!flushed ||
        std::rename(QFile::encodeName(PendingName(FFileName)).constData(), QFile::encodeName(FFileName).constData()) != 0)
    {
        // The pending changes are dropped here, but FStream still reads the old index, which was
        // not replaced.
        QFile::remove(PendingName(FFileName));
        return false;
    }
    SyncFolderOf(FFileName);
    // The old stream still refers to the replaced file, so the index is opened again by name, with
    // the position at the start.
    FStream = OpenIndexFile(FFileName, QIODevice::ReadWrite);
    return true;
}

void TVM_Message_Index_File::Revert()
{
    if (!FPending)
        return;
    // Closed before it is removed; reading then goes on in FStream where it last stood.
    FPending.reset();
    QFile::remove(PendingName(FFileName));
}
