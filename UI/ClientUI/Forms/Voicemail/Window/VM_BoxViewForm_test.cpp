#include "VM_BoxViewForm.h"

#include "AppNotifications.h"
#include "Fake_Audio_Backend.h"
#include "IPC_VMClient.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "QtWindowHost.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "Tracker.h"
#include "TreeFolderDialogs.h"
#include "UserRoleGroupList.h"
#include "VMDropSource.h"
#include "VMMessageComposer.h"
#include "VMPreferences.h"
#include "VM_Box.h"
#include "testing/VM_CenterTestSupport.h"
#include "VM_Transfer.h"
#include "WavePlayer.h"
#include "WaveOutVolume.h"

#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

#include <QApplication>
#include <QFontMetrics>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vm_box_view_test
{
// One second of 8 kHz 16-bit mono silence with its RIFF header.
QByteArray BoxViewSilentWave(int seconds = 1)
{
    const uint32_t data = 16000u * seconds;
    QByteArray bytes;
    const auto u32 = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&bytes](uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
    bytes.append("RIFF");
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data);
    bytes.append(QByteArray(static_cast<int>(data), '\0'));
    return bytes;
}

class TTestMediaClock final : public IMediaClock
{
public:
    int64_t NowMs() override { return Now; }
    int64_t Now = 1000;
};

// The settings storage the window reads and writes: a hive key of its own.
class TWindowTransport final : public IVMFileTransport
{
public:
    TWindowTransport()
        : Storage(HKEY_CURRENT_USER, QStringLiteral("Software\\QVBoxViewTest\\%1\\")
                                         .arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
    }
    bool RecvWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool SendWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool ConvertWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool ConvertWavToMLaw(const QString&, const QString&, TVMTransferCallback, void*, QString&) override
    {
        return false;
    }
    bool GetDurationMs(const QString&, int32_t&, QString&) override { return false; }
    bool GetVMFilePath(const TClientId&, int, uint32_t&, QString&) override { return false; }
    TClientId OwnUserId() override { return Int64ToId(101); }
    TAbstractStorage* UserStorage() override { return &Storage; }
    int64_t NowMs() override { return 0; }

    TRegistryStorage Storage;
};

