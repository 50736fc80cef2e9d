/*
 * Drives the bound state against a fake PBX, a fake environment with two in-memory stores, and a
 * recorder of the notices it sends. A test usually takes a loaded bound state, binds it or passes
 * it a PBX notice, then reads back the requests the PBX received, the popups, beeps and stored
 * values, and the notices. The text functions are static and are tested without the fixture. The
 * restore tests fill the stores first and build their own bound state, because the binding is
 * restored within Load. Load also has to come before saving, which is why most tests start from
 * the fixture's loaded instance.
 */
#include "BoundState.h"

#include "AssertionFailed.h"
#include "testing/CallsTestSupport.h"

#include "IPC_Client2UI.h"
#include "IPC_URMNotify.h"

#include <gtest/gtest.h>

namespace
{
// The bound state holds the PBX and the environment by reference. A test keeps it as a local, so
// it is gone before the fixture's members are.
class BoundStateTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        // Each device id maps to the result the PBX gives for binding it: 0 succeeds and 4 means
        // out of service. An id that is not in the map, such as 9999, is answered as an invalid
        // device id.
        FPbx.Devices = {{"1001", 0}, {"1002", 0}, {"1003", 0}, {"2001", 4}};
        // The ids follow the order in the list, counting from 1, so binding to alice@laptop shows
        // up as "bind contact 2".
        FPbx.Contacts = {"alice@desk", "alice@laptop"};
    }
    // A bound state that has loaded: it saves from now on.
    std::unique_ptr<TBoundState> Loaded()
    {
        auto bound = std::make_unique<TBoundState>(FPbx, FEnvironment);
        bound->Load();
        FPbx.Requests.clear();
        // Load sends KM_BIND_CHANGED even when nothing is stored. Without this clearing, tests
        // that expect exactly one such notice after a bind would count two.
        FNotices.Sent.clear();
        return bound;
    }
    TFakeCallsPbx FPbx;
    TFakeBoundStateEnvironment FEnvironment;
    TNotificationRecorder FNotices;
};
} // namespace

TEST(BoundStateTexts, ParseBindText)
{
    struct TCase
    {
        const char* Text;
        int Kind;
        const char* Target;
    };
    // The kind word is matched in any case and the rest is trimmed, so "device  1001 " gives the
    // target 1001. A bare " 1001 " has no kind word and is taken as a device id, while "internal"
    // alone gives the softphone with an empty target.
    const TCase cases[] = {
        {"device  1001 ", bkDevice, "1001"},
        {"Device 1001", bkDevice, "1001"},
        {"CONTACT alice@desk", bkContact, "alice@desk"},
        {"Internal Softphone", bkSoftphone, "Softphone"},
        {"internal", bkSoftphone, ""},
        {"1001", bkDevice, "1001"},
        {" 1001 ", bkDevice, "1001"},
        {"", bkNone, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Text);
        // Starts with a leftover value so that the rows with an empty target prove that the parser
        // overwrites it rather than leaving it alone.
        QString target = QStringLiteral("stale");
        EXPECT_EQ(TBoundState::ParseBindText(QString::fromUtf8(c.Text), target), c.Kind);
        EXPECT_EQ(target, QString::fromUtf8(c.Target));
    }
}

TEST(BoundStateTexts, EveryBindResultText)
{
    const QString target = QStringLiteral("1001");
    // The position in this table is the result code, so the order matters. Codes 8 and 9 share one
    // text, and some texts do not mention the target at all.
    const char* const texts[] = {
        "OK",
        "Bind 1001 failed",
        "Bind failed: unknown user",
        "Invalid device ID: 1001",
        "Device 1001 out of service",
        "User has no contact 1001",
        "Bad contact ID (1001) in the request",
        "External contact binding is not supported",
        "The owner has prohibited you from binding to device 1001",
        "The owner has prohibited you from binding to device 1001",
        "In order to bind, the QVOR and the bound device must have the same location selection",
    };
    for (int code = 0; code <= 10; ++code)
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(TBoundState::BindResultText(code, target), QString::fromUtf8(texts[code]));
    }
    // Codes run from 0 to 10. The first value past either end fails an assertion instead of giving
    // a fallback text.
    EXPECT_THROW(TBoundState::BindResultText(11, target), EAssertionFailed);
    EXPECT_THROW(TBoundState::BindResultText(-1, target), EAssertionFailed);
    EXPECT_EQ(TBoundState::KindName(bkNone), QStringLiteral("Unknown"));
    // The word is what ParseBindText recognises in front of a target, so changing it would also
    // affect the reading of stored entries.
    EXPECT_EQ(TBoundState::KindWord(bkSoftphone), QStringLiteral("Internal"));
    EXPECT_THROW(TBoundState::KindWord(4), EAssertionFailed);
}

