#include "VM_Stream.h"

#include "StorageTools.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace
{
constexpr int64_t CopyPiece = 65536;
}

void TVMStream::ReadBuffer(char* data, int64_t size)
{
    if (size > 0 && Read(data, size) != size)
        throw EReadError();
}

void TVMStream::WriteBuffer(const char* data, int64_t size)
{
    if (size > 0 && Write(data, size) != size)
        throw EWriteError();
}

void TVMStream::CopyFrom(TVMStream& source, int64_t size)
{
    QByteArray buffer(static_cast<qsizetype>(std::min(std::max<int64_t>(size, 0), CopyPiece)), '\0');
    while (size > 0)
    {
        const int64_t piece = std::min(size, CopyPiece);
        source.ReadBuffer(buffer.data(), piece);
        WriteBuffer(buffer.constData(), piece);
        size -= piece;
    }
}

bool TVMStream::MoveWithin(int64_t from, int64_t to, int64_t size)
{
    if (from < 0 || to < 0 || size < 0 || from > Size() - size)
        return false;
    // Moving down copies from the front, moving up from the back, so an
    // overlapping move never reads bytes it has already overwritten.
    const bool down = to < from;
    QByteArray buffer(static_cast<qsizetype>(std::min(size, CopyPiece)), '\0');
    for (int64_t done = 0; done < size && from != to;)
    {
        const int64_t piece = std::min(size - done, CopyPiece);
        const int64_t offset = down ? done : size - done - piece;
        if (Seek(from + offset) != from + offset || Read(buffer.data(), piece) != piece)
            return false;
        if (Seek(to + offset) != to + offset || Write(buffer.constData(), piece) != piece)
            return false;
        done += piece;
    }
    return Seek(to + size) == to + size;
}

int64_t TVMMemoryStream::Seek(int64_t position)
{
    if (position < 0)
        return -1;
    FPosition = position;
    return FPosition;
}

int64_t TVMMemoryStream::Read(char* data, int64_t size)
{
    const int64_t n = std::min(std::max<int64_t>(0, Size() - FPosition), std::max<int64_t>(0, size));
    if (n > 0)
        std::memcpy(data, FData.constData() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TVMMemoryStream::Write(const char* data, int64_t size)
{
    if (size <= 0)
        return 0;
    if (FPosition + size > Size())
        ResizeZeroed(FData, FPosition + size);
    std::memcpy(FData.data() + FPosition, data, static_cast<size_t>(size));
    FPosition += size;
    return size;
}

bool TVMMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        return false;
    ResizeZeroed(FData, size);
    FPosition = std::min(FPosition, size);
    return true;
}

bool TVMMemoryStream::MoveWithin(int64_t from, int64_t to, int64_t size)
{
    if (!MoveBytesWithin(FData, from, to, size))
        return false;
    FPosition = to + size;
    return true;
}

TVMOleStream::TVMOleStream(std::shared_ptr<TOleStreamEx> stream) : FStream(std::move(stream)) {}

TVMOleStream::~TVMOleStream() = default;

int64_t TVMOleStream::Size() const
{
    return FStream->Size();
}

int64_t TVMOleStream::Seek(int64_t position)
{
    if (position < 0)
        return -1;
    FPosition = position;
    return FPosition;
}

int64_t TVMOleStream::Read(char* data, int64_t size)
{
    FStream->Seek(FPosition);
    const int64_t n = FStream->Read(data, size);
    FPosition += n;
    return n;
}

int64_t TVMOleStream::Write(const char* data, int64_t size)
{
    FStream->Seek(FPosition);
    const int64_t n = FStream->Write(data, size);
    FPosition += n;
    return n;
}

bool TVMOleStream::SetSize(int64_t size)
{
    if (size < 0)
        return false;
    FStream->SetSize(size);
    FPosition = std::min(FPosition, size);
    return true;
}

bool TVMOleStream::MoveWithin(int64_t from, int64_t to, int64_t size)
{
    if (!FStream->Move(from, to, size))
        return false;
    FPosition = to + size;
    return true;
}

TVMFileStream::TVMFileStream(std::unique_ptr<QFile> file) : FFile(std::move(file)) {}

TVMFileStream::~TVMFileStream() = default;

int64_t TVMFileStream::Size() const
{
    return FFile->size();
}

int64_t TVMFileStream::Position() const
{
    return FFile->pos();
}

int64_t TVMFileStream::Seek(int64_t position)
{
    if (position < 0 || !FFile->seek(position))
        return -1;
    return FFile->pos();
}

int64_t TVMFileStream::Read(char* data, int64_t size)
{
    if (size <= 0)
        return 0;
    const int64_t n = FFile->read(data, size);
    return n < 0 ? 0 : n;
}

int64_t TVMFileStream::Write(const char* data, int64_t size)
{
    if (size <= 0)
        return 0;
    const int64_t n = FFile->write(data, size);
    return n < 0 ? 0 : n;
}

bool TVMFileStream::SetSize(int64_t size)
{
    if (size < 0)
        return false;
    const int64_t position = FFile->pos();
    if (!FFile->resize(size))
        return false;
    FFile->seek(std::min(position, size));
    return true;
}
