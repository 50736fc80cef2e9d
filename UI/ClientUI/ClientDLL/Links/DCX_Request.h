#pragma once

// One request of the companion application to the client program: the
// request block (DCX_Request_Block) with a new auto-reset event, posted to
// the receiver window as DLLMSG_DCX_REQUEST, then a wait for the program's
// answer of at most 300000 ms (QV_CLC_DCX_REQUEST_TIMEOUT_MS shortens it
// for tests; its thread's stop also ends the wait).
//
// The block, its event and the argument record (moved out of the
// skeleton's into a clone) are shared between the request and the client
// program: a request that stops waiting hands the program's reference to
// DCX_Late_Answers, which keeps it until the program has set the event (or
// the library stops), so a late answer always writes into live memory and
// is discarded. A request whose event cannot be made, or whose post fails,
// fails at once; nothing else ever sees its block.
//
// One object per servant call, on the calling connection's thread.

#include <atomic>
#include <vector>

#include "DCX_Request_Block.h"
#include "ESL_Config.h"
#include "ESL_Thread_Mutex.h"
#include "IPC_DCX.h"
#include "qvplatform/win_types.h"

template <class T> class ESL_Singleton;

// The 300000 ms a request waits, or the test's QV_CLC_DCX_REQUEST_TIMEOUT_MS.
DWORD DCX_Request_Timeout_Ms();

// What the request shares with the client program, with counted
// references: the waiting request holds one, the program another from the
// post until its answer has been seen. The last release deletes it.
class DCX_Shared_Request final
{
public:
    // With one reference.
    DCX_Shared_Request() = default;

    void add_reference() { references_.fetch_add(1); }
    void release();

    DCX_Shared_Request(const DCX_Shared_Request&) = delete;
    DCX_Shared_Request& operator=(const DCX_Shared_Request&) = delete;

    DCX_Request_Block block{};
    HANDLE event = nullptr;
    IPC_DCX2UI::cparm* argument = nullptr;

private:
    ~DCX_Shared_Request(); // closes the event, frees the argument clone

    std::atomic<int> references_{1};
};

class DCX_Request final
{
public:
    // argument: the servant's decoded record; its contents move into the
    // request when it is posted (the record is left empty).
    DCX_Request(ESL_UINT32 kind, IPC_DCX2UI::cparm* argument);
    ~DCX_Request();

    DCX_Request(const DCX_Request&) = delete;
    DCX_Request& operator=(const DCX_Request&) = delete;

    // Posts and waits; true when the client program answered in time.
    bool ask();

    // The answer fields; read after ask() answered true.
    ESL_INT32 number() const { return shared_->block.number; }
    bool yes_no() const { return shared_->block.yes_no != 0; }
    // The text answer (at most 255 characters) as an XRPC heap string.
    char* text() const;

private:
    bool post();

    DCX_Shared_Request* shared_; // the request's own reference
    IPC_DCX2UI::cparm* argument_;
};

// The requests that stopped waiting while the client program still holds
// their block. Each is dropped once its event has been set: looked at
// whenever another one comes. The rest go when the object manager stops.
class DCX_Late_Answers final
{
public:
    static DCX_Late_Answers* instance();

    // Takes over the program's reference of the request.
    void keep(DCX_Shared_Request* request);
    // How many are kept; for tests.
    size_t count();

    DCX_Late_Answers(const DCX_Late_Answers&) = delete;
    DCX_Late_Answers& operator=(const DCX_Late_Answers&) = delete;

private:
    friend class ESL_Singleton<DCX_Late_Answers>;
    DCX_Late_Answers() = default;
    ~DCX_Late_Answers();

    void drop_answered(); // under lock_

    ESL_Thread_Mutex lock_; // guards kept_
    std::vector<DCX_Shared_Request*> kept_;
};
