/*
 * Checks the start and close of the toolkit, its settings and its mutex, using stub services that
 * send nothing and start no timers. The running flag, services and settings are shared by the
 * whole process, so the start test closes what it opened and leaves the toolkit stopped for the
 * next one. No transaction runs here, so the stubs are compared by address but not called.
 */
#include "sdf/sdf_toolkit.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
Sdf_ty_retVal send(const Sdf_ty_s8bit*, Sdf_ty_u32bit, Sdf_st_transportAddr*, Sdf_ty_u8bit,
                   Sdf_st_error*)
{
    return Sdf_co_success;
}
Sdf_ty_bool start(Sdf_ty_u32bit, Sdf_ty_u8bit, Sdf_ty_timerHandler, Sdf_st_txnContext*,
                  Sdf_st_txnKey*, Sdf_st_error*)
{
    return Sdf_co_true;
}
Sdf_ty_bool stop(Sdf_st_txnKey*, Sdf_st_txnKey**, Sdf_st_txnContext**, Sdf_st_error*)
{
    return Sdf_co_false;
}
} // namespace

TEST(Toolkit, StartsOnceWithTheThreeServicesAndCloses)
{
    Sdf_st_error err{};
    Sdf_st_toolkitServices services{};
    // An empty services record lacks the required functions, and the failed attempt must not leave
    // the toolkit marked as running.
    EXPECT_FALSE(sdf_ivk_uaInitToolkit(&services, &err));
    EXPECT_EQ(err.errCode, Sdf_en_invalidParamError);
    services.sendToNetwork = send;
    services.startTimer = start;
    services.stopTimer = stop;
    ASSERT_TRUE(sdf_ivk_uaInitToolkit(&services, &err));
    EXPECT_TRUE(sdf_ivk_uaIsToolkitRunning());
    EXPECT_EQ(sdf_ivk_uaGetToolkitServices()->sendToNetwork, send);
    EXPECT_FALSE(sdf_ivk_uaInitToolkit(&services, &err)); // once
    sdf_ivk_uaCloseToolkit();
    EXPECT_FALSE(sdf_ivk_uaIsToolkitRunning());
    EXPECT_EQ(sdf_ivk_uaGetToolkitServices(), nullptr);
}

TEST(Toolkit, TraceLevelIsStoredAndTheOtherLevelsAreRefused)
{
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaSetTraceLevel(7, &err));
    EXPECT_EQ(sdf_ivk_uaGetTraceLevel(), 7u);
    EXPECT_FALSE(sdf_ivk_uaSetErrorLevel(2, &err));
    EXPECT_EQ(err.errCode, Sdf_en_notSupportedError);
    EXPECT_FALSE(sdf_ivk_uaSetStatsLevel(0, &err));
    // These are the counts the toolkit starts with, so other tests in the process see no change.
    ASSERT_TRUE(sdf_ivk_uaSetRetransCount(5, 9, &err));
    Sdf_ty_u32bit invite = 0, other = 0;
    sdf_ivk_uaGetRetransCount(&invite, &other);
    EXPECT_EQ(invite, 5u);
    EXPECT_EQ(other, 9u);
}

// A thread that holds the mutex may take it again; another waits.
TEST(Toolkit, MutexIsReentrant)
{
    Sdf_st_mutex mutex{};
    // A null error record is accepted by the call.
    ASSERT_TRUE(sdf_fn_uaInitMutex(&mutex, nullptr));
    sdf_fn_uaLockMutex(&mutex);
    sdf_fn_uaLockMutex(&mutex);
    bool taken = false;
    std::thread other([&] {
        sdf_fn_uaLockMutex(&mutex);
        taken = true;
        sdf_fn_uaUnlockMutex(&mutex);
    });
    sdf_fn_uaUnlockMutex(&mutex);
    // The other thread writes taken while holding the mutex, and this read happens while the main
    // thread still holds it once, so the two cannot overlap.
    EXPECT_FALSE(taken); // still held once
    sdf_fn_uaUnlockMutex(&mutex);
    // Joining needs the second unlock before it; otherwise the other thread would wait for good.
    other.join();
    EXPECT_TRUE(taken);
    sdf_fn_uaDestroyMutex(&mutex);
}
