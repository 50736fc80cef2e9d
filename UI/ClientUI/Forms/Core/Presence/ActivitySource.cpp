/*
 * Keeps the installed activity source and provides the one used when none is installed. That one
 * puts an event filter on the application, which gathers mouse events into a single reading.
 * ReadPointer hands out a copy of the reading and clears only its press flag, so each press is
 * reported once.
 */
#include "ActivitySource.h"

#include <QApplication>
#include <QMouseEvent>
#include <QObject>

namespace
{
// Returned by reference so that SetActivitySource can assign it.
IActivitySource*& ActivitySourceInstalled()
{
    static IActivitySource* source = nullptr;
    return source;
}

// The index into TPointerReading::Down, or -1 for further buttons, which are not tracked.
int ButtonIndex(Qt::MouseButton button)
{
    switch (button)
    {
    case Qt::LeftButton:
        return 0;
    case Qt::MiddleButton:
        return 1;
    case Qt::RightButton:
        return 2;
    default:
        return -1;
    }
}
} // namespace

class TWindowInputActivity::TFilter final : public QObject
{
public:
    TPointerReading Reading;

    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        {
            // The window and each widget on the way see the same event;
            // taking it again changes nothing.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint global = mouse->globalPosition().toPoint();
            Reading.X = global.x();
            Reading.Y = global.y();
            const int index = ButtonIndex(mouse->button());
            if (index >= 0 && event->type() != QEvent::MouseMove)
            {
                // A double click counts as down because Qt sends it in place of the second press.
                const bool down = event->type() != QEvent::MouseButtonRelease;
                Reading.Down[index] = down;
                // A release does not clear the flag, so a click that ends between two readings is
                // kept.
                Reading.PressedSinceLastReading = Reading.PressedSinceLastReading || down;
            }
            break;
        }
        default:
            break;
        }
        // The filter only watches: false lets the event go on to its receiver.
        return false;
    }
};

TWindowInputActivity::TWindowInputActivity() : FFilter(std::make_unique<TFilter>())
{
    // Without an application object nothing is filtered, so the application must exist before the
    // source is made.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(FFilter.get());
}

TWindowInputActivity::~TWindowInputActivity()
{
    // The fallback source is a static and may outlive the application, hence the check.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(FFilter.get());
}

TPointerReading TWindowInputActivity::ReadPointer()
{
    TPointerReading reading = FFilter->Reading;
    // Position and held buttons stay, since they describe the current state.
    FFilter->Reading.PressedSinceLastReading = false;
    return reading;
}

bool TWindowInputActivity::QueryScreenSaverRunning(bool& running)
{
    running = false;
    return true;
}

IActivitySource& ActivitySource()
{
    if (ActivitySourceInstalled() != nullptr)
        return *ActivitySourceInstalled();
    // Made on first use, so input before the first call is not seen.
    static TWindowInputActivity windowInput;
    return windowInput;
}

IActivitySource* SetActivitySource(IActivitySource* source)
{
    IActivitySource* previous = ActivitySourceInstalled();
    ActivitySourceInstalled() = source;
    return previous;
}
