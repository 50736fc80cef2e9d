// One AddressBookListUpdate of 100 changed users on a directory of 5,000
// users and 500 personal contacts in 20 books (a fifth of them links to the
// changed users), through ApplyAddressBookListUpdate (the lock, the merge of
// each user into the directory and its links, the profile data, every
// book's re-sort, the announcement), against the same look-ups and property
// writes done directly on the model plus one NotifyBooksChanged of the root.
// Every round renames the 100 users, so every entry written changes. Prints
// both medians and their ratio; the goal is 3 at most.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "addressbook_file_bench.h"

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "AddressBookProperties.h"
#include "AppNotifications.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

namespace
{
constexpr int Users = 5000;
constexpr int Changed = 100;
constexpr int Books = 20;
constexpr int ContactsPerBook = 25;
constexpr int LinksPerBook = Changed / Books;
constexpr double Goal = 3.0;

class TQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

DB_ID UserId(int i)
{
    return DB_ID{1, 10000 + i};
}

TQVEntity UserEntity(int i)
{
    return ClientIdToEntity(IdOfDbId(UserId(i)));
}

// The 100 changed users of a round, with the texts their records point to.
struct TRound
{
    std::vector<QByteArray> Texts;
    std::vector<AddressBookEntry> Entries;
    AddressBookListUpdate Update{};

    explicit TRound(int round)
    {
        Texts.reserve(4 * Changed);
        Entries.resize(Changed);
        for (int i = 0; i < Changed; ++i)
        {
            // Spread over the directory, not only its first users.
            const int user = i * (Users / Changed);
            AddressBookEntry& entry = Entries[static_cast<size_t>(i)];
            entry.User_ID = UserId(user);
            Texts.push_back("First" + QByteArray::number(user));
            Texts.push_back("Last" + QByteArray::number(user) + "r" + QByteArray::number(round));
            Texts.push_back("u" + QByteArray::number(user) + "@pbx.test");
            Texts.push_back(QByteArray::number(20000 + user + round % 2));
            entry.Info_.First_Name = Texts[Texts.size() - 4].data();
            entry.Info_.Last_Name = Texts[Texts.size() - 3].data();
            entry.Info_.SIPAddress = Texts[Texts.size() - 2].data();
            entry.Info_.BusinessPhone = Texts[Texts.size() - 1].data();
            entry.Info_.HomeSystem = 1;
            entry.Info_.PresencePolicy_.VisibleByAll_ = true;
        }
        Update.upd_.EndOfList = true;
        Update.upd_.List = IPC_Array<AddressBookEntry>{Changed, Entries.data()};
    }
};

void WalkBooks(TGenericAddressBook& book, const std::function<void(TGenericAddressBook&)>& visit)
{
    for (int i = 0; i < book.GetBookCount(); ++i)
        WalkBooks(*book.GetBook(i), visit);
    visit(book);
}

void WriteUser(TAddressBookEntry& entry, const UserClientInfo& info)
{
    entry.SetPropertyText(QStringLiteral("First Name"), QString::fromUtf8(info.First_Name));
    entry.SetPropertyText(QStringLiteral("Last Name"), QString::fromUtf8(info.Last_Name));
    entry.SetPropertyText(QStringLiteral("SIP Address"), QString::fromUtf8(info.SIPAddress));
    entry.SetPropertyText(QStringLiteral("Business Phone"), QString::fromUtf8(info.BusinessPhone));
}

// The directory of 5,000 users and the 20 personal books, each with 20
// contacts and links to 5 of the changed users.
void BuildAddressBook()
{
    for (int i = 0; i < Users; ++i)
    {
        const QByteArray first = "First" + QByteArray::number(i), last = "Last" + QByteArray::number(i),
                         phone = QByteArray::number(20000 + i);
        UserClientInfo info{};
        info.First_Name = const_cast<char*>(first.data());
        info.Last_Name = const_cast<char*>(last.data());
        info.SIPAddress = const_cast<char*>("");
        info.BusinessPhone = const_cast<char*>(phone.data());
        info.HomeSystem = 1;
        MergeDirectoryUser(UserEntity(i), info, false);
    }
    TAddressBook& root = AddressBook::Instance();
    for (int b = 0; b < Books; ++b)
    {
        TGenericAddressBook* book = root.AddSubBook();
        book->SetCaption(QStringLiteral("Book %1").arg(b));
        for (int c = 0; c < ContactsPerBook - LinksPerBook; ++c)
        {
            TAddressBookEntry* entry = book->AppendEntry(book->NewEntry());
            entry->SetPropertyText(QStringLiteral("FullName"), QStringLiteral("Contact%1 Book%2").arg(c).arg(b));
            entry->SetPropertyText(QStringLiteral("Mobile Phone"), QString::number(5550000 + b * 100 + c));
        }
        for (int l = 0; l < LinksPerBook; ++l)
            book->AddSystemEntry(UserEntity((b * LinksPerBook + l) * (Users / Changed)), false);
    }
    NotifyBooksChanged(root);
}

std::vector<double> ApplySeconds;
std::vector<double> DirectSeconds;
int Round = 0;

void BM_ApplyAddressBookListUpdate(benchmark::State& state)
{
    for (auto _ : state)
    {
        const TRound round(++Round);
        const auto start = std::chrono::steady_clock::now();
        ApplyAddressBookListUpdate(round.Update);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        ApplySeconds.push_back(seconds);
    }
}

void BM_DirectWrites(benchmark::State& state)
{
    TAddressBook& root = AddressBook::Instance();
    TGenericAddressBook& directory = *DirectoryBook();
    for (auto _ : state)
    {
        const TRound round(++Round);
        const auto start = std::chrono::steady_clock::now();
        for (const AddressBookEntry& changed : round.Entries)
        {
            const TQVEntity entity = ClientIdToEntity(IdOfDbId(changed.User_ID));
            WriteUser(*directory.FindEntry(entity), changed.Info_);
            WalkBooks(root, [&](TGenericAddressBook& book) {
                if (&book == &directory)
                    return;
                if (TAddressBookEntry* link = book.FindEntry(entity))
                    WriteUser(*link, changed.Info_);
            });
        }
        NotifyBooksChanged(root);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        DirectSeconds.push_back(seconds);
    }
}

BENCHMARK(BM_ApplyAddressBookListUpdate)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectWrites)->UseManualTime()->Unit(benchmark::kMillisecond);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    TQuietOutput output;
    SetUINotificationOutput(&output);
    SingletonRegistryInitialize();
    InitPropertyClasses();
    InitAddressBookRoot();
    BuildAddressBook();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeAddressBookRoot();
    FreePropertyClasses();
    SingletonRegistryFinalize();
    SetUINotificationOutput(nullptr);
    PrintAddressBookFileRatios();
    if (ApplySeconds.empty() || DirectSeconds.empty())
    {
        std::printf("ratio ApplyAddressBookListUpdate: not measured\n");
        return 0;
    }
    const double apply = Median(ApplySeconds) * 1e3;
    const double direct = Median(DirectSeconds) * 1e3;
    std::printf("ratio ApplyAddressBookListUpdate of %d changed users on %d users and %d contacts in %d books / "
                "the same writes on the model: %.2f (goal at most %.0f); %.2f ms against %.2f ms\n",
                Changed, Users, Books * ContactsPerBook, Books, apply / direct, Goal, apply, direct);
    return 0;
}
