#include "UserPropertiesDlg.h"

#include "CaptureSoundFrame.h"
#include "IPC_URMNotify.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "SoundCapture.h"
#include "TabList.h"
#include "testing/VM_CenterTestSupport.h"
#include "VM_Transfer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Writes the file at once and records until stopped.
class TGreetingFakeCapture final : public ICapture
{
public:
    TCaptureProgressEvent GetOnProgress() override { return OnProgress; }
    void SetOnProgress(TCaptureProgressEvent event) override { OnProgress = std::move(event); }
    HRESULT Start(const QString& fileName, uint32_t maxSeconds, int tag) override
    {
        MaxSeconds = maxSeconds;
        Tag = tag;
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return E_FAIL;
        file.write("GREETING");
        Recording = true;
        return S_OK;
    }
    HRESULT Stop() override
    {
        Recording = false;
        return S_OK;
    }
    double GetElapsed() override { return 2.0 / 86400; }
    int GetPeak() override { return 10; }
    bool IsRecording() override { return Recording; }

    TCaptureProgressEvent OnProgress;
    bool Recording = false;
    uint32_t MaxSeconds = 0;
    int Tag = -1;
};

class TGreetingFakePlayback final : public IPlayback
{
public:
    TPlaybackProgressEvent GetOnProgress() override { return OnProgress; }
    void SetOnProgress(TPlaybackProgressEvent event) override { OnProgress = std::move(event); }
    HRESULT Play(const QString& fileName, int tag, bool, bool deleteWhenDone) override
    {
        QFile file(fileName);
        Played << (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("?"));
        Tag = tag;
        DeleteWhenDone = deleteWhenDone;
        if (deleteWhenDone)
            QFile::remove(fileName);
        return Result;
    }
    HRESULT Stop() override { return S_OK; }
    bool IsPlaying() override { return false; }

    TPlaybackProgressEvent OnProgress;
    QStringList Played;
    int Tag = -1;
    bool DeleteWhenDone = false;
    HRESULT Result = S_OK;
};

