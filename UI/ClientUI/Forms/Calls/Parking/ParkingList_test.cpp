// The parking list and the parked calls window over surroundings of the
// test's own: a PBX clock two minutes ahead of the local one, a recorded
// phone stub, bind prompt and popups, and the user working in group 7.

#include "ParkingList.h"
#include "ParkingListDlg.h"

#include "testing/CallsTestSupport.h"
#include "UpDownControl.h"

#include "AppNotifications.h"
#include "QVUserColorScheme.h"
#include "QVUserResourcesLocal.h"
#include "TabList.h"

#include "IPC_GroupParkNotify.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Stands in for the PBX, the phone stub and the user interface. A test sets the answers
// (RequestAnswer, CanCall, DeviceActive, PickupAnswer, Agent) before it acts, and afterwards reads
// what was asked from Requests, Prompts and Popups. Nothing here clears those lists, so a test
// that counts must allow for earlier entries.
class TFakeParkingEnvironment final : public IParkingEnvironment
{
public:
    QStringList Requests; // "notify on", "notify off", "pickup <id> <group>"
    bool RequestAnswer = true;
    bool CanCall = true;
    bool DeviceActive = true;
    bool PickupAnswer = true;
    bool Agent = false;
    TGroupId Active{7, 0};
    // Local 2026-12-16 12:00; the PBX's clock two minutes ahead.
    TDateTime Local = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    // TDateTime counts days, so two minutes are 2 / 1440. ServerTime adds this to Local, and
    // moving Local therefore moves both clocks together.
    TDateTime ServerAhead = 2.0 / 1440;
    QStringList Prompts;
    struct TPopup
    {
        QString Key;
        QString Text;
        int Sound;
    };
    std::vector<TPopup> Popups;
    int TimersStarted = 0;

    // The request is recorded before the answer is given, so a refused request still shows in
    // Requests.
    bool WantParkingListNotification(bool on) override
    {
        Requests << (on ? QStringLiteral("notify on") : QStringLiteral("notify off"));
        return RequestAnswer;
    }
    TDateTime ServerTime() override { return Local + ServerAhead; }
    TDateTime Now() override { return Local; }
    bool CanCallNow() override { return CanCall; }
    bool IsBoundDeviceActive() override { return DeviceActive; }
    void ShowBindPrompt(const QString& text) override { Prompts << text; }
    // Just the Lo half of the group goes into the record: park id 05 for group {7, 0} gives
    // "pickup 05 7".
    bool CallServiceNumber(const QString& parkId, const TGroupId& groupId) override
    {
        Requests << QStringLiteral("pickup %1 %2").arg(parkId).arg(groupId.Lo);
        return PickupAnswer;
    }
    TGroupId ActiveGroupId() override { return Active; }
    bool OperatorOrAgentMode() override { return Agent; }
    QString ServiceName(const TGroupId& groupId) override
    {
        return groupId.Lo == 7 && groupId.Hi == 0 ? QStringLiteral("Reception") : QString();
    }
    void ShowPopup(const QString& key, const QString& text, int soundKind) override
    {
        Popups.push_back({key, text, soundKind});
    }
    // Starts at once instead of waiting for a whole second, and counts the start, so a test can
    // check it without any delay.
    void StartAtWholeSecond(QTimer* timer) override
    {
        ++TimersStarted;
        timer->start();
    }
    TAbstractStorage* UserStorage() override { return nullptr; }
};