TEST_F(BoundStateTest, ABindToADeviceSendsItsIdWithoutControlTypeAndRemembersIt)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    ASSERT_EQ(FPbx.BindRequests.size(), 1u);
    const t_bind_req& request = FPbx.BindRequests[0];
    EXPECT_EQ(request.bind_info.bind_type, BIND_DEVICE_ID);
    EXPECT_STREQ(request.bind_info.device_id().device_id, "1001");
    EXPECT_EQ(request.force_session_control_info.Force, TCC_FSCT_USE_USER_PREF);
    EXPECT_TRUE(bound->IsBound());
    // No activity notice has arrived yet: a successful bind by itself makes the device count as
    // active.
    EXPECT_TRUE(bound->IsBoundDeviceActive());
    EXPECT_EQ(bound->GetTargetText(), QStringLiteral("1001"));
    EXPECT_EQ(bound->GetKindName(), QStringLiteral("Device"));
    ASSERT_EQ(bound->History().Count(), 1);
    EXPECT_EQ(bound->History().Get(0), QStringLiteral("Device 1001"));
    EXPECT_EQ(FNotices.Count(KM_BIND_CHANGED), 1);
    // The popup of the last binding closes.
    ASSERT_FALSE(FEnvironment.Closed.empty());
    EXPECT_EQ(FEnvironment.Closed.back(), bound->PopupKey());
    // The IsBound flag goes to both stores, but the rest is split: the user's store keeps the
    // current binding under "Bound", and the global store keeps the history under its index
    // numbers.
    EXPECT_TRUE(TFakeBoundStateEnvironment::StoredBool(*FEnvironment.Global, "IsBound"));
    EXPECT_TRUE(TFakeBoundStateEnvironment::StoredBool(*FEnvironment.User, "IsBound"));
    EXPECT_EQ(TFakeBoundStateEnvironment::StoredString(*FEnvironment.User, "Bound"), QStringLiteral("Device 1001"));
    EXPECT_EQ(TFakeBoundStateEnvironment::StoredString(*FEnvironment.Global, "0"), QStringLiteral("Device 1001"));
}

TEST_F(BoundStateTest, ARefusedBindKeepsTheKindButIsNotBoundAndRemembersNothing)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1002")), 0);
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("9999")), Bind_InvalidDeviceId);
    // The kind tells what was last tried, not what is bound. Code that needs a real binding must
    // ask IsBound, which also depends on the bind result.
    EXPECT_EQ(bound->Kind(), bkDevice);
    EXPECT_FALSE(bound->IsBound());
    EXPECT_EQ(bound->GetTargetText(), QString());
    ASSERT_EQ(bound->History().Count(), 1);
    // The refused 9999 is not added, so the earlier successful binding is still the newest entry.
    EXPECT_EQ(bound->History().Get(0), QStringLiteral("Device 1002"));
    EXPECT_FALSE(TFakeBoundStateEnvironment::StoredBool(*FEnvironment.Global, "IsBound"));
    EXPECT_FALSE(TFakeBoundStateEnvironment::StoredBool(*FEnvironment.User, "IsBound"));
    // A request that cannot be sent counts as failed.
    FPbx.Alive = false;
    EXPECT_EQ(bound->BindToDevice(QStringLiteral("1001")), Bind_Failed);
    EXPECT_FALSE(bound->IsBound());
}

