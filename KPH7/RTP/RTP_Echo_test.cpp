// A session pointed at the media port of sipp -rtp_echo gets its own
// stream back and counts it. Skipped where sipp is missing.

#include "RTP_Session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "KPConfigManager.h"
#include "testing/RTP_Test_Support.h"

using namespace rtp_test;

namespace
{

class SippEcho
{
public:
    SippEcho(ESL_UINT16 media_port, ESL_UINT16 sip_port)
    {
        if (system("command -v sipp >/dev/null 2>&1") != 0)
            return;
        std::string mp = std::to_string(media_port), p = std::to_string(sip_port);
        pid_ = fork();
        if (pid_ == 0)
        {
            int null = open("/dev/null", O_RDWR); // its screen is of no use here
            dup2(null, 1);
            dup2(null, 2);
            execlp("sipp", "sipp", "-sn", "uas", "-rtp_echo", "-mp", mp.c_str(), "-p", p.c_str(), "-i",
                   "127.0.0.1", "-nostdin", "-timeout", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~SippEcho()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST(RTPEcho, OwnStreamComesBackFromSipp)
{
    ESL_UINT16 media = FreePortPair();
    ESL_UINT16 sip = FreePortPair();
    SippEcho sipp(media, sip);
    if (!sipp.Running())
        GTEST_SKIP() << "no sipp";
    KP::KPConfigManager config;
    RecordingNotify notify;
    RTP_SessionParams p;
    p.local_port = FreePortPair();
    p.remote_address = kLoopback;
    p.remote_port = media;
    p.notify = &notify;
    p.first_seq = 100;
    p.ssrc = 0x5150;
    p.bind_address = kLoopback;
    p.config = &config;
    p.cname_host = "host";
    RTP_Session session(p);
    unsigned char frame[160];
    memset(frame, 0x42, sizeof frame);
    // sipp may still be starting: the first packets can go unanswered.
    for (int i = 0; i < 500 && session.Receiver().Stats().received() < 5; ++i)
    {
        session.WritePayload(frame, 160);
        Drain(session, 20);
    }
    EXPECT_GE(session.Receiver().Stats().received(), 5u);
    EXPECT_EQ(0x5150u, session.Receiver().RemoteSsrc()) << "its own stream";
    EXPECT_EQ((std::vector<bool>{true}), notify.streams);
    unsigned char out[160];
    ASSERT_EQ(160, session.ReadPayload(out, 160));
    EXPECT_EQ(0x42, out[0]);
}

} // namespace
