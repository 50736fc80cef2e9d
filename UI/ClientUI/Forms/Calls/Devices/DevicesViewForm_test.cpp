// The devices window over a devices model fed with the PBX's notices: the
// logged-on user is 101; other users are 201, 202 ...

#include "DevicesViewForm.h"

#include "testing/CallsTestSupport.h"

#include "AppNotifications.h"
#include "QVUserColorScheme.h"
#include "TabList.h"

#include "IPC_URMNotify.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
constexpr int DevicesOwnUser = 101;

// The same number pair as the DB_ID the notices carry, box 1 and then the user's number, so an
// entity made here can match a user the model read from a notice.
TQVEntity DevicesUser(int value)
{
    return ClientIdToEntity(TClientId{1, value});
}

// Notices go straight into the model's handlers, and Deliver then hands the window its change
// message directly, so a test can check the rows on the next line without running an event loop.
class DevicesViewTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        // A fixed scheme, so that the colours do not depend on what an earlier test applied.
        ApplyColorScheme(0);
    }
    void TearDown() override
    {
        // The form refers to FDevices, so it goes first, while the model still lives. After a test
        // that closed the window the QPointer is null and the delete does nothing.
        delete FForm.data();
        TCallsTestBase::TearDown();
    }
    // The user's own relation (1..4) to a device, starting.
    void Own(int device, const char* name, int relation, bool active = true)
    {
        TChangeAssignInfo change{};
        change.Type = NT_AddNewAssignedDevice;
        change.AddNew().DeviceNumb = DB_ID{1, device};
        change.AddNew().Event = static_cast<DLC_EventType>(relation);
        change.AddNew().IsActive = active;
        // The last byte of the buffer is left alone, so a long name is cut; the model reads the
        // name with a length limit too.
        std::strncpy(change.AddNew().DeviceName, name, sizeof(change.AddNew().DeviceName) - 1);
        FDevices.OnAssignChange(change);
        Deliver();
    }
    // Another user's relation to a device, starting (1..4) or ending (-1..-4).
    void Other(int device, int user, int event)
    {
        TDeviceListChange change{};
        // The sign tells start from end and the size picks the relation: 2 adds the user to the
        // second list, -2 takes the user out of it.
        change.Event = static_cast<DLC_EventType>(event);
        change.DeviceID = DB_ID{1, device};
        change.UserID = DB_ID{1, user};
        FDevices.OnDeviceListChange(change);
        Deliver();
    }
    void Deliver()
    {
        // Notices sent before Open only fill the model; the window reads them when it is made.
        if (!FForm)
            return;
        TMessage message{KM_DEIVCES_CHANGED, 0, 0};
        FForm->WindowProcedure(message);
    }
    TDevicesViewForm& Open()
    {
        FForm = new TDevicesViewForm(FDevices);
        FForm->resize(300, 400);
        FForm->show();
        return *FForm;
    }
    // The rows: a device row as its name ("-" in front when collapsed), a
    // user row as "  <kind>:<user id>".
    QStringList Rows() const
    {
        QStringList rows;
        const TDeviceUserListAppearance& appearance = FForm->Appearance();
        // Row kinds 1 to 4 equal the relation numbers of the notices, so Other(1, 202, 2) shows up
        // as "  2:202". Id.Hi is the dbID part of the notice's user id.
        for (int i = 0; i < appearance.GetCount(); ++i)
        {
            const TDeviceUserAppearance* row = appearance.Row(i);
            if (row->Kind() == drkDevice)
                rows << (row->Expanded() ? QString() : QStringLiteral("-")) + row->DeviceName();
            else
                rows << QStringLiteral("  %1:%2").arg(row->Kind()).arg(row->User().Id.Hi);
        }
        return rows;
    }
    // The text must carry the current expansion mark: once Desk is collapsed only "-Desk" finds
    // it, and "Desk" gives -1.
    int RowOf(const QString& text) const { return static_cast<int>(Rows().indexOf(text)); }
    int Current() const { return FForm->DeviceList->currentRow(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // sendEvent handles the key before it returns, so the rows can be compared right after.
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(FForm->DeviceList, &press);
    }
    void Mouse(QEvent::Type type, const QPoint& point)
    {
        // Item views get their mouse events on the viewport, so the point is in viewport
        // coordinates and the event goes there, not to the list itself.
        QMouseEvent event(type, point, FForm->DeviceList->viewport()->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm->DeviceList->viewport(), &event);
    }
    // The centre of a row's part, in the list's viewport.
    QPoint PartCentre(int index, int part) const
    {
        // On a device row part 0 is the expander, 1 the name, 2 the active picture and 3 the
        // inactive one. Bounds are relative to the row's drawing rectangle, hence the shift by its
        // top left corner.
        const TDeviceUserAppearance* row = FForm->Appearance().Row(index);
        return row->GetItem(part)->Bounds().translated(row->Rect().topLeft()).center();
    }

    // The test decides who the own user is; without this function the model would ask IsOwnEntity.
    TUserDevices FDevices{[](const TQVEntity& entity) { return SameEntity(entity, DevicesUser(DevicesOwnUser)); }};
    QPointer<TDevicesViewForm> FForm;
};

