// The call log's AddRecords of 20,000 and 200,000 call records pushed in
// blocks of 100 (times in no order, some equal) and the list read once,
// against building the same rows and one std::stable_sort of them newest
// first. Goal: at most 3 times at each size. Prints both medians and their
// ratio per size.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "CallLog.h"
#include "CallLogEnvironment.h"
#include "CallNotesList.h"
#include "LogCall.h"
#include "Singleton.h"

#include "IPC_NotifyTypes.h"

namespace
{
constexpr int RecordCounts[] = {20000, 200000};
constexpr int BlockSize = 100;
constexpr double Goal = 3.0;
std::map<int, std::vector<double>> AddSeconds;
std::map<int, std::vector<double>> SortSeconds;

class TBenchCallLogEnvironment final : public ICallLogEnvironment
{
public:
    bool Loaded() const override { return true; }
    TLogLimits Limits() const override { return TLogLimits{true, false, 7, false, 1}; }
    bool StartCdrNotification(const StartNotificationRequest&) override { return true; }
    bool StopCdrNotification() override { return true; }
    TDateTime ServerTime() override { return 0; }
    TDateTime Now() const override { return 46000; }
    TDateTime TimeOf(int32_t seconds) const override { return 25569.0 + seconds / 86400.0; }
    QString EntityDisplayName(const TQVEntity&) const override { return QString(); }
    QString ResolveNumberToName(const QString& number) const override { return number; }
    bool ReloadCallNotes(TCallNotesList&) override { return true; }
    void Notify(uint32_t) override {}
};

// Calls of the last weeks in a scrambled order, every seventh at the time
// of another: the block of records from the first one on (200,000 whole
// records would take half a gigabyte).
void FillBlock(std::vector<CdrRecord>& block, int first, int recordCount)
{
    for (int k = 0; k < BlockSize; ++k)
    {
        const int i = first + k;
        CdrRecord& r = block[static_cast<size_t>(k)];
        r = CdrRecord{};
        r.id = i + 1;
        const int slot = static_cast<int>((int64_t(i) * 7919) % recordCount);
        r.end_time = 1797422400 - (i % 7 == 0 ? slot / 2 * 60 : slot * 60);
        r.connect_time = i % 3 == 0 ? 0 : r.end_time - 90;
        r.party.dbID = -1;
        std::snprintf(r.caller_address, sizeof(r.caller_address), "0301%06d", i);
        std::snprintf(r.callee_address, sizeof(r.callee_address), "201");
        r.direction = i % 2 == 0 ? CDR_INCOMING : CDR_OUTGOING;
        r.call_type = CDR_CALL_TYPE_VOICE;
        r.value = -1;
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

void BM_AddRecordsInBlocks(benchmark::State& state)
{
    const int recordCount = static_cast<int>(state.range(0));
    std::vector<CdrRecord> block(BlockSize);
    for (auto _ : state)
    {
        TLog log;
        double seconds = 0;
        for (int first = 0; first < recordCount; first += BlockSize)
        {
            FillBlock(block, first, recordCount);
            const auto start = TClock::now();
            log.AddRecords(block.data(), BlockSize);
            seconds += SecondsSince(start);
        }
        // The list as its reader sees it.
        const auto start = TClock::now();
        benchmark::DoNotOptimize(log.GetEntry(log.GetCount() - 1));
        seconds += SecondsSince(start);
        state.SetIterationTime(seconds);
        AddSeconds[recordCount].push_back(seconds);
    }
}
BENCHMARK(BM_AddRecordsInBlocks)->Arg(RecordCounts[0])->Arg(RecordCounts[1])->UseManualTime()->Unit(
    benchmark::kMillisecond);

void BM_BuildAndStableSort(benchmark::State& state)
{
    const int recordCount = static_cast<int>(state.range(0));
    std::vector<CdrRecord> block(BlockSize);
    for (auto _ : state)
    {
        double seconds = 0;
        std::vector<std::unique_ptr<TLogCall>> rows;
        rows.reserve(static_cast<size_t>(recordCount));
        for (int first = 0; first < recordCount; first += BlockSize)
        {
            FillBlock(block, first, recordCount);
            const auto start = TClock::now();
            for (const CdrRecord& record : block)
                rows.push_back(std::make_unique<TLogCall>(record));
            seconds += SecondsSince(start);
        }
        const auto start = TClock::now();
        std::stable_sort(rows.begin(), rows.end(),
                         [](const std::unique_ptr<TLogCall>& a, const std::unique_ptr<TLogCall>& b)
                         { return a->SortTime() > b->SortTime(); });
        seconds += SecondsSince(start);
        state.SetIterationTime(seconds);
        SortSeconds[recordCount].push_back(seconds);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_BuildAndStableSort)->Arg(RecordCounts[0])->Arg(RecordCounts[1])->UseManualTime()->Unit(
    benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    SingletonRegistryInitialize();
    TBenchCallLogEnvironment environment;
    SetCallLogEnvironment(&environment);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetCallLogEnvironment(nullptr);
    SingletonRegistryFinalize();
    for (const int recordCount : RecordCounts)
    {
        if (AddSeconds[recordCount].empty() || SortSeconds[recordCount].empty())
        {
            std::printf("ratio AddRecords of %d records in blocks / build and stable_sort: not measured\n",
                        recordCount);
            continue;
        }
        const double add = Median(AddSeconds[recordCount]) * 1e3;
        const double sort = Median(SortSeconds[recordCount]) * 1e3;
        std::printf("ratio AddRecords of %d records in blocks of %d / building the rows and one std::stable_sort: "
                    "%.2f (goal at most %.0f); %.2f ms against %.2f ms\n",
                    recordCount, BlockSize, add / sort, Goal, add, sort);
    }
    return 0;
}
