#pragma once

// The border a control draws around its client area: none, or the single
// sunken edge of a list or grid. Changing it changes the client size, so a
// control lays out again afterwards.

#include <QFrame>

enum TBorderStyle
{
    bsNone,
    bsSingle
};

inline void ApplyBorderStyle(QFrame& frame, TBorderStyle style)
{
    if (style == bsSingle)
        frame.setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
        frame.setFrameStyle(QFrame::NoFrame);
}
