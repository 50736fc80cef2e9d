// 500 and 5,000 message bodies of 30 KB stored through the stream heap in a
// stream of a compound file, every other one released, then the heap
// compacted (without the commit that writes the file), against a bare loop
// copying the same bytes into one in-memory buffer and sliding the kept
// ones down. Prints the ratio at each size; the goal is at most 3.

#include "StorageTools.h"
#include "StreamHeap.h"
#include "VM_Stream.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace
{
constexpr int BodySize = 30 * 1024;
constexpr double Goal = 3;
const int BodyCounts[] = {500, 5000};

const QByteArray& Body()
{
    static const QByteArray body = [] {
        QByteArray bytes(BodySize, '\0');
        for (int i = 0; i < BodySize; ++i)
            bytes[i] = static_cast<char>(i * 7);
        return bytes;
    }();
    return body;
}

class TKeepTheRest final : public IHeapCompactorHelper
{
public:
    bool CanDiscard(uint32_t) override { return false; }
    void BlockMoved(uint32_t, uint32_t newDataOffset) override { Last = newDataOffset; }
    uint32_t Last = 0;
};

void BM_HeapInCompoundFile(benchmark::State& state)
{
    const int bodies = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    std::unique_ptr<TStorage> root;
    if (!StgSucceeded(OpenOrCreateDocfile(dir.filePath("bench.vms"), root, true)))
    {
        state.SkipWithError("no compound file");
        return;
    }
    for (auto _ : state)
    {
        DestroyStorageElement("messages.vmb", *root);
        std::unique_ptr<TOleStreamEx> raw;
        OpenOrCreateStream("messages.vmb", *root, raw, true);
        TVMOleStream stream{std::shared_ptr<TOleStreamEx>(std::move(raw))};
        auto heap = CreateStreamHeap(stream);
        std::vector<uint32_t> offsets;
        for (int i = 0; i < bodies; ++i)
        {
            const uint32_t at = heap->Allocate(BodySize);
            stream.Seek(at);
            stream.WriteBuffer(Body().constData(), BodySize);
            offsets.push_back(at);
        }
        for (int i = 0; i < bodies; i += 2)
            heap->Release(offsets[i]);
        TKeepTheRest helper;
        heap->Compact(helper);
        benchmark::DoNotOptimize(helper.Last);
        benchmark::DoNotOptimize(stream.Size());
    }
}

void BM_BareBuffer(benchmark::State& state)
{
    const int bodies = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Reserved at once: growing by appends would copy the buffer over
        // and over and make the floor this loop stands for far too high.
        QByteArray buffer;
        buffer.reserve(qsizetype(bodies) * BodySize);
        for (int i = 0; i < bodies; ++i)
            buffer.append(Body());
        qsizetype kept = 0;
        for (int i = 1; i < bodies; i += 2)
        {
            std::memmove(buffer.data() + kept, buffer.constData() + qsizetype(i) * BodySize, BodySize);
            kept += BodySize;
        }
        buffer.resize(kept);
        benchmark::DoNotOptimize(buffer.data());
    }
}

BENCHMARK(BM_HeapInCompoundFile)->Arg(BodyCounts[0])->Arg(BodyCounts[1])->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareBuffer)->Arg(BodyCounts[0])->Arg(BodyCounts[1])->Unit(benchmark::kMillisecond);

class TRatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const std::string key = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                Medians[key] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                Times[key] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double TimeOf(const std::string& key) const
    {
        auto median = Medians.find(key);
        if (median != Medians.end())
            return median->second;
        auto time = Times.find(key);
        return time != Times.end() ? time->second : 0;
    }
    std::map<std::string, double> Times, Medians;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const int count : BodyCounts)
    {
        const std::string size = "/" + std::to_string(count);
        const double heap = reporter.TimeOf("BM_HeapInCompoundFile" + size);
        const double bare = reporter.TimeOf("BM_BareBuffer" + size);
        if (heap > 0 && bare > 0)
            std::printf("ratio %d bodies of 30 KB stored, every other released, compacted: heap/bare %.2f "
                        "(goal at most %.0f); heap %.1f ms, bare %.1f ms\n",
                        count, heap / bare, Goal, heap, bare);
    }
    benchmark::Shutdown();
    return 0;
}
