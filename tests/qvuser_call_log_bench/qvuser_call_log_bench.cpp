// The call log's AddRecords of 20,000 call records pushed in blocks of 100
// (times in no order, some equal), against building the same rows and one
// std::stable_sort of them newest first. Goal: at most 3 times. Prints both
// medians and their ratio.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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
constexpr int RecordCount = 20000;
constexpr int BlockSize = 100;
constexpr double Goal = 3.0;
std::vector<double> AddSeconds;
std::vector<double> SortSeconds;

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
// of another.
std::vector<CdrRecord> Records()
{
    std::vector<CdrRecord> records(RecordCount);
    for (int i = 0; i < RecordCount; ++i)
    {
        CdrRecord& r = records[static_cast<size_t>(i)];
        r.id = i + 1;
        const int slot = (i * 7919) % RecordCount;
        r.end_time = 1797422400 - (i % 7 == 0 ? slot / 2 * 60 : slot * 60);
        r.connect_time = i % 3 == 0 ? 0 : r.end_time - 90;
        r.party.dbID = -1;
        std::snprintf(r.caller_address, sizeof(r.caller_address), "0301%06d", i);
        std::snprintf(r.callee_address, sizeof(r.callee_address), "201");
        r.direction = i % 2 == 0 ? CDR_INCOMING : CDR_OUTGOING;
        r.call_type = CDR_CALL_TYPE_VOICE;
        r.value = -1;
    }
    return records;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_AddRecordsInBlocks(benchmark::State& state)
{
    const std::vector<CdrRecord> records = Records();
    for (auto _ : state)
    {
        TLog log;
        const auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < RecordCount; first += BlockSize)
            log.AddRecords(records.data() + first, BlockSize);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        AddSeconds.push_back(seconds);
        benchmark::DoNotOptimize(log.GetEntry(0));
    }
}
BENCHMARK(BM_AddRecordsInBlocks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuildAndStableSort(benchmark::State& state)
{
    const std::vector<CdrRecord> records = Records();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<TLogCall>> rows;
        rows.reserve(records.size());
        for (const CdrRecord& record : records)
            rows.push_back(std::make_unique<TLogCall>(record));
        std::stable_sort(rows.begin(), rows.end(),
                         [](const std::unique_ptr<TLogCall>& a, const std::unique_ptr<TLogCall>& b)
                         { return a->SortTime() > b->SortTime(); });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        SortSeconds.push_back(seconds);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_BuildAndStableSort)->UseManualTime()->Unit(benchmark::kMillisecond);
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
    if (AddSeconds.empty() || SortSeconds.empty())
    {
        std::printf("ratio AddRecords in blocks / build and stable_sort: not measured\n");
        return 0;
    }
    const double add = Median(AddSeconds) * 1e3;
    const double sort = Median(SortSeconds) * 1e3;
    std::printf("ratio AddRecords of %d records in blocks of %d / building the rows and one std::stable_sort: %.2f "
                "(goal at most %.0f); %.2f ms against %.2f ms\n",
                RecordCount, BlockSize, add / sort, Goal, add, sort);
    return 0;
}
