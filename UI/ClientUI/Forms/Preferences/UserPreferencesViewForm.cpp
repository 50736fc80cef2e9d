#include "UserPreferencesViewForm.h"

#include "AddressBookItemsList.h"
#include "AppNotifications.h"
#include "BrowseForFolder.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "DragObjectMimeData.h"
#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "PreferencesACDPage.h"
#include "PreferencesApplicationPage.h"
#include "PreferencesCallsPage.h"
#include "PreferencesDevicePage.h"
#include "PreferencesGeneralPage.h"
#include "PreferencesIMChatPage.h"
#include "PreferencesIMMessagesPage.h"
#include "PreferencesLogPage.h"
#include "PreferencesPresencePage.h"
#include "PreferencesSoftphonePage.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "PreferencesSoundsPage.h"
#include "PreferencesVMConfirmationsPage.h"
#include "PreferencesVMNotifyPage.h"
#include "PreferencesVoiceMailPage.h"
#include "ClientConnect.h"
#include "INeighbourVoicemail.h"
#include "SettingsContainer.h"
#include "UserMode.h"
#include "UserPreferences.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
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
constexpr int SoftphoneBindKind = 3;
// The session kinds' bits: voice.
constexpr unsigned VoiceSessionKinds = 1u << 1;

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
    bool SoftphoneBindable() override { return CallsServices().BoundState().CanBind(SoftphoneBindKind); }
    std::unique_ptr<IPreferencesCallRulesPage> NewCallRulesPage(QWidget* parent) override
    {
        return CallRulesPageMaker() ? CallRulesPageMaker()(parent) : nullptr;
    }

    QStringList PresenceSetNames() override
    {
        QStringList names;
        ListPresenceSets(&names);
        return names;
    }
    void ApplyColorScheme() override { ::ApplyColorScheme(Preferences().GeneralAppearance().ColorScheme); }
    bool SoftphoneBound() override { return CallsServices().BoundState().BoundKind() == SoftphoneBindKind; }
    int VoiceSessionCount() override { return CallsServices().SessionList().CountOfKinds(VoiceSessionKinds); }
    bool IsCodecSupported(int codec) override { return CallsServices().IsSoftphoneCodecSupported(codec); }
    void ApplySoftphonePreferences() override { CallsServices().ApplySoftphonePreferences(); }

    // ---- "Device Access Policy", "Presence", "Chat and IM Messages" ----
    bool GetUserPreferences(UserPreferences& preferences) override
    {
        return TClientConnection::Instance().GetUserPreferences(preferences);
    }
    bool SetUserPreferences(const UserPreferences& preferences) override
    {
        bool accepted = false;
        return TClientConnection::Instance().SetUserPreferences(preferences, accepted) && accepted;
    }
    bool GetObserverList(QVector<TClientId>& observers) override
    {
        return TClientConnection::Instance().GetObserverList(observers);
    }
    bool AddObserver(const TClientId& observer) override { return TClientConnection::Instance().AddObserver(observer); }
    bool DeleteObserver(const TClientId& observer) override
    {
        return TClientConnection::Instance().DeleteObserver(observer);
    }
    bool FindEntryByEntity(const TQVEntity& entity, QString& displayName) override
    {
        IAddressBookServices& book = AddressBookServices();
        if (!book.LockAddressBook())
            return false;
        const IAddressBookEntry* entry = nullptr;
        const bool found = book.FindEntryByEntity(entity, entry) && entry != nullptr;
        if (found)
            displayName = entry->GetDisplayName();
        book.UnlockAddressBook();
        return found;
    }
    bool AcceptObserverDrop(const QMimeData* data) override
    {
        bool accept = false;
        ::AcceptObserverDrop(data, accept);
        return accept;
    }
    TQVEntityDynArray DroppedEntities(const QMimeData* data) override
    {
        const TAddressBookEntriesDragObject* dragged = TDragObjectMimeData::EntriesObjectOf(data);
        return dragged != nullptr ? dragged->Items.GetEntities() : TQVEntityDynArray();
    }
    // ---- Voice Mail and Sounds pages ----
    QString LoginName() override { return TClientConnection::Instance().LoginName(); }
    bool UseVoiceMailStorage(const QString& name) override { return VoicemailServices().UseVoiceMailStorage(name); }
    bool SaveVoiceMailStorageAs(const QString& name) override
    {
        return VoicemailServices().SaveVoiceMailStorageAs(name);
    }
    int ExecDialog(QDialog& dialog) override { return dialog.exec(); }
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
    : QDialog(owner), FEnvironment(environment), FState(environment)
{
    setObjectName(QLatin1String(USER_PREFERENCES_FORM_NAME));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TUserPreferencesTexts::tr("User Preferences"));
    resize(620, 440);
    // Without the user's record its controls stay disabled and it is never
    // sent: zeros sent back would overwrite what the PBX holds.
    FState.ServerPrefsLoaded = FEnvironment.GetUserPreferences(FState.ServerPrefs);
    BuildPages();
    BuildTree();
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBehaviour.SetPreviousProcedure([this](TMessage& message) { return WindowProcedure(message); });
    TSingleton::Create<TNotificationCenter>().AddObserver(
        KM_CLOSE, NotificationHandler<&TUserPreferencesViewForm::OnCloseNotification>(this));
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