TEST_F(BoundStateTest, TheHistoryKeepsEightAndMovesARepeatedBindingToTheFront)
{
    auto bound = Loaded();
    // Binds 301 to 309, one more than the history holds, so that the oldest entry has to drop out.
    for (int i = 1; i <= 9; ++i)
    {
        const std::string id = "30" + std::to_string(i);
        FPbx.Devices[id] = 0;
        ASSERT_EQ(bound->BindToDevice(QString::fromStdString(id)), 0);
    }
    ASSERT_EQ(bound->History().Count(), 8);
    EXPECT_EQ(bound->History().Get(0), QStringLiteral("Device 309"));
    EXPECT_EQ(bound->History().Get(7), QStringLiteral("Device 302")); // 301 dropped out
    // The history now runs 309, 308, 307, 306, 305 and on down to 302. Binding 305 again moves it
    // from index 4 to 0 and pushes 309 to index 1; the count stays at 8 because no second entry is
    // made.
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("305")), 0);
    EXPECT_EQ(bound->History().Count(), 8);
    EXPECT_EQ(bound->History().Get(0), QStringLiteral("Device 305"));
    EXPECT_EQ(bound->History().Get(1), QStringLiteral("Device 309"));
    // The menu's texts: the kind's name and the target, newest first.
    const QStringList recent = bound->RecentlyBoundDevices();
    ASSERT_EQ(recent.size(), 8);
    EXPECT_EQ(recent[1], QStringLiteral("Device 309"));
    // The index refers to the list RecentlyBoundDevices last returned, which can leave out kinds
    // that cannot be bound now. The list therefore has to be fetched first; here index 1 is
    // "Device 309".
    bound->BindRecent(1);
    EXPECT_EQ(FPbx.Binds().back(), "bind device 309");
}

TEST_F(BoundStateTest, ABindByTextFindsTheContactByItsDisplay)
{
    auto bound = Loaded();
    // The text holds only the display name. The contact is looked up in the PBX's list and its id
    // is what gets sent.
    EXPECT_EQ(bound->BindByText(QStringLiteral("Contact alice@laptop")), 0);
    EXPECT_EQ(FPbx.Binds().back(), "bind contact 2");
    EXPECT_EQ(bound->GetTargetText(), QStringLiteral("alice@laptop"));
    QString target;
    // A display name missing from the list gives the bad contact result, and the target is still
    // handed out so that the caller can name it in a message.
    EXPECT_EQ(bound->BindByText(QStringLiteral("Contact alice@home"), &target), Bind_BadContactId);
    EXPECT_EQ(target, QStringLiteral("alice@home"));
    // No softphone here: binding to it is never offered.
    EXPECT_FALSE(bound->CanBindKind(bkSoftphone));
    EXPECT_EQ(bound->BindByText(QStringLiteral("Internal Softphone")), Bind_Failed);
    // Empty text parses to kind 0, which leaves nothing to bind to, so the answer is a failure and
    // not a silent success.
    EXPECT_EQ(bound->BindByText(QString()), Bind_Failed);
    EXPECT_EQ(bound->BindToHistoryEntry(5), Bind_Failed);
}

TEST_F(BoundStateTest, ARecentBindThatFailsTellsWhy)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    // The device goes out of service after it was bound, so it is still in the history but the
    // next attempt is refused with 4.
    FPbx.Devices["1001"] = 4;
    EXPECT_EQ(bound->BindRecentEntry(0), Bind_Divice_OOS);
    ASSERT_FALSE(FEnvironment.Popups.empty());
    // The popup carries the text that BindResultText gives for code 4 with this target.
    EXPECT_EQ(FEnvironment.Popups.back().Text, QStringLiteral("Device 1001 out of service"));
    EXPECT_EQ(FEnvironment.Popups.back().Sound, PopupSoundFailure);
}

