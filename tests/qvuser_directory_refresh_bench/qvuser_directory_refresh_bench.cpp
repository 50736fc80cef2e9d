// The directory refresh after log-on: 5,000 and 50,000 users in blocks of
// 100 from a fake connection into an address book whose 20 personal books hold 500
// links to them (the lock, the merge of each user into the directory and
// its links, the profile data and buddy lists, the purge after the complete
// listings, every book's re-sort), against the floor of any refresh:
// fetching and decoding the same blocks, inserting the users into a
// std::map and sorting their names once with one QCollator. Every round
// renames every user, so every merge writes. Prints both medians and their
// ratio at each size; the goal is 4 at most at both (a refresh growing
// faster than the floor shows at the larger size).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCollator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "AddressBookProperties.h"
#include "AppNotifications.h"
#include "testing/DirectoryBlocksFake.h"
#include "RefreshQVDirectoryThread.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"

namespace
{
const int Sizes[] = {5000, 50000};
constexpr int Books = 20;
constexpr int LinksPerBook = 25;
constexpr double Goal = 4.0;

class TQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

TQVEntity UserEntity(int id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// The PBX's users as a round lists them: every round another last name.
void NameUsers(TDirectoryBlocksFake& blocks, int users, int round)
{
    blocks.Users.clear();
    blocks.Users.reserve(static_cast<size_t>(users));
    for (int i = 0; i < users; ++i)
        blocks.Users.push_back({10000 + i, "First" + std::to_string(i),
                                "Last" + std::to_string(i) + "r" + std::to_string(round % 2),
                                std::to_string(20000 + i), {10000 + (i + 1) % users}});
}

void Refresh(TDirectoryBlocksFake& blocks)
{
    TRefreshQVDirectoryThread thread(AddressBook::Instance(), blocks, {});
    thread.Start();
    thread.WaitFor();
}

// The directory from a first refresh, then 20 personal books of 25 links each.
void BuildAddressBook(TDirectoryBlocksFake& blocks, int users)
{
    NameUsers(blocks, users, 0);
    Refresh(blocks);
    TAddressBook& root = AddressBook::Instance();
    for (int b = 0; b < Books; ++b)
    {
        TGenericAddressBook* book = root.AddSubBook();
        book->SetCaption(QStringLiteral("Book %1").arg(b));
        for (int l = 0; l < LinksPerBook; ++l)
            book->AddSystemEntry(UserEntity(10000 + (b * LinksPerBook + l) * (users / (Books * LinksPerBook))), false);
    }
    NotifyBooksChanged(root);
}

struct TDecodedUser
{
    QString First, Last, Sip, Phone;
};

TDirectoryBlocksFake Blocks;
std::map<int, std::vector<double>> RefreshSeconds;
std::map<int, std::vector<double>> FloorSeconds;
int Round = 0;
int BuiltFor = 0;

void BM_RefreshQVDirectory(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    if (BuiltFor != users)
    {
        FreeAddressBookRoot();
        InitAddressBookRoot();
        BuildAddressBook(Blocks, users);
        BuiltFor = users;
    }
    for (auto _ : state)
    {
        NameUsers(Blocks, users, ++Round);
        const auto start = std::chrono::steady_clock::now();
        Refresh(Blocks);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        RefreshSeconds[users].push_back(seconds);
    }
}

void BM_DecodeMapAndSort(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        NameUsers(Blocks, users, ++Round);
        const auto start = std::chrono::steady_clock::now();
        std::map<int64_t, TDecodedUser> decoded;
        int index = 0;
        for (;;)
        {
            IPC_Client::address_book_block block{};
            Blocks.GetAddressBook(index, block);
            const ESL_UINT32 count = block.entries.count;
            for (ESL_UINT32 i = 0; i < count; ++i)
            {
                const AddressBookEntry& entry = block.entries.items[i];
                decoded[IdToInt64(IdOfDbId(entry.User_ID))] = {
                    QString::fromUtf8(entry.Info_.First_Name), QString::fromUtf8(entry.Info_.Last_Name),
                    QString::fromUtf8(entry.Info_.SIPAddress), QString::fromUtf8(entry.Info_.BusinessPhone)};
            }
            IPC_Client::address_book_block_Free(&block);
            if (count == 0)
                break;
            index += static_cast<int>(count);
        }
        QStringList names;
        names.reserve(static_cast<qsizetype>(decoded.size()));
        for (const auto& user : decoded)
            names.append(user.second.Last + QLatin1Char(' ') + user.second.First);
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::sort(names.begin(), names.end(), collator);
        benchmark::DoNotOptimize(names.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        FloorSeconds[users].push_back(seconds);
    }
}

BENCHMARK(BM_RefreshQVDirectory)->Arg(Sizes[0])->Arg(Sizes[1])->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeMapAndSort)->Arg(Sizes[0])->Arg(Sizes[1])->UseManualTime()->Unit(benchmark::kMillisecond);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeAddressBookRoot();
    FreePropertyClasses();
    SingletonRegistryFinalize();
    SetUINotificationOutput(nullptr);
    for (const int users : Sizes)
    {
        if (RefreshSeconds[users].empty() || FloorSeconds[users].empty())
        {
            std::printf("ratio directory refresh of %d users: not measured\n", users);
            continue;
        }
        const double refresh = Median(RefreshSeconds[users]) * 1e3;
        const double floor = Median(FloorSeconds[users]) * 1e3;
        std::printf("ratio directory refresh of %d users in %d blocks with %d linked entries in %d books / decoding "
                    "the blocks into a map and one collated sort: %.2f (goal at most %.0f); %.2f ms against %.2f ms\n",
                    users, (users + 99) / 100, Books * LinksPerBook, Books, refresh / floor, Goal, refresh, floor);
    }
    return 0;
}
