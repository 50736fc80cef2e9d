#include "CaptureVMInterface.h"

#include "CaptureSoundFrame.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "QVUserGraphicRes.h"
#include "NeighbourServices.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "SoundCapture.h"
#include "SoundLibrary.h"
#include "testing/VM_CenterTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A capture device that writes the file at once and records until stopped.
class TRecorderFakeCapture final : public ICapture
{
public:
    TCaptureProgressEvent GetOnProgress() override { return OnProgress; }
    void SetOnProgress(TCaptureProgressEvent event) override { OnProgress = std::move(event); }
    HRESULT Start(const QString& fileName, uint32_t maxSeconds, int) override
    {
        MaxSeconds = maxSeconds;
        if (Refuse)
            return E_FAIL;
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return E_FAIL;
        file.write("RIFF");
        Recording = true;
        return S_OK;
    }
    HRESULT Stop() override
    {
        Recording = false;
        return S_OK;
    }
    double GetElapsed() override { return 3.0 / 86400; }
    int GetPeak() override { return 40; }
    bool IsRecording() override { return Recording; }

    TCaptureProgressEvent OnProgress;
    bool Recording = false;
    bool Refuse = false;
    uint32_t MaxSeconds = 0;
};

class TRecorderFakePlayback final : public IPlayback
{
public:
    TPlaybackProgressEvent GetOnProgress() override { return OnProgress; }
    void SetOnProgress(TPlaybackProgressEvent event) override { OnProgress = std::move(event); }
    HRESULT Play(const QString& fileName, int, bool, bool) override
    {
        Played = fileName;
        Playing = true;
        return S_OK;
    }
    HRESULT Stop() override
    {
        Playing = false;
        return S_OK;
    }
    bool IsPlaying() override { return Playing; }

    TPlaybackProgressEvent OnProgress;
    QString Played;
    bool Playing = false;
};

class TRecorderCallsServices final : public TNeutralCallsServices
{
public:
    QString GetServiceName(const TGroupId& id) const override { return QStringLiteral("G%1").arg(IdToInt64(id)); }
};

// An open centre with the user's Inbox, a recorder on fake devices.
class TCaptureVMInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousCalls = SetCallsServices(&FCalls);
        FDir = std::make_unique<QTemporaryDir>(TestTempRoot() + "/vm-recorder-XXXXXX");
        ASSERT_TRUE(FDir->isValid());
        FEnvironment.TempFolder = FDir->filePath("temp/");
        QDir().mkpath(FEnvironment.TempFolder);
        QDir().mkpath(FDir->filePath("storage"));
        FEnvironment.Prefs.SetStorageFileName(FDir->filePath("storage"));
        FEnvironment.Connected = true;
        FEnvironment.Allowed = true;
        FPrevious = SetVMCenterEnvironment(&FEnvironment);
        TVM_Center::Instance().Open();
        Vmclient_user user{};
        user.limitMsgLen_ = 90;
        Vmclient_init_resp answer{};
        answer.clientType_ = VMCT_Client;
        answer.ok_ = UMRT_ok;
        answer.user_ = {1, &user};
        TVM_Center::Instance().OnInitAnswerReceived(answer);
        FPreviousRunner = SetMessageDialogRunner(
            [this](const QString& text, TMsgDlgType, TMsgDlgButtons)
            {
                FErrors << text;
                return 1;
            });
        auto capture = std::make_unique<TRecorderFakeCapture>();
        auto playback = std::make_unique<TRecorderFakePlayback>();
        FCapture = capture.get();
        FPlayback = playback.get();
        FFrame = std::make_unique<TCaptureVMInterface>(nullptr, std::move(capture), std::move(playback));
    }
    void TearDown() override
    {
        FFrame.reset();
        SetMessageDialogRunner(std::move(FPreviousRunner));
        TVM_Center::Instance().Close();
        SingletonRegistryFinalize();
        SetVMCenterEnvironment(FPrevious);
        SetCallsServices(FPreviousCalls);
    }
    QStringList TempFiles() const { return QDir(FEnvironment.TempFolder).entryList(QDir::Files); }

    std::unique_ptr<QTemporaryDir> FDir;
    TCenterTestEnvironment FEnvironment;
    IVM_CenterEnvironment* FPrevious = nullptr;
    TRecorderCallsServices FCalls;
    ICallsServices* FPreviousCalls = nullptr;
    TMessageDialogRunner FPreviousRunner;
    QStringList FErrors;
    TRecorderFakeCapture* FCapture = nullptr;
    TRecorderFakePlayback* FPlayback = nullptr;
    std::unique_ptr<TCaptureVMInterface> FFrame;
};