TEST_F(BoundStateTest, TheFirstActivityAfterABindIsSilentALaterLossIsToldWithOKAndABeep)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    FEnvironment.Popups.clear();
    // The bind already set the activity to active, so this report changes nothing and stays
    // silent.
    bound->SetDeviceActive(true);
    EXPECT_TRUE(FEnvironment.Popups.empty());
    bound->SetDeviceActive(false);
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Text,
              QStringLiteral("The device you are currently bound to is no longer active!\r\nPlease contact your "
                             "system administrator."));
    EXPECT_EQ(FEnvironment.Popups[0].Command, QStringLiteral("OK"));
    // The loss stays on screen until it is closed, since -1 means no time-out.
    EXPECT_EQ(FEnvironment.Popups[0].TimeOut, -1);
    EXPECT_EQ(FEnvironment.Popups[0].Key, bound->PopupKey());
    EXPECT_EQ(FEnvironment.Beeps, 1);
    EXPECT_FALSE(bound->IsBoundDeviceActive());
    // Repeating the known activity is not a change, so no second popup appears.
    bound->SetDeviceActive(false);
    EXPECT_EQ(FEnvironment.Popups.size(), 1u);
    bound->SetDeviceActive(true);
    ASSERT_EQ(FEnvironment.Popups.size(), 2u);
    EXPECT_EQ(FEnvironment.Popups[1].Text, QStringLiteral("The device you are currently bound to is now active."));
    EXPECT_EQ(FEnvironment.Popups[1].Sound, PopupSoundNone);
    EXPECT_EQ(FEnvironment.Popups[1].Command, QString());
    // Still the one beep from the loss: the return of the device is shown without any sound.
    EXPECT_EQ(FEnvironment.Beeps, 1);
}

TEST_F(BoundStateTest, TheFirstReportAfterAnUnknownActivityShowsNothing)
{
    // A bound state that never bound knows no activity.
    auto bound = Loaded();
    // The activity goes from unknown to inactive. It is stored and announced, but with no known
    // earlier state there is no loss to tell the user about.
    bound->SetDeviceActive(false);
    EXPECT_TRUE(FEnvironment.Popups.empty());
    EXPECT_EQ(FEnvironment.Beeps, 0);
    EXPECT_EQ(bound->Activity(), daInactive);
    EXPECT_EQ(FNotices.Count(KM_BIND_CHANGED), 1);
}

TEST_F(BoundStateTest, TheDeviceStateCountsAnOffHookPhoneAsActivityAndInCall)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    // Drops the KM_BIND_CHANGED of the bind itself, so the count below covers the state changes
    // alone.
    FNotices.Sent.clear();
    bound->SetDeviceState(DS_CONNECTED);
    // The same state a second time is ignored: there is one notice and one mark of activity, not
    // two.
    bound->SetDeviceState(DS_CONNECTED);
    EXPECT_EQ(FNotices.Count(KM_BIND_CHANGED), 1);
    EXPECT_EQ(FEnvironment.Activity, 1);
    EXPECT_TRUE(bound->IsBoundDeviceInCall());
    EXPECT_TRUE(bound->CanAnswer());
    bound->SetDeviceState(DS_IDLE);
    EXPECT_FALSE(bound->IsBoundDeviceInCall());
    // The device is still bound and active, but with the phone idle a call cannot be answered
    // until the handset is lifted.
    EXPECT_FALSE(bound->CanAnswer());
}

TEST_F(BoundStateTest, DeviceNotificationsReachStateAndActivity)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(2);
    notification.Body._Class = NTC_ChangeState;
    notification.Body.NewState().Body.Type = NT_ChangeState;
    notification.Body.NewState().Body.NewDeviceState() = DS_DIALING;
    // The notification's class decides what is updated: this one carries a call state and changes
    // DeviceState, while the NTC_ChangeDevState one below carries the active flag and changes
    // Activity.
    bound->HandleDeviceNotification(notification);
    EXPECT_EQ(bound->DeviceState(), DS_DIALING);
    IPC_Client2UI::CLNT_UI_Notification active{};
    active.kind = static_cast<ClientEntityKind>(2);
    active.Body._Class = NTC_ChangeDevState;
    active.Body.DevState().Active = false;
    bound->HandleDeviceNotification(active);
    EXPECT_EQ(bound->Activity(), daInactive);
}

TEST_F(BoundStateTest, SaveBeforeLoadOrAfterResetWritesNothing)
{
    TBoundState bound(FPbx, FEnvironment);
    ASSERT_EQ(bound.BindToDevice(QStringLiteral("1001")), 0);
    // Even an explicit Save writes nothing before Load. Otherwise a bind made too early would
    // overwrite the stored binding that Load is meant to restore.
    bound.Save();
    EXPECT_EQ(TFakeBoundStateEnvironment::StoredString(*FEnvironment.User, "Bound"), QStringLiteral("<none>"));
    EXPECT_EQ(TFakeBoundStateEnvironment::StoredString(*FEnvironment.Global, "0"), QStringLiteral("<none>"));
    bound.Load();
    bound.Reset();
    ASSERT_EQ(bound.BindToDevice(QStringLiteral("1002")), 0);
    // Reset switches saving off again, so this successful bind leaves no trace in the user's
    // store.
    EXPECT_EQ(TFakeBoundStateEnvironment::StoredString(*FEnvironment.User, "Bound"), QStringLiteral("<none>"));
}

