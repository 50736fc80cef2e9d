/*
 * Builds a page from a number field, a check box and a toolbar of presence buttons, and moves
 * their values to and from the agent and operator section of the shared preferences. Fill loads
 * the controls, IsModified compares them with the stored section and Write stores them. The
 * toolbar alone holds the chosen presences; the two radio buttons are derived from it by
 * ShowToolbarSelection, so code that changes the toolbar must keep them in step. Edits by the user
 * are reported through Changed.
 */
#include "PreferencesACDPage.h"

#include "PresenceToolbar.h"
#include "UserPreferences.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesACDPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

// A check box's long label, wrapped beside it: a click on the label
// toggles the box, as a click on the box's own text would.
class TACDPageBoxLabel final : public QObject
{
public:
    // The label is the parent, so the filter is deleted with it. The box is only pointed to and
    // has to live as long as the label can be clicked.
    TACDPageBoxLabel(QLabel* label, QCheckBox* box) : QObject(label), FBox(box) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Other events, other mouse buttons and clicks beside a disabled box fall through to the
        // base class, which leaves them to the label.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && FBox->isEnabled())
        {
            // Toggling emits the box's own signal, so the page hears of this click through the
            // same connection as a click on the box.
            FBox->toggle();
            FBox->setFocus();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QCheckBox* FBox;
};
} // namespace

TPreferencesACDPage::TPreferencesACDPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QGridLayout(page);
    auto* wrapUpLabel = new QLabel(TPreferencesACDPageTexts::tr("Wrap up time, seconds"), page);
    seACDWrapUpTime = new QSpinBox(page);
    seACDWrapUpTime->setObjectName(QStringLiteral("seACDWrapUpTime"));
    // The range also clamps setValue: if the section held 300, the field would show 255 and
    // IsModified would report a difference.
    seACDWrapUpTime->setRange(0, 255);
    // A text outside the range or no number is corrected on leaving.
    seACDWrapUpTime->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    wrapUpLabel->setBuddy(seACDWrapUpTime);
    cbBusyAsUser = new QCheckBox(page);
    cbBusyAsUser->setObjectName(QStringLiteral("cbBusyAsUser"));
    auto* busyLabel =
        new QLabel(TPreferencesACDPageTexts::tr("&When active on a call as an ACD agent or operator become busy as user"), page);
    busyLabel->setObjectName(QStringLiteral("lBusyAsUser"));
    busyLabel->setWordWrap(true);
    // The & in the label's text works as a shortcut only because the label has a buddy to pass it
    // to.
    busyLabel->setBuddy(cbBusyAsUser);
    new TACDPageBoxLabel(busyLabel, cbBusyAsUser);
    tbNotAvailablePresences = new QToolBar(page);
    tbNotAvailablePresences->setObjectName(QStringLiteral("tbNotAvailablePresences"));
    rbAllPresences = new QRadioButton(TPreferencesACDPageTexts::tr("&All"), page);
    rbAllPresences->setObjectName(QStringLiteral("rbAllPresences"));
    rbSelectedPresences = new QRadioButton(TPreferencesACDPageTexts::tr("&Selected"), page);
    rbSelectedPresences->setObjectName(QStringLiteral("rbSelectedPresences"));
    auto* group = new QButtonGroup(page);
    group->addButton(rbAllPresences);
    group->addButton(rbSelectedPresences);

    layout->addWidget(wrapUpLabel, 0, 0);
    layout->addWidget(seACDWrapUpTime, 0, 1);
    auto* busy = new QHBoxLayout;
    busy->addWidget(cbBusyAsUser, 0, Qt::AlignTop);
    busy->addWidget(busyLabel, 1);
    layout->addLayout(busy, 1, 0, 1, 3);
    layout->addWidget(tbNotAvailablePresences, 2, 0, 1, 3);
    layout->addWidget(rbAllPresences, 3, 0);
    layout->addWidget(rbSelectedPresences, 3, 1);
    // Row 4 is empty and column 2 is reached only by the spanning rows; they take the spare space
    // and keep the controls at the top left.
    layout->setRowStretch(4, 1);
    layout->setColumnStretch(2, 1);

    QObject::connect(seACDWrapUpTime, &QSpinBox::valueChanged, page, [this]() { Changed(); });
    QObject::connect(cbBusyAsUser, &QCheckBox::toggled, page, [this]() { Changed(); });
    // The radio buttons are connected by clicked, not toggled, because ShowToolbarSelection checks
    // them from code. With toggled, that call would run these handlers again and overwrite the
    // toolbar or report a change nobody made.
    QObject::connect(rbAllPresences, &QRadioButton::clicked, page, [this]() {
        SetPresenceToolbarSelection(tbNotAvailablePresences, NotAvailableOnPresences());
        Changed();
    });
    // This click changes no presence. The radio buttons are set again from the toolbar, so if all
    // presences are still down, "All" becomes checked again until one of them is released.
    QObject::connect(rbSelectedPresences, &QRadioButton::clicked, page, [this]() {
        ShowToolbarSelection();
        Changed();
    });
}

