#include "CallRuleDialogs.h"

#include "testing/CallRulesTestSupport.h"
#include "IPDomainUtils.h"
#include "QVGroups.h"
#include "Singleton.h"

#include "IPC_ClientLists.h"

#include "IPC_SystemSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace
{
const QString TwoDots = QStringLiteral("Domain name can not have 2 dots in the row");
const QString BadHost = QStringLiteral("Invalid IP address or domain name");

QString HostError(const QString& text)
{
    try
    {
        ValidateHost(text);
    }
    catch (const EIPDomainError& error)
    {
        return error.Message();
    }
    return QString();
}

// Presses OK: whether the dialog closed with Accepted.
bool PressOk(TCallRuleDialog& dialog)
{
    dialog.setResult(QDialog::Rejected);
    dialog.OkClick();
    return dialog.result() == QDialog::Accepted;
}

// Each character as a key press and release on the widget.
void TypeKeys(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

QString CallerRefused(const QString& text)
{
    return QStringLiteral("\"%1\" is invalid Phone Number or User ID").arg(text);
}

const QString PhoneRefused = QStringLiteral(
    "Phone number or extension you entered is invalid!\rValid characters for extension: \"0\"-\"9\", \"(\", \")\", \"-\", \"*\", \"#\"");
} // namespace

TEST(CallRuleDialogs, HostsAreDottedIPv4AddressesOrDomainNames)
{
    const struct
    {
        const char* Text;
        QString Error;
    } cases[] = {
        {"1.2.3.4", QString()},
        {"pbx.example.com", QString()},
        {"host.", QString()},
        {"my-pbx7.test", QString()},
        {"a..b", TwoDots},
        {"1.2.3", BadHost},
        {"1.2.3.256", BadHost},
        {"-a.com", BadHost},
        {"a-.com", BadHost},
        {"a.7com", BadHost},
        {"a_b.com", BadHost},
        {"", QStringLiteral("Domain name or IP address is empty")},
        {".a.com", QStringLiteral("Domain name can not start from \".\"")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(HostError(QString::fromLatin1(c.Text)), c.Error);
    }
}

TEST(CallRuleDialogs, PhoneNumbersAreDigitsAndDialCharacters)
{
    EXPECT_TRUE(IsValidPhoneNumber(QString()));
    EXPECT_TRUE(IsValidPhoneNumber(QStringLiteral("(030) 12-34.5 *#,")));
    EXPECT_FALSE(IsValidPhoneNumber(QStringLiteral("12_34")));
    EXPECT_FALSE(IsValidPhoneNumber(QStringLiteral("+49")));
    EXPECT_FALSE(IsValidPhoneNumber(QString::fromUtf8("١٢٣"))); // digits of another script
}

// The caller dialog: an address is kept as typed, a number gets its "#";
// an address's both parts must be host names; what the rule text cannot
// carry is refused however it came in.
TEST(CallRuleDialogs, TheCallerDialogStoresNumbersWithAHashAndChecksAddresses)
{
    TCallRulesTestScope scope;
    const struct
    {
        const char* Text;
        const char* Result; // null: refused
        QString Error;
    } cases[] = {
        {"200-12", "#200-12", QString()},
        {"  201  ", "#201", QString()},
        {"john.smith@10.0.0.1", "john.smith@10.0.0.1", QString()},
        {"bob@pbx.test", "bob@pbx.test", QString()},
        {"1234@pbx.test", nullptr, BadHost},
        {"bob@pbx..test", nullptr, TwoDots},
        {"12_34", nullptr, CallerRefused(QStringLiteral("12_34"))},
        {"@pbx.test", nullptr, CallerRefused(QStringLiteral("@pbx.test"))},
        {"   ", nullptr, CallerRefused(QString())},
        {"20 1", nullptr, CallerRefused(QStringLiteral("20 1"))},
        {"a\"b@pbx.test", nullptr, CallerRefused(QStringLiteral("a\"b@pbx.test"))},
        {"200,201", nullptr, CallerRefused(QStringLiteral("200,201"))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Text);
        scope.Messages.Errors.clear();
        TfrmCallFromSource dialog(QString::fromLatin1(c.Text));
        EXPECT_EQ(PressOk(dialog), c.Result != nullptr);
        if (c.Result != nullptr)
        {
            EXPECT_EQ(dialog.Result(), QString::fromLatin1(c.Result));
            EXPECT_TRUE(scope.Messages.Errors.empty());
        }
        else
            EXPECT_EQ(scope.Messages.Errors, std::vector<QString>{c.Error});
    }
}

TEST(CallRuleDialogs, QuotesAreIgnoredAsKeysAndRefusedWhenPastedOrLookedUp)
{
    TCallRulesTestScope scope;
    TfrmCallFromSource typed{QString()};
    TypeKeys(typed.edNumber, QStringLiteral("2\"0,0'"));
    EXPECT_EQ(typed.edNumber->text(), QStringLiteral("200"));

    TfrmCallFromSource pasted{QString()};
    QApplication::clipboard()->setText(QStringLiteral("\"200\""));
    pasted.edNumber->paste();
    EXPECT_EQ(pasted.edNumber->text(), QStringLiteral("\"200\""));
    EXPECT_FALSE(PressOk(pasted));
    EXPECT_EQ(scope.Messages.Errors, std::vector<QString>{CallerRefused(QStringLiteral("\"200\""))});

    int flags = 0;
    const TCallRuleUserLookup previous =
        SetCallRuleUserLookup([&flags](int asked, const QString&, QStringList& chosen) {
            flags = asked;
            chosen = {QStringLiteral("o\"neil@pbx.test"), QStringLiteral("second@pbx.test")};
            return true;
        });
    scope.Messages.Errors.clear();
    TfrmCallFromSource looked(QStringLiteral("o"));
    EXPECT_FALSE(looked.LookupButton->isHidden());
    looked.LookupClick();
    EXPECT_EQ(flags, 5);
    EXPECT_EQ(looked.edNumber->text(), QStringLiteral("o\"neil@pbx.test")) << "the first chosen";
    EXPECT_FALSE(PressOk(looked));
    EXPECT_EQ(scope.Messages.Errors.size(), 1u);

    // The forwarding destination too, with the action dialog's text.
    scope.Messages.Errors.clear();
    TfrmCallRuleAction action(chrForward2Address, QString());
    action.LookupClick();
    EXPECT_FALSE(PressOk(action));
    EXPECT_EQ(scope.Messages.Errors, std::vector<QString>{PhoneRefused});
    SetCallRuleUserLookup(previous);

    // The program's lookup by default; none, no button.
    EXPECT_FALSE(TfrmCallRuleAction(chrForward2Address, QString()).LookupButton->isHidden());
    const TCallRuleUserLookup program = SetCallRuleUserLookup({});
    EXPECT_TRUE(TfrmCallFromSource(QString()).LookupButton->isHidden());
    SetCallRuleUserLookup(program);
}

TEST(CallRuleDialogs, TheActionDialogChecksTheDestinationAndWarnsOfRejecting)
{
    TCallRulesTestScope scope;
    const struct
    {
        const char* Destination;
        bool Accepted;
        QString Error;
    } cases[] = {
        {"200", true, QString()},
        {"#(030) 123-4", true, QString()},
        {"anything@pbx.test", true, QString()},
        {"x@a..b", false, TwoDots},
        {"20_0", false, PhoneRefused},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Destination);
        scope.Messages.Errors.clear();
        TfrmCallRuleAction dialog(chrForward2Address, QString::fromLatin1(c.Destination));
        EXPECT_TRUE(dialog.rbForward->isChecked());
        EXPECT_EQ(PressOk(dialog), c.Accepted);
        EXPECT_EQ(scope.Messages.Errors, c.Error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.Error});
        EXPECT_EQ(dialog.ActionType(), chrForward2Address);
    }
    TfrmCallRuleAction blank(chrForward2User, QStringLiteral("  "));
    EXPECT_FALSE(blank.OkButton()->isEnabled());
    blank.rbVoiceMail->setChecked(true);
    EXPECT_TRUE(blank.OkButton()->isEnabled());
    EXPECT_FALSE(blank.edDestination->isEnabled());
    EXPECT_EQ(blank.ActionType(), chrForward2VM);

    TfrmCallRuleAction reject(chrReject, QString());
    EXPECT_TRUE(reject.rbReject->isChecked());
    EXPECT_TRUE(PressOk(reject));
    EXPECT_EQ(scope.Messages.Warnings.size(), 1u);
    EXPECT_TRUE(scope.Messages.Warnings.front().startsWith(
        QStringLiteral("You are setting up a call handling rule which will reject calls.")));
    EXPECT_EQ(reject.ActionType(), chrReject);
}

