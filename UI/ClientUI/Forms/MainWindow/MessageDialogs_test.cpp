#include "MessageDialogs.h"

#include "ClientLibraryTestSupport.h"
#include "QtTestApplication.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
class TMessageDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureTestApplication(); }
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FScope{FLibrary};
};

class TRunnerScope final
{
public:
    explicit TRunnerScope(TMessageDialogRunner runner) : FPrevious(SetMessageDialogRunner(std::move(runner))) {}
    ~TRunnerScope() { SetMessageDialogRunner(std::move(FPrevious)); }

private:
    TMessageDialogRunner FPrevious;
};
} // namespace

TEST(DCXModeDialogResult, TakesTheFirstAnswerOfTheFixedOrder)
{
    const struct
    {
        TMsgDlgButtons Buttons;
        int Result;
    } cases[] = {
        {mbYes | mbNo | mbCancel, mrYes}, {mbOK | mbCancel, mrOk},   {mbOK, mrOk},
        {mbNo | mbCancel, mrCancel},      {mbAll | mbCancel, mrAll}, {mbYesToAll | mbNo, mrYesToAll},
        {mbNo, mrCancel},                 {0, mrCancel},
    };
    for (const auto& item : cases)
        EXPECT_EQ(DCXModeDialogResult(item.Buttons), item.Result) << item.Buttons;
}

TEST_F(TMessageDialogsTest, CompanionModeAnswersWithoutShowingAnything)
{
    FLibrary.DCXMode = true;
    int shown = 0;
    TRunnerScope runner([&shown](const QString&, TMsgDlgType, TMsgDlgButtons) { return ++shown, mrNo; });
    EXPECT_EQ(AskConfirmation(QStringLiteral("Delete?"), true), mrYes);
    EXPECT_EQ(ShowError(QStringLiteral("Failed")), mrOk);
    EXPECT_EQ(ShowMessageDialog(QStringLiteral("?"), mtWarning, mbNo | mbCancel), mrCancel);
    EXPECT_EQ(shown, 0);
}

TEST_F(TMessageDialogsTest, WrappersAskWithTheirKindAndButtons)
{
    std::vector<std::pair<TMsgDlgType, TMsgDlgButtons>> asked;
    TRunnerScope runner([&asked](const QString&, TMsgDlgType kind, TMsgDlgButtons buttons) {
        asked.emplace_back(kind, buttons);
        return mrOk;
    });
    ShowInformation(QStringLiteral("a"));
    ShowInformation(QStringLiteral("a"), true);
    ShowError(QStringLiteral("a"));
    ShowWarning(QStringLiteral("a"));
    AskWarningYesNo(QStringLiteral("a"));
    AskConfirmation(QStringLiteral("a"));
    AskConfirmation(QStringLiteral("a"), true);
    const std::vector<std::pair<TMsgDlgType, TMsgDlgButtons>> expected = {
        {mtInformation, mbOK},         {mtInformation, mbOK | mbCancel}, {mtError, mbOK},
        {mtWarning, mbOK},             {mtWarning, mbYes | mbNo},        {mtConfirmation, mbYes | mbNo},
        {mtConfirmation, mbYes | mbNo | mbCancel},
    };
    EXPECT_EQ(asked, expected);
}

TEST_F(TMessageDialogsTest, FmtFormsFillTheirArguments)
{
    QString text;
    TRunnerScope runner([&text](const QString& shown, TMsgDlgType, TMsgDlgButtons) { return text = shown, mrOk; });
    ShowErrorFmt(QStringLiteral("Problem with %1: %2"), QStringLiteral("file"), 5);
    EXPECT_EQ(text, QStringLiteral("Problem with file: 5"));
}

TEST_F(TMessageDialogsTest, CursorIsTheSameAfterTheDialogAlsoWhenItRaised)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        TRunnerScope runner([](const QString&, TMsgDlgType, TMsgDlgButtons) -> int {
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::ArrowCursor);
            throw std::runtime_error("dialog failed");
        });
        EXPECT_THROW(ShowError(QStringLiteral("x")), std::runtime_error);
    }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TMessageDialogsTest, QtDialogGivesTheModalResultOfTheButtonPressed)
{
    QTimer::singleShot(0, []() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Confirm"));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(AskConfirmation(QStringLiteral("Go on?"), true), mrNo);
}

TEST_F(TMessageDialogsTest, AnOpenBoxWhoseActiveWindowGoesIsAnsweredCancel)
{
    // The box takes the active window as its parent; a popup that closes
    // on its own while the box is open takes the box with it.
    auto* popup = new QWidget(nullptr, Qt::Window);
    popup->show();
    popup->activateWindow();
    QApplication::setActiveWindow(popup);
    QTimer::singleShot(0, popup, [popup] {
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        popup->deleteLater();
    });
    EXPECT_EQ(AskConfirmation(QStringLiteral("Go on?"), true), mrCancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TMessageDialogsTest, TheTextShowsAsItStandsNeverAsMarkup)
{
    QTimer::singleShot(0, []() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), QStringLiteral("Recipient not found: <b>Bob</b><img src=\"x.png\">"));
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(ShowError(QStringLiteral("Recipient not found: <b>Bob</b><img src=\"x.png\">")), mrOk);
}
