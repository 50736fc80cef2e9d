#pragma once

// The engine's three services for tests: a network that records what is
// sent, and timers on a fake clock that run when the test advances it,
// keyed and counted as the engine's timer service keeps them (a key that
// runs already is refused; stopping a timer that is not running gives
// Sdf_en_noExistError, 2012). The final time-out service records its event
// contexts. One instance at a time; it starts the toolkit and closes it.

#include "sdf/sdf_toolkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class FakeServices
{
public:
    struct Sent
    {
        uint64_t at;
        std::string text;
        std::string ip;
        uint16_t port;
    };
    struct TimeOut
    {
        uint64_t at;
        std::string data; // the event context's pData as text (the cloned app data)
    };

    FakeServices()
    {
        current() = this;
        Sdf_st_toolkitServices services{};
        services.sendToNetwork = send;
        services.startTimer = start;
        services.stopTimer = stop;
        services.resendToNetwork = resend;
        Sdf_st_error err{};
        EXPECT_TRUE(sdf_ivk_uaInitToolkit(&services, &err));
    }
    ~FakeServices()
    {
        sdf_ivk_uaCloseToolkit();
        for (Timer& t : timers)
            drop(t);
        timers.clear();
        sip_freeTxnKey(lastKey);
        current() = nullptr;
    }

    uint64_t now = 0;
    std::vector<Sent> sent;
    std::vector<TimeOut> timeouts;
    bool failSends = false;
    Sdf_st_txnKey* lastKey = nullptr; // of the last timer started (one reference)

    // Runs every timer due within ms, in order of their due times.
    void advance(uint64_t ms)
    {
        const uint64_t end = now + ms;
        for (;;)
        {
            std::unique_lock<std::recursive_mutex> guard(lock);
            size_t next = timers.size();
            for (size_t i = 0; i < timers.size(); ++i)
                if (timers[i].due <= end && (next == timers.size() || timers[i].due < timers[next].due))
                    next = i;
            if (next == timers.size())
                break;
            Timer t = timers[next];
            timers.erase(timers.begin() + static_cast<long>(next));
            now = t.due;
            // The engine calls the handler with its lock held (re-entrant).
            t.handler(t.key, t.context);
            drop(t);
        }
        std::lock_guard<std::recursive_mutex> guard(lock);
        now = end;
    }

    size_t running()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return timers.size();
    }
    size_t timeoutCount()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return timeouts.size();
    }

    // Send times of messages whose first line starts with prefix.
    std::vector<uint64_t> sendTimes(const std::string& prefix) const
    {
        std::vector<uint64_t> out;
        for (const Sent& s : sent)
            if (s.text.compare(0, prefix.size(), prefix) == 0)
                out.push_back(s.at);
        return out;
    }

private:
    struct Timer
    {
        uint64_t due;
        Sdf_ty_timerHandler handler;
        Sdf_st_txnContext* context;
        Sdf_st_txnKey* key;
    };
    std::recursive_mutex lock;
    std::vector<Timer> timers;

    static FakeServices*& current()
    {
        static FakeServices* instance = nullptr;
        return instance;
    }
    static void drop(Timer& t)
    {
        sip_freeTxnKey(t.key);
        sip_freeTxnContext(t.context);
    }

    static Sdf_ty_retVal send(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                              Sdf_st_transportAddr* destination, Sdf_ty_u8bit flags,
                              Sdf_st_error* err)
    {
        FakeServices* self = current();
        std::lock_guard<std::recursive_mutex> guard(self->lock);
        EXPECT_TRUE(flags & SDF_TRANSPORT_FLAG_UDP);
        if (self->failSends)
        {
            err->errCode = Sdf_en_socketError;
            return Sdf_co_fail;
        }
        self->sent.push_back({self->now, std::string(buffer, length), destination->dIpv4,
                              destination->dPort});
        return Sdf_co_success;
    }
    static Sdf_ty_bool start(Sdf_ty_u32bit duration, Sdf_ty_u8bit, Sdf_ty_timerHandler handler,
                             Sdf_st_txnContext* context, Sdf_st_txnKey* key, Sdf_st_error* err)
    {
        FakeServices* self = current();
        std::lock_guard<std::recursive_mutex> guard(self->lock);
        for (Timer& t : self->timers)
            if (sip_compareTxnKeys(t.key, key))
                return Sdf_co_false;
        sip_addRefTxnKey(key);
        sip_addRefTxnContext(context);
        sip_addRefTxnKey(key);
        sip_freeTxnKey(self->lastKey);
        self->lastKey = key;
        self->timers.push_back({self->now + duration, handler, context, key});
        err->errCode = Sdf_en_noUaError;
        return Sdf_co_true;
    }
    static Sdf_ty_bool stop(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                            Sdf_st_txnContext** stoppedContext, Sdf_st_error* err)
    {
        FakeServices* self = current();
        std::lock_guard<std::recursive_mutex> guard(self->lock);
        for (size_t i = 0; i < self->timers.size(); ++i)
            if (sip_compareTxnKeys(self->timers[i].key, key))
            {
                *stoppedKey = self->timers[i].key;
                *stoppedContext = self->timers[i].context;
                self->timers.erase(self->timers.begin() + static_cast<long>(i));
                err->errCode = Sdf_en_noUaError;
                return Sdf_co_true;
            }
        err->errCode = Sdf_en_noExistError;
        return Sdf_co_false;
    }
    static void resend(Sdf_st_eventContext* context)
    {
        FakeServices* self = current();
        std::lock_guard<std::recursive_mutex> guard(self->lock);
        self->timeouts.push_back(
            {self->now, context->pData ? static_cast<const char*>(context->pData) : ""});
        sdf_ivk_uaFreeEventContext(context);
    }
};
