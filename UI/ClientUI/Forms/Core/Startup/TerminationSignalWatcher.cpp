/*
 * Turns caught signals into callback calls on the event loop: the constructor opens a descriptor
 * and watches it, and its activation makes Read take the pending requests.
 */
#include "TerminationSignalWatcher.h"

#include "MessageReciever.h"
#include "QVUILibU.h"
#include "QVUserGlobals.h"

#include "qvplatform/termination_signals.h"

#include <QSocketNotifier>

TTerminationSignalWatcher::TTerminationSignalWatcher(std::function<void()> onRequest, QObject* parent)
    : QObject(parent), FOnRequest(std::move(onRequest))
{
    FDescriptor = QvOpenTerminationSignals();
    if (FDescriptor < 0)
        return;
    FNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
}

TTerminationSignalWatcher::~TTerminationSignalWatcher()
{
    // Deleted here rather than left to the QObject parent, whose cleanup comes later: the notifier
    // must be gone before its descriptor is closed.
    delete FNotifier;
    if (FDescriptor >= 0)
        QvCloseTerminationSignals();
}

void TTerminationSignalWatcher::Read()
{
    const int requests = QvTakeTerminationSignals();
    for (int i = 0; i < requests; ++i)
        if (FOnRequest)
            FOnRequest();
}

void CloseProgramOnTerminationSignal()
{
    if (TQVORInstanceIdentificationWindowClass* window = IdentificationWindow())
        window->CloseInstance(TMessage{DLLMSG_CLOSE_INSTANCE, 0, 0});
    else
        TerminateApplication();
}
