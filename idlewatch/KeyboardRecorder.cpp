#include "KeyboardRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// How long the server may take to start or end a recording (it answers in
// milliseconds; a loaded machine gets plenty).
constexpr std::chrono::seconds k_server_answer{10};

// A broken connection (the server went away) calls the process's Xlib
// I/O error handler; Xlib's own default one prints and ends the process,
// as it ends every Xlib program of that display. Where the program has
// installed one that returns, the connection's exit handler would still
// end the process: this one returns, so the recording's calls fail and its
// thread ends instead.
void KeepProcessOnBrokenConnection(Display*, void*) {}

Display* OpenConnection()
{
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr)
        XSetIOErrorExitHandler(display, &KeepProcessOnBrokenConnection, nullptr);
    return display;
}
} // namespace

TRecordKind KindOfRecord(int category, const unsigned char* data, unsigned long length_in_words)
{
    if (category == XRecordStartOfData)
        return TRecordKind::StartOfData;
    if (category != XRecordFromServer || data == nullptr || length_in_words == 0)
        return TRecordKind::Other;
    // The first byte of an event is its type; the top bit marks one sent
    // by a client (SendEvent).
    const int type = data[0] & 0x7F;
    return type == KeyPress || type == KeyRelease ? TRecordKind::KeyEvent : TRecordKind::Other;
}

struct TKeyboardRecorder::TSession
{
    enum class TPhase
    {
        Starting,
        Recording,
        Ended,
    };

    TKeyEvent* OnKeyEvent = nullptr;
    Display* Control = nullptr;
    Display* Data = nullptr;
    XRecordContext Context = 0;
    std::thread Thread;

    std::mutex Lock;
    std::condition_variable Changed;
    TPhase Phase = TPhase::Starting;

    void SetPhase(TPhase phase)
    {
        {
            std::lock_guard<std::mutex> guard(Lock);
            Phase = phase;
        }
        Changed.notify_all();
    }
    // The phase once it is past from (or the time is up).
    TPhase WaitPast(TPhase from)
    {
        std::unique_lock<std::mutex> guard(Lock);
        Changed.wait_for(guard, k_server_answer, [&] { return Phase > from; });
        return Phase;
    }
    TPhase CurrentPhase()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Phase;
    }
};

TKeyboardRecorder::TKeyboardRecorder(TKeyEvent onKeyEvent)
    : FOnKeyEvent(std::move(onKeyEvent))
{
}

TKeyboardRecorder::~TKeyboardRecorder()
{
    if (FSession == nullptr)
        return;
    if (!Stop())
    {
        // The server keeps the recording open: cut the data connection, so
        // that the thread's enable call fails (through the I/O error
        // handler above) instead of leaving the unload waiting for ever.
        shutdown(ConnectionNumber(FSession->Data), SHUT_RDWR);
        CloseSession();
    }
}

bool TKeyboardRecorder::Running() const
{
    return FSession != nullptr;
}

bool TKeyboardRecorder::Start()
{
    if (FSession != nullptr)
        return true;
    auto session = std::make_unique<TSession>();
    session->Control = OpenConnection();
    if (session->Control == nullptr)
        return false;
    int major = 0;
    int minor = 0;
    if (!XRecordQueryVersion(session->Control, &major, &minor))
    {
        XCloseDisplay(session->Control);
        return false;
    }
    session->Data = OpenConnection();
    XRecordRange* range = XRecordAllocRange();
    if (session->Data == nullptr || range == nullptr)
    {
        if (range != nullptr)
            XFree(range);
        if (session->Data != nullptr)
            XCloseDisplay(session->Data);
        XCloseDisplay(session->Control);
        return false;
    }
    // Device events only: the event type is all the recorder looks at.
    range->device_events.first = KeyPress;
    range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    session->Context = XRecordCreateContext(session->Control, 0, &clients, 1, &range, 1);
    XFree(range);
    if (session->Context == 0)
    {
        XCloseDisplay(session->Data);
        XCloseDisplay(session->Control);
        return false;
    }
    // The context exists on the server before the data connection names it.
    XSync(session->Control, False);

    session->OnKeyEvent = &FOnKeyEvent;
    TSession* running = session.get();
    running->Thread = std::thread([running] {
        // Returns once the context is disabled (its end of data), or at
        // once when the server refuses to enable it.
        XRecordEnableContext(
            running->Data, running->Context,
            [](XPointer closure, XRecordInterceptData* record) {
                TSession& target = *reinterpret_cast<TSession*>(closure);
                const TRecordKind kind = KindOfRecord(record->category, record->data, record->data_len);
                // Nothing of the record is kept: not the key, not the window.
                XRecordFreeData(record);
                if (kind == TRecordKind::KeyEvent)
                    (*target.OnKeyEvent)();
                else if (kind == TRecordKind::StartOfData)
                    target.SetPhase(TSession::TPhase::Recording);
            },
            reinterpret_cast<XPointer>(running));
        running->SetPhase(TSession::TPhase::Ended);
    });
    FSession = std::move(session);
    // Stop before the enable has reached the server would leave the enable
    // waiting for ever: Start returns only once recording runs.
    if (FSession->WaitPast(TSession::TPhase::Starting) == TSession::TPhase::Recording)
        return true;
    if (!Stop())
    {
        shutdown(ConnectionNumber(FSession->Data), SHUT_RDWR);
        CloseSession();
    }
    return false;
}

bool TKeyboardRecorder::Stop()
{
    if (FSession == nullptr)
        return true;
    if (FSession->CurrentPhase() != TSession::TPhase::Ended)
    {
        if (!XRecordDisableContext(FSession->Control, FSession->Context))
            return false;
        // The disable must reach the server before anything touches the
        // data connection (closing it first can hang for ever).
        XSync(FSession->Control, False);
        if (FSession->WaitPast(TSession::TPhase::Recording) != TSession::TPhase::Ended)
            return false;
    }
    CloseSession();
    return true;
}

void TKeyboardRecorder::CloseSession()
{
    FSession->Thread.join();
    XRecordFreeContext(FSession->Control, FSession->Context);
    XCloseDisplay(FSession->Data);
    XCloseDisplay(FSession->Control);
    FSession.reset();
}