// The centre open on a folder storage with alice's Inbox holding the given
// mails (newest last in the PBX's list), the fake audio device and clock,
// the dialogs answered by the test.
class TBoxViewTest : public ::testing::Test
{
public:
    struct TMail
    {
        int Number;
        int Type;
        int Time;
        int Duration;
        std::string First;
        std::string Last;
        std::string Source = std::string();
    };

protected:

    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousBackend = SetMediaAudioBackend(&Backend);
        FPreviousClock = SetMediaClock(&Clock);
        FPreviousTransport = SetVMFileTransport(&Transport);
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-boxview-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        Environment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(Environment.TempFolder);
        QDir().mkpath(FDir->filePath("storage"));
        Environment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        Environment.Connected = true;
        Environment.Allowed = true;
        Environment.Download = BoxViewSilentWave();
        FPreviousEnvironment = SetVMCenterEnvironment(&Environment);
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Dialogs.push_back(text);
            if (DuringQuestion)
                DuringQuestion();
            return Answer;
        });
        FPreviousDialogs = SetBoxViewDialogRunner([this](QDialog& dialog) { return FolderDialog ? FolderDialog(dialog) : 0; });
    }

    void TearDown() override
    {
        delete Form;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetBoxViewDialogRunner(std::move(FPreviousDialogs));
        SetMessageDialogRunner(std::move(FPreviousRunner));
        if (TVM_Center::Instance().IsOpen())
            TVM_Center::Instance().Close();
        SingletonRegistryFinalize();
        SetVMCenterEnvironment(FPreviousEnvironment);
        SetVMFileTransport(FPreviousTransport);
        SetMediaClock(FPreviousClock);
        SetMediaAudioBackend(FPreviousBackend);
    }

    // The groups' boxes (Environment.Groups) get the given mails, the
    // others none.
    void OpenCenter(const std::vector<TMail>& mails, const std::map<int64_t, std::vector<TMail>>& groupMails = {})
    {
        TVM_Center::Instance().Open();
        ASSERT_TRUE(TVM_Center::Instance().HasInbox());
        AnswerInit(GetNullGroupId(), mails);
        for (const TGroupId& group : Environment.Groups)
        {
            const auto found = groupMails.find(IdToInt64(group));
            AnswerInit(group, found != groupMails.end() ? found->second : std::vector<TMail>());
        }
        ASSERT_TRUE(TVM_Center::Instance().AllReady());
    }

    // The PBX's answer for the box of the user (null group) or a group.
    void AnswerInit(const TGroupId& group, const std::vector<TMail>& mails)
    {
        std::vector<Vmclient_mail> records(mails.size());
        std::vector<std::string> names;
        names.reserve(mails.size());
        static char empty[] = "";
        for (size_t i = 0; i < mails.size(); ++i)
        {
            names.push_back("m" + std::to_string(mails[i].Number) + ".wav");
            records[i].mailid_ = mails[i].Number;
            records[i].type_ = static_cast<VoiceMailType>(mails[i].Type);
            records[i].fileName_ = names.back().data();
            records[i].fileSize_ = static_cast<int32_t>(Environment.Download.size());
            records[i].fileDuration_ = mails[i].Duration;
            records[i].lastTime_ = mails[i].Time;
            records[i].source_ = mails[i].Source.empty() ? empty : const_cast<char*>(mails[i].Source.c_str());
            records[i].firstname_ = const_cast<char*>(mails[i].First.c_str());
            records[i].lastname_ = const_cast<char*>(mails[i].Last.c_str());
        }
        Vmclient_user user{};
        Vmclient_init_resp answer{};
        answer.clientType_ = IsNullGroupId(group) ? VMCT_Client : VMCT_VoiceService;
        answer.user_id_ = DbIdOfId(group);
        answer.ok_ = UMRT_ok;
        answer.user_ = {1, &user};
        answer.mails_ = {static_cast<uint32_t>(records.size()), records.data()};
        TVM_Center::Instance().OnInitAnswerReceived(answer);
    }

    void OpenWindow()
    {
        Form = new TVM_BoxViewForm;
        Form->show();
        QApplication::processEvents();
    }

    static TVMInternalBoxId UserRoot() { return TVM_Center::Instance().RootBox(0).Handle(); }
    static TVMInternalBoxId Inbox() { return FindChildByName(UserRoot(), QStringLiteral("Inbox")); }
    static TVMInternalBoxId Deleted() { return TVM_Center::Instance().GetDeletedBoxHandle(); }

    // The From column of the rows, top down.
    QStringList Callers() const
    {
        QStringList callers;
        for (int row = 0; row < Form->ListHelper().RowCount(); ++row)
            callers << VMMessageCellText(*Form->ListHelper().Row(row), vmcFrom);
        return callers;
    }

    TVMInternalBoxId MakeBox(TVMInternalBoxId parent, const QString& name)
    {
        QString error;
        const TVMInternalBoxId box = CreateBox(parent, name, error);
        EXPECT_NE(box, 0u) << error.toStdString();
        return box;
    }

    void Deliver(uint32_t id) { UI_Notification(id); }

    // A drag step over a control's viewport: the action it answered (none
    // when it ignored the event).
    static Qt::DropAction DragStep(QWidget* viewport, QEvent::Type type, const QMimeData* data, const QPoint& at,
                                   bool ctrl)
    {
        const Qt::KeyboardModifiers keys = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        if (type == QEvent::Drop)
        {
            QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
            QApplication::sendEvent(viewport, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        }
        if (type == QEvent::DragEnter)
        {
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
            QApplication::sendEvent(viewport, &enter);
            return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
        }
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    QPoint OnNode(TVMInternalBoxId box) const
    {
        return Form->BoxTree->visualItemRect(Form->FindBoxNode(box)).center();
    }

    Fake_Audio_Backend Backend;
    TTestMediaClock Clock;
    TWindowTransport Transport;
    TCenterTestEnvironment Environment;
    TVM_BoxViewForm* Form = nullptr;
    std::vector<QString> Dialogs;
    int Answer = mrYes;
    std::function<void()> DuringQuestion;
    std::function<int(QDialog&)> FolderDialog;

private:
    std::unique_ptr<QTemporaryDir> FDir;
    Audio_Backend* FPreviousBackend = nullptr;
    IMediaClock* FPreviousClock = nullptr;
    IVMFileTransport* FPreviousTransport = nullptr;
    IVM_CenterEnvironment* FPreviousEnvironment = nullptr;
    TMessageDialogRunner FPreviousRunner;
    TBoxViewDialogRunner FPreviousDialogs;
};

const std::vector<TBoxViewTest::TMail> ThreeMails = {
    {5, VM_Normal, 1000, 30, "Bob", "Builder"},
    {6, VM_UrgentSaved, 3000, 10, "anna", "Smith"},
    {7, VM_Private, 2000, 20, "Carl", "Young"},
};

TEST(VMBoxNames, RefusalsOfNewBoxNames)
{
    const QStringList siblings{QStringLiteral("Kept")};
    struct TCase
    {
        QString Name;
        QString Refusal;
    };
    std::vector<TCase> cases = {
        {QStringLiteral("   "), QStringLiteral("Please specify a box name. The box name cannot be blank.")},
        {QString(65, QLatin1Char('x')),
         QStringLiteral("Specified box name is too long. Box name must be less than or equal 64 symbols in length.")},
        {QStringLiteral("kept"), QStringLiteral("A box with this name already exists. Please specify a different name.")},
        {QStringLiteral("a\tb"), QStringLiteral("Please do not use any of the symbols \"\t\" in the box name")},
        {QString(64, QLatin1Char('y')), QString()},
        {QStringLiteral("  New one  "), QString()},
    };
    for (const QChar c : QStringLiteral("\"*/:<>?\\|"))
        cases.push_back({QStringLiteral("a") + c + QStringLiteral("b"),
                         QStringLiteral("Please do not use any of the symbols \"%1\" in the box name").arg(c)});
    for (const TCase& test : cases)
        EXPECT_EQ(BoxNameRefusal(test.Name, siblings), test.Refusal) << test.Name.toStdString();
}

TEST(VMBoxNotices, RetentionAndCapacityTexts)
{
    EXPECT_EQ(VoiceMailNoticeText(42, 3), QStringLiteral("Voice mail messages will be automatically deleted in 3 days"));
    EXPECT_EQ(VoiceMailNoticeText(43, 90), QStringLiteral("Your voice mail box is 90% full."));
}

TEST(VMMessageCompare, EachColumnBothWays)
{
    TVMMessageInfoBuffer a;
    a.Info.Status = 1; // urgent, new
    a.Info.CallerText = QStringLiteral("alpha");
    a.Info.Received = 100.5;
    a.Info.Duration = 10;
    a.Info.Notes = QStringLiteral("b note");
    TVMMessageInfoBuffer b;
    b.Info.Status = 4; // normal, read
    b.Info.CallerText = QStringLiteral("Beta");
    b.Info.Received = 100.25;
    b.Info.Duration = 10;
    b.Info.Notes = QStringLiteral("A note");
    struct TCase
    {
        int Column;
        int Ascending; // a against b, ascending
    };
    for (const TCase test : {TCase{vmcType, -1}, TCase{vmcFrom, -1}, TCase{vmcReceived, 1}, TCase{vmcLength, 0},
                             TCase{vmcNotes, 1}})
    {
        EXPECT_EQ(CompareVMMessages(a, b, test.Column, true), test.Ascending) << test.Column;
        EXPECT_EQ(CompareVMMessages(a, b, test.Column, false), -test.Ascending) << test.Column;
    }
    TVMMessageInfoBuffer privateOne;
    privateOne.Info.Status = 6;
    EXPECT_EQ(MessageTypeRank(a.Info.Status), 0);
    EXPECT_EQ(MessageTypeRank(privateOne.Info.Status), 1);
    EXPECT_EQ(MessageTypeRank(b.Info.Status), 2);
}

TEST(VMMessageRows, OddRowsAreEightDarkerPerComponentSelectedOrNot)
{
    for (const bool selected : {false, true})
    {
        const QColor even = TVMMessageRowDelegate::RowColor(selected, 4);
        const QColor odd = TVMMessageRowDelegate::RowColor(selected, 5);
        EXPECT_EQ(odd.red(), std::max(0, even.red() - 8)) << selected;
        EXPECT_EQ(odd.green(), std::max(0, even.green() - 8)) << selected;
        EXPECT_EQ(odd.blue(), std::max(0, even.blue() - 8)) << selected;
    }
}

TEST_F(TBoxViewTest, OpensOnTheBoxTreeWithTheInboxNewestFirst)
{
    OpenCenter(ThreeMails);
    OpenWindow();
    ASSERT_EQ(Form->BoxTree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = Form->BoxTree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Voice Messages"));
    QStringList children;
    for (int i = 0; i < root->childCount(); ++i)
        children << root->child(i)->text(0);
    EXPECT_EQ(children, QStringList({QStringLiteral("Deleted"), QStringLiteral("Inbox")}));
    Form->SelectBox(Inbox());
    EXPECT_EQ(Form->ActivePageName(), QStringLiteral("Default"));
    EXPECT_EQ(Callers(), QStringList({QStringLiteral("anna Smith"), QStringLiteral("Carl Young"),
                                      QStringLiteral("Bob Builder")}));
    // With no row selected the first one is.
    EXPECT_EQ(Form->GetSelectedMessageIds().size(), 1);
    Form->SelectBox(Deleted());
    EXPECT_EQ(Form->ActivePageName(), QStringLiteral("EmptyBox"));
    EXPECT_FALSE(Form->actDeleteBox->isEnabled()) << "the Deleted box is fixed";
}

TEST_F(TBoxViewTest, TheGroupsMailboxesAreBranchesOfTheirOwnWithTheirInboxes)
{
    Environment.Groups = {Int64ToId(402), Int64ToId(401)};
    OpenCenter(ThreeMails, {{401, {{21, VM_Normal, 1500, 5, "Gina", "Group"}, {22, VM_NormalSaved, 2500, 6, "Hal", "Heard"}}},
                            {402, {{31, VM_Urgent, 1200, 7, "Ivy", "Queue"}}}});
    OpenWindow();
    // The user's branch first, then the groups' by caption.
    QStringList roots;
    for (int i = 0; i < Form->BoxTree->topLevelItemCount(); ++i)
        roots << Form->BoxTree->topLevelItem(i)->text(0);
    EXPECT_EQ(roots, QStringList({QStringLiteral("Voice Messages"), QStringLiteral("Agent: Group 401"),
                                  QStringLiteral("Agent: Group 402")}));
    struct TCase
    {
        int Root;
        QStringList Callers;
        int NewCount; // drawn as " (n)" after the box's name
    };
    const TCase cases[] = {
        {1, {QStringLiteral("Hal Heard"), QStringLiteral("Gina Group")}, 1},
        {2, {QStringLiteral("Ivy Queue")}, 1},
    };
    for (const TCase& c : cases)
    {
        QTreeWidgetItem* root = Form->BoxTree->topLevelItem(c.Root);
        ASSERT_EQ(root->childCount(), 1) << c.Root;
        EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Inbox")) << c.Root;
        const TVMInternalBoxId inbox = FindChildByName(TVM_Center::Instance().RootBox(c.Root).Handle(),
                                                       QStringLiteral("Inbox"));
        ASSERT_EQ(Form->FindBoxNode(inbox), root->child(0)) << c.Root;
        EXPECT_EQ(CountNewMessages(inbox, false), c.NewCount) << c.Root;
        Form->SelectBox(inbox);
        EXPECT_EQ(Form->ActivePageName(), QStringLiteral("Default")) << c.Root;
        EXPECT_EQ(Callers(), c.Callers) << c.Root;
    }
    // The user's own Inbox keeps its mails apart from the groups'.
    Form->SelectBox(Inbox());
    EXPECT_EQ(Callers().size(), 3);
}

TEST_F(TBoxViewTest, ClickingColumnsSortsAndKeepsTheSelection)
{
    OpenCenter(ThreeMails);
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectMessageRow(1); // Carl
    const TMessageArray carl = Form->GetSelectedMessageIds();
    Form->ListHelper().ColumnClicked(vmcReceived);
    EXPECT_TRUE(Form->ListHelper().SortAscending);
    EXPECT_EQ(Callers(), QStringList({QStringLiteral("Bob Builder"), QStringLiteral("Carl Young"),
                                      QStringLiteral("anna Smith")}));
    Form->ListHelper().ColumnClicked(vmcFrom);
    EXPECT_FALSE(Form->ListHelper().SortAscending);
    EXPECT_EQ(Callers(), QStringList({QStringLiteral("Carl Young"), QStringLiteral("Bob Builder"),
                                      QStringLiteral("anna Smith")}));
    ASSERT_EQ(Form->GetSelectedMessageIds().size(), 1);
    EXPECT_TRUE(SameMessageId(Form->GetSelectedMessageIds().first(), carl.first()));
    // Type: urgent first when ascending; length both ways.
    Form->ListHelper().ColumnClicked(vmcType);
    Form->ListHelper().ColumnClicked(vmcType);
    EXPECT_EQ(Callers().first(), QStringLiteral("anna Smith"));
    Form->ListHelper().ColumnClicked(vmcLength);
    EXPECT_EQ(Callers().first(), QStringLiteral("Bob Builder"));
    Form->ListHelper().ColumnClicked(vmcLength);
    EXPECT_EQ(Callers().first(), QStringLiteral("anna Smith"));
}

TEST_F(TBoxViewTest, AFirstOpeningShowsEveryCellWholeAndStoredWidthsStay)
{
    // Unread messages are written in bold, the widest form of a row; the
    // dates of this month.
    const int now = static_cast<int>(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 58)).toSecsSinceEpoch());
    OpenCenter({{5, VM_Normal, now, 3599, "Carol", "Clerk"}, {6, VM_Urgent, now - 60, 30, "Bob", "Baker"}});
    OpenWindow();
    Form->SelectBox(Inbox());
    QApplication::processEvents();
    const auto cutCells = [this] {
        QString cut;
        QAbstractItemModel* model = Form->MsgList->model();
        QHeaderView* header = Form->MsgList->header();
        const QFontMetrics plain(Form->MsgList->font());
        const int room = (plain.height() + plain.leading() + 6) / 4 + 2;
        int total = 0;
        for (int column = 0; column < model->columnCount(); ++column)
        {
            total += header->sectionSize(column);
            for (int row = 0; row < model->rowCount(); ++row)
            {
                const QModelIndex index = model->index(row, column);
                const QString text = index.data(Qt::DisplayRole).toString();
                const int needed = QFontMetrics(index.data(Qt::FontRole).value<QFont>()).horizontalAdvance(text) + room;
                if (!text.isEmpty() && header->sectionSize(column) < needed)
                    cut += QStringLiteral("%1 %2 < %3; ").arg(text).arg(header->sectionSize(column)).arg(needed);
            }
        }
        if (total > Form->MsgList->viewport()->width())
            cut += QStringLiteral("the columns end at %1, the list at %2").arg(total).arg(Form->MsgList->viewport()->width());
        return cut.toStdString();
    };
    ASSERT_EQ(Form->MsgList->model()->rowCount(), 2);
    EXPECT_EQ(cutCells(), "");

    // The widths the user leaves are the next window's.
    Form->MsgList->header()->resizeSection(vmcReceived, 90);
    Form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Form = nullptr;
    OpenWindow();
    EXPECT_EQ(Form->MsgList->header()->sectionSize(vmcReceived), 90);
}