TEST_F(DevicesViewTest, WithoutDevicesTheWindowSaysSo)
{
    TDevicesViewForm& form = Open();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Devices"));
    EXPECT_EQ(form.TopPanel->text(), QStringLiteral("There is no devices to show"));
    EXPECT_TRUE(form.DeviceList->isHidden());
    // The window is already open, so this also checks that a notice brings the hidden list back.
    Own(1, "Desk", 1);
    EXPECT_FALSE(form.DeviceList->isHidden());
}

TEST_F(DevicesViewTest, AssignedDevicesComeFirstEachGroupByNameAndEveryDeviceOpensExpanded)
{
    // Sent in neither name nor group order, so the expected order cannot come from arrival. Bench
    // and Desk have relation 1 and lead; Attic (3) and Lobby (2) follow by name alone.
    Own(3, "Lobby", 2);
    Own(1, "Desk", 1);
    Own(4, "Attic", 3);
    Own(2, "Bench", 1);
    Other(1, 203, 4);
    Other(1, 201, 1);
    Other(1, 202, 2);
    Other(1, 204, 3);
    TDevicesViewForm& form = Open();
    // Users under Desk are grouped by kind 1 to 4, which is why 204 stands before 203.
    EXPECT_EQ(Rows(), (QStringList{"Bench", "Desk", "  1:201", "  2:202", "  3:204", "  4:203", "Attic", "Lobby"}));
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(form.Appearance().DeviceCount(), 4);
}

TEST_F(DevicesViewTest, TheDeviceNameTellsTheUsersOwnRelations)
{
    // Being assigned adds no word to the name; relations 2 and 4 add "bound" and "logged as ACD",
    // and 3 adds "logged into".
    Own(1, "Desk", 1);
    Own(1, "Desk", 2);
    Own(1, "Desk", 4);
    Own(2, "Lobby", 3);
    Open();
    const TDeviceUserAppearance* desk = FForm->Appearance().Row(RowOf("Desk"));
    const TDeviceUserAppearance* lobby = FForm->Appearance().Row(RowOf("Lobby"));
    // The cast is unchecked and relies on part 1 of a device row being its name.
    EXPECT_EQ(static_cast<TDeviceNameItem*>(desk->GetItem(1))->Text(), QStringLiteral("Desk (bound, logged as ACD)"));
    EXPECT_EQ(static_cast<TDeviceNameItem*>(lobby->GetItem(1))->Text(), QStringLiteral("Lobby (logged into)"));
}

TEST_F(DevicesViewTest, ExpansionSurvivesModelChangesAndResorting)
{
    Own(1, "Desk", 1);
    Own(2, "Attic", 2);
    Other(1, 201, 1);
    Other(2, 202, 1);
    Open();
    FForm->ToggleRow(RowOf("Desk"));
    EXPECT_EQ(Rows(), (QStringList{"-Desk", "Attic", "  1:202"}));
    // Attic becomes the user's own and moves in front of Desk.
    Own(2, "Attic", 1);
    // Expansion follows the device, not the row number: Desk stays collapsed though it moved from
    // row 0 to row 2.
    EXPECT_EQ(Rows(), (QStringList{"Attic", "  1:202", "-Desk"}));
    // A user added under a collapsed device changes no visible row, but must be there once the
    // device is expanded below.
    Other(1, 203, 2);
    EXPECT_EQ(Rows(), (QStringList{"Attic", "  1:202", "-Desk"}));
    FForm->ToggleRow(RowOf("-Desk"));
    EXPECT_EQ(Rows(), (QStringList{"Attic", "  1:202", "Desk", "  1:201", "  2:203"}));
}

