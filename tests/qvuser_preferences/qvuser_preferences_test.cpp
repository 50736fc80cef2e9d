// The preferences dialog of the client program run in this process,
// offscreen, logged on to the stand-in PBX as alice, who adds the agent
// role at her first log-on. One Apply after changing the Not Available
// minutes, who sees her presence, her observers (Carol dropped from the
// directory), a call rule on "Call Handling", the voicemail confirmations
// and "Launch at Windows startup" sends the PBX her record with the new
// visibility, the new observer and the rule, writes the autostart entry,
// and the local sections are there at the next run, where unchecking the
// box removes the entry again. Every one of the fifteen pages is shown and
// its own picture grabbed. When the PBX does not give her record, its
// controls are disabled and Apply sends it nothing.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "CallHandlingCondition.h"
#include "CallRuleHost.h"
#include "CallRulesWindow.h"
#include "ClientState.h"
#include "DragObjectMimeData.h"
#include "Eventually.h"
#include "MessageDialogs.h"
#include "PreferencesCallRulesPage.h"
#include "QVUserInProcess.h"
#include "ShellUtils.h"
#include "SoftPhoneInterface.h"
#include "Stand_In_Pbx.h"
#include "UserPreferences.h"
#include "UserPreferencesViewForm.h"
#include "UserRoleGroupList.h"

namespace
{
TQVEntity DirectoryUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// Program thread only: the role question of the log-on.
QDialog* RoleQuestion()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("UserModeOnLogonForm") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Script thread: the log-on's role question, when it comes, answered with
// the user role and, when asked, the agent role too; true once the main
// window shows its logged-in page. A later log-on takes the stored roles
// without asking.
bool LogsOn(bool asAgent)
{
    bool asked = false;
    const bool ready = Eventually(
        [&asked, asAgent] {
            if (LoggedIn())
                return true;
            if (asked)
                return false;
            asked = OnProgramThread([asAgent] {
                        QDialog* dialog = RoleQuestion();
                        auto* ok = dialog != nullptr ? dialog->findChild<QPushButton*>(QStringLiteral("bOK")) : nullptr;
                        if (ok == nullptr)
                            return false;
                        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                            if (box->property("Tag").toInt() == 2 && box->isChecked() != asAgent)
                                box->click();
                        QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
                        return true;
                    }).value_or(false);
            return false;
        },
        120);
    return ready;
}

// The autostart entry "QVOR User" in the test's own $XDG_CONFIG_HOME.
QString AutostartEntry()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return config != nullptr ? QFile::decodeName(config) + QStringLiteral("/autostart/QVOR User.desktop") : QString();
}

