#pragma once

// A plain main window that stands in for the program's main window until
// that one is built: it registers itself as the main window, runs the
// client state's after-log-on sequence when it is created, and on the
// close-instance message (passed on by the identification window) or a
// forced log-out it saves the client state, logs out, unregisters the
// receiver window and ends the program.
//
// User-interface thread only.

#include "ProgramStartup.h"

#include <QWidget>

#include <memory>

class TQtWindowHost;
struct TMessage;

class TUserMainStandIn final : public QWidget
{
public:
    TUserMainStandIn();
    ~TUserMainStandIn() override;

    // The after-log-on sequence's result; a 1 ends the program.
    uint8_t LogonResult() const { return FLogonResult; }
    // Save, log out, unregister the receiver, end the event loop.
    void Exit();

private:
    intptr_t HandleMessage(TMessage& message);

    std::unique_ptr<TQtWindowHost> FHost;
    uint8_t FLogonResult = 0;
    bool FExiting = false;
};

// The main routine's main-window step with the stand-in.
class TUserMainStandInStep final : public IMainWindowStep
{
public:
    ~TUserMainStandInStep() override;
    void CreateMainWindowAndHelp() override;

private:
    std::unique_ptr<TUserMainStandIn> FWindow;
};
