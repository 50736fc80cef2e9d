// Arbitrary datagrams into the RTP and RTCP receive paths of a session, and
// the read that takes them out of the receive buffer again. The first octet
// picks the path and the session's payload type.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ESL_Object_Manager.h"
#include "G729_Codec.h"
#include "KPConfigManager.h"
#include "RTP_Exception.h"
#include "RTP_Notify.h"
#include "RTP_Session.h"

namespace
{

class Quiet : public RTP_Notify
{
public:
    void OnDtmf(int) override {}
    void OnRtpStream(bool) override {}
};

struct World
{
    World()
    {
        ESL_Object_Manager::start();
        config = std::make_unique<KP::KPConfigManager>();
        codec = std::make_unique<G729_Codec>(config.get());
        static const int types[] = {0, 8, 18};
        for (int i = 0; i < 3; ++i)
        {
            RTP_SessionParams p;
            p.bind_address = 0x7F000001;
            p.payload_type = types[i];
            p.payload_size = types[i] == 18 ? 20 : 160;
            p.notify = &notify;
            p.codec = codec.get();
            p.config = config.get();
            p.cname_host = "fuzz";
            // A free port pair on loopback; nothing is ever sent to it.
            for (int port = 41000 + 2 * i; !sessions[i] && port < 65000; port += 6)
            {
                p.local_port = static_cast<ESL_UINT16>(port);
                try
                {
                    sessions[i] = std::make_unique<RTP_Session>(p);
                }
                catch (const RTP_Exception&)
                {
                }
            }
        }
    }
    Quiet notify;
    std::unique_ptr<KP::KPConfigManager> config;
    std::unique_ptr<G729_Codec> codec;
    std::unique_ptr<RTP_Session> sessions[3];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 1 || size > 2049)
        return 0;
    RTP_Session& session = *world.sessions[data[0] % 3];
    std::vector<unsigned char> datagram(data + 1, data + size);
    int length = static_cast<int>(datagram.size());
    if (data[0] & 0x80)
    {
        session.ReceiveRtcp(datagram.data(), length, 0x7F000001, 1);
        return 0;
    }
    session.Receive(datagram.data(), length, 0x7F000001, 1);
    unsigned char out[160];
    try
    {
        session.ReadPayload(out, sizeof out);
    }
    catch (const RTP_Exception&)
    {
    }
    return 0;
}
