#include "WindowPublisher.h"

#include "MessageQueue.h"
#include "ProcessIdentity.h"
#include "WindowChannel.h"
#include "WindowDirectory.h"
#include "WindowRegistry.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

namespace qvwindow
{

namespace
{
struct PublisherState
{
    std::mutex lock; // taken before the window lock, never inside it
    uint64_t written_generation = 0;
    int32_t publishing_pid = 0; // 0 until the first list is written
    uint64_t start_time = 0;
    bool closed = false; // the process is exiting
};

PublisherState& state()
{
    static auto* publisher = new PublisherState;
    return *publisher;
}

std::string executable_path()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

void remove_at_exit()
{
    PublisherState& publisher = state();
    std::lock_guard<std::mutex> guard(publisher.lock);
    publisher.closed = true;
    const WindowDirectory* directory = WindowDirectory::process();
    // A child made by fork without exec inherits this handler but never
    // published anything of its own.
    if (directory == nullptr || publisher.publishing_pid != static_cast<int32_t>(getpid()))
        return;
    directory->remove(publisher.publishing_pid, publisher.start_time);
    unlink(directory->socket_path(publisher.publishing_pid, publisher.start_time).c_str());
}
} // namespace

void publish_windows()
{
    PublisherState& publisher = state();
    std::lock_guard<std::mutex> guard(publisher.lock);
    if (publisher.closed)
        return;
    const qvkernel::ProcessIdentity me = qvkernel::current_process();
    // A forked child's registry is a copy of its parent's windows, whose
    // threads it does not have: it publishes nothing.
    if (publisher.publishing_pid != 0 && publisher.publishing_pid != me.pid)
        return;
    ProcessWindows list;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> window_guard(window_lock());
        WindowRegistry& registry = WindowRegistry::instance();
        generation = registry.publication_generation();
        if (generation == publisher.written_generation)
            return;
        for (const auto& window : registry.top_level())
        {
            PublishedWindow entry;
            entry.handle = handle_value(window->handle);
            entry.thread_id = window->queue->thread_id();
            entry.instance = reinterpret_cast<uintptr_t>(window->instance);
            entry.class_name = window->window_class->name;
            entry.caption = window->caption;
            list.windows.push_back(std::move(entry));
        }
    }
    publisher.written_generation = generation;
    const WindowDirectory* directory = WindowDirectory::process();
    if (directory == nullptr)
        return;
    list.pid = me.pid;
    list.start_time = me.start_time;
    if (publisher.publishing_pid == 0)
    {
        if (list.windows.empty())
            return;
        // Without a socket the windows are still found, but messages to
        // them fail as to a window that is gone.
        start_listener(directory->socket_path(me.pid, me.start_time));
        publisher.publishing_pid = me.pid;
        publisher.start_time = me.start_time;
        atexit(remove_at_exit);
    }
    static const std::string* executable = new std::string(executable_path());
    list.executable = *executable;
    directory->write(list);
}

} // namespace qvwindow