namespace
{
// The stores as an earlier log-on left them.
struct TStored
{
    QStringList History; // newest first
    bool GlobalIsBound;
    const char* Bound;
    bool UserIsBound;
};

// Writes the layout that Load reads: in the global store a count, the entries numbered from 0 and
// a flag, and in the user's store the last binding and a flag. The section is set before the
// values so that they land in it.
void Store(TFakeBoundStateEnvironment& environment, const TStored& stored)
{
    environment.Global->SetSection(QStringLiteral("BindHistory"));
    environment.Global->WriteInteger(QStringLiteral("Count"), static_cast<int>(stored.History.size()));
    for (int i = 0; i < stored.History.size(); ++i)
        environment.Global->WriteString(QString::number(i), stored.History[i]);
    environment.Global->WriteBool(QStringLiteral("IsBound"), stored.GlobalIsBound);
    environment.User->SetSection(QStringLiteral("BindHistory"));
    environment.User->WriteString(QStringLiteral("Bound"), QString::fromUtf8(stored.Bound));
    environment.User->WriteBool(QStringLiteral("IsBound"), stored.UserIsBound);
}
} // namespace

TEST_F(BoundStateTest, LoadRestoresTheBindingAsTheStoresSay)
{
    struct TCase
    {
        const char* Name;
        TStored Stored;
        const char* CommandLine;
        std::vector<std::string> Binds;
        bool Bound;
    };
    // The global flag decides whether anything is restored; the user's flag alone does not. A
    // contact the user had bound goes ahead of the history. If it is gone, as alice@home is, no
    // request is sent for it and the history's first entry is tried. Device 2001 answers 4, so the
    // user's own 1003 follows as a second request. A usable b= argument, in either case, replaces
    // all of this.
    const TCase cases[] = {
        {"nothing stored", {{}, false, "", false}, "", {}, false},
        {"bound last time: the history's first", {{"Device 1002", "Device 1001"}, true, "Device 1002", true}, "",
         {"bind device 1002"}, true},
        {"not bound last time", {{"Device 1002"}, false, "Device 1002", true}, "", {}, false},
        {"a contact the user bound", {{"Device 1001"}, true, "Contact alice@laptop", true}, "",
         {"bind contact 2"}, true},
        {"a vanished contact: 6, then the history's first",
         {{"Device 1001"}, true, "Contact alice@home", true}, "", {"bind device 1001"}, true},
        {"the first entry fails: the user's own again",
         {{"Device 2001"}, true, "Device 1003", true}, "", {"bind device 2001", "bind device 1003"}, true},
        {"entries without a kind are dropped", {{"", "Device 1001"}, true, "", false}, "", {"bind device 1001"}, true},
        {"the command line wins", {{"Device 1002"}, true, "Device 1002", true}, "B=1003", {"bind device 1003"}, true},
        {"an empty b= counts as absent", {{"Device 1002"}, true, "Device 1002", true}, "b=",
         {"bind device 1002"}, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Each row gets fresh stores and arguments. The PBX is shared between rows, so its
        // requests are cleared below.
        TFakeBoundStateEnvironment environment;
        // The mark that the command line has been looked at outlives the instance. Without a new
        // run for each row, an earlier Load would have used up the one look and "B=1003" would be
        // ignored.
        TBoundState::ForgetCommandLineBinding();
        Store(environment, c.Stored);
        if (*c.CommandLine != '\0')
            environment.Arguments = {QStringLiteral("u=pbx"), QString::fromUtf8(c.CommandLine)};
        FPbx.Requests.clear();
        FNotices.Sent.clear();
        TBoundState bound(FPbx, environment);
        bound.Load();
        EXPECT_EQ(FPbx.Binds(), c.Binds);
        EXPECT_EQ(bound.IsBound(), c.Bound);
        // Load ends with KM_BIND_CHANGED whether or not it bound anything. The 0 stands in for an
        // empty list, on which back() must not be called.
        EXPECT_EQ(FNotices.Sent.empty() ? 0u : FNotices.Sent.back().Id, KM_BIND_CHANGED);
    }
}

TEST_F(BoundStateTest, TheCommandLineBindsOnceARun)
{
    FEnvironment.Arguments = {QStringLiteral("b=1001")};
    TBoundState first(FPbx, FEnvironment);
    first.Load();
    EXPECT_EQ(FPbx.Binds(), std::vector<std::string>{"bind device 1001"});
    first.Save();
    FPbx.Requests.clear();
    // A different id from the first run, so that a bind to 1001 below can only have come from the
    // stores.
    FEnvironment.Arguments = {QStringLiteral("b=1002")};
    TBoundState second(FPbx, FEnvironment);
    second.Load();
    // From the stores, not the command line.
    EXPECT_EQ(FPbx.Binds(), std::vector<std::string>{"bind device 1001"});
}

TEST_F(BoundStateTest, CancelUnbindsAndAFailureIsTold)
{
    auto bound = Loaded();
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    FPbx.Requests.clear();
    bound->CancelBind();
    EXPECT_EQ(FPbx.Requests, std::vector<std::string>{"unbind"});
    EXPECT_FALSE(bound->IsBound());
    // A cancelled binding clears the kind too, unlike a refused bind, which keeps it.
    EXPECT_EQ(bound->Kind(), bkNone);
    ASSERT_EQ(bound->BindToDevice(QStringLiteral("1001")), 0);
    FPbx.UnbindAnswer = false;
    bound->CancelBind();
    // When the PBX refuses the unbind, the binding stays as it was and the user is told by a
    // popup.
    EXPECT_TRUE(bound->IsBound());
    ASSERT_FALSE(FEnvironment.Popups.empty());
    EXPECT_EQ(FEnvironment.Popups.back().Text, QStringLiteral("Unable to cancel binding"));
}

TEST_F(BoundStateTest, ABindByCallHandsOutTheNumberAndItsResultNamesThePhone)
{
    auto bound = Loaded();
    // Result, time allowed and the number to call; the last two are copied into the caller's
    // request when the result is 0.
    FPbx.BindByCallAnswer = {0, 30000, QStringLiteral("9101")};
    TBindByCallRequest request;
    EXPECT_EQ(bound->BindByCall(request), 0);
    EXPECT_EQ(request.Number, QStringLiteral("9101"));
    EXPECT_EQ(request.TimeAllowed, 30000u);
    // The cancellation is sent with the number from the request, so the caller has to keep the
    // request that BindByCall filled in.
    EXPECT_TRUE(bound->CancelBindByCall(request));
    EXPECT_EQ(FPbx.Requests.back(), "cancel 9101");
    TDeviceInfo info{};
    info.Responce = BRN_Success;
    std::strcpy(info.DeviceID, "1003");
    bound->OnBindCallResult(info);
    ASSERT_EQ(FNotices.Count(KM_BIND_BY_CALL_NOTIF_RECVD), 1);
    // WParam is 0 for success and 1 for a rejected call, and the text carries the id of the phone.
    EXPECT_EQ(FNotices.Sent.back().WParam, 0u);
    EXPECT_EQ(FNotices.Sent.back().Text, QStringLiteral("1003"));
    info.Responce = BRN_Rejected;
    bound->OnBindCallResult(info);
    EXPECT_EQ(FNotices.Sent.back().WParam, 1u);
    // A request that cannot be sent fails with 1.
    FPbx.Alive = false;
    EXPECT_EQ(bound->BindByCall(request), 1);
    EXPECT_FALSE(bound->CancelBindByCall(request));
    EXPECT_EQ(FEnvironment.Popups.back().Text, QStringLiteral("Unable to cancel bind by call request"));
}

TEST_F(BoundStateTest, TheReminderOffersTheBindCommand)
{
    auto bound = Loaded();
    // The reminder is the bind prompt with the default time-out. Its popup carries the "Bind"
    // command and comes with a beep.
    bound->ShowReminder(QStringLiteral("Bind first"));
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Command, QStringLiteral("Bind"));
    EXPECT_EQ(FEnvironment.Beeps, 1);
}
