// The engine's audio manager over the process-wide tone bank and mixer and
// the system links: RTP sessions through the RTP manager.

#include "ESL_Singleton.h"
#include "KP_RTPManager.h"
#include "TAudioM.h"

namespace
{

class TAudioMSystemLinks final : public TAudioMLinks
{
public:
    bool CodecRead(unsigned char*) override { return false; }
    bool CodecWrite(const unsigned char*) override { return true; }
    bool RtpRead(int id, unsigned char* frame) override
    {
        return KP::GetRTPManager()->ReadPayload(id, frame, kAudioFrame);
    }
    bool RtpWrite(int id, const unsigned char* frame) override
    {
        return KP::GetRTPManager()->WritePayload(id, frame, kAudioFrame);
    }
    void AudioConnect(bool, bool) override {}
    int GetAudioPath() override { return 2; }
    int GetCodecVol() override { return 9; }
    // The echo canceller is not part of the engine yet: the microphone
    // passes unchanged.
    void AecProcess(unsigned char*, unsigned char*) override {}
};

TAudioMLinks& system_links()
{
    static TAudioMSystemLinks links;
    return links;
}

} // namespace

TAudioM::TAudioM() : TAudioM(*ESL_Singleton<TToneBank>::instance(), *ESL_Singleton<TMixer>::instance(), system_links())
{
}
