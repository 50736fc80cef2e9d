/*
 * Drives the dialog through both endings: a tick that returns a nonzero code, run directly, and a
 * button click, run through the installed library handler.
 */
#include "UpdateWaitDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "QtTestApplication.h"

namespace
{
// Ends the dialog with 1 on its third tick.
int Third_Tick_Ends(void* context)
{
    // The context is the test's counter: calls one and two return 0 and keep the dialog open, the
    // third returns 1.
    return ++*static_cast<int*>(context) == 3 ? 1 : 0;
}

int Never_Ends(void*)
{
    return 0;
}
} // namespace

TEST(UpdateWaitDialog, ShowsTheLibrarysTextsAndEndsWithTheTickThatFindsNobodyLeft)
{
    EnsureTestApplication();
    int ticks = 0;
    // An interval of 1 ms keeps the three ticks short.
    const QV_WAIT_DIALOG request{"Update", "Cancel", "Please close the other instances", 1, &Third_Tick_Ends, &ticks};
    TUpdateWaitDialog dialog(request);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Update"));
    EXPECT_EQ(dialog.Button()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.Notice()->text(), QStringLiteral("Please close the other instances"));
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(ticks, 3);
}

TEST(UpdateWaitDialog, ButtonEndsItWithTwo)
{
    EnsureTestApplication();
    const QV_WAIT_DIALOG request{"Update", "Cancel", "Please close the other instances", 1000, &Never_Ends, nullptr};
    QV_WAIT_DIALOG_HANDLER previous = QvSetWaitDialogHandler(&UpdateWaitDialogHandler, nullptr);
    // The button of the dialog that the handler shows, once it is up.
    QTimer::singleShot(50, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TUpdateWaitDialog*>(widget))
                dialog->Button()->click();
    });
    // Blocks until the dialog ends, so the click had to be scheduled beforehand; it runs from the
    // dialog's own event loop.
    EXPECT_EQ(QvWaitDialog(&request), 2);
    QvSetWaitDialogHandler(previous, nullptr);
}
