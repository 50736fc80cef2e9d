// The buddy list against the stand-in PBX: the client program run in this
// process logs on as alice, finds the PBX's buddy list in the buddies book,
// adds buddies and a group with an entry, takes a list changed elsewhere,
// and leaves its buddies book on the PBX at Exit; an independent reader
// checks that copy; a second run, spawned as a user starts the program,
// fetches it and, changing nothing, sends nothing back.

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTreeWidget>
#include <QStandardPaths>
#include <QString>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "AddressBookServices.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "DragObjectMimeData.h"
#include "Buddies.h"
#include "ClientState.h"
#include "PresenceAlerts.h"
#include "BuddyListFrame.h"
#include "Eventually.h"
#include "IPC_NotifyTypes.h"
#include "NotificationCenter.h"
#include "Pbx_Xdr.h"
#include "QVDirectoryInfo.h"
#include "QVUserInProcess.h"
#include "QVUserProcess.h"
#include "ReadTextFile.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"

namespace
{
namespace fs = std::filesystem;

TQVEntity User(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// Program thread: the buddies' names and the groups with their entries'
// names ("Team: Erin Evans").
QStringList BuddiesBookText()
{
    TAddressBookLockGuard lock;
    QStringList text;
    TBuddyBook* book = BuddyBook();
    for (int i = 0; i < book->GetEntryCount(); ++i)
        text << book->GetEntry(i)->GetDisplayName();
    text.sort();
    for (int g = 0; g < book->GetBookCount(); ++g)
    {
        TGenericAddressBook* group = book->GetBook(g);
        QStringList names;
        for (int i = 0; i < group->GetEntryCount(); ++i)
            names << group->GetEntry(i)->GetDisplayName();
        text << group->Caption() + ": " + names.join(", ");
    }
    return text;
}

// Program thread: the top-level rows of the main window's buddy list.
QStringList BuddyListRows()
{
    QStringList rows;
    TUserMainForm* form = MainForm();
    auto* frame = form != nullptr ? form->findChild<TBuddyListFrame*>(QStringLiteral("BuddyList")) : nullptr;
    if (frame == nullptr)
        return {"<no buddy list>"};
    for (int i = 0; i < frame->Tree()->topLevelItemCount(); ++i)
        rows << frame->Tree()->topLevelItem(i)->text(0);
    return rows;
}

QStringList ShownBuddyList()
{
    return OnProgramThread([] { return BuddyListRows(); }).value_or(QStringList{"<no answer>"});
}

QStringList BuddiesBook()
{
    return OnProgramThread([] { return BuddiesBookText(); }).value_or(QStringList{"<no answer>"});
}

// Counts KM_BUDDY_STATE_CHANGED; registered and removed on the program thread.
class TBuddyAnnouncements final
{
public:
    void OnNotify(uint32_t, intptr_t, void*) { ++Count; }
    void Watch()
    {
        TSingleton::Create<TNotificationCenter>().AddObserver(
            KM_BUDDY_STATE_CHANGED, NotificationHandler<&TBuddyAnnouncements::OnNotify>(this));
    }
    void Stop()
    {
        TSingleton::Create<TNotificationCenter>().RemoveObserver(
            KM_BUDDY_STATE_CHANGED, NotificationHandler<&TBuddyAnnouncements::OnNotify>(this));
    }
    std::atomic<int> Count{0};
};

// An alert on a buddy, as the alert dialog would leave one: only its key
// matters to the list's mark.
class TBuddyMarkAlert final : public TGenericPresenceAlert
{
public:
    explicit TBuddyMarkAlert(QString key) : FMarkKey(std::move(key)) {}
    std::unique_ptr<IPresenceAlert> Create() const override { return std::make_unique<TBuddyMarkAlert>(FMarkKey); }
    QString AlertType() const override { return QStringLiteral("BuddyMark"); }
    QString Key() const override { return FMarkKey; }
    QString Title() const override { return QStringLiteral("Bob Baker"); }
    bool IsObsolete() const override { return false; }
    bool Check() override { return false; }
    void Fire() override {}

private:
    QString FMarkKey;
};

// Bob's presence as the PBX pushes it to alice.
bool PushBuddyPresence(Stand_In_Pbx& pbx, Client_Presence presence)
{
    t_presence_update_info item{};
    item.ClientId = DB_ID{1, 102};
    item.Presence.UserPresence = presence;
    item.Presence.AgentPresence = Client_LoggedOut;
    item.Presence.AgentServiceId = DB_ID{0, -1};
    item.CurrentSystem = 1;
    t_presence_update_info_list list{};
    list.Info.count = 1;
    list.Info.items = &item;
    return pbx.command("push Client2UI PresenceUpdate " +
                       Pbx_Xdr_Hex<t_presence_update_info_list, &XDR_t_presence_update_info_list>(list)) == "ok";
}

// Counts the paints of the buddy list's rows.
class TBuddyPaints final : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
    std::atomic<int> Count{0};
};

// Program thread: the buddy list's tree, or null.
QTreeWidget* BuddyTree()
{
    TUserMainForm* form = MainForm();
    auto* frame = form != nullptr ? form->findChild<TBuddyListFrame*>(QStringLiteral("BuddyList")) : nullptr;
    return frame != nullptr ? frame->Tree() : nullptr;
}

// Program thread: the item dropped on the buddy list, at the row of the
// named node or, with an empty name, below the rows.
bool DropOnBuddyList(TAddressBookItem* item, const QString& row)
{
    auto* frame = MainForm()->findChild<TBuddyListFrame*>(QStringLiteral("BuddyList"));
    QTreeWidget* tree = frame->Tree();
    QPoint point(5, tree->viewport()->height() - 3);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!row.isEmpty() && tree->topLevelItem(i)->text(0) == row)
            point = tree->visualItemRect(tree->topLevelItem(i)).center();
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    dragged->Items.Add(item);
    const TDragObjectMimeData data(dragged);
    return frame->TreeDragDrop(&data, point, false);
}

