#pragma once

// Tool bars whose buttons stand for presences: the presence-alert dialog's
// choice of presences, the main window's presence bar and the
// preferences' presence-bar page share them. Each button is a checkable
// action carrying its presence value in the property "Tag" (and in
// "ImageIndex"); "down" is checked. User-interface thread only.

#include "ClientPresenceCommon.h"

#include <functional>

class QAction;
class QObject;
class QToolBar;

// Button appearance: 0 pictures only, 1 pictures and captions, 2 captions
// only.
constexpr int PresenceButtonsImages = 0;
constexpr int PresenceButtonsImagesAndCaptions = 1;
constexpr int PresenceButtonsCaptions = 2;

using TPresenceButtonClick = std::function<void(QAction* button)>;
// Gives a button its look when the bar is filled (the presence picture of
// the active set for appearances with pictures).
using TPresenceBarCustomDraw = std::function<void(QToolBar* toolbar, QAction* button)>;

// The tags of the buttons that are down, tags outside 0..10 left out.
TClientPresenceSet GetPresenceToolbarSelection(const QToolBar* toolbar);
// Every button with a tag in 0..10 is down exactly when its tag is in the set.
void SetPresenceToolbarSelection(QToolBar* toolbar, TClientPresenceSet selection);

// The bar's buttons made anew, in ascending order, for the shown
// presences: captioned with the presence's text (also the hint), down when
// in the down set, exclusive when grouped (all up allowed), running the
// click handler when given, else bound to the action (TakeActionComponent
// gives the button in the action's handler). customDraw null: the default
// drawing. The old buttons are deleted later: one of them may be running.
void FillPresenceToolbar(QToolBar* toolbar, TClientPresenceSet shown, TClientPresenceSet down, int appearance,
                         bool withImages, bool grouped, QAction* action, const TPresenceButtonClick& onClick,
                         const TPresenceBarCustomDraw& customDraw = nullptr);
// Not grouped, no action.
void BuildPresenceToolbar(QToolBar* toolbar, TClientPresenceSet shown, TClientPresenceSet down, int appearance,
                          bool withImages, const TPresenceButtonClick& onClick);
// Grouped, bound to the action, the appearance the presence-bar preference
// "ButtonAppearance" holds (the caller reads it from its settings).
void BuildActionPresenceToolbar(QToolBar* toolbar, TClientPresenceSet shown, TClientPresenceSet down,
                                bool withImages, QAction* action, int appearance);
// The button that triggered the action last (its "ActionComponent"), or
// null when the action was triggered otherwise; taking it clears it.
QObject* TakeActionComponent(QAction* action);

// The shared drawing of presence buttons; its holder lives until
// FreeDefaultPresenceBarCustomDraw (the module's end).
class TDefPresenceBarCustomDrawBtnHolder final
{
public:
    void DefaultPresenceBarCustomDrawButton(QToolBar* toolbar, QAction* button) const;
};
void SetDefaultPresenceBarCustomDraw(TPresenceBarCustomDraw& handler);
void DefaultPresenceBarCustomDrawButton(QToolBar* toolbar, QAction* button);
void FreeDefaultPresenceBarCustomDraw();
