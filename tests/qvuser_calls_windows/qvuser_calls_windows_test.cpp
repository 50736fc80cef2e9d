// The client program run in this process, offscreen, with the calls
// subsystem installed, against the stand-in PBX, for alice, an agent of the
// Sales queue whose desk phone 1001 is bound at log-on. A script on a
// second thread works the windows through queued calls: she takes a
// call-back the PBX announces for the group, dials it from the call-back
// window through her desk phone and reports "Busy" with a redial in two
// hours; the parked calls window asks the PBX for the parking list while
// it is open; the devices window opens. Each window is grabbed.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "AgentCallbackViewForm.h"
#include "DevicesViewForm.h"
#include "Eventually.h"
#include "QVUserInProcess.h"
#include "SessionListFrame.h"
#include "Stand_In_Pbx.h"
#include "TabList.h"
#include "UserMain.h"

namespace
{
// Program thread only: a shown top-level window by its object name.
QWidget* ShownWindow(const char* name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return widget;
    return nullptr;
}

bool WindowShown(const char* name)
{
    return OnProgramThread([name] { return ShownWindow(name) != nullptr; }).value_or(false);
}

std::string WindowsJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("Callback") != std::string::npos || line.find("dials") != std::string::npos ||
            line.find("Parking") != std::string::npos || line.find("Bind") != std::string::npos)
            text += line.substr(0, 400) + "\n";
    return text;
}

void ChooseAgentRole()
{
    ASSERT_TRUE(Eventually([] { return WindowShown("UserModeOnLogonForm"); }, 60)) << "no role question";
    const std::optional<bool> chosen = OnProgramThread([] {
        auto* dialog = qobject_cast<QDialog*>(ShownWindow("UserModeOnLogonForm"));
        QCheckBox* agent = nullptr;
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->property("Tag").toInt() == 2)
                agent = box;
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("bOK"));
        if (agent == nullptr || ok == nullptr)
            return false;
        if (!agent->isChecked())
            agent->click();
        QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
        return true;
    });
    ASSERT_TRUE(chosen.value_or(false)) << "the role question has no agent role";
}

