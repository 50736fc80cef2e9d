/*
 * Ties a platform window to a QObject so that its messages are handled on the object's thread. A
 * post reaches message_waiting, which queues a drain event; event() then drains the window, and
 * WindowProcedure passes each message to the handler. The window finds its host through the
 * pointer stored at WM_CREATE. A mutex-guarded map from handles to widgets serves the lookups and
 * the bring-forward requests, which are queued to the application's thread. On destruction the map
 * entry goes first, then the handler, then the window, while the discard callback still works.
 */
#include "QtWindowHost.h"

#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
std::mutex GWindowHostMutex;
std::set<std::string> GRegisteredClasses; // guarded by GWindowHostMutex
std::map<HWND, QPointer<QWidget>> GWidgets; // guarded by GWindowHostMutex

void RegisterHostClass(const QByteArray& className, WNDPROC procedure)
{
    std::lock_guard<std::mutex> lock(GWindowHostMutex);
    // Window class names ignore case, so the key is lower-cased: "Abc" and "ABC" count as one
    // class.
    const std::string key = className.toLower().toStdString();
    if (GRegisteredClasses.count(key) != 0)
        return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.lpszClassName = className.constData();
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("window class " + className.toStdString() + " cannot be registered");
    // Recorded only after the class is known to exist, so a failed registration is tried again by
    // the next host.
    GRegisteredClasses.insert(key);
}

void QtWindowHostReport(UINT message, const char* what)
{
    OutputDebugStringA((std::string("Unhandled exception in window message ") + std::to_string(message) + ": " +
                        what + "\n")
                           .c_str());
}

void BringForward(QWidget* widget, int command)
{
    switch (command)
    {
    case SW_HIDE:
        widget->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        widget->showMinimized();
        break;
    case SW_RESTORE:
        // showNormal would also undo a maximised state, so it is kept for a minimised widget;
        // otherwise show leaves the state as it is.
        if (widget->isMinimized())
            widget->showNormal();
        else
            widget->show();
        break;
    case QV_SHOW_FOREGROUND:
        widget->show();
        widget->raise();
        widget->activateWindow();
        break;
    default:
        widget->show();
        break;
    }
}

void BringForwardHandler(HWND window, int command, void*)
{
    // The guarded pointer is copied out and the lock released before anything is queued. Without
    // an application object the request is dropped.
    QPointer<QWidget> widget;
    {
        std::lock_guard<std::mutex> lock(GWindowHostMutex);
        const auto found = GWidgets.find(window);
        if (found == GWidgets.end())
            return;
        widget = found->second;
    }
    // Called on any thread: the widget is touched on its own.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application,
            [widget, command]() {
                // The widget may have been destroyed between the request and this call; the
                // QPointer is null then.
                if (!widget.isNull())
                    BringForward(widget.data(), command);
            },
            Qt::QueuedConnection);
}
} // namespace

QEvent::Type TQtWindowHost::DrainEventType()
{
    // registerEventType hands out a new number on each call, so it runs once. Initialising a local
    // static is thread-safe, which matters because message_waiting asks for the type from any
    // thread.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

TQtWindowHost::TQtWindowHost(const TOptions& options, QObject* parent) : QObject(parent), FWidget(options.Widget)
{
    RegisterHostClass(options.ClassName, &TQtWindowHost::WindowProcedure);
    // A message-only window (HWND_MESSAGE) is nobody's child.
    const DWORD style = options.Parent != nullptr && options.Parent != HWND_MESSAGE ? WS_CHILD : WS_OVERLAPPED;
    // The last argument comes back in WM_CREATE as lpCreateParams, where WindowProcedure stores
    // it. FHandler is still empty, so messages sent during creation are answered with 0.
    FHandle = CreateWindowExA(0, options.ClassName.constData(), options.Caption.constData(), style, 0, 0, 0, 0,
                              options.Parent, nullptr, nullptr, this);
    // Throwing here skips the destructor, but neither the hooks nor the map entry have been set
    // yet.
    if (FHandle == nullptr)
        throw std::runtime_error("window of class " + options.ClassName.toStdString() + " cannot be created");
    QvSetWindowDiscardHook(FHandle, &TQtWindowHost::DiscardHook, this);
    QvSetWindowHost(FHandle, this);
    if (!FWidget.isNull())
    {
        std::lock_guard<std::mutex> lock(GWindowHostMutex);
        GWidgets[FHandle] = FWidget;
    }
}

TQtWindowHost::~TQtWindowHost()
{
    {
        // The lock ends before DestroyWindow, because the discard callback may call WidgetOfWindow
        // or WindowOfWidget, which take this same non-recursive mutex.
        std::lock_guard<std::mutex> lock(GWindowHostMutex);
        GWidgets.erase(FHandle);
    }
    // The owner is going: WM_DESTROY and what follows are not its business,
    // but the discarded posts are (their LPARAMs may need freeing).
    FHandler = nullptr;
    // Must stay in the destructor's body: the members are still alive here, so DiscardHook can use
    // FDiscard.
    DestroyWindow(FHandle);
}

QWidget* TQtWindowHost::WidgetOfWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(GWindowHostMutex);
    const auto found = GWidgets.find(window);
    return found != GWidgets.end() ? found->second.data() : nullptr;
}

HWND TQtWindowHost::WindowOfWidget(const QWidget* widget)
{
    // A null argument would otherwise match an entry whose widget has already been destroyed.
    if (widget == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(GWindowHostMutex);
    // The map is ordered by handle value, so with several hosts for one widget the lowest handle
    // wins, not the oldest host.
    for (const auto& entry : GWidgets)
        if (entry.second.data() == widget)
            return entry.first;
    return nullptr;
}

bool TQtWindowHost::event(QEvent* event)
{
    if (event->type() == DrainEventType())
    {
        QvDrainWindowMessages(FHandle);
        return true;
    }
    return QObject::event(event);
}

void TQtWindowHost::message_waiting(HWND)
{
    // Any thread: postEvent is thread-safe, and the destructor's
    // DestroyWindow waits for this call before the object goes.
    QCoreApplication::postEvent(this, new QEvent(DrainEventType()));
}

LRESULT TQtWindowHost::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE)
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // Until this is stored, WindowProcedure finds no host and answers 0. Returning 0 lets the
        // creation go on; -1 would cancel it.
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    auto* host = reinterpret_cast<TQtWindowHost*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (host == nullptr || !host->FHandler)
        return 0;
    // The handler gets a local copy; only its return value goes back to the sender, not changes to
    // the fields.
    TMessage item{message, wParam, lParam};
    try
    {
        return host->FHandler(item);
    }
    catch (const std::exception& error)
    {
        QtWindowHostReport(message, error.what());
    }
    catch (...)
    {
        QtWindowHostReport(message, "unknown exception");
    }
    return 0;
}

void TQtWindowHost::DiscardHook(HWND, UINT message, WPARAM wParam, LPARAM lParam, void* context)
{
    auto* host = static_cast<TQtWindowHost*>(context);
    if (!host->FDiscard)
        return;
    try
    {
        host->FDiscard(TMessage{message, wParam, lParam});
    }
    catch (...)
    {
        QtWindowHostReport(message, "exception while discarding");
    }
}

void InstallQtBringForwardHandler()
{
    QvSetBringForwardHandler(&BringForwardHandler, nullptr);
}
