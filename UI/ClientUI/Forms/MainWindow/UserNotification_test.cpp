#include "UserNotification.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "testing/FakePopupDesktop.h"
#include "NeighbourServices.h"
#include "NotificationCenter.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Counts its runs; its answer closes the popup or not; tells when freed.
class TCountingCommand final : public TAbstractNotifyCommand
{
public:
    TCountingCommand(const QString& caption, bool answer, int* runs, QStringList* freed = nullptr,
                     const QString& name = QString())
        : TAbstractNotifyCommand(caption), FAnswer(answer), FRuns(runs), FFreed(freed), FName(name)
    {
    }
    ~TCountingCommand() override
    {
        if (FFreed != nullptr)
            FFreed->append(FName.isEmpty() ? NotifierId() : FName);
    }
    bool Execute() override
    {
        ++*FRuns;
        return FAnswer;
    }

private:
    bool FAnswer;
    int* FRuns;
    QStringList* FFreed;
    QString FName;
};

class TRecordingPreferences final : public IPreferencesServices
{
public:
    void PlaySoundFile(const QString& fileName) override { Played << fileName; }
    void SoundsTick() override {}
    void ShowUserPreferences(int) override {}
    QStringList Played;
};

class TOtherForm final : public TPopupNotifierForm
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TOtherForm(QWidget* owner) : TPopupNotifierForm(owner) {}
};

class TOwnForm final : public TQVORPopupNotifierForm
{
    Q_OBJECT

public:
    Q_INVOKABLE explicit TOwnForm(QWidget* owner) : TQVORPopupNotifierForm(owner) {}
};

void Click(QWidget* widget)
{
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TNotifyCommands Commands(std::unique_ptr<TAbstractNotifyCommand> a, std::unique_ptr<TAbstractNotifyCommand> b = {})
{
    TNotifyCommands commands;
    commands.push_back(std::move(a));
    if (b)
        commands.push_back(std::move(b));
    return commands;
}

TPopupNotifierForm* Popup(const QString& id)
{
    TQVORPopupNotifier* notifier = UserPopupNotifier();
    for (int i = 0; i < notifier->PopupCount(); ++i)
        if (notifier->GetPopup(i)->NotifierId() == id)
            return notifier->GetPopup(i);
    return nullptr;
}

class UserNotificationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FScope = std::make_unique<TFakePopupDesktopScope>(Desktop);
        FPreviousPreferences = SetPreferencesServices(&Preferences);
        FPreviousTitle = SetPopupTitleSource([] { return QStringLiteral("Alice Liddell"); });
        InitUserNotification();
    }
    void TearDown() override
    {
        FinalizeUserNotification();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetPopupTitleSource(FPreviousTitle);
        SetPreferencesServices(FPreviousPreferences);
        FScope.reset();
    }

    TFakePopupDesktop Desktop;
    TRecordingPreferences Preferences;

private:
    std::unique_ptr<TFakePopupDesktopScope> FScope;
    IPreferencesServices* FPreviousPreferences = nullptr;
    TPopupTitleSource FPreviousTitle;
};
} // namespace

