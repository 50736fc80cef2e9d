#pragma once

// The engine's side of the toolkit for tests and the fuzz target: every
// callback answers success; the release hooks free their data with
// sdf_memfree and count how often they ran.

#include <atomic>

namespace fake_engine
{
extern std::atomic<int> appDataReleased;
extern std::atomic<int> eventContextDataReleased;
// sdf_cbk_uaNewCallReceived declines (answers failure) while set.
extern std::atomic<bool> declineNewCalls;
// How often sdf_cbk_uaFailedCallAcknowledged ran.
extern std::atomic<int> failedCallAcks;
} // namespace fake_engine
