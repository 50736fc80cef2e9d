#pragma once

// A small hand-written XRPC interface for tests and the benchmark, in the
// shape the generator gives real ones: module 0x10, interface 1, two
// members: 1 `echo` (str<32768> -> str<>) and 2 `notify` (u32, one-way).

#include <atomic>

#include "ESL_Event.h"
#include "XRPC_Dispatcher.h"
#include "XRPC_Interface.h"

const ESL_UINT32 TEST_MODULE = 0x10;
const ESL_UINT32 TEST_INTERFACE = 1;
const ESL_UINT32 TEST_HASH = 0x5EC7E571u;
const ESL_UINT32 TEST_ECHO_MAX = 32768;
const ESL_UINT32 TEST_ECHO_ID = 0x10010001u;
const ESL_UINT32 TEST_NOTIFY_ID = 0x10010102u;

int XDR_test_echo_arg(XDR_Stream* s, char** p);    // str<32768>
int XDR_test_echo_result(XDR_Stream* s, char** p); // str<>

class Test_Interface : public XRPC_Interface
{
public:
    // Returns an XRPC block the caller frees with XRPC_MemFree.
    virtual char* echo(const char* text) = 0;
    virtual void notify(ESL_UINT32 value) = 0;
};

class Test_Interface_Proxy final : public Test_Interface
{
public:
    explicit Test_Interface_Proxy(XRPC_Connection* connection) : connection_(connection) {}
    ~Test_Interface_Proxy() override { connection_->on_release(); }
    void on_release() override {}
    char* echo(const char* text) override;
    void notify(ESL_UINT32 value) override;

private:
    XRPC_Connection* connection_;
};

// The servant a server connection creates; counts what happens to it.
class Test_Servant final : public Test_Interface
{
public:
    Test_Servant() { ++created; }
    void on_release() override
    {
        ++released;
        delete this;
    }
    char* echo(const char* text) override;
    void notify(ESL_UINT32 value) override;

    static std::atomic<int> created;
    static std::atomic<int> released;
    static std::atomic<ESL_UINT32> last_notify;
    static ESL_Event* notified; // set after each notify when not null
};

extern const XRPC_Module_Def Test_Module_Def;
