/*
 * Links a plain function callback to a recorder object through one file-level pointer. The
 * constructor sets the pointer before it installs the callback, and the destructor restores the
 * default before it clears the pointer. The callback may run on another thread, so the lists it
 * fills are read under the same lock.
 */
#include "KSP_Callback_Recorder.h"

#include <chrono>

#include "KSP_Callbacks.h"

namespace KP
{
namespace
{
CallbackRecorder* current = nullptr;
}

CallbackRecorder::CallbackRecorder()
{
    current = this;
    SetAppCallback(&CallbackRecorder::callback);
}

CallbackRecorder::~CallbackRecorder()
{
    SetAppCallback(&DefaultAppCallback);
    current = nullptr;
    for (Ksp_cbParams* record : records_)
        Ksp_cbParams_Free_Clone(record);
}

int CallbackRecorder::callback(Ksp_cbParams* params)
{
    CallbackRecorder* self = current;
    // Runs outside the lock; if it throws, nothing is recorded or counted.
    if (self->on_callback)
        self->on_callback(params);
    Ksp_cbParams* record = self->clone ? KSP_CloneKspParams(params) : nullptr;
    std::lock_guard<std::mutex> guard(self->lock_);
    if (record)
        self->records_.push_back(record);
    // Added even without a clone, so WaitForCount counts callbacks rather than stored records.
    self->threads_.push_back(std::this_thread::get_id());
    self->changed_.notify_all();
    return 0;
}

std::vector<Ksp_cbParams*> CallbackRecorder::Records()
{
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
}

std::vector<Ksp_cbType> CallbackRecorder::Types()
{
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Ksp_cbType> types;
    for (Ksp_cbParams* record : records_)
        types.push_back(record->Type);
    return types;
}

std::vector<std::thread::id> CallbackRecorder::Threads()
{
    std::lock_guard<std::mutex> guard(lock_);
    return threads_;
}

bool CallbackRecorder::WaitForCount(size_t count)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return threads_.size() >= count; });
}

} // namespace KP
