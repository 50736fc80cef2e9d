#pragma once

// One page of the preferences dialog as an object of its own: it builds its
// controls on the page widget the dialog gives it, fills them from the
// stores, tells whether any differs from its store, writes them back when
// the dialog applies, and runs its own enabling rules. The dialog owns the
// pages and the stores they share (TPreferencesDialogState).
//
// User-interface thread only.

#include "IPC_UserData.h"

#include <functional>

class QWidget;
class IUserPreferencesViewEnvironment;
class TUserPreferences;

// What the pages of one dialog share.
struct TPreferencesDialogState
{
    explicit TPreferencesDialogState(IUserPreferencesViewEnvironment& environment);

    IUserPreferencesViewEnvironment& Environment;
    // The local sections being edited (the client state's; not owned).
    TUserPreferences& Preferences;
    // The dialog's copy of the user's record on the PBX, and whether it
    // could be read (without it the PBX-backed controls stay disabled and
    // nothing is sent).
    UserPreferences ServerPrefs{};
    bool ServerPrefsLoaded = false;
};

class TPreferencesPage
{
public:
    TPreferencesPage(TPreferencesDialogState& state, QWidget* page) : State(state), Page(page) {}
    virtual ~TPreferencesPage() = default;
    TPreferencesPage(const TPreferencesPage&) = delete;
    TPreferencesPage& operator=(const TPreferencesPage&) = delete;

    // The controls from the stores.
    virtual void Fill() = 0;
    // Some control differs from its store.
    virtual bool IsModified() const = 0;
    // The controls into the stores (the dialog saves and sends them).
    virtual void Write() = 0;
    // The page's enabling rules; the dialog runs them after every change.
    virtual void UpdateControls() {}

    // Applying, in the dialog's order: every page's PrepareApply (a
    // question or a check; false stops the apply with every store as it
    // was), then every page's Write, the local sections saved and the PBX
    // record sent, every page's Synchronise (the lists the PBX keeps beside
    // the record), the call rules saved (a save the user cancels stops the
    // apply here), every page's Applied (what goes beyond the stores on
    // this computer: the desktop's autostart entry, the colour scheme), the
    // change announced, and last every page's Finished (what must see the
    // announced preferences).
    virtual bool PrepareApply() { return true; }
    virtual void Synchronise() {}
    virtual void Applied() {}
    virtual void Finished() {}

    // The stored preferences changed (announced by any window, this
    // dialog's apply included).
    virtual void PreferencesChanged() {}
    // The language changed: what the page laid out from the screen's
    // resources (lists of fonts and the like) is made again.
    virtual void Relayout() {}

    // Set by the dialog: runs its enabling rules (and so "&Apply").
    std::function<void()> OnChanged;

protected:
    void Changed() const
    {
        if (OnChanged)
            OnChanged();
    }

    TPreferencesDialogState& State;
    QWidget* const Page;
};
