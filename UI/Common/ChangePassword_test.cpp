/*
 * Tests the password rules on their own and then through the dialog, with every message caught by
 * Record instead of shown. The fixture installs Record, empties Shown and takes the connection's
 * interface away before each test. A test sets Answer to choose the button the user would have
 * pressed, and reads the messages back from Shown.
 */
#include "ChangePassword.h"

#include "ClientConnect.h"
#include "ConnectionPrompts.h"
#include "QtTestApplication.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
// Record is a free function without an object of its own, so its state lives here; SetUp resets
// both variables, or a test would see what the one before it left.
QStringList Shown;
int Answer = ConnectionPrompt::mrOk;
int Record(const QString& text, int, int)
{
    Shown.append(text);
    return Answer;
}

class ChangePasswordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        Shown.clear();
        Answer = ConnectionPrompt::mrOk;
        // The handler replaced here is kept for TearDown, which puts it back so that later tests
        // do not record into Shown.
        FPrevious = ConnectionPrompt::SetMessageDialog(&Record);
        // No interface object: every change request fails.
        TClientConnection::Instance().SetInterfaceStub(nullptr);
    }
    void TearDown() override { ConnectionPrompt::SetMessageDialog(FPrevious); }

    ConnectionPrompt::TMessageDialog FPrevious = nullptr;
    TQVORCheckPasswordRules FRules;
};
} // namespace

TEST_F(ChangePasswordTest, ProductRules)
{
    EXPECT_EQ(FRules.MaxLength(), 47);
    EXPECT_EQ(FRules.MinLength(), 0);
    EXPECT_TRUE(FRules.IsAllowedChar(QStringLiteral("a")));
    EXPECT_FALSE(FRules.IsAllowedChar(QStringLiteral("#")));
    // An empty text and two allowed letters both fail because exactly one character is required.
    // The bytes C3 A9 are one character, but an accented letter is not in the product's set.
    EXPECT_FALSE(FRules.IsAllowedChar(QString()));
    EXPECT_FALSE(FRules.IsAllowedChar(QStringLiteral("ab")));
    EXPECT_FALSE(FRules.IsAllowedChar(QString::fromUtf8("\xC3\xA9")));
}

TEST_F(ChangePasswordTest, LocalErrorsKeepTheDialogOpenOrCancelIt)
{
    bool closeWithOk = true;
    int field = -1;
    // Both texts are equal, so only the character check can fail. The field starts at -1, which is
    // no field code, so cpfNew must come from Check.
    EXPECT_FALSE(FRules.Check(QString(), QStringLiteral("a#b"), QStringLiteral("a#b"), closeWithOk, field));
    EXPECT_EQ(field, cpfNew);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0], QStringLiteral("The password you typed contains invalid characters. Only allowed characters are letters and digits"));

    // Cancelling the message makes Check return true with closeWithOk false: the dialog may close,
    // but as cancelled.
    Answer = ConnectionPrompt::mrCancel;
    EXPECT_TRUE(FRules.Check(QString(), QStringLiteral("ab"), QStringLiteral("ac"), closeWithOk, field));
    EXPECT_FALSE(closeWithOk);
    EXPECT_EQ(Shown.last(), QStringLiteral("The passwords you typed do not match. Type the new password in both text boxes."));
}

TEST_F(ChangePasswordTest, DialogBlocksDisallowedKeysAndClearsFields)
{
    TChangePasswordDlg dialog(nullptr, &FRules);
    EXPECT_EQ(dialog.eNewPassword->maxLength(), 47);
    EXPECT_EQ(dialog.eConfirmNewPassword->maxLength(), 47);
    EXPECT_EQ(dialog.ePassword->maxLength(), 47);
    dialog.ePassword->setText(QString(60, QLatin1Char('k')));
    EXPECT_EQ(dialog.ePassword->text().size(), 47);
    dialog.ePassword->clear();
    EXPECT_FALSE(dialog.bOK->isEnabled());
    // The keys are sent as events because setText would not pass through the dialog's event
    // filter.
    for (const char* text : {"a", "#"})
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(text));
        QApplication::sendEvent(dialog.eNewPassword, &press);
    }
    EXPECT_EQ(dialog.eNewPassword->text(), QStringLiteral("a"));
    EXPECT_TRUE(dialog.bOK->isEnabled());

    dialog.ePassword->setText(QStringLiteral("old"));
    // The keys left "a" as the new password, so "b" is a mismatch, which empties both new fields
    // and spares the current one.
    dialog.eConfirmNewPassword->setText(QStringLiteral("b"));
    dialog.bOKClick();
    EXPECT_TRUE(dialog.eNewPassword->text().isEmpty());
    EXPECT_TRUE(dialog.eConfirmNewPassword->text().isEmpty());
    EXPECT_EQ(dialog.ePassword->text(), QStringLiteral("old"));

    // The request fails: all fields stay.
    dialog.eNewPassword->setText(QStringLiteral("abc"));
    dialog.eConfirmNewPassword->setText(QStringLiteral("abc"));
    dialog.bOKClick();
    EXPECT_EQ(Shown.last(), QStringLiteral("Unable to connect to the QV system"));
    EXPECT_EQ(dialog.eNewPassword->text(), QStringLiteral("abc"));
    EXPECT_EQ(dialog.ePassword->text(), QStringLiteral("old"));
}
