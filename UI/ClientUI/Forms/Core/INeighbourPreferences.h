#pragma once

// What the client core and the main window use of the preferences dialog,
// the event sounds and the call rules. The preferences subsystem installs
// its implementation with SetPreferencesServices; until then a neutral one
// answers (no dialog, the default beep). User-interface thread only.

#include <QString>

class IPreferencesServices
{
public:
    // Plays the file asynchronously when it exists, else the default beep.
    virtual void PlaySoundFile(const QString& fileName) = 0;
    // The sound manager's once-a-second tick.
    virtual void SoundsTick() = 0;
    // Page 0 as it was, 1 to 14 a given page (9: call-handling rules).
    virtual void ShowUserPreferences(int page) = 0;

protected:
    ~IPreferencesServices() = default;
};

IPreferencesServices& PreferencesServices();
IPreferencesServices* SetPreferencesServices(IPreferencesServices* services);
