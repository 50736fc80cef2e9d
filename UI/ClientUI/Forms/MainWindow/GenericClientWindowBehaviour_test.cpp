#include "GenericClientWindowBehaviour.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"

#include "qvplatform/win_messages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(SnapToWorkArea, EdgesWithinTenPixelsSnap)
{
    const QRect area(0, 0, 800, 600);
    struct Case
    {
        QPoint dropped;
        QPoint landed;
    } cases[] = {
        {{592, 200}, {600, 200}}, // right edge 8 pixels short
        {{608, 200}, {600, 200}}, // right edge 8 pixels beyond
        {{589, 200}, {589, 200}}, // 11 pixels: stays
        {{8, 200}, {0, 200}},
        {{-8, 200}, {0, 200}},
        {{11, 200}, {11, 200}},
        {{300, 6}, {300, 0}},
        {{300, 494}, {300, 500}}, // bottom edge 6 pixels short
        {{-3, 497}, {0, 500}},    // a corner snaps both ways
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapToWorkArea(QRect(c.dropped, QSize(200, 100)), area), c.landed) << c.dropped.x() << ","
                                                                                     << c.dropped.y();
}

TEST(SnapToWorkArea, LeftEdgeWinsForAWindowAsWideAsTheArea)
{
    // Left snaps first; the right check then moves it to area right - width.
    EXPECT_EQ(SnapToWorkArea(QRect(5, 100, 790, 100), QRect(0, 0, 800, 600)), QPoint(10, 100));
}

class WindowBehaviour : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        form = std::make_unique<QWidget>();
        form->resize(200, 100);
        InitGenericClientWindowBehaviour(behaviour, form.get());
        form->show();
    }
    void TearDown() override { QCoreApplication::sendPostedEvents(); }

    LRESULT SendClose() { return SendMessageA(behaviour.Handle(), KM_CLOSE, 0, 0); }

    // The behaviour lives inside the form's lifetime, as a member would.
    std::unique_ptr<QWidget> form;
    TGenericClientWindowBehaviour behaviour;
};

TEST_F(WindowBehaviour, InstallingOnNoFormIsAnAssertionFailure)
{
    TGenericClientWindowBehaviour other;
    EXPECT_THROW(InitGenericClientWindowBehaviour(other, nullptr), EAssertionFailed);
    EXPECT_EQ(other.Handle(), nullptr);
}

TEST_F(WindowBehaviour, CloseNotificationClosesAnEnabledWindow)
{
    ASSERT_NE(behaviour.Handle(), nullptr);
    EXPECT_FALSE(behaviour.CloseRequested());
    EXPECT_EQ(SendClose(), 1);
    EXPECT_TRUE(behaviour.CloseRequested());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowBehaviour, DisabledWindowClosesWhenEnabledAgain)
{
    form->setEnabled(false);
    EXPECT_EQ(SendClose(), 1);
    EXPECT_TRUE(form->isVisible());
    form->setEnabled(true);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowBehaviour, WindowUnderAModalDialogClosesWhenTheDialogEnds)
{
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(SendClose(), 1);
    EXPECT_TRUE(form->isVisible());
    dialog.hide();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowBehaviour, ReinstallingClearsTheCloseRequest)
{
    form->setEnabled(false);
    SendClose();
    InitGenericClientWindowBehaviour(behaviour, form.get());
    EXPECT_FALSE(behaviour.CloseRequested());
    form->setEnabled(true);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(WindowBehaviour, OtherMessagesGoToThePreviousProcedure)
{
    EXPECT_EQ(SendMessageA(behaviour.Handle(), KM_LOGIN, 0, 0), 0);
    UINT seen = 0;
    behaviour.SetPreviousProcedure([&seen](TMessage& message) -> LRESULT {
        seen = message.Msg;
        return 42;
    });
    EXPECT_EQ(SendMessageA(behaviour.Handle(), KM_LOGIN, 3, 4), 42);
    EXPECT_EQ(seen, KM_LOGIN);
}

TEST_F(WindowBehaviour, MovedWindowSnapsToTheWorkAreaEdge)
{
    const QRect area = form->screen()->availableGeometry();
    const int width = form->frameGeometry().width();
    form->move(area.x() + area.width() - width - 8, area.y() + 100);
    EXPECT_EQ(form->frameGeometry().left(), area.x() + area.width() - width);
    form->move(area.x() + area.width() - width - 11, area.y() + 100);
    EXPECT_EQ(form->frameGeometry().left(), area.x() + area.width() - width - 11);
}

TEST_F(WindowBehaviour, ActivationReachesTheHookAfterTheForm)
{
    QWidget* activated = nullptr;
    const TFormActivatedHook previous = SetFormActivatedHook([&activated](QWidget* f) { activated = f; });
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(form.get(), &activate);
    EXPECT_EQ(activated, nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(activated, form.get());
    SetFormActivatedHook(previous);
}

TEST_F(WindowBehaviour, FormDeletedOnCloseIsMarkedAsGoing)
{
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> watched(form.get());
    SendClose();
    EXPECT_TRUE(form->property(FORM_DESTROYING_PROPERTY).toBool());
    form.release(); // Qt deletes it now
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(behaviour.Form(), nullptr);
    EXPECT_EQ(behaviour.Handle(), nullptr);
}

// A form that refuses to close.
class TStubbornForm final : public QWidget
{
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST(WindowBehaviourClose, RefusedCloseLeavesTheFormReusable)
{
    EnsureTestApplication();
    TStubbornForm stubborn;
    stubborn.setAttribute(Qt::WA_DeleteOnClose);
    TGenericClientWindowBehaviour behaviour;
    InitGenericClientWindowBehaviour(behaviour, &stubborn);
    stubborn.show();
    EXPECT_EQ(SendMessageA(behaviour.Handle(), KM_CLOSE, 0, 0), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(stubborn.isVisible());
    EXPECT_FALSE(stubborn.property(FORM_DESTROYING_PROPERTY).toBool());
    stubborn.setAttribute(Qt::WA_DeleteOnClose, false);
}

TEST(WindowBehaviourClose, FormGoingFirstIsForgotten)
{
    EnsureTestApplication();
    TGenericClientWindowBehaviour behaviour;
    {
        QWidget form;
        InitGenericClientWindowBehaviour(behaviour, &form);
        EXPECT_NE(behaviour.Handle(), nullptr);
    }
    EXPECT_EQ(behaviour.Form(), nullptr);
    EXPECT_EQ(behaviour.Handle(), nullptr);
}
} // namespace
