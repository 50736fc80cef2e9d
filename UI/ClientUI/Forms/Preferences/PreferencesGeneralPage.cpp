#include "PreferencesGeneralPage.h"

#include "PresenceToolbar.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "UserPreferences.h"
#include "UserPreferencesViewForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolBar>

namespace
{
// The dialog's translation context: its pages share it.
struct TPreferencesGeneralPageTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

const char* const GeneralPageFontSizes = "8,9,10,11,12,14,16,18,20,22,24,26,28,36,48,72";

// The scalable font families installed, each once, sorted, with the
// default font's family when it is missing.
QStringList GeneralPageFontFamilies()
{
    QStringList families;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isSmoothlyScalable(family) && !families.contains(family))
            families << family;
    const QString standard = QApplication::font().family();
    if (!standard.isEmpty() && !families.contains(standard))
        families << standard;
    families.sort(Qt::CaseInsensitive);
    return families;
}
} // namespace

TPreferencesGeneralPage::TPreferencesGeneralPage(TPreferencesDialogState& state, QWidget* page)
    : TPreferencesPage(state, page)
{
    auto* layout = new QGridLayout(page);
    rbWindowsFont = new QRadioButton(TPreferencesGeneralPageTexts::tr("Use &Windows font"), page);
    rbWindowsFont->setObjectName(QStringLiteral("rbWindowsFont"));
    rbThisFont = new QRadioButton(TPreferencesGeneralPageTexts::tr("Use &this font"), page);
    rbThisFont->setObjectName(QStringLiteral("rbThisFont"));
    auto* fonts = new QButtonGroup(page);
    fonts->addButton(rbWindowsFont);
    fonts->addButton(rbThisFont);
    cbFontName = new QComboBox(page);
    cbFontName->setObjectName(QStringLiteral("cbFontName"));
    cbFontSize = new QComboBox(page);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setEditable(true);
    cbFontSize->addItems(QString::fromLatin1(GeneralPageFontSizes).split(u','));
    cbFontSize->setCurrentIndex(-1);
    cbFontSize->setEditText(QString());
    auto* schemeLabel = new QLabel(TPreferencesGeneralPageTexts::tr("Use &color scheme"), page);
    cbColorScheme = new QComboBox(page);
    cbColorScheme->setObjectName(QStringLiteral("cbColorScheme"));
    for (int scheme : {COLOR_SCHEME_QVOR_DEFAULT, COLOR_SCHEME_WINDOWS})
        cbColorScheme->addItem(ColorSchemeName(scheme), scheme);
    schemeLabel->setBuddy(cbColorScheme);

    cbShowToolbar = new QCheckBox(TPreferencesGeneralPageTexts::tr("&Show toolbar"), page);
    cbShowToolbar->setObjectName(QStringLiteral("cbShowToolbar"));
    cbPresenceSet = new QComboBox(page);
    cbPresenceSet->setObjectName(QStringLiteral("cbPresenceSet"));
    cbButtonAppearance = new QComboBox(page);
    cbButtonAppearance->setObjectName(QStringLiteral("cbButtonAppearance"));
    cbButtonAppearance->addItem(TPreferencesGeneralPageTexts::tr("Picture Only"), PresenceButtonsImages);
    cbButtonAppearance->addItem(TPreferencesGeneralPageTexts::tr("Picture And Text"), PresenceButtonsImagesAndCaptions);
    cbButtonAppearance->addItem(TPreferencesGeneralPageTexts::tr("Text Only"), PresenceButtonsCaptions);
    tbPresenceButtons = new QToolBar(page);
    tbPresenceButtons->setObjectName(QStringLiteral("tbPresenceButtons"));
    rbShowAllButtons = new QRadioButton(TPreferencesGeneralPageTexts::tr("Show &All"), page);
    rbShowAllButtons->setObjectName(QStringLiteral("rbShowAllButtons"));
    rbShowSelectedButtons = new QRadioButton(TPreferencesGeneralPageTexts::tr("S&elected"), page);
    rbShowSelectedButtons->setObjectName(QStringLiteral("rbShowSelectedButtons"));
    auto* buttons = new QButtonGroup(page);
    buttons->addButton(rbShowAllButtons);
    buttons->addButton(rbShowSelectedButtons);

    layout->addWidget(rbWindowsFont, 0, 0, 1, 3);
    layout->addWidget(rbThisFont, 1, 0);
    layout->addWidget(cbFontName, 1, 1);
    layout->addWidget(cbFontSize, 1, 2);
    layout->addWidget(schemeLabel, 2, 0);
    layout->addWidget(cbColorScheme, 2, 1, 1, 2);
    layout->addWidget(cbShowToolbar, 3, 0, 1, 3);
    layout->addWidget(cbPresenceSet, 4, 0);
    layout->addWidget(cbButtonAppearance, 4, 1, 1, 2);
    layout->addWidget(tbPresenceButtons, 5, 0, 1, 3);
    layout->addWidget(rbShowAllButtons, 6, 0);
    layout->addWidget(rbShowSelectedButtons, 6, 1);
    layout->setRowStretch(7, 1);
    layout->setColumnStretch(1, 1);

    FillFontNames();
    QObject::connect(rbThisFont, &QRadioButton::toggled, page, [this]() { Changed(); });
    // A font or set the user picks is his choice, also the stand-in.
    QObject::connect(cbFontName, &QComboBox::currentIndexChanged, page, [this]() {
        FFontStandIn.clear();
        Changed();
    });
    QObject::connect(cbFontSize, &QComboBox::currentTextChanged, page, [this]() { Changed(); });
    QObject::connect(cbColorScheme, &QComboBox::currentIndexChanged, page, [this]() { Changed(); });
    QObject::connect(cbShowToolbar, &QCheckBox::toggled, page, [this]() { Changed(); });
    // Another set or appearance redraws the buttons; the selection stays.
    for (QComboBox* list : {cbPresenceSet, cbButtonAppearance})
        QObject::connect(list, &QComboBox::currentIndexChanged, page, [this, list]() {
            if (list == cbPresenceSet)
                FPresenceSetStandIn = -1;
            BuildToolbar(GetPresenceToolbarSelection(tbPresenceButtons));
            Changed();
        });
    QObject::connect(rbShowAllButtons, &QRadioButton::clicked, page, [this]() {
        SetPresenceToolbarSelection(tbPresenceButtons, PresenceToolbarPresences());
        Changed();
    });
    QObject::connect(rbShowSelectedButtons, &QRadioButton::clicked, page, [this]() {
        ShowToolbarSelection();
        Changed();
    });
}

