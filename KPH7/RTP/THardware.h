#pragma once

// The hardware layer under the audio thread: the engine's mu-law frames to
// and from the sound card, whose clocks may drift from the nominal 8000
// samples a second. THardware (one per process) holds the implementation,
// TAbstractHardware is its interface, TAlsaHardware the one over the audio
// device layer (ALSA in the product, a fake in tests).
//
// Threads: the audio manager switches the devices on and off from the
// thread that changes a route; the audio thread records and plays. Device
// calls are serialised on the hardware's monitor. Lock order: the audio
// manager's monitor, then the audio thread's mutex, then this monitor.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "ESL_Config.h"
#include "KP_Log.h"
#include "KP_Monitor.h"
#include "TToneBank.h"
#include "qvplatform/win_types.h"

class Audio_Backend;
class DSCaptureBuffer;
class SoundStream;

// The high-resolution clock of the audio path, in microseconds from an
// arbitrary start. Tests install their own.
class TAudioClock
{
public:
    virtual ~TAudioClock() = default;
    virtual int64_t Microseconds() = 0;
    // The monotonic clock.
    static TAudioClock& System();
};

class TAbstractHardware : public KP::Monitor
{
public:
    ~TAbstractHardware() override = default;
    virtual void SelectCodec(int path) = 0;
    // 3 after the playback ran dry, else 0.
    virtual int GetPlayStatus() = 0;
    virtual int GetRecordStatus() = 0;
    // count mu-law bytes to the speaker; the bytes handed to the device.
    virtual int PlayPacket(const unsigned char* bytes, int count) = 0;
    // Up to count captured mu-law bytes; the number delivered.
    virtual int RecordPacket(unsigned char* buffer, int count) = 0;
    virtual void StartPath() = 0;
    // Devices on or off; rate adaptation follows the sound card's clocks.
    // Throws ESL_Exception "NoSound" when playback cannot be had during
    // start-up.
    virtual void AudioConnect(bool on, bool rate_adaptation) = 0;
    // 0 handset, 1 headset, 2 speaker, 3 idle.
    virtual void SetAudioPath(int path) = 0;
    // device 0-4, volume 0-20.
    virtual void CodecVol(int device, int volume) = 0;
    virtual int GetAudioPath() = 0;
    virtual ESL_INT32 GetCodecVol() = 0;
    virtual ESL_INT16 GetOutputLevel() { return 0; }
    virtual bool QueryPathOption() = 0;
    virtual ESL_INT32 GetAecCoefficient(int) { return 0; }
    // An auto-reset event the hardware sets whenever another frame of
    // captured audio can be recorded, so the audio thread sleeps until
    // then; null when the hardware has none (the thread then polls).
    virtual HANDLE RecordEvent() { return nullptr; }
    // Hardware whose capture clock sets the record event at known times:
    // the next such time, which the audio thread sleeps until instead of
    // waiting on the event, and before which a record delivers nothing
    // (now when it would). None: wait on the event.
    virtual std::optional<std::chrono::steady_clock::time_point> RecordDue() { return std::nullopt; }
};

// What the hardware asks of the engine when the sound card fails after
// start-up: whether the engine has reached its idle state, and the report
// (system event 24, which the user interface shows as an audio failure).
class TAudioFailureReport
{
public:
    virtual bool EngineStarted() = 0;
    virtual void ReportAudioFailure() = 0;

protected:
    ~TAudioFailureReport() = default;
};

class TAlsaHardware final : public TAbstractHardware, public KP::KLog
{
public:
    // Not owned; each must outlive the hardware.
    TAlsaHardware(Audio_Backend& backend, TAudioClock& clock);
    ~TAlsaHardware() override;

    // Null: every failure to get playback is "NoSound".
    void SetFailureReport(TAudioFailureReport* report);
    // For a device that runs on the system's own clock (the tests' room
    // loopback): there is no drift to follow, and the adaptation's sample
    // skips and repeats would only move the echo path under the echo
    // canceller.
    void DisableRateAdaptation() { adaptable_ = false; }

