#pragma once

// The engine's audio parts over the media path's process-wide objects: the
// audio manager (TAudioM), the hardware driver (THardware, over ALSA) and
// the audio thread (TAudio). Whoever composes the engine's parts takes
// these three from here. The hardware reports a sound device lost after
// start-up as system event 24 through the main phone object; during
// start-up the loss is the "NoSound" error of AudioConnect.

#include "KPEngineParts.h"
#include "THardware.h"

class KPH7phone;

namespace KP
{

// The main phone object's side of a lost sound device.
class AudioFailureReport final : public TAudioFailureReport
{
public:
    // phone: null for the engine run's main phone object, asked anew each
    // time (one per run).
    explicit AudioFailureReport(KPH7phone* phone = nullptr) : phone_(phone) {}
    // The phone has reached its idle state.
    bool EngineStarted() override;
    void ReportAudioFailure() override;

private:
    KPH7phone& phone();
    KPH7phone* phone_;
};

struct AudioParts
{
    IAudioManager* audio_manager;
    IAudioHardware* audio_hardware;
    IAudioThread* audio_thread;
};

// Made on first use, never destroyed (engine threads may still ask).
const AudioParts& EngineAudioParts();

} // namespace KP