// ---- the font ------------------------------------------------------------------------------

void TPreferencesGeneralPage::FillFontNames()
{
    const QSignalBlocker blocker(cbFontName);
    cbFontName->clear();
    cbFontName->addItems(GeneralPageFontFamilies());
}

void TPreferencesGeneralPage::SelectFontName(const QString& name)
{
    const QSignalBlocker blocker(cbFontName);
    const int index = cbFontName->findText(name);
    FFontStandIn.clear();
    if (index >= 0 || cbFontName->count() == 0)
    {
        cbFontName->setCurrentIndex(index);
        return;
    }
    cbFontName->setCurrentIndex(0);
    FFontStandIn = cbFontName->currentText();
}

QString TPreferencesGeneralPage::ChosenFontName() const
{
    if (cbFontName->currentIndex() < 0 || !FFontStandIn.isEmpty())
        return State.Preferences.GeneralAppearance().FontName;
    return cbFontName->currentText();
}

int TPreferencesGeneralPage::ChosenFontSize() const
{
    bool number = false;
    const int size = cbFontSize->currentText().trimmed().toInt(&number);
    return number && size > 0 ? size : State.Preferences.GeneralAppearance().FontSize;
}

int TPreferencesGeneralPage::ChosenColorScheme() const
{
    return cbColorScheme->currentIndex() >= 0 ? cbColorScheme->currentData().toInt()
                                              : State.Preferences.GeneralAppearance().ColorScheme;
}

void TPreferencesGeneralPage::Relayout()
{
    const QString selected = cbFontName->currentText();
    const QString standIn = FFontStandIn;
    FillFontNames();
    SelectFontName(standIn.isEmpty() ? selected : State.Preferences.GeneralAppearance().FontName);
    Changed();
}

// ---- the presence tool bar --------------------------------------------------------------------

int TPreferencesGeneralPage::ChosenPresenceSet() const
{
    const int index = cbPresenceSet->currentIndex();
    if (index < 0 || FPresenceSetStandIn >= 0)
        return State.Preferences.PresenceToolbar().ActiveSet;
    return index;
}

int TPreferencesGeneralPage::ChosenButtonAppearance() const
{
    return cbButtonAppearance->currentIndex() >= 0 ? cbButtonAppearance->currentData().toInt()
                                                   : PresenceButtonsImagesAndCaptions;
}

TClientPresenceSet TPreferencesGeneralPage::ChosenButtons() const
{
    return static_cast<TClientPresenceSet>(GetPresenceToolbarSelection(tbPresenceButtons) &
                                           PresenceToolbarPresences());
}

