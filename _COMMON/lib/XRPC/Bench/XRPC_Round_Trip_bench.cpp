// An XRPC round trip over loopback (proxy, client, record marking, server
// thread, dispatcher, servant and back) against two others:
// - raw: a plain blocking-socket ping-pong of exactly XRPC's bytes, written
//   with nothing but the system calls, so the ratio is against the floor;
// - libtirpc: its own TCP client and server echoing the same string.
//
// Every thread of the process runs on one CPU (the first it may use, or
// --cpu=N): the client and server threads of a pair are then never woken
// across CPUs, whose cost on a virtual machine (tens of microseconds)
// would swamp what is measured. The three take turns within each
// repetition, in an order that rotates, and each printed ratio is the
// median over the repetitions of the ratio within one repetition, so the
// drift of a shared machine cancels out.
//
// Beside each ratio: the system calls per round trip, raw counted by the
// ping-pong itself and XRPC by the socket layer's counter
// (QvSocketSystemCalls). xrpc_syscall_check.sh checks both with strace.
//
// Options (before Google Benchmark's): --repetitions=N (300), --turn=N
// round trips per turn (20), --cpu=N. --count=KIND:SIZE:N makes N round
// trips of one kind (raw, xrpc, libtirpc) only and prints the count, for
// the strace check. Google Benchmark's own runs of the three follow when
// a --benchmark_filter is given.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Object_Manager.h"
#include "Memory_Transport.h"
#include "TCP_Socket.h"
#include "Tirpc_Echo.h"
#include "Winsock.h"
#include "XDR.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Client.h"
#include "XRPC_TCP_Server.h"
#include "XRPC_TCP_Socket_Adapter.h"
#include "XRPC_TCP_Stream.h"
#include "XRPC_Test_Interface.h"
#include "qvplatform/win_socket.h"
#include "xrpc_header.h"

