#pragma once

// For tests: installs itself as the application callback for its
// lifetime and keeps a clone of every record it gets, as the client
// program does (KSP_CloneKspParams, freed with Ksp_cbParams_Free_Clone
// when the recorder goes). One at a time.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "IPC_SoftPhone_UI.h"

namespace KP
{

class CallbackRecorder final
{
public:
    CallbackRecorder();
    ~CallbackRecorder();
    CallbackRecorder(const CallbackRecorder&) = delete;
    CallbackRecorder& operator=(const CallbackRecorder&) = delete;

    // The clones so far (owned by the recorder).
    std::vector<Ksp_cbParams*> Records();
    std::vector<Ksp_cbType> Types();
    // Until count records came; false after 20 s.
    bool WaitForCount(size_t count);
    // The threads the callbacks ran on, in order.
    std::vector<std::thread::id> Threads();

    // Runs inside the callback before the record is taken over.
    std::function<void(Ksp_cbParams*)> on_callback;
    // Off: the record is left to the raiser.
    bool clone = true;

private:
    static int callback(Ksp_cbParams* params);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Ksp_cbParams*> records_;
    std::vector<std::thread::id> threads_;
};

} // namespace KP
