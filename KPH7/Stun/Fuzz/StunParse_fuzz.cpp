// Arbitrary datagrams into the STUN client's decoder, as a server's (or
// anyone's) answers reach it; an accepted message is encoded again.

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "ESL_Object_Manager.h"
#include "KP_Debug_Groups.h"
#include "StunClient.h"

namespace
{

struct StunFuzzWorld
{
    StunFuzzWorld()
    {
        ESL_Object_Manager::start();
        // Refusals are logged; not for every input.
        ESL_Debug_Group* group = KP::GetDebugGroup(KP::DG_stun);
        ESL_Debug_Settings settings = group->settings();
        settings.enabled = false;
        group->set_settings(settings);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static StunFuzzWorld world;
    static KP::StunClient client;
    if (size > 16384)
        return 0;
    // An exact copy: a read beyond the datagram is one the sanitizer sees.
    std::unique_ptr<char[]> copy(new char[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        copy[i] = static_cast<char>(data[i]);
    KP::StunMessage message;
    if (client.ParseMessage(copy.get(), static_cast<int>(size), &message))
    {
        char encoded[2048];
        client.EncodeMessage(message, encoded, sizeof encoded);
    }
    return 0;
}
