#include "KPDispatchCall.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "KPEngineParts.h"
#include "KPH7phone.h"
#include "KPSipCallbackHost.h"

namespace KP
{
namespace
{

struct DispatchCallState
{
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> work;
    bool started = false;
    bool done = false;
    bool cancelled = false;
};

class DispatchCallTask final : public SipDispatchTask
{
public:
    explicit DispatchCallTask(std::shared_ptr<DispatchCallState> state) : state_(std::move(state)) {}
    void Run() override
    {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (state_->cancelled)
                return;
            state_->started = true;
        }
        try
        {
            state_->work();
        }
        catch (...)
        {
            finish();
            throw;
        }
        finish();
    }

private:
    void finish()
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->done = true;
        state_->changed.notify_all();
    }

    std::shared_ptr<DispatchCallState> state_;
};

} // namespace

bool RunOnDispatchThread(std::function<void()> work)
{
    ISessionManager* manager = KPH7phone::Instance().GetSessionManager();
    if (!manager)
        return false;
    auto state = std::make_shared<DispatchCallState>();
    state->work = std::move(work);
    manager->PostEvent(new DispatchCallTask(state), false);
    std::unique_lock<std::mutex> guard(state->lock);
    if (state->changed.wait_for(guard, std::chrono::seconds(30), [&] { return state->done; }))
        return true;
    if (!state->started)
    {
        state->cancelled = true;
        return false;
    }
    // Under way: it may use what the caller holds, so it is awaited.
    state->changed.wait(guard, [&] { return state->done; });
    return true;
}

} // namespace KP
