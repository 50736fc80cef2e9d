#pragma once

// The Qt side of the platform's windows: a window of the platform layer
// (a handle other code posts and sends to) whose messages are handled on
// the Qt GUI thread. A post from any thread makes the platform tell the
// host, which posts a QEvent to itself; the event, handled by the GUI
// thread's event loop, drains the window's queue into the handler. A send
// from the GUI thread calls the handler at once; a send from another
// thread waits until the GUI thread drains.
//
// Top-level windows of this kind are what the broadcasts of the
// application notifications reach (BroadcastToTopLevelWindows); a window of
// the program keeps one and handles the KM_ messages in its handler.
//
// Created, used and destroyed on the GUI thread; Handle() may be read from
// any thread. The handler must not destroy the host. Exceptions never leave
// the handler into the platform's or Qt's frames: one that escapes is
// written to the debugger output and the message answered with 0, so the
// handler deals with its own failures (and frees what it was given).

#include "Tools.h"

#include "qvplatform/QvWindowHost.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

class TQtWindowHost final : public QObject, private QvWindowHost
{
public:
    // What a message is answered with. Without a handler every message is
    // answered with 0 (WM_CLOSE does not destroy the window either: the
    // host owns its window's life).
    using THandler = std::function<LRESULT(TMessage& message)>;
    // Called for each posted message the platform discards because the
    // window goes before handling it, so the owner of the LPARAM frees it.
    using TDiscard = std::function<void(const TMessage& message)>;

    struct TOptions
    {
        QByteArray ClassName; // registered on first use, per process
        QByteArray Caption;
        // A child window of this parent (not reached by broadcasts); a
        // top-level one when null; HWND_MESSAGE: a message-only window.
        HWND Parent = nullptr;
        // Shown and raised when another process or ShowWindow asks this
        // window to come forward; may be null.
        QWidget* Widget = nullptr;
    };

    // Creates the platform window; raises std::runtime_error when the
    // platform refuses.
    explicit TQtWindowHost(const TOptions& options, QObject* parent = nullptr);
    // Destroys the platform window: posts still waiting go to the discard
    // callback.
    ~TQtWindowHost() override;

    TQtWindowHost(const TQtWindowHost&) = delete;
    TQtWindowHost& operator=(const TQtWindowHost&) = delete;

    HWND Handle() const { return FHandle; }
    void SetHandler(THandler handler) { FHandler = std::move(handler); }
    void SetDiscard(TDiscard discard) { FDiscard = std::move(discard); }

    // The event type of the drain request.
    static QEvent::Type DrainEventType();

    // The widget a host of this process was made for (TOptions::Widget),
    // and back the first host's window of a widget; null for none.
    static QWidget* WidgetOfWindow(HWND window);
    static HWND WindowOfWidget(const QWidget* widget);

protected:
    bool event(QEvent* event) override;

private:
    void message_waiting(HWND window) override;
    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void DiscardHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* context);

    HWND FHandle = nullptr;
    THandler FHandler;
    TDiscard FDiscard;
    QPointer<QWidget> FWidget;
};

// Installs, once per process, the platform's bring-forward handler: a
// request for a host's window (from this or another process) shows,
// restores or raises that host's widget on the GUI thread. Needs the
// application object.
void InstallQtBringForwardHandler();
