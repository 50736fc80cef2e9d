#include "UserPreferencesViewForm.h"

#include "AppNotifications.h"
#include "ClientState.h"
#include "SettingsContainer.h"
#include "UserMode.h"
#include "UserPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

const char* const USER_PREFERENCES_FORM_NAME = "UserPreferencesViewForm";

namespace
{
struct TUserPreferencesTexts
{
    Q_DECLARE_TR_FUNCTIONS(TUserPreferencesViewForm)
};

const QString PreferencesPlacementSection = QStringLiteral("UserPreferences");
constexpr int OperatorAgentRole = 1;

TPreferencesCallRulesPageMaker& CallRulesPageMaker()
{
    static TPreferencesCallRulesPageMaker maker;
    return maker;
}

class TProgramUserPreferencesEnvironment final : public IUserPreferencesViewEnvironment
{
public:
    TUserPreferences& Preferences() override { return TClientState::Instance().UserPreferences(); }
    TAbstractStorage& Storage() override { return TClientState::Instance().UserStorage(); }
    bool OperatorRoleActive() override { return TClientState::Instance().UserMode().IsRoleActive(OperatorAgentRole); }
    // The softphone page is not built yet.
    bool SoftphoneBindable() override { return false; }
    std::unique_ptr<IPreferencesCallRulesPage> NewCallRulesPage(QWidget* parent) override
    {
        return CallRulesPageMaker() ? CallRulesPageMaker()(parent) : nullptr;
    }
};
} // namespace

TPreferencesCallRulesPageMaker SetPreferencesCallRulesPageMaker(TPreferencesCallRulesPageMaker maker)
{
    TPreferencesCallRulesPageMaker previous = std::move(CallRulesPageMaker());
    CallRulesPageMaker() = std::move(maker);
    return previous;
}

IUserPreferencesViewEnvironment& ProgramUserPreferencesEnvironment()
{
    static TProgramUserPreferencesEnvironment environment;
    return environment;
}

// ---- creation ------------------------------------------------------------------------------

TUserPreferencesViewForm::TUserPreferencesViewForm(IUserPreferencesViewEnvironment& environment, QWidget* owner)
    : QDialog(owner), FEnvironment(environment)
{
    setObjectName(QLatin1String(USER_PREFERENCES_FORM_NAME));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TUserPreferencesTexts::tr("User Preferences"));
    resize(620, 440);
    BuildPages();
    BuildTree();
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FillControls();
    TAbstractStorage& storage = FEnvironment.Storage();
    storage.SetSection(PreferencesPlacementSection);
    storage.ReadPlacement(QStringLiteral("Placement"), this);
    // The page of the last run; one without a node, or out of range, gives
    // the first node.
    const int index = storage.ReadInteger(QStringLiteral("PageIndex"), 0);
    SelectPage(pnNone);
    for (QTreeWidgetItemIterator it(TabsTree); *it != nullptr; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == index)
            TabsTree->setCurrentItem(*it);
    FReady = true;
    UpdateControls();
}

TUserPreferencesViewForm::~TUserPreferencesViewForm() = default;