TEST_F(DevicesViewTest, TheSelectionKeepsItsDeviceAndOffsetOrFallsBackToACollapsedDevice)
{
    Own(2, "Desk", 1);
    Other(2, 201, 1);
    Other(2, 202, 2);
    Open();
    FForm->DeviceList->setCurrentRow(RowOf("  2:202"));
    // A new device sorts in front: the same user row under Desk stays selected.
    Own(1, "Bench", 1);
    // Devices present at opening start expanded, while one that arrives later starts collapsed.
    // The selected user row moves from index 2 to 3.
    EXPECT_EQ(Rows(), (QStringList{"-Bench", "Desk", "  1:201", "  2:202"}));
    EXPECT_EQ(Current(), RowOf("  2:202"));
    // Collapsed, the device row itself.
    FForm->Appearance().Row(RowOf("Desk"))->SetExpanded(false);
    // SetExpanded only sets the flag on the row; the user rows disappear when Refresh builds the
    // list again.
    FForm->Refresh();
    EXPECT_EQ(Current(), RowOf("-Desk"));
    // A device that went: the first row.
    FForm->DeviceList->setCurrentRow(RowOf("-Desk"));
    TChangeAssignInfo change{};
    change.Type = NT_DeleteAssignedDevice;
    change.Delete().DeviceNumb = DB_ID{1, 2};
    change.Delete().Event = DLC_OnUnassign;
    FDevices.OnAssignChange(change);
    Deliver();
    // Ending the own assignment removes the whole device, although users 201 and 202 are still
    // related to it.
    EXPECT_EQ(Rows(), QStringList{"-Bench"});
    EXPECT_EQ(Current(), 0);
}

TEST_F(DevicesViewTest, StatePicturesOnlyForKnownStatesAndTheExpanderOnlyWithUsers)
{
    Own(1, "Active", 1, true);
    Own(2, "Inactive", 1, false);
    Own(3, "Unknown", 1, true);
    Other(1, 201, 1);
    // Own sets active or inactive, so the unknown state is put in directly, under the model's lock
    // because FindDevice returns a pointer into the model. No message is needed, as the window is
    // not open yet.
    FDevices.Lock();
    FDevices.FindDevice(TDeviceId{1, 3})->SetState(TDevice::StateUnknown);
    FDevices.Unlock();
    Open();
    struct TCase
    {
        const char* Row;
        bool Expander;
        bool ActivePicture;
        bool InactivePicture;
    };
    const TCase cases[] = {{"Active", true, true, false}, {"Inactive", false, false, true}, {"Unknown", false, false, false}};
    for (const TCase& c : cases)
    {
        const TDeviceUserAppearance* row = FForm->Appearance().Row(RowOf(QString::fromLatin1(c.Row)));
        // Stops here on a missing row, before the checks below would use a null pointer.
        ASSERT_NE(row, nullptr) << c.Row;
        EXPECT_EQ(row->GetItem(0)->Visible(), c.Expander) << c.Row;
        EXPECT_EQ(row->GetItem(2)->Visible(), c.ActivePicture) << c.Row;
        EXPECT_EQ(row->GetItem(3)->Visible(), c.InactivePicture) << c.Row;
    }
    // Row 0 is "Active", first by name. Hints are read from both parts, even though the inactive
    // picture is not visible on this row.
    EXPECT_EQ(FForm->Appearance().Row(0)->GetItem(2)->GetHint(), QStringLiteral("Active"));
    EXPECT_EQ(FForm->Appearance().Row(0)->GetItem(3)->GetHint(), QStringLiteral("Inactive"));
}

TEST_F(DevicesViewTest, RowHeightsFollowTheUnit)
{
    Own(1, "Desk", 1);
    Other(1, 201, 1);
    Other(1, 202, 1);
    Open();
    const TDeviceUserListAppearance& appearance = FForm->Appearance();
    const int u = appearance.Unit();
    // Above 10 the fractions u / 6 and u / 2 are not zero, so the three heights differ. With u =
    // 20 they are 30, 23 and 33.
    ASSERT_GT(u, 10);
    EXPECT_EQ(appearance.Row(0)->GetHeight(nullptr), u + u / 2);
    EXPECT_EQ(appearance.Row(1)->GetHeight(nullptr), u + u / 6);
    // Row 2 is the last user of the device and the last row of the list, and gets u / 2 more than
    // the user row before it.
    EXPECT_EQ(appearance.Row(2)->GetHeight(nullptr), u + u / 6 + u / 2);
    EXPECT_EQ(FForm->DeviceList->item(0)->sizeHint().height(), u + u / 2);
    // The drawing rectangle: u/2 narrower each side, a device row's top and
    // the last row's bottom u/2 in.
    const QRect item = FForm->DeviceList->visualItemRect(FForm->DeviceList->item(0));
    const QRect drawn = appearance.Row(0)->Rect();
    EXPECT_EQ(drawn.left(), item.left() + u / 2);
    EXPECT_EQ(drawn.top(), item.top() + u / 2);
}

