// An XRPC round trip over loopback (proxy, client, record marking, server
// thread, dispatcher, servant and back) against a raw TCP ping-pong of
// exactly the same bytes on the same socket layer, in the same run. Prints
// the ratio of the two for each argument size.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Object_Manager.h"
#include "Memory_Transport.h"
#include "Socket_Error.h"
#include "TCP_Socket.h"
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

void BM_Raw_TCP_Ping_Pong(benchmark::State& state)
{
    const std::string text(static_cast<size_t>(state.range(0)), 'b');
    std::vector<unsigned char> call, reply;
    wire_bytes(text, call, reply);

    TCP_Socket listener(0, loopback, false);
    listener.listen();
    TCP_Socket client(0, 0, false);
    client.open(loopback, listener.local_port());
    std::unique_ptr<TCP_Socket> served(listener.accept());
    std::thread peer([&] {
        std::vector<unsigned char> in(call.size());
        try
        {
            for (;;)
            {
                served->recv_exact(in.data(), static_cast<ESL_UINT32>(in.size()));
                served->send(reply.data(), static_cast<ESL_UINT32>(reply.size()));
            }
        }
        catch (const Socket_Error&)
        {
        }
    });
    std::vector<unsigned char> in(reply.size());
    for (auto _ : state)
    {
        client.send(call.data(), static_cast<ESL_UINT32>(call.size()));
        client.recv_exact(in.data(), static_cast<ESL_UINT32>(in.size()));
    }
    client.close();
    peer.join();
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_XRPC_Echo)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();
BENCHMARK(BM_Raw_TCP_Ping_Pong)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();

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
    for (const char* size : {"64", "1024", "16384"})
    {
        const double xrpc = reporter.time_of(std::string("BM_XRPC_Echo/") + size + "/real_time");
        const double raw = reporter.time_of(std::string("BM_Raw_TCP_Ping_Pong/") + size + "/real_time");
        if (xrpc > 0 && raw > 0)
            printf("ratio XRPC/raw at %5s bytes: %.2f\n", size, xrpc / raw);
    }
    benchmark::Shutdown();
    Winsock_Cleanup();
    ESL_Object_Manager::stop();
    return 0;
}