// A notice of the PBX: position, park id, caller and the local start time
// in seconds before 12:00 by the PBX's clock.
IPC_Client2UI::CLNT_UI_Park_Notification ParkNotice(TURM_ParkNotifyInfoType type, uint16_t channel,
                                                    const char* parkId = "", const char* caller = "",
                                                    int32_t startTime = 0, TGroupId group = GetNullGroupId())
{
    IPC_Client2UI::CLNT_UI_Park_Notification notice{};
    notice.Channel.idx = channel;
    notice.Body.Type = type;
    // Only an add or an update carries a call. A delete or an unknown notice has nothing but its
    // type and position, so the list must find the call by position.
    if (type == URM_AddParkedCall || type == URM_UpdateParkedCall)
    {
        TURM_UpdateParkList& update = notice.Body.Add();
        // Copying one byte less than the field holds leaves the last byte as notice{} zeroed it,
        // so a text that is too long is cut but still terminated.
        std::strncpy(update.ChannelName, parkId, sizeof(update.ChannelName) - 1);
        std::strncpy(update.CallerID, caller, sizeof(update.CallerID) - 1);
        std::strncpy(update.ParkedBy, "Ann", sizeof(update.ParkedBy) - 1);
        // Passed on as given. Callers that need a real time take it from StartSeconds, which
        // counts from 1970 on the PBX's clock.
        update.StartTime = startTime;
        update.OperatorID = DB_ID{static_cast<ESL_UINT32>(group.Lo), group.Hi};
    }
    return notice;
}

// Joins one list, the fake surroundings, a recorder of the broadcasts and at most one window.
// Notices go straight into FList; a test with a window must then call Deliver, which Park does by
// itself, before it looks at the rows.
class ParkingListTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        ApplyColorScheme(0);
        // The environment is shared by the whole process, so the previous one is kept here and put
        // back in TearDown for the tests that follow.
        FPrevious = SetParkingEnvironment(&FEnvironment);
    }
    void TearDown() override
    {
        // The window goes first, while the fake environment is still installed and FList, which it
        // refers to, still exists. When the test has already closed it the QPointer is null and
        // the delete does nothing.
        delete FForm.data();
        SetParkingEnvironment(FPrevious);
        TCallsTestBase::TearDown();
    }
    // Parks a call that began 90 seconds ago on the PBX's clock. The position and the park id are
    // separate values, and the tests look calls up by either.
    void Park(uint16_t channel, const char* parkId, const char* caller, TGroupId group = GetNullGroupId())
    {
        FList.OnParkNotify(ParkNotice(URM_AddParkedCall, channel, parkId, caller, StartSeconds(90), group));
        Deliver();
    }
    // The PBX's clock 90 seconds before now, as seconds since 1970.
    int32_t StartSeconds(int secondsAgo) const
    {
        // Day 25569 of TDateTime is 1 January 1970, so the difference times 86400 gives seconds.
        // With the PBX at 12:02:00, 90 seconds ago is 12:00:30. The fraction of a day is not exact
        // in a double, so it is rounded; plain truncation could lose a second.
        return static_cast<int32_t>(
            std::llround((FEnvironment.Local + FEnvironment.ServerAhead - 25569.0) * 86400.0) - secondsAgo);
    }
    QStringList ParkIds() const
    {
        QStringList ids;
        for (int i = 0; i < FList.Count(); ++i)
            ids << FList.GetCall(i)->GetParkId();
        return ids;
    }
    // Call it once in a test: FForm holds a single window, and that is the one TearDown deletes.
    TParkingListDlg& Open()
    {
        FForm = new TParkingListDlg(FList);
        FForm->show();
        return *FForm;
    }
    // What the broadcast would bring the window.
    void Deliver()
    {
        // Tests of the list alone park calls without a window, and then there is nobody to tell.
        if (!FForm)
            return;
        // Handled directly rather than posted, so the window has taken over the new list by the
        // time this returns and the test can check it on the next line.
        TMessage message{KM_PARKING_LIST_CHANGED, 0, 0};
        FForm->WindowProcedure(message);
    }
    // Sends key presses, not setText, because the edit's filtering of characters applies to typed
    // input. The key code is 0; the character travels as the event's text.
    static void Type(QWidget* widget, const QString& text)
    {
        for (const QChar c : text)
        {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &press);
        }
    }

    TFakeParkingEnvironment FEnvironment;
    // Counts the broadcasts, so a test can tell a notice that was announced from one that was
    // dropped.
    TNotificationRecorder FNotices;
    TParkingList FList;
    QPointer<TParkingListDlg> FForm;

