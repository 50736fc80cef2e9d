/*
 * Shows a library wait request as a modal dialog and returns the code that ended it. The handler
 * moves to the application's thread if necessary, builds the dialog there and blocks in exec.
 * Meanwhile a timer polls the request's tick, and either a nonzero tick code or the button closes
 * the dialog through done.
 */
#include "UpdateWaitDialog.h"

#include <QApplication>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

TUpdateWaitDialog::TUpdateWaitDialog(const QV_WAIT_DIALOG& request, QWidget* parent)
    : QDialog(parent), FRequest(request), FNotice(new QLabel(this)), FButton(new QPushButton(this)),
      FTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("UpdateWaitDialog"));
    setWindowTitle(QString::fromUtf8(request.caption ? request.caption : ""));
    setModal(true);
    FNotice->setObjectName(QStringLiteral("Notice"));
    FNotice->setWordWrap(true);
    FNotice->setText(QString::fromUtf8(request.text ? request.text : ""));
    FButton->setObjectName(QStringLiteral("WaitButton"));
    FButton->setDefault(true);
    FButton->setText(QString::fromUtf8(request.button ? request.button : ""));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FNotice);
    layout->addWidget(FButton, 0, Qt::AlignHCenter);
    // 300 x 65 dialog units of the original.
    setFixedSize(450, 106);
    connect(FButton, &QPushButton::clicked, this, [this] { done(2); });
    connect(FTimer, &QTimer::timeout, this, &TUpdateWaitDialog::TimerTick);
    FTimer->start(static_cast<int>(request.interval_ms == 0 ? 1000 : request.interval_ms));
}

void TUpdateWaitDialog::TimerTick()
{
    // Without a tick the timer has no effect and the dialog waits for the user.
    if (FRequest.tick == nullptr)
        return;
    const int code = FRequest.tick(FRequest.tick_context);
    if (code != 0)
        done(code);
}

int UpdateWaitDialogHandler(const QV_WAIT_DIALOG* request, void*)
{
    QCoreApplication* application = QCoreApplication::instance();
    // A plain QCoreApplication or QGuiApplication cannot show widgets, so it is answered like a
    // missing one.
    if (application == nullptr || request == nullptr || qobject_cast<QApplication*>(application) == nullptr)
        return 2;
    int answer = 2;
    // The dialog is built inside the lambda because widgets must be created on the thread that
    // shows them.
    auto show = [&]() {
        TUpdateWaitDialog dialog(*request);
        answer = dialog.exec();
    };
    if (QThread::currentThread() == application->thread())
        show();
    else
        QMetaObject::invokeMethod(application, show, Qt::BlockingQueuedConnection);
    return answer;
}
