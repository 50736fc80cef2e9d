// The client program run in this process, offscreen, with the calls
// subsystem installed, against the stand-in PBX, for alice, an agent of the
// Sales queue whose desk phone 1001 is bound at log-on. A script on a
// second thread works the windows through queued calls: she takes a
// call-back the PBX announces for the group, dials it from the call-back
// window through her desk phone and reports "Busy" with a redial in two
// hours; the parked calls window asks the PBX for the parking list while it is
// open; the devices window opens. A second run parks a connected call,
// sees it listed with a growing duration and picks it up through the desk
// phone, and with the phone out of service is asked to bind instead. Each
// window is grabbed.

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

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "AgentCallbackViewForm.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "DevicesViewForm.h"
#include "Eventually.h"
#include "MessageDialogs.h"
#include "ParkingListDlg.h"
#include "PopupNotifier.h"
#include "SessionList.h"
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

// Program thread only: the open popup whose text starts so.
TPopupNotifierForm* PopupStarting(const QString& start)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text().startsWith(start))
                return popup;
    return nullptr;
}

QString PopupText(const QString& start)
{
    return OnProgramThread([start] {
               TPopupNotifierForm* popup = PopupStarting(start);
               return popup != nullptr ? popup->Text() : QString();
           })
        .value_or(QString());
}

// Takes the call-back the PBX announces for the Sales queue (the frame's
// button) and waits for its window.
void TakeCallback(Stand_In_Pbx& pbx)
{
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

// Logs on as the agent with 1001 bound and makes the Sales queue her active
// mode.
void BecomeSalesAgent(Stand_In_Pbx& pbx)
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
}

