// "Presence" over the fake PBX: the visibility boxes and their enabling,
// the observers (only known ones shown, drops, the Delete key, the PBX
// told the difference on Apply, users only), the timeouts with their
// correction on leaving and the Not Available label, and the page without
// its PBX record or observer list.

#include "testing/FakePreferencesEnvironment.h"

#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace
{
TQVEntity PresenceUser(uint32_t id)
{
    return ClientIdToEntity(TClientId{id, 1});
}

class TPreferencesPresencePageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        Environment.Know(PresenceUser(102), QStringLiteral("Bob Baker"));
        Environment.Know(PresenceUser(103), QStringLiteral("Carol Clerk"));
        Environment.Know(GroupIdToEntity(TGroupId{7, 1}), QStringLiteral("Sales"));
        // 999 is in neither the address book nor the directory.
        Environment.Observers = {TClientId{102, 1}, TClientId{999, 1}};
        Environment.Server.PresencePolicy_.VisibleByObservers_ = true;
        PreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Messages << text;
            return mrOk;
        });
    }
    void TearDown() override
    {
        delete Form;
        SetMessageDialogRunner(PreviousRunner);
        SingletonRegistryFinalize();
    }
    TUserPreferencesViewForm* Open()
    {
        Form = new TUserPreferencesViewForm(Environment);
        Form->show();
        Form->SelectPage(TUserPreferencesViewForm::pnPresence);
        return Form;
    }
    template <class T> T* Find(const char* name)
    {
        T* found = Form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QStringList Shown()
    {
        QStringList names;
        auto* list = Find<QListWidget>("lbObservers");
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    bool Drop(const TQVEntityDynArray& entities)
    {
        auto* list = Find<QListWidget>("lbObservers");
        const std::unique_ptr<QMimeData> data = TFakePreferencesEnvironment::ObserverDrag(entities);
        const QPoint point(5, 5);
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        return drop.isAccepted();
    }
    void PressDeleteOn(const QString& name)
    {
        auto* list = Find<QListWidget>("lbObservers");
        const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        list->setCurrentItem(items.constFirst());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
    }
    bool ApplyEnabled() { return Find<QPushButton>("bApply")->isEnabled(); }

    TFakePreferencesEnvironment Environment;
    QPointer<TUserPreferencesViewForm> Form;
    QStringList Messages;
    TMessageDialogRunner PreviousRunner;
};

// Types the text over the edit's as keys (an empty text erases it) and
// leaves the edit.
void TypeAndLeave(QSpinBox* box, const QString& text)
{
    box->selectAll();
    if (text.isEmpty())
    {
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(box, &erase);
    }
    for (const QChar c : text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
    }
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &leave);
}

TEST_F(TPreferencesPresencePageTest, OnlyKnownObserversAreShownAndDropsAndDeleteAreSentOnApply)
{
    Open();
    EXPECT_EQ(Shown(), QStringList{"Bob Baker"});
    EXPECT_FALSE(ApplyEnabled());
    // Carol and a group dropped; Carol again changes nothing.
    EXPECT_TRUE(Drop({PresenceUser(103), GroupIdToEntity(TGroupId{7, 1})}));
    EXPECT_TRUE(Drop({PresenceUser(103)}));
    EXPECT_EQ(Shown(), (QStringList{"Bob Baker", "Carol Clerk", "Sales"}));
    EXPECT_TRUE(ApplyEnabled());
    PressDeleteOn(QStringLiteral("Bob Baker"));
    EXPECT_EQ(Shown(), (QStringList{"Carol Clerk", "Sales"}));
    Find<QPushButton>("bApply")->click();
    // The unknown observer stays; the group is not sent.
    EXPECT_EQ(Environment.Requests, (QStringList{"delete " + ClientIdToStr({102, 1}), "add " + ClientIdToStr({103, 1})}));
    EXPECT_FALSE(ApplyEnabled());
    Environment.Requests.clear();
    // Nothing changed since: nothing sent, the PBX not even asked.
    const int reads = Environment.ObserverReads;
    Find<QPushButton>("bApply")->click();
    Form->Apply();
    EXPECT_TRUE(Environment.Requests.isEmpty());
    EXPECT_EQ(Environment.ObserverReads, reads);
}