private:
    IParkingEnvironment* FPrevious = nullptr;
};

// Covers both ends of the range and the first value beyond each. A rejected text must come back
// unchanged, so the edit keeps what the user typed.
TEST_F(ParkingListTest, FormatParkIdWritesTwoDigitsForZeroToNinetyNine)
{
    struct TCase
    {
        const char* Text;
        bool Valid;
        const char* After;
    };
    const TCase cases[] = {{"5", true, "05"},   {"05", true, "05"},   {"0", true, "00"},   {"99", true, "99"},
                           {"100", false, "100"}, {"-1", false, "-1"}, {"abc", false, "abc"}, {"", false, ""}};
    for (const TCase& c : cases)
    {
        QString text = QString::fromLatin1(c.Text);
        EXPECT_EQ(FormatParkId(text), c.Valid) << c.Text;
        EXPECT_EQ(text, QString::fromLatin1(c.After)) << c.Text;
    }
}

TEST_F(ParkingListTest, CallsAreKeptInParkIdOrderWhateverTheOrderOfTheNotices)
{
    Park(12, "12", "Bob");
    Park(3, "03", "Carol");
    Park(40, "40", "Dave");
    Park(7, "07", "Eve");
    EXPECT_EQ(ParkIds(), (QStringList{"03", "07", "12", "40"}));
    // One broadcast for each notice, not one for a batch.
    EXPECT_EQ(FNotices.Count(KM_PARKING_LIST_CHANGED), 4);
    // The lookup takes the id without its leading zero: "7" finds the call parked as "07".
    const IParkedCall* call = FList.FindByParkId(QStringLiteral("7"));
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->GetCallerId(), QStringLiteral("Eve"));
    EXPECT_EQ(call->GetParkedBy(), QStringLiteral("Ann"));
    // The offset is the PBX's clock less the local one, in days. The tolerance of 1e-9 day is
    // below a tenth of a millisecond.
    EXPECT_NEAR(call->GetServerTimeOffset(), FEnvironment.ServerAhead, 1e-9);
    EXPECT_TRUE(FList.Contains(QStringLiteral("07")));
    EXPECT_FALSE(FList.Contains(QStringLiteral("08")));
    EXPECT_EQ(FList.FindByChannel(40)->GetCallerId(), QStringLiteral("Dave"));
}

TEST_F(ParkingListTest, UpdatesAndDeletesFindTheCallByPosition)
{
    Park(3, "03", "Carol");
    Park(5, "05", "Bob");
    FList.OnParkNotify(ParkNotice(URM_UpdateParkedCall, 5, "05", "Bob Jones", StartSeconds(10)));
    EXPECT_EQ(FList.FindByChannel(5)->GetCallerId(), QStringLiteral("Bob Jones"));
    // Unknown positions and the unknown type change nothing but are announced.
    FList.OnParkNotify(ParkNotice(URM_UpdateParkedCall, 9, "09", "Nobody"));
    FList.OnParkNotify(ParkNotice(URM_DeleteParkedCall, 9));
    FList.OnParkNotify(ParkNotice(URM_UnknownParked, 3));
    EXPECT_EQ(ParkIds(), (QStringList{"03", "05"}));
    // Two parks, the update of position 5 and the three notices without effect make six.
    EXPECT_EQ(FNotices.Count(KM_PARKING_LIST_CHANGED), 6);
    FList.OnParkNotify(ParkNotice(URM_DeleteParkedCall, 3));
    EXPECT_EQ(ParkIds(), QStringList{"05"});
    EXPECT_EQ(FNotices.Count(KM_PARKING_LIST_CHANGED), 7);
}

