#include "VMMessageComposer.h"

#include "AssertionFailed.h"
#include "INeighbourCalls.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "VM_Box.h"
#include "testing/VM_CenterTestSupport.h"
#include "VM_QV_Adapter.h"
#include "VM_Stream.h"
#include "VM_Transfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Group names as the services list would give them.
class TComposerCallsServices final : public TNeutralCallsServices
{
public:
    QString GetServiceName(const TGroupId& id) const override
    {
        const int64_t value = IdToInt64(id);
        return value == 999 ? QString() : value == 998 ? QString(200, u'n') : QStringLiteral("G%1").arg(value);
    }
};

// Uploads that succeed at once, logged; each gets a path of its own.
class TComposerTransport final : public IVMFileTransport
{
public:
    bool RecvWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool SendWav(const QString& local, const QString& remote, TVMTransferCallback, void*, QString&) override
    {
        QFile file(local);
        Log << "SendWav " + remote + " " + (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        return true;
    }
    bool ConvertWav(const QString&, const QString&, TVMTransferCallback, void*, QString&) override { return false; }
    bool ConvertWavToMLaw(const QString& source, const QString& destination, TVMTransferCallback, void*,
                          QString&) override
    {
        QFile::remove(destination);
        return QFile::copy(source, destination);
    }
    bool GetDurationMs(const QString&, int32_t& milliseconds, QString&) override
    {
        milliseconds = 3000;
        return true;
    }
    bool GetVMFilePath(const TClientId&, int, uint32_t& pathType, QString& path) override
    {
        pathType = 1;
        path = QStringLiteral("up/%1.wav").arg(++Paths);
        return true;
    }
    TClientId OwnUserId() override { return Int64ToId(101); }
    TAbstractStorage* UserStorage() override { return nullptr; }
    int64_t NowMs() override { return ++Now; }

    QStringList Log;
    int Paths = 0;
    int64_t Now = 0;
};

TQVEntity Group(int64_t id)
{
    return TQVEntity{QVE_GROUP, Int64ToId(id)};
}

// An open centre whose Inbox holds two PBX messages, a local box with a
// copy of the first, and a recording on disk.
class TVMMessageComposerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousCalls = SetCallsServices(&FCalls);
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-compose-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        QDir().mkpath(FDir->filePath("storage"));
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        FEnvironment.Connected = true;
        FEnvironment.Allowed = true;
        FEnvironment.Download = "BODY";
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
        FPreviousTransport = SetVMFileTransport(&FTransport);
        FPreviousHandler = SetVMSendNoticeHandler(
            [this](const QString& key, const TVMSendNotice& notice) { FNotices.push_back({key, notice}); });
        Center().Open();
        ASSERT_TRUE(Center().HasInbox());
        std::vector<std::string> names{"srv/a.wav", "srv/b.wav"}, empty(2);
        std::vector<Vmclient_mail> mails(2);
        for (int i = 0; i < 2; ++i)
        {
            mails[i].mailid_ = 20 + i;
            mails[i].fileName_ = names[i].data();
            mails[i].fileSize_ = 40 + i;
            mails[i].fileDuration_ = 4 + i;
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
        answer.mails_ = {2, mails.data()};
        Center().OnInitAnswerReceived(answer);
        ASSERT_TRUE(Center().AllReady());
        const TVMInternalBoxId root = Center().RootBox(0).Handle();
        const TVMInternalBoxId inbox = FindChildByName(root, "inbox");
        FServerIds = GetMessageIdsOfBox(inbox);
        ASSERT_EQ(FServerIds.size(), 2);
        QString error;
        const TVMInternalBoxId local = CreateBox(root, "Kept", error);
        ASSERT_TRUE(CopyMessagesToBox({FServerIds[0]}, inbox, local, error)) << error.toStdString();
        FLocalIds = GetMessageIdsOfBox(local);
        ASSERT_EQ(FLocalIds.size(), 1);

        FRecording = FDir->filePath("recording.wav");
        QFile file(FRecording);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VOICE");
    }
    void TearDown() override
    {
        Center().Close();
        SingletonRegistryFinalize();
        SetVMSendNoticeHandler(std::move(FPreviousHandler));
        SetVMFileTransport(FPreviousTransport);
        SetVMCenterEnvironment(FPrevious);
        SetCallsServices(FPreviousCalls);
    }
    static TVM_Center& Center() { return TVM_Center::Instance(); }
    int Uploads() const { return static_cast<int>(FTransport.Log.filter("SendWav").size()); }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
    TComposerTransport FTransport;
    IVMFileTransport* FPreviousTransport = nullptr;
    TComposerCallsServices FCalls;
    ICallsServices* FPreviousCalls = nullptr;
    TVMSendNoticeHandler FPreviousHandler;
    std::vector<std::pair<QString, TVMSendNotice>> FNotices;
    TMessageArray FServerIds, FLocalIds;
    QString FRecording;
};