TEST_F(TPreferencesPresencePageTest, UndoingTheEditsOfTheListDisablesApplyAgain)
{
    Open();
    EXPECT_TRUE(Drop({PresenceUser(103)}));
    EXPECT_TRUE(ApplyEnabled());
    PressDeleteOn(QStringLiteral("Carol Clerk"));
    EXPECT_FALSE(ApplyEnabled());
    // Other data is refused.
    auto* list = Find<QListWidget>("lbObservers");
    QMimeData text;
    text.setText(QStringLiteral("Carol"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(TPreferencesPresencePageTest, VisibilityBoxesFollowAllAndTheListFollowsList)
{
    Open();
    auto* all = Find<QCheckBox>("cbVisibleAll");
    auto* list = Find<QCheckBox>("cbVisibleList");
    auto* observers = Find<QListWidget>("lbObservers");
    EXPECT_TRUE(list->isEnabled());
    EXPECT_TRUE(observers->isEnabled());
    all->setChecked(true);
    for (const char* name : {"cbVisibleProfile", "cbVisibleBuddies", "cbVisibleList"})
        EXPECT_FALSE(Find<QCheckBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(observers->isEnabled()) << "List is disabled";
    // Nothing may be dropped on a disabled list.
    EXPECT_FALSE(Drop({PresenceUser(103)}));
    all->setChecked(false);
    list->setChecked(false);
    EXPECT_FALSE(observers->isEnabled());
    list->setChecked(true);
    EXPECT_TRUE(observers->isEnabled());

    Find<QCheckBox>("cbVisibleBuddies")->setChecked(true);
    Find<QPushButton>("bApply")->click();
    EXPECT_EQ(Environment.ServerWrites, 1);
    EXPECT_TRUE(Environment.Server.PresencePolicy_.VisibleByBuddies_);
    EXPECT_TRUE(Environment.Server.PresencePolicy_.VisibleByObservers_);
    EXPECT_FALSE(Environment.Server.PresencePolicy_.VisibleByAll_);
}

TEST_F(TPreferencesPresencePageTest, MinutesTypedOutOfRangeAreCorrectedOnLeaving)
{
    Environment.Prefs.PresenceView().BeRightBackTimeoutActive = true;
    Environment.Prefs.PresenceView().BeRightBackTimeout = 5;
    Open();
    auto* minutes = Find<QSpinBox>("sbBeRightBack");
    TypeAndLeave(minutes, QStringLiteral("2000"));
    EXPECT_EQ(minutes->text(), QStringLiteral("999"));
    EXPECT_EQ(minutes->value(), 999);
    TypeAndLeave(minutes, QStringLiteral("0"));
    EXPECT_EQ(minutes->text(), QStringLiteral("1"));
    auto* wrapUp = Find<QSpinBox>("sbUserWrapUpTime");
    TypeAndLeave(wrapUp, QStringLiteral("300"));
    EXPECT_EQ(wrapUp->value(), 255);
    // Letters cannot be typed; an emptied edit gets its value back.
    TypeAndLeave(wrapUp, QStringLiteral("x"));
    EXPECT_EQ(wrapUp->text(), QStringLiteral("255"));
    TypeAndLeave(wrapUp, QString());
    EXPECT_EQ(wrapUp->text(), QStringLiteral("255"));
    EXPECT_EQ(wrapUp->value(), 255);
}

TEST_F(TPreferencesPresencePageTest, TheNotAvailableLabelAndTheTimeoutsFollowTheirBoxes)
{
    Environment.Prefs.PresenceView().BeRightBackTimeoutActive = false;
    Environment.Prefs.PresenceView().NotAvailableTimeoutActive = true;
    Open();
    auto* label = Find<QLabel>("lbNotAvailable");
    EXPECT_EQ(label->text(), QStringLiteral("minutes of no activity show me as \"Not Available\" when my current "
                                            "presence is \"Available\" or \"Be Right Back\""));
    EXPECT_FALSE(Find<QSpinBox>("sbBeRightBack")->isEnabled());
    EXPECT_FALSE(Find<QLabel>("lbBeRightBack")->isEnabled());
    EXPECT_TRUE(Find<QSpinBox>("sbNotAvailable")->isEnabled());
    Find<QCheckBox>("cbBeRightBack")->setChecked(true);
    EXPECT_EQ(label->text(), QStringLiteral("minutes of no activity show me as \"Not Available\" when my current "
                                            "presence is \"Be Right Back\""));
    EXPECT_TRUE(Find<QSpinBox>("sbBeRightBack")->isEnabled());
    Find<QCheckBox>("cbNotAvailable")->setChecked(false);
    EXPECT_FALSE(Find<QSpinBox>("sbNotAvailable")->isEnabled());
    EXPECT_FALSE(label->isEnabled());
}

TEST_F(TPreferencesPresencePageTest, WithoutTheRecordVisibilityIsDisabledUnderANoteAndNothingIsSent)
{
    Environment.FailServerRead = true;
    Open();
    EXPECT_TRUE(Find<QWidget>("SheetPresence")->findChild<QLabel*>(QStringLiteral("lbServerPrefsNote"))->isVisible());
    for (const char* name : {"cbVisibleAll", "cbVisibleProfile", "cbVisibleBuddies", "cbVisibleList"})
        EXPECT_FALSE(Find<QCheckBox>(name)->isEnabled()) << name;
    EXPECT_FALSE(Find<QListWidget>("lbObservers")->isEnabled());
    // A local change is saved; the record is not sent.
    Find<QSpinBox>("sbUserWrapUpTime")->setValue(30);
    EXPECT_TRUE(ApplyEnabled());
    Find<QPushButton>("bApply")->click();
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Environment.ServerWrites, 0);
    EXPECT_EQ(Environment.Prefs.PresenceView().UserWrapUpTime, 30);
    EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(TPreferencesPresencePageTest, AnObserverListThatCouldNotBeReadIsNeverSent)
{
    Environment.FailObserverRead = true;
    Open();
    EXPECT_TRUE(Shown().isEmpty());
    EXPECT_FALSE(Find<QListWidget>("lbObservers")->isEnabled());
    EXPECT_FALSE(Drop({PresenceUser(103)}));
    Environment.FailObserverRead = false;
    Find<QCheckBox>("cbVisibleBuddies")->setChecked(true);
    Find<QPushButton>("bApply")->click();
    // An empty list taken for the user's would have deleted Bob.
    EXPECT_TRUE(Environment.Requests.isEmpty());
    EXPECT_EQ(Environment.Observers.size(), 2);
}
} // namespace
