#include "PreferencesSoftphonePage.h"

#include "MessageDialogs.h"
#include "UserPreferencesViewForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesSoftphonePageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

constexpr const char* SoftphonePageCodecNames[4] = {"rbG711u", "rbG711A", "rbG729A", "rbG729AB"};
} // namespace

QString SoftphoneCodecRestartQuestion()
{
    return TPreferencesSoftphonePageTexts::tr(
        "Changing Softphone codec requires restarting the Softphone.\r\nDo you want to restart the Softphone "
        "now?\r\n\r\nChoosing \"Yes\" will drop your call and apply the change\r\n\r\nChoosing \"No\" will keep "
        "your call active but you will need to rebind the QVOR to the internal Softphone to apply the "
        "change\r\n\r\nChoosing \"Cancel\" will keep your call active and will not apply the change");
}

TPreferencesSoftphonePage::TPreferencesSoftphonePage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QVBoxLayout(page);
    const QString captions[4] = {TPreferencesSoftphonePageTexts::tr("G.711 &u-law"), TPreferencesSoftphonePageTexts::tr("G.711 &A-law"),
                                 TPreferencesSoftphonePageTexts::tr("G.729A (&low bandwidth)"),
                                 TPreferencesSoftphonePageTexts::tr("G.729AB (low bandwidth, with &silence suppression)")};
    auto* group = new QButtonGroup(page);
    for (int codec = scG711u; codec <= scG729AB; ++codec)
    {
        rbCodec[codec] = new QRadioButton(captions[codec], page);
        rbCodec[codec]->setObjectName(QLatin1String(SoftphonePageCodecNames[codec]));
        group->addButton(rbCodec[codec], codec);
        layout->addWidget(rbCodec[codec]);
    }
    cbAEC = new QCheckBox(TPreferencesSoftphonePageTexts::tr("Acoustic &echo cancellation"), page);
    cbAEC->setObjectName(QStringLiteral("cbAEC"));
    layout->addWidget(cbAEC);
    layout->addStretch(1);
    // A codec the user picks is his choice, also the one shown in place of
    // an unsupported stored codec.
    QObject::connect(group, &QButtonGroup::idToggled, page, [this]() {
        FCodecStandIn = -1;
        Changed();
    });
    QObject::connect(cbAEC, &QCheckBox::toggled, page, [this]() { Changed(); });
}

TSoftphoneCodec TPreferencesSoftphonePage::ChosenCodec() const
{
    const TSoftphoneCodec stored = State.Preferences.Softphone().PreferredCodec;
    for (int codec = scG711u; codec <= scG729AB; ++codec)
        if (rbCodec[codec]->isChecked())
            return codec == FCodecStandIn ? stored : static_cast<TSoftphoneCodec>(codec);
    return stored;
}

void TPreferencesSoftphonePage::Fill()
{
    const TSoftphonePreferences& softphone = State.Preferences.Softphone();
    IUserPreferencesViewEnvironment& environment = State.Environment;
    for (int codec = scG711u; codec <= scG729AB; ++codec)
        rbCodec[codec]->setEnabled(environment.IsCodecSupported(codec));
    const int stored = softphone.PreferredCodec;
    const bool supported = environment.IsCodecSupported(stored);
    rbCodec[supported ? stored : scG711u]->setChecked(true);
    FCodecStandIn = supported ? -1 : scG711u;
    cbAEC->setChecked(softphone.AEC);
}

bool TPreferencesSoftphonePage::IsModified() const
{
    const TSoftphonePreferences& softphone = State.Preferences.Softphone();
    return softphone.PreferredCodec != ChosenCodec() || softphone.AEC != cbAEC->isChecked();
}

void TPreferencesSoftphonePage::Write()
{
    TSoftphonePreferences& softphone = State.Preferences.Softphone();
    softphone.PreferredCodec = ChosenCodec();
    softphone.AEC = cbAEC->isChecked();
}

bool TPreferencesSoftphonePage::PrepareApply()
{
    const TSoftphonePreferences& softphone = State.Preferences.Softphone();
    FAppliedCodec = softphone.PreferredCodec;
    FAppliedAEC = softphone.AEC;
    FRestart = false;
    IUserPreferencesViewEnvironment& environment = State.Environment;
    if (ChosenCodec() == softphone.PreferredCodec || !environment.SoftphoneBound())
        return true;
    if (environment.VoiceSessionCount() == 0)
    {
        FRestart = true;
        return true;
    }
    switch (AskConfirmation(SoftphoneCodecRestartQuestion(), true))
    {
    case mrYes: FRestart = true; return true;
    case mrNo: return true;
    default: return false;
    }
}

void TPreferencesSoftphonePage::Finished()
{
    const TSoftphonePreferences& softphone = State.Preferences.Softphone();
    // With the codec unchanged the softphone takes only the echo
    // cancelling, without a restart; a codec change answered No waits for
    // the next binding.
    const bool echoOnly = softphone.PreferredCodec == FAppliedCodec && softphone.AEC != FAppliedAEC;
    if (FRestart || echoOnly)
        State.Environment.ApplySoftphonePreferences();
    FRestart = false;
}
