#include "RegistrySync.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace qvregistry
{
namespace
{
using Clock = std::chrono::steady_clock;

std::mutex observer_lock;
void (*observer)(const std::string&) = nullptr;

void sync_path(const std::string& path, int flags)
{
    {
        std::lock_guard<std::mutex> guard(observer_lock);
        if (observer != nullptr)
            observer(path);
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return; // deleted since: nothing left to keep
    fsync(fd);
    close(fd);
}

// Each file and folder on its own, however many: syncfs would be one call,
// but it writes out every dirty page of the whole file system, other
// programs' included, and on a busy disk takes far longer than the few
// small files the registry wrote.
void sync_one_by_one(const std::set<std::string>& files, const std::set<std::string>& folders)
{
    // Files first: a folder entry naming a file whose data is not on disk
    // yet would be worse than no entry.
    for (const std::string& file : files)
        sync_path(file, 0);
    for (const std::string& folder : folders)
        sync_path(folder, O_DIRECTORY);
}

// One per process, never destroyed: the quiet-time thread and the exit
// handler may still use it while static objects are torn down.
class Batch final
{
public:
    static Batch& instance()
    {
        static Batch* batch = [] {
            Batch* made = new Batch;
            pthread_atfork(&Batch::before_fork, &Batch::after_fork_parent, &Batch::after_fork_child);
            atexit(&Batch::at_exit);
            return made;
        }();
        return *batch;
    }

    void note(const std::string* file, const std::string& folder)
    {
        std::lock_guard<std::mutex> guard(state_);
        if (file != nullptr)
            files_.insert(*file);
        folders_.insert(folder);
        last_change_ = Clock::now();
        if (!timer_running_)
        {
            timer_running_ = true;
            std::thread([this] { run_timer(); }).detach();
        }
        wake_.notify_one();
    }

    void flush()
    {
        // One batch at a time, so a flush also waits for a batch the timer
        // has already taken out of the sets.
        std::lock_guard<std::mutex> one_batch(syncing_);
        std::set<std::string> files, folders;
        {
            std::lock_guard<std::mutex> guard(state_);
            files.swap(files_);
            folders.swap(folders_);
        }
        sync_one_by_one(files, folders);
    }

    std::size_t pending()
    {
        std::lock_guard<std::mutex> guard(state_);
        return files_.size() + folders_.size();
    }

    void set_quiet(std::chrono::milliseconds quiet)
    {
        std::lock_guard<std::mutex> guard(state_);
        quiet_ = quiet;
        wake_.notify_one();
    }

private:
    void run_timer()
    {
        std::unique_lock<std::mutex> lock(state_);
        for (;;)
        {
            if (files_.empty() && folders_.empty())
            {
                wake_.wait(lock);
                continue;
            }
            const Clock::time_point due = last_change_ + quiet_;
            if (Clock::now() < due)
            {
                wake_.wait_until(lock, due);
                continue;
            }
            lock.unlock();
            flush();
            lock.lock();
        }
    }

    static void at_exit() { instance().flush(); }

    // The child must not inherit a lock held by another thread, and has no
    // timer thread: it starts one when it writes.
    static void before_fork()
    {
        Batch& b = instance();
        b.syncing_.lock();
        b.state_.lock();
    }
    static void after_fork_parent()
    {
        Batch& b = instance();
        b.state_.unlock();
        b.syncing_.unlock();
    }
    static void after_fork_child()
    {
        Batch& b = instance();
        b.files_.clear();
        b.folders_.clear();
        b.timer_running_ = false;
        b.state_.unlock();
        b.syncing_.unlock();
    }

    std::mutex syncing_;                 // held through a batch's fsync calls
    std::mutex state_;                   // guards everything below
    std::condition_variable wake_;
    std::set<std::string> files_, folders_;
    Clock::time_point last_change_;
    std::chrono::milliseconds quiet_{1000};
    bool timer_running_ = false;
};
} // namespace

void note_written(const std::string& file, const std::string& folder)
{
    Batch::instance().note(&file, folder);
}

void note_folder_changed(const std::string& folder)
{
    Batch::instance().note(nullptr, folder);
}

void flush_pending()
{
    Batch::instance().flush();
}

std::size_t pending_count()
{
    return Batch::instance().pending();
}

void set_quiet_time(std::chrono::milliseconds quiet)
{
    Batch::instance().set_quiet(quiet);
}

void set_sync_observer(void (*seen)(const std::string& path))
{
    std::lock_guard<std::mutex> guard(observer_lock);
    observer = seen;
}

} // namespace qvregistry
