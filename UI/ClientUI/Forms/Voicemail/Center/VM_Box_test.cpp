#include "VM_Box.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "IPC_VMClient.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "UserRoleGroupList.h"
#include "VM_Box_Image.h"
#include "testing/VM_CenterTestSupport.h"
#include "VM_Message.h"
#include "VM_Stream.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace
{
// A tenth of a second of silence: 8000 Hz, mono, 16 bits.
QByteArray SilentWave()
{
    const QByteArray samples(1600, '\0');
    QByteArray wave;
    auto put32 = [&wave](quint32 value) { wave.append(reinterpret_cast<const char*>(&value), 4); };
    auto put16 = [&wave](quint16 value) { wave.append(reinterpret_cast<const char*>(&value), 2); };
    wave.append("RIFF");
    put32(qToLittleEndian<quint32>(36 + samples.size()));
    wave.append("WAVEfmt ");
    put32(qToLittleEndian<quint32>(16));
    put16(qToLittleEndian<quint16>(1));
    put16(qToLittleEndian<quint16>(1));
    put32(qToLittleEndian<quint32>(8000));
    put32(qToLittleEndian<quint32>(16000));
    put16(qToLittleEndian<quint16>(2));
    put16(qToLittleEndian<quint16>(16));
    wave.append("data");
    put32(qToLittleEndian<quint32>(samples.size()));
    wave.append(samples);
    return wave;
}

// An open centre on a folder storage: the user's branch with a ready Inbox
// of three PBX messages.
class TVMBoxOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-ops-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        QDir().mkpath(FDir->filePath("storage"));
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        FEnvironment.Connected = true;
        FEnvironment.Allowed = true;
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
        Center().Open();
        ASSERT_TRUE(Center().HasInbox());

        std::vector<std::string> names{"a.wav", "b.wav", "c.wav"}, empty(3);
        std::vector<Vmclient_mail> mails(3);
        for (int i = 0; i < 3; ++i)
        {
            mails[i].mailid_ = 20 + i;
            mails[i].fileName_ = names[i].data();
            mails[i].fileSize_ = 4;
            mails[i].lastTime_ = 1000 + i;
            mails[i].source_ = empty[i].data();
            mails[i].firstname_ = empty[i].data();
            mails[i].lastname_ = empty[i].data();
        }
        Vmclient_user user{};
        Vmclient_init_resp answer{};
        answer.clientType_ = VMCT_Client;
        answer.ok_ = UMRT_ok;
        answer.user_ = {1, &user};
        answer.mails_ = {3, mails.data()};
        Center().OnInitAnswerReceived(answer);
        ASSERT_TRUE(Center().AllReady());
        FUserRoot = Center().RootBox(0).Handle();
        FInbox = FindChildByName(FUserRoot, "inbox");
        ASSERT_NE(FInbox, 0u);
    }
    void TearDown() override
    {
        Center().Close();
        SingletonRegistryFinalize();
        SetVMCenterEnvironment(FPrevious);
    }

    static TVM_Center& Center() { return TVM_Center::Instance(); }
    TVMInternalBoxId NewBox(const QString& name)
    {
        QString error;
        const TVMInternalBoxId box = CreateBox(FUserRoot, name, error);
        EXPECT_NE(box, 0u) << error.toStdString();
        return box;
    }
    static QByteArray Body(const TVMMessageId& id)
    {
        TVMMemoryStream stream;
        ReadMessageBody(id, stream);
        return stream.Data();
    }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
    TVMInternalBoxId FUserRoot = 0;
    TVMInternalBoxId FInbox = 0;
};

TEST(VMBoxGrouping, MessagesOfSeveralBoxesGoToEachBoxOnceInTheOrderFirstMet)
{
    const TMessageArray ids{{1, 7}, {2, 5}, {3, 7}, {4, 9}, {5, 5}};
    EXPECT_EQ(BoxesOfMessages(ids), (TVMInternalBoxIdDynArray{7, 5, 9}));
    EXPECT_EQ(IdsOfBox(ids, 5).size(), 2);
    EXPECT_EQ(IdsOfBox(ids, 5)[1].Lo, 5u);
    EXPECT_TRUE(IdsOfBox(ids, 8).isEmpty());
}

