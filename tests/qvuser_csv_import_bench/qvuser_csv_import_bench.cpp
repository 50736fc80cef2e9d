// A 10 MB contacts file (12 fields a record, some quoted with commas,
// doubled quotes and line breaks, accented names) read record by record
// through TCSVImportSource: the file opened (read, checked for UTF-8 and
// text, its records counted) and every record taken, against a plain loop
// that splits the same bytes into fields of texts in one pass. A read
// takes a few hundred milliseconds, so the figure comes from pairs: each
// pair runs both back to back (which one first alternates), and the
// printed ratio is the median of the pairs' ratios, with the median times
// of both. The goal is 3 at most.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "CSVImportSource.h"

namespace
{
constexpr double CsvBenchGoal = 3.0;
constexpr qsizetype CsvBenchBytes = 10 * 1024 * 1024;

std::vector<double> SourceSeconds;
std::vector<double> PlainSeconds;
QString CsvBenchFile;
QByteArray CsvBenchData;
long long CsvBenchFields = 0;

QByteArray MakeCsvBenchData()
{
    QByteArray data = "First Name,Last Name,Display Name,Nickname,Primary Email,Secondary Email,Work Phone,Home Phone,"
                      "Mobile Number,Organization,Department,Notes\r\n";
    for (int i = 0; data.size() < CsvBenchBytes; ++i)
    {
        const QByteArray n = QByteArray::number(i);
        data += "Jos\xC3\xA9" + n + ",M\xC3\xBCller," + "\"M\xC3\xBCller, Jos\xC3\xA9\"" + ",jo" + n + ",jose" + n +
                "@example.com,,+49 30 " + n + ",030 " + n + ",0170 " + n + ",\"Acme \"\"" + n +
                "\"\" Ltd\",Sales," + (i % 4 == 0 ? QByteArray("\"first line\r\nsecond line\"") : QByteArray("none")) +
                "\r\n";
    }
    return data;
}

// One pass, the quoting rules only as far as a well-formed file needs them.
long long PlainSplit(const QByteArray& data)
{
    long long fields = 0;
    QStringList record;
    QByteArray field;
    bool quoted = false;
    const char* p = data.constData();
    const char* end = p + data.size();
    while (p < end)
    {
        const char c = *p++;
        if (quoted)
        {
            if (c == '"')
            {
                if (p < end && *p == '"')
                {
                    field += '"';
                    ++p;
                }
                else
                    quoted = false;
            }
            else
                field += c;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == ',' || c == '\n')
        {
            record.append(QString::fromUtf8(field));
            field.clear();
            if (c == '\n')
            {
                fields += record.size();
                record.clear();
            }
        }
        else if (c != '\r')
            field += c;
    }
    return fields;
}

double ReadThroughSource()
{
    const auto start = std::chrono::steady_clock::now();
    TCSVImportSource source(CsvBenchFile);
    long long fields = 0;
    if (source.Open())
    {
        QStringList record;
        source.First();
        source.GetCurrentRecord(record);
        fields += record.size();
        while (!source.EndOfData())
        {
            source.Next();
            source.GetCurrentRecord(record);
            fields += record.size();
        }
    }
    benchmark::DoNotOptimize(fields);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ReadThroughPlainSplit()
{
    const auto start = std::chrono::steady_clock::now();
    QFile file(CsvBenchFile);
    long long fields = 0;
    if (file.open(QIODevice::ReadOnly))
        fields = PlainSplit(file.readAll());
    benchmark::DoNotOptimize(fields);
    CsvBenchFields = fields;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Enough pairs for a median that one slow run does not move, few enough
// for a few seconds in CI.
constexpr int CsvBenchPairs = 7;
std::vector<double> PairRatios;

void BM_CSVImportSourceAgainstPlainSplit(benchmark::State& state)
{
    bool sourceFirst = true;
    for (auto _ : state)
    {
        double source = 0;
        double plain = 0;
        if (sourceFirst)
        {
            source = ReadThroughSource();
            plain = ReadThroughPlainSplit();
        }
        else
        {
            plain = ReadThroughPlainSplit();
            source = ReadThroughSource();
        }
        sourceFirst = !sourceFirst;
        state.SetIterationTime(source + plain);
        SourceSeconds.push_back(source);
        PlainSeconds.push_back(plain);
        if (plain > 0)
            PairRatios.push_back(source / plain);
    }
}

BENCHMARK(BM_CSVImportSourceAgainstPlainSplit)
    ->UseManualTime()
    ->Iterations(CsvBenchPairs)
    ->Unit(benchmark::kMillisecond);

double CsvBenchMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QTemporaryDir dir;
    CsvBenchFile = dir.filePath(QStringLiteral("contacts.csv"));
    {
        QFile file(CsvBenchFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(MakeCsvBenchData()) < CsvBenchBytes)
        {
            std::printf("ratio TCSVImportSource: not measured (no file)\n");
            return 0;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (PairRatios.empty())
    {
        std::printf("ratio TCSVImportSource: not measured\n");
        return 0;
    }
    const double source = CsvBenchMedian(SourceSeconds) * 1e3;
    const double plain = CsvBenchMedian(PlainSeconds) * 1e3;
    std::printf("ratio TCSVImportSource reading a 10 MB file record by record / a plain split of the same bytes: "
                "%.2f, the median of %zu pairs (goal at most %.0f); %.1f ms against %.1f ms\n",
                CsvBenchMedian(PairRatios), PairRatios.size(), CsvBenchGoal, source, plain);
    return 0;
}
