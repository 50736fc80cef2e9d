// The client program's CPU time per second of an established softphone
// call against the same call placed by kph7host, in the same run: both
// load the engine, call sipp's echo on loopback ("127.0.0.1:<port>", G.711
// both ways) on ALSA's null device, and are measured over the same length
// once the call is connected. The program runs in this process,
// offscreen, logged on to the stand-in PBX and bound to the softphone,
// registered at kamailio, with the echo canceller off as kph7host's call
// has it; its figure is the process's CPU time without
// the waiting benchmark thread's. kph7host's is its process's CPU time
// (clock_getcpuclockid). Prints both medians and their ratio; the goal is
// at most 1.3 (the client adds only its thread hand-over and the session
// rows' refreshes).

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BoundState.h"
#include "CallsServices.h"
#include "ChildProcess.h"
#include "ClientState.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "Kamailio.h"
#include "QVUserInProcess.h"
#include "SessionList.h"
#include "UserPreferences.h"
#include "Sipp_Echo.h"

namespace
{
namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kCallLength(3000);
constexpr double kGoal = 1.3;

std::string folder;
std::unique_ptr<Sipp_Echo> sipp;
std::vector<double> host_figures, client_figures; // CPU seconds per second of call
std::string host_failure, client_failure;

double seconds_of(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return -1;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wall_seconds()
{
    return seconds_of(CLOCK_MONOTONIC);
}

std::string sipp_address()
{
    return "127.0.0.1:" + std::to_string(sipp->SipPort());
}

// kph7host as a copy of its own: the debug settings beside the built
// program log every step of the engine, which the client's engine does
// not do; without them both log alike.
std::string host_program()
{
    static const std::string copy = [] {
        const std::string path = folder + "/kph7host";
        std::error_code error;
        fs::copy_file(QV_KPH7HOST_PROGRAM, path, fs::copy_options::overwrite_existing, error);
        return error ? std::string(QV_KPH7HOST_PROGRAM) : path;
    }();
    return copy;
}

// One call of kph7host: its own process, its own ports, no registration.
// The script holds the connected call until the file appears.
bool host_call(double& figure, std::string& failure)
{
    static int count = 0;
    const std::string dir = folder + "/host" + std::to_string(++count);
    fs::create_directories(dir);
    const std::string release = dir + "/hang-up";
    std::ofstream(dir + "/kph7.cfg") << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                                     << "[SIP_CONFIG]\nDEVICE_ID=7001\nDISPLAY_NAME=Host\n"
                                     << "PHONE_SIP_PORT=" << FreeUdpPorts(1) << "\n"
                                     << "RTP_START_PORT=" << FreeUdpPorts(8) << "\n"
                                     << "PROXY_ADDR=127.0.0.1\nPROXY_PORT=" << sipp->SipPort()
                                     << "\nREGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n";
    std::ofstream(dir + "/host.script") << "init " << dir << "/kph7.cfg\n"
                                        << "call " << sipp_address() << "\n"
                                        << "await 6\n"
                                        << "wait-file " << release << "\n"
                                        << "hook 1\n"
                                        << "await 9\n"
                                        << "close\n";
    // The shell's first line is its process number, which kph7host takes
    // over.
    ChildProcess host(std::string("echo $$; ALSA_CONFIG_PATH='") + QV_ALSA_NULL_CONF + "' exec '" +
                      host_program() + (std::string("' '") + QV_KPH7_LIBRARY + "' '") + dir +
                      "/host.script' 2> '" + dir + "/host.log'");
    const pid_t pid = atoi(host.WaitForLine([](const std::string&) { return true; }).c_str());
    clockid_t clock{};
    bool ok = pid > 0 && clock_getcpuclockid(pid, &clock) == 0;
    if (!ok)
        failure = "kph7host did not start";
    else if (host.WaitFor("callback 6 line=1 result=2", 60).empty())
    {
        failure = "kph7host's call did not connect (" + dir + ")";
        ok = false;
    }
    if (ok)
    {
        const double cpu = seconds_of(clock), wall = wall_seconds();
        std::this_thread::sleep_for(kCallLength);
        const double cpu_end = seconds_of(clock), wall_end = wall_seconds();
        figure = (cpu_end - cpu) / (wall_end - wall);
        ok = cpu >= 0 && cpu_end >= cpu;
        if (!ok)
            failure = "kph7host's CPU clock unreadable";
    }
    std::ofstream(release) << "\n";
    if (host.WaitFor("closed", 60).empty() && pid > 0)
        kill(pid, SIGTERM);
    host.Wait();
    return ok;
}

// Program thread only.
int voice_sessions()
{
    TCallsServices* calls = InstalledCallsServices();
    if (calls == nullptr)
        return -1;
    int count = 0;
    TSessionList& list = calls->Sessions();
    for (int i = 0; i < list.GetCount(); ++i)
        count += list.GetItem(i)->GetKind() == skVoice;
    return count;
}

// Program thread only: the state of the first voice session, or -1.
int first_voice_state()
{
    TSessionList& list = InstalledCallsServices()->Sessions();
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i)->GetKind() == skVoice)
            return list.GetItem(i)->GetState();
    return -1;
}

