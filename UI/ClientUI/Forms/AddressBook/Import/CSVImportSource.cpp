/*
 * Reads comma-separated text held in memory as a sequence of records. OpenStream brings the bytes
 * to one encoding, reads everything once to count the records and check field lengths, and goes
 * back to the first record. ReadRecord builds each record from ReadField, a small state machine
 * that moves FPosition through the data, and the navigation methods rest on these two. Reading
 * only goes forward, so First starts again at the header. The file-based source adds loading with
 * size limits and error texts, and needs Open before any navigation.
 */
#include "CSVImportSource.h"

#include "AssertionFailed.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>

namespace
{
constexpr const char* CsvSourceModule = "CSVImportSource";
constexpr int CsvLikenessSpan = 4096;


// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF),
// checked in place: the file is not decoded a second time for it.
bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end)
    {
        const unsigned char lead = *p;
        if (lead < 0x80)
        {
            ++p;
            continue;
        }
        int length = 0;
        uint32_t value = 0;
        // C0 and C1 are left out because they could only encode values below 0x80, so the two-byte
        // form needs no range check later. The mask keeps the payload bits of the lead byte: C3 A9
        // starts with 3, and (3 << 6) | 0x29 gives 0xE9.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, value = lead & 0x1Fu;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, value = lead & 0x0Fu;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, value = lead & 0x07u;
        else
            return false;
        // Tested before the following bytes are read, so a sequence cut off by the end of the data
        // is refused and not read past it.
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i)
        {
            if ((p[i] & 0xC0u) != 0x80u)
                return false;
            value = (value << 6) | (p[i] & 0x3Fu);
        }
        // Catches what the lead byte alone does not show: E0 80 80 gives 0 and is overlong, ED A0
        // 80 gives the surrogate 0xD800, and F4 90 80 80 gives 0x110000, just past the last code
        // point.
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        p += length;
    }
    return true;
}

// A UTF-16 file (its byte-order mark says which) as UTF-8 bytes without
// the mark; false when it is not valid UTF-16.
bool Utf16ToUtf8(QByteArray& data, bool& wasUtf16)
{
    wasUtf16 = false;
    QStringDecoder::Encoding encoding;
    if (data.startsWith("\xFF\xFE"))
        encoding = QStringDecoder::Utf16LE;
    else if (data.startsWith("\xFE\xFF"))
        encoding = QStringDecoder::Utf16BE;
    else
        return true;
    wasUtf16 = true;
    if (data.size() % 2 != 0)
        return false;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(data).sliced(2));
    if (decoder.hasError())
        return false;
    // The decoder passes a lone surrogate through.
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    // From here on the data is UTF-8 like any other file, so the parser below can work on single
    // bytes.
    data = text.toUtf8();
    return true;
}
} // namespace

// ---- the stream reader ---------------------------------------------------------------------

bool TStreamCSVImportSource::LooksLikeText(const QByteArray& data)
{
    // Only the start of the data is sampled. Tab, LF and CR are no control bytes here, and fewer
    // than 5 percent of the others are tolerated: in a full sample of 4096 bytes, 204 pass and 205
    // do not. Empty data counts as text.
    const int read = static_cast<int>(std::min<qsizetype>(data.size(), CsvLikenessSpan));
    if (read == 0)
        return true;
    int control = 0;
    for (int i = 0; i < read; ++i)
    {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte <= 8 || byte == 11 || byte == 12 || (byte >= 14 && byte <= 31))
            ++control;
    }
    // Every byte is counted: UTF-8 has no lead bytes to leave out.
    return control * 100 < 5 * read;
}

TStreamCSVImportSource::TOpenResult TStreamCSVImportSource::OpenStream(QByteArray data)
{
    bool wasUtf16 = false;
    if (!Utf16ToUtf8(data, wasUtf16))
        return TOpenResult::NotUtf16;
    FData = std::move(data);
    FFieldTooLong = false;
    // Anything that is not valid UTF-8 is read as Latin-1, where every byte is a character, so
    // decoding cannot fail. Converted UTF-16 needs no check.
    FLatin1 = !wasUtf16 && !IsValidUtf8(FData);
    FStart = !FLatin1 && FData.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    FPosition = FStart;
    // Data that does not look like text is only flagged; it is still opened and parsed.
    if (!LooksLikeText(FData))
        FNotCSV = true;
    // Set before the first pass, because EndOfData asserts that the stream is open.
    FOpen = true;
    // With -1 the header is not padded, so a column count from a previously opened stream cannot
    // influence it.
    FHeaderFieldCount = -1;
    FRecordCount = 0;
    FRecordIndex = 0;
    QStringList record;
    ReadHeader(record);
    int count = 0;
    while (!EndOfData())
    {
        ReadRecord(record);
        ++count;
    }
    FRecordCount = count;
    // Every field was read once: none is longer than its bound.
    if (FFieldTooLong)
    {
        CloseStream();
        return TOpenResult::FieldTooLong;
    }
    // Back on the first record.
    First();
    return TOpenResult::Opened;
}