    void SelectCodec(int) override {}
    int GetPlayStatus() override;
    int GetRecordStatus() override { return 0; }
    int PlayPacket(const unsigned char* bytes, int count) override;
    int RecordPacket(unsigned char* buffer, int count) override;
    void StartPath() override {}
    void AudioConnect(bool on, bool rate_adaptation) override;
    void SetAudioPath(int) override {}
    void CodecVol(int device, int volume) override;
    int GetAudioPath() override;
    ESL_INT32 GetCodecVol() override;
    ESL_INT16 GetOutputLevel() override;
    bool QueryPathOption() override { return false; }
    HANDLE RecordEvent() override { return record_event_; }
    std::optional<std::chrono::steady_clock::time_point> RecordDue() override;

    // What the adaptation did since the devices were switched on, and the
    // measured rates (0 until one was accepted).
    struct Adaptation
    {
        int rx_dropped = 0;
        int rx_added = 0;
        int tx_skipped = 0;
        int tx_added = 0;
        ESL_INT32 rx_rate = 0;
        ESL_INT32 tx_rate = 0;
    };
    Adaptation GetAdaptation();

private:
    struct Fifo
    {
        unsigned char bytes[640];
        int write = 0;
        int read = 0;
        int size = 0;
        bool push(unsigned char b);
        unsigned char pop();
        void clear() { write = read = size = 0; }
    };
    struct RateTimer
    {
        int64_t start = 0;
        int64_t samples = 0;
        ESL_INT32 rate = 8000;
        bool valid = false;
    };

    void open_devices();
    void close_devices();
    // Stereo 16-bit of count mu-law bytes to the stream, one chunk a write.
    int send_to_stream(const unsigned char* bytes, int count);
    void measure(RateTimer& timer, const char* direction, int64_t now);
    // The time since the first log line of the transfers, for their debug
    // lines: read only when those are written.
    void time_of_day(unsigned& seconds, unsigned& milliseconds);
    bool debugging() const { return group() && group()->accepts(4); }

    Audio_Backend& backend_;
    TAudioClock& clock_;
    TAudioFailureReport* failure_ = nullptr;

    ESL_INT32 volume_[5] = {9, 9, 9, 9, 9};
    ESL_INT32 device_ = 2;
    int64_t received_bytes_ = 0;
    ESL_INT32 rx_counter_ = 0;
    int64_t played_bytes_ = 0;
    ESL_INT32 tx_counter_ = 0;
    unsigned char capture_[640];  // mu-law, up to 80 ms read at once
    int capture_count_ = 0;
    int capture_position_ = 0;
    Fifo fifo_;
    RateTimer rx_;
    RateTimer tx_;
    bool adaptation_ = false;
    bool adaptable_ = true;
    Adaptation counts_;

    HANDLE record_event_ = nullptr; // set by the capture stream, per frame
    std::unique_ptr<DSCaptureBuffer> capture_buffer_;
    bool capturing_ = false;
    std::unique_ptr<SoundStream> stream_;
    bool connected_ = false;
    bool underflow_ = false;
    unsigned char silence_[kAudioFrame];
    int64_t first_time_ = -1;
};

// The process-wide holder of the implementation.
class THardware final
{
public:
    THardware();
    ~THardware();

    // Creates the implementation over ALSA, once ("Hardware driver
    // started ...").
    void Start();
    // Tests and the engine's start-up: this implementation instead (owned).
    void Install(std::unique_ptr<TAbstractHardware> implementation);
    // The implementation; null before Start.
    TAbstractHardware* Get() const { return implementation_.get(); }

    static THardware* Instance();

    THardware(const THardware&) = delete;
    THardware& operator=(const THardware&) = delete;

private:
    std::unique_ptr<Audio_Backend> backend_;
    std::unique_ptr<TAbstractHardware> implementation_;
};
