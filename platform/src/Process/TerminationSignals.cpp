#include "qvplatform/termination_signals.h"

#include <atomic>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
const int Signals[] = {SIGINT, SIGTERM, SIGHUP};
int GPipe[2] = {-1, -1};
// Lock-free, so the handler may set it; read by any thread.
std::atomic<int> GCaught{0};
static_assert(std::atomic<int>::is_always_lock_free);

void restore_defaults()
{
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : Signals)
        sigaction(number, &action, nullptr);
}

// Async-signal-safe: write and sigaction only.
void on_signal(int number)
{
    const int saved = errno;
    GCaught.store(1, std::memory_order_relaxed);
    const unsigned char byte = static_cast<unsigned char>(number);
    if (GPipe[1] >= 0)
    {
        ssize_t written = write(GPipe[1], &byte, 1);
        (void)written; // a full pipe already holds a request
    }
    restore_defaults();
    errno = saved;
}
} // namespace

int QvOpenTerminationSignals(void)
{
    if (GPipe[0] >= 0)
        return GPipe[0];
    if (pipe2(GPipe, O_NONBLOCK | O_CLOEXEC) != 0)
    {
        GPipe[0] = GPipe[1] = -1;
        return -1;
    }
    struct sigaction action
    {
    };
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : Signals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : Signals)
        if (sigaction(number, &action, nullptr) != 0)
        {
            QvCloseTerminationSignals();
            return -1;
        }
    return GPipe[0];
}

int QvTakeTerminationSignals(void)
{
    if (GPipe[0] < 0)
        return 0;
    int count = 0;
    unsigned char bytes[16];
    ssize_t got = 0;
    while ((got = read(GPipe[0], bytes, sizeof(bytes))) > 0)
        count += static_cast<int>(got);
    return count;
}

int QvTerminationSignalCaught(void)
{
    return GCaught.load(std::memory_order_relaxed);
}

void QvCloseTerminationSignals(void)
{
    restore_defaults();
    GCaught.store(0, std::memory_order_relaxed);
    for (int& end : GPipe)
    {
        if (end >= 0)
            close(end);
        end = -1;
    }
}
