// The address book window's commands: the action list, the three menus,
// the rules that enable, show and check the actions, and the book and entry
// operations with their confirmations.

#include "AddressBookDlg.h"

#include "AddressBook.h"
#include "AddressBookEntryDlg.h"
#include "AddressBookPreferences.h"
#include "AddressBookServices.h"
#include "AddressBookSettingsForm.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "Buddies.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "PresenceAlerts.h"
#include "QVEntity.h"
#include "QVEntityPresenceAlert.h"
#include "RBContactsTable.h"
#include "SettingsContainer.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

namespace
{
TAddressBookPreferences& AbDlgActionsPreferences()
{
    return TClientState::Instance().UserPreferences().AddressBook();
}

bool AbDlgIsSystemUser(const TAddressBookEntry* entry)
{
    return entry != nullptr && entry->IsSystemEntry() && entry->Entity().Kind == QVE_CLIENT;
}
} // namespace

void TAddressBookDlg::BuildActions()
{
    struct TActionInfo
    {
        QAction** Field;
        const char* Name;
        const char* Caption;
        const char* Hint;
        const char* Shortcut;
    };
    const TActionInfo infos[] = {
        {&actNewEntry, "actNewEntry", QT_TR_NOOP("New &Entry"), QT_TR_NOOP("New entry"), "Ctrl+N"},
        {&actNewBook, "actNewBook", QT_TR_NOOP("New &Address Book"), QT_TR_NOOP("New address book"), nullptr},
        {&actDelete, "actDelete", QT_TR_NOOP("&Delete"), QT_TR_NOOP("Delete"), nullptr},
        {&actOpenEntity, "actOpenEntity", QT_TR_NOOP("&Open"), QT_TR_NOOP("Edit entry properties"), nullptr},
        {&actImportBook, "actImportBook", QT_TR_NOOP("&Import book"), QT_TR_NOOP("Import book"), nullptr},
        {&actSettings, "actSettings", QT_TR_NOOP("&Options..."), QT_TR_NOOP("Options..."), nullptr},
        {&actInstantMessage, "actInstantMessage", QT_TR_NOOP("Send an &Instant Message"), nullptr, nullptr},
        {&actInstantMessageToGroup, "actInstantMessageToGroup", QT_TR_NOOP("Send an &Instant Message"), nullptr,
         nullptr},
        {&actEmail, "actEmail", QT_TR_NOOP("Send an E-&mail"), nullptr, nullptr},
        {&actRenameBook, "actRenameBook", QT_TR_NOOP("Rename Book"), nullptr, "F2"},
        {&actSelectAll, "actSelectAll", QT_TR_NOOP("Select &All"), nullptr, "Ctrl+A"},
        {&actChat, "actChat", QT_TR_NOOP("Initiate a C&hat"), nullptr, nullptr},
        {&actBuddy, "actBuddy", QT_TR_NOOP("&Buddy"), nullptr, nullptr},
        {&actVoicemail, "actVoicemail", QT_TR_NOOP("Send a &Voice mail"), nullptr, nullptr},
        {&actSort, "actSort", QT_TR_NOOP("Sort..."), nullptr, nullptr},
        {&actShownProps, "actShownProps", QT_TR_NOOP("Shown Properties..."), nullptr, nullptr},
        {&actSortByFirst, "actSortByFirst", QT_TR_NOOP("Sort by &First Name"), nullptr, "Ctrl+F"},
        {&actSortByLast, "actSortByLast", QT_TR_NOOP("Sort by &Last Name"), nullptr, "Ctrl+L"},
        {&actSortByFullName, "actSortByFullName", QT_TR_NOOP("Sort by F&ull Name"), nullptr, "Ctrl+U"},
        {&actChangeAlert, "actChangeAlert", QT_TR_NOOP("Change A&lert"), nullptr, nullptr},
        {&actCancelAlert, "actCancelAlert", QT_TR_NOOP("Cancel Al&ert"), nullptr, nullptr},
        {&actVoicemailToGroup, "actVoicemailToGroup", QT_TR_NOOP("Send a &Voice mail"), nullptr, nullptr},
        {&actConference, "actConference", QT_TR_NOOP("Con&ference"), nullptr, nullptr},
        {&actConferenceToGroup, "actConferenceToGroup", QT_TR_NOOP("Con&ference"), nullptr, nullptr},
    };
    for (const TActionInfo& info : infos)
    {
        auto* action = new QAction(tr(info.Caption), this);
        action->setObjectName(QString::fromLatin1(info.Name));
        if (info.Hint != nullptr)
            action->setToolTip(tr(info.Hint));
        if (info.Shortcut != nullptr)
        {
            action->setShortcut(QKeySequence(QString::fromLatin1(info.Shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
        *info.Field = action;
    }
    actNewEntry->setShortcuts({QKeySequence(QStringLiteral("Ctrl+N")), QKeySequence(Qt::Key_Insert)});
    for (QAction* checkable : {actSortByFirst, actSortByLast, actSortByFullName, actBuddy})
        checkable->setCheckable(true);

    connect(actNewEntry, &QAction::triggered, this, [this] {
        if (FCurrentBook == nullptr)
        {
            NewBook();
            return;
        }
        if (FCurrentBook->IsReadOnly())
            return;
        if (NewEntryDialog(this, FCurrentBook, QString(), QString()))
        {
            RefreshContacts();
            NotifyAddressBookChanged(this);
        }
    });
    connect(actNewBook, &QAction::triggered, this, [this] { NewBook(); });
    connect(actRenameBook, &QAction::triggered, this, [this] { RenameBook(); });
    connect(actDelete, &QAction::triggered, this, [this] {
        if (FTreeFocused)
            DeleteCurrentBook();
        else
            DeleteSelectedEntries();
    });
    connect(actOpenEntity, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            OpenEntry(entry);
    });
    connect(actSelectAll, &QAction::triggered, this, [this] {
        Contacts->setFocus();
        Contacts->SelectAll();
        UpdateActions();
    });
    connect(actSortByFirst, &QAction::triggered, this, [this] { SortBy(QStringLiteral("First Name")); });
    connect(actSortByLast, &QAction::triggered, this, [this] { SortBy(QStringLiteral("Last Name")); });
    connect(actSortByFullName, &QAction::triggered, this, [this] { SortBy(QStringLiteral("FullName")); });
    // A checkable action has toggled when it reports: its state before is
    // the other one.
    connect(actBuddy, &QAction::triggered, this, [this](bool checked) { BuddyClick(!checked); });
    connect(actChangeAlert, &QAction::triggered, this, [this] {
        TAddressBookEntry* entry = CurrentEntry();
        if (entry != nullptr && actChangeAlert->isVisible() && entry->HasPresence())
            EditEntryAlert(this, entry);
        UpdateActions();
    });
    connect(actCancelAlert, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            DeleteEntryAlert(entry);
        UpdateActions();
    });
    connect(actSettings, &QAction::triggered, this, [] { ShowAddressBookSettings(0); });
    connect(actShownProps, &QAction::triggered, this, [] { ShowAddressBookSettings(1); });
    connect(actSort, &QAction::triggered, this, [] { ShowAddressBookSettings(2); });
    // The import is not reachable from here yet.
    actImportBook->setEnabled(false);
}

void TAddressBookDlg::BuildMenus()
{
    const auto menu = [this](const char* name) {
        auto* result = new QMenu(this);
        result->setObjectName(QString::fromLatin1(name));
        return result;
    };
    PopupEntities = menu("PopupEntities");
    miCall = PopupEntities->addMenu(tr("Make a &Call"));
    miCall->setObjectName(QStringLiteral("miCall"));
    PopupEntities->addActions({actChat, actInstantMessage});
    PopupEntities->addSeparator();
    PopupEntities->addAction(actConference);
    PopupEntities->addSeparator();
    PopupEntities->addActions({actEmail, actVoicemail});
    PopupEntities->addSeparator();
    PopupEntities->addAction(actBuddy);
    PopupEntities->addSeparator();
    PopupEntities->addActions({actChangeAlert, actCancelAlert});
    PopupEntities->addSeparator();
    PopupEntities->addAction(actOpenEntity);
    PopupEntities->addSeparator();
    PopupEntities->addAction(actSelectAll);
    PopupEntities->addSeparator();
    PopupEntities->addAction(actDelete);
    connect(PopupEntities, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    ABTreePopup = menu("ABTreePopup");
    ABTreePopup->addActions({actRenameBook, actNewEntry, actNewBook});
    ABTreePopup->addSeparator();
    ABTreePopup->addActions({actInstantMessageToGroup, actVoicemailToGroup});
    ABTreePopup->addSeparator();
    ABTreePopup->addAction(actConferenceToGroup);
    ABTreePopup->addSeparator();
    ABTreePopup->addAction(actDelete);
    ABTreePopup->addSeparator();
    ABTreePopup->addAction(actImportBook);

    PopupContacts = menu("PopupContacts");
    PopupContacts->addActions({actNewEntry, actNewBook});
    PopupContacts->addSeparator();
    PopupContacts->addActions({actShownProps, actSort});
    PopupContacts->addSeparator();
    PopupContacts->addAction(actSelectAll);
    PopupContacts->addSeparator();
    PopupContacts->addAction(actSettings);
}

// ---- the rules -------------------------------------------------------------------------------

bool TAddressBookDlg::CanEditBook(const TGenericAddressBook* book) const
{
    return IsEditableBook(book);
}

bool TAddressBookDlg::CanDeleteSelectedEntries() const
{
    return FCurrentBook != nullptr && FCurrentBook != DirectoryBook() && FCurrentBook != SpeedDialBook() &&
           !SelectedEntries().empty();
}

void TAddressBookDlg::SetTreeFocused(bool focused)
{
    FTreeFocused = focused;
    UpdateActions();
}

void TAddressBookDlg::UpdateActions()
{
    if (actNewEntry == nullptr || Contacts == nullptr)
        return;
    TGenericAddressBook* book = FCurrentBook;
    bool bookThere = false;
    bool writable = false;
    bool subBooks = false;
    bool editable = false;
    int entryCount = 0;
    TAddressBookEntry* entry = nullptr;
    std::vector<TAddressBookEntry*> selected;
    if (book != nullptr && AddressBook::Exists())
    {
        const TAddressBookLockGuard lock;
        bookThere = IsBookInAddressBook(book);
        if (bookThere)
        {
            writable = !book->IsReadOnly();
            subBooks = writable && book->CanAddSubBook();
            editable = CanEditBook(book);
            entryCount = book->GetEntryCount();
            entry = CurrentEntry();
            if (entry != nullptr && book->IndexOfEntry(entry) < 0)
                entry = nullptr;
            for (TAddressBookEntry* item : SelectedEntries())
                if (book->IndexOfEntry(item) >= 0)
                    selected.push_back(item);
        }
    }
    actNewEntry->setEnabled(writable);
    actNewBook->setEnabled(subBooks);
    actRenameBook->setEnabled(editable);
    actDelete->setEnabled(FTreeFocused ? editable
                                       : bookThere && book != DirectoryBook() && book != SpeedDialBook() &&
                                             !selected.empty());
    actOpenEntity->setEnabled(bookThere && entry != nullptr);
    actSelectAll->setEnabled(bookThere && entryCount > 0);
    const TAddressBookViewOrderBy& order = AbDlgActionsPreferences().OrderBy();
    actSortByFirst->setChecked(order.IsOnlyKey(QStringLiteral("First Name")));
    actSortByLast->setChecked(order.IsOnlyKey(QStringLiteral("Last Name")));
    actSortByFullName->setChecked(order.IsOnlyKey(QStringLiteral("FullName")));

    // Buddies: users only, never the logged-on user alone.
    const bool connected = IsConnected && IsConnected();
    bool allUsers = !selected.empty();
    for (const TAddressBookEntry* item : selected)
        allUsers = allUsers && AbDlgIsSystemUser(item);
    const bool buddyShown = bookThere && allUsers && connected &&
                            !(selected.size() == 1 && IsOwnEntity(selected.front()->Entity()));
    actBuddy->setVisible(buddyShown);
    actBuddy->setEnabled(buddyShown);
    bool allBuddies = buddyShown;
    if (TBuddies* buddies = BuddiesSource ? BuddiesSource() : nullptr; buddies != nullptr && buddyShown)
    {
        const TAddressBookLockGuard lock;
        for (const TAddressBookEntry* item : selected)
            if (!IsOwnEntity(item->Entity()) && buddies->FindBuddy(item->Entity()) == nullptr)
                allBuddies = false;
    }
    else
        allBuddies = false;
    actBuddy->setChecked(allBuddies);

    // Presence alerts.
    bool hasPresence = false;
    bool own = false;
    QString alertKey;
    if (entry != nullptr)
    {
        const TAddressBookLockGuard lock;
        hasPresence = entry->HasPresence();
        own = IsOwnEntry(entry);
        alertKey = EntryAlertKey(entry);
    }
    actChangeAlert->setVisible(entry != nullptr && hasPresence && !own);
    const bool alertListed = !alertKey.isEmpty() && TClientState::Instance().PresenceAlerts().Exists(alertKey);
    actCancelAlert->setVisible(alertListed);

    UpdateCommunicationActions(entry, selected);
}

void TAddressBookDlg::UpdateCommunicationActions(TAddressBookEntry*, const std::vector<TAddressBookEntry*>&)
{
    // Calls, chats, messages, conferences, e-mail and voice mail go through
    // the dial centre, which does not take address-book items from this
    // window yet: none of them is offered.
    for (QAction* action : {actChat, actInstantMessage, actConference, actConferenceToGroup, actEmail, actVoicemail,
                            actInstantMessageToGroup, actVoicemailToGroup})
    {
        action->setEnabled(false);
        action->setVisible(false);
    }
    miCall->menuAction()->setVisible(false);
}

// ---- books -----------------------------------------------------------------------------------

void TAddressBookDlg::NewBook()
{
    TGenericAddressBook* made = nullptr;
    {
        const TAddressBookLockGuard lock;
        if (FCurrentBook == nullptr || !IsBookInAddressBook(FCurrentBook) || FCurrentBook->IsReadOnly() ||
            !FCurrentBook->CanAddSubBook())
            return;
        made = FCurrentBook->AddSubBook();
        if (made == nullptr)
            return;
        made->SetCaption(MakeUniqueBookCaption(*FCurrentBook, made, tr("New book")));
    }
    ShowBookTree(true);
    FCurrentBook = made;
    RebuildBookTree();
    RefreshContacts();
    UpdateActions();
    if (QTreeWidgetItem* node = NodeOfBook(made))
    {
        ABTree->setCurrentItem(node);
        ABTree->editItem(node);
    }
    NotifyAddressBookChanged(this);
}

void TAddressBookDlg::RenameBook()
{
    if (!CanEditBook(FCurrentBook))
        return;
    if (QTreeWidgetItem* node = NodeOfBook(FCurrentBook))
        ABTree->editItem(node);
}

void TAddressBookDlg::BookLabelEdited(QTreeWidgetItem* node, const QString& text)
{
    TGenericAddressBook* book = BookOfNode(node);
    if (book == nullptr)
        return;
    const QString caption = text.trimmed();
    bool duplicate = false;
    QString shown;
    {
        const TAddressBookLockGuard lock;
        if (!IsBookInAddressBook(book) || !CanEditBook(book))
            return;
        TGenericAddressBook* parent = book->Book();
        for (int i = 0; parent != nullptr && i < parent->GetBookCount(); ++i)
            if (parent->GetBook(i) != book && parent->GetBook(i)->GetDisplayName() == caption)
                duplicate = true;
        if (!caption.isEmpty() && !duplicate)
            book->SetCaption(caption);
        shown = book->GetDisplayName();
    }
    FEditingLabel = true;
    node->setText(0, shown);
    FEditingLabel = false;
    if (duplicate)
        ShowError(tr("Cannot rename the address book. An address book with the name you specified already exists. "
                     "Please specify a different name."));
    if (!FBehaviour.CloseRequested())
        NotifyAddressBookChanged(this);
    RefreshContacts();
}

void TAddressBookDlg::DeleteCurrentBook()
{
    TGenericAddressBook* book = FCurrentBook;
    QString name;
    bool empty = true;
    {
        const TAddressBookLockGuard lock;
        if (!IsBookInAddressBook(book) || !CanEditBook(book))
            return;
        name = book->GetDisplayName();
        empty = book->IsEmpty();
    }
    const TConfirmations& confirm = AbDlgActionsPreferences().Confirmations();
    QPointer<TAddressBookDlg> self(this);
    if (!empty && confirm.OnDeleteBook &&
        AskConfirmation(FormatPopupText(
            tr("Are you sure you want to permanently delete all the entries and sub directories in the %s?"), {name})) !=
            mrYes)
        return;
    if (empty && confirm.OnDeleteEmptyBook &&
        AskConfirmation(FormatPopupText(tr("Are you sure you want to permanently delete %s?"), {name})) != mrYes)
        return;
    if (!self || FBehaviour.CloseRequested())
        return;
    TGenericAddressBook* parent = nullptr;
    {
        const TAddressBookLockGuard lock;
        // The box let other changes run: the book may be gone already.
        if (!IsBookInAddressBook(book) || book->Book() == nullptr)
            return;
        parent = book->Book();
        parent->DeleteItem(book);
    }
    FCurrentBook = parent == &AddressBook::Instance() ? nullptr : parent;
    RebuildBookTree();
    if (FCurrentBook == nullptr && ABTree->topLevelItemCount() > 0)
        ABTree->setCurrentItem(ABTree->topLevelItem(0));
    else
        SelectBookNode(FCurrentBook);
    FCurrentBook = BookOfNode(ABTree->selectedItems().value(0));
    RefreshContacts();
    UpdateActions();
    NotifyAddressBookChanged(this);
}

void TAddressBookDlg::DeleteSelectedEntries()
{
    if (!CanDeleteSelectedEntries())
        return;
    QPointer<TAddressBookDlg> self(this);
    if (AbDlgActionsPreferences().Confirmations().OnDeleteEntry &&
        AskConfirmation(tr("Are you sure you want to permanently delete the selected entry?")) != mrYes)
        return;
    if (!self || FBehaviour.CloseRequested())
        return;
    const std::vector<TAddressBookEntry*> entries = SelectedEntries();
    {
        const TAddressBookLockGuard lock;
        if (!IsBookInAddressBook(FCurrentBook))
            return;
        for (TAddressBookEntry* entry : entries)
            if (FCurrentBook->IndexOfEntry(entry) >= 0)
                FCurrentBook->DeleteItem(entry);
    }
    RefreshContacts();
    UpdateActions();
    NotifyAddressBookChanged(this);
}

// ---- sorting and buddies ---------------------------------------------------------------------

void TAddressBookDlg::SortBy(const QString& name)
{
    TAddressBookViewOrderBy& order = AbDlgActionsPreferences().OrderBy();
    if (order.IsOnlyKey(name))
        order.SetKey(name, !order.IsAscending(0));
    else
    {
        order.ClearKeys();
        order.SetKey(name, true);
    }
    SaveSortOrder();
    UI_Notification(KM_AB_SETTINGS_CHANGED, 0, 0);
}

void TAddressBookDlg::SaveSortOrder()
{
    TAbstractStorage* storage = FUserStorage ? FUserStorage() : nullptr;
    if (storage == nullptr)
        return;
    storage->SetSection(SettingsSection);
    AbDlgActionsPreferences().OrderBy().Save(*storage);
    storage->Flush();
}

void TAddressBookDlg::BuddyClick(bool wasChecked)
{
    if (!actBuddy->isVisible())
        return;
    TBuddies* buddies = BuddiesSource ? BuddiesSource() : nullptr;
    if (buddies == nullptr)
        return;
    TQVEntityDynArray entities;
    {
        const TAddressBookLockGuard lock;
        for (const TAddressBookEntry* entry : SelectedEntries())
            if (BookContainsEntry(&AddressBook::Instance(), entry) && AbDlgIsSystemUser(entry) && !IsOwnEntity(entry->Entity()))
                entities.append(entry->Entity());
    }
    if (entities.isEmpty())
        return;
    if (wasChecked)
        buddies->DeleteBuddies(entities);
    else
        buddies->AddBuddies(entities);
    UpdateActions();
}
