#include "SoundCapture.h"

#include "DirectSoundTools.h"
#include "QtTestApplication.h"
#include "SoundLibrary.h"

#include "qvplatform/win_kernel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The library's sound object as a test drives it: the test signals the
// notification events; every call is logged.
class TFakeSoundLibrary final : public ISoundLibrary
{
public:
    TFakeSoundLibrary()
        : CaptureEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
          PlaybackEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
    }
    ~TFakeSoundLibrary()
    {
        CloseHandle(CaptureEvent);
        CloseHandle(PlaybackEvent);
    }

    HRESULT EnumerateCaptureDevices(LPDSENUMCALLBACKA callback, LPVOID context) override
    {
        Log("Enumerate");
        if (callback(nullptr, "Primary Sound Capture Driver", "", context) == FALSE)
            return S_OK;
        for (int i = 0; i < Devices; ++i)
        {
            GUID guid{};
            guid.Data1 = static_cast<uint32_t>(i + 1);
            const std::string name = "Microphone " + std::to_string(i + 1);
            if (callback(&guid, name.c_str(), "", context) == FALSE)
                break;
        }
        return S_OK;
    }
    HRESULT IsFormatSupported(LPGUID device, LPWAVEFORMATEX format) override
    {
        Log("IsFormatSupported " + std::to_string(device->Data1) + " " +
            std::to_string(format->nSamplesPerSec) + "/" + std::to_string(format->wBitsPerSample) +
            "/" + std::to_string(format->nBlockAlign) + "/" +
            std::to_string(format->nAvgBytesPerSec));
        return S_OK;
    }
    HRESULT InitCaptureSound(LPGUID device) override
    {
        Log("InitCaptureSound " + std::to_string(device->Data1));
        return S_OK;
    }
    void SetCaptureFormat(LPWAVEFORMATEX) override { Log("SetCaptureFormat"); }
    HRESULT StartRecord(const char*) override { return Log("StartRecord"), S_OK; }
    HANDLE GetCaptureNotificationEvent() override { return CaptureEvent; }
    LONG GetCapturedDataPeak() override { return Peak; }
    HRESULT RecordCapturedData() override
    {
        Log("RecordCapturedData");
        return S_OK;
    }
    HRESULT StopRecord() override { return Log("StopRecord"), StopRecordResult; }
    HRESULT FiniCaptureSound() override { return Log("FiniCaptureSound"), S_OK; }

    HRESULT InitPlaybackSound(HWND, DWORD level, WORD channels, DWORD rate, WORD bits) override
    {
        Log("InitPlaybackSound " + std::to_string(level) + " " + std::to_string(channels) + " " +
            std::to_string(rate) + " " + std::to_string(bits));
        return S_OK;
    }
    HRESULT FiniPlaybackSound() override { return Log("FiniPlaybackSound"), S_OK; }
    HANDLE GetPlaybackNotificationEvent() override { return PlaybackEvent; }
    HRESULT OpenWaveFile(const char* file) override
    {
        Log("OpenWaveFile");
        return QFileInfo::exists(QString::fromUtf8(file)) ? S_OK : E_FAIL;
    }
    HRESULT StartPlaying(BYTE repeat) override
    {
        return Log("StartPlaying " + std::to_string(repeat)), S_OK;
    }
    HRESULT StopPlaying() override { return Log("StopPlaying"), S_OK; }
    BOOL IsDone() override { return Done.load() ? TRUE : FALSE; }
    HRESULT HandlePlaybackNotification(BYTE) override { return Log("Refill"), S_OK; }
    HRESULT SetPlaybackVolume(LONG) override { return S_OK; }

    void Log(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FCalls.push_back(line);
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FCalls;
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FCalls.clear();
    }

    HANDLE CaptureEvent;
    HANDLE PlaybackEvent;
    int Devices = 1;
    std::atomic<LONG> Peak{1234};
    std::atomic<bool> Done{false};
    HRESULT StopRecordResult = S_FALSE;

private:
    std::mutex FMutex;
    std::vector<std::string> FCalls;
};

// Waits, handling events, until the condition holds; bounded.
template <class TCondition> bool HandleEventsUntil(TCondition condition)
{
    QDeadlineTimer deadline(10000);
    while (!condition())
    {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class TSoundCaptureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        FPreviousLibrary = SetSoundLibrary(&Library);
        FPreviousClock = SetSoundClock([this] { return NowMs.load(); });
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        SetSoundClock(std::move(FPreviousClock));
        SetSoundLibrary(FPreviousLibrary);
    }
    QString File(const char* name) const { return FDir.filePath(name); }

    TFakeSoundLibrary Library;
    std::atomic<int64_t> NowMs{5000};
    QTemporaryDir FDir{TestTempRoot() + "/sound-capture-XXXXXX"};

private:
    ISoundLibrary* FPreviousLibrary = nullptr;
    TSoundClock FPreviousClock;
};

TEST_F(TSoundCaptureTest, WithoutACaptureDeviceStartFailsWithNotImplementedAndNoWorkerRuns)
{
    Library.Devices = 0;
    TCapture capture;
    EXPECT_EQ(capture.Start(File("rec.wav"), 60, 7), E_NOTIMPL);
    EXPECT_FALSE(capture.HasWorker());
    EXPECT_FALSE(capture.IsRecording());
    EXPECT_EQ(GetCaptureDeviceName(), QString());
    const std::vector<std::string> calls = Library.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "StartRecord"), 0);
}

