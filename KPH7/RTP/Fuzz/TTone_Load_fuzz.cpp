// Arbitrary WAVE images into a tone, as the configuration hands over custom
// ring sounds, and every frame of the result read back.

#include <stddef.h>
#include <stdint.h>

#include "ESL_Object_Manager.h"
#include "KP_Debug_Groups.h"
#include "TToneBank.h"

namespace
{

struct World
{
    World()
    {
        ESL_Object_Manager::start();
        // A refused image is logged; not for every input.
        ESL_Debug_Group* group = KP::GetDebugGroup(KP::DG_ttone);
        ESL_Debug_Settings settings = group->settings();
        settings.enabled = false;
        group->set_settings(settings);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size > 1 << 20)
        return 0;
    TTone tone;
    if (!tone.LoadMemory(data, static_cast<ESL_INT32>(size)))
        return 0;
    unsigned sum = 0;
    for (ESL_INT32 n = 0; n < tone.data_length / kAudioFrame + 2; ++n)
        if (const unsigned char* frame = GetTone(tone, n))
            for (int i = 0; i < kAudioFrame; ++i)
                sum += frame[i];
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
