#pragma once

// The buddies book as the user's roaming data on the PBX, so that it
// follows the user from computer to computer: packed into a blob (version
// and length as signed 64-bit little-endian numbers, then the book's XML on
// one line), compressed as one zlib stream at level 9, sent when it differs
// from what was last fetched or sent, and unpacked into a document after
// log-on. The PBX keeps at most 10240 bytes.
//
// A fetched blob is never trusted: inflation stops at 16 MiB, and a length
// that is negative or beyond what follows is refused before anything is
// allocated for it. User-interface thread.

#include <QByteArray>
#include <QDomDocument>

#include <cstdint>
#include <memory>

class TGenericAddressBook;

// The PBX's side of the roaming data.
class IRoamingDataChannel
{
public:
    virtual ~IRoamingDataChannel() = default;
    // Logged on and the link not lost.
    virtual bool IsConnected() const = 0;
    virtual bool Fetch(QByteArray& packed) = 0;
    // True when the request went through; result is the PBX's code (0: kept).
    virtual bool Send(const QByteArray& packed, int32_t& result) = 0;
};

// The client connection's roaming-data requests.
std::unique_ptr<IRoamingDataChannel> NewClientRoamingDataChannel();

class TRoamingDataHolder final
{
public:
    static constexpr int64_t CurrentVersion = 1;
    static constexpr int MaxSentBytes = 10240;
    static constexpr int64_t MaxUnpackedBytes = 16 * 1024 * 1024;

    explicit TRoamingDataHolder(std::unique_ptr<IRoamingDataChannel> channel);

    static bool IsVersionSupported(int64_t) { return true; }

    // Fetches the blob and unpacks it; the fetched blob counts as sent,
    // whether or not it unpacked. True when it unpacked.
    bool Load();
    // Packs the book and sends it when it differs from the blob last sent.
    // False when not connected, when no blob was fetched since the holder
    // was made (the book was rebuilt without the user's copy, so sending it
    // would replace that copy's groups and filed entries; logged), when
    // packing failed, when the packed book is larger than the PBX keeps
    // (logged; nothing sent) or the PBX refused it.
    bool Upload(TGenericAddressBook& book);
    // Packed into Document.
    bool Unpack();
    // The book into Packed.
    bool Pack(TGenericAddressBook& book);
    void ReleaseDocument();

    bool Valid() const { return FValid; }
    // Null when no document is held.
    const QDomDocument* Document() const { return FDocument.get(); }
    const QByteArray& Packed() const { return FPacked; }
    const QByteArray& LastSent() const { return FLastSent; }
    // Set when an upload was refused for its size.
    bool TooLargeReported() const { return FTooLargeReported; }
    // True once after the first upload refused for its size since the last
    // Load: the user is told once a log-on.
    bool TakeTooLargeNotice();
    // The last Load's request went through.
    bool Fetched() const { return FFetched; }

private:
    void NewDocument();

    std::unique_ptr<IRoamingDataChannel> FChannel;
    QByteArray FWork;
    QByteArray FPacked;
    QByteArray FLastSent;
    std::unique_ptr<QDomDocument> FDocument;
    bool FValid = false;
    bool FTooLargeReported = false;
    bool FTooLargeNoticeDue = false;
    bool FTooLargeNoticeGiven = false;
    bool FFetched = false;
};