namespace
{

const ESL_UINT32 loopback = 0x7F000001u;
using Clock = std::chrono::steady_clock;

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

// One client and one server of a kind, standing for the whole run.
class Pair
{
public:
    virtual ~Pair() = default;
    // One round trip; false when it failed.
    virtual bool round_trip() = 0;
    // System calls made so far, when the pair can count them; -1 otherwise.
    virtual long long system_calls() const { return -1; }
};

// XRPC's client over its socket adapter on one TCP socket: what any
// program's connection to an XRPC server is made of, without the client
// library's bookkeeping of calls in flight.
class TCP_Connection final
{
public:
    explicit TCP_Connection(ESL_UINT16 port) : socket_(0, 0, false), adapter_(&socket_), client_(&adapter_)
    {
        socket_.open(loopback, port);
    }
    XRPC_Connection* connection() { return &client_; }

private:
    TCP_Socket socket_;
    XRPC_TCP_Socket_Adapter adapter_;
    XRPC_TCP_Client client_;
};

class XRPC_Pair final : public Pair
{
public:
    explicit XRPC_Pair(const std::string& text) : text_(text)
    {
        const XRPC_Module_Def* defs[] = {&Test_Module_Def};
        server_ = XRPC_Create_TCP_Server(0, defs, 1);
        connection_ = std::make_unique<TCP_Connection>(server_->port());
        proxy_ = std::make_unique<Test_Interface_Proxy>(connection_->connection());
    }
    ~XRPC_Pair() override
    {
        proxy_.reset();
        connection_.reset();
        server_->destroy();
    }
    bool round_trip() override
    {
        char* result = proxy_->echo(text_.c_str());
        const bool good = result && strlen(result) == text_.size();
        XRPC_MemFree(result);
        return good;
    }
    long long system_calls() const override { return static_cast<long long>(QvSocketSystemCalls()); }

private:
    std::string text_;
    XRPC_Server_Handle* server_ = nullptr;
    std::unique_ptr<TCP_Connection> connection_;
    std::unique_ptr<Test_Interface_Proxy> proxy_;
};

// Blocking POSIX sockets, no project code: what a round trip of these
// bytes costs at least. It counts its own system calls.
class Raw_Pair final : public Pair
{
public:
    explicit Raw_Pair(const std::string& text)
    {
        wire_bytes(text, call_, reply_);
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("raw ping-pong: no listener");
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("raw ping-pong: no connection");
        served_ = accept(listener, nullptr, nullptr);
        close(listener);
        int one = 1;
        setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(served_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peer_ = std::thread([this] {
            std::vector<unsigned char> in(call_.size());
            while (receive_all(served_, in) && send_all(served_, reply_))
            {
            }
        });
    }
    ~Raw_Pair() override
    {
        shutdown(client_, SHUT_WR); // the peer's receive ends
        peer_.join();
        close(client_);
        close(served_);
    }
    bool round_trip() override
    {
        in_.resize(reply_.size());
        return send_all(client_, call_) && receive_all(client_, in_);
    }
    long long system_calls() const override { return calls_.load(std::memory_order_relaxed); }

private:
    bool send_all(int fd, const std::vector<unsigned char>& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            calls_.fetch_add(1, std::memory_order_relaxed);
            const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool receive_all(int fd, std::vector<unsigned char>& bytes)
    {
        for (size_t done = 0; done < bytes.size();)
        {
            calls_.fetch_add(1, std::memory_order_relaxed);
            const ssize_t n = recv(fd, bytes.data() + done, bytes.size() - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::vector<unsigned char> call_, reply_, in_;
    int client_ = -1;
    int served_ = -1;
    std::atomic<long long> calls_{0};
    std::thread peer_;
};

class Tirpc_Pair final : public Pair
{
public:
    explicit Tirpc_Pair(const std::string& text) : text_(text), client_(server_.port()) {}
    bool round_trip() override { return client_.echo(text_.c_str()) == static_cast<long>(text_.size()); }

private:
    std::string text_;
    Tirpc_Echo_Server server_;
    Tirpc_Echo_Client client_;
};

enum Kind
{
    raw,
    xrpc,
    libtirpc,
    kinds
};
const char* const kind_names[kinds] = {"raw", "xrpc", "libtirpc"};

std::unique_ptr<Pair> open_pair(Kind kind, const std::string& text)
{
    switch (kind)
    {
    case raw: return std::make_unique<Raw_Pair>(text);
    case xrpc: return std::make_unique<XRPC_Pair>(text);
    default: return std::make_unique<Tirpc_Pair>(text);
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Every thread made from here on inherits the mask: the servers' threads,
// the peers' and the benchmark's.
int pin_to_one_cpu(int wanted)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0)
        return -1;
    int cpu = wanted;
    if (cpu < 0)
        for (int i = 0; i < CPU_SETSIZE && cpu < 0; ++i)
            if (CPU_ISSET(i, &allowed))
                cpu = i;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0 ? cpu : -1;
}

struct Goal
{
    long size;
    double raw_goal;
};
const Goal goals[] = {{64, 1.2}, {1024, 1.2}, {16384, 1.5}};
const double tirpc_goal = 1.0;
const double calls_goal = 4;

// The paired measurement of one size: returns false when a round trip failed.
bool measure(long size, int repetitions, int turn)
{
    const std::string text(static_cast<size_t>(size), 'b');
    std::unique_ptr<Pair> pairs[kinds];
    for (int k = 0; k < kinds; ++k)
        pairs[k] = open_pair(static_cast<Kind>(k), text);
    // A first turn each, unmeasured: connections warm, servants made.
    for (auto& pair : pairs)
        for (int i = 0; i < turn; ++i)
            if (!pair->round_trip())
                return false;

    std::vector<double> times[kinds];
    std::vector<double> xrpc_to_raw, xrpc_to_tirpc;
    // A server thread may make its last call of a turn (the receive that
    // waits for the next request) while another kind has its turn: the
    // calls are counted over the whole run, from one quiet moment to the
    // next, not per turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    long long calls[kinds];
    for (int k = 0; k < kinds; ++k)
        calls[k] = pairs[k]->system_calls();
    const long long trips = static_cast<long long>(repetitions) * turn;
    for (int r = 0; r < repetitions; ++r)
    {
        double ns[kinds] = {};
        for (int j = 0; j < kinds; ++j)
        {
            const int k = (r + j) % kinds;
            Pair& pair = *pairs[k];
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < turn; ++i)
                if (!pair.round_trip())
                    return false;
            ns[k] = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / turn;
        }
        for (int k = 0; k < kinds; ++k)
            times[k].push_back(ns[k]);
        xrpc_to_raw.push_back(ns[xrpc] / ns[raw]);
        xrpc_to_tirpc.push_back(ns[xrpc] / ns[libtirpc]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int k = 0; k < kinds; ++k)
        calls[k] = pairs[k]->system_calls() - calls[k];
    double raw_goal = 0;
    for (const Goal& goal : goals)
        if (goal.size == size)
            raw_goal = goal.raw_goal;
    const double ratio_raw = median(xrpc_to_raw);
    const double ratio_tirpc = median(xrpc_to_tirpc);
    const double xrpc_calls = static_cast<double>(calls[xrpc]) / static_cast<double>(trips);
    const double raw_calls = static_cast<double>(calls[raw]) / static_cast<double>(trips);
    const bool met = (raw_goal == 0 || ratio_raw <= raw_goal) && ratio_tirpc <= tirpc_goal &&
                     xrpc_calls <= calls_goal + 0.005;
    printf("ratio at %5ld bytes: XRPC/raw %.2f (goal %.1f), XRPC/libtirpc %.2f (goal %.1f); "
           "system calls per round trip: XRPC %.3f (goal %.0f), raw %.3f; "
           "median us: raw %.1f, XRPC %.1f, libtirpc %.1f; %s\n",
           size, ratio_raw, raw_goal, ratio_tirpc, tirpc_goal, xrpc_calls, calls_goal, raw_calls,
           median(times[raw]) / 1000, median(times[xrpc]) / 1000, median(times[libtirpc]) / 1000,
           met ? "goals met" : "GOALS MISSED");
    return true;
}

// --count=KIND:SIZE:N
int count_only(const char* spec)
{
    char name[16] = {};
    long size = 0;
    long trips = 0;
    if (sscanf(spec, "%15[a-z]:%ld:%ld", name, &size, &trips) != 3 || size < 0 || trips < 0)
    {
        fprintf(stderr, "--count=KIND:SIZE:N, KIND raw, xrpc or libtirpc\n");
        return 2;
    }
    int kind = -1;
    for (int k = 0; k < kinds; ++k)
        if (strcmp(name, kind_names[k]) == 0)
            kind = k;
    if (kind < 0)
    {
        fprintf(stderr, "unknown kind %s\n", name);
        return 2;
    }
    std::unique_ptr<Pair> pair = open_pair(static_cast<Kind>(kind), std::string(static_cast<size_t>(size), 'b'));
    if (!pair->round_trip()) // the servant, the first allocations
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // see measure()
    const long long before = pair->system_calls();
    for (long i = 0; i < trips; ++i)
        if (!pair->round_trip())
            return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const long long counted = pair->system_calls() - before;
    if (before >= 0 && trips > 0) // libtirpc: strace's figure only
        printf("system calls per round trip: %.3f\n", static_cast<double>(counted) / static_cast<double>(trips));
    return 0;
}

void BM_Echo(benchmark::State& state, Kind kind)
{
    std::unique_ptr<Pair> pair = open_pair(kind, std::string(static_cast<size_t>(state.range(0)), 'b'));
    for (auto _ : state)
        if (!pair->round_trip())
        {
            state.SkipWithError("round trip failed");
            break;
        }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK_CAPTURE(BM_Echo, xrpc, xrpc)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();
BENCHMARK_CAPTURE(BM_Echo, raw, raw)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();
BENCHMARK_CAPTURE(BM_Echo, libtirpc, libtirpc)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();

bool take_option(const char* arg, const char* name, const char** value)
{
    const size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = arg + n + 1;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int repetitions = 300;
    int turn = 20;
    int cpu = -1;
    const char* count = nullptr;
    bool google_benchmark = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i)
    {
        const char* value = nullptr;
        if (take_option(argv[i], "--repetitions", &value))
            repetitions = std::max(1, atoi(value));
        else if (take_option(argv[i], "--turn", &value))
            turn = std::max(1, atoi(value));
        else if (take_option(argv[i], "--cpu", &value))
            cpu = atoi(value);
        else if (take_option(argv[i], "--count", &value))
            count = value;
        else
        {
            google_benchmark = google_benchmark || strncmp(argv[i], "--benchmark_filter", 18) == 0;
            rest.push_back(argv[i]);
        }
    }
    cpu = pin_to_one_cpu(cpu);
    ESL_Object_Manager::start();
    Winsock_Startup();
    int status = 0;
    if (count)
        status = count_only(count);
    else
    {
        printf("all threads on CPU %d; %d repetitions of %d round trips per kind and size\n", cpu, repetitions,
               turn);
        for (const Goal& goal : goals)
            if (!measure(goal.size, repetitions, turn))
            {
                printf("round trip at %ld bytes failed\n", goal.size);
                status = 1;
            }
        fflush(stdout);
        if (google_benchmark)
        {
            int rest_count = static_cast<int>(rest.size());
            benchmark::Initialize(&rest_count, rest.data());
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
        }
    }
    Winsock_Cleanup();
    ESL_Object_Manager::stop();
    return status;
}
