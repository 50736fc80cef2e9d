#pragma once

// The provider's link to the running client program. The client library
// announces itself with the ready event "QVOR_TSP_Provider_Ready_Event" and
// a port word in a named mapping; the provider connects to that port on
// loopback, logs on through ClientGate and offers its own Client2UI server
// (QVOR_Back_Adapter) for the way back. Notifications arriving there are
// copied and posted to the receiver thread, which hands them to the line.
//
// QVClient is the line's ITspLink. Its Connect/Disconnect run under the
// line lock; every use of the connection runs under the link lock, which
// comes after the line and call locks.

#include <atomic>

#include "TspLink.h"

#include "qvplatform/win_kernel.h"

// The receiver thread: a thread message loop that hands every thread
// message to its callback (the line's s_fnMsgProc).
class MessageReceiver final
{
public:
    typedef void (*Callback)(void* receiver, UINT message, WPARAM wParam, LPARAM lParam);

    MessageReceiver() = default;
    ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    // Starts the thread and waits (at most 4000 ms) until its loop runs.
    bool Initialize();
    // Closes the start event when still open and reaps an ended thread.
    void Uninitialize();
    // Posts WM_QUIT; does not wait.
    void Quit();
    // Waits (bounded) for the thread after Quit and closes its handle.
    void Join();

    void SetCallback(Callback callback) { callback_.store(callback); }
    DWORD ThreadId() const { return threadId_; }

private:
    bool StartWindowProcessing();
    static unsigned RunWindowThread(void* receiver);
    void MsgProcessing();
    void CustomMsgProc(UINT message, WPARAM wParam, LPARAM lParam);

    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    HANDLE m_hWndEvent = nullptr;
    std::atomic<Callback> callback_{nullptr};
};

class QVClient final : public ITspLink
{
public:
    QVClient();
    ~QVClient() override;
    QVClient(const QVClient&) = delete;
    QVClient& operator=(const QVClient&) = delete;

    bool Connect() override;
    void Disconnect() override;
    bool BoundDial(DWORD operatorLow, DWORD operatorHigh, const char* device, const char* address,
                   const QVUID& callHandle) override;
    bool BoundCommand(const TID& leg, TCC_MsgType messageType) override;
    bool BoundDisconnect(const TID& leg, TCC_Cause cause) override;
    bool BoundTransfer(const TID& leg, const char* address) override;
    bool PostToReceiver(UINT message, LPARAM lParam) override;

    bool IsConnected() const { return connectCount_ > 0; }

private:
    bool start_message_receiver();
    void stop_message_receiver();
    void destroy_connection();
    void client_finalization();

    std::atomic<int> connectCount_{0};
    MessageReceiver receiver_;
};

// Posts to the receiver thread named in GlobalSettings with wParam
// kTspPostMarker; false (logged) when the post fails.
bool SendMessage2Main(UINT message, LPARAM lParam);

// The port of the back adapter's Client2UI server (made on first use,
// listening on loopback only).
ESL_UINT16 QVOR_Back_Adapter_Port();