TEST_F(TBoxViewTest, ASortColumnOutOfRangeInTheSettingsKeepsTheDefault)
{
    OpenCenter(ThreeMails);
    Transport.Storage.SetSection(QStringLiteral("VMBoxView"));
    Transport.Storage.WriteInteger(QStringLiteral("SortColumn"), 7);
    OpenWindow();
    EXPECT_EQ(Form->ListHelper().SortColumn(), vmcReceived);
    EXPECT_FALSE(Form->ListHelper().SortAscending);
    Form->SelectBox(Inbox());
    EXPECT_EQ(Callers().first(), QStringLiteral("anna Smith"));
}

TEST_F(TBoxViewTest, TheSelectedBoxExpandedBoxesAndSortAreKeptForTheNextWindow)
{
    OpenCenter(ThreeMails);
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    const TVMInternalBoxId inner = MakeBox(kept, QStringLiteral("Inner"));
    OpenWindow();
    // The first time the PBX Inbox is shown.
    EXPECT_EQ(Form->CurrentBox, Inbox());
    Form->SelectBox(inner);
    Form->ListHelper().ColumnClicked(vmcFrom);
    Form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Form = nullptr;
    Transport.Storage.SetSection(QStringLiteral("VMBoxView"));
    EXPECT_EQ(Transport.Storage.ReadString(QStringLiteral("SelectedBox"), QString()),
              QStringLiteral("%Voice Messages%\\Kept\\Inner"))
        << "a caption with blanks is quoted";
    EXPECT_EQ(Transport.Storage.ReadInteger(QStringLiteral("SortColumn"), -1), vmcFrom);

    OpenWindow();
    EXPECT_EQ(Form->CurrentBox, inner);
    EXPECT_TRUE(Form->FindBoxNode(kept)->isExpanded());
    EXPECT_EQ(Form->ListHelper().SortColumn(), vmcFrom);
}