// Program thread: the picture of the square left of the first row's text.
QImage FirstRowSquare()
{
    QTreeWidget* tree = BuddyTree();
    if (tree == nullptr || tree->topLevelItemCount() == 0)
        return {};
    const QRect row = tree->visualItemRect(tree->topLevelItem(0));
    return tree->viewport()->grab(QRect(row.left(), row.top(), row.height() + 1, row.height())).toImage();
}

// The checker's verdict on a file: its first line and exit code.
std::pair<std::string, int> CheckBlob(const std::string& path)
{
    QProcess python;
    python.start(QStandardPaths::findExecutable("python3"),
                 {QString::fromUtf8(QV_ROAMING_CHECKER), QString::fromStdString(path)});
    if (!python.waitForFinished(60000))
        return {"<no answer>", -1};
    return {python.readAllStandardOutput().trimmed().toStdString(), python.exitCode()};
}

std::string TestFolder()
{
    return std::getenv("QV_TEST_TMP");
}
} // namespace

TEST(QVUserBuddies, TheBuddiesBookFollowsThePbxAndItsRoamingCopySurvivesTheNextLogOn)
{
    TTestStandIn standIn(QV_BUDDIES_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TBuddyAnnouncements announcements;
    TQVUserRun run;
    run.Script = [&pbx, &announcements] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        // The PBX's list: Bob, from the directory.
        EXPECT_EQ(BuddiesBook(), QStringList{"Bob Baker"});
        EXPECT_EQ(ShownBuddyList(), QStringList{"Bob Baker"});
        ASSERT_TRUE(OnProgramThread([&announcements] {
                        announcements.Watch();
                        return true;
                    }).value_or(false));

        // Carol and Dave become buddies; a group holds Erin.
        ASSERT_TRUE(OnProgramThread([] {
                        InstalledAddressBookServices()->Buddies().AddBuddies({User(103), User(104)});
                        TAddressBookLockGuard lock;
                        TGenericAddressBook* team = BuddyBook()->AddSubBook();
                        team->SetCaption("Team");
                        team->AddSystemEntry(User(105), true);
                        NotifyAddressBookChanged(nullptr);
                        return true;
                    }).value_or(false));
        EXPECT_EQ(BuddiesBook(), (QStringList{"Bob Baker", "Carol Clerk", "Dave Dyer", "Team: Erin Evans"}));
        EXPECT_EQ(JournalCount(pbx, "call ClientGate.AddBuddy "), 2u);
        const int afterAdding = announcements.Count.load();
        EXPECT_GE(afterAdding, 1);

        // Elsewhere, alice's list becomes Bob and Carol: Dave goes.
        ASSERT_EQ(pbx.command("buddies alice bob carol"), "ok");
        EXPECT_TRUE(Eventually([] {
            return BuddiesBook() == QStringList{"Bob Baker", "Carol Clerk", "Team: Erin Evans"};
        })) << BuddiesBook().join("|").toStdString();
        EXPECT_TRUE(Eventually([&] { return announcements.Count.load() > afterAdding; }));
        // The main window's list follows: buddies first, then the group.
        EXPECT_EQ(ShownBuddyList(), (QStringList{"Bob Baker", "Carol Clerk", "Team"}));

        // A second group, the first one open, an alert on Bob: a picture.
        ASSERT_TRUE(OnProgramThread([] {
                        {
                            TAddressBookLockGuard lock;
                            TGenericAddressBook* later = BuddyBook()->AddSubBook();
                            later->SetCaption("Later");
                            later->AddSystemEntry(User(104), true);
                        }
                        NotifyAddressBookChanged(nullptr);
                        TClientState::Instance().PresenceAlerts().Add(
                            std::make_unique<TBuddyMarkAlert>(EntityAlertKey(User(102))));
                        UI_Notification(KM_PRESENCE_ALERTS_CHANGED);
                        auto* frame = MainForm()->findChild<TBuddyListFrame*>(QStringLiteral("BuddyList"));
                        QTreeWidget* tree = frame->Tree();
                        for (int i = 0; i < tree->topLevelItemCount(); ++i)
                            if (tree->topLevelItem(i)->text(0) == "Team")
                                tree->topLevelItem(i)->setExpanded(true);
                        return true;
                    }).value_or(false));
        EXPECT_EQ(ShownBuddyList(), (QStringList{"Bob Baker", "Carol Clerk", "Later", "Team"}));
        EXPECT_TRUE(OnProgramThread([] {
                        return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "MainWindow-BuddyList.png");
                    }).value_or(false));
        OnProgramThread([] {
            TPresenceAlerts& alerts = TClientState::Instance().PresenceAlerts();
            return alerts.Remove(alerts.Find(EntityAlertKey(User(102))));
        });
        OnProgramThread([&announcements] {
            announcements.Stop();
            return true;
        });
    };
    ASSERT_EQ(RunQVUserInProcess(run), 0);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.SetRoamingData "), 1u);

    // What the PBX keeps, read by a reader of the format's own.
    const std::string stored = TestFolder() + "/roaming.bin";
    ASSERT_EQ(pbx.command("roaming alice dump " + stored).rfind("dumped ", 0), 0u);
    EXPECT_EQ(CheckBlob(stored), std::make_pair(std::string("version=1 entries=2 groups=Team:1,Later:1"), 0));

    // The next log-on, from a program started as a user starts it, fetches
    // the copy, rebuilds the same book and sends nothing back at Exit.
    const size_t fetchesBefore = JournalCount(pbx, "call ClientGate.GetRoamingData ");
    const fs::path work = PrepareQVUserFolder("qvuser_buddies", QV_QVUSER_PROGRAM, {"ui_notify", "address_book"});
    QVUserProcess second(work, {"u=127.0.0.1", "n=alice", "p=wonderland"}, StandInEnvironment(pbx));
    ASSERT_TRUE(second.started());
    const fs::path log = work / "debug.log";
    ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("KM_LOGIN(0, 0)") != std::string::npos; },
                           60))
        << ReadTextFile(log);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.GetRoamingData "), fetchesBefore + 1);
    EXPECT_NE(ReadTextFile(log).find("Buddies.CleanBuddyList"), std::string::npos);
    ASSERT_EQ(kill(second.pid(), SIGTERM), 0);
    EXPECT_EQ(second.wait(60), 0);
    EXPECT_EQ(JournalCount(pbx, "call ClientGate.SetRoamingData "), 1u);

    // A copy that is not a roaming blob is refused by the reader too.
    const std::string bad = TestFolder() + "/not-roaming.bin";
    std::ofstream(bad, std::ios::binary) << "plain bytes";
    EXPECT_EQ(CheckBlob(bad).second, 1);
}

