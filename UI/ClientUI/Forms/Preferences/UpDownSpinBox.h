#pragma once

// The number edit with its up-down of the preference pages. Any number may
// be typed, even one outside the range; leaving the edit (or Enter) puts
// the nearest number of the range in its place, and a text that is no
// number gets the last value back. A plain QSpinBox refuses the keystroke
// that leaves the range instead, so "2000" could never be typed into 1..999.
//
// User-interface thread only.

#include <QSpinBox>

class TUpDownSpinBox final : public QSpinBox
{
public:
    TUpDownSpinBox(QWidget* parent, int minimum, int maximum);

protected:
    QValidator::State validate(QString& text, int& position) const override;
    void fixup(QString& text) const override;
};
