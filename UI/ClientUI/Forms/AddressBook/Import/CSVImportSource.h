#pragma once

// Where the address-book import reads its records: a source that walks a
// comma-separated file record by record. The first record is the header
// (the field names); RecordIndex counts the data records from 1.
//
// The field reader takes one byte at a time: a field that starts with a
// double quote is quoted (a doubled quote inside stands for one, line ends
// inside belong to the field and are stored as one carriage return); any
// two line-end bytes in a row (CR LF, LF CR, CR CR, LF LF) make one line
// end. A record that ends with a comma has no trailing empty field; records
// shorter than the header are filled up with empty fields, longer ones are
// kept whole (the importer skips them).
//
// Text: UTF-8 after an optional byte-order mark; a file that is not valid
// UTF-8 as a whole is read as ISO 8859-1, so that no byte is lost; a file
// that begins with a UTF-16 byte-order mark is read as UTF-16 (little or
// big endian as the mark says). A file over 64 MB, one with a field over
// 1 MB and one marked UTF-16 that is not are refused with the reason.
//
// One thread at a time: the wizard's thread, or the import worker while it
// runs.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

inline constexpr qsizetype CsvMaxFileBytes = qsizetype{64} * 1024 * 1024;
inline constexpr qsizetype CsvMaxFieldBytes = qsizetype{1} * 1024 * 1024;
inline constexpr qsizetype CsvReadBlockBytes = qsizetype{1} * 1024 * 1024;

// The operations every import source offers.
class TImportSource
{
public:
    virtual ~TImportSource() = default;
    TImportSource() = default;
    TImportSource(const TImportSource&) = delete;
    TImportSource& operator=(const TImportSource&) = delete;

    // Opens and closes the source; true when both succeeded.
    virtual bool Check() = 0;
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // From the start of the data; remembers the header's field count.
    virtual void ReadHeader(QStringList& list) = 0;
    virtual void GetCurrentRecord(QStringList& list) const = 0;
    // The next record into the list and into the current record.
    virtual void ReadRecord(QStringList& list) = 0;
    virtual bool EndOfData() const = 0;
    // The first data record (the header when there is none).
    virtual void First() = 0;
    // Re-reads from the start up to the record before the current one.
    virtual void Prior() = 0;
    virtual void Next() = 0;
    virtual void Last() = 0;
    virtual int RecordCount() const = 0;
    virtual int RecordIndex() const = 0;
    virtual QString LastError() const = 0;
    virtual void ClearNotCSV() = 0;
    // The text-likeness test of the last Open failed.
    virtual bool NotCSV() const = 0;
};

// The CSV reader over bytes held in memory. EndOfData through RecordIndex
// need the source open (an assertion failure otherwise).
class TStreamCSVImportSource : public TImportSource
{
public:
    void ReadHeader(QStringList& list) override;
    void GetCurrentRecord(QStringList& list) const override;
    void ReadRecord(QStringList& list) override;
    bool EndOfData() const override;
    void First() override;
    void Prior() override;
    void Next() override;
    void Last() override;
    int RecordCount() const override;
    int RecordIndex() const override;
    QString LastError() const override { return FLastError; }
    void ClearNotCSV() override { FNotCSV = false; }
    bool NotCSV() const override { return FNotCSV; }

    // The bytes are text: of the first 4096, fewer than 5 in 100 are
    // control bytes other than tab, line feed and carriage return. An empty
    // file is text.
    static bool LooksLikeText(const QByteArray& data);

protected:
    enum class TOpenResult
    {
        Opened,
        FieldTooLong,
        NotUtf16
    };
    // Takes the bytes as the stream: turns UTF-16 into UTF-8, skips a UTF-8
    // byte-order mark, chooses the text encoding, runs the text-likeness
    // test, sets the open flag and counts the records. Not open unless the
    // result is Opened.
    TOpenResult OpenStream(QByteArray data);
    void CloseStream();
    bool IsOpen() const { return FOpen; }
    void SetLastError(const QString& text) { FLastError = text; }

private:
    enum class TFieldEnd
    {
        FurtherField,
        NoFurtherField
    };
    TFieldEnd ReadField(QString& field);
    QString Decode(const char* bytes, int size) const;
    void RequireOpen() const;

    QByteArray FData;
    int64_t FStart = 0; // after the byte-order mark
    int64_t FPosition = 0;
    bool FLatin1 = false;
    bool FOpen = false;
    int FHeaderFieldCount = -1;
    int FRecordCount = 0;
    int FRecordIndex = 0;
    QStringList FCurrentRecord;
    QString FLastError;
    bool FNotCSV = false;
    QByteArray FFieldBytes; // reused by ReadField
    bool FFieldTooLong = false; // a field was cut at CsvMaxFieldBytes
};

// The reader over a file, read whole when opened (read-only), in blocks.
class TCSVImportSource final : public TStreamCSVImportSource
{
public:
    explicit TCSVImportSource(const QString& fileName);
    ~TCSVImportSource() override;

    // "File \"%s\" does not exist" or "Unable to access file \"%s\"" as the
    // last error when false.
    bool Check() override;
    // "Unable to open file \"%s\"", or why the file is refused (its size,
    // a field's, not UTF-16 after a UTF-16 mark), as the last error when
    // false.
    bool Open() override;
    bool Close() override;

    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
};
