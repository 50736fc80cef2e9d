// The engine's CPU time per established G.711 call against a bare
// reference loop that does only what such a call needs, both over the
// same length and against the same sipp echo, with ALSA's null device as
// the sound device. Prints both figures (medians) and the ratio; the goal
// is at most 1.8. Then where the engine's time went, thread by thread, with
// each thread's context switches (a thread that sleeps and wakes often
// pays for it in the kernel's scheduler).

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine_Call.h"
#include "Reference_Call.h"
#include "Sipp_Echo.h"

namespace
{

constexpr std::chrono::milliseconds kCallLength(2000);
constexpr double kGoal = 1.8;

std::unique_ptr<Sipp_Echo> sipp;
std::unique_ptr<Engine_Call> engine; // started by the first engine call
std::string folder;

std::vector<double> reference_seconds;
std::vector<Engine_Call::Result> engine_calls;
std::string reference_failure, engine_failure;

void BM_Reference_Call(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (!sipp->Running())
        {
            reference_failure = sipp->Failure();
            state.SkipWithError(reference_failure.c_str());
            break;
        }
        const Reference_Call::Result call = Reference_Call(sipp->MediaPort()).Run(kCallLength);
        if (!call.ok)
        {
            reference_failure = call.failure;
            state.SkipWithError(reference_failure.c_str());
            break;
        }
        state.SetIterationTime(call.cpu_seconds);
        state.counters["echoes"] = call.received;
        reference_seconds.push_back(call.cpu_seconds);
    }
}

void BM_Engine_Call(benchmark::State& state)
{
    for (auto _ : state)
    {
        // After one failure the others would only wait as long again.
        if (engine_failure.empty() && !sipp->Running())
            engine_failure = sipp->Failure();
        if (engine_failure.empty() && !engine)
        {
            engine = std::make_unique<Engine_Call>(QV_KPH7_LIBRARY, folder, sipp->SipPort());
            engine_failure = engine->Failure();
        }
        if (!engine_failure.empty())
        {
            state.SkipWithError(engine_failure.c_str());
            break;
        }
        Engine_Call::Result call = engine->Run(kCallLength);
        if (!call.ok)
        {
            engine_failure = call.failure;
            state.SkipWithError(engine_failure.c_str());
            break;
        }
        state.SetIterationTime(call.cpu_seconds);
        engine_calls.push_back(std::move(call));
    }
}

BENCHMARK(BM_Reference_Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine_Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string reason(const std::string& failure)
{
    return failure.empty() ? "did not run" : failure;
}

void print_figures()
{
    const std::string what = "ratio G.711 call of " + std::to_string(kCallLength.count() / 1000) + " s, CPU time:";
    if (engine_calls.empty() || reference_seconds.empty())
    {
        // Never a figure that was not measured.
        char engine[128], reference[128];
        if (engine_calls.empty())
            snprintf(engine, sizeof engine, "engine figure not available (%s)", reason(engine_failure).c_str());
        else
        {
            std::vector<double> seconds;
            for (const Engine_Call::Result& call : engine_calls)
                seconds.push_back(call.cpu_seconds);
            snprintf(engine, sizeof engine, "engine %.1f ms", median(seconds) * 1000);
        }
        if (reference_seconds.empty())
            snprintf(reference, sizeof reference, "reference not available (%s)", reason(reference_failure).c_str());
        else
            snprintf(reference, sizeof reference, "reference %.1f ms", median(reference_seconds) * 1000);
        printf("%s %s; %s\n", what.c_str(), engine, reference);
        return;
    }
    const double reference = median(reference_seconds);
    // The median call, whose threads show where its time went.
    std::vector<const Engine_Call::Result*> calls;
    for (const Engine_Call::Result& call : engine_calls)
        calls.push_back(&call);
    std::sort(calls.begin(), calls.end(), [](auto* a, auto* b) { return a->cpu_seconds < b->cpu_seconds; });
    const Engine_Call::Result& middle = *calls[calls.size() / 2];
    const double ratio = middle.cpu_seconds / reference;
    printf("%s engine/reference %.2f (goal %.1f); engine %.1f ms, reference %.1f ms\n", what.c_str(), ratio, kGoal,
           middle.cpu_seconds * 1000, reference * 1000);
    double listed = 0;
    for (const Thread_Times::Share& share : middle.threads)
    {
        if (share.seconds * 1000 < 0.05)
            continue;
        listed += share.seconds;
        printf("breakdown %-16s %2d thread%s %7.1f ms %5.1f%% %6lld switches\n", share.name.c_str(), share.threads,
               share.threads == 1 ? " " : "s", share.seconds * 1000, 100 * share.seconds / middle.cpu_seconds,
               share.switches);
    }
    const double rest = middle.cpu_seconds - listed;
    if (rest * 1000 >= 0.05)
        printf("breakdown %-16s            %7.1f ms %5.1f%%\n", "(ended, other)", rest * 1000,
               100 * rest / middle.cpu_seconds);
}

} // namespace

int main(int argc, char** argv)
{
    // Every sound device is ALSA's null device, for the engine and the
    // reference alike.
    setenv("ALSA_CONFIG_PATH", QV_ALSA_NULL_CONF, 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::string made;
    const char* tmp = getenv("QV_TEST_TMP");
    if (tmp && *tmp)
        folder = tmp;
    else
    {
        char name[] = "/tmp/kph7_call_bench.XXXXXX";
        if (!mkdtemp(name))
        {
            perror("mkdtemp");
            return 1;
        }
        folder = made = name;
    }

    sipp = std::make_unique<Sipp_Echo>();
    benchmark::RunSpecifiedBenchmarks();
    engine.reset();
    sipp.reset();
    print_figures();
    benchmark::Shutdown();
    if (!made.empty())
        std::filesystem::remove_all(made);
    return 0;
}
