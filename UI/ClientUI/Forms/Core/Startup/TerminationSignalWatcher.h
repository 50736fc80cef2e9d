#pragma once

// Ctrl+C, SIGTERM and SIGHUP as a request to close the program, handled on
// the user-interface thread like the close request of another instance:
// with a main window that is its Exit (log-out, layout and settings saved,
// exit code 0), before one the application ends (the log-on dialog
// included). A second signal while the program closes ends it at once
// (qvplatform/termination_signals.h); the byte carries the signal, which
// makes no difference here.
//
// One per process, on the user-interface thread; needs the QApplication.

#include <QObject>

#include <functional>

class QSocketNotifier;

class TTerminationSignalWatcher final : public QObject
{
public:
    // onRequest runs once per signal caught, from the event loop.
    explicit TTerminationSignalWatcher(std::function<void()> onRequest, QObject* parent = nullptr);
    ~TTerminationSignalWatcher() override;

    TTerminationSignalWatcher(const TTerminationSignalWatcher&) = delete;
    TTerminationSignalWatcher& operator=(const TTerminationSignalWatcher&) = delete;

    // False when the signals could not be caught (they then end the
    // process as before).
    bool Watching() const { return FNotifier != nullptr; }

private:
    void Read();

    std::function<void()> FOnRequest;
    int FDescriptor = -1;
    QSocketNotifier* FNotifier = nullptr;
};

// The program's request: the identification window's close-instance
// handling (main window Exit, else the application ends).
void CloseProgramOnTerminationSignal();