TEST_F(TCaptureVMInterfaceTest, RecordStopPlayAndCloseMoveThroughTheControls)
{
    FFrame->Setup(cvmNewMessage, {{QVE_GROUP, Int64ToId(5)}}, {}, GetNullGroupId());
    EXPECT_EQ(FFrame->CaptureInterface()->Title(), "G5");
    EXPECT_EQ(FFrame->SbTo()->toolTip(), "Send to...");
    EXPECT_FALSE(FFrame->VMPlayText()->isEnabled());
    EXPECT_FALSE(FFrame->SendVMText()->isEnabled());

    FFrame->Record();
    EXPECT_EQ(FCapture->MaxSeconds, 90u);
    ASSERT_FALSE(FFrame->RecordingFile().isEmpty());
    EXPECT_TRUE(FFrame->VMRecordText()->isHidden());
    EXPECT_FALSE(FFrame->VMStopText()->isHidden());
    EXPECT_FALSE(FFrame->VMPlayText()->isEnabled());
    FCapture->OnProgress(FCapture, 0, 0);

    FFrame->Stop();
    EXPECT_FALSE(FFrame->VMRecordText()->isHidden());
    EXPECT_TRUE(FFrame->VMStopText()->isHidden());
    EXPECT_TRUE(FFrame->VMPlayText()->isEnabled());
    EXPECT_TRUE(FFrame->SendVMText()->isEnabled());

    FFrame->Play();
    EXPECT_EQ(FPlayback->Played, FFrame->RecordingFile());
    EXPECT_FALSE(FFrame->VMPlayText()->isEnabled());
    FPlayback->Playing = false;
    FPlayback->OnProgress(FPlayback, 2, 0);
    EXPECT_TRUE(FFrame->VMPlayText()->isEnabled());

    // A new recording replaces the old one; Close deletes it.
    const QString first = FFrame->RecordingFile();
    FFrame->Record();
    EXPECT_FALSE(QFile::exists(first));
    const QString second = FFrame->RecordingFile();
    FFrame->SbCancel()->click();
    EXPECT_TRUE(FFrame->RecordingFile().isEmpty());
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
    EXPECT_TRUE(FErrors.isEmpty());
}

// The machine's capture devices as the sound library lists them; only the
// list is asked for here.
class TListedCaptureDevices final : public ISoundLibrary
{
public:
    explicit TListedCaptureDevices(std::vector<std::string> names) : FNames(std::move(names))
    {
        FPrevious = SetSoundLibrary(this);
    }
    ~TListedCaptureDevices() { SetSoundLibrary(FPrevious); }

    HRESULT EnumerateCaptureDevices(LPDSENUMCALLBACKA callback, LPVOID context) override
    {
        for (size_t i = 0; i < FNames.size(); ++i)
        {
            GUID guid{};
            guid.Data1 = static_cast<uint32_t>(i + 1);
            if (callback(&guid, FNames[i].c_str(), "", context) == FALSE)
                break;
        }
        return S_OK;
    }
    HRESULT IsFormatSupported(LPGUID, LPWAVEFORMATEX) override { return E_FAIL; }
    HRESULT InitCaptureSound(LPGUID) override { return E_FAIL; }
    void SetCaptureFormat(LPWAVEFORMATEX) override {}
    HRESULT StartRecord(const char*) override { return E_FAIL; }
    HANDLE GetCaptureNotificationEvent() override { return nullptr; }
    LONG GetCapturedDataPeak() override { return 0; }
    HRESULT RecordCapturedData() override { return E_FAIL; }
    HRESULT StopRecord() override { return E_FAIL; }
    HRESULT FiniCaptureSound() override { return S_OK; }
    HRESULT InitPlaybackSound(HWND, DWORD, WORD, DWORD, WORD) override { return E_FAIL; }
    HRESULT FiniPlaybackSound() override { return S_OK; }
    HANDLE GetPlaybackNotificationEvent() override { return nullptr; }
    HRESULT OpenWaveFile(const char*) override { return E_FAIL; }
    HRESULT StartPlaying(BYTE) override { return E_FAIL; }
    HRESULT StopPlaying() override { return S_OK; }
    BOOL IsDone() override { return TRUE; }
    HRESULT HandlePlaybackNotification(BYTE) override { return S_OK; }
    HRESULT SetPlaybackVolume(LONG) override { return S_OK; }

private:
    std::vector<std::string> FNames;
    ISoundLibrary* FPrevious = nullptr;
};

