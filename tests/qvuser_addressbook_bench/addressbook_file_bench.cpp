// The address book file at 10,000 and 100,000 personal contacts: the file
// read into the load thread's tree and the book filled from it (what the
// load thread does), and a book written into a document and its text (what
// the save does), against what one would write for a contact list without
// the model: a QXmlStreamReader into plain records, a QXmlStreamWriter from
// them. The goals: each grows linearly (per contact, the large size costs
// at most 1.5 times the small one) and 100,000 contacts load within 2 s.
// Also prints the heap a contact takes in the model.

#include "addressbook_file_bench.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "AddressBook.h"
#include "AddressBookFile.h"

namespace
{
constexpr int SmallBook = 10000;
constexpr int LargeBook = 100000;
constexpr double GrowthGoal = 1.5;
constexpr double LargeLoadGoalMs = 2000;

struct TPlainContact
{
    QString First, Last, Company, Mobile, Mail;
};

// Seconds per run, by benchmark name and size.
std::map<std::pair<std::string, int>, std::vector<double>> Seconds;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Fill(TGenericAddressBook& book, int contacts)
{
    for (int i = 0; i < contacts; ++i)
    {
        TAddressBookEntry* entry = book.AppendEntry(book.NewEntry());
        entry->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Given%1 Family%2").arg(i).arg(i % 977));
        entry->SetPropertyText(QStringLiteral("Company Name"), QStringLiteral("Company %1").arg(i % 131));
        entry->SetPropertyText(QStringLiteral("Mobile Phone"), QString::number(4915100000000LL + i));
        entry->SetPropertyText(QStringLiteral("Email 1"), QStringLiteral("given%1@example.org").arg(i));
    }
}

QString BookText(int contacts)
{
    TAddressBook book(nullptr);
    Fill(book, contacts);
    QDomDocument document;
    document.appendChild(document.createElement(QStringLiteral("AddressBook")));
    SaveBookToDocument(book, document);
    return DocumentText(document, 2);
}

const QString& Text(int contacts)
{
    static std::map<int, QString> texts;
    auto found = texts.find(contacts);
    if (found == texts.end())
        found = texts.emplace(contacts, BookText(contacts)).first;
    return found->second;
}

void Record(benchmark::State& state, const char* name, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    Seconds[{name, static_cast<int>(state.range(0))}].push_back(seconds);
}

// The file the load thread reads, in the run's private folder.
QString BookFile(int contacts)
{
    const QString path = QDir(qEnvironmentVariable("QV_TEST_TMP", QDir::tempPath()))
                             .filePath(QStringLiteral("addressbook_bench.%1.%2.xml").arg(getpid()).arg(contacts));
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(Text(contacts).toUtf8());
    return path;
}

void BM_LoadBookFile(benchmark::State& state)
{
    const QString path = BookFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        TAddressBook book(nullptr);
        const auto start = std::chrono::steady_clock::now();
        TAB_XmlTree tree;
        if (!LoadDocument(tree, path))
            state.SkipWithError("the file did not load");
        LoadBookFromTree(book, tree);
        Record(state, "load", start);
        if (book.GetEntryCount() != state.range(0))
            state.SkipWithError("the book did not load whole");
    }
    QFile::remove(path);
}

// The records the plain reader gets: the vocabulary's codes mapped back to
// their names, each contact's elements into its fields.
void BM_LoadPlainRecords(benchmark::State& state)
{
    const QString& text = Text(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<TPlainContact> contacts;
        QHash<QString, QString> names;
        QXmlStreamReader reader(text);
        bool inVocabulary = false;
        TPlainContact* contact = nullptr;
        while (!reader.atEnd())
        {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::EndElement)
            {
                if (reader.name() == QLatin1String("Vocabluary"))
                    inVocabulary = false;
                else if (reader.name() == QLatin1String("Entry"))
                    contact = nullptr;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QString element = reader.name().toString();
            if (element == QLatin1String("Vocabluary"))
                inVocabulary = true;
            else if (inVocabulary)
                names.insert(element, reader.readElementText());
            else if (element == QLatin1String("Entry"))
                contact = &contacts.emplace_back();
            else if (contact != nullptr)
            {
                const QString name = names.value(element);
                const QString value = reader.readElementText();
                if (name == QLatin1String("First Name"))
                    contact->First = value;
                else if (name == QLatin1String("Last Name"))
                    contact->Last = value;
                else if (name == QLatin1String("Company Name"))
                    contact->Company = value;
                else if (name == QLatin1String("Mobile Phone"))
                    contact->Mobile = value;
                else if (name == QLatin1String("Email 1"))
                    contact->Mail = value;
            }
        }
        Record(state, "plain load", start);
        if (static_cast<int64_t>(contacts.size()) != state.range(0))
            state.SkipWithError("the plain reader missed contacts");
    }
}

void BM_SaveBookFile(benchmark::State& state)
{
    TAddressBook book(nullptr);
    Fill(book, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        QDomDocument document;
        document.appendChild(document.createElement(QStringLiteral("AddressBook")));
        SaveBookToDocument(book, document);
        const QString text = DocumentText(document, 2);
        Record(state, "save", start);
        benchmark::DoNotOptimize(text.size());
    }
}