TEST_F(TVMMessageComposerTest, RecipientsTextJoinsNamesSkipsEmptyOnesAndCutsLongOnes)
{
    EXPECT_EQ(RecipientsText({Group(1), Group(999), Group(2)}), "G1, G2");
    const QString cut = RecipientsText({Group(998)}, 150);
    EXPECT_EQ(cut.size(), 150);
    EXPECT_EQ(cut, QString(147, u'n') + "...");
    EXPECT_EQ(RecipientsText({Group(998)}).size(), 200);
    EXPECT_EQ(RecipientsText({Group(10)}, 2), "...");
    EXPECT_EQ(RecipientsText({Group(10)}, 3), "G10");
}

TEST_F(TVMMessageComposerTest, WithoutAUserRecordMessagesMayLastTwentyMinutes)
{
    Center().Close();
    EXPECT_EQ(MaxVoiceMessageLength(), 1200);
}

TEST_F(TVMMessageComposerTest, SendingNeedsARecordingOrAForwardAndARecipient)
{
    TVMMessageComposer composer;
    EXPECT_FALSE(composer.CanSend());
    composer.Recipients = {Group(1)};
    EXPECT_FALSE(composer.CanSend());
    composer.Mode = cvmForward;
    EXPECT_TRUE(composer.CanSend());
    composer.Mode = cvmReply;
    composer.RecordingFile = FRecording;
    EXPECT_TRUE(composer.CanSend());
    composer.Recipients.clear();
    EXPECT_FALSE(composer.CanSend());
    composer.Recipients = {Group(1)};
    FEnvironment.Connected = false;
    EXPECT_FALSE(composer.CanSend());
    try
    {
        composer.PrepareMessages();
        ADD_FAILURE() << "prepared while disconnected";
    }
    catch (const EVMBox& failure)
    {
        EXPECT_STREQ(failure.what(),
                     "Voice mail system is not available. Please check your connection to QV system.");
    }
}

TEST_F(TVMMessageComposerTest, ANewMessageIsUploadedOnceForAllRecipients)
{
    TVMMessageComposer composer;
    composer.Recipients = {Group(1), Group(2)};
    composer.MessageType = vmtUrgent;
    try
    {
        composer.PrepareMessages();
        ADD_FAILURE() << "prepared without a recording";
    }
    catch (const EVMBox& failure)
    {
        EXPECT_STREQ(failure.what(), "Nothing to send. No voice data has been recorded.");
    }
    composer.RecordingFile = FRecording;
    const TVMNewMessagesDynArray items = composer.PrepareMessages();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(Uploads(), 1);
    for (const TVMNewMessageItem& item : items)
    {
        EXPECT_EQ(item.Message.Path, "up/1.wav");
        EXPECT_EQ(item.Message.Duration, 3);
        EXPECT_TRUE(item.Prefix.Path.isEmpty());
        EXPECT_EQ(item.Type, vmtUrgent);
    }
    EXPECT_EQ(IdToInt64(items[1].Recipient.Id), 2);
    EXPECT_TRUE(composer.SendMessages(items));
    ASSERT_FALSE(FEnvironment.Submitted.empty());
    EXPECT_EQ(FEnvironment.Submitted.back().new_mails_.count, 2u);
    EXPECT_TRUE(FNotices.empty());
}

TEST_F(TVMMessageComposerTest, ForwardingTwoMessagesToThreeRecipientsMakesSixItems)
{
    TVMMessageComposer composer;
    composer.Mode = cvmForward;
    composer.Recipients = {Group(1), Group(2), Group(3)};
    composer.SourceMessages = {FServerIds[1], FLocalIds[0]};

    // Without a recording the introductions stay empty; the PBX message
    // goes by its path, the local one is uploaded for each recipient.
    const TVMNewMessagesDynArray items = composer.PrepareMessages();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(Uploads(), 3);
    QStringList localPaths;
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(items[i].Prefix.Path.isEmpty()) << i;
        EXPECT_EQ(IdToInt64(items[i].Recipient.Id), i / 2 + 1);
        if (i % 2 == 0)
        {
            // The PBX's record of that message (a.wav: 40 bytes, 4 s).
            const int n = items[i].Message.Size - 40;
            EXPECT_EQ(items[i].Message.Path, n == 0 ? "srv/a.wav" : "srv/b.wav");
            EXPECT_EQ(items[i].Message.Duration, 4 + n);
        }
        else
            localPaths << items[i].Message.Path;
    }
    EXPECT_EQ(localPaths, (QStringList{"up/1.wav", "up/2.wav", "up/3.wav"}));
    EXPECT_TRUE(FTransport.Log.filter("BODY").size() == 3) << FTransport.Log.join("; ").toStdString();
    EXPECT_TRUE(QDir(FEnvironment.TempFolder).entryList(QDir::Files).isEmpty());

    // With a recording it is every item's introduction.
    FTransport.Log.clear();
    composer.RecordingFile = FRecording;
    const TVMNewMessagesDynArray introduced = composer.PrepareMessages();
    ASSERT_EQ(introduced.size(), 6);
    EXPECT_EQ(Uploads(), 4);
    for (const TVMNewMessageItem& item : introduced)
        EXPECT_EQ(item.Prefix.Path, "up/4.wav");

    // Forwarded successfully.
    EXPECT_TRUE(composer.SendMessages(introduced));
    ASSERT_EQ(FNotices.size(), 1u);
    EXPECT_EQ(FNotices[0].first, composer.PopupKey());
    EXPECT_EQ(FNotices[0].second.Text, "Voice messages to G1, G2, G3 have been forwarded successfully");
    EXPECT_EQ(FNotices[0].second.SoundKind, PopupSoundNone);
}

