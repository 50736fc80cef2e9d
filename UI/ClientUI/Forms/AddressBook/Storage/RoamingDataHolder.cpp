/*
 * Keeps the user's buddies book in step with a copy held elsewhere, reached through an
 * IRoamingDataChannel. Load fetches the packed blob and inflates and parses it into a document;
 * Upload runs the other way, from book to document to bytes to compressed blob. Both paths share
 * FWork for the plain bytes, FPacked for the compressed ones and FLastSent as the yardstick for
 * change. A Load whose fetch went through must come before Upload, or Upload refuses to send.
 */
#include "RoamingDataHolder.h"

#include "AddressBook.h"
#include "AddressBookFile.h"
#include "ClientConnect.h"
#include "QVUserGlobals.h"

#include "IPC_ResultWrappers.h"
#include "IPC_UserData.h"

#include <zlib.h>

#include <cstring>

namespace
{
const QString RoamingDataHolderLogChannel = QStringLiteral("address_book");

void PutInt64(QByteArray& bytes, int64_t value)
{
    // The cast to unsigned keeps the two's complement bits, so the shifts are well defined for
    // negatives: -1 becomes eight 0xFF bytes, and 258 becomes 02 01 followed by six zeros.
    const auto bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        bytes.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

bool TakeInt64(const QByteArray& bytes, qsizetype& at, int64_t& value)
{
    // On too few bytes neither the position nor the value is touched.
    if (bytes.size() - at < 8)
        return false;
    uint64_t bits = 0;
    // Going through unsigned char matters where char is signed: a byte of 0xFF would otherwise
    // widen to all ones and overwrite every higher byte.
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += 8;
    value = static_cast<int64_t>(bits);
    return true;
}

bool Deflate(const QByteArray& input, QByteArray& output)
{
    // compressBound is the worst case for this input, so compress2 has room enough. It then sets
    // size to the length really written, to which the buffer is cut below.
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    output.resize(static_cast<qsizetype>(size));
    const int result = compress2(reinterpret_cast<Bytef*>(output.data()), &size,
                                 reinterpret_cast<const Bytef*>(input.constData()), static_cast<uLong>(input.size()), 9);
    if (result != Z_OK)
    {
        output.clear();
        return false;
    }
    output.resize(static_cast<qsizetype>(size));
    return true;
}

// One zlib stream, inflated in pieces of 1024 bytes up to the limit.
bool Inflate(const QByteArray& input, QByteArray& output, int64_t limit)
{
    output.clear();
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    stream.avail_in = static_cast<uInt>(input.size());
    char piece[1024];
    int result = Z_OK;
    while (result == Z_OK)
    {
        stream.next_out = reinterpret_cast<Bytef*>(piece);
        stream.avail_out = sizeof piece;
        result = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = static_cast<qsizetype>(sizeof piece - stream.avail_out);
        // Tested before the append, so the output never grows past the limit; exactly the limit
        // still passes.
        if (output.size() + produced > limit)
        {
            result = Z_MEM_ERROR;
            break;
        }
        output.append(piece, produced);
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    inflateEnd(&stream);
    // Only a stream that reached its end counts. One that is cut short or damaged gives false,
    // though output may already hold the pieces inflated so far.
    return result == Z_STREAM_END;
}

class TClientRoamingDataChannel final : public IRoamingDataChannel
{
public:
    bool IsConnected() const override { return TClientConnection::Instance().IsConnected(); }
    bool Fetch(QByteArray& packed) override
    {
        IPC_UI_UILib::t_UserAndRoaming_res reply{};
        const bool fetched = TClientConnection::Instance().GetRoamingData(reply);
        // A request that went through without data gives true and an empty blob.
        packed.clear();
        if (fetched && reply.value.data.data != nullptr)
            packed = QByteArray(reinterpret_cast<const char*>(reply.value.data.data),
                                static_cast<qsizetype>(reply.value.data.length));
        // The reply's bytes were copied into packed above, so they must not be freed any earlier.
        IPC_UI_UILib::t_UserAndRoaming_res_Free(&reply);
        return fetched;
    }
    bool Send(const QByteArray& packed, int32_t& result) override
    {
        // The request structure wants a writable pointer; this copy supplies it and has to live
        // until SetRoamingData returns.
        QByteArray bytes = packed;
        UserAndRoaming data{};
        data.data.length = static_cast<ESL_UINT32>(bytes.size());
        data.data.data = reinterpret_cast<unsigned char*>(bytes.data());
        return TClientConnection::Instance().SetRoamingData(data, result);
    }
};
} // namespace

std::unique_ptr<IRoamingDataChannel> NewClientRoamingDataChannel()
{
    return std::make_unique<TClientRoamingDataChannel>();
}

TRoamingDataHolder::TRoamingDataHolder(std::unique_ptr<IRoamingDataChannel> channel) : FChannel(std::move(channel))
{
}

bool TRoamingDataHolder::Load()
{
    FValid = false;
    FFetched = false;
    FTooLargeNoticeDue = false;
    FTooLargeNoticeGiven = false;
    FWork.clear();
    FPacked.clear();
    if (!FChannel->Fetch(FPacked))
        return false;
    FFetched = true;
    FValid = Unpack();
    FLastSent = FPacked;
    return FValid;
}

bool TRoamingDataHolder::Unpack()
{
    FWork.clear();
    if (!Inflate(FPacked, FWork, MaxUnpackedBytes))
        return false;
    qsizetype at = 0;
    int64_t version = 0;
    int64_t length = 0;
    if (!TakeInt64(FWork, at, version) || !IsVersionSupported(version) || !TakeInt64(FWork, at, length))
        return false;
    // Comparing with what remains, rather than adding length to the position, cannot overflow even
    // for INT64_MAX.
    if (length < 0 || length > FWork.size() - at)
        return false;
    const QByteArray text = FWork.mid(at, static_cast<qsizetype>(length));
    NewDocument();
    // Parsed apart from FDocument, which after a parse failure holds just the bare root. A
    // document being held is therefore no sign that Unpack succeeded.
    QDomDocument parsed;
    if (!parsed.setContent(text))
        return false;
    *FDocument = parsed;
    return true;
}

bool TRoamingDataHolder::Pack(TGenericAddressBook& book)
{
    FWork.clear();
    FPacked.clear();
    NewDocument();
    SaveBookToDocument(book, *FDocument);
    // Converted to UTF-8 first, because the length field counts bytes, not characters.
    const QByteArray text = DocumentText(*FDocument, -1).toUtf8();
    PutInt64(FWork, CurrentVersion);
    PutInt64(FWork, text.size());
    FWork.append(text);
    return Deflate(FWork, FPacked);
}

bool TRoamingDataHolder::Upload(TGenericAddressBook& book)
{
    if (!FChannel->IsConnected())
        return false;
    if (!FFetched)
    {
        DebugPrint(RoamingDataHolderLogChannel, 2, QStringLiteral("The buddy list was not fetched at log-on; not sent"));
        return false;
    }
    bool uploaded = Pack(book);
    // An unchanged book skips the sending and still returns true.
    if (uploaded && FPacked != FLastSent)
    {
        if (FPacked.size() > MaxSentBytes)
        {
            DebugPrint(RoamingDataHolderLogChannel, 2,
                       QStringLiteral("The buddy list packs to %1 bytes, more than the %2 the PBX keeps; not sent")
                           .arg(FPacked.size())
                           .arg(MaxSentBytes));
            FTooLargeReported = true;
            if (!FTooLargeNoticeGiven)
                FTooLargeNoticeDue = true;
            uploaded = false;
        }
        else
        {
            // Starting from -1 means a code the channel left unset is not taken for acceptance.
            // FLastSent moves only on success, so a refused blob still differs and goes out at the
            // next Upload.
            int32_t result = -1;
            uploaded = FChannel->Send(FPacked, result) && result == 0;
            if (uploaded)
                FLastSent = FPacked;
        }
    }
    // The document and plain bytes go whatever the outcome; FPacked stays readable.
    ReleaseDocument();
    return uploaded;
}

bool TRoamingDataHolder::TakeTooLargeNotice()
{
    if (!FTooLargeNoticeDue)
        return false;
    FTooLargeNoticeDue = false;
    FTooLargeNoticeGiven = true;
    return true;
}

void TRoamingDataHolder::ReleaseDocument()
{
    FDocument.reset();
    FWork.clear();
}

void TRoamingDataHolder::NewDocument()
{
    FDocument = std::make_unique<QDomDocument>();
    QDomElement root = FDocument->createElement(QStringLiteral("AddressBook"));
    FDocument->appendChild(root);
}
