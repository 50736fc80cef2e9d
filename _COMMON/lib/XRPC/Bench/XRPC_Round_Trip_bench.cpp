// An XRPC round trip over loopback (proxy, client, record marking, server
// thread, dispatcher, servant and back) against two others in the same run:
// - raw: a plain blocking-socket ping-pong of exactly XRPC's bytes, written
//   with nothing but the system calls, so the ratio is against the floor;
// - libtirpc: its own TCP client and server echoing the same string.
// Prints the ratios of XRPC to each for every argument size.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Object_Manager.h"
#include "Memory_Transport.h"
#include "Tirpc_Echo.h"
#include "WinTCPClientConnection.h"
#include "Winsock.h"
#include "XDR.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Server.h"
#include "XRPC_TCP_Stream.h"
#include "XRPC_Test_Interface.h"
#include "xrpc_header.h"

namespace
{

const ESL_UINT32 loopback = 0x7F000001u;

// The bytes XRPC puts on the wire for an echo of `text`: the call record
// and the reply record.
void wire_bytes(const std::string& text, std::vector<unsigned char>& call, std::vector<unsigned char>& reply)
{
    char* p = const_cast<char*>(text.c_str());
    {
        Memory_Transport t;
        XRPC_TCP_Stream s(&t);
        xrpc_header h{1, XRPC_CALL, {TEST_ECHO_ID}, TEST_HASH};
        XDR_xrpc_header(&s, &h);
        XDR_test_echo_arg(&s, &p);
        s.end_of_output();
        call = t.written();
    }
    {
        Memory_Transport t;
        XRPC_TCP_Stream s(&t);
        xrpc_header h{};
        h.xid = 1;
        h.type = XRPC_REPLY;
        h.status = SUCCESS;
        XDR_xrpc_header(&s, &h);
        XDR_test_echo_result(&s, &p);
        s.end_of_output();
        reply = t.written();
    }
}

void BM_XRPC_Echo(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'b');
    const XRPC_Module_Def* defs[] = {&Test_Module_Def};
    XRPC_Server_Handle* server = XRPC_Create_TCP_Server(0, defs, 1);
    {
        WinTCPClientConnection connection(loopback, server->port(), false);
        Test_Interface_Proxy proxy(&connection);
        for (auto _ : state)
        {
            char* result = proxy.echo(text.c_str());
            benchmark::DoNotOptimize(result);
            XRPC_MemFree(result);
        }
    }
    server->destroy();
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// Blocking POSIX sockets, no project code: what a round trip of these
// bytes costs at least.
class Raw_Pair
{
public:
    Raw_Pair()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("raw ping-pong: no listener");
        client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("raw ping-pong: no connection");
        served = accept(listener, nullptr, nullptr);
        close(listener);
        int one = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(served, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Raw_Pair()
    {
        close(client);
        close(served);
    }
    static bool send_all(int fd, const std::vector<unsigned char>& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    static bool receive_all(int fd, std::vector<unsigned char>& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            const ssize_t n = recv(fd, bytes.data() + done, bytes.size() - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    int client = -1;
    int served = -1;
};

void BM_Raw_TCP_Ping_Pong(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'b');
    std::vector<unsigned char> call, reply;
    wire_bytes(text, call, reply);

    Raw_Pair pair;
    std::thread peer([&] {
        std::vector<unsigned char> in(call.size());
        while (Raw_Pair::receive_all(pair.served, in) && Raw_Pair::send_all(pair.served, reply))
        {
        }
    });
    std::vector<unsigned char> in(reply.size());
    for (auto _ : state)
    {
        if (!Raw_Pair::send_all(pair.client, call) || !Raw_Pair::receive_all(pair.client, in))
        {
            state.SkipWithError("raw ping-pong failed");
            break;
        }
    }
    shutdown(pair.client, SHUT_WR); // the peer's receive ends
    peer.join();
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_Tirpc_Echo(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'b');
    Tirpc_Echo_Server server;
    {
        Tirpc_Echo_Client client(server.port());
        for (auto _ : state)
        {
            if (client.echo(text.c_str()) != state.range(0))
            {
                state.SkipWithError("libtirpc echo failed");
                break;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_XRPC_Echo)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();
BENCHMARK(BM_Raw_TCP_Ping_Pong)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();
BENCHMARK(BM_Tirpc_Echo)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();

// Keeps the real time per iteration of every run for the ratios.
class Ratio_Reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median wins over single runs.
        for (const Run& run : runs)
        {
            const std::string key = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[key] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                times[key] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time_of(const std::string& key) const
    {
        auto m = medians.find(key);
        if (m != medians.end())
            return m->second;
        auto t = times.find(key);
        return t != times.end() ? t->second : 0;
    }
    std::map<std::string, double> times, medians;
};

} // namespace

int main(int argc, char** argv)
{
    ESL_Object_Manager::start();
    Winsock_Startup();
    benchmark::Initialize(&argc, argv);
    Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Goals: XRPC at most 1.2x raw at 64 B and 1 KiB, 1.5x at 16 KiB, and
    // faster than libtirpc at every size.
    const struct
    {
        const char* size;
        double raw_goal;
    } sizes[] = {{"64", 1.2}, {"1024", 1.2}, {"16384", 1.5}};
    for (const auto& size : sizes)
    {
        const std::string suffix = std::string("/") + size.size + "/real_time";
        const double xrpc = reporter.time_of("BM_XRPC_Echo" + suffix);
        const double raw = reporter.time_of("BM_Raw_TCP_Ping_Pong" + suffix);
        const double tirpc = reporter.time_of("BM_Tirpc_Echo" + suffix);
        if (xrpc > 0 && raw > 0 && tirpc > 0)
            printf("ratio at %5s bytes: XRPC/raw %.2f (goal %.1f), XRPC/libtirpc %.2f (goal < 1); "
                   "raw %.1f us, XRPC %.1f us, libtirpc %.1f us\n",
                   size.size, xrpc / raw, size.raw_goal, xrpc / tirpc, raw / 1000, xrpc / 1000, tirpc / 1000);
    }
    benchmark::Shutdown();
    Winsock_Cleanup();
    ESL_Object_Manager::stop();
    return 0;
}
