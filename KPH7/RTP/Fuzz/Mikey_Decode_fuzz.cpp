// Arbitrary MIKEY messages into decode, as the far end's SDP brings them:
// the input is the message's octets, sent as the base64 text the SDP
// carries. The first octet picks whether this side has an offer of its own
// outstanding (then the message is read as the answer).

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Base64.h"
#include "ESL_Object_Manager.h"
#include "mikey.h"

namespace
{

struct World
{
    World() { ESL_Object_Manager::start(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1 || size > 8192)
        return 0;
    MIKEY_SA sa;
    sa.init("fuzz@127.0.0.1");
    ESL_String offer;
    if (data[0] & 1)
        sa.create_request(1, 2, offer);
    std::vector<char> text(size * 2 + 8);
    if (KP::base64_encode(data + 1, size - 1, text.data(), text.size(), 16000) != 0)
        return 0;
    if (sa.decode(text.data()) == 0 && sa.is_established())
    {
        ESL_String answer;
        sa.create_response(3, 4, answer);
    }
    return 0;
}
