#include "UpDownSpinBox.h"

#include <algorithm>

namespace
{
// Digits only: a number the user may still be typing, whatever its size.
bool UpDownIsDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
}
} // namespace

TUpDownSpinBox::TUpDownSpinBox(QWidget* parent, int minimum, int maximum) : QSpinBox(parent)
{
    setRange(minimum, maximum);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QValidator::State TUpDownSpinBox::validate(QString& text, int& position) const
{
    const QValidator::State state = QSpinBox::validate(text, position);
    if (state == QValidator::Invalid && UpDownIsDigits(text.trimmed()))
        return QValidator::Intermediate;
    return state;
}

void TUpDownSpinBox::fixup(QString& text) const
{
    const QString digits = text.trimmed();
    if (!UpDownIsDigits(digits))
    {
        text = textFromValue(value());
        return;
    }
    // Longer than any int: certainly above the range.
    bool ok = false;
    const qlonglong number = digits.toLongLong(&ok);
    const qlonglong nearest = ok ? std::clamp<qlonglong>(number, minimum(), maximum()) : maximum();
    text = textFromValue(static_cast<int>(nearest));
}