// Uploads to the user's own box that succeed, each with a path of its own;
// PBX files come down as "PBX <name>".
class TGreetingTransport final : public IVMFileTransport
{
public:
    bool RecvWav(const QString& remote, const QString& local, TVMTransferCallback, void*, QString& error) override
    {
        if (FailDownload)
        {
            error = QStringLiteral("no such file");
            return false;
        }
        QFile file(local);
        return file.open(QIODevice::WriteOnly) && file.write(("PBX " + remote).toUtf8()) > 0;
    }
    bool SendWav(const QString& local, const QString& remote, TVMTransferCallback, void*, QString&) override
    {
        QFile file(local);
        Log << remote + " " + (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
        return true;
    }
    bool ConvertWav(const QString& source, const QString& destination, TVMTransferCallback, void*, QString&) override
    {
        QFile::remove(destination);
        return QFile::copy(source, destination);
    }
    bool ConvertWavToMLaw(const QString& source, const QString& destination, TVMTransferCallback, void*,
                          QString&) override
    {
        QFile::remove(destination);
        return QFile::copy(source, destination);
    }
    bool GetDurationMs(const QString&, int32_t& milliseconds, QString&) override
    {
        milliseconds = 2000;
        return true;
    }
    bool GetVMFilePath(const TClientId&, int clientType, uint32_t& pathType, QString& path) override
    {
        pathType = 1;
        path = QStringLiteral("own%1/g%2.wav").arg(clientType).arg(++Paths);
        return true;
    }
    TClientId OwnUserId() override { return Int64ToId(101); }
    TAbstractStorage* UserStorage() override { return nullptr; }
    int64_t NowMs() override { return ++Now; }

    QStringList Log;
    int Paths = 0;
    int64_t Now = 0;
    bool FailDownload = false;
};

// An open centre whose user record (version 3) has greetings 1 and 3 on the
// PBX, greeting 1 active, no auto attendant greeting; the dialog on fake
// devices.
class TUserPropertiesDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-greetings-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        QDir().mkpath(FDir->filePath("storage"));
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        FEnvironment.Connected = true;
        FEnvironment.Allowed = true;
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
        FPreviousTransport = SetVMFileTransport(&FTransport);
        TVM_Center::Instance().Open();
        std::string one = "pbx/g1.wav", three = "pbx/g3.wav", empty;
        Vmclient_user user{};
        user.limitMailBoxSize_ = 3600;
        user.limitMsgLen_ = 120;
        user.limitGreetingLen_ = 60;
        user.greetingFilename1_ = one.data();
        user.greetingFilename2_ = empty.data();
        user.greetingFilename3_ = three.data();
        user.greetingFilename4_ = empty.data();
        user.greetingAA_ = empty.data();
        Vmclient_init_resp answer{};
        answer.clientType_ = VMCT_Client;
        answer.ok_ = UMRT_ok;
        answer.version_id_ = 3;
        answer.user_ = {1, &user};
        TVM_Center::Instance().OnInitAnswerReceived(answer);
        ASSERT_TRUE(TVM_Center::Instance().HasVMUser());
        FPreviousRunner = SetMessageDialogRunner(
            [this](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                FDialogs << text;
                return 1;
            });
        auto capture = std::make_unique<TGreetingFakeCapture>();
        auto playback = std::make_unique<TGreetingFakePlayback>();
        FCapture = capture.get();
        FPlayback = playback.get();
        FDialog = std::make_unique<TUserPropertiesDlg>(nullptr, std::move(capture), std::move(playback));
    }
    void TearDown() override
    {
        FDialog.reset();
        SetMessageDialogRunner(std::move(FPreviousRunner));
        TVM_Center::Instance().Close();
        SingletonRegistryFinalize();
        SetVMFileTransport(FPreviousTransport);
        SetVMCenterEnvironment(FPrevious);
    }
    QStringList TempFiles() const { return QDir(FEnvironment.TempFolder).entryList(QDir::Files); }
    void Select(int index) { FDialog->GreetingsList()->setCurrentRow(index); }
    // A change notice of the PBX: the record's new version and changes.
    void Notice(int32_t version, std::vector<Vmclient_user_field_change> changes)
    {
        Vmclient_urm_notify notice{};
        notice.clientType_ = VMCT_Client;
        notice.version_id_ = version;
        notice.user_changes_ = {static_cast<uint32_t>(changes.size()), changes.data()};
        TVM_Center::Instance().OnVoiceMailNotification(NT_VoiceMailChanged, &notice);
    }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
    TGreetingTransport FTransport;
    IVMFileTransport* FPreviousTransport = nullptr;
    TMessageDialogRunner FPreviousRunner;
    QStringList FDialogs;
    TGreetingFakeCapture* FCapture = nullptr;
    TGreetingFakePlayback* FPlayback = nullptr;
    std::unique_ptr<TUserPropertiesDlg> FDialog;
};