// One call of the program, placed through its softphone as the phone stub
// places it; the benchmark runs on the program's script thread.
bool client_call(double& figure, std::string& failure)
{
    const std::string target = sipp_address();
    if (!OnProgramThread([&] {
             return InstalledCallsServices()->CurrentPhoneStub().MakeCall(QString::fromStdString(target),
                                                                           GetNullGroupId(), 0);
         }).value_or(false))
    {
        failure = "the program placed no call";
        return false;
    }
    if (!Eventually([] { return OnProgramThread([] { return first_voice_state(); }).value_or(-1) == ssConnected; },
                    60))
    {
        failure = "the program's call did not connect";
        return false;
    }
    const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID), own = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    const double wall = wall_seconds();
    std::this_thread::sleep_for(kCallLength);
    const double cpu_end = seconds_of(CLOCK_PROCESS_CPUTIME_ID), own_end = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    const double wall_end = wall_seconds();
    figure = ((cpu_end - cpu) - (own_end - own)) / (wall_end - wall);
    OnProgramThread([] {
        TSessionList& list = InstalledCallsServices()->Sessions();
        for (int i = 0; i < list.GetCount(); ++i)
            if (list.GetItem(i)->GetKind() == skVoice)
                return list.ExecuteCommand(*list.GetItem(i), Disc);
        return false;
    });
    if (!Eventually([] { return OnProgramThread([] { return voice_sessions(); }).value_or(-1) == 0; }, 60))
    {
        failure = "the program's call did not end";
        return false;
    }
    return true;
}

void BM_Kph7host_Call(benchmark::State& state)
{
    for (auto _ : state)
    {
        double figure = 0;
        if (!host_failure.empty() || !host_call(figure, host_failure))
        {
            state.SkipWithError(host_failure.c_str());
            break;
        }
        state.SetIterationTime(figure);
        host_figures.push_back(figure);
    }
}

void BM_Client_Call(benchmark::State& state)
{
    for (auto _ : state)
    {
        double figure = 0;
        if (!client_failure.empty() || !client_call(figure, client_failure))
        {
            state.SkipWithError(client_failure.c_str());
            break;
        }
        state.SetIterationTime(figure);
        client_figures.push_back(figure);
    }
}

// The figure is CPU seconds per second of call, given as manual time.
BENCHMARK(BM_Kph7host_Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Client_Call)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_figures()
{
    const char* what = "ratio softphone call, CPU time per second of call:";
    if (host_figures.empty() || client_figures.empty())
    {
        printf("%s not measured (kph7host: %s; client: %s)\n", what,
               host_figures.empty() ? (host_failure.empty() ? "did not run" : host_failure.c_str()) : "measured",
               client_figures.empty() ? (client_failure.empty() ? "did not run" : client_failure.c_str())
                                      : "measured");
        return;
    }
    const double host = median(host_figures), client = median(client_figures);
    printf("%s client/kph7host %.2f (goal %.1f); client %.1f ms/s, kph7host %.1f ms/s\n", what, client / host,
           kGoal, client * 1000, host * 1000);
}