void Script(Stand_In_Pbx& pbx)
{
    BecomeSalesAgent(pbx);
    if (::testing::Test::HasFatalFailure())
        return;
    TakeCallback(pbx);
    if (::testing::Test::HasFatalFailure())
        return;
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

// Parks the connected call of 300 from its row, lists it, picks it up.
void ParkingScript(Stand_In_Pbx& pbx)
{
    ChooseAgentRole();
    ASSERT_TRUE(Eventually(LoggedIn, 60)) << "no main window on its logged-in page";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "-> Bind_Ok") >= 1; }, 60))
        << "1001 was not bound\n" << WindowsJournal(pbx);

    // A call with 300 going on for a while.
    ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
    ASSERT_EQ(pbx.command("phone 1001 in-progress 300 5"), "ok");
    const auto firstState = [] {
        return OnProgramThread([] {
                   TSession* first = InstalledCallsServices()->Sessions().GetItem(0);
                   return first != nullptr ? first->GetStateText() : QString();
               })
            .value_or(QString());
    };
    ASSERT_TRUE(Eventually([&] { return firstState() == QStringLiteral("Connected"); }, 30)) << WindowsJournal(pbx);
    const auto trigger = [](const char* action) {
        return OnProgramThread([action] {
                   TUserMainForm* form = MainForm();
                   TSession* first = InstalledCallsServices()->Sessions().GetItem(0);
                   if (first == nullptr)
                       return false;
                   form->UserSessionsFrame()->Refresh();
                   form->UserSessionsFrame()->SelectSession(first);
                   form->UpdateActions();
                   QAction* act = form->Action(QString::fromLatin1(action));
                   if (!act->isEnabled())
                       return false;
                   act->trigger();
                   return true;
               })
            .value_or(false);
    };

    // Parked: the popup says where and what to dial.
    ASSERT_TRUE(trigger("actPark")) << "park is not enabled";
    const QString parked = QStringLiteral("Call ");
    ASSERT_TRUE(Eventually([&] { return PopupText(parked).contains(QStringLiteral("has been parked")); }, 30))
        << "no park result\n" << WindowsJournal(pbx);
    // The Parking window is closed, so the list does not know the call:
    // it is named by the party parked.
    EXPECT_EQ(PopupText(parked), QStringLiteral("Call 300 has been parked with ID \"00\".\r\n\r\n"
                                                "To retrieve it by phone dial \"7000\""));
    EXPECT_EQ(JournalCount(pbx, "parked 300 at 00"), 1u) << WindowsJournal(pbx);

    // The parked calls window lists it, its duration growing.
    OnProgramThread([] {
        QMetaObject::invokeMethod(MainForm()->findChild<QAction*>(QStringLiteral("actViewParkingList")),
                                  &QAction::trigger, Qt::QueuedConnection);
        return true;
    });
    ASSERT_TRUE(Eventually([] { return WindowShown("ParkingListDlg"); }, 30)) << "no parked calls window";
    struct TParkRow
    {
        int Count = 0;
        QString Caller, ParkId, Duration;
        bool PickupEnabled = false;
    };
    const auto look = [] {
        return OnProgramThread([] {
                   auto* form = static_cast<TParkingListDlg*>(ShownWindow("ParkingListDlg"));
                   TParkRow row;
                   if (form == nullptr)
                       return row;
                   row.Count = form->RowCount();
                   row.PickupEnabled = form->bPickup->isEnabled();
                   if (row.Count > 0)
                   {
                       row.Caller = form->Row(0).GetCallerId();
                       row.ParkId = form->Row(0).GetParkId();
                       row.Duration = form->DurationText(form->Row(0));
                   }
                   return row;
               })
            .value_or(TParkRow{});
    };
    ASSERT_TRUE(Eventually([&] { return look().Count == 1; }, 30)) << WindowsJournal(pbx);
    EXPECT_EQ(look().Caller, QStringLiteral("300"));
    EXPECT_EQ(look().ParkId, QStringLiteral("00"));
    const QString before = look().Duration;
    EXPECT_TRUE(Eventually([&] { return look().Duration != before; }, 30)) << "the duration stands still";
    EXPECT_TRUE(OnProgramThread([] {
                    return GrabNotBlank(ShownWindow("ParkingListDlg"), QV_TEST_ARTIFACTS, "ParkingList-Parked.png");
                })
                    .value_or(false))
        << "the parked calls window is blank";

    // Pickup: the desk phone dials the park server and the id; the row goes.
    ASSERT_TRUE(Eventually([&] { return look().PickupEnabled; }, 30));
    OnProgramThread([] {
        auto* form = static_cast<TParkingListDlg*>(ShownWindow("ParkingListDlg"));
        QMetaObject::invokeMethod(form->bPickup, &QPushButton::click, Qt::QueuedConnection);
        return true;
    });
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "phone 1001 dials 7000") == 1; }, 30))
        << WindowsJournal(pbx);
    EXPECT_TRUE(Eventually([&] { return look().Count == 0; }, 30)) << "the picked-up call is still listed";
    EXPECT_EQ(JournalCount(pbx, "picks up 300 from 00"), 1u) << WindowsJournal(pbx);

    // With the phone out of service there is no active device: Pickup asks
    // to bind and dials nothing.
    ASSERT_EQ(pbx.command("park add 7 301 205"), "ok");
    ASSERT_TRUE(Eventually([&] { return look().Count == 1 && look().PickupEnabled; }, 30)) << WindowsJournal(pbx);
    ASSERT_EQ(pbx.command("phone 1001 out-of-service"), "ok");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return !InstalledCallsServices()->Bound().IsBoundDeviceActive(); }).value_or(false);
    }, 30)) << "the phone is still active";
    OnProgramThread([] {
        auto* form = static_cast<TParkingListDlg*>(ShownWindow("ParkingListDlg"));
        form->eParkID->setText(QStringLiteral("07"));
        form->PickupEdited();
        return true;
    });
    const QString prompt = QStringLiteral("In order to pickup calls, you must bind QVOR to a device.");
    EXPECT_TRUE(Eventually([&] { return PopupText(prompt).startsWith(prompt); }, 30)) << "no bind prompt";
    EXPECT_EQ(JournalCount(pbx, "dials 7007"), 0u) << WindowsJournal(pbx);
    EXPECT_EQ(look().Count, 1);
}

