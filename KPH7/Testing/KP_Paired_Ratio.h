#pragma once

// The engine's benchmarks each time one of our parts against what a
// competent engineer would call instead, on the same input, and print the
// ratio of the two beside its goal. KP_Run_Paired runs the program's
// benchmarks with Google Benchmark's console output unchanged and gives the
// time of each side: the median of its repetitions where it was repeated
// (--benchmark_repetitions, random interleaving), else its one run. A side
// that did not run (filtered out, skipped with an error) has time 0.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

struct KP_Paired_Times
{
    double ours = 0;      // nanoseconds per iteration
    double reference = 0; // nanoseconds per iteration
    bool both() const { return ours > 0 && reference > 0; }
    double ratio() const { return ours / reference; }
};

class KP_Paired_Ratio_Reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const std::string key = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[key] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times_[key] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double time_of(const std::string& name) const
    {
        auto m = medians_.find(name);
        if (m != medians_.end())
            return m->second;
        auto t = times_.find(name);
        return t != times_.end() ? t->second : 0;
    }

private:
    std::map<std::string, double> times_, medians_;
};

// Initialises Google Benchmark from the command line, runs what it selects
// and shuts it down again.
inline KP_Paired_Times KP_Run_Paired(int argc, char** argv, const std::string& ours, const std::string& reference)
{
    benchmark::Initialize(&argc, argv);
    KP_Paired_Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    KP_Paired_Times times{reporter.time_of(ours), reporter.time_of(reference)};
    benchmark::Shutdown();
    return times;
}
