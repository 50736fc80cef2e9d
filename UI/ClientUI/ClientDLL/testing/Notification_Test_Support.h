#pragma once

// Test helpers for the notification servants: records with content made
// from a deterministic stream, their wire form for comparing two records,
// and a receiver window on a thread of its own that frees each clone it
// gets with the record's exported _Free_Clone.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ESL_Config.h"
#include "XDR_Stream.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

namespace notification_test
{

typedef std::vector<unsigned char> Wire;

// Decodes a record from units that are all unit (after the listed prefix)
// and bytes that are letters: small counts and lengths, so that every
// list, string and byte block gets content. The caller picks a unit (and
// the discriminants in the prefix) that every union of the record accepts.
class Sample_Stream final : public XDR_Stream
{
public:
    explicit Sample_Stream(ESL_UINT32 unit, std::vector<ESL_UINT32> prefix = {})
        : XDR_Stream(DECODE), unit_(unit), prefix_(std::move(prefix))
    {
    }
    void put_long(ESL_UINT32) override {}
    ESL_UINT32 get_long() override { return read_ < prefix_.size() ? prefix_[read_++] : unit_; }
    void put_bytes(const void*, ESL_UINT32) override {}
    void get_bytes(void* p, ESL_UINT32 count) override
    {
        unsigned char* bytes = static_cast<unsigned char*>(p);
        for (ESL_UINT32 i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>('a' + (next_++ % 26));
    }
    void end_of_input() override {}
    void end_of_output() override {}

private:
    ESL_UINT32 unit_;
    std::vector<ESL_UINT32> prefix_;
    size_t read_ = 0;
    ESL_UINT32 next_ = 0;
};

// Collects the wire form that a record's XDR routine writes.
class Encode_Stream final : public XDR_Stream
{
public:
    Encode_Stream() : XDR_Stream(ENCODE) {}
    void put_long(ESL_UINT32 value) override
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            wire.push_back(static_cast<unsigned char>(value >> shift));
    }
    ESL_UINT32 get_long() override { return 0; }
    void put_bytes(const void* p, ESL_UINT32 count) override
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(p);
        wire.insert(wire.end(), bytes, bytes + count);
    }
    void get_bytes(void*, ESL_UINT32) override {}
    void end_of_input() override {}
    void end_of_output() override {}

    Wire wire;
};

template <class T, int (*Routine)(XDR_Stream*, T*)> Wire Wire_Of(const T* record)
{
    Encode_Stream stream;
    Routine(&stream, const_cast<T*>(record));
    return stream.wire;
}

// What the receiver does with the LPARAM of one message id: read it into
// its wire form and free it. Messages without a handler keep their LPARAM
// as a plain value.
struct Clone_Handler
{
    std::function<Wire(LPARAM)> wire_of;
    std::function<void(LPARAM)> free_clone;
};

struct Received
{
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Wire wire; // of the clone, for messages with a handler
};

// The client program's receiver window, on its own thread with its own
// message loop. Every clone is read and freed once on that thread, and so
// is every clone still queued when the window goes.
class Receiver_Thread final
{
public:
    explicit Receiver_Thread(std::map<UINT, Clone_Handler> handlers)
        : handlers_(std::move(handlers))
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(10), [this] { return started_; });
    }
    ~Receiver_Thread() { stop(); }

    HWND window() const { return window_; }

    // Destroys the window and ends the thread; the handle stays known as
    // a window that is gone.
    void stop()
    {
        if (thread_.joinable())
        {
            PostThreadMessageA(thread_id_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }

    // Waits (bounded) until count messages have arrived.
    std::vector<Received> wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
        return received_;
    }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Receiver_Thread* self =
            reinterpret_cast<Receiver_Thread*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (!self || message < WM_APP)
            return DefWindowProcA(window, message, wParam, lParam);
        Received received{message, wParam, lParam, {}};
        auto handler = self->handlers_.find(message);
        if (handler != self->handlers_.end())
        {
            received.wire = handler->second.wire_of(lParam);
            handler->second.free_clone(lParam);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->received_.push_back(received);
        self->ready_.notify_all();
        return 0;
    }

    static void discarded(HWND, UINT message, WPARAM, LPARAM lParam, void* context)
    {
        Receiver_Thread* self = static_cast<Receiver_Thread*>(context);
        auto handler = self->handlers_.find(message);
        if (handler != self->handlers_.end())
            handler->second.free_clone(lParam);
    }

    void run()
    {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = &Receiver_Thread::procedure;
        window_class.lpszClassName = "TDLLMessageReceiverNotificationTest";
        RegisterClassA(&window_class);
        const HWND window = CreateWindowExA(0, window_class.lpszClassName, "", WS_OVERLAPPED, 0, 0,
                                            0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (window)
        {
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            QvSetWindowDiscardHook(window, &Receiver_Thread::discarded, this);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            thread_id_ = GetCurrentThreadId();
            window_ = window;
            started_ = true;
            ready_.notify_all();
        }
        if (window)
        {
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            DestroyWindow(window);
        }
        UnregisterClassA(window_class.lpszClassName, nullptr);
    }

    const std::map<UINT, Clone_Handler> handlers_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    bool started_ = false;
    HWND window_ = nullptr;
    DWORD thread_id_ = 0;
    std::vector<Received> received_;
};

} // namespace notification_test