void TStreamCSVImportSource::CloseStream()
{
    FData.clear();
    FOpen = false;
    FPosition = 0;
}

void TStreamCSVImportSource::RequireOpen() const
{
    QV_ASSERT(FOpen, CsvSourceModule);
}

QString TStreamCSVImportSource::Decode(const char* bytes, int size) const
{
    return FLatin1 ? QString::fromLatin1(bytes, size) : QString::fromUtf8(bytes, size);
}

TStreamCSVImportSource::TFieldEnd TStreamCSVImportSource::ReadField(QString& field)
{
    enum TState
    {
        FieldStart,
        Plain,
        Quoted,
        AfterQuote
    };
    TState state = FieldStart;
    FFieldBytes.clear();
    const char* data = FData.constData();
    const int64_t size = FData.size();
    TFieldEnd end = TFieldEnd::NoFurtherField;
    for (;;)
    {
        if (FPosition >= size)
            break;
        char c = data[FPosition++];
        // Two adjacent line-end bytes count as one line end, which covers CR LF and also LF LF.
        // The byte is then treated as CR whatever it was, so the states test a single value and a
        // line break inside quotes is stored as one CR.
        if (c == '\n' || c == '\r')
        {
            if (FPosition < size && (data[FPosition] == '\n' || data[FPosition] == '\r'))
                ++FPosition;
            c = '\r';
        }
        bool ended = false;
        switch (state)
        {
        case FieldStart:
            if (c == '"')
                state = Quoted;
            else if (c == '\r' || c == ',')
                ended = true;
            else
            {
                FFieldBytes.append(c);
                state = Plain;
            }
            break;
        case Plain:
            if (c == '\r' || c == ',')
                ended = true;
            else
                FFieldBytes.append(c);
            break;
        // Commas and line ends are content here; only a quote leaves this state.
        case Quoted:
            if (c == '"')
                state = AfterQuote;
            else
                FFieldBytes.append(c);
            break;
        // The byte after a quote decides its meaning. A second quote stands for a literal one, so
        // "a""b" gives a"b. Anything else closes the quoted part, and the field goes on as plain
        // text: "ab"c gives abc.
        case AfterQuote:
            if (c == '"')
            {
                FFieldBytes.append('"');
                state = Quoted;
            }
            else
            {
                // The byte is read again in the plain state (of a line-end
                // pair, its second byte).
                --FPosition;
                state = Plain;
            }
            break;
        }
        if (ended)
        {
            end = c == ',' ? TFieldEnd::FurtherField : TFieldEnd::NoFurtherField;
            break;
        }
    }
    // The cut only limits what is decoded. The flag makes OpenStream refuse the whole file after
    // its first pass.
    if (FFieldBytes.size() > CsvMaxFieldBytes)
    {
        FFieldTooLong = true;
        FFieldBytes.truncate(CsvMaxFieldBytes);
    }
    field = Decode(FFieldBytes.constData(), static_cast<int>(FFieldBytes.size()));
    return end;
}

void TStreamCSVImportSource::ReadRecord(QStringList& list)
{
    list.clear();
    QString field;
    while (ReadField(field) == TFieldEnd::FurtherField)
        list.append(field);
    // An empty last field is not added, so a header "a,b," has two columns and a blank line has no
    // fields of its own. In data records the padding below restores missing fields up to the
    // header's count.
    if (!field.isEmpty())
        list.append(field);
    while (list.size() < FHeaderFieldCount)
        list.append(QString());
    // The navigation methods pass FCurrentRecord itself, which needs no copy.
    if (&list != &FCurrentRecord)
        FCurrentRecord = list;
    ++FRecordIndex;
}

void TStreamCSVImportSource::ReadHeader(QStringList& list)
{
    FPosition = FStart;
    ReadRecord(list);
    FHeaderFieldCount = static_cast<int>(list.size());
}

void TStreamCSVImportSource::GetCurrentRecord(QStringList& list) const
{
    list = FCurrentRecord;
}

bool TStreamCSVImportSource::EndOfData() const
{
    RequireOpen();
    // This becomes true as soon as the last record has been read, while that record is still
    // current. Callers have to handle the current record before they stop on it.
    return FPosition >= static_cast<int64_t>(FData.size());
}

