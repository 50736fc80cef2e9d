#include "FocusFrame.h"

#include "QtTestApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

// The frame marks a watched widget while it has the focus, hides for an
// unwatched one and when its widget goes, and covers the widget exactly.
TEST(FocusFrame, MarksOnlyAWatchedWidgetWithTheFocus)
{
    EnsureTestApplication();
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    auto* watched = new QLineEdit(window.get());
    auto* other = new QLineEdit(window.get());
    auto* doomed = new QLineEdit(window.get());
    for (QWidget* w : {static_cast<QWidget*>(watched), static_cast<QWidget*>(other), static_cast<QWidget*>(doomed)})
        layout->addWidget(w);
    auto* frame = new TFocusFrame(window.get());
    frame->Watch(watched);
    frame->Watch(doomed);
    window->resize(200, 150);
    window->show();
    window->activateWindow();
    // Focus needs the window active, which the platform reports a moment later.
    QElapsedTimer waited;
    waited.start();
    while (QApplication::activeWindow() != window.get() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(QApplication::activeWindow(), window.get());

    watched->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frame->Target(), watched);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->geometry(), watched->geometry());

    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frame->Target(), nullptr);
    EXPECT_FALSE(frame->isVisible());

    doomed->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frame->Target(), doomed);
    delete doomed;
    EXPECT_FALSE(frame->isVisible());
    watched->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(frame->Target(), watched);
}
