#include "RegistrySync.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qvregistry
{
namespace
{
using Clock = std::chrono::steady_clock;

// A batch of at most this many files and folders is synced one by one; a
// larger one (a first log-on makes and writes dozens of keys) with one
// syncfs per file system, which also covers every entry of every folder.
constexpr std::size_t k_one_by_one = 8;

void sync_path(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return; // deleted since: nothing left to keep
    fsync(fd);
    close(fd);
}

void sync_one_by_one(const std::set<std::string>& files, const std::set<std::string>& folders)
{
    // Files first: a folder entry naming a file whose data is not on disk
    // yet would be worse than no entry.
    for (const std::string& file : files)
        sync_path(file, 0);
    for (const std::string& folder : folders)
        sync_path(folder, O_DIRECTORY);
}

// One syncfs for each file system that holds a noted folder. Every written
// file's folder is noted with it, and a folder removed since had its parent
// noted, so the folders name every file system concerned.
void sync_file_systems(const std::set<std::string>& files, const std::set<std::string>& folders)
{
    std::vector<dev_t> done;
    for (const std::string& folder : folders)
    {
        const int fd = open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0)
            continue; // deleted since: its parent is noted too
        struct stat st{};
        const bool known = fstat(fd, &st) == 0;
        bool seen = false;
        for (dev_t device : done)
            seen = seen || (known && device == st.st_dev);
        if (!seen)
        {
            if (syncfs(fd) != 0)
            {
                // Refused (or not offered) by this file system: one by one.
                close(fd);
                sync_one_by_one(files, folders);
                return;
            }
            if (known)
                done.push_back(st.st_dev);
        }
        close(fd);
    }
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
        if (files.size() + folders.size() <= k_one_by_one)
            sync_one_by_one(files, folders);
        else
            sync_file_systems(files, folders);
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

} // namespace qvregistry
