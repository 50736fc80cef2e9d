#pragma once

// What the configuration asks of the audio manager (TAudioM): the tone
// bank's ring types, second-call tone, key click and tone plan. The audio
// manager implements it; until one is attached (KPConfigManager::SetAudio)
// every setting is stored unchecked. Called with a section's write
// accessor held.

namespace KP
{

class KPAudioTones
{
public:
    // ring_type: 0 internal, 1 external. Each returns whether the tone bank
    // took the number.
    virtual bool SetRingType(int ring_type, int tone) = 0;
    virtual bool SetSecondCallTone(int tone) = 0;
    virtual bool SetClick(int click) = 0;
    // plan: 0 to 11, the country table's numbers.
    virtual void SetTonePlan(int plan) = 0;

protected:
    ~KPAudioTones() = default;
};

} // namespace KP