void TUserPreferencesViewForm::BuildPages()
{
    auto* outer = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    TabsTree = new QTreeWidget(splitter);
    TabsTree->setObjectName(QStringLiteral("TabsTree"));
    TabsTree->setHeaderHidden(true);
    TabsTree->setItemsExpandable(false);
    TabsTree->setRootIsDecorated(false);
    PageControl = new QStackedWidget(splitter);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    splitter->setStretchFactor(1, 1);
    outer->addWidget(splitter, 1);

    // In the order of the page control; the number is ShowUserPreferences'.
    FPages = {
        {pnDeviceAccess, "SheetDeviceAccess", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Device Access Policy"),
         nullptr, nullptr},
        {pnPresence, "SheetPresence", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Presence"), nullptr, nullptr},
        {pnCallHandling, "SheetCallHandlingRules", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Call Handling"),
         nullptr, nullptr},
        {pnLog, "SheetLog", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Call Log"), nullptr, nullptr},
        {pnGeneral, "SheetGeneral", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "General"), nullptr, nullptr},
        {pnNone, "SheetApplication", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Application"), nullptr, nullptr},
        {pnIMChat, "SheetIMChat", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Chat and IM"), nullptr, nullptr},
        {pnChatIMMessages, "SheetChatIMMessages", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Chat and IM Messages"),
         QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Chat and IM"), nullptr},
        {pnACD, "SheetACD", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "ACD and Operator"), nullptr, nullptr},
        {pnVoiceMail, "VoicemailSheet", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Voice Mail"), nullptr, nullptr},
        {pnVMConfirmations, "SheetVMCofirmations", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Confirmations"),
         QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Voice Mail"), nullptr},
        {pnVoiceMailNotify, "VoicemailNotifySheet",
         QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Voice Mail Notification"), nullptr, nullptr},
        {pnSounds, "SheetSounds", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Sounds"), nullptr, nullptr},
        {pnCalls, "SheetCalls", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Calls"), nullptr, nullptr},
        {pnSoftphone, "SheetSoftphone", QT_TRANSLATE_NOOP("TUserPreferencesViewForm", "Softphone"), nullptr, nullptr},
    };
    for (TPage& page : FPages)
    {
        page.Widget = new QWidget(PageControl);
        page.Widget->setObjectName(QLatin1String(page.Name));
        PageControl->addWidget(page.Widget);
    }
    // Its values are shown but not changed.
    FPages[11].Widget->setEnabled(false);

    auto* handling = new QVBoxLayout(FPages[2].Widget);
    handling->setContentsMargins(0, 0, 0, 0);
    FCallRules = FEnvironment.NewCallRulesPage(FPages[2].Widget);
    if (FCallRules != nullptr)
    {
        handling->addWidget(FCallRules->Widget());
        FCallRules->OnModified = [this]() { UpdateControls(); };
    }
    BuildLogPage(FPages[3].Widget);

    auto* buttons = new QHBoxLayout;
    bOK = new QPushButton(TUserPreferencesTexts::tr("OK"), this);
    bOK->setObjectName(QStringLiteral("bOK"));
    bOK->setDefault(true);
    bCancel = new QPushButton(TUserPreferencesTexts::tr("Cancel"), this);
    bCancel->setObjectName(QStringLiteral("bCancel"));
    bCancel->setAutoDefault(false);
    bApply = new QPushButton(TUserPreferencesTexts::tr("&Apply"), this);
    bApply->setObjectName(QStringLiteral("bApply"));
    bApply->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    buttons->addWidget(bApply);
    outer->addLayout(buttons);
    connect(bOK, &QPushButton::clicked, this, [this]() { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this]() { bCancelClick(); });
    connect(bApply, &QPushButton::clicked, this, [this]() { bApplyClick(); });
    connect(TabsTree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { ShowPageOfItem(item); });
}

void TUserPreferencesViewForm::BuildLogPage(QWidget* page)
{
    auto* layout = new QGridLayout(page);
    cbShowLog = new QCheckBox(TUserPreferencesTexts::tr("Show call log"), page);
    cbShowLog->setObjectName(QStringLiteral("cbShowLog"));
    cbLogDays = new QCheckBox(TUserPreferencesTexts::tr("Days"), page);
    cbLogDays->setObjectName(QStringLiteral("cbLogDays"));
    sbLogDays = new QSpinBox(page);
    sbLogDays->setObjectName(QStringLiteral("sbLogDays"));
    sbLogDays->setRange(1, 500);
    cbLogRecords = new QCheckBox(TUserPreferencesTexts::tr("Records"), page);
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
    connect(cbShowLog, &QCheckBox::toggled, this, [this]() { UpdateControls(); });
    // At least one limit stays on.
    connect(cbLogDays, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && !cbLogRecords->isChecked())
            cbLogRecords->setChecked(true);
        UpdateControls();
    });
    connect(cbLogRecords, &QCheckBox::toggled, this, [this](bool on) {
        if (!on && !cbLogDays->isChecked())
            cbLogDays->setChecked(true);
        UpdateControls();
    });
    for (QSpinBox* box : {sbLogDays, sbLogRecords})
        connect(box, &QSpinBox::valueChanged, this, [this]() { UpdateControls(); });
}

bool TUserPreferencesViewForm::PageShown(const TPage& page) const
{
    switch (page.Number)
    {
    case pnVoiceMailNotify: return false;
    case pnACD: return FEnvironment.OperatorRoleActive();
    case pnSoftphone: return FEnvironment.SoftphoneBindable();
    default: return true;
    }
}

void TUserPreferencesViewForm::BuildTree()
{
    const QSignalBlocker blocker(TabsTree);
    TabsTree->clear();
    std::vector<QTreeWidgetItem*> parents;
    for (int i = 0; i < static_cast<int>(FPages.size()); ++i)
    {
        const TPage& page = FPages[i];
        if (!PageShown(page) || page.Parent != nullptr)
            continue;
        auto* item = new QTreeWidgetItem(TabsTree, {TUserPreferencesTexts::tr(page.Caption)});
        item->setData(0, Qt::UserRole, i);
    }
    for (int i = 0; i < static_cast<int>(FPages.size()); ++i)
    {
        const TPage& page = FPages[i];
        if (!PageShown(page) || page.Parent == nullptr)
            continue;
        const QList<QTreeWidgetItem*> found =
            TabsTree->findItems(TUserPreferencesTexts::tr(page.Parent), Qt::MatchExactly);
        if (found.isEmpty())
            continue;
        auto* item = new QTreeWidgetItem(found.constFirst(), {TUserPreferencesTexts::tr(page.Caption)});
        item->setData(0, Qt::UserRole, i);
    }
    TabsTree->sortItems(0, Qt::AscendingOrder);
    TabsTree->expandAll();
}

// ---- pages ---------------------------------------------------------------------------------

void TUserPreferencesViewForm::ShowPageOfItem(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    PageControl->setCurrentWidget(FPages[item->data(0, Qt::UserRole).toInt()].Widget);
}

void TUserPreferencesViewForm::SelectPage(int page)
{
    QTreeWidgetItem* chosen = TabsTree->topLevelItemCount() > 0 ? TabsTree->topLevelItem(0) : nullptr;
    for (QTreeWidgetItemIterator it(TabsTree); *it != nullptr; ++it)
        if (page != pnNone && FPages[(*it)->data(0, Qt::UserRole).toInt()].Number == page)
            chosen = *it;
    if (chosen == nullptr)
        return;
    TabsTree->setCurrentItem(chosen);
    TabsTree->scrollToItem(chosen);
    ShowPageOfItem(chosen);
}

int TUserPreferencesViewForm::CurrentPageNumber() const
{
    const int index = PageControl->currentIndex();
    return index >= 0 ? FPages[index].Number : pnNone;
}

QString TUserPreferencesViewForm::CurrentPageName() const
{
    const QWidget* page = PageControl->currentWidget();
    return page != nullptr ? page->objectName() : QString();
}

// ---- values --------------------------------------------------------------------------------

void TUserPreferencesViewForm::FillControls()
{
    const TLogPreferences& log = FEnvironment.Preferences().Log();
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

void TUserPreferencesViewForm::WriteControls()
{
    TLogPreferences& log = FEnvironment.Preferences().Log();
    log.Active = cbShowLog->isChecked();
    log.TimeActive = cbLogDays->isChecked();
    log.TimeValue = sbLogDays->value();
    log.CountActive = cbLogRecords->isChecked();
    log.CountValue = sbLogRecords->value();
}

bool TUserPreferencesViewForm::IsModified() const
{
    const TLogPreferences& log = FEnvironment.Preferences().Log();
    if (log.Active != cbShowLog->isChecked() || log.TimeActive != cbLogDays->isChecked() ||
        log.TimeValue != sbLogDays->value() || log.CountActive != cbLogRecords->isChecked() ||
        log.CountValue != sbLogRecords->value())
        return true;
    return FCallRules != nullptr && FCallRules->IsModified();
}

void TUserPreferencesViewForm::UpdateControls()
{
    if (!FReady)
        return;
    const bool log = cbShowLog->isChecked();
    cbLogDays->setEnabled(log);
    cbLogRecords->setEnabled(log);
    sbLogDays->setEnabled(log && cbLogDays->isChecked());
    sbLogRecords->setEnabled(log && cbLogRecords->isChecked());
    bApply->setEnabled(IsModified());
}

bool TUserPreferencesViewForm::Apply()
{
    WriteControls();
    FEnvironment.Preferences().Save(FEnvironment.Storage());
    if (FCallRules != nullptr && FCallRules->IsModified() && !FCallRules->ApplyChanges())
    {
        UpdateControls();
        return false;
    }
    UI_Notification(KM_USER_PREFERENCES_CHANGED);
    UpdateControls();
    return true;
}

void TUserPreferencesViewForm::bApplyClick()
{
    if (IsModified())
        Apply();
}

void TUserPreferencesViewForm::bOKClick()
{
    if (!IsModified() || Apply())
        close();
}

void TUserPreferencesViewForm::bCancelClick()
{
    close();
}

void TUserPreferencesViewForm::closeEvent(QCloseEvent* event)
{
    TAbstractStorage& storage = FEnvironment.Storage();
    storage.SetSection(PreferencesPlacementSection);
    storage.WritePlacement(QStringLiteral("Placement"), this);
    storage.WriteInteger(QStringLiteral("PageIndex"), PageControl->currentIndex());
    event->accept();
}

// ---- opening -------------------------------------------------------------------------------

TUserPreferencesViewForm* ShowUserPreferencesView(IUserPreferencesViewEnvironment& environment, int page)
{
    TUserPreferencesViewForm* form = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(USER_PREFERENCES_FORM_NAME))
            form = static_cast<TUserPreferencesViewForm*>(widget);
    if (form == nullptr)
        form = new TUserPreferencesViewForm(environment, nullptr);
    form->show();
    form->raise();
    form->activateWindow();
    if (page >= 1 && page <= 14)
        form->SelectPage(page);
    return form;
}