TEST_F(TBoxViewTest, ShowVoiceMailViewWithTheFlagSelectsTheNewestNewMessage)
{
    OpenCenter({{5, VM_Normal, 1000, 3, "Old", "New"}, {6, VM_Normal, 3000, 3, "Newest", "New"},
                {7, VM_NormalSaved, 5000, 3, "Heard", "Later"}});
    Transport.Storage.SetSection(QStringLiteral("VMBoxView"));
    Transport.Storage.WriteString(QStringLiteral("SelectedBox"), QStringLiteral("Voice Messages\\Deleted"));
    Form = ShowVoiceMailView(true);
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(Form->CurrentBox, Inbox());
    ASSERT_EQ(Form->GetSelectedMessageIds().size(), 1);
    EXPECT_EQ(TVM_Center::Instance().Registry().FindMessageObject(Form->GetSelectedMessageIds().first())->Info().CallerText,
              QStringLiteral("Newest New"));
    EXPECT_EQ(ShowVoiceMailView(false), Form) << "one window per program";
}

TEST_F(TBoxViewTest, ANewBoxNameOfSixtyFiveIsRefusedButRenamingCutsItToSixtyFour)
{
    OpenCenter({});
    OpenWindow();
    // Creating through the new-box dialog: the name typed, OK pressed.
    QString typed = QString(65, QLatin1Char('n'));
    FolderDialog = [&typed](QDialog& dialog) {
        auto& create = dynamic_cast<TTreeNewFolderDlg&>(dialog);
        create.FolderNameEdit->setText(typed);
        create.bOKClick();
        return create.result();
    };
    Form->SelectBox(UserRoot());
    Form->actNewBox->trigger();
    ASSERT_FALSE(Dialogs.empty());
    EXPECT_EQ(Dialogs.back(),
              QStringLiteral("Specified box name is too long. Box name must be less than or equal 64 symbols in length."));
    EXPECT_EQ(GetSubBoxHandles(UserRoot()).size(), 2) << "nothing was made";
    typed = QStringLiteral("Kept");
    Form->actNewBox->trigger();
    const TVMInternalBoxId kept = FindChildByName(UserRoot(), QStringLiteral("Kept"));
    ASSERT_NE(kept, 0u);
    ASSERT_NE(Form->FindBoxNode(kept), nullptr) << "the tree shows the new box";

    Form->RenameBoxTo(Form->FindBoxNode(kept), QString(65, QLatin1Char('r')));
    EXPECT_EQ(GetBoxName(kept), QString(64, QLatin1Char('r')));
    EXPECT_EQ(Form->FindBoxNode(kept)->text(0), QString(64, QLatin1Char('r')));
    // A sibling's name is refused; blank keeps the old name.
    Dialogs.clear();
    Form->RenameBoxTo(Form->FindBoxNode(kept), QStringLiteral("Inbox"));
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_TRUE(Dialogs.back().startsWith(QStringLiteral("Cannot rename box.")));
    Form->RenameBoxTo(Form->FindBoxNode(kept), QStringLiteral("   "));
    EXPECT_EQ(GetBoxName(kept), QString(64, QLatin1Char('r')));
}