void TPreferencesACDPage::BuildToolbar(TClientPresenceSet down)
{
    // Pictures only, so that the six fit; each names its presence in its
    // hint.
    BuildPresenceToolbar(tbNotAvailablePresences, NotAvailableOnPresences(), down, PresenceButtonsImages, true,
                         [this](QAction*) {
                             ShowToolbarSelection();
                             Changed();
                         });
    // The radio buttons are read off the toolbar, so this has to follow the build.
    ShowToolbarSelection();
}

// The mask drops any presence this page does not offer, so the result can be compared directly
// with the full set.
TClientPresenceSet TPreferencesACDPage::ChosenPresences() const
{
    return static_cast<TClientPresenceSet>(GetPresenceToolbarSelection(tbNotAvailablePresences) &
                                           NotAvailableOnPresences());
}

void TPreferencesACDPage::ShowToolbarSelection()
{
    const bool all = ChosenPresences() == NotAvailableOnPresences();
    // A checked button of an exclusive group ignores setChecked(false). When "All" was checked and
    // no longer applies, this line does nothing and the next one, by checking "Selected", clears
    // it.
    rbAllPresences->setChecked(all);
    rbSelectedPresences->setChecked(!all);
}

void TPreferencesACDPage::Fill()
{
    const TAgentOperatorPreferences& agent = State.Preferences.AgentOperator();
    seACDWrapUpTime->setValue(agent.ACDWrapUpTime);
    cbBusyAsUser->setChecked(agent.UserIsNAWhenBusyAsAgentOperator);
    BuildToolbar(agent.NotAvailableOnUserPresences);
}

bool TPreferencesACDPage::IsModified() const
{
    const TAgentOperatorPreferences& agent = State.Preferences.AgentOperator();
    // The stored set is masked like the chosen one, since a presence without a button here must
    // not count as an edit. With an offered mask of 0111, a stored 1001 is compared as 0001.
    return agent.ACDWrapUpTime != seACDWrapUpTime->value() ||
           agent.UserIsNAWhenBusyAsAgentOperator != cbBusyAsUser->isChecked() ||
           (agent.NotAvailableOnUserPresences & NotAvailableOnPresences()) != ChosenPresences();
}

void TPreferencesACDPage::Write()
{
    TAgentOperatorPreferences& agent = State.Preferences.AgentOperator();
    agent.ACDWrapUpTime = seACDWrapUpTime->value();
    agent.UserIsNAWhenBusyAsAgentOperator = cbBusyAsUser->isChecked();
    // Only offered presences are stored, so a bit outside the mask is dropped here.
    agent.NotAvailableOnUserPresences = ChosenPresences();
}

// Resets the presence buttons, and with them the radio buttons, to the stored set; a choice not
// yet written is lost. The number field and the check box keep what the user entered.
void TPreferencesACDPage::PreferencesChanged()
{
    BuildToolbar(State.Preferences.AgentOperator().NotAvailableOnUserPresences);
}