QString AutostartText()
{
    QFile file(AutostartEntry());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The voicemail confirmation boxes with the value each is given, in an
// order the stores' defaults do not have (two boxes of the same default
// end apart, so boxes written to each other's flag would show).
struct TConfirmationCase
{
    const char* Box;
    bool Value;
    bool (*Stored)(const TVMPreferences&);
};
const TConfirmationCase ConfirmationCases[] = {
    {"cbConfirmCopyBox", true, [](const TVMPreferences& vm) { return vm.BoxConfirmations().ConfirmCopy; }},
    {"cbConfirmMoveBox", false, [](const TVMPreferences& vm) { return vm.BoxConfirmations().ConfirmMove; }},
    {"cbConfirmDeleteBox", false, [](const TVMPreferences& vm) { return vm.BoxConfirmations().ConfirmDelete; }},
    {"cbConfirmDeleteEmptyBox", true,
     [](const TVMPreferences& vm) { return vm.BoxConfirmations().ConfirmDeleteEmpty; }},
    {"cbConfirmCopyMessage", false, [](const TVMPreferences& vm) { return vm.MsgConfirmations().ConfirmCopy; }},
    {"cbConfirmMoveMessage", true, [](const TVMPreferences& vm) { return vm.MsgConfirmations().ConfirmMove; }},
    {"cbConfirmDeleteMessage", false, [](const TVMPreferences& vm) { return vm.MsgConfirmations().ConfirmDelete; }},
    {"cbDeleteBoxToTrash", false, [](const TVMPreferences& vm) { return vm.BoxConfirmations().DeleteToTrash; }},
    {"cbDeleteMessageToTrash", true, [](const TVMPreferences& vm) { return vm.MsgConfirmations().DeleteToTrash; }},
};

// What one page's own picture shows.
struct TPagePicture
{
    std::string Name;
    bool Shown = false;     // the page control showed it when it was grabbed
    bool Saved = false;     // as PNG
    int Width = 0, Height = 0;
    size_t Colours = 0;     // distinct colours
    int Marked = 0;         // pixels not of the background (the commonest) colour
    int Controls = 0;       // visible controls on it (buttons, boxes, edits, lists and grids, labels)
};

TPagePicture LookAt(QWidget* page, const std::string& folder, const std::string& file)
{
    TPagePicture picture;
    picture.Name = page->objectName().toStdString();
    const QImage image = page->grab().toImage();
    std::filesystem::create_directories(folder);
    picture.Saved = image.save(QString::fromStdString(folder + "/" + file), "PNG");
    picture.Width = image.width();
    picture.Height = image.height();
    const TPictureColours colours = CountColours(image);
    picture.Colours = colours.Colours;
    picture.Marked = colours.Marked;
    for (QWidget* child : page->findChildren<QWidget*>())
        if (child->isVisible() && !child->size().isEmpty() &&
            (qobject_cast<QAbstractButton*>(child) != nullptr || qobject_cast<QLabel*>(child) != nullptr ||
             qobject_cast<QAbstractSpinBox*>(child) != nullptr || qobject_cast<QLineEdit*>(child) != nullptr ||
             qobject_cast<QComboBox*>(child) != nullptr || qobject_cast<QAbstractScrollArea*>(child) != nullptr))
            ++picture.Controls;
    std::cout << "picture: " << folder << "/" << file << " (" << picture.Colours << " colours, " << picture.Marked
              << " of " << image.width() * image.height() << " pixels drawn, " << picture.Controls << " controls)"
              << std::endl;
    return picture;
}

// The rules' and the program's messages, answered Yes / OK.
class TPreferencesMessages final : public ICallRuleMessages
{
public:
    std::vector<std::string> Shown;
    void ShowError(const QString& text) override { Shown.push_back(text.toStdString()); }
    int AskWarningYesNo(const QString& text) override
    {
        Shown.push_back(text.toStdString());
        return mrYes;
    }
};

struct TPreferencesScript
{
    TPreferencesMessages Messages;
    QPointer<TUserPreferencesViewForm> Form;
    TMessageDialogRunner PreviousRunner;

    // Program thread: the embedded call rules window (it has no meta
    // object of its own, so findChild cannot tell it).
    TfrmCallRules* Rules() const
    {
        if (Form == nullptr)
            return nullptr;
        for (QWidget* widget : Form->findChildren<QWidget*>())
            if (auto* rules = dynamic_cast<TfrmCallRules*>(widget))
                return rules;
        return nullptr;
    }

    // Program thread.
    template <class T> T* Find(const char* name) const
    {
        return Form != nullptr ? Form->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QStringList Observers() const
    {
        QStringList names;
        if (auto* list = Find<QListWidget>("lbObservers"))
            for (int i = 0; i < list->count(); ++i)
                names << list->item(i)->text();
        return names;
    }

    // Script thread: the dialog opened on "Presence" once the directory is
    // there, with the message boxes answered here.
    bool Open()
    {
        if (!Eventually(
                [] {
                    return OnProgramThread([] {
                               TAddressBookLockGuard lock;
                               return DirectoryBook() != nullptr && DirectoryBook()->FindEntry(DirectoryUser(103)) != nullptr;
                           })
                        .value_or(false);
                },
                60))
            return false;
        return OnProgramThread(
                   [this] {
                       SetCallRuleMessages(&Messages);
                       PreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
                           Messages.Shown.push_back(text.toStdString());
                           return mrOk;
                       });
                       Form = ShowUserPreferencesView(ProgramUserPreferencesEnvironment(), TUserPreferencesViewForm::pnPresence);
                       return Form != nullptr;
                   },
                   60000)
            .value_or(false);
    }

    void Close()
    {
        OnProgramThread([this] {
            if (Form != nullptr)
                Form->close();
            SetMessageDialogRunner(PreviousRunner);
            SetCallRuleMessages(nullptr);
            return true;
        });
    }

    // Program thread: carol's directory entry dragged onto the observers.
    bool DropCarol()
    {
        auto* list = Find<QListWidget>("lbObservers");
        TAddressBookEntry* carol = nullptr;
        {
            TAddressBookLockGuard lock;
            carol = DirectoryBook()->FindEntry(DirectoryUser(103));
        }
        if (list == nullptr || carol == nullptr)
            return false;
        auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
        dragged->Items.Add(carol);
        TDragObjectMimeData data(dragged);
        const QPoint point(5, 5);
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &drop);
        return enter.isAccepted() && drop.isAccepted();
    }

    // Program thread: every node of the tree chosen in turn, then every
    // page without a node ("Voice Mail Notification" never has one) shown
    // by turning the page control to it; each time the page's own widget is
    // grabbed into the test's folder. The pages the tree reached, and what
    // each picture shows.
    std::vector<TPagePicture> PagePictures(QStringList& treePages)
    {
        std::vector<TPagePicture> pictures;
        auto* tree = Find<QTreeWidget>("TabsTree");
        auto* pages = Find<QStackedWidget>("PageControl");
        if (tree == nullptr || pages == nullptr)
            return pictures;
        const std::string folder = std::string(std::getenv("QV_TEST_TMP")) + "/pictures";
        const auto grab = [&](QWidget* page) {
            TPagePicture picture = LookAt(page, folder, "Preferences-" + page->objectName().toStdString() + ".png");
            picture.Shown = pages->currentWidget() == page && Form->CurrentPageName() == page->objectName();
            pictures.push_back(picture);
        };
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        {
            tree->setCurrentItem(*it);
            treePages << pages->currentWidget()->objectName();
            grab(pages->currentWidget());
        }
        for (int index = 0; index < pages->count(); ++index)
            if (!treePages.contains(pages->widget(index)->objectName()))
            {
                pages->setCurrentWidget(pages->widget(index));
                grab(pages->widget(index));
            }
        return pictures;
    }
};