TEST_F(TVMBoxOperationsTest, BoxesAreMadeRenamedCopiedMovedAndDeleted)
{
    const TVMInternalBoxId work = NewBox("Work");
    const TVMInternalBoxId archive = NewBox("Archive");
    EXPECT_EQ(FindChildByName(FUserRoot, "WORK"), work);
    EXPECT_EQ(GetBoxName(work), "Work");
    EXPECT_EQ(GetBoxFlags(work), vbfLocal | vbfReady | vbfCanHaveSubBoxes | vbfCanHoldMessages | vbfEmpty);
    EXPECT_EQ(GetBoxFlags(FInbox), vbfReady | vbfSystem);
    EXPECT_EQ(GetBoxFlags(0), 0u);
    EXPECT_TRUE(IsRootBox(FUserRoot));
    EXPECT_FALSE(IsRootBox(work));
    EXPECT_TRUE(IsServerBox(FInbox));
    EXPECT_TRUE(IsLocalBox(work));
    EXPECT_EQ(CountNewMessages(FUserRoot, false), 0);
    EXPECT_EQ(CountNewMessages(FUserRoot, true), 3);

    QString error;
    FEnvironment.Download = "RIFF";
    ASSERT_TRUE(RenameBox(work, "Job", error));
    EXPECT_EQ(GetBoxName(work), "Job");
    ASSERT_TRUE(CopyMessagesToBox(GetMessageIdsOfBox(FInbox), FInbox, work, error)) << error.toStdString();
    ASSERT_TRUE(CopyBox(work, FUserRoot, archive, error)) << error.toStdString();
    const TVMInternalBoxId copy = FindChildByName(archive, "Job");
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(GetMessageIdsOfBox(copy).size(), 3);
    EXPECT_EQ(GetMessageIdsOfBox(work).size(), 3); // the source stays
    ASSERT_TRUE(MoveBox(work, FUserRoot, archive, error)) << error.toStdString();
    EXPECT_EQ(FindChildByName(FUserRoot, "Job"), 0u);
    EXPECT_EQ(GetSubBoxHandles(archive).size(), 2);
    EXPECT_NE(FindChildByName(archive, "Job'"), 0u); // made unique beside the copy
    EXPECT_THROW(MoveBox(copy, archive, archive, error), EAssertionFailed);

    ASSERT_TRUE(DestroyBox(FUserRoot, archive, error));
    EXPECT_EQ(FindChildByName(FUserRoot, "Archive"), 0u);
    EXPECT_EQ(QDir(FDir->filePath("storage/Voice Messages")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"Deleted", "Inbox"}));
}