void TPreferencesGeneralPage::DrawToolbarButton(QToolBar* toolbar, QAction* button) const
{
    bool tagged = false;
    const int presence = button->property("Tag").toInt(&tagged);
    const int set = cbPresenceSet->currentIndex();
    QIcon icon;
    if (tagged && set >= 0 && toolbar->property("PresenceImages").toBool())
    {
        QPixmap picture(toolbar->iconSize());
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        if (DrawPreviewPresenceImage(&painter, picture.rect(), set, presence, true))
            icon = QIcon(picture);
    }
    button->setIcon(icon);
}

void TPreferencesGeneralPage::BuildToolbar(TClientPresenceSet down)
{
    FillPresenceToolbar(
        tbPresenceButtons, PresenceToolbarPresences(), down, ChosenButtonAppearance(), true, false, nullptr,
        [this](QAction*) {
            ShowToolbarSelection();
            Changed();
        },
        [this](QToolBar* toolbar, QAction* button) { DrawToolbarButton(toolbar, button); });
    ShowToolbarSelection();
}

void TPreferencesGeneralPage::ShowToolbarSelection()
{
    const bool all = ChosenButtons() == PresenceToolbarPresences();
    rbShowAllButtons->setChecked(all);
    rbShowSelectedButtons->setChecked(!all);
}

// ---- values --------------------------------------------------------------------------------

void TPreferencesGeneralPage::Fill()
{
    const TGeneralAppearancePreferences& appearance = State.Preferences.GeneralAppearance();
    const TPresenceToolbarPreferences& toolbar = State.Preferences.PresenceToolbar();
    rbWindowsFont->setChecked(appearance.UseWindowsFont);
    rbThisFont->setChecked(!appearance.UseWindowsFont);
    SelectFontName(appearance.FontName);
    cbFontSize->setEditText(QString::number(appearance.FontSize));
    cbColorScheme->setCurrentIndex(cbColorScheme->findData(appearance.ColorScheme));
    cbShowToolbar->setChecked(toolbar.Show);
    {
        const QSignalBlocker sets(cbPresenceSet);
        const QSignalBlocker appearances(cbButtonAppearance);
        cbPresenceSet->clear();
        cbPresenceSet->addItems(State.Environment.PresenceSetNames());
        FPresenceSetStandIn = -1;
        if (toolbar.ActiveSet >= 0 && toolbar.ActiveSet < cbPresenceSet->count())
            cbPresenceSet->setCurrentIndex(toolbar.ActiveSet);
        else if (cbPresenceSet->count() > 0)
        {
            cbPresenceSet->setCurrentIndex(0);
            FPresenceSetStandIn = 0;
        }
        cbButtonAppearance->setCurrentIndex(cbButtonAppearance->findData(toolbar.ButtonAppearance));
    }
    BuildToolbar(toolbar.ShownButtons);
}

bool TPreferencesGeneralPage::IsModified() const
{
    const TGeneralAppearancePreferences& appearance = State.Preferences.GeneralAppearance();
    const TPresenceToolbarPreferences& toolbar = State.Preferences.PresenceToolbar();
    return appearance.UseWindowsFont != rbWindowsFont->isChecked() || appearance.FontName != ChosenFontName() ||
           appearance.FontSize != ChosenFontSize() || appearance.ColorScheme != ChosenColorScheme() ||
           toolbar.Show != cbShowToolbar->isChecked() || toolbar.ActiveSet != ChosenPresenceSet() ||
           toolbar.ShownButtons != ChosenButtons() || toolbar.ButtonAppearance != ChosenButtonAppearance();
}

void TPreferencesGeneralPage::Write()
{
    TGeneralAppearancePreferences& appearance = State.Preferences.GeneralAppearance();
    TPresenceToolbarPreferences& toolbar = State.Preferences.PresenceToolbar();
    appearance.UseWindowsFont = rbWindowsFont->isChecked();
    appearance.FontName = ChosenFontName();
    appearance.FontSize = ChosenFontSize();
    appearance.ColorScheme = ChosenColorScheme();
    toolbar.Show = cbShowToolbar->isChecked();
    toolbar.ActiveSet = ChosenPresenceSet();
    toolbar.ShownButtons = ChosenButtons();
    toolbar.ButtonAppearance = ChosenButtonAppearance();
}

void TPreferencesGeneralPage::UpdateControls()
{
    const bool ownFont = rbThisFont->isChecked();
    cbFontName->setEnabled(ownFont);
    cbFontSize->setEnabled(ownFont);
    const bool toolbar = cbShowToolbar->isChecked();
    cbPresenceSet->setEnabled(toolbar && cbPresenceSet->count() > 1);
    for (QWidget* control : std::initializer_list<QWidget*>{cbButtonAppearance, tbPresenceButtons, rbShowAllButtons,
                                                            rbShowSelectedButtons})
        control->setEnabled(toolbar);
}

void TPreferencesGeneralPage::Applied()
{
    State.Environment.ApplyColorScheme();
}
