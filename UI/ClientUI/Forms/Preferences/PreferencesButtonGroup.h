#pragma once

// Radio buttons of a page as one group whose ids are the values of a
// stored enumeration or number. A value without a button leaves none
// checked, counts as unchanged and is written back as it was.

#include <QAbstractButton>
#include <QButtonGroup>

template <class T> void SetCheckedId(QButtonGroup& group, T value)
{
    if (QAbstractButton* button = group.button(static_cast<int>(value)))
    {
        button->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = group.checkedButton())
    {
        group.setExclusive(false);
        checked->setChecked(false);
        group.setExclusive(true);
    }
}

template <class T> bool DiffersFrom(const QButtonGroup& group, T value)
{
    return group.checkedId() != -1 && group.checkedId() != static_cast<int>(value);
}

template <class T> void WriteCheckedId(const QButtonGroup& group, T& value)
{
    if (group.checkedId() != -1)
        value = static_cast<T>(group.checkedId());
}