TEST_F(TBoxViewTest, DeletingInsideDeletedAsksThePermanentQuestionAndDeletes)
{
    OpenCenter({});
    Environment.Prefs.BoxConfirmations().DeleteToTrash = true;
    Environment.Prefs.BoxConfirmations().ConfirmDeleteEmpty = true;
    const TVMInternalBoxId old = MakeBox(Deleted(), QStringLiteral("Old"));
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    OpenWindow();
    Form->SelectBox(old);
    ASSERT_TRUE(Form->actDeleteBox->isEnabled());
    Form->actDeleteBox->trigger();
    ASSERT_EQ(Dialogs.size(), 1u);
    EXPECT_EQ(Dialogs[0], QStringLiteral("Are you sure you want to permanently delete the box Old?"));
    EXPECT_EQ(FindChildByName(Deleted(), QStringLiteral("Old")), 0u);
    // Outside it the box goes to the trash.
    Form->SelectBox(kept);
    Form->actDeleteBox->trigger();
    EXPECT_EQ(Dialogs.back(), QStringLiteral("Are you sure you want to delete the box Kept?"));
    EXPECT_NE(FindChildByName(Deleted(), QStringLiteral("Kept")), 0u);
}

// What may arrive while a question of a step is open: the close request,
// after which the window goes once its work is done, and the lost
// connection, after which it stays. The close is the program's broadcast;
// the loss goes to the window alone, as the program's other listeners to
// it (the presence, the call log) need a client library this test has not.
struct TBoxViewInterruption
{
    const char* Name;
    uint32_t Message;
    bool WindowGoes;

    void Deliver(const QWidget* form) const
    {
        if (Message == KM_CLOSE)
            UI_Notification(Message);
        else
            SendMessageA(TQtWindowHost::WindowOfWidget(form), Message, 0, 0);
    }
};
const TBoxViewInterruption BoxViewInterruptions[] = {
    {"told to close", KM_CLOSE, true},
    {"connection lost", KM_CONNECTION_LOST, false},
};

TEST_F(TBoxViewTest, AStepAfterAQuestionIsSkippedWhenTheWindowIsToldToCloseOrTheConnectionIsLost)
{
    OpenCenter(ThreeMails);
    Environment.Prefs.BoxConfirmations().DeleteToTrash = true;
    Environment.Prefs.BoxConfirmations().ConfirmDeleteEmpty = true;
    Environment.Prefs.MsgConfirmations().ConfirmDelete = true;
    Environment.Prefs.MsgConfirmations().ConfirmMove = true;
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    for (const TBoxViewInterruption& interruption : BoxViewInterruptions)
    {
        OpenWindow();
        QPointer<TVM_BoxViewForm> guard(Form);
        Dialogs.clear();
        DuringQuestion = [this, &interruption] { interruption.Deliver(Form); };
        Form->SelectBox(Inbox());
        const TMessageArray ids = Form->GetSelectedMessageIds();
        Form->actDeleteMessage->trigger();
        EXPECT_EQ(GetMessageIdsOfBox(Inbox()).size(), 3) << interruption.Name;
        Form->TransferMessages(ids, kept, false);
        EXPECT_EQ(GetMessageIdsOfBox(kept).size(), 0) << interruption.Name;
        Form->SelectBox(kept);
        Form->actDeleteBox->trigger();
        EXPECT_NE(FindChildByName(UserRoot(), QStringLiteral("Kept")), 0u) << interruption.Name;
        EXPECT_EQ(Dialogs.size(), 3u) << interruption.Name;
        DuringQuestion = nullptr;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(guard.isNull(), interruption.WindowGoes) << interruption.Name;
        Form = guard.data();
    }
    EXPECT_TRUE(Environment.DeletedNumbers.empty()) << "a deletion reached the PBX";
    // A loss ends only the steps whose question was open: the next goes on.
    ASSERT_NE(Form, nullptr);
    Form->SelectBox(Inbox());
    Form->actDeleteMessage->trigger();
    EXPECT_EQ(Environment.DeletedNumbers.size(), 1u);
    EXPECT_EQ(GetMessageIdsOfBox(Deleted()).size(), 1);
}