TEST(CallRuleDialogs, TheDateSpanRefusesAnEndBeforeItsStartOnlyWithBothBounds)
{
    TCallRulesTestScope scope;
    const QDate may(2026, 5, 10);
    const QDate april(2026, 4, 1);
    TfrmCallRuleDateSpan open(TDateSpanList{TDateSpan{may, april, true, false}});
    EXPECT_FALSE(open.dtTo->isEnabled());
    EXPECT_EQ(open.dtFrom->displayFormat(), QStringLiteral("MM/dd/yyyy"));
    EXPECT_TRUE(PressOk(open)) << "To unchecked accepts any From";
    EXPECT_EQ(open.Spans().front(), (TDateSpan{may, april, true, false}));

    TfrmCallRuleDateSpan both(TDateSpanList{TDateSpan{may, april, true, true}});
    EXPECT_FALSE(PressOk(both));
    EXPECT_EQ(scope.Messages.Errors,
              std::vector<QString>{QStringLiteral("The \"date from\" can not be later than the \"date to\"!")});
    both.cbFrom->setChecked(false);
    EXPECT_TRUE(PressOk(both));
    both.cbTo->setChecked(false);
    EXPECT_FALSE(both.OkButton()->isEnabled());

    TfrmCallRuleDateSpan fresh{TDateSpanList{}};
    EXPECT_TRUE(fresh.cbFrom->isChecked() && fresh.cbTo->isChecked());
    EXPECT_EQ(fresh.dtFrom->date(), QDate::currentDate());
}

