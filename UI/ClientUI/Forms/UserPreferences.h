#pragma once

// TUserPreferences: the user's preferences, kept in the user's settings
// storage of the client state.
//
// Incomplete: only the load and save the client state calls are here, and
// they keep nothing yet; the fourteen sections come with the preferences
// subsystem. User-interface thread only.

class TAbstractStorage;

class TUserPreferences final
{
public:
    void LoadSettings(TAbstractStorage& storage);
    // True when saved.
    bool SaveSettings(TAbstractStorage& storage);
};