TUserPreferencesViewForm::~TUserPreferencesViewForm()
{
    TSingleton::Create<TNotificationCenter>().RemoveObserver(
        KM_CLOSE, NotificationHandler<&TUserPreferencesViewForm::OnCloseNotification>(this));
    FBehaviour.SetPreviousProcedure({});
}

void TUserPreferencesViewForm::OnCloseNotification(uint32_t id, intptr_t, void*)
{
    // The folder browser of any page ("Voice Mail Storage Folder", "Chat
    // Session History Folder") ends as if cancelled; the sounds page closes
    // its own file dialog.
    if (id == KM_CLOSE)
        CloseFolderBrowser();
}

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
    PageWidget("VoicemailNotifySheet")->setEnabled(false);

    QWidget* const handlingPage = PageWidget("SheetCallHandlingRules");
    auto* handling = new QVBoxLayout(handlingPage);
    handling->setContentsMargins(0, 0, 0, 0);
    FCallRules = FEnvironment.NewCallRulesPage(handlingPage);
    if (FCallRules != nullptr)
    {
        handling->addWidget(FCallRules->Widget());
        FCallRules->OnModified = [this]() { UpdateControls(); };
    }
    BuildPageObjects();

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

QWidget* TUserPreferencesViewForm::PageWidget(const char* name) const
{
    for (const TPage& page : FPages)
        if (qstrcmp(page.Name, name) == 0)
            return page.Widget;
    return nullptr;
}

void TUserPreferencesViewForm::AddPageObject(std::unique_ptr<TPreferencesPage> page)
{
    page->OnChanged = [this]() { UpdateControls(); };
    FPageObjects.push_back(std::move(page));
}

