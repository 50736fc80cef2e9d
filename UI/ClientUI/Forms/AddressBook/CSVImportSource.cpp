#include "CSVImportSource.h"

#include "AssertionFailed.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace
{
constexpr const char* CsvSourceModule = "CSVImportSource";
constexpr int CsvLikenessSpan = 4096;


bool IsValidUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's result converts only when it is taken as a text.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}
} // namespace

// ---- the stream reader ---------------------------------------------------------------------

bool TStreamCSVImportSource::LooksLikeText(const QByteArray& data)
{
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

void TStreamCSVImportSource::OpenStream(QByteArray data)
{
    FData = std::move(data);
    FLatin1 = !IsValidUtf8(FData);
    FStart = !FLatin1 && FData.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    FPosition = FStart;
    if (!LooksLikeText(FData))
        FNotCSV = true;
    FOpen = true;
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
    // Back on the first record.
    First();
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
        case Quoted:
            if (c == '"')
                state = AfterQuote;
            else
                FFieldBytes.append(c);
            break;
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
    field = Decode(FFieldBytes.constData(), static_cast<int>(FFieldBytes.size()));
    return end;
}

void TStreamCSVImportSource::ReadRecord(QStringList& list)
{
    list.clear();
    QString field;
    while (ReadField(field) == TFieldEnd::FurtherField)
        list.append(field);
    if (!field.isEmpty())
        list.append(field);
    while (list.size() < FHeaderFieldCount)
        list.append(QString());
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
    return FPosition >= static_cast<int64_t>(FData.size());
}

void TStreamCSVImportSource::First()
{
    RequireOpen();
    FRecordIndex = 0;
    ReadHeader(FCurrentRecord);
    if (!EndOfData())
        ReadRecord(FCurrentRecord);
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
    try
    {
        QFile file(FFileName);
        QByteArray data;
        bool read = file.open(QIODevice::ReadOnly);
        if (read)
        {
            data = file.readAll();
            read = file.error() == QFileDevice::NoError;
        }
        if (read)
        {
            OpenStream(std::move(data));
            return true;
        }
    }
    catch (const std::exception&)
    {
        CloseStream();
    }
    SetLastError(QCoreApplication::translate("CSVImportSource", "Unable to open file \"%1\"").arg(FFileName));
    return false;
}

bool TCSVImportSource::Close()
{
    CloseStream();
    return true;
}
