#include "SoundCapture.h"

#include "AppNotifications.h"
#include "DirectSoundTools.h"
#include "QtWindowHost.h"
#include "SoundLibrary.h"
#include "WaveOutVolume.h"

#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

#include <QFile>

#include <chrono>
#include <mutex>

namespace
{
constexpr int64_t MsPerDay = 24 * 60 * 60 * 1000;

std::mutex SoundClockLock;
TSoundClock& InstalledSoundClock()
{
    static TSoundClock clock;
    return clock;
}

int64_t SoundNowMs()
{
    {
        std::lock_guard<std::mutex> lock(SoundClockLock);
        if (InstalledSoundClock())
            return InstalledSoundClock()();
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The low 7 bits of the state travel in WPARAM, the tag in LPARAM.
void PostSoundState(HWND target, UINT message, int state, int tag)
{
    PostMessageA(target, message, static_cast<WPARAM>(state & 0x7F), static_cast<LPARAM>(tag));
}

std::unique_ptr<TQtWindowHost> MakeSoundWindow(const char* className)
{
    return std::make_unique<TQtWindowHost>(
        TQtWindowHost::TOptions{className, "", HWND_MESSAGE, nullptr});
}

// Sets the stop event, waits for the worker, resets the event: the stop
// reaches the running worker whether or not it waits at this instant.
void StopSoundWorker(HANDLE stopEvent, std::thread& worker)
{
    SetEvent(stopEvent);
    if (worker.joinable())
        worker.join();
    ResetEvent(stopEvent);
}
} // namespace

TSoundClock SetSoundClock(TSoundClock clock)
{
    std::lock_guard<std::mutex> lock(SoundClockLock);
    TSoundClock previous = std::move(InstalledSoundClock());
    InstalledSoundClock() = std::move(clock);
    return previous;
}

// ---- workers ----------------------------------------------------------------------------------

void TCaptureThread::Execute() const
{
    ISoundLibrary& library = SoundLibrary();
    const HANDLE objects[2] = {Notification, StopEvent};
    for (;;)
    {
        const DWORD waited = WaitForMultipleObjects(2, objects, FALSE, INFINITE);
        if (waited == WAIT_OBJECT_0)
        {
            PostMessageA(Target, KM_CAPTURE_PEAK,
                         static_cast<WPARAM>(library.GetCapturedDataPeak()),
                         static_cast<LPARAM>(Tag));
            PostSoundState(Target, KM_CAPTURE_PROGRESS, 0, Tag);
            library.RecordCapturedData();
            continue;
        }
        if (waited == WAIT_OBJECT_0 + 1)
            library.StopRecord();
        break;
    }
    PostSoundState(Target, KM_CAPTURE_PROGRESS, 1, Tag);
}

void TPlaybackThread::Execute() const
{
    ISoundLibrary& library = SoundLibrary();
    const HANDLE objects[2] = {Notification, StopEvent};
    for (;;)
    {
        if (WaitForMultipleObjects(2, objects, FALSE, INFINITE) != WAIT_OBJECT_0)
            break;
        if (FAILED(library.HandlePlaybackNotification(Looped ? 1 : 0)) || library.IsDone())
            break;
        PostSoundState(Target, KM_SOUND_PROGRESS, 0, Tag);
    }
    library.StopPlaying();
    if (DeleteWhenDone)
        QFile::remove(FileName);
    PostSoundState(Target, KM_SOUND_PROGRESS, 2, Tag);
}

// ---- capture ----------------------------------------------------------------------------------

TCapture::TCapture()
    : FStopEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      FWindow(MakeSoundWindow("TCaptureWindow"))
{
    FWindow->SetHandler([this](TMessage& message) { return WindowProcedure(message); });
}

TCapture::~TCapture()
{
    // The owner stopped; a worker still running would post to a window
    // that is gone, which fails harmlessly.
    if (FWorker.joinable())
        StopSoundWorker(FStopEvent, FWorker);
    FWindow.reset();
    CloseHandle(FStopEvent);
}

HRESULT TCapture::Start(const QString& fileName, uint32_t maxSeconds, int tag)
{
    Stop();
    FMaxSeconds = maxSeconds;
    FStartTime = SoundNowMs();
    const HRESULT device = InitCaptureDevice();
    if (FAILED(device))
        return device;
    ISoundLibrary& library = SoundLibrary();
    ++FWorkersStarted;
    FWorker =
        std::thread(&TCaptureThread::Execute, TCaptureThread{library.GetCaptureNotificationEvent(),
                                                             FStopEvent, FWindow->Handle(), tag});
    const HRESULT started = library.StartRecord(fileName.toUtf8().constData());
    if (FAILED(started))
        Stop();
    else
        FRecording = true;
    return started;
}

HRESULT TCapture::Stop()
{
    ISoundLibrary& library = SoundLibrary();
    const HRESULT stopped = library.StopRecord();
    FRecording = false;
    StopSoundWorker(FStopEvent, FWorker);
    library.FiniCaptureSound();
    return stopped;
}

double TCapture::GetElapsed()
{
    return static_cast<double>(SoundNowMs() - FStartTime) / MsPerDay;
}

LRESULT TCapture::WindowProcedure(TMessage& message)
{
    if (message.Msg == KM_CAPTURE_PEAK)
    {
        FPeak = static_cast<int>(message.WParam);
        return 0;
    }
    if (message.Msg != KM_CAPTURE_PROGRESS)
        return 0;
    const auto state = static_cast<uint8_t>(message.WParam);
    const bool current = FWorkersEnded == FWorkersStarted - 1;
    if (state == 1)
        ++FWorkersEnded;
    if (FOnProgress)
        FOnProgress(this, state, static_cast<int>(message.LParam));
    if (state == 0 && current && FRecording)
    {
        const int64_t seconds = (SoundNowMs() - FStartTime) / 1000;
        if (seconds >= static_cast<int64_t>(FMaxSeconds))
            Stop();
    }
    return 0;
}

// ---- playback ---------------------------------------------------------------------------------

TPlayback::TPlayback()
    : FStopEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      FWindow(MakeSoundWindow("TPlaybackWindow"))
{
    FWindow->SetHandler([this](TMessage& message) { return WindowProcedure(message); });
}

TPlayback::~TPlayback()
{
    if (FWorker.joinable())
        StopSoundWorker(FStopEvent, FWorker);
    FWindow.reset();
    CloseHandle(FStopEvent);
}

HRESULT TPlayback::Play(const QString& fileName, int tag, bool looped, bool deleteWhenDone)
{
    Stop();
    ISoundLibrary& library = SoundLibrary();
    ++FWorkersStarted;
    FWorker =
        std::thread(&TPlaybackThread::Execute,
                    TPlaybackThread{library.GetPlaybackNotificationEvent(), FStopEvent,
                                    FWindow->Handle(), tag, looped, fileName, deleteWhenDone});
    const HRESULT opened = library.OpenWaveFile(fileName.toUtf8().constData());
    FPlaying = SUCCEEDED(opened);
    if (!FPlaying)
    {
        Stop();
        return opened;
    }
    // The library starts each file at full volume: the mapper's volume holds.
    library.SetPlaybackVolume(WaveOutVolumePercent());
    return library.StartPlaying(looped ? 1 : 0);
}

HRESULT TPlayback::Stop()
{
    const HRESULT stopped = SoundLibrary().StopPlaying();
    FPlaying = false;
    StopSoundWorker(FStopEvent, FWorker);
    return stopped;
}

LRESULT TPlayback::WindowProcedure(TMessage& message)
{
    if (message.Msg != KM_SOUND_PROGRESS)
        return 0;
    const auto state = static_cast<uint8_t>(message.WParam);
    if (state == 2 && ++FWorkersEnded == FWorkersStarted)
        FPlaying = false;
    if (FOnProgress)
        FOnProgress(this, state, static_cast<int>(message.LParam));
    return 0;
}
