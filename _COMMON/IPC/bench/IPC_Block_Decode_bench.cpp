// Encoding and decoding of the 100-entry blocks the client library fetches
// at log-on (speed dials and the address book), by the generated routines
// and by libtirpc's routines for the same wire format, in the same run.
// Ours run over the XRPC TCP stream (record marking included) on a memory
// transport, as a reply is decoded in the library; libtirpc's over its
// memory stream. Both decodes allocate what they decode and free it again.
// Prints the ratio of ours to libtirpc's for each, with its goal: 0.7 for a
// decode, 0.8 for the address book's encode; the speed dials' encode, three
// texts and two numbers an entry, is mostly the stream's own work and is to
// stay no slower than libtirpc's.

#include <rpc/xdr.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ESL_Object_Manager.h"
#include "IPC_ClientLists.h"
#include "Memory_Transport.h"
#include "XDR.h"
#include "XRPC_TCP_Stream.h"

namespace
{
using Bytes = std::vector<unsigned char>;
constexpr int block_entries = 100;

// ---- libtirpc's side: the same records as plain C structs ----------------

struct Tirpc_Id
{
    u_int box;
    int db;
};

bool_t xdr_tirpc_id(XDR* x, Tirpc_Id* id)
{
    return xdr_u_int(x, &id->box) && xdr_int(x, &id->db);
}

struct Tirpc_Speed_Dial
{
    int number;
    char* name;
    char* phone;
    char* sip;
    Tirpc_Id id;
};

bool_t xdr_tirpc_speed_dial(XDR* x, Tirpc_Speed_Dial* e)
{
    return xdr_int(x, &e->number) && xdr_string(x, &e->name, 32) && xdr_string(x, &e->phone, 32) &&
           xdr_string(x, &e->sip, 256) && xdr_tirpc_id(x, &e->id);
}

struct Tirpc_Speed_Dial_Block
{
    u_int count;
    Tirpc_Speed_Dial* entries;
};

bool_t xdr_tirpc_speed_dial_block(XDR* x, Tirpc_Speed_Dial_Block* b)
{
    return xdr_array(x, reinterpret_cast<char**>(&b->entries), &b->count, block_entries,
                     sizeof(Tirpc_Speed_Dial), reinterpret_cast<xdrproc_t>(xdr_tirpc_speed_dial));
}

struct Tirpc_Address_Book_Entry
{
    Tirpc_Id user;
    char* first;
    char* last;
    char* sip;
    char* phone;
    Tirpc_Id profile, adm_profile, op_profile;
    int home_system;
    bool_t visible[4];
    Tirpc_Id buddies[32];
    Tirpc_Id observers[32];
    u_int buddy_count, observer_count;
};

bool_t xdr_tirpc_address_book_entry(XDR* x, Tirpc_Address_Book_Entry* e)
{
    if (!(xdr_tirpc_id(x, &e->user) && xdr_string(x, &e->first, 32) && xdr_string(x, &e->last, 32) &&
          xdr_string(x, &e->sip, 256) && xdr_string(x, &e->phone, 32) && xdr_tirpc_id(x, &e->profile) &&
          xdr_tirpc_id(x, &e->adm_profile) && xdr_tirpc_id(x, &e->op_profile) && xdr_int(x, &e->home_system)))
        return false;
    for (bool_t& v : e->visible)
        if (!xdr_bool(x, &v))
            return false;
    return xdr_vector(x, reinterpret_cast<char*>(e->buddies), 32, sizeof(Tirpc_Id),
                      reinterpret_cast<xdrproc_t>(xdr_tirpc_id)) &&
           xdr_vector(x, reinterpret_cast<char*>(e->observers), 32, sizeof(Tirpc_Id),
                      reinterpret_cast<xdrproc_t>(xdr_tirpc_id)) &&
           xdr_u_int(x, &e->buddy_count) && xdr_u_int(x, &e->observer_count);
}

struct Tirpc_Address_Book_Block
{
    u_int count;
    Tirpc_Address_Book_Entry* entries;
};

bool_t xdr_tirpc_address_book_block(XDR* x, Tirpc_Address_Book_Block* b)
{
    return xdr_array(x, reinterpret_cast<char**>(&b->entries), &b->count, block_entries,
                     sizeof(Tirpc_Address_Book_Entry), reinterpret_cast<xdrproc_t>(xdr_tirpc_address_book_entry));
}

// ---- the blocks, as the stand-in PBX fills them ---------------------------

struct Texts
{
    std::vector<std::string> storage;
    char* add(std::string text)
    {
        storage.push_back(std::move(text));
        return storage.back().data();
    }
};

struct Speed_Dial_Data
{
    Speed_Dial_Data()
    {
        texts.storage.reserve(3 * block_entries);
        entries.resize(block_entries);
        for (int i = 0; i < block_entries; ++i)
        {
            SpeedDial& e = entries[static_cast<size_t>(i)];
            e.No = i + 1;
            e.Name = texts.add("Entry " + std::to_string(i + 1));
            e.Phone = texts.add(std::to_string(20001 + i));
            e.SIP_Address = texts.add("entry" + std::to_string(i + 1) + "@pbx.test");
            e.ID.boxID = 1;
            e.ID.dbID = 100001 + i;
        }
        block.entries.count = block_entries;
        block.entries.items = entries.data();
    }
    Texts texts;
    std::vector<SpeedDial> entries;
    IPC_Client::speed_dial_block block{};
};

struct Address_Book_Data
{
    Address_Book_Data()
    {
        texts.storage.reserve(4 * block_entries);
        entries.resize(block_entries);
        for (int i = 0; i < block_entries; ++i)
        {
            AddressBookEntry& e = entries[static_cast<size_t>(i)];
            e.User_ID.boxID = 1;
            e.User_ID.dbID = 1001 + i;
            e.Info_.First_Name = texts.add("First" + std::to_string(i));
            e.Info_.Last_Name = texts.add("Last" + std::to_string(i));
            e.Info_.SIPAddress = texts.add("user" + std::to_string(i) + "@pbx.test");
            e.Info_.BusinessPhone = texts.add(std::to_string(10000 + i));
            e.Info_.HomeSystem = 1;
            e.Info_.PresencePolicy_.VisibleByAll_ = true;
            for (DB_ID& id : e.BuddiesObservers_.Buddies)
                id.boxID = 1;
            for (DB_ID& id : e.BuddiesObservers_.Observers)
                id.boxID = 1;
        }
        block.entries.count = block_entries;
        block.entries.items = entries.data();
    }
    Texts texts;
    std::vector<AddressBookEntry> entries;
    IPC_Client::address_book_block block{};
};

// A transport that drops what is written.
class Null_Transport final : public XRPC_Transport
{
public:
    void close() override {}
    ESL_UINT32 read(void*, ESL_UINT32) override { throw std::logic_error("nothing to read"); }
    void read_exact(void*, ESL_UINT32) override { throw std::logic_error("nothing to read"); }
    void write(const void*, ESL_UINT32 count) override { written += count; }
    size_t written = 0;
};

// The record our stream writes for the block, and its data without the
// record marks (what libtirpc's memory stream reads).
template <class T> void record_of(int (*routine)(XDR_Stream*, T*), T& value, Bytes& record, Bytes& data)
{
    Memory_Transport t;
    {
        XRPC_TCP_Stream s(&t);
        routine(&s, &value);
        s.end_of_output();
    }
    record = t.written();
    data.clear();
    for (size_t at = 0; at < record.size();)
    {
        const ESL_UINT32 header = ESL_UINT32(record[at]) << 24 | ESL_UINT32(record[at + 1]) << 16 |
                                  ESL_UINT32(record[at + 2]) << 8 | record[at + 3];
        const size_t length = header & 0x7FFFFFFFu;
        data.insert(data.end(), record.begin() + static_cast<long>(at + 4),
                    record.begin() + static_cast<long>(at + 4 + length));
        at += 4 + length;
    }
}

template <class T, int (*Routine)(XDR_Stream*, T*)> void Decode_Ours(benchmark::State& state, T& value)
{
    Bytes record, data;
    record_of(Routine, value, record, data);
    Memory_Transport t;
    t.input = record;
    XRPC_TCP_Stream s(&t);
    s.set_op(XDR_Stream::DECODE);
    for (auto _ : state)
    {
        t.position = 0;
        T decoded{};
        Routine(&s, &decoded);
        s.end_of_input();
        benchmark::DoNotOptimize(decoded);
        XDR_Free(&decoded, XDR_Proc<T, Routine>);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

template <class T, int (*Routine)(XDR_Stream*, T*)> void Encode_Ours(benchmark::State& state, T& value)
{
    Null_Transport t;
    XRPC_TCP_Stream s(&t);
    for (auto _ : state)
    {
        s.set_op(XDR_Stream::ENCODE);
        Routine(&s, &value);
        s.end_of_output();
    }
    benchmark::DoNotOptimize(t.written);
    state.SetBytesProcessed(static_cast<int64_t>(t.written));
}

template <class C> void Decode_Tirpc(benchmark::State& state, xdrproc_t routine, Bytes data)
{
    for (auto _ : state)
    {
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(data.data()), static_cast<u_int>(data.size()), XDR_DECODE);
        C decoded{};
        if (!routine(&x, &decoded))
        {
            state.SkipWithError("libtirpc could not decode the block");
            break;
        }
        xdr_destroy(&x);
        benchmark::DoNotOptimize(decoded);
        xdr_free(routine, reinterpret_cast<char*>(&decoded));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

template <class C> void Encode_Tirpc(benchmark::State& state, xdrproc_t routine, Bytes data)
{
    // Decoded once from the same bytes, then encoded again and again.
    C value{};
    {
        XDR x;
        xdrmem_create(&x, reinterpret_cast<char*>(data.data()), static_cast<u_int>(data.size()), XDR_DECODE);
        if (!routine(&x, &value))
        {
            state.SkipWithError("libtirpc could not decode the block");
            return;
        }
        xdr_destroy(&x);
    }
    std::vector<char> buffer(data.size() + 64);
    for (auto _ : state)
    {
        XDR x;
        xdrmem_create(&x, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        if (!routine(&x, &value))
        {
            state.SkipWithError("libtirpc could not encode the block");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
        xdr_destroy(&x);
    }
    xdr_free(routine, reinterpret_cast<char*>(&value));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

Speed_Dial_Data& speed_dials()
{
    static Speed_Dial_Data data;
    return data;
}

Address_Book_Data& address_book()
{
    static Address_Book_Data data;
    return data;
}

Bytes data_of_speed_dials()
{
    Bytes record, data;
    record_of(IPC_Client::XDR_speed_dial_block, speed_dials().block, record, data);
    return data;
}

Bytes data_of_address_book()
{
    Bytes record, data;
    record_of(IPC_Client::XDR_address_book_block, address_book().block, record, data);
    return data;
}

void BM_Ours_Decode_Speed_Dials(benchmark::State& state)
{
    Decode_Ours<IPC_Client::speed_dial_block, IPC_Client::XDR_speed_dial_block>(state, speed_dials().block);
}
void BM_Tirpc_Decode_Speed_Dials(benchmark::State& state)
{
    Decode_Tirpc<Tirpc_Speed_Dial_Block>(state, reinterpret_cast<xdrproc_t>(xdr_tirpc_speed_dial_block),
                                         data_of_speed_dials());
}
void BM_Ours_Encode_Speed_Dials(benchmark::State& state)
{
    Encode_Ours<IPC_Client::speed_dial_block, IPC_Client::XDR_speed_dial_block>(state, speed_dials().block);
}
void BM_Tirpc_Encode_Speed_Dials(benchmark::State& state)
{
    Encode_Tirpc<Tirpc_Speed_Dial_Block>(state, reinterpret_cast<xdrproc_t>(xdr_tirpc_speed_dial_block),
                                         data_of_speed_dials());
}
void BM_Ours_Decode_Address_Book(benchmark::State& state)
{
    Decode_Ours<IPC_Client::address_book_block, IPC_Client::XDR_address_book_block>(state, address_book().block);
}
void BM_Tirpc_Decode_Address_Book(benchmark::State& state)
{
    Decode_Tirpc<Tirpc_Address_Book_Block>(state, reinterpret_cast<xdrproc_t>(xdr_tirpc_address_book_block),
                                           data_of_address_book());
}
void BM_Ours_Encode_Address_Book(benchmark::State& state)
{
    Encode_Ours<IPC_Client::address_book_block, IPC_Client::XDR_address_book_block>(state, address_book().block);
}
void BM_Tirpc_Encode_Address_Book(benchmark::State& state)
{
    Encode_Tirpc<Tirpc_Address_Book_Block>(state, reinterpret_cast<xdrproc_t>(xdr_tirpc_address_book_block),
                                           data_of_address_book());
}

BENCHMARK(BM_Ours_Decode_Speed_Dials);
BENCHMARK(BM_Tirpc_Decode_Speed_Dials);
BENCHMARK(BM_Ours_Encode_Speed_Dials);
BENCHMARK(BM_Tirpc_Encode_Speed_Dials);
BENCHMARK(BM_Ours_Decode_Address_Book);
BENCHMARK(BM_Tirpc_Decode_Address_Book);
BENCHMARK(BM_Ours_Encode_Address_Book);
BENCHMARK(BM_Tirpc_Encode_Address_Book);

class Ratio_Reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const std::string key = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[key] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration)
                times[key] = run.GetAdjustedCPUTime();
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

double goal_of(const std::string& block, const std::string& what)
{
    if (what == "Decode")
        return 0.7;
    return block == "Address_Book" ? 0.8 : 1.0;
}

} // namespace

int main(int argc, char** argv)
{
    ESL_Object_Manager::start();
    benchmark::Initialize(&argc, argv);
    Ratio_Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* block : {"Speed_Dials", "Address_Book"})
        for (const char* what : {"Decode", "Encode"})
        {
            const double ours = reporter.time_of(std::string("BM_Ours_") + what + "_" + block);
            const double theirs = reporter.time_of(std::string("BM_Tirpc_") + what + "_" + block);
            if (ours > 0 && theirs > 0)
                printf("ratio XDR %s %s, ours/libtirpc: %.2f (goal %.1f) (%.1f us against %.1f us)\n", what, block,
                       ours / theirs, goal_of(block, what), ours / 1000, theirs / 1000);
        }
    benchmark::Shutdown();
    ESL_Object_Manager::stop();
    return 0;
}
