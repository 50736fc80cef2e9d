#pragma once

// "General": the font of the program's lists and windows and the colour
// scheme (section "Appearance"), and the main window's presence tool bar
// (section "PresenceToolbarPreferences"): whether it is shown, the picture
// set, which presence buttons it offers and how they are drawn.
//
// A stored font or picture set that this computer does not have shows as
// the first one it has; until the user picks another, the stored value is
// kept (so opening the dialog is no change).

#include "PreferencesPage.h"

#include "ClientPresenceCommon.h"

#include <QString>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QRadioButton;
class QToolBar;

class TPreferencesGeneralPage final : public TPreferencesPage
{
public:
    TPreferencesGeneralPage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    void UpdateControls() override;
    // The program's colours follow the stored scheme.
    void Applied() override;
    // The font list is made again, keeping the selection.
    void Relayout() override;

private:
    void FillFontNames();
    void SelectFontName(const QString& name);
    // The tool bar's buttons made anew with the chosen set and appearance.
    void BuildToolbar(TClientPresenceSet down);
    void ShowToolbarSelection();
    void DrawToolbarButton(QToolBar* toolbar, QAction* button) const;

    // The values the controls stand for (the stored ones where a control
    // shows a stand-in or nothing).
    QString ChosenFontName() const;
    int ChosenFontSize() const;
    int ChosenColorScheme() const;
    int ChosenPresenceSet() const;
    int ChosenButtonAppearance() const;
    TClientPresenceSet ChosenButtons() const;

    QRadioButton* rbWindowsFont = nullptr;
    QRadioButton* rbThisFont = nullptr;
    QComboBox* cbFontName = nullptr;
    QComboBox* cbFontSize = nullptr;
    QComboBox* cbColorScheme = nullptr;
    QCheckBox* cbShowToolbar = nullptr;
    QComboBox* cbPresenceSet = nullptr;
    QComboBox* cbButtonAppearance = nullptr;
    QToolBar* tbPresenceButtons = nullptr;
    QRadioButton* rbShowAllButtons = nullptr;
    QRadioButton* rbShowSelectedButtons = nullptr;

    // The stand-ins shown for a stored value this computer lacks (empty,
    // -1: none).
    QString FFontStandIn;
    int FPresenceSetStandIn = -1;
};
