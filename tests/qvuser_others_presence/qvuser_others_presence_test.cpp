// The client program run in this process, offscreen, with the calls
// subsystem installed as main() installs it, against the stand-in PBX. A
// script on a second thread pushes the PBX's notifications through the
// stand-in's control channel and looks at the program through queued
// calls: a presence update of bob reaches the directory information, an
// emergency call opens the emergency calls view (grabbed, not blank), and
// a deleted-location notice runs the location dialog and sends the
// location again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "CallsServices.h"
#include "ClientState.h"
#include "EmergencyCallsView.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "IPC_CallControl.h"
#include "IPC_Client2UI.h"
#include "IPC_DBResponse.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "MessageDialogs.h"
#include "Pbx_Xdr.h"
#include "QVDirectoryInfo.h"
#include "QVUserInProcess.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserRoleGroupList.h"

namespace
{
namespace fs = std::filesystem;

constexpr int Bob = 102;

bool Grab(QWidget* widget, const std::string& name)
{
    return GrabNotBlank(widget, QV_TEST_ARTIFACTS, name);
}

// Bob's presence as the program's directory information holds it (without
// the visibility check), or -1.
int BobsPresence()
{
    return OnProgramThread([] {
               t_client_presence presence{};
               const TQVEntity bob = ClientIdToEntity(IdOfDbId(DB_ID{1, Bob}));
               if (!TClientState::Instance().QVDirectoryInfo().GetPresenceUnchecked(bob, presence))
                   return -1;
               const TQVDirectoryRecord* record = TClientState::Instance().QVDirectoryInfo().FindRecord(bob);
               return record != nullptr ? static_cast<int>(presence.UserPresence) : -1;
           })
        .value_or(-1);
}

std::string PresenceUpdateHex(Client_Presence presence)
{
    t_presence_update_info item{};
    item.ClientId = DB_ID{1, Bob};
    item.Presence.UserPresence = presence;
    item.Presence.AgentPresence = Client_LoggedOut;
    item.Presence.AgentServiceId = DB_ID{0, -1};
    item.CurrentSystem = 1;
    t_presence_update_info_list list{};
    list.Info.count = 1;
    list.Info.items = &item;
    return Pbx_Xdr_Hex<t_presence_update_info_list, &XDR_t_presence_update_info_list>(list);
}

std::string EmergencyHex()
{
    TURM_EmergencyNotifyInfoBody body{};
    body.Type = URM_EmergencyCall;
    TURM_EmergencyNotifyData& call = body.Call();
    call.StartTime = 1700000000;
    call.LocationID = DB_ID{1, 501};
    std::strncpy(call.DeviceID, "DESK-202", sizeof(call.DeviceID));
    std::strncpy(call.UserName, "Bob Baker", sizeof(call.UserName) - 1);
    std::strncpy(call.UserExt, "202", sizeof(call.UserExt));
    std::strncpy(call.UserDID, "+4930555202", sizeof(call.UserDID));
    call.CallSuccess = false;
    call.FailureCause = CAUSE_USER_UNREACHABLE;
    return Pbx_Xdr_Hex<TURM_EmergencyNotifyInfoBody, &XDR_TURM_EmergencyNotifyInfoBody>(body);
}

std::string LocationDeletedHex()
{
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(1);
    notification.Body._Class = NTC_ChangeLocation;
    notification.Body.ChangeLocation().Type = NT_LocationDeleted;
    notification.Body.ChangeLocation().DelLoc() = DB_ID{1, 501};
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(notification);
}

// Program thread only: the open location dialog.
QDialog* LocationDialog()
{
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return dialog != nullptr && dialog->objectName() == QStringLiteral("UserModeOnLogonForm") ? dialog : nullptr;
}

void Script(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
    // The others' presence was asked for after the log-on.
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.GetOthersPresence") == 1; }));

    // Presence updates reach the model.
    ASSERT_EQ(pbx.command("push Client2UI PresenceUpdate " + PresenceUpdateHex(Client_Busy)), "ok");
    EXPECT_TRUE(Eventually([] { return BobsPresence() == Client_Busy; })) << BobsPresence();
    ASSERT_EQ(pbx.command("push Client2UI PresenceUpdate " + PresenceUpdateHex(Client_AtLunch)), "ok");
    EXPECT_TRUE(Eventually([] { return BobsPresence() == Client_AtLunch; })) << BobsPresence();

    // An emergency call opens the view.
    ASSERT_EQ(pbx.command("push Client2UI EmergencyNotify " + EmergencyHex()), "ok");
    ASSERT_TRUE(Eventually([] {
        return OnProgramThread([] {
                   for (QWidget* widget : QApplication::topLevelWidgets())
                       if (auto* view = qobject_cast<TEmergencyCallsView*>(widget))
                           return view->isVisible() && view->CallCount() == 1;
                   return false;
               })
            .value_or(false);
    })) << "no emergency calls view";
    EXPECT_TRUE(OnProgramThread([] { return Grab(GetEmergencyCallsView(), "EmergencyCallsView.png"); }).value_or(false))
        << "the emergency calls view is blank";

    // The current location is deleted: the notice is confirmed (the test's
    // dialog runner answers OK), the dialog offers the list again, and its
    // OK sends the location.
    const size_t before = JournalCount(pbx, "ClientGate.SetUserLocation {boxID=1 dbID=501} -> LLR_Success");
    EXPECT_EQ(before, 1u);
    ASSERT_EQ(pbx.command("push Client2UI UINotification " + LocationDeletedHex()), "ok");
    ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return LocationDialog() != nullptr; }).value_or(false); }))
        << "no location dialog";
    EXPECT_TRUE(OnProgramThread([] {
                    QDialog* dialog = LocationDialog();
                    auto* box = dialog->findChild<QComboBox*>(QStringLiteral("cbLocation"));
                    if (box == nullptr || box->count() != 1 || box->itemText(0) != QStringLiteral("Head office"))
                        return false;
                    dialog->findChild<QPushButton*>(QStringLiteral("bOK"))->click();
                    return true;
                }).value_or(false))
        << "the location dialog does not offer the location";
    EXPECT_TRUE(Eventually([&] {
        return JournalCount(pbx, "ClientGate.SetUserLocation {boxID=1 dbID=501} -> LLR_Success") == before + 1;
    })) << "the location was not sent again";
    EXPECT_TRUE(LoggedIn());
}

} // namespace

TEST(QVUserOthersPresence, PresenceEmergencyCallsAndADeletedLocationArriveFromThePbx)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    // Every message box is answered OK.
    const TMessageDialogRunner previous =
        SetMessageDialogRunner([](const QString&, TMsgDlgType, TMsgDlgButtons) { return mrOk; });
    TQVUserRun run;
    run.Script = [&] { Script(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    SetMessageDialogRunner(previous);
}