TEST_F(ParkingListTest, OpenAndCloseAskThePbxAndEmptyTheList)
{
    EXPECT_TRUE(FList.Open());
    Park(3, "03", "Carol");
    FEnvironment.RequestAnswer = false;
    // Close hands back the PBX's refusal, yet the list is emptied all the same, so no stale calls
    // stay behind.
    EXPECT_FALSE(FList.Close());
    EXPECT_EQ(FList.Count(), 0);
    EXPECT_EQ(FEnvironment.Requests, (QStringList{"notify on", "notify off"}));
    // One broadcast is the park; opening and closing together add just one more.
    EXPECT_EQ(FNotices.Count(KM_PARKING_LIST_CHANGED), 2);
}

TEST_F(ParkingListTest, TheParkResultPopupNamesTheListedCallerAndTheNumberToDial)
{
    Park(4, "04", "Carol");
    struct TCase
    {
        const char* Noted; // the party of the park the user asked, or null
        const char* ParkId;
        const char* Expected;
    };
    const TCase cases[] = {
        {nullptr, "04", "Call Carol has been parked with ID \"04\".\r\n\r\nTo retrieve it by phone dial \"70004\""},
        // The list's caller wins over the party noted.
        {"Bob Baker (202)", "04",
         "Call Carol has been parked with ID \"04\".\r\n\r\nTo retrieve it by phone dial \"70004\""},
        // A call the list does not know (the Parking window is closed): the
        // party the user parked.
        {"Dave Diver (204)", "06",
         "Call Dave Diver (204) has been parked with ID \"06\".\r\n\r\nTo retrieve it by phone dial \"70004\""},
        // Each noted party names one result only; a park the client did not
        // ask for has no name.
        {nullptr, "07", "Call  has been parked with ID \"07\".\r\n\r\nTo retrieve it by phone dial \"70004\""},
    };
    // The cases share one list and run in order, which matters: the last one has no name only
    // because the party noted for "06" was used up by the result before it.
    for (const TCase& c : cases)
    {
        if (c.Noted != nullptr)
            FList.NoteParkedCall(QString::fromLatin1(c.Noted));
        TCallParkResult result{};
        std::strncpy(result.ChannelName, c.ParkId, sizeof(result.ChannelName) - 1);
        std::strncpy(result.Info.LogAddr.Phn__, "70004", sizeof(result.Info.LogAddr.Phn__) - 1);
        FList.OnParkResult(result);
        // An assert, since back() on an empty vector is undefined.
        ASSERT_FALSE(FEnvironment.Popups.empty());
        EXPECT_EQ(FEnvironment.Popups.back().Text, QString::fromLatin1(c.Expected));
        EXPECT_EQ(FEnvironment.Popups.back().Sound, PopupSoundNone);
    }
    // Each under a key of its own.
    EXPECT_NE(FEnvironment.Popups.at(0).Key, FEnvironment.Popups.at(1).Key);
}

TEST_F(ParkingListTest, PickupCallsTheParkServiceOnlyWhenACallCanBePlacedForAListedCall)
{
    Park(5, "05", "Bob");
    struct TCase
    {
        const char* Name;
        bool CanCall;
        bool Active;
        bool Answer;
        const char* ParkId;
        bool Result;
        bool Asked;
    };
    const TCase cases[] = {
        {"picked up", true, true, true, "05", true, true},
        {"the stub refuses", true, true, false, "05", false, true},
        {"cannot call now", false, true, true, "05", false, false},
        {"no active device", true, false, true, "05", false, false},
        {"not parked", true, true, true, "06", false, false},
    };
    // The call stays listed after a successful pickup, which lets the later cases use "05" again;
    // it would leave the list with a delete notice.
    for (const TCase& c : cases)
    {
        FEnvironment.Requests.clear();
        FEnvironment.CanCall = c.CanCall;
        FEnvironment.DeviceActive = c.Active;
        FEnvironment.PickupAnswer = c.Answer;
        EXPECT_EQ(FList.Pickup(QString::fromLatin1(c.ParkId)), c.Result) << c.Name;
        // When a condition fails the phone stub is not asked at all. The 7 is the group the user
        // works in, as the call itself was parked with the null group.
        EXPECT_EQ(FEnvironment.Requests, c.Asked ? QStringList{"pickup 05 7"} : QStringList()) << c.Name;
    }
}

