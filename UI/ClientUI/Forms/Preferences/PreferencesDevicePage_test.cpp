// "Device Access Policy" and "Chat and IM Messages" over the fake PBX: the
// user's record filled into the radio buttons and sent back on Apply, the
// hidden login section kept as it came, the pages disabled under a note
// without the record (nothing sent), and a record the PBX refused: an
// error, "&Apply" still enabled, the send repeated on the next Apply.

#include "testing/FakePreferencesEnvironment.h"

#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace
{
class TPreferencesDevicePageTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        Environment.Server.DevicesPolicy_.BindingPolicy_ = bp_Profile;
        Environment.Server.DevicesPolicy_.DeviceLoginPolicy_ = dlp_Nobody;
        Environment.Server.SessionControlType_ = sct_ByQVOR;
        Environment.Server.IMtoPhone_ = im2pWhenNoQVOR;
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
    void Open(int page)
    {
        Form = new TUserPreferencesViewForm(Environment);
        Form->show();
        Form->SelectPage(page);
    }
    template <class T> T* Find(const char* name)
    {
        T* found = Form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The note of that page.
    QLabel* Note(const char* page)
    {
        QLabel* note = Find<QWidget>(page)->findChild<QLabel*>(QStringLiteral("lbServerPrefsNote"));
        EXPECT_NE(note, nullptr) << page;
        return note;
    }
    bool Checked(const char* name) { return Find<QRadioButton>(name)->isChecked(); }
    bool ApplyEnabled() { return Find<QPushButton>("bApply")->isEnabled(); }

    TFakePreferencesEnvironment Environment;
    QPointer<TUserPreferencesViewForm> Form;
    QStringList Messages;
    TMessageDialogRunner PreviousRunner;
};

TEST_F(TPreferencesDevicePageTest, TheRecordIsShownAndSentBackWithTheHiddenLoginPolicyAsItCame)
{
    Open(TUserPreferencesViewForm::pnDeviceAccess);
    EXPECT_TRUE(Checked("rbBindProfile"));
    EXPECT_TRUE(Checked("rbManageByQVOR"));
    EXPECT_FALSE(Checked("rbManageByPhone"));
    EXPECT_TRUE(Find<QGroupBox>("gbDeviceLogin")->isHidden());
    EXPECT_TRUE(Checked("rbLoginNobody"));
    EXPECT_FALSE(Note("SheetDeviceAccess")->isVisible());
    EXPECT_FALSE(ApplyEnabled());
    Find<QRadioButton>("rbBindNobody")->setChecked(true);
    EXPECT_TRUE(ApplyEnabled());
    Find<QRadioButton>("rbBindProfile")->setChecked(true);
    EXPECT_FALSE(ApplyEnabled());
    Find<QRadioButton>("rbBindAll")->setChecked(true);
    Find<QRadioButton>("rbManageByPhone")->setChecked(true);
    Find<QPushButton>("bApply")->click();
    EXPECT_EQ(Environment.ServerWrites, 1);
    EXPECT_EQ(Environment.Server.DevicesPolicy_.BindingPolicy_, bp_All);
    EXPECT_EQ(Environment.Server.DevicesPolicy_.DeviceLoginPolicy_, dlp_Nobody);
    EXPECT_EQ(Environment.Server.SessionControlType_, sct_ByDevice);
    EXPECT_EQ(Environment.Server.IMtoPhone_, im2pWhenNoQVOR);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(TPreferencesDevicePageTest, MessagesKeysAreLocalAndInstantMessagesToThePhoneGoToThePbx)
{
    Environment.Prefs.IMChat().HowToSendText = stkCtrlEnterSends;
    Open(TUserPreferencesViewForm::pnChatIMMessages);
    EXPECT_TRUE(Checked("rbCtrlEnterSends"));
    EXPECT_FALSE(Checked("rbEnterSends"));
    EXPECT_TRUE(Checked("rbIMToPhoneNoQVOR"));
    Find<QRadioButton>("rbEnterSends")->setChecked(true);
    Find<QRadioButton>("rbIMToPhoneAlways")->setChecked(true);
    Find<QPushButton>("bApply")->click();
    EXPECT_EQ(Environment.Prefs.IMChat().HowToSendText, stkEnterSends);
    EXPECT_EQ(Environment.Server.IMtoPhone_, im2pAlways);
    // Saved to the user's settings.
    TUserPreferences reread;
    reread.Load(Environment.Storage());
    EXPECT_EQ(reread.IMChat().HowToSendText, stkEnterSends);
}

TEST_F(TPreferencesDevicePageTest, WithoutTheRecordItsControlsAreDisabledUnderANoteAndNothingIsSent)
{
    Environment.FailServerRead = true;
    Open(TUserPreferencesViewForm::pnDeviceAccess);
    EXPECT_TRUE(Note("SheetDeviceAccess")->isVisible());
    EXPECT_FALSE(Find<QRadioButton>("rbBindAll")->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>("rbManageByPhone")->isEnabled());
    Form->SelectPage(TUserPreferencesViewForm::pnChatIMMessages);
    EXPECT_TRUE(Note("SheetChatIMMessages")->isVisible());
    EXPECT_FALSE(Find<QRadioButton>("rbIMToPhoneNever")->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>("rbEnterSends")->isEnabled());
    Find<QRadioButton>("rbCtrlEnterSends")->setChecked(true);
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(Form->Apply());
    EXPECT_EQ(Environment.ServerWrites, 0);
    EXPECT_EQ(Environment.Prefs.IMChat().HowToSendText, stkCtrlEnterSends);
    EXPECT_FALSE(ApplyEnabled());
}

TEST_F(TPreferencesDevicePageTest, ARefusedRecordIsReportedAndApplyStaysEnabledUntilItIsSent)
{
    Open(TUserPreferencesViewForm::pnDeviceAccess);
    Environment.FailServerWrite = true;
    Find<QRadioButton>("rbBindNobody")->setChecked(true);
    Find<QPushButton>("bOK")->click();
    EXPECT_EQ(Messages, QStringList{"Your preferences could not be saved on the server. Please try again."});
    EXPECT_TRUE(Form->isVisible()) << "OK closes only after a successful apply";
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_EQ(Environment.Server.DevicesPolicy_.BindingPolicy_, bp_Profile);
    Environment.FailServerWrite = false;
    Find<QPushButton>("bApply")->click();
    EXPECT_EQ(Environment.ServerWrites, 2);
    EXPECT_EQ(Environment.Server.DevicesPolicy_.BindingPolicy_, bp_Nobody);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_EQ(Messages.size(), 1);
}
} // namespace
