#include "VM_Box.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "IPC_VMClient.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "VM_Box_Image.h"
#include "VM_CenterTestSupport.h"
#include "VM_Message.h"
#include "VM_Stream.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace
{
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
} // namespace
