#pragma once

// The two hidden windows the client library talks to. The identification
// window lets the update procedure of another instance's library find and
// close this one; the receiver window, a child of it, gets every DLLMSG_
// message the library posts, on the user-interface thread.
//
// A message with a record carries the library's copy in its LPARAM. The
// receiver owns it from delivery and frees it with the record's
// _Free_Clone export exactly once on every path: after the handler
// returned, when the handler raised, when no handler is installed, and
// when the window goes before the message was delivered.
//
// User-interface thread.

#include "QtWindowHost.h"
#include "Tools.h"

#include <QByteArray>

#include <memory>

// The _Free_Clone of the record a message carries; null when it carries
// none.
using TRecordFree = void (*)(void* record);
// The library's free function of each DLLMSG_ id.
TRecordFree DLLMessageRecordFree(uint32_t message);
// The lookup the receiver uses (tests count the frees).
using TRecordFreeLookup = TRecordFree (*)(uint32_t message);

// What the receiver hands each message to (the client state). The record
// stays the receiver's; the handler may raise.
class IDLLMessageHandler
{
public:
    virtual void HandleDLLMessage(const TMessage& message) = 0;

protected:
    ~IDLLMessageHandler() = default;
};

extern const char* const IDENTIFICATION_WINDOW_CLASS;   // "TQVORInstanceIdentificationWindowClass"
extern const char* const IDENTIFICATION_WINDOW_CAPTION; // "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}"

class TQVORInstanceIdentificationWindowClass final
{
public:
    TQVORInstanceIdentificationWindowClass();

    HWND Handle() const { return FHost.Handle(); }
    // DLLMSG_CLOSE_INSTANCE: the first one is passed on to the main window
    // (posted with the same parameters) or, before there is one, ends the
    // application; later ones are ignored.
    void CloseInstance(const TMessage& message);
    bool Handled() const { return FHandled; }

private:
    TQtWindowHost FHost;
    bool FHandled = false;
};

class TDLLMessageReceiver final
{
public:
    explicit TDLLMessageReceiver(TRecordFreeLookup freeLookup = &DLLMessageRecordFree);

    void SetHandler(IDLLMessageHandler* handler) { FHandler = handler; }
    // Creates the window as a child of the parent and hands it to the
    // library; again only re-announces it.
    void RegisterReceiver(HWND parent);
    // The library posts nothing more; the window stays.
    void UnregisterReceiver();
    HWND Handle() const { return FHost ? FHost->Handle() : nullptr; }

    // One delivered message: the handler, then the record freed.
    void Receive(const TMessage& message);

private:
    void FreeRecord(const TMessage& message);

    TRecordFreeLookup FFreeLookup;
    IDLLMessageHandler* FHandler = nullptr;
    std::unique_ptr<TQtWindowHost> FHost;
};

// The two windows of the running program: made at module initialisation
// (which also tells the library the identity), freed at finalisation
// (receiver first).
void CreateReceiverWindows();
void FreeReceiverWindows();
TQVORInstanceIdentificationWindowClass* IdentificationWindow();
TDLLMessageReceiver* MessageReceiver();