TEST_F(DevicesViewTest, KeysAndClicksToggleDevices)
{
    Own(1, "Desk", 1);
    Own(2, "Lobby", 1);
    Other(1, 201, 1);
    Other(2, 202, 1);
    Open();
    // Keypad "*": all collapsed, then all expanded again.
    Key(Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(Rows(), (QStringList{"-Desk", "-Lobby"}));
    Key(Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(Rows(), (QStringList{"Desk", "  1:201", "Lobby", "  1:202"}));
    // Some collapsed: "*" expands all.
    FForm->ToggleRow(0);
    Key(Qt::Key_Asterisk, Qt::KeypadModifier);
    EXPECT_EQ(Rows(), (QStringList{"Desk", "  1:201", "Lobby", "  1:202"}));
    // Space toggles the selected device row; on a user row nothing.
    FForm->DeviceList->setCurrentRow(2);
    Key(Qt::Key_Space);
    EXPECT_EQ(Rows(), (QStringList{"Desk", "  1:201", "-Lobby"}));
    FForm->DeviceList->setCurrentRow(1);
    Key(Qt::Key_Return);
    EXPECT_EQ(Rows(), (QStringList{"Desk", "  1:201", "-Lobby"}));
    // A click on the expander toggles; a double click elsewhere on the row too.
    Mouse(QEvent::MouseButtonPress, PartCentre(0, 0));
    EXPECT_EQ(Rows(), (QStringList{"-Desk", "-Lobby"}));
    // A single press on the name leaves the expansion alone; only the expander reacts to it.
    Mouse(QEvent::MouseButtonPress, PartCentre(0, 1));
    EXPECT_EQ(Rows(), (QStringList{"-Desk", "-Lobby"}));
    Mouse(QEvent::MouseButtonDblClick, PartCentre(0, 1));
    EXPECT_EQ(Rows(), (QStringList{"Desk", "  1:201", "-Lobby"}));
    // With a real mouse a press comes before the double click and has already toggled the
    // expander, so toggling again here would undo it.
    Mouse(QEvent::MouseButtonDblClick, PartCentre(0, 0));
    EXPECT_EQ(Rows(), (QStringList{"Desk", "  1:201", "-Lobby"}));
    // Esc closes.
    Key(Qt::Key_Escape);
    // The closed window is freed by a deferred delete, which no event loop runs here; it has to be
    // flushed before the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FForm.isNull());
}

TEST_F(DevicesViewTest, TheListIsPainted)
{
    Own(1, "Desk", 1);
    Other(1, 201, 2);
    Open();
    const QImage grab = FForm->grab().toImage();
    ASSERT_FALSE(grab.isNull());
    // With QV_GRAB_DIR set the picture is also saved there for viewing; the checks do not depend
    // on it.
    if (const char* folder = std::getenv("QV_GRAB_DIR"))
        grab.save(QString::fromLocal8Bit(folder) + QStringLiteral("/devices.png"));
    // The selected device row and its user's row, each in its colour.
    int deviceRow = 0;
    int userRow = 0;
    for (int y = 0; y < grab.height(); ++y)
        for (int x = 0; x < grab.width(); ++x)
        {
            const QColor pixel(grab.pixel(x, y));
            // Each exact match adds 1, so smoothed text edges do not count. Row 0 is selected at
            // opening and so drawn in the darkened colour, while the user row keeps its plain one.
            deviceRow += pixel == DarkenColor(DeviceRowColor, 35);
            userRow += pixel == DeviceSubRowColor;
        }
    // The limit of 100 pixels asks for a painted area rather than a few stray matches.
    EXPECT_GT(deviceRow, 100);
    EXPECT_GT(userRow, 100);
}
} // namespace
