#include "TAudioM_Links.h"

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "KP_Debug_Groups.h"
#include "KPConfigManager.h"
#include "KP_RTPManager.h"
#include "TAecLink.h"
#include "TAudio.h"
#include "THardware.h"

TAudioMEngineLinks::TAudioMEngineLinks(TAudio& audio, TAbstractHardware& hardware, KP::RTPManager& rtp)
    : KP::KLog(KP::GetDebugGroup(KP::DG_am)), audio_(audio), hardware_(hardware), rtp_(rtp)
{
}

bool TAudioMEngineLinks::CodecRead(unsigned char* frame) { return audio_.Read(frame) == kAudioFrame; }

bool TAudioMEngineLinks::CodecWrite(const unsigned char* frame) { return audio_.Write(frame); }

bool TAudioMEngineLinks::RtpRead(int id, unsigned char* frame) { return rtp_.ReadPayload(id, frame, kAudioFrame); }

bool TAudioMEngineLinks::RtpWrite(int id, const unsigned char* frame)
{
    return rtp_.WritePayload(id, frame, kAudioFrame);
}

void TAudioMEngineLinks::RtpReceive() { rtp_.ReceiveForFrame(); }

void TAudioMEngineLinks::RtpReceiveEnded() { rtp_.EndFrameReceives(); }

void TAudioMEngineLinks::AudioConnect(bool on, bool rate_adaptation)
{
    try
    {
        hardware_.AudioConnect(on, rate_adaptation);
    }
    catch (const ESL_Exception& e)
    {
        error("AudioConnect: %s\n", e.what());
    }
}

int TAudioMEngineLinks::GetAudioPath() { return hardware_.GetAudioPath(); }

int TAudioMEngineLinks::GetCodecVol() { return hardware_.GetCodecVol(); }

void TAudioMEngineLinks::AecProcess(unsigned char* microphone, unsigned char* far_end)
{
    ESL_Singleton<TAecLink>::instance()->Process(microphone, far_end);
}

namespace
{

// The engine's links over the process-wide audio thread and hardware.
struct EngineLinks
{
    EngineLinks() : links(*TAudio::Instance(), *THardware::Instance()->Get(), *KP::GetRTPManager()) {}
    TAudioMEngineLinks links;
};

} // namespace

TAudioM::TAudioM()
    : TAudioM(*ESL_Singleton<TToneBank>::instance(), *ESL_Singleton<TMixer>::instance(),
              ESL_Singleton<EngineLinks>::instance()->links)
{
    AttachConfiguration(KP::KPConfigManager::Instance());
}