void ChangeAndApply(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(LogsOn(true)) << "no main window on its logged-in page";
    ASSERT_FALSE(AutostartEntry().isEmpty()) << "no XDG_CONFIG_HOME of the test's own";
    ASSERT_FALSE(QFile::exists(AutostartEntry()));
    TPreferencesScript script;
    ASSERT_TRUE(script.Open());
    EXPECT_EQ(OnProgramThread([&script] { return script.Observers(); }).value_or(QStringList{}),
              QStringList{"Bob Baker"});

    const std::optional<bool> changed = OnProgramThread([&script] {
        script.Find<QCheckBox>("cbNotAvailable")->setChecked(true);
        script.Find<QSpinBox>("sbNotAvailable")->setValue(42);
        script.Find<QCheckBox>("cbVisibleAll")->setChecked(false);
        script.Find<QCheckBox>("cbVisibleBuddies")->setChecked(true);
        script.Find<QCheckBox>("cbVisibleList")->setChecked(true);
        for (const TConfirmationCase& item : ConfirmationCases)
            script.Find<QCheckBox>(item.Box)->setChecked(item.Value);
        QCheckBox* startup = script.Find<QCheckBox>("cbLaunchAtStartup");
        if (startup->isChecked())
            return false;
        startup->setChecked(true);
        return script.DropCarol();
    });
    EXPECT_EQ(changed.value_or(false), true) << "the autostart box was checked already, or carol's entry was not taken";
    EXPECT_EQ(OnProgramThread([&script] { return script.Observers(); }).value_or(QStringList{}),
              (QStringList{"Bob Baker", "Carol Clerk"}));

    // The rule turned off on "Call Handling", once its list is loaded.
    ASSERT_TRUE(OnProgramThread([&script] {
                    script.Form->SelectPage(TUserPreferencesViewForm::pnCallHandling);
                    return true;
                }).value_or(false));
    ASSERT_TRUE(Eventually([&script] {
        return OnProgramThread([&script] {
                   TfrmCallRules* rules = script.Rules();
                   return rules != nullptr && rules->lbRules->count() == 1;
               })
            .value_or(false);
    }));
    const std::optional<bool> applied = OnProgramThread(
        [&script] {
            script.Rules()->lbRules->item(0)->setCheckState(Qt::Unchecked);
            const bool enabled = script.Find<QPushButton>("bApply")->isEnabled();
            script.Find<QPushButton>("bApply")->click();
            return enabled && !script.Find<QPushButton>("bApply")->isEnabled();
        },
        60000);
    EXPECT_EQ(applied.value_or(false), true) << "Apply was not enabled by the changes, or not disabled after";

    const std::vector<std::string> sent = JournalLines(pbx, "call ClientGate.SetUserPreferences");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("VisibleByAll_=false VisibleByProfile_=false VisibleByBuddies_=true "
                           "VisibleByObservers_=true"),
              std::string::npos)
        << sent[0];
    const std::vector<std::string> added = JournalLines(pbx, "call ClientGate.AddObserver");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(added[0].find("dbID=103"), std::string::npos) << added[0];
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.DeleteObserver"), 0u);
    const std::vector<std::string> rules = JournalLines(pbx, "call ClientGate.SetCallHandlingRule");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_NE(rules[0].find("Enabled=false"), std::string::npos) << rules[0];

    // The entry starts a new instance that logs on by itself: "new" and
    // nothing that names the server, the user or her password.
    EXPECT_TRUE(QFile::exists(AutostartEntry()));
    const QString entry = AutostartText();
    const QStringList execLines = entry.split(u'\n').filter(QRegularExpression(QStringLiteral("^Exec=")));
    ASSERT_EQ(execLines.size(), 1) << entry.toStdString();
    const QStringList command = ParseDesktopExecLine(execLines[0].mid(5));
    ASSERT_FALSE(command.isEmpty());
    EXPECT_EQ(QFileInfo(command[0]).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(command.mid(1), QStringList{QStringLiteral("new")}) << entry.toStdString();
    for (const char* secret : {"wonderland", "alice", "127.0.0.1", "p=", "n=", "u="})
        EXPECT_FALSE(entry.contains(QLatin1String(secret))) << secret << " in " << entry.toStdString();
    EXPECT_TRUE(OnProgramThread([&script] { return script.Find<QCheckBox>("cbLaunchAtStartup")->isChecked(); })
                    .value_or(false));

    // Every page once; all but "Voice Mail Notification" through the tree
    // (the agent role brings "ACD and Operator", the engine beside the
    // program "Softphone").
    QStringList treePages;
    const std::optional<std::vector<TPagePicture>> pictures =
        OnProgramThread([&script, &treePages] { return script.PagePictures(treePages); });
    ASSERT_TRUE(pictures.has_value());
    EXPECT_EQ(treePages.size(), 14) << treePages.join(u' ').toStdString();
    EXPECT_FALSE(treePages.contains(QStringLiteral("VoicemailNotifySheet")));
    std::set<std::string> names;
    for (const TPagePicture& picture : *pictures)
    {
        names.insert(picture.Name);
        const int area = picture.Width * picture.Height;
        EXPECT_TRUE(picture.Shown && picture.Saved) << picture.Name;
        EXPECT_GE(picture.Width, 200) << picture.Name;
        EXPECT_GE(picture.Height, 200) << picture.Name;
        // A page of three check boxes has hundreds of colours (the text is
        // smoothed) and more than one percent of its pixels drawn; an empty
        // page has one colour and none drawn.
        EXPECT_GE(picture.Colours, 16u) << picture.Name;
        EXPECT_GE(picture.Marked, area / 200) << picture.Name << ": " << picture.Marked << " of " << area;
        EXPECT_GE(picture.Controls, 2) << picture.Name;
    }
    EXPECT_EQ(names.size(), 15u);
    EXPECT_EQ(pictures->size(), 15u);
    EXPECT_TRUE(script.Messages.Shown.empty()) << script.Messages.Shown.front();
    script.Close();
}