// Three frames always: fewer get disabled 00:00 to 12:00 frames, an empty
// list three with the first shown, more keep the rest as they are.
TEST(CallRuleDialogs, TimeFramesRefuseAnEndBeforeTheStartOnlyInAShownFrame)
{
    TCallRulesTestScope scope;
    const TTimeFrame night{22 * 256, 6 * 256, true};
    const TTimeFrame day{8 * 256, 17 * 256 + 30, true};
    TfrmCallRuleTimeFrame refused(TTimeFrameList{day, night});
    EXPECT_FALSE(PressOk(refused));
    ASSERT_EQ(scope.Messages.Errors.size(), 1u);
    EXPECT_EQ(scope.Messages.Errors.front(),
              QStringLiteral("\"Time From\" %1 can not be greater than \"Time To\" %2!\rPlease, correct time frame.")
                  .arg(PackedTimeToStr(night.TimeFrom), PackedTimeToStr(night.TimeTo)));
    refused.LessClick();
    EXPECT_FALSE(refused.FrameShown(1));
    EXPECT_TRUE(PressOk(refused)) << "the same times in a hidden frame";
    const TTimeFrameList frames = refused.TimeFrames();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0], day);
    EXPECT_EQ(frames[1], (TTimeFrame{night.TimeFrom, night.TimeTo, false}));
    EXPECT_EQ(frames[2], (TTimeFrame{0, 12 * 256, false}));

    TfrmCallRuleTimeFrame empty{TTimeFrameList{}};
    EXPECT_TRUE(empty.FrameShown(0));
    EXPECT_FALSE(empty.FrameShown(1));
    EXPECT_FALSE(empty.LessButton->isEnabled());
    empty.MoreClick();
    empty.MoreClick();
    EXPECT_FALSE(empty.MoreButton->isEnabled());
    EXPECT_TRUE(PressOk(empty));
    EXPECT_EQ(empty.TimeFrames(), (TTimeFrameList{{0, 12 * 256, true}, {0, 12 * 256, true}, {0, 12 * 256, true}}));

    const TTimeFrame fourth{1 * 256, 2 * 256, true};
    TfrmCallRuleTimeFrame more(TTimeFrameList{day, day, day, fourth});
    EXPECT_TRUE(PressOk(more));
    EXPECT_EQ(more.TimeFrames(), (TTimeFrameList{day, day, day, fourth}));
}

TEST(CallRuleDialogs, TheInputBoxTakesNumbersInItsRange)
{
    TCallRulesTestScope scope;
    const struct
    {
        const char* Text;
        QString Error;
    } cases[] = {
        {"0", QString()},
        {"60", QString()},
        {"61", QStringLiteral("The value you entered is out of range!\rAllowed values are within 0..60.")},
        {"", QStringLiteral("Invalid numeric value!")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Text);
        scope.Messages.Errors.clear();
        TfrmCallRuleInputbox box(QStringLiteral("No Answer Action"), QStringLiteral("Time out in seconds:"), 0, 60,
                                 QString::fromLatin1(c.Text));
        EXPECT_EQ(PressOk(box), c.Error.isEmpty());
        EXPECT_EQ(scope.Messages.Errors, c.Error.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.Error});
    }
    TfrmCallRuleInputbox typed(QStringLiteral("c"), QStringLiteral("p"), 0, 60, QString());
    TypeKeys(typed.edValue, QStringLiteral("4a-2x39"));
    EXPECT_EQ(typed.edValue->text(), QStringLiteral("4239").left(4));
}

