#pragma once

// The client library's waiting dialog as a Qt form: the notice that other
// instances of the program are still running, with one button. Every
// second it calls the library's tick, which ends it (with the tick's code)
// once no other instance is left; the button ends it with 2. Installed as
// the library's wait-dialog handler at start-up. GUI thread.

#include <QDialog>

#include "qvplatform/win_debug.h"

class QLabel;
class QPushButton;
class QTimer;

class TUpdateWaitDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TUpdateWaitDialog(const QV_WAIT_DIALOG& request, QWidget* parent = nullptr);

    QLabel* Notice() const { return FNotice; }
    QPushButton* Button() const { return FButton; }

private slots:
    void TimerTick();

private:
    QV_WAIT_DIALOG FRequest;
    QLabel* FNotice;
    QPushButton* FButton;
    QTimer* FTimer;
};

// The handler (QvSetWaitDialogHandler): shows the dialog modally on the GUI
// thread (from another thread it waits for it there); without an
// application the headless answer 2.
int UpdateWaitDialogHandler(const QV_WAIT_DIALOG* request, void* context);
