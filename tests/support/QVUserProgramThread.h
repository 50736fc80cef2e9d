#pragma once

// For tests that run the client program in their own process and drive it
// from a script thread: calls onto the program's thread, its main window,
// and the end of the program however the script ends.

#include <QAction>
#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "UserMain.h"

// Runs f on the program's thread and gives its result, or nothing when the
// thread did not get to it in time (a modal loop still serves the call).
template <class F> auto OnProgramThread(F f, int timeoutMs = 10000) -> std::optional<decltype(f())>
{
    using Result = decltype(f());
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> future = promise->get_future();
    QMetaObject::invokeMethod(qApp, [promise, f]() { promise->set_value(f()); }, Qt::QueuedConnection);
    if (future.wait_for(std::chrono::milliseconds(timeoutMs)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// Program thread only.
inline TUserMainForm* MainForm()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("UserMainForm"))
            return dynamic_cast<TUserMainForm*>(widget);
    return nullptr;
}

// Ends the program: Exit of the main window, or, still in the log-on,
// whatever runs (exit code 3).
inline void ExitProgram()
{
    OnProgramThread([] {
        if (TUserMainForm* form = MainForm())
            form->Action(QStringLiteral("actFileExit"))->trigger();
        else
        {
            QApplication::closeAllWindows();
            QCoreApplication::exit(3);
        }
        return true;
    });
}

// Ends the program when the script's scope ends, also on a failed ASSERT.
struct TExitProgramAtEnd
{
    TExitProgramAtEnd() = default;
    TExitProgramAtEnd(const TExitProgramAtEnd&) = delete;
    TExitProgramAtEnd& operator=(const TExitProgramAtEnd&) = delete;
    ~TExitProgramAtEnd() { ExitProgram(); }
};
