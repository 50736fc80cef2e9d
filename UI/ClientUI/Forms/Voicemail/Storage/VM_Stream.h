#pragma once

// The byte streams the voicemail storage runs on: the stream heap, the
// message index and the message bodies all read and write through this
// one interface, whatever holds the bytes (a stream of a compound file, a
// plain file, memory). Positions are absolute byte offsets from the start.
// An object is used by one thread at a time (under the voicemail centre's
// lock).

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <stdexcept>

class QFile;
class TOleStreamEx;

// The class library's stream errors: "Stream read error", "Stream write
// error" and the like.
class EStreamError : public std::runtime_error
{
public:
    explicit EStreamError(const char* message) : std::runtime_error(message) {}
};
class EReadError final : public EStreamError
{
public:
    EReadError() : EStreamError("Stream read error") {}
};
class EWriteError final : public EStreamError
{
public:
    EWriteError() : EStreamError("Stream write error") {}
};

class TVMStream
{
public:
    virtual ~TVMStream() = default;

    virtual int64_t Size() const = 0;
    virtual int64_t Position() const = 0;
    // The position reached (a negative request lands nowhere: -1).
    virtual int64_t Seek(int64_t position) = 0;
    // Up to size bytes from the position; the number read.
    virtual int64_t Read(char* data, int64_t size) = 0;
    // At the position, growing the stream; the number written.
    virtual int64_t Write(const char* data, int64_t size) = 0;
    // A position beyond the new end moves to it; false when refused.
    virtual bool SetSize(int64_t size) = 0;

    // Exactly size bytes, else EReadError / EWriteError.
    void ReadBuffer(char* data, int64_t size);
    void WriteBuffer(const char* data, int64_t size);
    // size bytes from the source's position to this one's, in pieces;
    // EReadError when the source ends first.
    void CopyFrom(TVMStream& source, int64_t size);
    // size bytes from `from` to `to` inside this stream, the ranges may
    // overlap; a destination past the end grows the stream (with zeros up
    // to it). False when the source runs past the end or a write is
    // refused. The position is left after the destination. The default
    // goes through Read and Write in pieces; streams in memory override it
    // with one move.
    virtual bool MoveWithin(int64_t from, int64_t to, int64_t size);
};

// Bytes in memory; owns them.
class TVMMemoryStream final : public TVMStream
{
public:
    TVMMemoryStream() = default;
    explicit TVMMemoryStream(QByteArray data) : FData(std::move(data)) {}

    const QByteArray& Data() const { return FData; }
    int64_t Size() const override { return FData.size(); }
    int64_t Position() const override { return FPosition; }
    int64_t Seek(int64_t position) override;
    int64_t Read(char* data, int64_t size) override;
    int64_t Write(const char* data, int64_t size) override;
    bool SetSize(int64_t size) override;
    bool MoveWithin(int64_t from, int64_t to, int64_t size) override;

private:
    QByteArray FData;
    int64_t FPosition = 0;
};

// A stream of a compound file, with a position of its own: several may
// stand over the same stream. The stream is shared with its owner.
class TVMOleStream final : public TVMStream
{
public:
    explicit TVMOleStream(std::shared_ptr<TOleStreamEx> stream);
    ~TVMOleStream() override;

    int64_t Size() const override;
    int64_t Position() const override { return FPosition; }
    int64_t Seek(int64_t position) override;
    int64_t Read(char* data, int64_t size) override;
    int64_t Write(const char* data, int64_t size) override;
    bool SetSize(int64_t size) override;
    bool MoveWithin(int64_t from, int64_t to, int64_t size) override;

private:
    std::shared_ptr<TOleStreamEx> FStream;
    int64_t FPosition = 0;
};

// A plain file, opened by its owner; owned.
class TVMFileStream final : public TVMStream
{
public:
    explicit TVMFileStream(std::unique_ptr<QFile> file);
    ~TVMFileStream() override;

    QFile& File() { return *FFile; }
    int64_t Size() const override;
    int64_t Position() const override;
    int64_t Seek(int64_t position) override;
    int64_t Read(char* data, int64_t size) override;
    int64_t Write(const char* data, int64_t size) override;
    bool SetSize(int64_t size) override;

private:
    std::unique_ptr<QFile> FFile;
};