TEST_F(TSoundCaptureTest, TheFirstDeviceWithAnIdIsOpenedInTheOneFormat)
{
    Library.Devices = 2;
    EXPECT_EQ(GetCaptureDeviceName(), QStringLiteral("Microphone 1"));
    Library.ClearCalls();
    EXPECT_EQ(InitCaptureDevice(), S_OK);
    EXPECT_EQ(Library.Calls(), (std::vector<std::string>{"Enumerate", "InitCaptureSound 1",
                                                         "IsFormatSupported 1 8000/16/2/16000",
                                                         "SetCaptureFormat"}));
    InitSoundPlayback(nullptr);
    EXPECT_EQ(Library.Calls().back(), "InitPlaybackSound 2 1 8000 16");
}

TEST_F(TSoundCaptureTest, ARecordingStopsItselfAtTheFirstBlockPastItsLimit)
{
    TCapture capture;
    std::vector<int> states;
    capture.SetOnProgress(
        [&](ICapture* sender, uint8_t state, int tag)
        {
            EXPECT_EQ(sender, &capture);
            EXPECT_EQ(tag, 7);
            states.push_back(state);
        });
    ASSERT_EQ(capture.Start(File("rec.wav"), 1200, 7), S_OK);
    EXPECT_TRUE(capture.IsRecording());

    NowMs += 1199999; // just under 20 minutes
    SetEvent(Library.CaptureEvent);
    ASSERT_TRUE(HandleEventsUntil([&] { return states.size() == 1; }));
    EXPECT_TRUE(capture.IsRecording());
    EXPECT_EQ(capture.GetPeak(), 1234);

    NowMs += 1;
    Library.Peak = 99;
    SetEvent(Library.CaptureEvent);
    ASSERT_TRUE(HandleEventsUntil([&] { return states.size() == 3; }));
    EXPECT_EQ(states, (std::vector<int>{0, 0, 1}));
    EXPECT_FALSE(capture.IsRecording());
    EXPECT_FALSE(capture.HasWorker());
    EXPECT_EQ(capture.GetPeak(), 99);
    EXPECT_NEAR(capture.GetElapsed() * 24 * 3600, 1200.0, 0.001);
    const std::vector<std::string> calls = Library.Calls();
    EXPECT_EQ(calls.back(), "FiniCaptureSound");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "RecordCapturedData"), 2);
}

TEST_F(TSoundCaptureTest, StopWhenIdleStillStopsAndFinishesTheDevice)
{
    TCapture capture;
    Library.StopRecordResult = static_cast<HRESULT>(0x88780078u);
    EXPECT_EQ(capture.Stop(), Library.StopRecordResult);
    EXPECT_EQ(Library.Calls(), (std::vector<std::string>{"StopRecord", "FiniCaptureSound"}));
}

TEST_F(TSoundCaptureTest, AMissingFileFailsToPlayAndTheOwnerStillHearsTheEnd)
{
    TPlayback playback;
    std::vector<int> states;
    playback.SetOnProgress([&](IPlayback*, uint8_t state, int) { states.push_back(state); });
    EXPECT_EQ(playback.Play(File("missing.wav"), 3, false, false), E_FAIL);
    EXPECT_FALSE(playback.IsPlaying());
    EXPECT_FALSE(playback.HasWorker());
    ASSERT_TRUE(HandleEventsUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector<int>{2});
}

TEST_F(TSoundCaptureTest, PlaybackRefillsUntilTheEndAndDeletesItsFileWhenAsked)
{
    const QString file = File("play.wav");
    {
        QFile create(file);
        ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    }
    TPlayback playback;
    std::vector<int> states;
    playback.SetOnProgress([&](IPlayback*, uint8_t state, int) { states.push_back(state); });
    ASSERT_EQ(playback.Play(file, 3, false, true), S_OK);
    EXPECT_TRUE(playback.IsPlaying());
    SetEvent(Library.PlaybackEvent);
    ASSERT_TRUE(HandleEventsUntil([&] { return states.size() == 1; }));
    Library.Done = true;
    SetEvent(Library.PlaybackEvent);
    ASSERT_TRUE(HandleEventsUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (std::vector<int>{0, 2}));
    EXPECT_FALSE(playback.IsPlaying());
    EXPECT_FALSE(QFileInfo::exists(file));
    playback.Stop();
}

TEST_F(TSoundCaptureTest, AStoppedPlaybackDeletesItsFileAndAnOlderEndLeavesTheNewPlaybackPlaying)
{
    const QString first = File("first.wav"), second = File("second.wav");
    for (const QString& name : {first, second})
    {
        QFile create(name);
        ASSERT_TRUE(create.open(QIODevice::WriteOnly));
    }
    TPlayback playback;
    std::vector<int> tags;
    playback.SetOnProgress(
        [&](IPlayback*, uint8_t state, int tag)
        {
            if (state == 2)
                tags.push_back(tag);
        });
    ASSERT_EQ(playback.Play(first, 1, true, true), S_OK);
    ASSERT_EQ(playback.Play(second, 2, false, false), S_OK);
    EXPECT_FALSE(QFileInfo::exists(first)) << "the stop before the new playback deleted it";
    ASSERT_TRUE(HandleEventsUntil([&] { return tags.size() == 1; }));
    EXPECT_EQ(tags, std::vector<int>{1});
    EXPECT_TRUE(playback.IsPlaying()) << "the first playback's end is not the second's";
    playback.Stop();
    EXPECT_TRUE(QFileInfo::exists(second));
    ASSERT_TRUE(HandleEventsUntil([&] { return tags.size() == 2; }));
    EXPECT_FALSE(playback.IsPlaying());
}
} // namespace
