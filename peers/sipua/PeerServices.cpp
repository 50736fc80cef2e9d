/*
 * Gives the toolkit its UDP sending and its one-shot timers, and runs the toolkit from start() to
 * stop(). The services are plain function pointers without an object argument, so start() leaves
 * the instance, socket and trace in globals, which allows one active instance at a time.
 * startTimer queues an entry and wakes run(), which sleeps until the earliest one is due, removes
 * it and calls its handler. A queued entry holds a reference to its key and its context, and
 * whoever takes it out of the list must release them or pass them on.
 */
#include "PeerServices.h"

#include "qvplatform/win_socket.h"

#include <algorithm>

namespace
{
PeerServices* g_services = nullptr;
Sdf_ty_socketId g_socket = -1;
PeerTrace* g_trace = nullptr;
} // namespace

PeerTrace::PeerTrace(const std::string& path)
{
    // Binary mode keeps the byte counts true, as no line ends are translated. With an empty path
    // or a failed open, file_ stays null and write() does nothing.
    if (!path.empty())
        file_ = std::fopen(path.c_str(), "wb");
}

PeerTrace::~PeerTrace()
{
    if (file_)
        std::fclose(file_);
}

void PeerTrace::write(const char* direction, const std::string& ip, unsigned port,
                      const char* data, size_t length)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!file_)
        return;
    // A header line with the byte count, so that a reader cuts exactly.
    std::fprintf(file_, "==== %s %s:%u %zu\n", direction, ip.c_str(), port, length);
    std::fwrite(data, 1, length, file_);
    // This newline is not in the count: a 5-byte datagram has 5 in its header and takes 6 bytes
    // here.
    std::fputs("\n", file_);
    std::fflush(file_);
}

PeerServices::PeerServices(Sdf_ty_socketId socket, PeerTrace* trace)
    : socket_(socket), trace_(trace)
{
}

PeerServices::~PeerServices()
{
    stop();
}

bool PeerServices::start()
{
    // Set before the toolkit starts, so that a service called during its start already finds them.
    g_services = this;
    g_socket = socket_;
    g_trace = trace_;
    Sdf_st_toolkitServices services{};
    services.sendToNetwork = send;
    services.startTimer = startTimer;
    services.stopTimer = stopTimer;
    services.resendToNetwork = resend;
    Sdf_st_error err{};
    if (!sdf_ivk_uaInitToolkit(&services, &err))
        return false;
    started_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PeerServices::stop()
{
    if (!started_)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Set under the lock, so that run() cannot miss the wake-up between testing the flag and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined with the lock released, because run() needs it to wake and leave its loop.
    thread_.join();
    std::vector<Timer> left;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        left.swap(timers_);
    }
    for (Timer& t : left)
    {
        sip_freeTxnKey(t.key);
        sip_freeTxnContext(t.context);
    }
    sdf_ivk_uaCloseToolkit();
    started_ = false;
    g_services = nullptr;
}

void PeerServices::run()
{
    std::unique_lock<std::recursive_mutex> guard(lock_);
    while (!stopping_)
    {
        if (timers_.empty())
        {
            wake_.wait(guard);
            continue;
        }
        auto next = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
        const auto due = next->due; // the vector may grow while this thread waits
        if (due > std::chrono::steady_clock::now())
        {
            // A timer started meanwhile ends the wait early, and the loop picks the minimum again:
            // with 500 ms left, a new 100 ms timer goes first.
            wake_.wait_until(guard, due);
            continue;
        }
        // Copied and erased before the call, since the handler may change the vector, or start a
        // timer with the same key, which startTimer would refuse as a duplicate.
        Timer t = *next;
        timers_.erase(next);
        t.handler(t.key, t.context); // under the timer lock, as the toolkit expects
        sip_freeTxnKey(t.key);
        sip_freeTxnContext(t.context);
    }
}

Sdf_ty_retVal PeerServices::send(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                                 Sdf_st_transportAddr* destination, Sdf_ty_u8bit flags,
                                 Sdf_st_error* err)
{
    if (!(flags & SDF_TRANSPORT_FLAG_UDP) || !destination)
    {
        err->errCode = Sdf_en_notSupportedError;
        return Sdf_co_fail;
    }
    const DWORD address = QvInetAddr(destination->dIpv4);
    if (address == INADDR_NONE_HOST ||
        QvSocketSendTo(static_cast<SOCKET>(g_socket), buffer, length, address,
                       destination->dPort) == SOCKET_ERROR)
    {
        err->errCode = Sdf_en_socketError;
        err->stkErrCode = WSAGetLastError();
        return Sdf_co_fail;
    }
    // Traced only once the send has succeeded.
    if (g_trace)
        g_trace->write("sent", destination->dIpv4, destination->dPort, buffer, length);
    err->errCode = Sdf_en_noUaError;
    return Sdf_co_success;
}

Sdf_ty_bool PeerServices::startTimer(Sdf_ty_u32bit duration, Sdf_ty_u8bit,
                                     Sdf_ty_timerHandler handler, Sdf_st_txnContext* context,
                                     Sdf_st_txnKey* key, Sdf_st_error* err)
{
    PeerServices* self = g_services;
    std::lock_guard<std::recursive_mutex> guard(self->lock_);
    for (Timer& t : self->timers_)
        if (sip_compareTxnKeys(t.key, key))
            return Sdf_co_false;
    sip_addRefTxnKey(key);
    sip_addRefTxnContext(context);
    self->timers_.push_back(
        {std::chrono::steady_clock::now() + std::chrono::milliseconds(duration), handler, context,
         key});
    self->wake_.notify_all();
    err->errCode = Sdf_en_noUaError;
    return Sdf_co_true;
}

Sdf_ty_bool PeerServices::stopTimer(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                                    Sdf_st_txnContext** stoppedContext, Sdf_st_error* err)
{
    PeerServices* self = g_services;
    std::lock_guard<std::recursive_mutex> guard(self->lock_);
    for (auto it = self->timers_.begin(); it != self->timers_.end(); ++it)
        if (sip_compareTxnKeys(it->key, key))
        {
            *stoppedKey = it->key;
            *stoppedContext = it->context;
            // The entry's references are not released here; they go to the caller with the two
            // pointers.
            self->timers_.erase(it);
            err->errCode = Sdf_en_noUaError;
            return Sdf_co_true;
        }
    err->errCode = Sdf_en_noExistError;
    return Sdf_co_false;
}

void PeerServices::resend(Sdf_st_eventContext* context)
{
    std::fputs("timeout\n", stdout);
    std::fflush(stdout);
    sdf_ivk_uaFreeEventContext(context);
}