TEST(CallRuleDialogs, DaysLocationsAndCallersEnableOkOnlyWithAChoice)
{
    TCallRulesTestScope scope;
    TfrmCallRuleDays days(WeekDayBit(Monday) | WeekDayBit(Friday));
    EXPECT_TRUE(days.OkButton()->isEnabled());
    days.Week->Day(Monday)->click();
    days.Week->Day(Friday)->click();
    EXPECT_FALSE(days.OkButton()->isEnabled());
    days.Week->Day(Sunday)->click();
    EXPECT_TRUE(PressOk(days));
    EXPECT_EQ(days.Week->Days(), WeekDayBit(Sunday));

    SingletonRegistryInitialize();
    char main[] = "Main";
    char branch[] = "Branch";
    t_QVGroups_item items[] = {{1, main}, {2, branch}};
    t_QVGroups_list list{};
    list.my_id = 1;
    list.items.count = 2;
    list.items.items = items;
    TQVGroups systems;
    systems.ApplyList(list);
    TfrmCallRuleLocation none(systems, 7);
    EXPECT_EQ(none.cmLocation->currentIndex(), -1);
    EXPECT_FALSE(none.OkButton()->isEnabled());
    none.cmLocation->setCurrentIndex(1);
    EXPECT_TRUE(PressOk(none));
    EXPECT_EQ(none.LocationID(), 2);
    EXPECT_EQ(none.LocationName(), QStringLiteral("Branch"));
    TfrmCallRuleLocation known(systems, 2);
    EXPECT_EQ(known.cmLocation->currentIndex(), 1);

    // The callers' list: add through the caller dialog, modify, delete.
    std::vector<QString> offered = {QStringLiteral("300"), QStringLiteral("carol@pbx.test")};
    const TCallRuleDialogRunner previous = SetCallRuleDialogRunner([&offered](QDialog& dialog) {
        auto& source = dynamic_cast<TfrmCallFromSource&>(dialog);
        source.edNumber->setText(offered.front());
        offered.erase(offered.begin());
        return PressOk(source) ? mrOk : mrCancel;
    });
    TfrmCallRuleFrom from(QStringList{QStringLiteral("#200")});
    EXPECT_EQ(from.lbFrom->currentRow(), 0);
    EXPECT_EQ(from.lbFrom->item(0)->text(), QStringLiteral("200"));
    from.AddClick();
    from.ModifyClick();
    EXPECT_EQ(from.Entries(), (QStringList{QStringLiteral("#200"), QStringLiteral("carol@pbx.test")}));
    from.lbFrom->setCurrentRow(0);
    from.DeleteClick();
    from.DeleteClick();
    EXPECT_TRUE(from.Entries().isEmpty());
    EXPECT_FALSE(from.OkButton()->isEnabled());
    EXPECT_FALSE(from.ModifyButton->isEnabled());
    SetCallRuleDialogRunner(previous);
}

// The items' CallDialog goes through the program's dialogs.
TEST(CallRuleDialogs, TheItemsOpenTheirDialogsThroughTheProgramDialogs)
{
    TCallRulesTestScope scope;
    TCallRuleProgramDialogs program;
    ICallRuleDialogs* installed = SetCallRuleDialogs(&program);
    const TCallRuleDialogRunner previous = SetCallRuleDialogRunner([](QDialog& dialog) {
        if (auto* box = dynamic_cast<TfrmCallRuleInputbox*>(&dialog))
        {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("No Answer Action"));
            EXPECT_EQ(box->edValue->text(), QStringLiteral("5"));
            box->edValue->setText(QStringLiteral("20"));
        }
        else if (auto* presence = dynamic_cast<TfrmCallRulePresence*>(&dialog))
            presence->cbPresence->setCurrentIndex(5);
        return PressOk(dynamic_cast<TCallRuleDialog&>(dialog)) ? mrOk : mrCancel;
    });
    TNoAnswerEvent noAnswer;
    noAnswer.NeedsValue = true;
    EXPECT_EQ(noAnswer.CallDialog(), mrOk);
    EXPECT_EQ(noAnswer.RingsLong, 20);
    EXPECT_FALSE(noAnswer.NeedsValue);
    TPresenceRule presence;
    EXPECT_EQ(presence.CallDialog(), mrOk);
    EXPECT_EQ(presence.Presence, Client_InAMeeting);
    SetCallRuleDialogRunner(previous);
    SetCallRuleDialogs(installed);
}

// Dates as MM/dd/yyyy; times on the locale's clock.
TEST(CallRuleDialogs, PickersShowTheirFormatsByTheLocalesClock)
{
    TCallRulesTestScope scope;
    EXPECT_EQ(TFrameTimeFrame(QString()).dtFrom->displayFormat(), QStringLiteral("hh:mm AP"));
    const QLocale english;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TFrameTimeFrame(QString()).dtTo->displayFormat(), QStringLiteral("HH:mm"));
    EXPECT_EQ(TfrmCallRuleDateSpan(TDateSpanList{}).dtTo->displayFormat(), QStringLiteral("MM/dd/yyyy"));
    QLocale::setDefault(english);
}