TEST_F(TUserPropertiesDlgTest, TheRecordIsShownAndOnlyPlayableGreetingsCanBeMadeActive)
{
    EXPECT_EQ(FDialog->windowTitle(), "Voice Mail Settings");
    EXPECT_EQ(FDialog->LoadedVersion(), 3);
    EXPECT_EQ(FDialog->BoxSizeLabel()->text(), "1 hour");
    EXPECT_EQ(FDialog->MessageLengthLabel()->text(), "2 minutes");
    EXPECT_EQ(FDialog->GreetingLengthLabel()->text(), "1 minute");
    ASSERT_EQ(FDialog->GreetingsList()->count(), 4);
    EXPECT_EQ(FDialog->GreetingText(0), "Greeting 1");
    EXPECT_EQ(FDialog->GreetingText(1), "Greeting 2 (empty)");
    EXPECT_EQ(FDialog->GreetingText(2), "Greeting 3");
    EXPECT_EQ(FDialog->LGreetingAA()->text(), "Auto attendant greeting has not been recorded");
    EXPECT_FALSE(FDialog->BPlayGreetingAA()->isEnabled());
    EXPECT_FALSE(FDialog->BApply()->isEnabled());
    EXPECT_TRUE(FDialog->PageControl()->isEnabled());

    const struct
    {
        int Index;
        bool Play;
        bool Activate;
    } cases[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, false, false}};
    for (const auto& c : cases)
    {
        Select(c.Index);
        EXPECT_EQ(FDialog->BPlayGreeting()->isEnabled(), c.Play) << c.Index;
        EXPECT_EQ(FDialog->BActivateGreeting()->isEnabled(), c.Activate) << c.Index;
        EXPECT_TRUE(FDialog->BChangeGreeting()->isEnabled()) << c.Index;
    }
    FDialog->ActivateGreeting(1);
    EXPECT_EQ(FDialog->ActiveGreeting(), 0);
    FDialog->ActivateGreeting(2);
    EXPECT_EQ(FDialog->ActiveGreeting(), 2);
    EXPECT_TRUE(FDialog->Modified());
    EXPECT_TRUE(FDialog->BApply()->isEnabled());
}

TEST_F(TUserPropertiesDlgTest, ARecordedGreetingIsUploadedAtApplyWithTheActiveOne)
{
    Select(1);
    FDialog->BChangeGreeting()->click();
    EXPECT_EQ(FCapture->MaxSeconds, 60u);
    EXPECT_EQ(FCapture->Tag, 0);
    EXPECT_EQ(FDialog->BChangeGreeting()->text(), "Stop record");
    EXPECT_EQ(FDialog->CaptureGreetingInterface()->Title(), "Recording greeting 2 ...");
    EXPECT_TRUE(FDialog->GreetingsList()->isHidden());
    EXPECT_FALSE(FDialog->CaptureGreetingInterface()->isHidden());
    const QString local = FDialog->LocalGreeting(1);
    ASSERT_FALSE(local.isEmpty());
    // The capture ends by itself at the greeting limit.
    FCapture->Recording = false;
    FCapture->OnProgress(FCapture, 1, 0);
    EXPECT_EQ(FDialog->BChangeGreeting()->text(), "Change greeting");
    EXPECT_FALSE(FDialog->GreetingsList()->isHidden());
    EXPECT_TRUE(FDialog->CaptureGreetingInterface()->isHidden());
    EXPECT_EQ(FDialog->GreetingText(1), "Greeting 2");
    EXPECT_TRUE(FDialog->BApply()->isEnabled());

    // The local recording plays from its file, which stays.
    FDialog->BPlayGreeting()->click();
    EXPECT_EQ(FPlayback->Played, QStringList{"GREETING"});
    EXPECT_FALSE(FPlayback->DeleteWhenDone);
    EXPECT_EQ(FDialog->BPlayGreeting()->text(), "Stop");
    FPlayback->OnProgress(FPlayback, 2, 0);
    EXPECT_EQ(FDialog->BPlayGreeting()->text(), "Play");

    FDialog->ActivateGreeting(2);
    FDialog->BApply()->click();
    EXPECT_EQ(FTransport.Log, QStringList{"own1/g1.wav GREETING"});
    EXPECT_EQ(FEnvironment.UserChanges, (std::vector<std::string>{"9 2", "4 own1/g1.wav"}));
    EXPECT_TRUE(FDialog->LocalGreeting(1).isEmpty());
    EXPECT_FALSE(QFile::exists(local));
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join("\n").toStdString();

    // The PBX's notice of the change brings the new record.
    Vmclient_user_field_change path{}, active{};
    QByteArray name = "own1/g1.wav";
    path.type_ = VMFT_greetingFilename2;
    path.greetingFilename2_() = name.data();
    active.type_ = VMFT_activeGreetingNum;
    active.activeGreetingNum_() = 2;
    Notice(4, {path, active});
    FDialog->Reload();
    EXPECT_EQ(FDialog->LoadedVersion(), 4);
    EXPECT_EQ(FDialog->GreetingText(1), "Greeting 2");
    EXPECT_EQ(FDialog->ActiveGreeting(), 2);
    EXPECT_FALSE(FDialog->Modified());
    EXPECT_FALSE(FDialog->BApply()->isEnabled());
}