TEST_F(TVMMessageComposerTest, AReplyWhoseSourcesAreGoneFails)
{
    TVMMessageComposer composer;
    composer.Mode = cvmReply;
    composer.Recipients = {Group(1)};
    composer.RecordingFile = FRecording;
    composer.SourceMessages = {FLocalIds[0], {77, 5}};
    composer.CheckSourceMessages();
    ASSERT_EQ(composer.SourceMessages.size(), 1);
    QString error;
    ASSERT_TRUE(DeleteMessages(FLocalIds, error)) << error.toStdString();
    try
    {
        composer.PrepareMessages();
        ADD_FAILURE() << "prepared without sources";
    }
    catch (const EVMBox& failure)
    {
        EXPECT_STREQ(failure.what(), "Failed to access source message. Please close the record window and try again.");
    }
    EXPECT_EQ(Uploads(), 0);
}

TEST_F(TVMMessageComposerTest, UndeliveredMessagesAreReportedOneByTextSeveralWithDetails)
{
    TVMMessageComposer composer;
    composer.Recipients = {Group(1), Group(2)};
    composer.RecordingFile = FRecording;
    const TVMNewMessagesDynArray items = composer.PrepareMessages();

    const struct
    {
        int mode;
        QVector<TVMUnsentMail> unsent;
        QString text;
        bool details;
    } cases[] = {
        {cvmNewMessage, {{0, Int64ToId(2), VMCT_VoiceService, UMRT_noSpace}},
         "Failed to send voice message to G1, G2\r\n\r\n" + ResultText(UMRT_noSpace), false},
        {cvmForward, {{0, Int64ToId(2), VMCT_VoiceService, UMRT_ok}},
         "Failed to forward voice message to G1, G2\r\n\r\n" + ResultText(UMRT_UnknownError), false},
        {cvmNewMessage,
         {{0, Int64ToId(1), VMCT_VoiceService, UMRT_noSpace}, {0, Int64ToId(999), VMCT_VoiceService, UMRT_locked}},
         "Failed to send 2 voice messages", true},
        {cvmForward,
         {{0, Int64ToId(1), VMCT_VoiceService, UMRT_noSpace}, {0, Int64ToId(2), VMCT_VoiceService, UMRT_locked}},
         "Failed to forward 2 voice messages", true},
    };
    for (const auto& c : cases)
    {
        FNotices.clear();
        composer.Mode = c.mode;
        FEnvironment.Unsent = c.unsent;
        EXPECT_FALSE(composer.SendMessages(items));
        ASSERT_EQ(FNotices.size(), 1u);
        EXPECT_EQ(FNotices[0].second.Text, c.text);
        EXPECT_EQ(FNotices[0].second.SoundKind, PopupSoundFailure);
        EXPECT_EQ(FNotices[0].second.TimeOut, -1);
        EXPECT_EQ(FNotices[0].second.Details.size(), c.details ? c.unsent.size() : 0);
    }
    // The details: one line each, the name and ": " only when there is one.
    EXPECT_EQ(UnsentMailsDetailsText(FEnvironment.Unsent),
              "G1: " + ResultText(UMRT_noSpace) + "\r\nG2: " + ResultText(UMRT_locked) + "\r\n");
    EXPECT_EQ(UnsentMailsDetailsText({{0, Int64ToId(999), VMCT_VoiceService, UMRT_locked}}),
              ResultText(UMRT_locked) + "\r\n");
    TUnsendedMailsDetaisNotifyCommand command(FEnvironment.Unsent);
    EXPECT_EQ(command.Caption(), "Show &Details");
}
} // namespace
