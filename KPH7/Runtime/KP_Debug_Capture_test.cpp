#include "KP_Debug_Capture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <mutex>
#include <new>

#include "KP_Debug_Groups.h"
#include "KP_Log.h"

namespace
{

// A capture on a test's stack ends and an unrelated mutex takes its place.
// The race detector does not see a plain std::mutex end: had the capture's
// lock lived in its place, the detector would take the two for one mutex
// and join their lock orders into a cycle (a log line holds the debug
// device's lock while the capture takes its own; the later mutex is held
// while a log line takes the device's lock), a false report in a run of
// many tests in one process. The capture's lock lives on the heap, whose
// release the detector sees.
TEST(DebugCapture, AMutexInTheCapturesPlaceLaterIsNewToTheRaceDetector)
{
    KP::KLog log(KP::GetDebugGroup(KP::DG_Timer));
    alignas(std::max_align_t) unsigned char place[sizeof(KP::DebugCapture) + sizeof(std::mutex)];

    auto* capture = new (place) KP::DebugCapture;
    log.error("captured");
    EXPECT_TRUE(capture->Contains("captured"));
    capture->~DebugCapture();

    auto* other = new (place) std::mutex;
    {
        std::lock_guard<std::mutex> hold(*other);
        log.error("logged while another mutex is held");
    }
    other->~mutex();
}

} // namespace
