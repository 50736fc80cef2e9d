#pragma once

// Recording into a WAV file from the first capture device, and playing WAV
// files back, over the client library's one capture and one playback
// object (SoundLibrary.h). Each object has one worker thread at a time,
// which waits on the library's notification event or the object's stop
// event and posts its progress to the object's hidden window; the window
// turns it into OnProgress on the user-interface thread. The stop event is
// the only signal to a worker: Stop sets it, waits until the worker has
// ended and resets it, so it never reaches a later worker.
//
// States of OnProgress: capture 0 one block captured, 1 the worker ended;
// playback 0 one buffer refilled, 2 playback ended. A worker's last message
// comes after Stop has returned. Destruction does not stop: owners call
// Stop first. User-interface thread, but for the workers.

#include "qvplatform/win_com.h"
#include "qvplatform/win_types.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TQtWindowHost;
struct TMessage;

class ICapture;
class IPlayback;
using TCaptureProgressEvent = std::function<void(ICapture* sender, uint8_t state, int tag)>;
using TPlaybackProgressEvent = std::function<void(IPlayback* sender, uint8_t state, int tag)>;

// Milliseconds of a steady clock, for the recording's length (tests set
// another; null restores the steady clock).
using TSoundClock = std::function<int64_t()>;
TSoundClock SetSoundClock(TSoundClock clock);

class ICapture
{
public:
    virtual ~ICapture() = default;
    virtual TCaptureProgressEvent GetOnProgress() = 0;
    virtual void SetOnProgress(TCaptureProgressEvent event) = 0;
    virtual HRESULT Start(const QString& fileName, uint32_t maxSeconds, int tag) = 0;
    virtual HRESULT Stop() = 0;
    // Since the last Start, in days.
    virtual double GetElapsed() = 0;
    virtual int GetPeak() = 0;
    virtual bool IsRecording() = 0;
};

class TCapture final : public ICapture
{
public:
    TCapture();
    ~TCapture() override;
    TCapture(const TCapture&) = delete;
    TCapture& operator=(const TCapture&) = delete;

    TCaptureProgressEvent GetOnProgress() override { return FOnProgress; }
    void SetOnProgress(TCaptureProgressEvent event) override { FOnProgress = std::move(event); }
    // Stops what runs first; with maxSeconds the recording stops itself at
    // the first block that many whole seconds after the start.
    HRESULT Start(const QString& fileName, uint32_t maxSeconds, int tag) override;
    HRESULT Stop() override;
    double GetElapsed() override;
    int GetPeak() override { return FPeak; }
    bool IsRecording() override { return FRecording; }
    bool HasWorker() const { return FWorker.joinable(); }

private:
    LRESULT WindowProcedure(TMessage& message);

    HANDLE FStopEvent = nullptr;
    std::thread FWorker;
    TCaptureProgressEvent FOnProgress;
    std::unique_ptr<TQtWindowHost> FWindow;
    uint32_t FMaxSeconds = 0;
    int64_t FStartTime = 0;
    int FPeak = 0;
    bool FRecording = false;
    // Workers started and last messages seen: messages of a worker that
    // was stopped for a new start may still be waiting in the queue, and
    // must not stop or end the new one.
    int FWorkersStarted = 0;
    int FWorkersEnded = 0;
};

class IPlayback
{
public:
    virtual ~IPlayback() = default;
    virtual TPlaybackProgressEvent GetOnProgress() = 0;
    virtual void SetOnProgress(TPlaybackProgressEvent event) = 0;
    virtual HRESULT Play(const QString& fileName, int tag, bool looped, bool deleteWhenDone) = 0;
    virtual HRESULT Stop() = 0;
    virtual bool IsPlaying() = 0;
};

class TPlayback final : public IPlayback
{
public:
    TPlayback();
    ~TPlayback() override;
    TPlayback(const TPlayback&) = delete;
    TPlayback& operator=(const TPlayback&) = delete;

    TPlaybackProgressEvent GetOnProgress() override { return FOnProgress; }
    void SetOnProgress(TPlaybackProgressEvent event) override { FOnProgress = std::move(event); }
    // Stops what plays first; a looped playback ends only with Stop; with
    // deleteWhenDone the file goes when the worker ends, also after Stop.
    HRESULT Play(const QString& fileName, int tag, bool looped, bool deleteWhenDone) override;
    HRESULT Stop() override;
    bool IsPlaying() override { return FPlaying; }
    bool HasWorker() const { return FWorker.joinable(); }

private:
    LRESULT WindowProcedure(TMessage& message);

    HANDLE FStopEvent = nullptr;
    std::thread FWorker;
    TPlaybackProgressEvent FOnProgress;
    std::unique_ptr<TQtWindowHost> FWindow;
    bool FPlaying = false;
    int FWorkersStarted = 0;
    int FWorkersEnded = 0;
};

// The workers: each runs on its own thread from its start until it sees
// the stop event (or its source ends) and posts to the target window.
struct TCaptureThread
{
    HANDLE Notification = nullptr;
    HANDLE StopEvent = nullptr;
    HWND Target = nullptr;
    int Tag = 0;
    void Execute() const;
};

struct TPlaybackThread
{
    HANDLE Notification = nullptr;
    HANDLE StopEvent = nullptr;
    HWND Target = nullptr;
    int Tag = 0;
    bool Looped = false;
    QString FileName;
    bool DeleteWhenDone = false;
    void Execute() const;
};