void FindApplied(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(LogsOn(true)) << "no main window on its logged-in page";
    EXPECT_EQ(OnProgramThread([] {
                  const TPresenceViewPreferences& presence = TClientState::Instance().UserPreferences().PresenceView();
                  return presence.NotAvailableTimeoutActive && presence.NotAvailableTimeout == 42;
              }).value_or(false),
              true);
    for (const TConfirmationCase& item : ConfirmationCases)
        EXPECT_EQ(OnProgramThread(
                      [&item] { return item.Stored(TClientState::Instance().UserPreferences().VoiceMail()); }),
                  std::optional<bool>(item.Value))
            << item.Box;
    TPreferencesScript script;
    ASSERT_TRUE(script.Open());
    EXPECT_EQ(OnProgramThread([&script] {
                  return script.Find<QSpinBox>("sbNotAvailable")->value() == 42 &&
                         script.Find<QCheckBox>("cbVisibleBuddies")->isChecked() &&
                         !script.Find<QCheckBox>("cbVisibleAll")->isChecked();
              }).value_or(false),
              true);
    EXPECT_EQ(OnProgramThread([&script] { return script.Observers(); }).value_or(QStringList{}),
              (QStringList{"Bob Baker", "Carol Clerk"}));
    for (const TConfirmationCase& item : ConfirmationCases)
        EXPECT_EQ(OnProgramThread([&script, &item] { return script.Find<QCheckBox>(item.Box)->isChecked(); }),
                  std::optional<bool>(item.Value))
            << item.Box;
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.SetUserPreferences"), 1u) << "nothing sent again";

    // The box shows the entry of the last run; unchecked and applied, the
    // entry goes.
    ASSERT_TRUE(QFile::exists(AutostartEntry()));
    const std::optional<bool> removed = OnProgramThread(
        [&script] {
            QCheckBox* startup = script.Find<QCheckBox>("cbLaunchAtStartup");
            if (!startup->isChecked())
                return false;
            startup->setChecked(false);
            script.Find<QPushButton>("bApply")->click();
            return !startup->isChecked() && !script.Find<QPushButton>("bApply")->isEnabled();
        },
        60000);
    EXPECT_EQ(removed.value_or(false), true) << "the box did not show the entry, or Apply left it checked";
    EXPECT_FALSE(QFile::exists(AutostartEntry()));
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.AddObserver"), 1u) << "the observers had not changed";
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.DeleteObserver"), 0u);
    EXPECT_TRUE(script.Messages.Shown.empty()) << script.Messages.Shown.front();
    script.Close();
}