TEST_F(ParkingListTest, TheUserWindowShowsOnlyTheTopPanelAndCannotBeResized)
{
    TParkingListDlg& form = Open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Parking"));
    EXPECT_EQ(FEnvironment.Requests, QStringList{"notify on"});
    EXPECT_EQ(FEnvironment.TimersStarted, 1);
    EXPECT_FALSE(form.AgentMode());
    EXPECT_TRUE(form.ViewPanel->isHidden());
    // Equal minimum and maximum sizes are what makes the window fixed.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(form.eParkID->isEnabled());
    // The edit is open for typing, but no call is parked yet and so there is nothing to pick up.
    EXPECT_FALSE(form.bPickup->isEnabled());
}

TEST_F(ParkingListTest, TheParkIdEditTakesDigitsAndPickupOnlyAReportedParkId)
{
    TParkingListDlg& form = Open();
    Park(5, "05", "Bob");
    form.eParkID->clear();
    Type(form.eParkID, QStringLiteral("a5-"));
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("5"));
    // The button compares ids by value, so "5" already matches the parked "05" before the edit is
    // formatted.
    EXPECT_TRUE(form.bPickup->isEnabled());
    // Raised by hand in place of leaving the edit, which is when the two-digit form is written.
    emit form.eParkID->editingFinished();
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("05"));
    Type(form.eParkID, QStringLiteral("0"));
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("050"));
    EXPECT_FALSE(form.bPickup->isEnabled());
    form.eParkID->setText(QStringLiteral("100"));
    EXPECT_FALSE(form.bPickup->isEnabled());
    // A valid park id, but no call is parked under it.
    form.eParkID->setText(QStringLiteral("06"));
    EXPECT_FALSE(form.bPickup->isEnabled());
    form.eParkID->setText(QStringLiteral("98"));
    form.udParkID->Click(true);
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("99"));
    // At the top of the range a further step stays at 99 and does not wrap round to 00.
    form.udParkID->Click(true);
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("99"));
    form.eParkID->setText(QStringLiteral("1"));
    form.udParkID->Click(true);
    // TUpDown itself writes "2"; the leading zero is added by the window once the step is done.
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("02"));
}

TEST_F(ParkingListTest, PickupFromTheWindowPromptsForBindingOrReportsAFailure)
{
    TParkingListDlg& form = Open();
    Park(5, "05", "Bob");
    form.eParkID->setText(QStringLiteral("5"));
    FEnvironment.DeviceActive = false;
    form.bPickup->click();
    EXPECT_EQ(FEnvironment.Prompts, QStringList{"In order to pickup calls, you must bind QVOR to a device."});
    // The one request is from the opening: without an active device the user gets the prompt, and
    // neither a pickup nor a failure popup follows.
    EXPECT_EQ(FEnvironment.Requests, QStringList{"notify on"});
    EXPECT_TRUE(FEnvironment.Popups.empty());

    FEnvironment.DeviceActive = true;
    FEnvironment.PickupAnswer = false;
    form.bPickup->click();
    EXPECT_EQ(FEnvironment.Requests.last(), QStringLiteral("pickup 05 7"));
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups.at(0).Text, QStringLiteral("Failed to pickup call."));
    EXPECT_EQ(FEnvironment.Popups.at(0).Sound, PopupSoundFailure);
    EXPECT_EQ(FEnvironment.Popups.at(0).Key, form.PopupKey());
}

