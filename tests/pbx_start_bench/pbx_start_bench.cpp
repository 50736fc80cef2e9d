// The stand-in PBX's start, from the process start to its "ready" line,
// with a fixture of 5,000 and 50,000 users (and twice as many speed dials,
// as the log-on benchmark's), against what a plain INI reader needs to read
// the same file: the whole file read, cut into lines, trimmed, comments
// dropped, every section with its key and value strings kept. Wall time
// (manual time, one stand-in per iteration); prints the ratio of the start
// to the bare parse for each size (goal 2).
//
// Runs under cmake/qv-test-env.sh, which gives it a private root.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Stand_In_Pbx.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path Work()
{
    static const fs::path work = [] {
        const char* base = std::getenv("QV_TEST_TMP");
        fs::path path = fs::path(base ? base : "/tmp") / ("pbx_start_bench." + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return work;
}

// alice and users - 1 others, each with the settings the directory shows,
// and 2 * users speed dials.
const fs::path& Fixture(int users)
{
    static std::map<int, fs::path> written;
    auto found = written.find(users);
    if (found != written.end())
        return found->second;
    const fs::path path = Work() / ("fixture" + std::to_string(users) + ".ini");
    std::ofstream f(path);
    f << "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n[update]\naccept = 2.0.23\n"
         "[gate]\nsystem = 1\n"
         "[user alice]\npassword = wonderland\nid = 101\nfirst = Alice\nlast = Archer\nextension = 201\n"
         "sip = alice@pbx.test\nprofile = Standard\nvoicemail = 201\ngroup = 1\n";
    for (int i = 1; i < users; ++i)
        f << "[user user" << i << "]\npassword = pw" << i << "\nid = " << 1000 + i << "\nfirst = First" << i
          << "\nlast = Last" << i << "\nextension = " << 10000 + i << "\nsip = user" << i << "@pbx.test\n";
    f << "[group Sales]\nid = 1\n[service Operator]\nid = 401\ntype = 0\nextension = 100\n"
         "[location Head office]\nid = 501\ntimezone = Europe/Berlin\ndefault = yes\n";
    for (int i = 1; i <= 2 * users; ++i)
        f << "[speed_dial " << i << "]\nid = " << 100000 + i << "\nname = Entry " << i << "\nphone = " << 20000 + i
          << "\nsip = entry" << i << "@pbx.test\n";
    f << "[profile Standard]\nid = 701\n";
    f.close();
    return written.emplace(users, path).first->second;
}

// ---- the bare parse: a plain INI reader ------------------------------------

struct Ini_Section
{
    std::string name;
    std::vector<std::pair<std::string, std::string>> settings;
};

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::vector<Ini_Section> Read_Ini(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Ini_Section> sections;
    std::string_view rest(text);
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        for (size_t at = 0; at < line.size(); ++at)
            if (line[at] == '#' || line[at] == ';')
            {
                line = line.substr(0, at);
                break;
            }
        line = Trimmed(line);
        if (line.empty())
            continue;
        if (line.front() == '[' && line.back() == ']')
        {
            sections.push_back(Ini_Section{std::string(Trimmed(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || sections.empty())
            throw std::runtime_error("bad fixture line");
        sections.back().settings.emplace_back(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)));
    }
    return sections;
}

void BM_Bare_Parse(benchmark::State& state)
{
    const fs::path& path = Fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const auto start = Clock::now();
        std::vector<Ini_Section> sections = Read_Ini(path);
        benchmark::DoNotOptimize(sections.data());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_Stand_In_Start(benchmark::State& state)
{
    const fs::path& path = Fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        const auto start = Clock::now();
        Stand_In_Pbx pbx(Stand_In_Pbx::Options{QV_PBX_PROGRAM, path.string(), std::string()});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (pbx.stop() != 0)
            state.SkipWithError("the stand-in did not end cleanly");
    }
}

BENCHMARK(BM_Bare_Parse)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stand_In_Start)->Arg(5000)->Arg(50000)->UseManualTime()->Unit(benchmark::kMillisecond);

class Ratio_Reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const std::string name = run.run_name.function_name;
            const std::string size = run.run_name.args;
            times[name][size] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<std::string, double>> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [size, start] : reporter.times["BM_Stand_In_Start"])
    {
        const double parse = reporter.times["BM_Bare_Parse"][size];
        if (start > 0 && parse > 0)
            std::printf("ratio stand-in start / bare parse, %s users: %.2f (goal 2) (%.1f ms against %.1f ms)\n",
                        size.c_str(), start / parse, start, parse);
    }
    benchmark::Shutdown();
    fs::remove_all(Work());
    return 0;
}
