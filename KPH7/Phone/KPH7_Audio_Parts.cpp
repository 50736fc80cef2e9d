#include "KPH7_Audio_Parts.h"

#include "ESL_Singleton.h"
#include "KPH7phone.h"
#include "KP_Event_Names.h"
#include "TAudio.h"
#include "TAudioM.h"

namespace KP
{

KPH7phone& AudioFailureReport::phone() { return phone_ ? *phone_ : KPH7phone::Instance(); }

bool AudioFailureReport::EngineStarted() { return phone().GetState() == KPH7phone::KPH7_IDLE; }

void AudioFailureReport::ReportAudioFailure() { phone().RaiseSystemEvent(KP_SR_SoundEngine_init_fail); }

namespace
{

class AudioManagerPart final : public IAudioManager
{
public:
    void SetHeadsetAEC(bool on) override { manager()->SetHeadsetAEC(on); }
    void SetSpeakerAEC(bool on) override { manager()->SetSpeakerAEC(on); }
    bool IsAECEnabled() override { return manager()->IsAECEnabled(); }
    void ReplaceSrcByDst(int source_kind, int source_index, int destination_kind, int destination_index,
                         int milliseconds) override
    {
        manager()->ReplaceSrcByDst(source_kind, source_index, destination_kind, destination_index, milliseconds);
    }
    void UpdateState() override { manager()->UpdateState(); }
    void Shutdown() override { manager()->Stop(); }

private:
    static TAudioM* manager() { return ESL_Singleton<TAudioM>::instance(); }
};

class AudioHardwarePart final : public IAudioHardware
{
public:
    void Start() override
    {
        THardware* hardware = THardware::Instance();
        hardware->Start();
        if (TAlsaHardware* alsa = dynamic_cast<TAlsaHardware*>(hardware->Get()))
            alsa->SetFailureReport(&report_);
    }
    void AudioConnect(int connect, int argument) override
    {
        Start();
        THardware::Instance()->Get()->AudioConnect(connect != 0, argument != 0);
    }

private:
    AudioFailureReport report_;
};

class AudioThreadPart final : public IAudioThread
{
public:
    void Start() override { TAudio::Instance()->Start(); }
    void Stop() override { TAudio::Instance()->Stop(); }
};

} // namespace

const AudioParts& EngineAudioParts()
{
    static const AudioParts* parts =
        new AudioParts{new AudioManagerPart, new AudioHardwarePart, new AudioThreadPart};
    return *parts;
}

} // namespace KP
