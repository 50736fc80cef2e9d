/*
 * Asks KeyboardActivityMonitor() for the monitor anew on each call and keeps no reference to it
 * between calls.
 */
#include "MonitorDLL.h"

#include "INeighbourKeyboardMonitor.h"

bool MDLL_StartKeyboardHook()
{
    return KeyboardActivityMonitor().MDLL_StartKeyboardHook();
}

bool MDLL_StopKeyboardHook()
{
    return KeyboardActivityMonitor().MDLL_StopKeyboardHook();
}

uint32_t MDLL_GetLastKeyboardActivity()
{
    return KeyboardActivityMonitor().MDLL_GetLastKeyboardActivity();
}
