#include "MessageDialogs.h"

#include "testing/ClientLibraryTestSupport.h"
#include "PlainToolTip.h"
#include "QtTestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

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

namespace
{
class TQVUserHintWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        FGeneral = QApplication::isEffectEnabled(Qt::UI_General);
        FAnimates = QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
        FFades = QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
    }
    void TearDown() override
    {
        QApplication::setEffectEnabled(Qt::UI_General, FGeneral);
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, FAnimates);
        QApplication::setEffectEnabled(Qt::UI_FadeTooltip, FFades);
    }

    static void SendToolTip(QWidget& control, const QPoint& globalPos)
    {
        QHelpEvent help(QEvent::ToolTip, control.mapFromGlobal(globalPos), globalPos);
        QApplication::sendEvent(&control, &help);
    }

    int64_t FNow = 100000;
    bool FGeneral = false;
    bool FAnimates = false;
    bool FFades = false;
};

class TFilterScope final
{
public:
    explicit TFilterScope(TQVUserHintFilter& filter) : FFilter(filter) { qApp->installEventFilter(&FFilter); }
    ~TFilterScope() { qApp->removeEventFilter(&FFilter); }

private:
    TQVUserHintFilter& FFilter;
};
} // namespace

TEST_F(TQVUserHintWindowTest, AControlsHintShowsInTheProgramsWindowBelowThePointer)
{
    TQVUserHintFilter filter([this] { return FNow; });
    TFilterScope scope(filter);
    QPushButton button(QStringLiteral("Dial"));
    button.setToolTip(QStringLiteral("Dial the number"));
    button.show();
    const QPoint pointer = button.mapToGlobal(QPoint(5, 5));

    SendToolTip(button, pointer);

    TQVUserHintWindow& window = filter.Window();
    ASSERT_TRUE(window.isVisible());
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_EQ(window.text(), QStringLiteral("Dial the number"));
    EXPECT_EQ(window.objectName(), QStringLiteral("QVUserHintWindow"));
    EXPECT_EQ(window.parentWidget(), nullptr);
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    const QRect text = window.fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), Qt::TextWordWrap,
                                                         QStringLiteral("Dial the number"));
    EXPECT_EQ(window.geometry(), QRect(pointer + QPoint(0, 20), QSize(text.width() + 6, text.height() + 2 + 4)));
    EXPECT_EQ(window.LastActivationTime(), FNow);

    // A button pressed anywhere ends the hint.
    QWidget elsewhere;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&elsewhere, &press);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TQVUserHintWindowTest, AControlWithoutAHintOfItsOwnKeepsItsTooltipEvent)
{
    TQVUserHintFilter filter;
    TFilterScope scope(filter);
    QWidget control;
    control.show();
    SendToolTip(control, control.mapToGlobal(QPoint(2, 2)));
    EXPECT_FALSE(filter.Window().isVisible());
}

TEST_F(TQVUserHintWindowTest, ANewTextOutsideAnActivationSizesTheWindowToIt)
{
    TQVUserHintWindow window;
    window.SetHintText(QStringLiteral("Forwarded to voice mail"));
    const QRect text = window.fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), Qt::TextWordWrap,
                                                         QStringLiteral("Forwarded to voice mail"));
    EXPECT_EQ(window.size(), QSize(text.width() + 6, text.height() + 4));
}

TEST_F(TQVUserHintWindowTest, AHintRunningOverTheScreensEdgeIsMovedOntoIt)
{
    TQVUserHintWindow window;
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    window.ActivateHint(QRect(desktop.right() - 10, desktop.bottom() - 5, 120, 20), QStringLiteral("Park"));
    EXPECT_TRUE(desktop.contains(window.geometry())) << window.geometry().x() << "," << window.geometry().y();
    EXPECT_EQ(window.geometry().size(), QSize(120, 24));
}

TEST_F(TQVUserHintWindowTest, OnlyAShortHintAfterAPauseAnimatesAndOnlyWhenTheSystemDoes)
{
    TQVUserHintWindow window([this] { return FNow; });
    const QRect rect(10, 10, 80, 16);
    const QString shortText = QStringLiteral("Hold");
    const QString longText(100, QLatin1Char('x'));
    // Effects of any kind only with the general switch on.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, false);
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
    const struct
    {
        int64_t Pause; // since the last activation
        const QString* Text;
        bool Effects;
        bool Animated;
    } cases[] = {
        {0, &shortText, true, true},     // the first one
        {250, &shortText, true, false},  // too soon after the last
        {251, &shortText, true, true},   //
        {1000, &longText, true, false},  // 100 characters
        {1000, &shortText, false, false} // the system shows tooltips at once
    };
    for (const auto& c : cases)
    {
        FNow += c.Pause;
        QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, c.Effects);
        window.ActivateHint(rect, *c.Text);
        EXPECT_EQ(window.LastActivationAnimated(), c.Animated) << c.Pause << " " << c.Text->size();
        EXPECT_EQ(window.LastActivationTime(), FNow);
    }
}

TEST_F(TQVUserHintWindowTest, TheProgramsFilterLivesFromInstallToRemove)
{
    ASSERT_EQ(QVUserHintFilter(), nullptr);
    InstallQVUserHintWindow();
    ASSERT_NE(QVUserHintFilter(), nullptr);
    QPushButton button(QStringLiteral("Mute"));
    button.setToolTip(QStringLiteral("Mute the microphone"));
    button.show();
    SendToolTip(button, button.mapToGlobal(QPoint(3, 3)));
    EXPECT_TRUE(QVUserHintFilter()->Window().isVisible());
    RemoveQVUserHintWindow();
    EXPECT_EQ(QVUserHintFilter(), nullptr);
}

TEST_F(TQVUserHintWindowTest, AHintThatLooksLikeMarkupShowsAsItStands)
{
    TQVUserHintFilter filter;
    TFilterScope scope(filter);
    QPushButton button(QStringLiteral("Call"));
    const QString name = QStringLiteral("<b>Anna</b> & Co");
    button.setToolTip(PlainToolTip(name));
    button.show();
    SendToolTip(button, button.mapToGlobal(QPoint(3, 3)));
    const TQVUserHintWindow& window = filter.Window();
    ASSERT_TRUE(window.isVisible());
    // The escaped form is rendered: the name as it was typed.
    EXPECT_EQ(window.text(), PlainToolTip(name));
    EXPECT_EQ(window.textFormat(), Qt::AutoText);
    const QFontMetrics metrics(window.font());
    EXPECT_GE(window.width(), metrics.horizontalAdvance(name));
}