void BM_SavePlainRecords(benchmark::State& state)
{
    std::vector<TPlainContact> contacts(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < contacts.size(); ++i)
        contacts[i] = {QStringLiteral("Given%1").arg(i), QStringLiteral("Family%1").arg(i % 977),
                       QStringLiteral("Company %1").arg(i % 131), QString::number(4915100000000LL + int64_t(i)),
                       QStringLiteral("given%1@example.org").arg(i)};
    const QString fields[] = {QStringLiteral("First Name"), QStringLiteral("Last Name"),
                              QStringLiteral("Company Name"), QStringLiteral("Mobile Phone"),
                              QStringLiteral("Email 1")};
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        QString text;
        QXmlStreamWriter writer(&text);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        writer.writeStartElement(QStringLiteral("AddressBook"));
        writer.writeStartElement(QStringLiteral("Vocabluary"));
        for (int code = 0; code < 5; ++code)
            writer.writeTextElement(QLatin1Char('p') + QString::number(code), fields[code]);
        writer.writeEndElement();
        writer.writeStartElement(QStringLiteral("Book"));
        writer.writeStartElement(QStringLiteral("Entries"));
        for (const TPlainContact& contact : contacts)
        {
            writer.writeStartElement(QStringLiteral("Entry"));
            writer.writeTextElement(QStringLiteral("p0"), contact.First);
            writer.writeTextElement(QStringLiteral("p1"), contact.Last);
            writer.writeTextElement(QStringLiteral("p2"), contact.Company);
            writer.writeTextElement(QStringLiteral("p3"), contact.Mobile);
            writer.writeTextElement(QStringLiteral("p4"), contact.Mail);
            writer.writeEndElement();
        }
        writer.writeEndDocument();
        Record(state, "plain save", start);
        benchmark::DoNotOptimize(text.size());
    }
}

// The large size runs twice: the growth shows far beyond the noise.
void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_LoadBookFile)->Apply(Sizes)->Arg(SmallBook)->Iterations(5);
BENCHMARK(BM_LoadBookFile)->Apply(Sizes)->Arg(LargeBook)->Iterations(2);
BENCHMARK(BM_LoadPlainRecords)->Apply(Sizes)->Arg(SmallBook)->Iterations(5);
BENCHMARK(BM_LoadPlainRecords)->Apply(Sizes)->Arg(LargeBook)->Iterations(2);
BENCHMARK(BM_SaveBookFile)->Apply(Sizes)->Arg(SmallBook)->Iterations(5);
BENCHMARK(BM_SaveBookFile)->Apply(Sizes)->Arg(LargeBook)->Iterations(2);
BENCHMARK(BM_SavePlainRecords)->Apply(Sizes)->Arg(SmallBook)->Iterations(5);
BENCHMARK(BM_SavePlainRecords)->Apply(Sizes)->Arg(LargeBook)->Iterations(2);

void PrintOne(const char* what, const std::string& model, const std::string& plain, double largeGoalMs)
{
    const double small = Median(Seconds[{model, SmallBook}]) * 1e3;
    const double large = Median(Seconds[{model, LargeBook}]) * 1e3;
    const double plainSmall = Median(Seconds[{plain, SmallBook}]) * 1e3;
    const double plainLarge = Median(Seconds[{plain, LargeBook}]) * 1e3;
    if (small <= 0 || large <= 0 || plainSmall <= 0 || plainLarge <= 0)
    {
        std::printf("ratio address-book %s: not measured\n", what);
        return;
    }
    const double growth = (large / LargeBook) / (small / SmallBook);
    std::printf("ratio address-book %s, per contact at %d / at %d: %.2f (goal at most %.1f, linear); "
                "%.0f ms and %.1f ms",
                what, LargeBook, SmallBook, growth, GrowthGoal, large, small);
    if (largeGoalMs > 0)
        std::printf(" (goal: %d within %.0f ms)", LargeBook, largeGoalMs);
    std::printf("; against a stream %s of plain records: %.2f at %d, %.2f at %d\n",
                plain == "plain load" ? "reader" : "writer", small / plainSmall, SmallBook, large / plainLarge,
                LargeBook);
}
} // namespace

// Heap bytes in use, all arenas.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void PrintAddressBookFileRatios()
{
    {
        const size_t before = HeapInUse();
        auto book = std::make_unique<TAddressBook>(nullptr);
        Fill(*book, SmallBook);
        const size_t after = HeapInUse();
        std::printf("address-book memory: %.0f bytes per contact of four properties (%d contacts)\n",
                    double(after - before) / SmallBook, SmallBook);
    }
    {
        // As the directory's refresh fills a user: four fields, the SIP
        // address mostly empty.
        const size_t before = HeapInUse();
        auto book = std::make_unique<TAddressBook>(nullptr);
        for (int i = 0; i < SmallBook; ++i)
        {
            TAddressBookEntry* entry = book->AppendEntry(book->NewEntry());
            entry->SetPropertyText(QStringLiteral("First Name"), QStringLiteral("Given%1").arg(i));
            entry->SetPropertyText(QStringLiteral("Last Name"), QStringLiteral("Family%1").arg(i % 977));
            entry->SetPropertyText(QStringLiteral("SIP Address"), QString());
            entry->SetPropertyText(QStringLiteral("Business Phone"), QString::number(1000 + i));
        }
        const size_t after = HeapInUse();
        std::printf("address-book memory: %.0f bytes per directory user of a name and a business phone (%d users)\n",
                    double(after - before) / SmallBook, SmallBook);
    }
    {
        // As the returning user's book is: read from its file (the tree the
        // load walks is gone again).
        const QString path = BookFile(SmallBook);
        const size_t before = HeapInUse();
        auto book = std::make_unique<TAddressBook>(nullptr);
        {
            TAB_XmlTree tree;
            if (LoadDocument(tree, path))
                LoadBookFromTree(*book, tree);
        }
        const size_t after = HeapInUse();
        QFile::remove(path);
        std::printf("address-book memory: %.0f bytes per contact of four properties read from the file (%d contacts)\n",
                    double(after - before) / SmallBook, book->GetEntryCount());
    }
    PrintOne("file load", "load", "plain load", LargeLoadGoalMs);
    PrintOne("file save", "save", "plain save", 0);
}