// The texts of the message boxes the program showed (answered OK at once).
class TShownMessages final
{
public:
    TShownMessages()
        : FPrevious(SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
              const std::lock_guard<std::mutex> lock(FLock);
              FTexts.push_back(text.toStdString());
              return mrOk;
          }))
    {
    }
    ~TShownMessages() { SetMessageDialogRunner(FPrevious); }
    TShownMessages(const TShownMessages&) = delete;
    TShownMessages& operator=(const TShownMessages&) = delete;

    size_t Count(const std::string& text) const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return static_cast<size_t>(std::count(FTexts.begin(), FTexts.end(), text));
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FTexts;
    TMessageDialogRunner FPrevious;
};

const std::string SendFailedText = "Failed to send callback result to QV. Please try again later.";

// The result is reported while the gate is dead: the send fails, the agent
// is told once and the window stays with her choice; once the link is back
// the same Done reaches the PBX.
void FailedSendScript(Stand_In_Pbx& pbx, const TShownMessages& messages)
{
    BecomeSalesAgent(pbx);
    if (::testing::Test::HasFatalFailure())
        return;
    TakeCallback(pbx);
    if (::testing::Test::HasFatalFailure())
        return;
    OnProgramThread([] {
        auto* form = static_cast<TAgentCallbackViewForm*>(ShownWindow("AgentCallbackViewForm"));
        QMetaObject::invokeMethod(form->bDial, &QPushButton::click, Qt::QueuedConnection);
        return true;
    });
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "phone 1001 dials 202") == 1; }, 30))
        << "the call-back was not dialled\n" << WindowsJournal(pbx);

    // The gate goes dead; the program sees its link lost.
    ASSERT_EQ(pbx.command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] { return MainForm()->CurrentPage() == pgRestoreConnection; }).value_or(false);
    }, 60)) << "the program did not notice the lost link";

    const auto done = [] {
        OnProgramThread([] {
            auto* form = static_cast<TAgentCallbackViewForm*>(ShownWindow("AgentCallbackViewForm"));
            if (form == nullptr)
                return false;
            form->SelectResult(cbrOK);
            QMetaObject::invokeMethod(form->bDone, &QPushButton::click, Qt::QueuedConnection);
            return true;
        });
    };
    done();
    ASSERT_TRUE(Eventually([&] { return messages.Count(SendFailedText) >= 1; }, 30)) << "no send error";
    // The click is handled and its box answered: the window waits with the
    // result still chosen.
    const auto chosen = [] {
        return OnProgramThread([] {
                   auto* form = static_cast<TAgentCallbackViewForm*>(ShownWindow("AgentCallbackViewForm"));
                   return form != nullptr && form->SelectedResult() == cbrOK;
               })
            .value_or(false);
    };
    EXPECT_TRUE(chosen()) << "the window went with the unsent result";
    EXPECT_EQ(JournalCount(pbx, "ClientGate.SendAgentCallbackResult"), 0u) << WindowsJournal(pbx);

    // The link comes back; the next Done is sent and the window goes.
    ASSERT_EQ(pbx.command("up AT_CLIENT_GATE"), "ok");
    ASSERT_TRUE(Eventually(LoggedIn, 120)) << "the program did not log on again";
    done();
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& line : JournalLines(pbx, "ClientGate.SendAgentCallbackResult"))
            if (line.find("OM_RES_OK") != std::string::npos && line.find("202") != std::string::npos)
                return true;
        return false;
    }, 30)) << "the result did not reach the PBX after the link came back\n" << WindowsJournal(pbx);
    EXPECT_TRUE(Eventually([] { return !WindowShown("AgentCallbackViewForm"); }, 30)) << "the window stays";
    // One failed click, one box.
    EXPECT_EQ(messages.Count(SendFailedText), 1u);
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

TEST(QVUserCallsWindows, AParkedCallIsListedAndPickedUpThroughTheBoundPhone)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Script = [&] { ParkingScript(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}


TEST(QVUserCallsWindows, ACallbackResultThatCannotBeSentIsToldOnceAndSentWhenTheLinkIsBack)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    const TShownMessages messages;
    TQVUserRun run;
    run.Words = AliceLogsOn({"b=1001"});
    run.Script = [&] { FailedSendScript(standIn.Pbx, messages); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
