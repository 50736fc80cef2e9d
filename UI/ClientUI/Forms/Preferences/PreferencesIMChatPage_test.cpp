// "Chat and IM": every control filled from its section and written back,
// the date format and the history folder enabled by their boxes, and
// "Browse..." through the folder browser.

#include "testing/FakePreferencesEnvironment.h"

#include "BrowseForFolder.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace
{
class TPreferencesIMChatPageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
    }
    void TearDown() override
    {
        delete Form;
        SetFolderBrowserRunner({});
        SingletonRegistryFinalize();
    }
    void Open()
    {
        Form = new TUserPreferencesViewForm(Environment);
        Form->show();
        Form->SelectPage(TUserPreferencesViewForm::pnIMChat);
    }
    template <class T> T* Find(const char* name)
    {
        T* found = Form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    bool ApplyEnabled() { return Find<QPushButton>("bApply")->isEnabled(); }

    TFakePreferencesEnvironment Environment;
    QPointer<TUserPreferencesViewForm> Form;
};

TEST_F(TPreferencesIMChatPageTest, EveryControlIsFilledFromItsSectionAndWrittenBack)
{
    TIMChatPreferences& stored = Environment.Prefs.IMChat();
    stored.IM = {true, false, true, false, true};
    stored.Chat = {false, true, false, true, false};
    stored.LongDateFmt = false;
    stored.SaveSessionsTo = QStringLiteral("/home/alice/history");
    stored.DeleteSessionsAfterNDays = 30;
    stored.HowToDockIMs = dimAlways;
    Open();
    const struct
    {
        const char* Name;
        bool Shown;
    } boxes[] = {{"cbIMShowDate", true},       {"cbIMShowTime", false},      {"cbIMPopupNotify", true},
                 {"cbIMBringToFront", false},  {"cbIMSaveSessions", true},   {"cbChatShowDate", false},
                 {"cbChatShowTime", true},     {"cbChatPopupNotify", false}, {"cbChatBringToFront", true},
                 {"cbChatSaveSessions", false}, {"cbAlwaysDockIMs", true}};
    for (const auto& box : boxes)
        EXPECT_EQ(Find<QCheckBox>(box.Name)->isChecked(), box.Shown) << box.Name;
    EXPECT_TRUE(Find<QRadioButton>("rbShortDateFmt")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("rbLongDateFmt")->isChecked());
    EXPECT_EQ(Find<QLineEdit>("edSaveSessionsTo")->text(), QStringLiteral("/home/alice/history"));
    EXPECT_EQ(Find<QSpinBox>("sbDeleteSessionsAfter")->value(), 30);
    EXPECT_FALSE(ApplyEnabled());

    // Each box turned over enables "&Apply"; turned back, it is disabled.
    for (const auto& box : boxes)
    {
        auto* check = Find<QCheckBox>(box.Name);
        check->setChecked(!box.Shown);
        EXPECT_TRUE(ApplyEnabled()) << box.Name;
        check->setChecked(box.Shown);
        EXPECT_FALSE(ApplyEnabled()) << box.Name;
    }
    for (const auto& box : boxes)
        Find<QCheckBox>(box.Name)->setChecked(!box.Shown);
    Find<QRadioButton>("rbLongDateFmt")->setChecked(true);
    Find<QLineEdit>("edSaveSessionsTo")->setText(QStringLiteral("/tmp/chats"));
    Find<QSpinBox>("sbDeleteSessionsAfter")->setValue(400);
    EXPECT_EQ(Find<QSpinBox>("sbDeleteSessionsAfter")->value(), 365);
    EXPECT_TRUE(Form->Apply());
    EXPECT_EQ(stored.IM, (TIMChatRecord{false, true, false, true, false}));
    EXPECT_EQ(stored.Chat, (TIMChatRecord{true, false, true, false, true}));
    EXPECT_TRUE(stored.LongDateFmt);
    EXPECT_EQ(stored.SaveSessionsTo, QStringLiteral("/tmp/chats"));
    EXPECT_EQ(stored.DeleteSessionsAfterNDays, 365);
    EXPECT_EQ(stored.HowToDockIMs, dimNotAlways);
    TUserPreferences reread;
    reread.Load(Environment.Storage());
    EXPECT_EQ(reread.IMChat().SaveSessionsTo, QStringLiteral("/tmp/chats"));
    EXPECT_EQ(reread.IMChat().Chat, stored.Chat);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(TPreferencesIMChatPageTest, DateFormatAndHistoryFolderFollowTheirBoxesOfEitherKind)
{
    Environment.Prefs.IMChat().IM = {false, true, false, false, false};
    Environment.Prefs.IMChat().Chat = {false, true, false, false, false};
    Open();
    auto* longFormat = Find<QRadioButton>("rbLongDateFmt");
    auto* folder = Find<QLineEdit>("edSaveSessionsTo");
    auto* browse = Find<QPushButton>("bBrowseHistoryFolder");
    EXPECT_FALSE(longFormat->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>("rbShortDateFmt")->isEnabled());
    EXPECT_FALSE(folder->isEnabled());
    EXPECT_FALSE(browse->isEnabled());
    Find<QCheckBox>("cbChatShowDate")->setChecked(true);
    EXPECT_TRUE(longFormat->isEnabled());
    Find<QCheckBox>("cbIMSaveSessions")->setChecked(true);
    EXPECT_TRUE(folder->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
    Find<QCheckBox>("cbIMSaveSessions")->setChecked(false);
    Find<QCheckBox>("cbChatSaveSessions")->setChecked(true);
    EXPECT_TRUE(browse->isEnabled());
}

TEST_F(TPreferencesIMChatPageTest, BrowseStartsAtTheFolderAndTakesTheChosenOne)
{
    Environment.Prefs.IMChat().SaveSessionsTo = QStringLiteral("/home/alice/history");
    QStringList asked;
    bool choose = false;
    SetFolderBrowserRunner([&](const QString& title, const QString& start, QString& folder) {
        asked << title << start;
        folder = QStringLiteral("/home/alice/chats");
        return choose;
    });
    Open();
    auto* browse = Find<QPushButton>("bBrowseHistoryFolder");
    browse->click();
    EXPECT_EQ(asked, (QStringList{"Chat Session History Folder", "/home/alice/history"}));
    EXPECT_EQ(Find<QLineEdit>("edSaveSessionsTo")->text(), QStringLiteral("/home/alice/history")) << "cancelled";
    EXPECT_FALSE(ApplyEnabled());
    choose = true;
    browse->click();
    EXPECT_EQ(Find<QLineEdit>("edSaveSessionsTo")->text(), QStringLiteral("/home/alice/chats"));
    EXPECT_TRUE(ApplyEnabled());
}
} // namespace
