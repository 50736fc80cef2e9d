#include "ESL_Spin_Lock.h"

#include "ESL_Assert.h"
#include "ESL_OS.h"

void ESL_Spin_Lock::acquire()
{
    // `__` is the word as read once; the check's text names it so.
    const ESL_UINT32 word = __atomic_load_n(&word_, __ATOMIC_RELAXED);
    if (!(word == 0 || word == 1))
    {
        // A word that is neither free nor held was overwritten: spinning on
        // it would never end, and what overwrote it may overwrite more.
        if (ESL_Assertion_Failed(__FILE__, __LINE__, "!__ || __ == 1"))
            ESL_Debug_Break();
        ESL_Memory_Check_Failed(__FILE__, __LINE__, "!__ || __ == 1");
    }
    while (ESL_Atomic_Exchange(&word_, ESL_UINT32(1)) != 0)
        ESL_OS::sleep(0);
}

void ESL_Spin_Lock::release()
{
    __atomic_store_n(&word_, ESL_UINT32(0), __ATOMIC_RELEASE);
}