void WithoutTheRecord(Stand_In_Pbx& pbx)
{
    ASSERT_TRUE(LogsOn(false)) << "no main window on its logged-in page";
    ASSERT_EQ(pbx.command("preferences fail"), "ok");
    TPreferencesScript script;
    ASSERT_TRUE(script.Open());
    EXPECT_EQ(JournalCount(pbx, "ClientGate.GetUserPreferences -> no answer (injected)"), 1u);
    const std::optional<bool> disabled = OnProgramThread([&script] {
        return script.Find<QWidget>("SheetPresence")->findChild<QLabel*>(QStringLiteral("lbServerPrefsNote"))->isVisible() &&
               !script.Find<QCheckBox>("cbVisibleAll")->isEnabled() &&
               !script.Find<QCheckBox>("cbVisibleBuddies")->isEnabled();
    });
    EXPECT_EQ(disabled.value_or(false), true);
    const std::optional<bool> applied = OnProgramThread(
        [&script] {
            script.Find<QSpinBox>("sbNotAvailable")->setValue(17);
            return script.Form->Apply();
        },
        60000);
    EXPECT_EQ(applied.value_or(false), true);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.SetUserPreferences"), 0u);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.AddObserver"), 0u);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.DeleteObserver"), 0u);
    EXPECT_EQ(OnProgramThread([] { return TClientState::Instance().UserPreferences().PresenceView().NotAvailableTimeout; })
                  .value_or(0),
              17);
    script.Close();
}
} // namespace

TEST(QVUserPreferences, OneApplySendsTheRecordObserversAndRuleAndKeepsTheLocalSectionsForTheNextRun)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun first;
    first.Prepare = [] {
        SetPreferencesCallRulesPageMaker(NewPreferencesCallRulesPage);
        // The softphone engine is found beside the program ("Softphone" is
        // a page then); nothing binds to it here.
        SetSoftPhoneLibrarySearchPath(QString::fromUtf8(QV_KPH7_DIR));
    };
    first.Script = [&] { ChangeAndApply(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(first), 0);
    TQVUserRun second;
    second.Prepare = first.Prepare;
    second.Script = [&] { FindApplied(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(second), 0);
    SetPreferencesCallRulesPageMaker({});
    SetSoftPhoneLibrarySearchPath(QString());
}

TEST(QVUserPreferences, WithoutTheUsersRecordItsControlsAreDisabledAndApplySendsItNothing)
{
    TTestStandIn standIn(QV_PBX_FIXTURE);
    TQVUserRun run;
    run.Script = [&] { WithoutTheRecord(standIn.Pbx); };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