void TStreamCSVImportSource::First()
{
    RequireOpen();
    FRecordIndex = 0;
    // The header is read again to get past it, and its content in FCurrentRecord is then replaced
    // by the first record. If there is no record, the header's fields stay there.
    ReadHeader(FCurrentRecord);
    if (!EndOfData())
        ReadRecord(FCurrentRecord);
    // Set explicitly because reading the header has advanced the index as well.
    FRecordIndex = 1;
}

void TStreamCSVImportSource::Prior()
{
    RequireOpen();
    const int wanted = FRecordIndex - 1;
    First();
    while (!EndOfData() && FRecordIndex != wanted)
        Next();
}

void TStreamCSVImportSource::Next()
{
    RequireOpen();
    ReadRecord(FCurrentRecord);
}

void TStreamCSVImportSource::Last()
{
    // Records have no stored offsets, so the last one is reached by parsing all of them.
    First();
    while (!EndOfData())
        Next();
}

int TStreamCSVImportSource::RecordCount() const
{
    RequireOpen();
    return FRecordCount;
}

int TStreamCSVImportSource::RecordIndex() const
{
    RequireOpen();
    return FRecordIndex;
}

// ---- the file ------------------------------------------------------------------------------

TCSVImportSource::TCSVImportSource(const QString& fileName) : FFileName(fileName) {}

TCSVImportSource::~TCSVImportSource()
{
    Close();
}

// Tries a full open, including the parse, and closes again, so the source is closed afterwards
// even if it was open before.
bool TCSVImportSource::Check()
{
    if (!QFileInfo::exists(FFileName) || QFileInfo(FFileName).isDir())
    {
        SetLastError(QCoreApplication::translate("CSVImportSource", "File \"%1\" does not exist").arg(FFileName));
        return false;
    }
    try
    {
        const bool opened = Open();
        // Close comes first in the condition so that it runs whether or not opening succeeded.
        return Close() && opened;
    }
    catch (const std::exception&)
    {
        SetLastError(QCoreApplication::translate("CSVImportSource", "Unable to access file \"%1\"").arg(FFileName));
        return false;
    }
}

bool TCSVImportSource::Open()
{
    if (IsOpen())
        return true;
    // The general message; the cases below replace it when the reason is known.
    QString error = QCoreApplication::translate("CSVImportSource", "Unable to open file \"%1\"").arg(FFileName);
    try
    {
        QFile file(FFileName);
        QByteArray data;
        bool read = file.open(QIODevice::ReadOnly);
        if (read && file.size() > CsvMaxFileBytes)
        {
            SetLastError(QCoreApplication::translate("CSVImportSource",
                                                     "File \"%1\" cannot be imported: it is larger than %2 MB.")
                             .arg(FFileName)
                             .arg(CsvMaxFileBytes / (1024 * 1024)));
            return false;
        }
        // In blocks, into one buffer of the file's size: no second copy.
        if (read)
            data.reserve(file.size());
        // The size is tested again while reading because the file may grow after the check above.
        while (read && !file.atEnd() && data.size() <= CsvMaxFileBytes)
        {
            const qsizetype at = data.size();
            // The buffer is enlarged by a whole block and then cut back to the bytes really read,
            // so a short read leaves no filler at the end.
            data.resize(at + CsvReadBlockBytes);
            const qint64 got = file.read(data.data() + at, CsvReadBlockBytes);
            read = got >= 0;
            data.resize(at + std::max<qint64>(got, 0));
            if (got == 0)
                break;
        }
        read = read && file.error() == QFileDevice::NoError && data.size() <= CsvMaxFileBytes;
        if (read)
        {
            switch (OpenStream(std::move(data)))
            {
            case TOpenResult::Opened:
                return true;
            case TOpenResult::FieldTooLong:
                error = QCoreApplication::translate("CSVImportSource",
                                                    "File \"%1\" cannot be imported: one of its fields is longer "
                                                    "than %2 MB.")
                            .arg(FFileName)
                            .arg(CsvMaxFieldBytes / (1024 * 1024));
                break;
            case TOpenResult::NotUtf16:
                error = QCoreApplication::translate("CSVImportSource",
                                                    "File \"%1\" cannot be imported: it begins as UTF-16 text "
                                                    "but is not valid UTF-16.")
                            .arg(FFileName);
                break;
            }
        }
    }
    catch (const std::exception&)
    {
        // An exception may come in the middle of OpenStream with the stream already marked open.
        // Closing it keeps a later Open from returning true at once.
        CloseStream();
    }
    SetLastError(error);
    return false;
}

bool TCSVImportSource::Close()
{
    CloseStream();
    return true;
}