// alice with the softphone's contact among her devices.
std::string write_fixture(unsigned engine_sip)
{
    const std::string path = folder + "/softphone.ini";
    std::ofstream(path) << "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n"
                           "[update]\naccept = 2.0.23\n[gate]\nsystem = 1\n"
                           "[user alice]\npassword = wonderland\nid = 101\nfirst = Alice\nlast = Archer\n"
                           "extension = 201\nsip = alice@pbx.test\nprofile = Standard\ngroup = 1\n"
                           "[device sip:alice@127.0.0.1:"
                        << engine_sip
                        << " Kovrin Windows Softphone]\nid = 301\nuser = alice\n"
                           "[group Sales]\nid = 1\n"
                           "[location Head office]\nid = 501\ntimezone = Europe/Berlin\ndefault = yes\n"
                           "[profile Standard]\nid = 701\n";
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    // Every sound device is ALSA's null device, for the program and the
    // host alike.
    setenv("ALSA_CONFIG_PATH", QV_ALSA_NULL_CONF, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The test environment (cmake/qv-test-env.sh) gives the program its
    // private roots.
    const char* tmp = getenv("QV_TEST_TMP");
    if (tmp == nullptr || *tmp == '\0' || getenv("XDG_DATA_HOME") == nullptr)
    {
        fprintf(stderr, "run under cmake/qv-test-env.sh\n");
        return 1;
    }
    folder = std::string(tmp) + "/qvuser_softphone_bench";
    fs::create_directories(folder);

    sipp = std::make_unique<Sipp_Echo>();
    const unsigned registrar_port = FreeUdpPorts(1), engine_sip = FreeUdpPorts(1), engine_rtp = FreeUdpPorts(8);
    Kamailio registrar(folder, registrar_port, "alice", "wonderland");
    // The keys the program does not write: the registrar's port, the
    // engine's own ports, registration through the proxy.
    const std::string config = std::string(getenv("XDG_DATA_HOME")) + "/Kovrin/Temp/alice.softphone.cfg";
    fs::create_directories(fs::path(config).parent_path());
    std::ofstream(config) << "[SIP_CONFIG]\nPROXY_PORT=" << registrar_port << "\nPHONE_SIP_PORT=" << engine_sip
                          << "\nRTP_START_PORT=" << engine_rtp
                          << "\nREGISTER_W_PROXY=Yes\nBACKUP_PROXY_ADDR=\nDISPLAY_NAME=Alice\n";
    const TTestStandIn stand_in(write_fixture(engine_sip), folder + "/pbx.journal");

    if (!sipp->Running())
        host_failure = client_failure = sipp->Failure();
    else if (!registrar.Running())
        client_failure = "kamailio did not start";

    TQVUserRun run;
    run.Script = [&] {
        if (client_failure.empty() && !Eventually([] { return LoggedIn(); }, 60))
            client_failure = "the program did not log on";
        // The engine's echo canceller is the user's choice, on by default;
        // kph7host's call runs without it, and so does the program's here,
        // so that both engines do the same work per frame and the figures
        // differ by what the program adds.
        if (client_failure.empty() && !OnProgramThread([] {
                                            TClientState::Instance().UserPreferences().Softphone().AEC = false;
                                            return true;
                                        }).value_or(false))
            client_failure = "the program's softphone preferences were not set";
        if (client_failure.empty() &&
            OnProgramThread([] { return InstalledCallsServices()->Bound().BindToSoftphone(); }, 150000)
                    .value_or(-1) != 0)
            client_failure = "the program did not bind to the softphone";
        if (client_failure.empty() &&
            !Eventually([] {
                return OnProgramThread([] { return InstalledCallsServices()->Bound().IsBoundDeviceActive(); })
                    .value_or(false);
            }, 60))
            client_failure = "the softphone did not register";
        benchmark::RunSpecifiedBenchmarks();
        if (client_failure.empty())
            OnProgramThread([] { return InstalledCallsServices()->Bound().CancelBindNow(); }, 60000);
    };
    RunQVUserInProcess(run);
    sipp.reset();
    registrar.Stop();
    print_figures();
    benchmark::Shutdown();
    return 0;
}
