#include "FocusFrame.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

TFocusFrame::TFocusFrame(QWidget* window) : QWidget(window)
{
    setObjectName(QStringLiteral("FocusFrame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

void TFocusFrame::Watch(QWidget* widget)
{
    if (widget == nullptr || std::find(FWatched.begin(), FWatched.end(), widget) != FWatched.end())
        return;
    FWatched.emplace_back(widget);
    if (widget->hasFocus())
        FocusChanged(widget);
}

void TFocusFrame::FocusChanged(QWidget* now)
{
    FWatched.erase(std::remove(FWatched.begin(), FWatched.end(), nullptr), FWatched.end());
    const bool watched = now != nullptr && std::find(FWatched.begin(), FWatched.end(), now) != FWatched.end();
    SetTarget(watched ? now : nullptr);
}

void TFocusFrame::SetTarget(QWidget* target)
{
    for (const QPointer<QWidget>& followed : FFollowed)
        if (followed)
            followed->removeEventFilter(this);
    FFollowed.clear();
    disconnect(FTargetGone);
    FTarget = target;
    if (target != nullptr)
        FTargetGone = connect(target, &QObject::destroyed, this, [this] { hide(); });
    // A move of a parent (a bar shown above the pane, a splitter drag) moves
    // the target without an event of its own.
    for (QWidget* w = target; w != nullptr && w != parentWidget(); w = w->parentWidget())
    {
        w->installEventFilter(this);
        FFollowed.emplace_back(w);
    }
    Follow();
}

void TFocusFrame::Follow()
{
    QWidget* window = parentWidget();
    if (!FTarget || window == nullptr || !FTarget->isVisible() || !window->isAncestorOf(FTarget))
    {
        hide();
        return;
    }
    setGeometry(QRect(FTarget->mapTo(window, QPoint(0, 0)), FTarget->size()));
    raise();
    show();
    update();
}

bool TFocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        Follow();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TFocusFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight));
    pen.setWidth(LineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(LineWidth / 2.0, LineWidth / 2.0, -LineWidth / 2.0, -LineWidth / 2.0));
}
