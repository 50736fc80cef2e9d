#pragma once

// "Softphone" (shown while binding to the softphone is possible): the
// preferred codec and acoustic echo cancellation (section "Softphone").
// The G.729 codecs are offered only where the softphone supports them; a
// stored codec it does not support shows as G.711 u-law.
//
// A codec change restarts a running softphone: applying asks first when
// the user is bound to it and in a call, and Cancel stops the apply.

#include "PreferencesPage.h"

#include "UserPreferences.h"

class QCheckBox;
class QRadioButton;

class TPreferencesSoftphonePage final : public TPreferencesPage
{
public:
    TPreferencesSoftphonePage(TPreferencesDialogState& state, QWidget* page);

    void Fill() override;
    bool IsModified() const override;
    void Write() override;
    // The restart question; false on Cancel.
    bool PrepareApply() override;
    // The running softphone takes the applied preferences.
    void Finished() override;

private:
    TSoftphoneCodec ChosenCodec() const;

    QRadioButton* rbCodec[4] = {};
    QCheckBox* cbAEC = nullptr;
    // The codec shown in place of an unsupported stored one (-1: none).
    int FCodecStandIn = -1;
    // The apply restarts the softphone (answered Yes, or no call to drop).
    bool FRestart = false;
    // The codec and echo cancelling the apply started from.
    TSoftphoneCodec FAppliedCodec = scG711u;
    bool FAppliedAEC = false;
};

// "Changing Softphone codec requires restarting the Softphone. ..." with
// Yes, No and Cancel.
QString SoftphoneCodecRestartQuestion();
