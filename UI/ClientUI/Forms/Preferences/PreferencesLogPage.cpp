#include "PreferencesLogPage.h"

#include "UserPreferences.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QSpinBox>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesLogPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};
} // namespace

TPreferencesLogPage::TPreferencesLogPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QGridLayout(page);
    cbShowLog = new QCheckBox(TPreferencesLogPageTexts::tr("Show call log"), page);
    cbShowLog->setObjectName(QStringLiteral("cbShowLog"));
    cbLogDays = new QCheckBox(TPreferencesLogPageTexts::tr("Days"), page);
    cbLogDays->setObjectName(QStringLiteral("cbLogDays"));
    sbLogDays = new QSpinBox(page);
    sbLogDays->setObjectName(QStringLiteral("sbLogDays"));
    sbLogDays->setRange(1, 500);
    cbLogRecords = new QCheckBox(TPreferencesLogPageTexts::tr("Records"), page);
    cbLogRecords->setObjectName(QStringLiteral("cbLogRecords"));
    sbLogRecords = new QSpinBox(page);
    sbLogRecords->setObjectName(QStringLiteral("sbLogRecords"));
    sbLogRecords->setRange(1, 32767);
    // A text outside the range or no number is corrected on leaving.
    for (QSpinBox* box : {sbLogDays, sbLogRecords})
        box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    layout->addWidget(cbShowLog, 0, 0, 1, 2);
    layout->addWidget(cbLogDays, 1, 0);
    layout->addWidget(sbLogDays, 1, 1);
    layout->addWidget(cbLogRecords, 2, 0);
    layout->addWidget(sbLogRecords, 2, 1);
    layout->setRowStretch(3, 1);
    layout->setColumnStretch(2, 1);
    QObject::connect(cbShowLog, &QCheckBox::toggled, page, [this]() { Changed(); });
    // At least one limit stays on.
    QObject::connect(cbLogDays, &QCheckBox::toggled, page, [this](bool on) {
        if (!on && !cbLogRecords->isChecked())
            cbLogRecords->setChecked(true);
        Changed();
    });
    QObject::connect(cbLogRecords, &QCheckBox::toggled, page, [this](bool on) {
        if (!on && !cbLogDays->isChecked())
            cbLogDays->setChecked(true);
        Changed();
    });
    for (QSpinBox* box : {sbLogDays, sbLogRecords})
        QObject::connect(box, &QSpinBox::valueChanged, page, [this]() { Changed(); });
}

void TPreferencesLogPage::Fill()
{
    const TLogPreferences& log = State.Preferences.Log();
    cbShowLog->setChecked(log.Active);
    sbLogDays->setValue(log.TimeValue);
    sbLogRecords->setValue(log.CountValue);
    // Both set before either is looked at: the rule that keeps one on must
    // not see a half-filled pair.
    const QSignalBlocker days(cbLogDays);
    const QSignalBlocker records(cbLogRecords);
    cbLogDays->setChecked(log.TimeActive);
    cbLogRecords->setChecked(log.CountActive);
}

bool TPreferencesLogPage::IsModified() const
{
    const TLogPreferences& log = State.Preferences.Log();
    return log.Active != cbShowLog->isChecked() || log.TimeActive != cbLogDays->isChecked() ||
           log.TimeValue != sbLogDays->value() || log.CountActive != cbLogRecords->isChecked() ||
           log.CountValue != sbLogRecords->value();
}

void TPreferencesLogPage::Write()
{
    TLogPreferences& log = State.Preferences.Log();
    log.Active = cbShowLog->isChecked();
    log.TimeActive = cbLogDays->isChecked();
    log.TimeValue = sbLogDays->value();
    log.CountActive = cbLogRecords->isChecked();
    log.CountValue = sbLogRecords->value();
}

void TPreferencesLogPage::UpdateControls()
{
    const bool log = cbShowLog->isChecked();
    cbLogDays->setEnabled(log);
    cbLogRecords->setEnabled(log);
    sbLogDays->setEnabled(log && cbLogDays->isChecked());
    sbLogRecords->setEnabled(log && cbLogRecords->isChecked());
}
