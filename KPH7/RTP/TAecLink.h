#pragma once

// TAecLink: the echo canceller on the audio manager's routing cycle. Each
// 20 ms frame the microphone and the frame being played pass through it
// (as two 10 ms blocks); the microphone frame comes back cleaned of the
// loudspeaker's echo. It keeps the canceller's device mode and amplitude
// coefficient in step with the hardware's current device and volume.
//
// One per process (ESL_Singleton), created by the audio thread's start-up.
// Threads: Process runs on the audio thread inside the audio manager's
// monitor and takes the link's mutex. Lock order: the audio manager's
// monitor, then this mutex, then the hardware's monitor.

#include <chrono>
#include <cstdint>
#include <mutex>

#include "Aec/AecDiagnostics.h"
#include "Aec/EchoCanceller.h"
#include "KP_Log.h"
#include "TToneBank.h"

class TAbstractHardware;

class TAecLink final : public KP::KLog, public Aec::AecDiagnostics
{
public:
    static constexpr int kTail = 64;

    // Over the process's hardware (THardware); without one the device and
    // volume read as handset and 0.
    TAecLink();
    // hardware: not owned, must outlive the link.
    explicit TAecLink(TAbstractHardware& hardware);
    ~TAecLink();

    TAecLink(const TAecLink&) = delete;
    TAecLink& operator=(const TAecLink&) = delete;

    // Cancels the echo in place: microphone becomes the cleaned signal,
    // far_end the band-limited frame for the loudspeaker. Allocates nothing.
    void Process(unsigned char microphone[kAudioFrame], unsigned char far_end[kAudioFrame]);

    // For tests: the canceller and its state.
    const Aec::EchoCanceller& Canceller() const { return canceller_; }

private:
    explicit TAecLink(TAbstractHardware* hardware);
    void DivisionError(const char* text) override;
    void read_hardware(ESL_INT32& volume, ESL_INT32& device);
    void set_mode(ESL_INT32 volume, ESL_INT32 device, const char* format);

    TAbstractHardware* hardware_;
    KP::KLog aec_log_;
    Aec::EchoCanceller canceller_;
    Aec::AecState state_;
    int16_t work_[Aec::kWorkSize(kTail * 8)];
    int16_t microphone_[kAudioFrame];
    int16_t far_end_[kAudioFrame];
    int16_t out_[kAudioFrame];
    ESL_INT32 last_volume_ = 0;
    ESL_INT32 last_device_ = 0;
    // A repeating arithmetic failure is logged at most once a second.
    std::chrono::steady_clock::time_point last_division_report_{};
    bool division_reported_ = false;
    std::mutex mutex_;
};