TEST_F(TBoxViewTest, EveryQuestionAnsweredAfterTheWindowWasToldToCloseOrLostTheConnectionChangesNothing)
{
    OpenCenter(ThreeMails);
    TVMBoxConfirmations& boxes = Environment.Prefs.BoxConfirmations();
    boxes.ConfirmMove = boxes.ConfirmCopy = boxes.ConfirmDelete = boxes.ConfirmDeleteEmpty = true;
    boxes.DeleteToTrash = true;
    TVMMsgConfirmations& messages = Environment.Prefs.MsgConfirmations();
    messages.ConfirmMove = messages.ConfirmCopy = messages.ConfirmDelete = true;
    messages.DeleteToTrash = false;
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    const TVMInternalBoxId other = MakeBox(UserRoot(), QStringLiteral("Other"));
    QString error;
    ASSERT_TRUE(CopyMessagesToBox(GetMessageIdsOfBox(Inbox()), Inbox(), kept, error));
    // The state of the tree and the boxes: what no step may change.
    const auto state = [&] {
        QStringList text;
        for (TVMInternalBoxId box : {UserRoot(), kept, other, Deleted(), Inbox()})
            text << GetBoxName(box) + "=" + QString::number(GetSubBoxHandles(box).size()) + "/" +
                        QString::number(GetMessageIdsOfBox(box).size());
        return text.join(QLatin1Char(' '));
    };
    const QString before = state();
    struct TStep
    {
        const char* Name;
        std::function<void(TVM_BoxViewForm&)> Run;
        // Questions the step asks; the chosen target box is not one.
        size_t Questions = 1;
    };
    const std::vector<TStep> steps = {
        {"move box", [&](TVM_BoxViewForm& form) { form.MoveBoxTo(kept, other); }},
        {"copy box", [&](TVM_BoxViewForm& form) { form.CopyBoxTo(kept, other); }},
        {"delete box", [&](TVM_BoxViewForm& form) {
             form.SelectBox(kept);
             form.DeleteBox();
         }},
        {"move messages", [&](TVM_BoxViewForm& form) {
             form.SelectBox(kept);
             form.TransferMessages(form.GetSelectedMessageIds(), other, false);
         }},
        {"copy messages", [&](TVM_BoxViewForm& form) {
             form.SelectBox(kept);
             form.TransferMessages(form.GetSelectedMessageIds(), other, true);
         }},
        {"delete messages", [&](TVM_BoxViewForm& form) {
             form.SelectBox(kept);
             form.DeleteMessages();
         }},
        {"move messages to a chosen box", [&](TVM_BoxViewForm& form) {
             form.SelectBox(kept);
             form.actMoveMessage->trigger();
         }, 0},
    };
    for (const TBoxViewInterruption& interruption : BoxViewInterruptions)
        for (const TStep& step : steps)
        {
            OpenWindow();
            QPointer<TVM_BoxViewForm> guard(Form);
            Dialogs.clear();
            DuringQuestion = [this, &interruption] { interruption.Deliver(Form); };
            // The target box dialog: "Other" chosen after the message came.
            FolderDialog = [this, &interruption](QDialog& dialog) {
                interruption.Deliver(Form);
                auto& select = dynamic_cast<TTreeSelectFolderDlg&>(dialog);
                const QList<QTreeWidgetItem*> found = select.Tree->findItems(
                    QStringLiteral("Other"), Qt::MatchExactly | Qt::MatchRecursive);
                EXPECT_EQ(found.size(), 1);
                if (found.size() != 1)
                    return 0;
                select.Tree->setCurrentItem(found.first());
                select.bOKClick();
                EXPECT_EQ(select.result(), QDialog::Accepted) << "the target was taken";
                return select.result();
            };
            step.Run(*Form);
            DuringQuestion = nullptr;
            FolderDialog = nullptr;
            const std::string name = std::string(interruption.Name) + ", " + step.Name;
            EXPECT_EQ(Dialogs.size(), step.Questions) << name;
            EXPECT_EQ(state(), before) << name;
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(guard.isNull(), interruption.WindowGoes) << name;
            delete guard.data();
            Form = nullptr;
        }
}

TEST_F(TBoxViewTest, AReplyToThreeMessagesOfOneUserHasOneRecipient)
{
    OpenCenter({{5, VM_Normal, 1000, 3, "Dave", "Diver", "user:100000068"},
                {6, VM_Normal, 2000, 3, "Dave", "Diver", "user:100000068"},
                {7, VM_Normal, 3000, 3, "Dave", "Diver", "user:100000068"},
                {8, VM_Normal, 4000, 3, "Eve", "", ""}});
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectAllMessages();
    Form->Reply();
    EXPECT_TRUE(Form->RecordMode);
    EXPECT_EQ(Form->CaptureVMInterface->Composer().Mode, cvmReply);
    EXPECT_EQ(Form->CaptureVMInterface->Composer().Recipients.size(), 1);
    EXPECT_EQ(Form->CaptureVMInterface->Composer().SourceMessages.size(), 4);
    EXPECT_FALSE(Form->actPlay->isEnabled()) << "no play while recording";
}

TEST_F(TBoxViewTest, ATreeDragOntoTheOwnParentIsAcopyOnlyWithCtrl)
{
    OpenCenter({});
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    const TVMInternalBoxId other = MakeBox(UserRoot(), QStringLiteral("Other"));
    OpenWindow();
    EXPECT_FALSE(Form->CanDropBox(kept, UserRoot(), false));
    EXPECT_TRUE(Form->CanDropBox(kept, UserRoot(), true));
    EXPECT_FALSE(Form->CanDropBox(kept, kept, true));
    EXPECT_TRUE(Form->CanDropBox(kept, other, false));
    EXPECT_FALSE(Form->CanDropBox(other, Inbox(), false)) << "a PBX box takes no sub-boxes";

    // Dragged over the tree: refused without Ctrl, copied with it.
    Form->SelectBox(kept);
    std::unique_ptr<QMimeData> data(Form->BeginBoxDrag(kept));
    QWidget* tree = Form->BoxTree->viewport();
    DragStep(tree, QEvent::DragEnter, data.get(), OnNode(UserRoot()), false);
    EXPECT_EQ(DragStep(tree, QEvent::DragMove, data.get(), OnNode(UserRoot()), false), Qt::IgnoreAction);
    EXPECT_EQ(Form->DropTargetNode(), nullptr);
    EXPECT_EQ(DragStep(tree, QEvent::DragMove, data.get(), OnNode(UserRoot()), true), Qt::CopyAction);
    EXPECT_EQ(Form->DropTargetNode(), Form->FindBoxNode(UserRoot()));
    DragStep(tree, QEvent::Drop, data.get(), OnNode(UserRoot()), true);
    Form->EndBoxDrag();
    QApplication::processEvents();
    QStringList names;
    for (TVMInternalBoxId box : GetSubBoxHandles(UserRoot()))
        names << GetBoxName(box);
    EXPECT_EQ(names.count(QStringLiteral("Kept")) + names.count(QStringLiteral("Kept'")), 2) << names.join(",").toStdString();
}