TEST(QVUserBuddies, APushedPresenceChangeRepaintsTheBuddysSquare)
{
    TTestStandIn standIn(QV_BUDDIES_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TBuddyPaints paints;
    TQVUserRun run;
    run.Script = [&pbx, &paints] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_TRUE(Eventually([] { return ShownBuddyList() == QStringList{"Bob Baker"}; }));
        ASSERT_TRUE(PushBuddyPresence(pbx, Client_Avaliable));
        const auto presence = [] {
            return OnProgramThread([] {
                       t_client_presence known{};
                       return TClientState::Instance().QVDirectoryInfo().GetPresence(User(102), known)
                                  ? static_cast<int>(known.UserPresence)
                                  : -1;
                   })
                .value_or(-1);
        };
        ASSERT_TRUE(Eventually([&] { return presence() == Client_Avaliable; }));
        const QImage available = OnProgramThread([&paints] {
                                     BuddyTree()->viewport()->installEventFilter(&paints);
                                     return FirstRowSquare();
                                 }).value_or(QImage());
        ASSERT_FALSE(available.isNull());
        const int paintsBefore = paints.Count.load();

        ASSERT_TRUE(PushBuddyPresence(pbx, Client_Busy));
        EXPECT_TRUE(Eventually([&] { return presence() == Client_Busy && paints.Count.load() > paintsBefore; }))
            << "painted " << paints.Count.load() - paintsBefore << " times";
        const QImage busy = OnProgramThread([] { return FirstRowSquare(); }).value_or(QImage());
        EXPECT_NE(busy, available) << "the square shows the new presence";
        OnProgramThread([&paints] {
            BuddyTree()->viewport()->removeEventFilter(&paints);
            return true;
        });
    };
    ASSERT_EQ(RunQVUserInProcess(run), 0);
}

