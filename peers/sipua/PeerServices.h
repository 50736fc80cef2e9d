#pragma once

// The three services the SIP toolkit asks of its host, for the test peer:
// datagrams out of one UDP socket (each one also written to a trace), and
// one-shot timers on a thread of their own. The timer thread calls a
// handler with the timer lock held; the lock is re-entrant, because a
// handler stops and starts timers.

#include "sdf/sdf_toolkit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PeerTrace
{
public:
    explicit PeerTrace(const std::string& path);
    ~PeerTrace();
    // One datagram: "sent" or "received", the other side, the bytes.
    void write(const char* direction, const std::string& ip, unsigned port, const char* data,
               size_t length);

private:
    std::mutex lock_;
    std::FILE* file_ = nullptr;
};

class PeerServices
{
public:
    PeerServices(Sdf_ty_socketId socket, PeerTrace* trace);
    ~PeerServices();
    // Starts the toolkit with these services; false when it would not start.
    bool start();
    // Stops the timer thread (dropping what still runs) and closes the toolkit.
    void stop();

private:
    struct Timer
    {
        std::chrono::steady_clock::time_point due;
        Sdf_ty_timerHandler handler;
        Sdf_st_txnContext* context;
        Sdf_st_txnKey* key;
    };

    static Sdf_ty_retVal send(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                              Sdf_st_transportAddr* destination, Sdf_ty_u8bit flags,
                              Sdf_st_error* err);
    static Sdf_ty_bool startTimer(Sdf_ty_u32bit duration, Sdf_ty_u8bit flag,
                                  Sdf_ty_timerHandler handler, Sdf_st_txnContext* context,
                                  Sdf_st_txnKey* key, Sdf_st_error* err);
    static Sdf_ty_bool stopTimer(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                                 Sdf_st_txnContext** stoppedContext, Sdf_st_error* err);
    static void resend(Sdf_st_eventContext* context);
    void run();

    Sdf_ty_socketId socket_;
    PeerTrace* trace_;
    std::recursive_mutex lock_;
    std::condition_variable_any wake_;
    std::vector<Timer> timers_;
    bool stopping_ = false;
    bool started_ = false;
    std::thread thread_;
};
