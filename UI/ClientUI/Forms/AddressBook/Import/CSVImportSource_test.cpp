/*
 * Writes small CSV files into a temporary directory, reads them back through TCSVImportSource and
 * compares header, records, counts and error texts with what is expected. A table of byte strings
 * covers the parsing rules one by one, and separate tests cover the text test, navigation, refused
 * files and UTF-16. The last test compares 1000 generated records with the reading of Python's csv
 * module and so needs python3 on the path. Tests that read a file call EnsureTestApplication first
 * and open the source before they navigate in it.
 */
#include "CSVImportSource.h"

#include "AssertionFailed.h"
#include "QtTestApplication.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace
{
using TCsvRecords = std::vector<QStringList>;

// One row of the table: the bytes of a file and what the reader has to make of them. Records holds
// the data records without the header, so a file with only a header has an empty list there.
struct TCsvReaderCase
{
    const char* Name;
    QByteArray Bytes;
    QStringList Header;
    TCsvRecords Records;
    bool NotCSV = false;
};

// GoogleTest finds this overload through the type of its argument and prints the name of a failing
// case instead of a dump of the object's bytes.
void PrintTo(const TCsvReaderCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The file object closes, and so flushes, when the function returns, which means the reader finds
// all bytes under the returned path. A second call with the same name and directory overwrites the
// first file. The open is checked with EXPECT because ASSERT can't be used in a function that
// returns a value.
QString WriteCsvFile(const QTemporaryDir& dir, const QByteArray& bytes, const QString& name = QStringLiteral("in.csv"))
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Every record the source gives from First on.
TCsvRecords ReadAllCsvRecords(TCSVImportSource& source)
{
    TCsvRecords records;
    source.First();
    // With no data record First leaves the header as the current record, and without this return
    // the header would be listed as data.
    if (source.RecordCount() == 0)
        return records;
    QStringList record;
    source.GetCurrentRecord(record);
    records.push_back(record);
    // EndOfData is already true when the last record is the current one, so the first record is
    // taken before the loop and each further one after its Next. Three records take two rounds.
    while (!source.EndOfData())
    {
        source.Next();
        source.GetCurrentRecord(record);
        records.push_back(record);
    }
    return records;
}

// The single line end that the reader stores for a line break inside a quoted field.
const QString Cr = QStringLiteral("\r");

class CSVImportSourceReads : public testing::TestWithParam<TCsvReaderCase>
{
};

// Each case goes through Check before Open, as in the wizard, so it also shows that a checked
// source can still be opened. The records are read after the header, because the header's field
// count decides how far short records are filled up.
TEST_P(CSVImportSourceReads, TheRecordsOfTheBytes)
{
    EnsureTestApplication();
    const TCsvReaderCase& c = GetParam();
    QTemporaryDir dir;
    TCSVImportSource source(WriteCsvFile(dir, c.Bytes));
    ASSERT_TRUE(source.Check()) << source.LastError().toStdString();
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(source.NotCSV(), c.NotCSV);
    QStringList header;
    source.ReadHeader(header);
    EXPECT_EQ(header, c.Header);
    EXPECT_EQ(source.RecordCount(), static_cast<int>(c.Records.size()));
    const TCsvRecords records = ReadAllCsvRecords(source);
    EXPECT_EQ(records, c.Records);
}

// A comma at the end of a record adds no field by itself. Under three header fields "a,b," is read
// as two fields and then filled up to a, b and an empty one; under two header fields it stays a,
// b. The Latin-1 case has the byte E9 followed by a comma, which can't occur in UTF-8, so the
// whole file falls back to ISO 8859-1. The control byte case has 200 such bytes among 202 and is
// still parsed, only with NotCSV set. The case names become test names and may hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    CsvReaderTable, CSVImportSourceReads,
    testing::Values(
        TCsvReaderCase{"QuotedCommaAndDoubledQuotes", "A,B\r\n\"a, \"\"b\"\"\",c\r\n", {"A", "B"}, {{"a, \"b\"", "c"}}},
        TCsvReaderCase{"QuotedLineBreakIsOneCarriageReturn",
                       "A,B\r\n\"one\r\ntwo\",x\r\n\"three\nfour\",y\r\n",
                       {"A", "B"},
                       {{"one" + Cr + "two", "x"}, {"three" + Cr + "four", "y"}}},
        TCsvReaderCase{"QuoteInsideAPlainField", "A\r\nx\"y\r\n", {"A"}, {{"x\"y"}}},
        TCsvReaderCase{"TextAfterTheClosingQuoteIsAppended", "A,B\r\n\"ab\"cd,e\r\n", {"A", "B"}, {{"abcd", "e"}}},
        TCsvReaderCase{"TrailingCommaUnderThreeFields", "A,B,C\r\na,b,\r\n", {"A", "B", "C"}, {{"a", "b", ""}}},
        TCsvReaderCase{"TrailingCommaUnderTwoFields", "A,B\r\na,b,\r\n", {"A", "B"}, {{"a", "b"}}},
        TCsvReaderCase{"ShortRecordFilledUp", "A,B,C\r\na\r\n", {"A", "B", "C"}, {{"a", "", ""}}},
        TCsvReaderCase{"OverLongRecordKept", "A,B\r\n1,2,3\r\n", {"A", "B"}, {{"1", "2", "3"}}},
        TCsvReaderCase{"CrLf", "A,B\r\n1,2\r\n3,4\r\n", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        TCsvReaderCase{"Lf", "A,B\n1,2\n3,4\n", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        TCsvReaderCase{"Cr", "A,B\r1,2\r3,4", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        TCsvReaderCase{"LfCr", "A,B\n\r1,2\n\r3,4\n\r", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        TCsvReaderCase{"EmptyLineIsARecordOfEmptyFields",
                       "A,B\r\n1,2\r\n\r\n3,4\r\n",
                       {"A", "B"},
                       {{"1", "2"}, {"", ""}, {"3", "4"}}},
        TCsvReaderCase{"QuotedLastFieldBeforeTheLineEnd", "A,B\r\n1,\"2\"\r\n3,\"4\"", {"A", "B"}, {{"1", "2"}, {"3", "4"}}},
        TCsvReaderCase{"HeaderOnly", "A,B\r\n", {"A", "B"}, {}},
        TCsvReaderCase{"EmptyFileIsText", "", {}, {}},
        TCsvReaderCase{"ByteOrderMarkSkipped",
                       "\xEF\xBB\xBFName,City\r\nJos\xC3\xA9,M\xC3\xBCnchen\r\n",
                       {"Name", "City"},
                       {{QString::fromUtf8("Jos\xC3\xA9"), QString::fromUtf8("M\xC3\xBCnchen")}}},
        TCsvReaderCase{"NotUtf8ReadAsLatin1",
                       "Name,City\r\nJos\xE9,M\xFCnchen\r\n",
                       {"Name", "City"},
                       {{QString::fromUtf8("Jos\xC3\xA9"), QString::fromUtf8("M\xC3\xBCnchen")}}},
        TCsvReaderCase{"MostlyControlBytesAreNotCSV", QByteArray(200, '\x01') + "\r\n", {QString(200, QChar(1))}, {}, true},
        TCsvReaderCase{"TabsAndLineEndsAreNoControlBytes", "A\tB\r\nx\ty\r\n", {"A\tB"}, {{"x\ty"}}, false}),
    [](const testing::TestParamInfo<TCsvReaderCase>& info) { return std::string(info.param.Name); });

// Pins the limit from both sides: 4 control bytes in 100 are still text, the fifth makes 5 in 100,
// which is no longer fewer than 5.
TEST(CSVImportSource, ControlBytesBelowFivePercentStillText)
{
    QByteArray bytes(100, 'a');
    bytes[0] = '\x02';
    bytes[1] = '\x1F';
    // Vertical tab and form feed count as control bytes, unlike tab, line feed and carriage
    // return.
    bytes[2] = '\x0B';
    bytes[3] = '\x0C';
    EXPECT_TRUE(TStreamCSVImportSource::LooksLikeText(bytes));
    // A zero byte counts like the other control bytes.
    bytes[4] = '\x00';
    EXPECT_FALSE(TStreamCSVImportSource::LooksLikeText(bytes));
    // Only the first 4096 bytes count.
    QByteArray late(4096, 'a');
    // Counted over all 8192 bytes, half would be control bytes and the result would be false.
    late += QByteArray(4096, '\x01');
    EXPECT_TRUE(TStreamCSVImportSource::LooksLikeText(late));
}

// RecordIndex counts data records from 1, and EndOfData turns true on the third of three records,
// not after it.
TEST(CSVImportSource, NavigatesAndCountsFromOne)
{
    EnsureTestApplication();
    QTemporaryDir dir;
    TCSVImportSource source(WriteCsvFile(dir, "N\r\none\r\ntwo\r\nthree\r\n"));
    ASSERT_TRUE(source.Open());
    EXPECT_EQ(source.RecordCount(), 3);
    QStringList record;
    source.First();
    EXPECT_EQ(source.RecordIndex(), 1);
    source.Next();
    source.Next();
    source.GetCurrentRecord(record);
    EXPECT_EQ(record, QStringList{"three"});
    EXPECT_EQ(source.RecordIndex(), 3);
    EXPECT_TRUE(source.EndOfData());
    // Prior re-reads from the start of the data, so both the index and the current record have to
    // come out as those of record 2.
    source.Prior();
    source.GetCurrentRecord(record);
    EXPECT_EQ(record, QStringList{"two"});
    EXPECT_EQ(source.RecordIndex(), 2);
    source.Last();
    source.GetCurrentRecord(record);
    EXPECT_EQ(record, QStringList{"three"});
    source.First();
    source.GetCurrentRecord(record);
    EXPECT_EQ(record, QStringList{"one"});
}

TEST(CSVImportSource, FileErrorsAreLastErrorTexts)
{
    EnsureTestApplication();
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    TCSVImportSource source(missing);
    EXPECT_FALSE(source.Check());
    EXPECT_EQ(source.LastError(), QStringLiteral("File \"%1\" does not exist").arg(missing));
    // Open fails with a text of its own, which replaces the one that Check left.
    EXPECT_FALSE(source.Open());
    EXPECT_EQ(source.LastError(), QStringLiteral("Unable to open file \"%1\"").arg(missing));
    // The reader needs the source open.
    EXPECT_THROW((void)source.EndOfData(), EAssertionFailed);
}

TEST(CSVImportSource, UTF16FilesAreReadAsTheirMarkSays)
{
    EnsureTestApplication();
    QTemporaryDir dir;
    // The last record begins with a character beyond U+FFFF. As UTF-16 it is the surrogate pair
    // D83D DE00, so the loop below writes it as two code units and the reader has to join them
    // again.
    const QString text = QString::fromUtf8("Name,City\r\nJ\xC3\xBCrgen,\"Z\xC3\xBCrich, CH\"\r\n\xF0\x9F\x98\x80,x\r\n");
    for (const bool little : {true, false})
    {
        SCOPED_TRACE(little ? "little endian" : "big endian");
        QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text)
        {
            const char low = static_cast<char>(c.unicode() & 0xFF);
            const char high = static_cast<char>(c.unicode() >> 8);
            // The length is given explicitly because one of the two bytes is zero for ASCII
            // characters, and a zero byte would end a plain C string. The letter N becomes 4E 00
            // in little endian and 00 4E in big endian.
            bytes += little ? QByteArray{&low, 1} + QByteArray{&high, 1} : QByteArray{&high, 1} + QByteArray{&low, 1};
        }
        TCSVImportSource source(WriteCsvFile(dir, bytes));
        ASSERT_TRUE(source.Open()) << source.LastError().toStdString();
        // Nearly half of the raw bytes are zero, so this holds only because the text test runs on
        // the text after its conversion to UTF-8.
        EXPECT_FALSE(source.NotCSV());
        const TCsvRecords expected = {{QString::fromUtf8("J\xC3\xBCrgen"), QString::fromUtf8("Z\xC3\xBCrich, CH")},
                                      {QString::fromUtf8("\xF0\x9F\x98\x80"), "x"}};
        EXPECT_EQ(ReadAllCsvRecords(source), expected);
        // The header is asked for after the last record was read, which shows that ReadHeader goes
        // back to the start of the data.
        QStringList header;
        source.ReadHeader(header);
        EXPECT_EQ(header, (QStringList{"Name", "City"}));
    }
}

TEST(CSVImportSource, OverLargeFilesAndFieldsAndBrokenUTF16AreRefusedWithTheReason)
{
    EnsureTestApplication();
    QTemporaryDir dir;
    // Past the file bound: a sparse file, refused before it is read.
    const QString large = dir.filePath("large.csv");
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length to one byte over the bound without writing 64 MB of data.
        ASSERT_TRUE(file.resize(CsvMaxFileBytes + 1));
    }
    TCSVImportSource largeSource(large);
    EXPECT_FALSE(largeSource.Open());
    EXPECT_EQ(largeSource.LastError(),
              QStringLiteral("File \"%1\" cannot be imported: it is larger than 64 MB.").arg(large));

    const QString field = WriteCsvFile(dir, "Name\r\n" + QByteArray(CsvMaxFieldBytes + 1, 'a') + "\r\n", "field.csv");
    TCSVImportSource fieldSource(field);
    EXPECT_FALSE(fieldSource.Open());
    EXPECT_EQ(fieldSource.LastError(),
              QStringLiteral("File \"%1\" cannot be imported: one of its fields is longer than 1 MB.").arg(field));
    // A refused source stays closed, so the reader's operations assert just as they do before an
    // Open.
    EXPECT_THROW((void)fieldSource.EndOfData(), EAssertionFailed);
    // A field of exactly the bound is read whole.
    const QString bound = WriteCsvFile(dir, "Name\r\n" + QByteArray(CsvMaxFieldBytes, 'a') + "\r\n", "bound.csv");
    TCSVImportSource boundSource(bound);
    ASSERT_TRUE(boundSource.Open());
    QStringList record;
    boundSource.First();
    boundSource.GetCurrentRecord(record);
    // Stops the test here if the record is empty, since the next line indexes it.
    ASSERT_EQ(record.size(), 1);
    EXPECT_EQ(record[0].size(), CsvMaxFieldBytes);

    // A lone surrogate, and an odd byte count.
    for (const QByteArray& broken : {QByteArray("\xFF\xFEN\x00\x00\xD8,\x00", 8), QByteArray("\xFF\xFEN\x00a", 5)})
    {
        // The first byte string holds the code unit D800 followed by a comma instead of a low
        // surrogate. The second has five bytes, of which three follow the mark, so its last code
        // unit is only half there. Both lengths are passed because the strings contain zero bytes.
        const QString path = WriteCsvFile(dir, broken, "utf16.csv");
        TCSVImportSource source(path);
        EXPECT_FALSE(source.Open());
        EXPECT_EQ(source.LastError(),
                  QStringLiteral("File \"%1\" cannot be imported: it begins as UTF-16 text but is not valid UTF-16.")
                      .arg(path));
    }
}

// A generated well-formed file read as Python's csv module reads it (its
// line breaks inside a field turned into the one carriage return the
// reader stores).
TEST(CSVImportSource, ReadsAGeneratedFileAsPythonsCsvModule)
{
    EnsureTestApplication();
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is needed for the reference reading";
    // The fixed seed gives the same file in every run, so a failure can be repeated.
    QRandomGenerator random(20261217);
    const QStringList pieces = {"plain", "with, comma", "say \"hi\"", "line\nbreak", "cr\r\nlf",
                                QString::fromUtf8("Z\xC3\xBCrich"), "", " blank ", "x\"y", "'single'"};
    const int fields = 6;
    QByteArray bytes;
    // Quotes a field that holds a comma, a quote or a line end, and about one in four of the
    // others, so that plain text occurs in both forms. Quotes inside are doubled: x"y5 is written
    // as "x""y5".
    auto appendField = [&](const QString& text) {
        const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                           text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                           random.bounded(4) == 0;
        QByteArray utf8 = text.toUtf8();
        if (quote)
            utf8 = '"' + utf8.replace('"', "\"\"") + '"';
        bytes += utf8;
    };
    for (int f = 0; f < fields; ++f)
        bytes += (f > 0 ? "," : "") + QByteArray("Field") + QByteArray::number(f);
    bytes += "\r\n";
    for (int r = 0; r < 1000; ++r)
    {
        for (int f = 0; f < fields; ++f)
        {
            if (f > 0)
                bytes += ',';
            // The last field is never empty: a record of only empty fields
            // would end in commas that the header count fills up again, but
            // a lone empty field would make an empty line.
            QString text = pieces[random.bounded(static_cast<int>(pieces.size()))];
            if (f == fields - 1 && text.isEmpty())
                text = QStringLiteral("end");
            // The record number is added to each field, so a record read at the wrong index
            // doesn't match even when the same pieces were drawn.
            appendField(text + QString::number(r));
        }
        bytes += "\r\n";
    }
    QTemporaryDir dir;
    const QString csv = WriteCsvFile(dir, bytes);
    const QString json = dir.filePath(QStringLiteral("out.json"));
    QProcess process;
    // Opening with newline='' keeps Python from translating line ends before its csv module sees
    // them. The paths are passed as arguments, so they need no quoting inside the script.
    process.start(python, {"-c",
                           "import csv, json, sys\n"
                           "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                           "    rows = list(csv.reader(f))\n"
                           "with open(sys.argv[2], 'w', encoding='utf-8') as out:\n"
                           "    json.dump(rows, out)\n",
                           csv, json});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile jsonFile(json);
    ASSERT_TRUE(jsonFile.open(QIODevice::ReadOnly));
    const QJsonArray rows = QJsonDocument::fromJson(jsonFile.readAll()).array();
    // The header and 1000 data records.
    ASSERT_EQ(rows.size(), 1001);
    auto asList = [](const QJsonArray& row) {
        QStringList list;
        for (const auto& value : row)
        {
            QString text = value.toString();
            // CR LF has to be replaced first. The other way round, its line feed would become a
            // second carriage return and "cr\r\nlf" would end up with two line ends instead of
            // one.
            text.replace(QStringLiteral("\r\n"), Cr).replace(QLatin1Char('\n'), QLatin1Char('\r'));
            list.append(text);
        }
        return list;
    };
    TCSVImportSource source(csv);
    ASSERT_TRUE(source.Open());
    QStringList header;
    source.ReadHeader(header);
    EXPECT_EQ(header, asList(rows[0].toArray()));
    const TCsvRecords records = ReadAllCsvRecords(source);
    // Guards the indexing in the loop below, where record r is compared with row r + 1 because row
    // 0 is the header.
    ASSERT_EQ(records.size(), 1000u);
    for (int r = 0; r < 1000; ++r)
        ASSERT_EQ(records[r], asList(rows[r + 1].toArray())) << "record " << r + 1;
}
} // namespace
