#pragma once

// The keyboard activity monitor that tells the activity monitor when a key
// was last pressed anywhere on the desktop. Its library installs itself
// with SetKeyboardActivityMonitor; until then a neutral one answers (no
// hook, no key seen). Any thread.

#include <cstdint>

class IKeyboardActivityMonitor
{
public:
    // True when the hook was installed.
    virtual bool MDLL_StartKeyboardHook() = 0;
    // True when no hook is installed or it was removed.
    virtual bool MDLL_StopKeyboardHook() = 0;
    // Tick count (ms) of the last key event; 0 until the first key.
    virtual uint32_t MDLL_GetLastKeyboardActivity() = 0;

protected:
    ~IKeyboardActivityMonitor() = default;
};

IKeyboardActivityMonitor& KeyboardActivityMonitor();
IKeyboardActivityMonitor* SetKeyboardActivityMonitor(IKeyboardActivityMonitor* monitor);