TEST(UserNotificationText, FillsTheFieldsOneAtATime)
{
    const struct
    {
        const char* Format;
        QStringList Values;
        const char* Text;
    } cases[] = {
        {"Recipient not found: %s", {QStringLiteral("200")}, "Recipient not found: 200"},
        // A value's own fields stay as they are.
        {"%s is now %s", {QStringLiteral("50%s off"), QStringLiteral("Away")}, "50%s off is now Away"},
        {"%d%% done", {QStringLiteral("80")}, "80% done"},
        {"%s and %s", {QStringLiteral("one")}, "one and "},
        {"no fields", {QStringLiteral("x")}, "no fields"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatPopupText(QLatin1String(c.Format), c.Values), QLatin1String(c.Text)) << c.Format;
}

TEST_F(UserNotificationTest, TheProgramsNotifierHasItsOwnSettings)
{
    TQVORPopupNotifier* notifier = UserPopupNotifier();
    ASSERT_NE(notifier, nullptr);
    EXPECT_EQ(notifier->Width, 140);
    EXPECT_EQ(notifier->Height, 100);
    EXPECT_EQ(notifier->GradientColor1, QColor(192, 220, 192));
    EXPECT_FALSE(notifier->AllowHyperlink);
    EXPECT_EQ(notifier->TimeOut, 7);
    EXPECT_EQ(TDismissNotifyCommand().Caption(), QStringLiteral("OK"));
    EXPECT_EQ(TOpenQVORNotifyCommand().Caption(), QStringLiteral("Open"));
}

TEST_F(UserNotificationTest, TwoCommandsWithOneCaptionRunTheFirst)
{
    int first = 0;
    int second = 0;
    const QString id = ShowPopupNotification(
        QStringLiteral("Choose"), QStringLiteral("k"),
        Commands(std::make_unique<TCountingCommand>(QStringLiteral("Go"), false, &first),
                 std::make_unique<TCountingCommand>(QStringLiteral("Go"), true, &second)),
        PopupSoundNone, -1, nullptr);
    EXPECT_EQ(id, QStringLiteral("k"));
    TPopupNotifierForm* popup = Popup(id);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->CommandLabels().size(), 2u);
    Click(popup->CommandLabels()[1]);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // False keeps the popup; the click can be repeated.
    EXPECT_TRUE(IsPopupNotificationShown(id));
    Click(popup->CommandLabels()[0]);
    EXPECT_EQ(first, 2);
    EXPECT_TRUE(IsPopupNotificationShown(id));
    EXPECT_EQ(NotificationCommandPool()->CountFor(id), 2);
}

TEST_F(UserNotificationTest, ACommandThatSaysTrueClosesThePopupAndFreesItsCommands)
{
    int runs = 0;
    QStringList freed;
    const QString id = ShowPopupNotification(
        QStringLiteral("Done?"), QStringLiteral("k"),
        Commands(std::make_unique<TCountingCommand>(QStringLiteral("Yes"), true, &runs, &freed)), PopupSoundNone,
        -1, nullptr);
    Click(Popup(id)->CommandLabels()[0]);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(IsPopupNotificationShown(id));
    EXPECT_EQ(freed, QStringList{QStringLiteral("k")});
    EXPECT_EQ(NotificationCommandPool()->Count(), 0);
}

TEST_F(UserNotificationTest, AReplacedPopupsCommandsStayPooledUntilTheNewOneCloses)
{
    int runs = 0;
    QStringList freed;
    ShowPopupNotification(QStringLiteral("Old"), QStringLiteral("k"),
                          Commands(std::make_unique<TCountingCommand>(QStringLiteral("Go"), false, &runs, &freed,
                                                                      QStringLiteral("old"))),
                          PopupSoundNone, -1, nullptr);
    ShowPopupNotification(QStringLiteral("New"), QStringLiteral("k"),
                          Commands(std::make_unique<TCountingCommand>(QStringLiteral("Go"), false, &runs, &freed,
                                                                      QStringLiteral("new"))),
                          PopupSoundNone, -1, nullptr);
    EXPECT_EQ(UserPopupNotifier()->PopupCount(), 1);
    EXPECT_EQ(NotificationCommandPool()->CountFor(QStringLiteral("k")), 2);
    EXPECT_TRUE(freed.isEmpty());
    ClosePopupNotification(QStringLiteral("k"));
    EXPECT_EQ(freed, (QStringList{QStringLiteral("old"), QStringLiteral("new")}));
}

TEST_F(UserNotificationTest, PopupTextWithoutIdGetsANewKeyEachTime)
{
    const QString a = ShowPopupText(QStringLiteral("One"), QString(), PopupSoundNone, 0, nullptr);
    const QString b = ShowPopupText(QStringLiteral("Two"), QString(), PopupSoundNone, 0, nullptr);
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QLatin1Char('{')) && a.endsWith(QLatin1Char('}'))) << a.toStdString();
    EXPECT_EQ(UserPopupNotifier()->PopupCount(), 2);
    // Time-out 0 is 7 seconds; the default title is the user's name.
    EXPECT_EQ(Popup(a)->TimeOut(), 7);
    EXPECT_EQ(UserPopupNotifier()->Title, QStringLiteral("Alice Liddell"));
    ShowPopupText(QStringLiteral("Three"), QStringLiteral("t"), PopupSoundNone, -1, nullptr, QStringLiteral("Own"));
    EXPECT_EQ(Popup(QStringLiteral("t"))->TimeOut(), -1);
    EXPECT_EQ(Popup(QStringLiteral("t"))->lblTitle()->text(), QStringLiteral("Own"));
}

