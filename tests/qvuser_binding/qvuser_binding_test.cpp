// The client program run in this process, offscreen, with the calls
// subsystem installed as main() installs it, against the stand-in PBX and
// its simulated desk phones. A script on a second thread looks at the main
// window through queued calls and works the stand-in's control channel:
// "b=1001" binds at log-on, the status line names the phone, a phone that
// goes out of service brings its notice, the bind-recent menu binds an
// older phone, Cancel Bind unbinds, a phone that calls the number of a
// bind by a call is bound; a second run of the program, without "b=",
// binds again from the stored history.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppNotifications.h"
#include "BoundState.h"
#include "CallsServices.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "NotificationCenter.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "Services.h"
#include "Stand_In_Pbx.h"
#include "UserDevices.h"
#include "UserMain.h"

namespace
{
namespace fs = std::filesystem;

const QString OutOfService = QStringLiteral(
    "The device you are currently bound to is no longer active!\r\nPlease contact your system administrator.");

// Program thread only.
TBoundState* Bound()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Bound() : nullptr;
}

QString StatusText()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               auto* label = form ? form->findChild<QLabel*>(QStringLiteral("BoundDeviceStateText")) : nullptr;
               return label ? label->text() : QString();
           })
        .value_or(QString());
}

bool Grab(QWidget* widget, const std::string& name)
{
    return GrabNotBlank(widget, QV_TEST_ARTIFACTS, name);
}

bool GrabWindow(const std::string& name)
{
    return OnProgramThread([name] { return Grab(MainForm(), name); }).value_or(false);
}

// Program thread only: the open popup with the text.
TPopupNotifierForm* Popup(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text() == text)
                return popup;
    return nullptr;
}

// The bind requests of the journal that named the device.
size_t DeviceBinds(const Stand_In_Pbx& pbx, const std::string& device)
{
    return JournalLines(pbx, "ClientGate.Bind {bind_info=<t_bind_info bind_type=BIND_DEVICE_ID device_id={device_id=\"" +
                                 device + "\"}>")
        .size();
}

// The gate's lines of the journal, for a failure's message.
std::string GateJournal(const Stand_In_Pbx& pbx)
{
    std::string text;
    for (const std::string& line : pbx.journal())
        if (line.find("ClientGate.") != std::string::npos || line.find("phone") != std::string::npos)
            text += line.substr(0, 300) + "\n";
    return text;
}

// The devices model as "<name> assigned;..." in its order; program thread.
std::string AssignedDevices()
{
    return OnProgramThread([] {
               TUserDevices& devices = InstalledCallsServices()->UserDevices();
               std::string text;
               devices.Lock();
               for (int i = 0; i < devices.Count(); ++i)
                   text += devices.GetDevice(i)->Name().toStdString() +
                           (devices.GetDevice(i)->IsAssigned() ? " assigned;" : ";");
               devices.Unlock();
               return text;
           })
        .value_or(std::string());
}

// Stands in for the bind wizard of a bind by a call: the phone that
// called is bound.
class TBindByCallWaiter final
{
public:
    void OnNotify(uint32_t, intptr_t failed, void* deviceId)
    {
        if (failed == 0 && deviceId != nullptr)
            if (TBoundState* bound = Bound())
                Result = bound->BindToDevice(QString::fromUtf8(static_cast<const char*>(deviceId)));
    }
    std::atomic<int> Result{-1};
};