TEST_F(TUserPropertiesDlgTest, ARecordReplacedAtThePbxFreezesTheDialogAndRefusesApply)
{
    FDialog->ActivateGreeting(2);
    Notice(9, {});
    FDialog->UpdateControls();
    EXPECT_FALSE(FDialog->PageControl()->isEnabled());
    EXPECT_FALSE(FDialog->BApply()->isEnabled());
    EXPECT_FALSE(FDialog->Apply());
    EXPECT_EQ(FDialogs, QStringList{"Sorry, but your user info is out of date. You have no way to save changed "
                                    "info now. All changes will be cancelled."});
    EXPECT_TRUE(FEnvironment.UserChanges.empty());
    EXPECT_TRUE(FEnvironment.Submitted.empty());

    // Reloaded, the dialog takes the new version; the user's choice stays.
    FDialog->Reload();
    EXPECT_TRUE(FDialog->PageControl()->isEnabled());
    EXPECT_EQ(FDialog->ActiveGreeting(), 2);
}

TEST_F(TUserPropertiesDlgTest, APbxGreetingIsDownloadedPlayedAndDeletedAFailedDownloadIsReported)
{
    Select(2);
    FDialog->BPlayGreeting()->click();
    EXPECT_EQ(FPlayback->Played, QStringList{"PBX pbx/g3.wav"});
    EXPECT_TRUE(FPlayback->DeleteWhenDone);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();

    FPlayback->OnProgress(FPlayback, 2, 0);
    FTransport.FailDownload = true;
    Select(0);
    FDialog->BPlayGreeting()->click();
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].startsWith("Failed to download greeting: ")) << FDialogs[0].toStdString();
    EXPECT_EQ(FPlayback->Played.size(), 1);
    EXPECT_EQ(FDialog->BPlayGreeting()->text(), "Play");
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
}

TEST_F(TUserPropertiesDlgTest, TheAutoAttendantGreetingIsRecordedAsKindSevenAndCancelDeletesRecordings)
{
    FDialog->BChangeGreetingAA()->click();
    EXPECT_EQ(FCapture->Tag, 1);
    EXPECT_EQ(FDialog->CaptureGreetingAAInterface()->Title(), "Recording auto attendant greeting...");
    EXPECT_FALSE(FDialog->CaptureGreetingAAInterface()->isHidden());
    FDialog->BChangeGreetingAA()->click(); // "Stop record"
    EXPECT_TRUE(FDialog->CaptureGreetingAAInterface()->isHidden());
    EXPECT_TRUE(FDialog->AAChanged());
    EXPECT_EQ(FDialog->LGreetingAA()->text(), "Auto attendant greeting changed");
    EXPECT_TRUE(FDialog->BPlayGreetingAA()->isEnabled());
    ASSERT_TRUE(FDialog->Apply());
    EXPECT_EQ(FEnvironment.UserChanges, (std::vector<std::string>{"7 own1/g1.wav"}));

    // Recordings not applied go with the dialog.
    FDialog->BChangeGreetingAA()->click();
    FDialog->BChangeGreetingAA()->click();
    const QString aa = FDialog->AAGreeting();
    Select(3);
    FDialog->BChangeGreeting()->click();
    FDialog->BChangeGreeting()->click();
    const QString four = FDialog->LocalGreeting(3);
    ASSERT_TRUE(QFile::exists(aa));
    ASSERT_TRUE(QFile::exists(four));

    FDialog->reject();
    EXPECT_FALSE(QFile::exists(aa));
    EXPECT_FALSE(QFile::exists(four));
    EXPECT_EQ(FEnvironment.Submitted.size(), 1u);
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
}
} // namespace
