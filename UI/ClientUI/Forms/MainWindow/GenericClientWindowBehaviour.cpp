#include "GenericClientWindowBehaviour.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "QVUserGlobals.h"

#include <QEvent>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace
{
TFormActivatedHook& ActivatedHook()
{
    static TFormActivatedHook hook;
    return hook;
}

int SnapEdge(int position, int size, int low, int high)
{
    if (std::abs(position - low) <= WORK_AREA_SNAP_DISTANCE)
        position = low;
    if (std::abs(high - (position + size)) <= WORK_AREA_SNAP_DISTANCE)
        position = high - size;
    return position;
}
} // namespace

QPoint SnapToWorkArea(const QRect& bounds, const QRect& workArea)
{
    // Edges as the platform counts them: right and bottom are exclusive.
    const int left = SnapEdge(bounds.x(), bounds.width(), workArea.x(), workArea.x() + workArea.width());
    const int top = SnapEdge(bounds.y(), bounds.height(), workArea.y(), workArea.y() + workArea.height());
    return QPoint(left, top);
}

TFormActivatedHook SetFormActivatedHook(TFormActivatedHook hook)
{
    TFormActivatedHook previous = std::move(ActivatedHook());
    ActivatedHook() = std::move(hook);
    return previous;
}

TGenericClientWindowBehaviour::TGenericClientWindowBehaviour() = default;

TGenericClientWindowBehaviour::~TGenericClientWindowBehaviour()
{
    Uninstall();
}

void InitGenericClientWindowBehaviour(TGenericClientWindowBehaviour& state, QWidget* form)
{
    QV_ASSERT(form != nullptr, "GenericClientWindowBehaviour");
    state.Install(form);
}

void TGenericClientWindowBehaviour::Install(QWidget* form)
{
    Uninstall();
    TQtWindowHost::TOptions options;
    options.ClassName = QByteArray(form->metaObject()->className());
    options.Caption = form->windowTitle().toUtf8();
    options.Widget = form;
    FHost = std::make_unique<TQtWindowHost>(options);
    FHost->SetHandler([this](TMessage& message) { return WindowProcedure(message); });
    FForm = form;
    FCloseRequested = false;
    FBlocked = false;
    FClosePending = false;
    form->installEventFilter(this);
    // The form may go first: then it only has to be forgotten.
    connect(form, &QObject::destroyed, this, [this]() {
        FForm.clear();
        FHost.reset();
    });
}

void TGenericClientWindowBehaviour::Uninstall()
{
    if (QWidget* form = FForm.data())
    {
        form->removeEventFilter(this);
        disconnect(form, nullptr, this, nullptr);
    }
    FForm.clear();
    FHost.reset();
}

LRESULT TGenericClientWindowBehaviour::WindowProcedure(TMessage& message)
{
    if (message.Msg == KM_CLOSE)
    {
        FCloseRequested = true;
        if (FForm && FormEnabled())
            FForm->close();
        return 1;
    }
    if (FPreviousProcedure)
        return FPreviousProcedure(message);
    return 0;
}

bool TGenericClientWindowBehaviour::FormEnabled() const
{
    return FForm->isEnabled() && !FBlocked;
}

void TGenericClientWindowBehaviour::CloseWhenRequested()
{
    if (FCloseRequested && FForm && FormEnabled())
        FForm->close();
}

void TGenericClientWindowBehaviour::SnapForm()
{
    QWidget* form = FForm.data();
    if (!form->isWindow())
        return;
    QScreen* screen = form->screen();
    if (screen == nullptr)
        return;
    const QRect bounds = form->frameGeometry();
    const QPoint snapped = SnapToWorkArea(bounds, screen->availableGeometry());
    // Qt tells of a move after it happened: the correction is a second move,
    // which snaps to the same place and so ends there.
    if (snapped != bounds.topLeft())
        form->move(snapped);
}

void TGenericClientWindowBehaviour::NoteClose()
{
    // A close the form accepts hides it and, for a form deleted on close,
    // clears Qt::WA_DeleteOnClose as Qt schedules the deletion; a refused
    // close does neither. Whether it was accepted is known once close() has
    // returned.
    FClosePending = true;
    const bool deleteOnClose = FForm->testAttribute(Qt::WA_DeleteOnClose);
    QMetaObject::invokeMethod(
        this,
        [this, deleteOnClose]() {
            FClosePending = false;
            if (deleteOnClose && FForm && !FForm->testAttribute(Qt::WA_DeleteOnClose))
                MarkDestroying();
        },
        Qt::QueuedConnection);
}

void TGenericClientWindowBehaviour::MarkDestroying()
{
    // A form closing for good is not handed out again by the guarded creation.
    FForm->setProperty(FORM_DESTROYING_PROPERTY, true);
}

bool TGenericClientWindowBehaviour::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FForm.data())
        return QObject::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::EnabledChange:
        CloseWhenRequested();
        break;
    case QEvent::WindowBlocked:
        FBlocked = true;
        break;
    case QEvent::WindowUnblocked:
        FBlocked = false;
        CloseWhenRequested();
        break;
    case QEvent::Move:
        SnapForm();
        break;
    case QEvent::Close:
        NoteClose();
        break;
    case QEvent::Hide:
        if (FClosePending && FForm->testAttribute(Qt::WA_DeleteOnClose))
            MarkDestroying();
        break;
    case QEvent::WindowActivate:
        // The form handles its activation first; the hook hears of it after.
        QMetaObject::invokeMethod(
            this,
            [this]() {
                if (FForm && ActivatedHook())
                    ActivatedHook()(FForm.data());
            },
            Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return false;
}
