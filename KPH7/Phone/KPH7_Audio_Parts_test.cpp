// The audio parts of the engine: a sound device lost after start-up reaches
// the user interface as system event 24, during start-up it is "NoSound".

#include "KPH7_Audio_Parts.h"

#include <gtest/gtest.h>

#include <mutex>

#include "ESL_Exception.h"
#include "Fake_Audio_Backend.h"
#include "KPH7phone.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"
#include "SystemEvent.h"

namespace
{

class SystemEvents final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        if (SystemEvent* system = dynamic_cast<SystemEvent*>(event))
        {
            std::lock_guard<std::mutex> guard(mutex);
            reasons.push_back(system->GetReason());
        }
        event->Release();
    }
    std::mutex mutex;
    std::vector<int> reasons;
};

TEST(AudioPartsTest, LostSoundDeviceIsNoSoundDuringStartUpAndEvent24Later)
{
    SystemEvents ui;
    KPH7phone phone(&ui);
    KP::AudioFailureReport report(&phone);
    Fake_Audio_Backend backend;
    TAlsaHardware hardware(backend, TAudioClock::System());
    hardware.SetFailureReport(&report);
    backend.refuse_open(-19);

    phone.SetState(KPH7phone::KPH7_START_SYSTEM_TIME);
    EXPECT_THROW(hardware.AudioConnect(true, false), ESL_Exception);
    EXPECT_TRUE(ui.reasons.empty());

    phone.SetState(KPH7phone::KPH7_IDLE);
    hardware.AudioConnect(true, false);
    ASSERT_EQ(1u, ui.reasons.size());
    EXPECT_EQ(24, ui.reasons[0]);
    EXPECT_EQ(24, KP_SR_SoundEngine_init_fail);
}

} // namespace