TEST_F(TBoxViewTest, TheNextSiblingIsShownWhenTheShownBoxDisappears)
{
    OpenCenter({});
    const TVMInternalBoxId a = MakeBox(UserRoot(), QStringLiteral("A"));
    const TVMInternalBoxId b = MakeBox(UserRoot(), QStringLiteral("B"));
    OpenWindow();
    Form->SelectBox(a);
    ASSERT_EQ(Form->CurrentBox, a);
    // Sorted by name: A, B, Deleted, Inbox.
    QString error;
    ASSERT_TRUE(DestroyBox(UserRoot(), a, error)) << error.toStdString();
    Deliver(KM_VM_BOX_CHANGED);
    EXPECT_EQ(Form->CurrentBox, b);
    // The last one falls back to its previous sibling, a lone one to its parent.
    const TVMInternalBoxId inner = MakeBox(b, QStringLiteral("Inner"));
    Form->SelectBox(inner);
    ASSERT_TRUE(DestroyBox(b, inner, error));
    Deliver(KM_VM_BOX_CHANGED);
    EXPECT_EQ(Form->CurrentBox, b);
}

TEST_F(TBoxViewTest, PlayFollowsTheClockPauseHoldsAndDeletingThePlayedMessageStopsIt)
{
    OpenCenter(ThreeMails);
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectMessageRow(0);
    QApplication::processEvents();
    ASSERT_TRUE(Form->actPlay->isEnabled());
    Form->actPlay->trigger();
    ASSERT_EQ(Form->MediaPlayer->Mode(), mpPlaying);
    EXPECT_TRUE(Form->TrackVoice->isEnabled());
    EXPECT_FALSE(Form->VMPlayText->isVisibleTo(Form->PlayPanel));
    for (int i = 0; i < 15; ++i)
    {
        Clock.Now += 20;
        Backend.advance(320);
        Form->MediaPlayer->Service();
    }
    Form->TrackTimerTimer();
    const int moved = Form->TrackVoice->Position();
    EXPECT_GT(moved, 0);
    Form->VMPauseTextClick();
    EXPECT_EQ(Form->MediaPlayer->Mode(), mpPaused);
    Clock.Now += 300;
    Form->TrackTimerTimer();
    EXPECT_EQ(Form->TrackVoice->Position(), moved);
    Form->VMPlayTextClick();
    EXPECT_EQ(Form->MediaPlayer->Mode(), mpPlaying);
    EXPECT_FALSE(IsNullMessageId(Form->PlayedId));

    Environment.Prefs.MsgConfirmations().DeleteToTrash = true;
    Form->actDeleteMessage->trigger();
    EXPECT_TRUE(IsNullMessageId(Form->PlayedId));
    EXPECT_NE(Form->MediaPlayer->Mode(), mpPlaying);
    EXPECT_FALSE(Form->TrackVoice->isEnabled());
    EXPECT_EQ(GetMessageIdsOfBox(Deleted()).size(), 1);
}

// A sound device whose volume control the test sets.
class TBoxViewWaveOut final : public IWaveOutDevice
{
public:
    bool Present() override { return true; }
    uint32_t GetSupport(uint32_t& flags) override
    {
        flags = Flags;
        return WaveOutNoError;
    }
    uint32_t GetVolume(uint32_t& volume) override
    {
        volume = Volume;
        return WaveOutNoError;
    }
    uint32_t SetVolume(uint32_t volume) override
    {
        Volume = volume;
        return WaveOutNoError;
    }
    uint32_t Flags = 0;
    uint32_t Volume = 0;
};

TEST_F(TBoxViewTest, WithoutAVolumeControlTheVolumeSliderIsDisabledAtItsMaximum)
{
    TBoxViewWaveOut device;
    IWaveOutDevice* previous = SetWaveOutDevice(&device);
    OpenCenter({});
    OpenWindow();
    EXPECT_FALSE(Form->TrackVolume->isEnabled());
    EXPECT_EQ(Form->TrackVolume->Position(), 65535);
    // With separate channels the louder one shows; moving sets both.
    device.Flags = WaveCapsVolume | WaveCapsLRVolume;
    device.Volume = 5000u << 16 | 1000u;
    Form->ReadVolume();
    EXPECT_TRUE(Form->TrackVolume->isEnabled());
    EXPECT_EQ(Form->TrackVolume->Position(), 65535 - 5000);
    Form->TrackVolumeChanged(535);
    EXPECT_EQ(device.Volume, 65000u << 16 | 65000u);
    SetWaveOutDevice(previous);
}

TEST_F(TBoxViewTest, ACommentIsStoredWithoutItsTrailingLineBreakAndAtMost255Characters)
{
    OpenCenter(ThreeMails);
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectMessageRow(0);
    QApplication::processEvents();
    EXPECT_TRUE(Form->MessageCommentPanel->isVisibleTo(Form));
    const TVMMessageId id = Form->GetSelectedMessageIds().first();
    Form->VMComment->setPlainText(QStringLiteral("call back\n"));
    TVM_Message* message = TVM_Center::Instance().Registry().FindMessageObject(id);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Info().Notes, QStringLiteral("call back"));
    Form->VMComment->setPlainText(QString(300, QLatin1Char('c')));
    EXPECT_EQ(message->Info().Notes.size(), 255);
    Form->SelectAllMessages();
    QApplication::processEvents();
    EXPECT_FALSE(Form->MessageCommentPanel->isVisibleTo(Form));
}

TEST_F(TBoxViewTest, MarkAsUnreadAndKeepFollowTheSelection)
{
    OpenCenter(ThreeMails);
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectMessageRow(0); // anna, read
    QApplication::processEvents();
    EXPECT_TRUE(Form->actMarkAsUnread->isEnabled());
    EXPECT_FALSE(Form->actSaveMessage->isVisible());
    Form->actMarkAsUnread->trigger();
    ASSERT_FALSE(Environment.Submitted.empty()) << "the status change goes to the PBX";
}

