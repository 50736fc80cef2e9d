/*
 * Checks when a page may be heard and how its audio is routed, with fake RTP and audio managers in
 * place of the real ones. The tests set the page configuration, build a receiver and compare the
 * recorded calls and log lines. The fakes are made before the receiver, whose constructor opens
 * its session on them, and so outlive it.
 */
#include "KPPageReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Debug_Groups.h"
#include "testing/SessionTestFakes.h"

namespace page_receiver_test
{

// The page settings for a test's lifetime.
class PageSettings final
{
public:
    PageSettings(int mode, const char* server)
    {
        KP::sip_configWriteAccessor sip;
        sip->page_mode = mode;
        sip->page_server_addr = server;
    }
    // Resets to mode 0 and an empty server, not to the earlier values, so two of these must not be
    // nested.
    ~PageSettings()
    {
        KP::sip_configWriteAccessor sip;
        sip->page_mode = 0;
        sip->page_server_addr = "";
    }
};

struct PageCase
{
    const char* name;
    int active_line;
    int page_mode;
    const char* server;
    int registrar_kind;
    bool handset_connected;
    std::vector<std::string> audio; // the audio manager's calls of the start
    const char* log;
};

TEST(KPPageReceiver, AStreamStartPlaysThePageOnlyWhenItMayBeHeard)
{
    // Each refused row fails just one of the receiver's checks, so its log line proves which check
    // refused it. Registrar kinds 1 and 2 are both turned away with the same message.
    const PageCase cases[] = {
        {"idle handset", 0, 0, "10.0.0.9", 0, false, {"Connect RTP:0 -> Codec:0"}, "[DIAG] Paging started."},
        {"the page replaces a call's audio with PAGE_MODE 1", 1, 1, "10.0.0.9", 0, true,
         {"ReplaceSrcByDst Codec:0 by RTP:0 0"}, "[DIAG] Paging started."},
        {"a call with PAGE_MODE 0", 2, 0, "10.0.0.9", 0, true, {}, "[WARN] Ignoring paging... There is an active call..."},
        {"no REGISTER answer yet", 0, 0, "10.0.0.9", 2, false, {}, "[WARN] Ignoring paging... Not qv9000..."},
        {"another registrar", 0, 1, "10.0.0.9", 1, false, {}, "[WARN] Ignoring paging... Not qv9000..."},
        {"no page server", 0, 0, "", 0, false, {}, "[WARN] Ignoring paging... Page server address is not specified..."},
    };
    for (const PageCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        KP::DebugLevelScope level(KP::DG_page);
        KP::DebugCapture capture;
        session_test::FakeParts parts;
        // Feeds the codec from session 7, not from the pager's 0, so that the start has to replace
        // a source instead of connecting to a free codec.
        if (c.handset_connected)
            parts.audio.Connect(KP::AP_Rtp, 7, KP::AP_Codec, 0);
        // Drops the Connect of the setup, so that only the calls made by the page start are
        // compared.
        parts.audio.calls.clear();
        PageSettings settings(c.page_mode, c.server);
        KPPageReceiver::Checks checks;
        checks.active_line = [&] { return c.active_line; };
        checks.registrar_kind = [&] { return c.registrar_kind; };
        KPPageReceiver pager(checks);
        EXPECT_EQ(parts.rtp.listeners.size(), 1u);
        EXPECT_TRUE(capture.Contains("[INFO] Pager created; id=0"));
        pager.StreamNotification(true);
        EXPECT_EQ(parts.audio.calls, c.audio);
        // The expected calls double as the expected state: a refused page routes nothing and
        // leaves the receiver stopped.
        EXPECT_EQ(pager.IsStarted(), !c.audio.empty());
        EXPECT_TRUE(capture.Contains(c.log));
    }
}

TEST(KPPageReceiver, TheStreamsEndGivesTheHandsetBackAndASecondStartRestarts)
{
    KP::DebugLevelScope level(KP::DG_page);
    KP::DebugCapture capture;
    session_test::FakeParts parts;
    PageSettings settings(1, "10.0.0.9");
    KPPageReceiver::Checks checks;
    checks.active_line = [] { return 0; };
    checks.registrar_kind = [] { return 0; };
    KPPageReceiver pager(checks);

    // A stop before any start may only warn; the list of calls at the end, which begins with a
    // Connect, shows that it routed nothing.
    pager.StreamNotification(false);
    EXPECT_TRUE(capture.Contains("[WARN] Ignore stop paging request. It's not started."));
    pager.StreamNotification(true);
    // A second start with no stop between makes StartPaging stop the first page itself, hence the
    // DiscSrc between the two Connects below.
    pager.StreamNotification(true);
    EXPECT_TRUE(capture.Contains("[INFO] Restarting paging..."));
    EXPECT_EQ(parts.audio.SourceOf(KP::AP_Codec, 0), "RTP:0");
    pager.StreamNotification(false);
    EXPECT_TRUE(capture.Contains("[DIAG] Paging stopped."));
    EXPECT_FALSE(pager.IsStarted());
    EXPECT_EQ(parts.audio.SourceOf(KP::AP_Codec, 0), "none");
    EXPECT_EQ(parts.audio.calls, (std::vector<std::string>{"Connect RTP:0 -> Codec:0", "DiscSrc RTP:0",
                                                            "Connect RTP:0 -> Codec:0", "DiscSrc RTP:0"}));
}

// The pager's RTP session goes with it: no stream notice can reach a pager
// that is gone, and the pager's port is free for the next engine start.
TEST(KPPageReceiver, ItsRtpSessionIsDeletedWithIt)
{
    session_test::FakeParts parts;
    PageSettings settings(0, "10.0.0.9");
    {
        // Empty checks make the constructor install its defaults; they are not called, as no
        // stream starts here.
        KPPageReceiver pager(KPPageReceiver::Checks{});
        EXPECT_TRUE(parts.rtp.deleted.empty());
    }
    EXPECT_EQ(parts.rtp.deleted, std::vector<int>{0});
}

} // namespace page_receiver_test
