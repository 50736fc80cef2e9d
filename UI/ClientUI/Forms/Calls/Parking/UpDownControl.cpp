/*
 * Steps a number held in an edit. Both arrows and outside callers go through Click, which reads
 * the current number with Position, moves it by one and stores it with SetPosition, which clamps
 * it and rewrites the text; OnClick follows last, so a handler sees the new text. The edit is not
 * owned and must outlive its use here.
 */
#include "UpDownControl.h"

#include <QEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FUp = new QToolButton(this);
    FUp->setArrowType(Qt::UpArrow);
    FUp->setAutoRepeat(true);
    FDown = new QToolButton(this);
    FDown->setArrowType(Qt::DownArrow);
    FDown->setAutoRepeat(true);
    for (QToolButton* button : {FUp, FDown})
    {
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(16, 11);
        layout->addWidget(button);
    }
    connect(FUp, &QToolButton::clicked, this, [this] { Click(true); });
    connect(FDown, &QToolButton::clicked, this, [this] { Click(false); });
    setFixedSize(16, 22);
}

void TUpDown::SetRange(int minimum, int maximum)
{
    // A maximum below the minimum leaves a range of one value, which keeps the bounds valid for
    // std::clamp. The edit's text is not rewritten.
    FMin = minimum;
    FMax = std::max(minimum, maximum);
    FPosition = std::clamp(FPosition, FMin, FMax);
}

int TUpDown::Position() const
{
    if (FAssociate == nullptr)
        return FPosition;
    bool ok = false;
    const int value = FAssociate->text().trimmed().toInt(&ok);
    // With a range of 0 to 99, "98" gives 98, while "100" or "abc" falls back to the last stored
    // position.
    return ok && value >= FMin && value <= FMax ? value : FPosition;
}

void TUpDown::SetPosition(int position)
{
    FPosition = std::clamp(position, FMin, FMax);
    if (FAssociate != nullptr)
        FAssociate->setText(QString::number(FPosition));
}

void TUpDown::Click(bool up)
{
    if (!isEnabled())
        return;
    SetPosition(Position() + (up ? 1 : -1));
    if (OnClick)
        OnClick();
}

void TUpDown::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
    {
        FUp->setEnabled(isEnabled());
        FDown->setEnabled(isEnabled());
    }
}