TEST_F(TBoxViewTest, TheWaitPageTellsWhenTheCentreIsClosed)
{
    OpenWindow();
    EXPECT_EQ(Form->ActivePageName(), QStringLiteral("WaitForInit"));
    EXPECT_TRUE(Form->NotInitializedLabel->text().startsWith(QStringLiteral("QVOR voice mail system loading.")));
    EXPECT_EQ(Form->BoxTree->topLevelItemCount(), 0);
}

TEST_F(TBoxViewTest, NoticesGoToTheStripWhileTheWindowIsOpen)
{
    OpenCenter({});
    OpenWindow();
    Vmclient_urm_capacity_notify capacity{};
    capacity.percentagereached_ = 80;
    ShowVoiceMailNotice(43, &capacity);
    EXPECT_TRUE(Form->NotificationPanel->isVisibleTo(Form));
    EXPECT_EQ(Form->VMNotificationText->text(), QStringLiteral("Your voice mail box is 80% full."));
    emit Form->DismissNotificationPanelText->linkActivated(QStringLiteral("dismiss"));
    EXPECT_FALSE(Form->NotificationPanel->isVisibleTo(Form));
}

// Messages dragged with Shift (the source proposes a move) onto a box are
// moved, as without keys; the source is told of a copy at the drop, the
// window makes the move itself. A drag of anything else is refused on the
// tree and on the list.
TEST_F(TBoxViewTest, MessagesDroppedWithShiftOnABoxAreMovedAndOtherDragsAreRefused)
{
    OpenCenter(ThreeMails);
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    const TVMInternalBoxId other = MakeBox(UserRoot(), QStringLiteral("Other"));
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectMessageRow(0);
    TVMDropSource data;
    data.SetMessages(Form->GetSelectedMessageIds());
    QWidget* tree = Form->BoxTree->viewport();
    const auto shift = [](QWidget* viewport, QEvent::Type type, const QMimeData* dragged, const QPoint& at)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        if (type == QEvent::Drop)
        {
            QDropEvent drop(QPointF(at), actions, dragged, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(viewport, &drop);
            return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
        }
        if (type == QEvent::DragEnter)
        {
            QDragEnterEvent enter(at, actions, dragged, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(viewport, &enter);
            return enter.isAccepted() ? enter.dropAction() : Qt::IgnoreAction;
        }
        QDragMoveEvent move(at, actions, dragged, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(viewport, &move);
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    };
    // Copied into Kept first (Ctrl), then moved on from there to Other.
    DragStep(tree, QEvent::DragEnter, &data, OnNode(kept), true);
    DragStep(tree, QEvent::DragMove, &data, OnNode(kept), true);
    DragStep(tree, QEvent::Drop, &data, OnNode(kept), true);
    QApplication::processEvents();
    ASSERT_EQ(GetMessageIdsOfBox(kept).size(), 1);
    Form->SelectBox(kept);
    Form->SelectMessageRow(0);
    data.SetMessages(Form->GetSelectedMessageIds());
    EXPECT_EQ(shift(tree, QEvent::DragEnter, &data, OnNode(other)), Qt::MoveAction);
    EXPECT_EQ(shift(tree, QEvent::DragMove, &data, OnNode(other)), Qt::MoveAction);
    EXPECT_EQ(shift(tree, QEvent::Drop, &data, OnNode(other)), Qt::CopyAction);
    EXPECT_EQ(Form->DropTargetNode(), nullptr);
    QApplication::processEvents();
    EXPECT_EQ(GetMessageIdsOfBox(other).size(), 1);
    EXPECT_EQ(GetMessageIdsOfBox(kept).size(), 0) << "moved, not copied";

    QMimeData text;
    text.setText(QStringLiteral("Kept"));
    for (QWidget* viewport : {tree, Form->MsgList->viewport()})
        for (const QEvent::Type type : {QEvent::DragEnter, QEvent::DragMove, QEvent::Drop})
            EXPECT_EQ(shift(viewport, type, &text, OnNode(kept)), Qt::IgnoreAction) << type;
    QApplication::processEvents();
    EXPECT_EQ(GetMessageIdsOfBox(kept).size(), 0);
    EXPECT_EQ(GetMessageIdsOfBox(other).size(), 1);
}

TEST_F(TBoxViewTest, DroppingMessagesWithCtrlOnABoxCopiesThem)
{
    OpenCenter(ThreeMails);
    const TVMInternalBoxId kept = MakeBox(UserRoot(), QStringLiteral("Kept"));
    OpenWindow();
    Form->SelectBox(Inbox());
    Form->SelectMessageRow(0);
    TVMDropSource data;
    data.SetMessages(Form->GetSelectedMessageIds());
    QWidget* tree = Form->BoxTree->viewport();
    DragStep(tree, QEvent::DragEnter, &data, OnNode(Inbox()), true);
    EXPECT_EQ(DragStep(tree, QEvent::DragMove, &data, OnNode(Inbox()), true), Qt::IgnoreAction)
        << "the shown box takes nothing";
    EXPECT_EQ(DragStep(tree, QEvent::DragMove, &data, OnNode(UserRoot()), true), Qt::IgnoreAction)
        << "a root holds no messages";
    EXPECT_EQ(DragStep(tree, QEvent::DragMove, &data, OnNode(kept), false), Qt::MoveAction);
    EXPECT_EQ(DragStep(tree, QEvent::DragMove, &data, OnNode(kept), true), Qt::CopyAction);
    DragStep(tree, QEvent::Drop, &data, OnNode(kept), true);
    QApplication::processEvents();
    EXPECT_EQ(GetMessageIdsOfBox(kept).size(), 1);
    EXPECT_EQ(GetMessageIdsOfBox(Inbox()).size(), 3);
    // On the list itself the answer is move and nothing changes.
    EXPECT_EQ(DragStep(Form->MsgList->viewport(), QEvent::DragEnter, &data, QPoint(5, 5), false), Qt::MoveAction);
}
} // namespace vm_box_view_test