void TUserPreferencesViewForm::BuildPageObjects()
{
    AddPageObject(std::make_unique<TPreferencesDevicePage>(FState, PageWidget("SheetDeviceAccess")));
    AddPageObject(std::make_unique<TPreferencesPresencePage>(FState, PageWidget("SheetPresence")));
    AddPageObject(std::make_unique<TPreferencesLogPage>(FState, PageWidget("SheetLog")));
    AddPageObject(std::make_unique<TPreferencesIMChatPage>(FState, PageWidget("SheetIMChat")));
    AddPageObject(std::make_unique<TPreferencesIMMessagesPage>(FState, PageWidget("SheetChatIMMessages")));
    AddPageObject(std::make_unique<TPreferencesGeneralPage>(FState, PageWidget("SheetGeneral")));
    AddPageObject(std::make_unique<TPreferencesApplicationPage>(FState, PageWidget("SheetApplication")));
    AddPageObject(std::make_unique<TPreferencesACDPage>(FState, PageWidget("SheetACD")));
    AddPageObject(std::make_unique<TPreferencesCallsPage>(FState, PageWidget("SheetCalls")));
    // Before the voice-mail page: the codec question comes first.
    AddPageObject(std::make_unique<TPreferencesSoftphonePage>(FState, PageWidget("SheetSoftphone")));
    AddPageObject(std::make_unique<TPreferencesSoundsPage>(FState, PageWidget("SheetSounds")));
    AddPageObject(std::make_unique<TPreferencesVoiceMailPage>(FState, PageWidget("VoicemailSheet")));
    AddPageObject(std::make_unique<TPreferencesVMConfirmationsPage>(FState, PageWidget("SheetVMCofirmations")));
    AddPageObject(std::make_unique<TPreferencesVMNotifyPage>(FState, PageWidget("VoicemailNotifySheet")));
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

void TUserPreferencesViewForm::RebuildTree()
{
    const int shown = PageControl->currentIndex();
    BuildTree();
    QTreeWidgetItem* chosen = TabsTree->topLevelItemCount() > 0 ? TabsTree->topLevelItem(0) : nullptr;
    for (QTreeWidgetItemIterator it(TabsTree); *it != nullptr; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == shown)
            chosen = *it;
    if (chosen == nullptr)
        return;
    TabsTree->setCurrentItem(chosen);
    TabsTree->scrollToItem(chosen);
    ShowPageOfItem(chosen);
}

LRESULT TUserPreferencesViewForm::WindowProcedure(TMessage& message)
{
    switch (message.Msg)
    {
    case KM_USER_PREFERENCES_CHANGED:
        for (const auto& page : FPageObjects)
            page->PreferencesChanged();
        UpdateControls();
        return 0;
    case KM_USER_ROLE_CHANGED:
        RebuildTree();
        UpdateControls();
        return 0;
    case KM_LANGUAGE_CHANGED:
        RebuildTree();
        for (const auto& page : FPageObjects)
            page->Relayout();
        UpdateControls();
        return 0;
    default: return 0;
    }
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
    for (const auto& page : FPageObjects)
        page->Fill();
}

void TUserPreferencesViewForm::WriteControls()
{
    for (const auto& page : FPageObjects)
        page->Write();
}

bool TUserPreferencesViewForm::IsModified() const
{
    for (const auto& page : FPageObjects)
        if (page->IsModified())
            return true;
    return FCallRules != nullptr && FCallRules->IsModified();
}

void TUserPreferencesViewForm::UpdateControls()
{
    if (!FReady)
        return;
    for (const auto& page : FPageObjects)
        page->UpdateControls();
    bApply->setEnabled(IsModified());
}

bool TUserPreferencesViewForm::Apply()
{
    for (const auto& page : FPageObjects)
        if (!page->PrepareApply())
        {
            UpdateControls();
            return false;
        }
    const UserPreferences onServer = FState.ServerPrefs;
    WriteControls();
    FEnvironment.Preferences().Save(FEnvironment.Storage());
    // Refused, the dialog keeps the record as the PBX has it, so that the
    // changes still show as such and "&Apply" stays enabled for another
    // try; the other stores are applied all the same.
    bool serverPrefsSent = true;
    if (FState.ServerPrefsLoaded && !FEnvironment.SetUserPreferences(FState.ServerPrefs))
    {
        FState.ServerPrefs = onServer;
        serverPrefsSent = false;
        ShowError(TUserPreferencesTexts::tr("Your preferences could not be saved on the server. Please try again."));
    }
    for (const auto& page : FPageObjects)
        page->Synchronise();
    // The preferences are stored already: the rest of the apply follows
    // them whether or not the user let the call rules be saved. Rules left
    // unsaved keep the dialog open (OK does not drop them) and "&Apply"
    // enabled.
    const bool rulesSaved = FCallRules == nullptr || !FCallRules->IsModified() || FCallRules->ApplyChanges();
    for (const auto& page : FPageObjects)
        page->Applied();
    UI_Notification(KM_USER_PREFERENCES_CHANGED);
    for (const auto& page : FPageObjects)
        page->Finished();
    UpdateControls();
    return serverPrefsSent && rulesSaved;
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