TEST_F(TCaptureVMInterfaceTest, ABusyCaptureDeviceIsReportedAndLeavesNoRecording)
{
    FFrame->Setup(cvmForward, {{QVE_GROUP, Int64ToId(5)}}, {{1, 2}}, GetNullGroupId());
    EXPECT_EQ(FFrame->SbTo()->toolTip(), "Forward to...");
    EXPECT_TRUE(FFrame->SendVMText()->isEnabled());
    FCapture->Refuse = true;
    const struct
    {
        std::vector<std::string> devices;
        const char* error;
    } cases[] = {
        {{"USB Headset", "Webcam"},
         "Unable to open sound capture device (USB Headset). It might be opened by another application."},
        {{}, "No sound capture device was found. Connect a microphone to record."},
    };
    for (const auto& c : cases)
    {
        const TListedCaptureDevices devices(c.devices);
        FErrors.clear();
        FFrame->Record();
        EXPECT_TRUE(FFrame->RecordingFile().isEmpty());
        ASSERT_EQ(FErrors.size(), 1);
        EXPECT_EQ(FErrors[0], QString::fromUtf8(c.error));
        EXPECT_TRUE(TempFiles().isEmpty()) << TempFiles().join(", ").toStdString();
    }
}

// Whether the button shows the picture.
bool ShowsPicture(const QToolButton* button, const QImage* picture)
{
    if (picture == nullptr || picture->isNull())
        return false;
    const QImage shown = button->icon().pixmap(picture->size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return shown == picture->convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST_F(TCaptureVMInterfaceTest, UrgentAndPrivateAreNeverBothDownAndShowInColourWhenDown)
{
    InitQVUserGraphicRes();
    FFrame->UpdateControls();
    EXPECT_TRUE(ShowsPicture(FFrame->SbUrgent(), GetVoicemailUrgentImage(true)));
    EXPECT_TRUE(ShowsPicture(FFrame->SbPrivate(), GetVoicemailPrivateImage(true)));
    FFrame->SbUrgent()->click();
    EXPECT_EQ(FFrame->Composer().MessageType, vmtUrgent);
    EXPECT_TRUE(ShowsPicture(FFrame->SbUrgent(), GetVoicemailUrgentImage(false)));
    FFrame->SbPrivate()->click();
    EXPECT_FALSE(FFrame->SbUrgent()->isChecked());
    EXPECT_EQ(FFrame->Composer().MessageType, vmtPrivate);
    EXPECT_TRUE(ShowsPicture(FFrame->SbUrgent(), GetVoicemailUrgentImage(true)));
    EXPECT_TRUE(ShowsPicture(FFrame->SbPrivate(), GetVoicemailPrivateImage(false)));
    FFrame->SbPrivate()->click();
    EXPECT_EQ(FFrame->Composer().MessageType, vmtNormal);
    EXPECT_TRUE(ShowsPicture(FFrame->SbPrivate(), GetVoicemailPrivateImage(true)));
    FinalizeQVUserGraphicRes();
}

TEST_F(TCaptureVMInterfaceTest, TheLookupEditsTheRecipients)
{
    FFrame->Setup(cvmReply, {}, {{1, 2}}, GetNullGroupId());
    EXPECT_EQ(FFrame->SbTo()->toolTip(), "Reply to...");
    TVMRecipientsLookup previous = SetVMRecipientsLookup(
        [](TQVEntityDynArray& recipients, const TGroupId&)
        {
            recipients.append({QVE_GROUP, Int64ToId(7)});
            return true;
        });
    FFrame->SbTo()->click();
    SetVMRecipientsLookup(std::move(previous));
    ASSERT_EQ(FFrame->Composer().Recipients.size(), 1);
    EXPECT_EQ(FFrame->CaptureInterface()->Title(), "G7");
}
} // namespace
