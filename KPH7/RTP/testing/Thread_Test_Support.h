#pragma once

// Helpers of the tests with threads that meet: a gate one thread waits at
// until another opens it, and a call on a thread of its own, each waited
// for within a limit.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace thread_test
{

// What no step of a test comes near.
constexpr std::chrono::seconds kLimit{10};

// A gate one thread waits at, within the limit, until another opens it.
class Gate
{
public:
    void Reach()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, kLimit, [this] { return open_; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, kLimit, [this] { return reached_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

// A call on a thread of its own, waited for within a limit. One that does
// not end (a failed test) is left to run, with what it shares with the
// test kept alive by its own reference.
class Running
{
public:
    explicit Running(std::function<void()> call)
    {
        std::promise<void> ended;
        ended_ = ended.get_future();
        thread_ = std::thread([call = std::move(call), ended = std::move(ended)]() mutable {
            call();
            ended.set_value();
        });
    }
    ~Running()
    {
        if (Done(std::chrono::milliseconds(0)))
            thread_.join();
        else
            thread_.detach();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool Done(std::chrono::milliseconds within = kLimit) { return ended_.wait_for(within) == std::future_status::ready; }
    std::thread::id Id() const { return thread_.get_id(); }

private:
    std::future<void> ended_;
    std::thread thread_;
};

} // namespace thread_test