TEST_F(UserNotificationTest, CloseNotificationClosesEveryPopupLastToFirst)
{
    int runs = 0;
    QStringList freed;
    for (const char* id : {"a", "b", "c"})
        ShowPopupNotification(QLatin1String(id), QLatin1String(id),
                              Commands(std::make_unique<TCountingCommand>(QStringLiteral("OK"), true, &runs, &freed)),
                              PopupSoundNone, -1, nullptr);
    ASSERT_EQ(UserPopupNotifier()->PopupCount(), 3);
    TSingleton::Create<TNotificationCenter>().Post(KM_CLOSE, 0, nullptr);
    EXPECT_EQ(UserPopupNotifier()->PopupCount(), 0);
    EXPECT_EQ(freed, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(UserNotificationTest, AFormClassOutsideTheFamilyIsAnAssertionAndShowsNothing)
{
    int runs = 0;
    QStringList freed;
    EXPECT_THROW(ShowPopupNotification(
                     QStringLiteral("x"), QStringLiteral("k"),
                     Commands(std::make_unique<TCountingCommand>(QStringLiteral("OK"), true, &runs, &freed)),
                     PopupSoundFailure, 0, nullptr, QString(), &TOtherForm::staticMetaObject),
                 EAssertionFailed);
    EXPECT_EQ(UserPopupNotifier()->PopupCount(), 0);
    EXPECT_EQ(NotificationCommandPool()->Count(), 0);
    EXPECT_TRUE(Preferences.Played.isEmpty());
    // A class of the family is used as given.
    ShowPopupText(QStringLiteral("y"), QStringLiteral("own"), PopupSoundNone, 0, nullptr, QString(),
                  &TOwnForm::staticMetaObject);
    EXPECT_NE(dynamic_cast<TOwnForm*>(Popup(QStringLiteral("own"))), nullptr);
}

TEST_F(UserNotificationTest, TheFailureSoundPlaysThroughThePreferences)
{
    ShowPopupText(QStringLiteral("Failed"), QString(), PopupSoundFailure, 0, nullptr);
    EXPECT_EQ(Preferences.Played.size(), 1);
    ShowPopupText(QStringLiteral("Quiet"), QString(), PopupSoundNone, 0, nullptr);
    EXPECT_EQ(Preferences.Played.size(), 1);
}

TEST_F(UserNotificationTest, WithoutTheModuleLockNothingIsShown)
{
    FinalizeUserNotification();
    EXPECT_TRUE(ShowPopupText(QStringLiteral("x"), QString(), PopupSoundNone, 0, nullptr).isEmpty());
    EXPECT_FALSE(IsPopupNotificationShown(QStringLiteral("x")));
    EXPECT_EQ(UserPopupNotifier(), nullptr);
}

TEST_F(UserNotificationTest, GraphicProvidersGiveTheirSizes)
{
    QImage picture(20, 10, QImage::Format_ARGB32);
    TQVORRefGraphicImageProvider stretched(&picture, 40, 30);
    int width = 0;
    int height = 0;
    stretched.GetSize(width, height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    TQVORRefGraphicImageProvider noIcon(static_cast<const QIcon*>(nullptr));
    noIcon.GetSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    TQVORRefBitmapImageProvider bitmap(&picture);
    bitmap.GetSize(width, height);
    EXPECT_EQ(width, 20);
    EXPECT_EQ(height, 10);
    TQVORRefBitmapImageProvider none(nullptr);
    none.GetSize(width, height);
    EXPECT_EQ(width, 0);
}

#include "UserNotification_test.moc"
