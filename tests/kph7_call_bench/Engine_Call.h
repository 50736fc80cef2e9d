#pragma once

// The softphone engine loaded by file name as the client program loads
// it, started on loopback (its own SIP and RTP ports, sipp as its proxy,
// nothing to register) and driven through its interface object: calls to
// "201" at sipp's echo, each let run for a while once connected and then
// hung up. The figure is the process's CPU time while the call is
// established, without the waiting benchmark thread's.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Thread_Times.h"

namespace IPC_SoftPhone_UI
{
class UI_To_SoftPhone;
}
struct Ksp_cbParams;

class Engine_Call
{
public:
    struct Result
    {
        bool ok = false;
        std::string failure;
        double cpu_seconds = 0;
        std::vector<Thread_Times::Share> threads; // where it went
    };

    // Loads and starts the engine; Failure() is empty when it runs.
    Engine_Call(const std::string& library, const std::string& folder, unsigned proxy_port);
    ~Engine_Call();
    Engine_Call(const Engine_Call&) = delete;
    Engine_Call& operator=(const Engine_Call&) = delete;

    const std::string& Failure() const { return failure_; }

    // One call: connect, let it run for the length, hang up and wait for
    // the line to be idle again.
    Result Run(std::chrono::milliseconds length);

private:
    static int OnCallback(Ksp_cbParams* params);
    void Took(int type, int result);
    // Waits (bounded) until a callback of the type came after `after`
    // callbacks of it; its result, or -1.
    int AwaitCallback(int type, int after, std::chrono::seconds limit);
    bool AwaitIdleLine(std::chrono::seconds limit);

    void* library_ = nullptr;
    IPC_SoftPhone_UI::UI_To_SoftPhone* phone_ = nullptr;
    bool started_ = false;
    std::string failure_;

    std::mutex lock_;
    std::condition_variable came_;
    int counts_[64] = {};  // guarded by lock_
    int results_[64] = {}; // the latest result of each type, guarded by lock_
};
