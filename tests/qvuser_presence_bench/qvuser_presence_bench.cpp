// One presence update of 5,000 users, each a member of 2 of the 50 groups
// of the user's profile (so every group is recomputed from its members),
// against storing the same 5,000 records into a plain ordered map. Every
// round changes every user's presence, so every record and every group
// changes. Prints both medians and their ratio; the goal is 3 at most.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "NeighbourServices.h"
#include "QVDirectoryInfo.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserMode.h"
#include "UserRoleGroupList.h"

#include "IPC_GroupParkNotify.h"
#include "IPC_NotifyTypes.h"
#include "IPC_SystemSettings.h"

namespace
{
constexpr int Users = 5000;
constexpr int Groups = 50;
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

// The update of every user with presence p (agent presence the next one).
std::vector<t_presence_update_info> Items(int round)
{
    std::vector<t_presence_update_info> items(Users);
    for (int i = 0; i < Users; ++i)
    {
        items[i].ClientId = UserId(i);
        items[i].Presence.UserPresence = static_cast<Client_Presence>(1 + round % 8);
        items[i].Presence.AgentPresence = static_cast<Client_Presence>(1 + (round + i) % 8);
        items[i].Presence.AgentServiceId = DB_ID{0, -1};
        items[i].CurrentSystem = 1;
    }
    return items;
}

struct TWorld
{
    TFakeClientLibrary Library;
    TFakeClientLibraryScope Scope{Library};
    TFakeConnectionLibrary ConnectionLibrary;
    TClientInterfaceFake Stub;
    TQuietOutput Output;
    std::unique_ptr<TUserMode> Mode;
    std::unique_ptr<TQVDirectoryInfo> Info;

    TWorld()
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        SetConnectionLibrary(&ConnectionLibrary);
        SetUINotificationOutput(&Output);
        TClientConnection& connection = TClientConnection::Instance();
        connection.SetInterfaceStub(&Stub);
        int32_t code = 1;
        connection.Open(QStringLiteral("pbx"));
        connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code);
        Mode = std::make_unique<TUserMode>();
        Info = std::make_unique<TQVDirectoryInfo>();
        Info->SetUserMode(Mode.get());
        // User i is in groups i mod 50 and (i div 100) mod 50.
        std::vector<std::vector<DB_ID>> members(Groups);
        for (int i = 0; i < Users; ++i)
        {
            members[i % Groups].push_back(UserId(i));
            members[(i / 100) % Groups].push_back(UserId(i));
        }
        for (int g = 0; g < Groups; ++g)
        {
            const DB_ID id{1, 500 + g};
            Mode->GroupList().AddOrUpdateGroup(IdOfDbId(id), stACD, QStringLiteral("Group %1").arg(g));
            TURM_GroupNotifyInfoBody body{};
            body.Type = URM_AddNewGroupMembers;
            body.AddNew() = IPC_Array<DB_ID>{static_cast<ESL_UINT32>(members[g].size()), members[g].data()};
            Mode->GroupList().ApplyGroupNotification(id, body);
            Info->SetDirectoryInfo(GroupIdToEntity(IdOfDbId(id)), {});
        }
    }
};

std::unique_ptr<TWorld> GWorld;

TWorld& World()
{
    return *GWorld;
}

std::vector<double> DirectorySeconds;
std::vector<double> MapSeconds;

void BM_OnPresenceUpdate(benchmark::State& state)
{
    TWorld& world = World();
    int round = 0;
    for (auto _ : state)
    {
        std::vector<t_presence_update_info> items = Items(++round);
        t_presence_update_info_list list{};
        list.Info.count = Users;
        list.Info.items = items.data();
        const auto start = std::chrono::steady_clock::now();
        world.Info->OnPresenceUpdate(list);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        DirectorySeconds.push_back(seconds);
    }
}

void BM_PlainMap(benchmark::State& state)
{
    std::map<int64_t, t_presence_update_info> records;
    int round = 0;
    for (auto _ : state)
    {
        std::vector<t_presence_update_info> items = Items(++round);
        const auto start = std::chrono::steady_clock::now();
        for (const t_presence_update_info& item : items)
            records[IdToInt64(IdOfDbId(item.ClientId))] = item;
        benchmark::DoNotOptimize(records);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        MapSeconds.push_back(seconds);
    }
}

BENCHMARK(BM_OnPresenceUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainMap)->UseManualTime()->Unit(benchmark::kMicrosecond);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GWorld = std::make_unique<TWorld>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GWorld->Info.reset();
    GWorld->Mode.reset();
    TClientConnection::Instance().Close();
    TClientConnection::Instance().SetInterfaceStub(nullptr);
    SingletonRegistryFinalize();
    SetUINotificationOutput(nullptr);
    SetConnectionLibrary(nullptr);
    GWorld.reset();
    if (DirectorySeconds.empty() || MapSeconds.empty())
    {
        std::printf("ratio OnPresenceUpdate of %d users: not measured\n", Users);
        return 0;
    }
    const double directory = Median(DirectorySeconds);
    const double plain = Median(MapSeconds);
    std::printf("ratio OnPresenceUpdate of %d users in %d groups / plain map: %.2f (goal %.0f); %.0f us, %.0f us\n",
                Users, Groups, directory / plain, Goal, directory * 1e6, plain * 1e6);
    return 0;
}