TEST(QVUserBuddies, ADirectoryUserDroppedOnTheListBecomesABuddyAndOneMovedIntoAGroupIsNoLonger)
{
    TTestStandIn standIn(QV_BUDDIES_FIXTURE);
    Stand_In_Pbx& pbx = standIn.Pbx;
    TQVUserRun run;
    run.Script = [&pbx] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 120));
        ASSERT_TRUE(Eventually([] { return ShownBuddyList() == QStringList{"Bob Baker"}; }));
        EXPECT_TRUE(OnProgramThread([] {
                        TAddressBookEntry* carol = nullptr;
                        {
                            TAddressBookLockGuard lock;
                            carol = DirectoryBook()->FindEntry(User(103));
                        }
                        return carol != nullptr && DropOnBuddyList(carol, QString());
                    }).value_or(false));
        EXPECT_EQ(JournalCount(pbx, "call ClientGate.AddBuddy "), 1u);
        EXPECT_TRUE(Eventually([] { return ShownBuddyList() == QStringList{"Bob Baker", "Carol Clerk"}; }))
            << ShownBuddyList().join("|").toStdString();
        EXPECT_TRUE(OnProgramThread([] {
                        {
                            TAddressBookLockGuard lock;
                            BuddyBook()->AddSubBook()->SetCaption("Team");
                        }
                        NotifyAddressBookChanged(nullptr);
                        TAddressBookEntry* carol = BuddyBook()->FindEntry(User(103));
                        return carol != nullptr && DropOnBuddyList(carol, QStringLiteral("Team"));
                    }).value_or(false));
        EXPECT_EQ(JournalCount(pbx, "call ClientGate.DeleteBuddy "), 1u);
        EXPECT_TRUE(Eventually([] { return BuddiesBook() == QStringList{"Bob Baker", "Team: Carol Clerk"}; }))
            << BuddiesBook().join("|").toStdString();
    };
    ASSERT_EQ(RunQVUserInProcess(run), 0);
}