void Script(Stand_In_Pbx& pbx)
{
    ChooseAgentRole();
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "-> Bind_Ok") >= 1; }, 60))
        << "1001 was not bound\n" << WindowsJournal(pbx);
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return MainForm()->SessionFrames().GetCount() == 2; }).value_or(false);
    }, 30)) << "no frame of the Sales queue";

    // The Sales queue becomes her active mode; a call-back waits there.
    ASSERT_TRUE(OnProgramThread([] {
                    QWidget* list = MainForm()->SessionFrames().GetFrame(1)->SessionList()->viewport();
                    const QPoint point(10, 10);
                    QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), QPointF(list->mapToGlobal(point)),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(list, &press);
                    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(point), QPointF(list->mapToGlobal(point)),
                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                    QApplication::sendEvent(list, &release);
                    return true;
                })
                    .value_or(false));
    ASSERT_EQ(pbx.command("callback-available 412 1"), "ok");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return MainForm()->SessionFrames().GetFrame(1)->CallbackButton()->isVisible(); })
            .value_or(false);
    }, 30)) << "no call-back button on the Sales queue's frame";
    OnProgramThread([] {
        QMetaObject::invokeMethod(MainForm()->SessionFrames().GetFrame(1)->CallbackButton(), &QPushButton::click,
                                  Qt::QueuedConnection);
        return true;
    });
    ASSERT_TRUE(Eventually([] { return WindowShown("AgentCallbackViewForm"); }, 30))
        << "no call-back window\n" << WindowsJournal(pbx);
    struct TCallbackView
    {
        std::string Caption;
        std::string Number;
    };
    const TCallbackView view = OnProgramThread([] {
                                   auto* form = static_cast<TAgentCallbackViewForm*>(ShownWindow("AgentCallbackViewForm"));
                                   return TCallbackView{form->windowTitle().toStdString(),
                                                        form->eCallbackNumber->text().toStdString()};
                               })
                                   .value_or(TCallbackView{});
    EXPECT_EQ(view.Caption, "Sales queue Callback");
    EXPECT_EQ(view.Number, "202");

    // Dial: the desk phone calls bob's extension.
    OnProgramThread([] {
        auto* form = static_cast<TAgentCallbackViewForm*>(ShownWindow("AgentCallbackViewForm"));
        QMetaObject::invokeMethod(form->bDial, &QPushButton::click, Qt::QueuedConnection);
        return true;
    });
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "phone 1001 dials 202") == 1; }, 30))
        << "the call-back was not dialled\n" << WindowsJournal(pbx);
    EXPECT_TRUE(OnProgramThread([] {
                    return GrabNotBlank(ShownWindow("AgentCallbackViewForm"), QV_TEST_ARTIFACTS, "AgentCallback.png");
                })
                    .value_or(false))
        << "the call-back window is blank";

    // Busy, again in two hours.
    OnProgramThread([] {
        auto* form = static_cast<TAgentCallbackViewForm*>(ShownWindow("AgentCallbackViewForm"));
        form->SelectResult(cbrBusy);
        form->eRedial->setText(QStringLiteral("2"));
        form->cbRedialInUnits->setCurrentIndex(1);
        QMetaObject::invokeMethod(form->bDone, &QPushButton::click, Qt::QueuedConnection);
        return true;
    });
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& line : JournalLines(pbx, "ClientGate.SendAgentCallbackResult"))
            if (line.find("OM_RES_Busy") != std::string::npos && line.find("7200") != std::string::npos &&
                line.find("202") != std::string::npos)
                return true;
        return false;
    }, 30)) << "no Busy result with 7200 seconds\n" << WindowsJournal(pbx);
    EXPECT_TRUE(Eventually([] { return !WindowShown("AgentCallbackViewForm"); }, 30)) << "the window stays";

    // The parked calls window wants the parking list while it is open.
    OnProgramThread([] {
        QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewParkingList")),
                                  &QAction::trigger, Qt::QueuedConnection);
        return true;
    });
    ASSERT_TRUE(Eventually([] { return WindowShown("ParkingListDlg"); }, 30)) << "no parked calls window";
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.WantParkingListNotification true") == 1; }, 30))
        << WindowsJournal(pbx);
    EXPECT_TRUE(OnProgramThread([] {
                    return GrabNotBlank(ShownWindow("ParkingListDlg"), QV_TEST_ARTIFACTS, "ParkingList.png");
                })
                    .value_or(false))
        << "the parked calls window is blank";
    OnProgramThread([] {
        QMetaObject::invokeMethod(ShownWindow("ParkingListDlg"), &QWidget::close, Qt::QueuedConnection);
        return true;
    });
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.WantParkingListNotification false") == 1; },
                           30))
        << WindowsJournal(pbx);

    // The devices window.
    OnProgramThread([] {
        QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewUserDevices")),
                                  &QAction::trigger, Qt::QueuedConnection);
        return true;
    });
    ASSERT_TRUE(Eventually([] { return WindowShown("DevicesViewForm"); }, 30)) << "no devices window";
    // Her phone, and bob bound to it, as the PBX reports them.
    EXPECT_EQ(pbx.command("phone 1001 assign 1"), "ok");
    EXPECT_EQ(pbx.command("phone 1001 user bob 2"), "ok");
    const auto rows = [] {
        return OnProgramThread([] {
                   auto* form = static_cast<TDevicesViewForm*>(ShownWindow("DevicesViewForm"));
                   std::string text;
                   for (int i = 0; i < form->Appearance().GetCount(); ++i)
                   {
                       // A device that came after the opening is collapsed: its
                       // row tells its users.
                       const TDeviceUserAppearance* row = form->Appearance().Row(i);
                       if (row->Kind() != drkDevice)
                           continue;
                       text += row->DeviceName().toStdString() + (row->DeviceAssigned() ? " assigned" : "");
                       const TDeviceUserList& bound = row->Users(drkBound);
                       for (int user = 0; user < bound.Count(); ++user)
                           text += " bound:" + std::to_string(bound.GetUser(user).Id.Hi);
                       text += ";";
                   }
                   return text;
               })
            .value_or(std::string());
    };
    EXPECT_TRUE(Eventually([&] { return rows() == "1001 assigned bound:102;"; }, 30)) << rows();
    EXPECT_TRUE(OnProgramThread([] {
                    return GrabNotBlank(ShownWindow("DevicesViewForm"), QV_TEST_ARTIFACTS, "Devices.png");
                })
                    .value_or(false))
        << "the devices window is blank";
}
} // namespace

TEST(QVUserCallsWindows, AnAgentWorksACallbackAndTheParkingAndDevicesWindowsOpen)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