TEST_F(ParkingListTest, TheAgentWindowListsTheCallsAndKeepsTheSelectionAcrossRefreshes)
{
    FEnvironment.Agent = true;
    TParkingListDlg& form = Open();
    EXPECT_TRUE(form.AgentMode());
    EXPECT_FALSE(form.ViewPanel->isHidden());
    EXPECT_NE(form.minimumSize(), form.maximumSize());
    // An empty list: nothing to type a park id for.
    EXPECT_FALSE(form.eParkID->isEnabled());
    EXPECT_TRUE(form.eParkID->text().isEmpty());
    EXPECT_EQ(form.ParkHeader->count(), 5);
    EXPECT_EQ(form.ParkHeader->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Park Duration"));

    Park(12, "12", "Bob", TGroupId{7, 0});
    EXPECT_EQ(form.RowCount(), 1);
    // The first call to arrive is selected without a click, and its park id goes into the edit.
    EXPECT_EQ(form.SelectedParkIds(), QStringList{"12"});
    EXPECT_EQ(form.eParkID->text(), QStringLiteral("12"));
    EXPECT_TRUE(form.bPickup->isEnabled());
    Park(3, "03", "Carol");
    Park(40, "40", "Dave");
    ASSERT_EQ(form.RowCount(), 3);
    EXPECT_EQ(form.Row(0).GetParkId(), QStringLiteral("03"));
    // "03" sorts above "12" and moves it from row 0 to row 1, so the selection has to follow the
    // park id and not the row number.
    EXPECT_EQ(form.SelectedParkIds(), QStringList{"12"});
    form.List->item(2)->setSelected(true);
    // Removing row 0 shifts both selected calls up by one. Park only adds, so the notice and its
    // delivery are written out here.
    FList.OnParkNotify(ParkNotice(URM_DeleteParkedCall, 3));
    Deliver();
    EXPECT_EQ(form.SelectedParkIds(), (QStringList{"12", "40"}));
    EXPECT_EQ(form.List->currentRow(), 0);

    // Enter in the list picks up every selected call.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form.List, &enter);
    // mid(1) skips the "notify on" of the opening. The pickups follow in row order.
    EXPECT_EQ(FEnvironment.Requests.mid(1), (QStringList{"pickup 12 7", "pickup 40 7"}));
}

TEST_F(ParkingListTest, TheParkDurationGrowsWithTheLocalClock)
{
    FEnvironment.Agent = true;
    TParkingListDlg& form = Open();
    Park(5, "05", "Bob");
    // The call began at 12:00:30 on the PBX's clock, which now reads 12:02:00: 90 seconds, shown
    // as minutes and seconds. Against the uncorrected local 12:00:00 the start would lie in the
    // future.
    EXPECT_EQ(form.DurationText(form.Row(0)), QStringLiteral("01.30"));
    // No notice arrives in between; 90 and 45 seconds make 135, which is 02.15.
    FEnvironment.Local += 45.0 / 86400;
    EXPECT_EQ(form.DurationText(form.Row(0)), QStringLiteral("02.15"));
    const QImage grab = form.grab().toImage();
    EXPECT_FALSE(grab.isNull());
    bool varied = false;
    // Looks for one pixel that differs from the corner and stops there. It proves that the window
    // paints something, not that the rows are right.
    for (int y = 0; y < grab.height() && !varied; ++y)
        for (int x = 0; x < grab.width() && !varied; ++x)
            varied = grab.pixel(x, y) != grab.pixel(0, 0);
    EXPECT_TRUE(varied);
}

TEST_F(ParkingListTest, ClosingTheWindowStopsTheNotificationsAndEmptiesTheList)
{
    FEnvironment.Agent = true;
    Open();
    Park(5, "05", "Bob");
    FForm->close();
    // The window frees itself by a deferred delete, and no event loop runs here to carry it out,
    // so it is flushed by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FForm.isNull());
    EXPECT_EQ(FEnvironment.Requests, (QStringList{"notify on", "notify off"}));
    EXPECT_EQ(FList.Count(), 0);
}
} // namespace
