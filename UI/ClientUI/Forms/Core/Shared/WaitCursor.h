#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

// The hourglass while the program waits for the PBX or the engine; the
// previous cursor comes back however the scope ends. Without a widget
// application (the tests' core application) there is no cursor to set.
class TWaitCursor final
{
public:
    TWaitCursor()
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            FSet = true;
        }
    }
    ~TWaitCursor()
    {
        if (FSet)
            QApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool FSet = false;
};