TEST_F(TVMBoxOperationsTest, CopyingPbxMessagesDownloadsEachBodyOnceAndAFailedDownloadLeavesNothing)
{
    const TVMInternalBoxId box = NewBox("Kept");
    const TVMInternalBoxId other = NewBox("Other");
    const TMessageArray inbox = GetMessageIdsOfBox(FInbox);
    QString error;

    // The PBX's files cannot be had: nothing half-copied reaches the
    // target, and a move keeps its sources.
    EXPECT_FALSE(MoveMessages(inbox, FInbox, other, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(GetMessageIdsOfBox(other).isEmpty());
    EXPECT_EQ(GetMessageIdsOfBox(FInbox).size(), 3);
    EXPECT_TRUE(FEnvironment.DeletedNumbers.empty());

    FEnvironment.Download = "RIFF";
    FEnvironment.Downloads.clear();
    ASSERT_TRUE(CopyMessagesToBox(inbox, FInbox, box, error)) << error.toStdString();
    ASSERT_TRUE(CopyMessagesToBox(inbox, FInbox, other, error)) << error.toStdString();
    EXPECT_EQ(FEnvironment.Downloads, (QStringList{"c.wav", "b.wav", "a.wav"})); // kept in the Inbox
    const TMessageArray copies = GetMessageIdsOfBox(box);
    ASSERT_EQ(copies.size(), 3);
    for (const TVMMessageId& id : copies)
        EXPECT_EQ(Body(id), "RIFF");
    EXPECT_FALSE(IsServerMessage(copies[0]));
    EXPECT_TRUE(IsServerMessage(inbox[0]));

    // Between local boxes the move deletes the sources after the copy.
    ASSERT_TRUE(MoveMessages(copies, box, other, error)) << error.toStdString();
    EXPECT_TRUE(GetMessageIdsOfBox(box).isEmpty());
    EXPECT_EQ(GetMessageIdsOfBox(other).size(), 6);
    EXPECT_EQ(Body(GetMessageIdsOfBox(other)[0]), "RIFF");
    EXPECT_FALSE(MoveMessages(copies, box, other, error)); // none of the source's any more
}

TEST_F(TVMBoxOperationsTest, DeletingAndMarkingGoToEachBoxWithItsOwnMessages)
{
    const TVMInternalBoxId box = NewBox("Local");
    QString error;
    FEnvironment.Download = "RIFF";
    const TMessageArray inbox = GetMessageIdsOfBox(FInbox);
    ASSERT_TRUE(CopyMessagesToBox({inbox[0]}, FInbox, box, error));
    const TMessageArray local = GetMessageIdsOfBox(box);
    ASSERT_EQ(local.size(), 1);

    ASSERT_TRUE(MarkMessages({local[0], inbox[1]}, 0, error)) << error.toStdString();
    EXPECT_EQ(CountNewMessages(box, false), 0);
    ASSERT_EQ(FEnvironment.Submitted.size(), 1u);
    EXPECT_EQ(FEnvironment.Submitted[0].update_mails_.count, 1u);

    ASSERT_TRUE(DeleteMessages({inbox[2], local[0]}, error)) << error.toStdString();
    EXPECT_TRUE(GetMessageIdsOfBox(box).isEmpty());
    EXPECT_EQ(FEnvironment.DeletedNumbers, std::vector<int32_t>{20});
    EXPECT_THROW(ReadMessageBody(local[0], *std::make_unique<TVMMemoryStream>()), EVMBox);
    EXPECT_EQ(FEnvironment.Broadcasts.back(), KM_VM_BOX_CHANGED);
}
TEST_F(TVMBoxOperationsTest, PlayingUsesTheCachedBodyFileOrATemporaryCopyThatStoppingDeletes)
{
    std::vector<QString> errors;
    TMessageDialogRunner previous = SetMessageDialogRunner(
        [&errors](const QString& text, TMsgDlgType, TMsgDlgButtons)
        {
            errors.push_back(text);
            return 1;
        });
    FEnvironment.Download = SilentWave();
    TMediaPlayer player;

    // The user's own box keeps its bodies as files: the player opens the
    // box's file and stopping leaves it.
    const TVMMessageId own = GetMessageIdsOfBox(FInbox)[0];
    ASSERT_TRUE(PlayMessage(player, own));
    const QString cached = player.FileName;
    EXPECT_TRUE(cached.startsWith(FDir->filePath("storage")));
    EXPECT_FALSE(PlayerOwnsFile(player));
    EXPECT_EQ(player.Mode(), mpStopped);
    StopPlayer(player, true);
    EXPECT_TRUE(QFileInfo::exists(cached));
    EXPECT_TRUE(player.FileName.isEmpty());
    EXPECT_EQ(player.EnabledButtons(), 1u << btPlay);

    // A group's box has no body files: a temporary ".wav" copy that goes,
    // with its ".tmp" reservation, when the player stops.
    FEnvironment.Groups = {Int64ToId(12345)};
    Center().Close();
    Center().Open();
    std::string name = "g.wav", empty;
    Vmclient_mail mail{};
    mail.mailid_ = 40;
    mail.fileName_ = name.data();
    mail.fileSize_ = 4;
    mail.source_ = mail.firstname_ = mail.lastname_ = empty.data();
    for (const TGroupId& group : {GetNullGroupId(), Int64ToId(12345)})
    {
        Vmclient_user user{};
        Vmclient_init_resp answer{};
        answer.clientType_ = IsNullGroupId(group) ? VMCT_Client : VMCT_VoiceService;
        answer.user_id_ = DbIdOfId(group);
        answer.ok_ = UMRT_ok;
        answer.user_ = {1, &user};
        answer.mails_ = {1, &mail};
        Center().OnInitAnswerReceived(answer);
    }
    ASSERT_TRUE(Center().AllReady());
    const TVMInternalBoxId groupInbox = FindChildByName(Center().RootBox(1).Handle(), "Inbox");
    ASSERT_NE(groupInbox, 0u);
    ASSERT_TRUE(PlayMessage(player, GetMessageIdsOfBox(groupInbox)[0]));
    const QString copy = player.FileName;
    EXPECT_TRUE(copy.startsWith(FEnvironment.TempFolder));
    EXPECT_TRUE(copy.endsWith(".wav"));
    EXPECT_TRUE(PlayerOwnsFile(player));
    const QString reservation =
        QFileInfo(copy).path() + '/' + QFileInfo(copy).completeBaseName() + ".tmp";
    EXPECT_TRUE(QFileInfo::exists(reservation));
    StopPlayer(player, false);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(reservation));
    EXPECT_EQ(player.EnabledButtons(), 0u);
    EXPECT_TRUE(errors.empty());

    // A message that is gone is shown as the error and plays nothing.
    EXPECT_FALSE(PlayMessage(player, TVMMessageId{1, 0xFFFF}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Unable to play message");
    EXPECT_TRUE(QDir(FEnvironment.TempFolder).entryList(QDir::Files).isEmpty());
    SetMessageDialogRunner(std::move(previous));
}
} // namespace