// The first run: everything but the restore from the history.
void FirstRun(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";

    // "b=1001" bound at log-on: a device bind with Force 0 and so no
    // control type on the wire.
    ASSERT_TRUE(Eventually([&] { return DeviceBinds(pbx, "1001") == 1; })) << "no bind of 1001\n" << GateJournal(pbx);
    const std::string bind = JournalLines(pbx, "device_id=\"1001\"").front();
    EXPECT_NE(bind.find("force_session_control_info=<TCC_ForceSessionControlInfo Force=TCC_FSCT_USE_USER_PREF>"),
              std::string::npos)
        << bind;
    EXPECT_EQ(bind.find("ControlType"), std::string::npos) << bind;
    EXPECT_NE(bind.find("-> Bind_Ok"), std::string::npos) << bind;
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1001"); })) << StatusText().toStdString();
    EXPECT_TRUE(GrabWindow("UserMainForm-Bound1001.png")) << "the bound window is blank";
    // The PBX tells the client its user's phones once it is ready for
    // notifications: the devices window has them from the start.
    EXPECT_TRUE(Eventually([] { return AssignedDevices() == "1001 assigned;1002 assigned;1003 assigned;"; }, 30))
        << AssignedDevices() << "\n" << GateJournal(pbx);

    // The phone goes out of service: the notice stays until dismissed.
    ASSERT_EQ(pbx.command("phone 1001 out-of-service"), "ok");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   TPopupNotifierForm* popup = Popup(OutOfService);
                   return popup != nullptr && popup->Stage() == TPopupNotifierForm::psShown;
               })
            .value_or(false);
    }, 30)) << "no out-of-service notice";
    EXPECT_TRUE(OnProgramThread([] { return Grab(Popup(OutOfService), "PopupNotifierForm-OutOfService.png"); })
                    .value_or(false))
        << "the notice is blank";
    EXPECT_FALSE(OnProgramThread([] { return Bound()->IsBoundDeviceActive(); }).value_or(true));
    ASSERT_EQ(pbx.command("phone 1001 active"), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] { return Bound()->IsBoundDeviceActive(); }).value_or(false);
    })) << "the phone did not come back";
    // Off hook the desk phone is in use.
    ASSERT_EQ(pbx.command("phone 1001 off-hook"), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] { return Bound()->IsBoundDeskPhoneInUse(); }).value_or(false);
    }));
    ASSERT_EQ(pbx.command("phone 1001 on-hook"), "ok");

    // A bind to 1002 (as the wizard binds), then the bind-recent menu's
    // older entry binds 1001 again.
    ASSERT_EQ(OnProgramThread([] { return Bound()->BindToDevice(QStringLiteral("1002")); }).value_or(-1), 0);
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1002"); }));
    const std::optional<bool> recent = OnProgramThread([] {
        TUserMainForm* form = MainForm();
        form->UpdateBindRecentMenu();
        auto* menu = form->findChild<QMenu*>(QStringLiteral("miBindRecent"));
        if (menu == nullptr || menu->actions().size() != 2 ||
            menu->actions()[1]->text() != QStringLiteral("&2 Device 1001"))
            return false;
        menu->actions()[1]->trigger();
        return true;
    });
    EXPECT_TRUE(recent.value_or(false)) << "the bind-recent menu does not list 1002 and 1001";
    EXPECT_TRUE(Eventually([&] { return DeviceBinds(pbx, "1001") == 2; })) << "the recent entry was not bound";
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1001"); }));

    // Cancel Bind unbinds at the PBX.
    const size_t unbinds = JournalLines(pbx, "ClientGate.Unbind").size();
    OnProgramThread([] {
        MainForm()->Action(QStringLiteral("actCancelBind"))->trigger();
        return true;
    });
    EXPECT_TRUE(Eventually([&] { return JournalLines(pbx, "ClientGate.Unbind").size() == unbinds + 1; }));
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("Bind to..."); }));

    // The PBX's notices reach the devices model and the services list: a
    // phone taken from her leaves the model, given back it comes last.
    ASSERT_EQ(pbx.command("phone 1002 unassign 1"), "ok");
    EXPECT_TRUE(Eventually([] { return AssignedDevices() == "1001 assigned;1003 assigned;"; })) << AssignedDevices();
    ASSERT_EQ(pbx.command("phone 1002 assign 1"), "ok");
    ASSERT_EQ(pbx.command("phone 1002 user alice 2"), "ok");
    EXPECT_TRUE(Eventually([] { return AssignedDevices() == "1001 assigned;1003 assigned;1002 assigned;"; }))
        << "the assigned phone is not in the devices model: " << AssignedDevices();
    ASSERT_EQ(pbx.command("service add Voicemail 409 1 500"), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   return InstalledCallsServices()->Services().FindByExtension(QStringLiteral("500")) != nullptr;
               })
            .value_or(false);
    })) << "the new service is not listed";
    ASSERT_EQ(pbx.command("service change Park 71"), "ok");
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   return InstalledCallsServices()->Services().ParkNumber(QStringLiteral("5")) == QStringLiteral("715");
               })
            .value_or(false);
    })) << "the park server's new extension did not arrive";

    // A bind by a call: the PBX hands out a number, phone 1003 calls it,
    // the client hears the phone's id and binds it.
    TBindByCallWaiter waiter;
    const TNotificationHandler handler = NotificationHandler<&TBindByCallWaiter::OnNotify>(&waiter);
    OnProgramThread([&] {
        TNotificationCenter::Create<TNotificationCenter>().AddObserver(KM_BIND_BY_CALL_NOTIF_RECVD, handler);
        return true;
    });
    const std::optional<QString> number = OnProgramThread([] {
        TBindByCallRequest request;
        return Bound()->BindByCall(request) == 0 ? request.Number : QString();
    });
    ASSERT_TRUE(number.has_value() && !number->isEmpty()) << "no number to call";
    EXPECT_EQ(pbx.command("phone 1003 call " + number->toStdString()), "ok");
    EXPECT_TRUE(Eventually([&] { return waiter.Result.load() == 0; })) << "the phone that called was not bound";
    EXPECT_EQ(DeviceBinds(pbx, "1003"), 1u);
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1003"); }));
    OnProgramThread([&] {
        TNotificationCenter::Create<TNotificationCenter>().RemoveObserver(KM_BIND_BY_CALL_NOTIF_RECVD, handler);
        return true;
    });
    EXPECT_TRUE(GrabWindow("UserMainForm-Bound1003.png")) << "the window is blank";
}

// The second run: the history's newest entry, 1003, is bound at log-on.
void SecondRun(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    EXPECT_TRUE(Eventually([&] { return DeviceBinds(pbx, "1003") == 2; })) << "1003 was not bound again\n"
                                                                           << GateJournal(pbx);
    EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("1003"); })) << StatusText().toStdString();
    EXPECT_EQ(DeviceBinds(pbx, "1001"), 2u);
}

} // namespace

TEST(QVUserBinding, BindsFromTheCommandLineFollowsThePhoneAndRestoresTheBindingNextRun)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun first;
    first.Words = AliceLogsOn({"b=1001"});
    first.Script = [&] { FirstRun(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(first), 0);
    // A new run of the program looks at its command line again.
    TBoundState::ForgetCommandLineBinding();
    TQVUserRun second;
    second.Script = [&] { SecondRun(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(second), 0);
}
