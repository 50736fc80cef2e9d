// The address book window's commands: the action list, the three menus,
// the rules that enable, show and check the actions, and the book and entry
// operations with their confirmations.

#include "AddressBookDlg.h"

#include "AddressBook.h"
#include "AddressBookEntryDlg.h"
#include "AddressBookItemsList.h"
#include "AddressBookPreferences.h"
#include "AddressBookServices.h"
#include "AddressBookSettingsForm.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "Buddies.h"
#include "ClientState.h"
#include "DragHoverMonitor.h"
#include "DragObjectMimeData.h"
#include "INeighbourCalls.h"
#include "INeighbourVoicemail.h"
#include "ImportWizardForm.h"
#include "QVTypes.h"
#include "MessageDialogs.h"
#include "PresenceAlerts.h"
#include "QVEntity.h"
#include "QVEntityPresenceAlert.h"
#include "RBContactsTable.h"
#include "SettingsContainer.h"
#include "UserNotification.h"
#include "UserPreferences.h"
#include "qvplatform/win_clipboard.h"

#include <QAction>
#include <QDrag>
#include <QMimeData>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QUrl>

namespace
{
// Hands out the preferences object itself, not a copy, so SortBy changes the live sort order
// through it and the confirmation switches are read as they stand at that moment.
TAddressBookPreferences& AbDlgActionsPreferences()
{
    return TClientState::Instance().UserPreferences().AddressBook();
}

// Guards the use of an entry pointer that a card or the selection has kept. The existence test
// comes first, so Instance() is not called without an address book. The callers hold the address
// book lock across this test and the use of the entry that follows it.
bool EntryIsThere(const TAddressBookEntry* entry)
{
    return AddressBook::Exists() && BookContainsEntry(&AddressBook::Instance(), entry);
}

// Both conditions must hold: a system entry whose entity is not of kind QVE_CLIENT does not count
// as a user. Null is accepted and gives false. UpdateActions uses this to decide if the buddy
// action is shown, and BuddyClick to filter what it hands on.
bool AbDlgIsSystemUser(const TAddressBookEntry* entry)
{
    return entry != nullptr && entry->IsSystemEntry() && entry->Entity().Kind == QVE_CLIENT;
}
} // namespace

// Creates the actions from one table and then connects them. It has to run before BuildMenus,
// which puts the finished action pointers into the menus. Most handlers test their conditions
// again instead of relying on the enabled state that UpdateActions last set.
void TAddressBookDlg::BuildActions()
{
    struct TActionInfo
    {
        // Points at the window's own member for this action. The loop below writes the new object
        // through it, so a row in the table is enough to create an action and store it.
        QAction** Field;
        const char* Name;
        const char* Caption;
        const char* Hint;
        const char* Shortcut;
    };
    // The texts are marked for translation here and translated in the loop by tr(). The actions
    // ending in ToGroup share a caption with a sibling: the plain one works on the selected
    // entries, the ToGroup one on the current book, and they sit in different menus.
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
        // Without a hint the tooltip stays unset, and Qt then derives it from the caption.
        if (info.Hint != nullptr)
            action->setToolTip(tr(info.Hint));
        // A shortcut works through the widgets its action is added to. The window itself takes
        // these actions, so the keys work anywhere in it and not just through a popup menu.
        if (info.Shortcut != nullptr)
        {
            action->setShortcut(QKeySequence(QString::fromLatin1(info.Shortcut)));
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action);
        }
        *info.Field = action;
    }
    // setShortcuts replaces the whole list, so Ctrl+N from the table has to be named again beside
    // Insert.
    actNewEntry->setShortcuts({QKeySequence(QStringLiteral("Ctrl+N")), QKeySequence(Qt::Key_Insert)});
    // Qt flips the check mark on a click by itself; UpdateActions later sets it from the real sort
    // order and buddy list.
    for (QAction* checkable : {actSortByFirst, actSortByLast, actSortByFullName, actBuddy})
        checkable->setCheckable(true);

    connect(actNewEntry, &QAction::triggered, this, [this] {
        if (FCurrentBook == nullptr)
        {
            NewBook();
            return;
        }
        // The action is normally disabled for a read-only book, but the book's state may have
        // changed since UpdateActions last ran.
        if (FCurrentBook->IsReadOnly())
            return;
        // The view is refreshed and the change announced when the dialog reports success; a
        // cancelled dialog leaves both alone.
        if (NewEntryDialog(this, FCurrentBook, QString(), QString()))
        {
            RefreshContacts();
            NotifyAddressBookChanged(this);
        }
    });
    connect(actNewBook, &QAction::triggered, this, [this] { NewBook(); });
    connect(actRenameBook, &QAction::triggered, this, [this] { RenameBook(); });
    // One Delete action serves both panes. FTreeFocused picks the target here and picks the
    // matching enabling rule in UpdateActions, so the two places have to stay in step.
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
    // Selecting changes what the actions may do, so the rules are run again at once.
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
    // Visibility carries the rule from UpdateActions that the entry has presence and is not the
    // user's own. Presence is asked again because it may have gone since then. The closing update
    // runs in either case, since editing can create or remove an alert.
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
    connect(actChat, &QAction::triggered, this, [this] {
        TAddressBookEntry* entry = CurrentEntry();
        if (entry != nullptr && CallsServices().CanChatWithItem(entry))
            CallsServices().StartChat(entry->GetCallAddress());
    });
    // The current entry decides whether sending is possible, while the message goes to the whole
    // selection. E-mail below works the same way.
    connect(actInstantMessage, &QAction::triggered, this, [this] {
        TAddressBookEntry* entry = CurrentEntry();
        if (entry != nullptr && CallsServices().CanSendIMToItem(entry))
            CallsServices().SendIMToItems(TAddressBookItemsList(SelectedEntries()));
    });
    connect(actInstantMessageToGroup, &QAction::triggered, this, [this] {
        if (FCurrentBook != nullptr && CallsServices().CanSendIMToItem(FCurrentBook))
            CallsServices().SendIMToItem(FCurrentBook);
    });
    // The check and the call use the same list object, so the conference is made with exactly the
    // entries that were tested.
    connect(actConference, &QAction::triggered, this, [this] {
        const TAddressBookItemsList items(SelectedEntries());
        if (CallsServices().CanConferenceItems(&items))
            CallsServices().ConferenceItems(items, 1);
    });
    connect(actConferenceToGroup, &QAction::triggered, this, [this] {
        if (FCurrentBook != nullptr && CallsServices().CanConferenceItem(FCurrentBook))
            CallsServices().ConferenceItems(TAddressBookItemsList(FCurrentBook), 1);
    });
    connect(actEmail, &QAction::triggered, this, [this] {
        TAddressBookEntry* entry = CurrentEntry();
        if (entry != nullptr && CallsServices().CanSendEMailToItem(entry))
            CallsServices().SendEMailToItems(TAddressBookItemsList(SelectedEntries()));
    });
    // The enabled state stands in for the rule here: UpdateCommunicationActions sets it when at
    // least one selected entry can take voice mail.
    connect(actVoicemail, &QAction::triggered, this, [this] {
        if (actVoicemail->isEnabled())
            CallsServices().SendVoiceMailToItems(TAddressBookItemsList(SelectedEntries()), GetNullGroupId());
    });
    connect(actVoicemailToGroup, &QAction::triggered, this, [this] {
        if (FCurrentBook != nullptr && CallsServices().CanSendVoiceMailToItem(GetNullGroupId(), FCurrentBook))
            CallsServices().SendVoiceMailToItem(FCurrentBook, GetNullGroupId());
    });
    connect(actSettings, &QAction::triggered, this, [] { ShowAddressBookSettings(0); });
    connect(actShownProps, &QAction::triggered, this, [] { ShowAddressBookSettings(1); });
    connect(actSort, &QAction::triggered, this, [] { ShowAddressBookSettings(2); });
    connect(actImportBook, &QAction::triggered, this, [this] {
        if (!actImportBook->isEnabled() || FCurrentBook == nullptr)
            return;
        OpenImportWizard(*FCurrentBook, this);
        RefreshContacts();
    });
}

// Builds the three popup menus from the actions that BuildActions made. The menus share these
// objects, so one run of UpdateActions sets the state of Delete, New Entry or Select All wherever
// they appear.
void TAddressBookDlg::BuildMenus()
{
    const auto menu = [this](const char* name) {
        auto* result = new QMenu(this);
        result->setObjectName(QString::fromLatin1(name));
        return result;
    };
    PopupEntities = menu("PopupEntities");
    // The call item is a submenu, not an action from the table. It starts empty and is filled each
    // time the entry menu opens; its visibility is set through its menuAction().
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
    // Entries, calls and the connection can change while no menu is open, so the rules run just
    // before it shows. The call submenu is then filled for the current entry, or cleared so that
    // choices of an earlier entry do not stay behind.
    connect(PopupEntities, &QMenu::aboutToShow, this, [this] {
        UpdateActions();
        if (TAddressBookEntry* entry = CurrentEntry())
            CallsServices().FillEntryCallMenu(entry, miCall);
        else
            miCall->clear();
    });

    ABTreePopup = menu("ABTreePopup");
    // These act on the current book. Delete is the shared action, so it removes the book here only
    // while FTreeFocused is set.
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

// The directory and speed dial books do not let their entries be deleted from this window,
// whatever is selected. UpdateActions applies the same rule to its own checked copy of the
// selection, so a change here belongs there too.
bool TAddressBookDlg::CanDeleteSelectedEntries() const
{
    return FCurrentBook != nullptr && FCurrentBook != DirectoryBook() && FCurrentBook != SpeedDialBook() &&
           !SelectedEntries().empty();
}

void TAddressBookDlg::SetTreeFocused(bool focused)
{
    // Stored before the update, because UpdateActions reads the flag to decide what Delete refers
    // to.
    FTreeFocused = focused;
    UpdateActions();
}

// Works in two steps: it collects facts about the book and the selection under the lock, then sets
// the actions from those facts. The facts start as false, zero or null, so a missing book disables
// what depends on it without further tests.
void TAddressBookDlg::UpdateActions()
{
    // A focus or selection change may call this while the window is still being built, before the
    // actions or the card list exist.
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
        // FCurrentBook may point to a book that has been removed elsewhere. Membership is asked
        // before the pointer is used for anything else.
        bookThere = IsBookInAddressBook(book);
        if (bookThere)
        {
            writable = !book->IsReadOnly();
            // A sub-book needs both a writable book and one that accepts sub-books, so New Address
            // Book can be disabled while New Entry is enabled.
            subBooks = writable && book->CanAddSubBook();
            editable = CanEditBook(book);
            entryCount = book->GetEntryCount();
            entry = CurrentEntry();
            // The card list can lag behind the book. A current entry the book no longer holds is
            // treated as no entry, which also keeps it out of the presence and communication rules
            // below.
            if (entry != nullptr && book->IndexOfEntry(entry) < 0)
                entry = nullptr;
            // The selection is filtered the same way. With three cards selected and one entry
            // already removed from the book, the rules below see two.
            for (TAddressBookEntry* item : SelectedEntries())
                if (book->IndexOfEntry(item) >= 0)
                    selected.push_back(item);
        }
    }
    actNewEntry->setEnabled(writable);
    actNewBook->setEnabled(subBooks);
    actImportBook->setEnabled(writable);
    actRenameBook->setEnabled(editable);
    // With the tree focused, Delete follows the right to edit the book. Otherwise it needs a
    // selected entry and a book other than the directory and speed dial. An editable empty book
    // thus gives an enabled Delete in the tree and a disabled one over the cards.
    actDelete->setEnabled(FTreeFocused ? editable
                                       : bookThere && book != DirectoryBook() && book != SpeedDialBook() &&
                                             !selected.empty());
    actOpenEntity->setEnabled(bookThere && entry != nullptr);
    actSelectAll->setEnabled(bookThere && entryCount > 0);
    const TAddressBookViewOrderBy& order = AbDlgActionsPreferences().OrderBy();
    // A sort item is marked when its property is the sole sort key. With an order of two keys, as
    // the settings may hold, none of the three is marked.
    actSortByFirst->setChecked(order.IsOnlyKey(QStringLiteral("First Name")));
    actSortByLast->setChecked(order.IsOnlyKey(QStringLiteral("Last Name")));
    actSortByFullName->setChecked(order.IsOnlyKey(QStringLiteral("FullName")));

    // Buddies: users only, never the logged-on user alone.
    const bool connected = IsConnected && IsConnected();
    // Starts from the selection being non-empty, because the loop alone would leave an empty
    // selection counted as all users.
    bool allUsers = !selected.empty();
    for (const TAddressBookEntry* item : selected)
        allUsers = allUsers && AbDlgIsSystemUser(item);
    // The user's own entry hides the action when it is the only one selected. Selected together
    // with others it is tolerated, and BuddyClick leaves it out.
    const bool buddyShown = bookThere && allUsers && connected &&
                            !(selected.size() == 1 && IsOwnEntity(selected.front()->Entity()));
    actBuddy->setVisible(buddyShown);
    actBuddy->setEnabled(buddyShown);
    bool allBuddies = buddyShown;
    // The mark means that the selected users, apart from the logged-on user, are all buddies. With
    // the own entry, buddy A and non-buddy B selected, B is not found and the mark is off, so a
    // click adds. Without a buddy list the mark is off as well.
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
    // The alert key is copied out under the lock, so the alert list can be asked after the lock is
    // released. With no entry the key stays empty and no alert is looked up.
    if (entry != nullptr)
    {
        const TAddressBookLockGuard lock;
        hasPresence = entry->HasPresence();
        own = IsOwnEntry(entry);
        alertKey = EntryAlertKey(entry);
    }
    actChangeAlert->setVisible(entry != nullptr && hasPresence && !own);
    const bool alertListed = !alertKey.isEmpty() && TClientState::Instance().PresenceAlerts().Exists(alertKey);
    // Depends on a listed alert alone. The presence and own-entry tests of Change Alert are not
    // applied, so an existing alert can still be cancelled when it can no longer be changed.
    actCancelAlert->setVisible(alertListed);

    UpdateCommunicationActions(entry, selected);
}

// Sets the call, chat, message, mail and conference actions. Both arguments come from
// UpdateActions already checked against the current book, and entry may be null. Whether something
// is possible is left to the call services; this method combines their answers into visible and
// enabled.
void TAddressBookDlg::UpdateCommunicationActions(TAddressBookEntry* entry, const std::vector<TAddressBookEntry*>& selected)
{
    const ICallsServices& calls = CallsServices();
    TAddressBookItemsList items(selected);
    const bool voice = calls.IsVoiceCallAllowed();
    const bool chat = calls.IsChatAllowed();
    const bool message = calls.IsIMAllowed();
    // IsConnected is a callback that may be unset, which counts as not connected.
    const bool connected = IsConnected && IsConnected();
    // Qt keeps no enabling for a hidden action: visibility goes first.
    const bool canCall = voice && entry != nullptr && calls.CanCallItem(entry);
    const bool canChat = chat && entry != nullptr && calls.CanChatWithItem(entry);
    const bool canMessage = message && entry != nullptr && calls.CanSendIMToItem(entry);
    // If one of the three ways works, the permitted ones are all shown and the impossible ones
    // greyed. When the services permit all three and the entry can only chat, Chat is enabled and
    // Call and Instant Message are visible but disabled. If none works, all three are hidden.
    const bool any = canCall || canChat || canMessage;
    miCall->menuAction()->setVisible(voice && any);
    miCall->menuAction()->setEnabled(canCall);
    actChat->setVisible(chat && any);
    actChat->setEnabled(canChat);
    actInstantMessage->setVisible(message && any);
    actInstantMessage->setEnabled(canMessage);
    // The conference takes the whole selection rather than the current entry, and is hidden
    // instead of greyed when it cannot be made.
    const bool conference = voice && !selected.empty() && calls.CanConferenceItems(&items);
    actConference->setVisible(conference);
    actConference->setEnabled(conference);
    // The book pointer counts only while the address book exists; the group actions below see null
    // otherwise.
    TGenericAddressBook* book = FCurrentBook != nullptr && AddressBook::Exists() ? FCurrentBook : nullptr;
    // For a whole book the services must also be able to call at this moment, a test the
    // conference of selected entries does not make here.
    const bool bookConference = voice && book != nullptr && calls.CanCallNow() && calls.CanConferenceItem(book);
    actConferenceToGroup->setVisible(bookConference);
    actConferenceToGroup->setEnabled(bookConference);
    // E-mail and voice mail stay in the menu at all times and are greyed when not possible, so
    // their place does not change.
    actEmail->setVisible(true);
    actEmail->setEnabled(entry != nullptr && calls.CanSendEMailToItem(entry));
    // One selected entry that can take voice mail is enough. With two entries of which one can,
    // the action is enabled and the handler passes both on.
    bool voiceMail = false;
    for (const TAddressBookEntry* item : selected)
        voiceMail = voiceMail || calls.CanSendVoiceMailToItem(GetNullGroupId(), item);
    actVoicemail->setVisible(true);
    actVoicemail->setEnabled(book != nullptr && voiceMail);
    // Messages and voice mail to a whole book also need a connection, and are hidden without it.
    const bool bookMessage = connected && message && book != nullptr && calls.CanSendIMToItem(book);
    actInstantMessageToGroup->setVisible(bookMessage);
    actInstantMessageToGroup->setEnabled(bookMessage);
    const bool bookVoiceMail = connected && book != nullptr && calls.CanSendVoiceMailToItem(GetNullGroupId(), book);
    actVoicemailToGroup->setVisible(bookVoiceMail);
    actVoicemailToGroup->setEnabled(bookVoiceMail);
}

// ---- books -----------------------------------------------------------------------------------

void TAddressBookDlg::NewBook()
{
    // Adds a sub-book to the current book and opens its name for editing. The pointer is declared
    // outside the block so that the tree and card work can run after the lock is released.
    TGenericAddressBook* made = nullptr;
    {
        const TAddressBookLockGuard lock;
        // The order matters: null, then membership, then the questions asked of the book itself.
        // Without a current book nothing is made.
        if (FCurrentBook == nullptr || !IsBookInAddressBook(FCurrentBook) || FCurrentBook->IsReadOnly() ||
            !FCurrentBook->CanAddSubBook())
            return;
        made = FCurrentBook->AddSubBook();
        if (made == nullptr)
            return;
        // BookLabelEdited refuses a name that a sibling already has, so the starting name is made
        // unique too. A second new book in the same parent therefore gets a caption different from
        // the first.
        made->SetCaption(MakeUniqueBookCaption(*FCurrentBook, made, tr("New book")));
    }
    // The tree has to be on show, because the name is edited in place in its node.
    ShowBookTree(true);
    FCurrentBook = made;
    RebuildBookTree();
    RefreshContacts();
    UpdateActions();
    // The new book has a node only after RebuildBookTree, so it is looked up here and not earlier.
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
    // This only opens the editor in the tree. The new name is checked and stored by
    // BookLabelEdited.
    if (QTreeWidgetItem* node = NodeOfBook(FCurrentBook))
        ABTree->editItem(node);
}

// Takes the text typed into a node, stores it if it is acceptable, and then writes the book's
// actual name back into the node. The tree therefore shows what the book holds, whether the name
// was accepted or not.
void TAddressBookDlg::BookLabelEdited(QTreeWidgetItem* node, const QString& text)
{
    TGenericAddressBook* book = BookOfNode(node);
    if (book == nullptr)
        return;
    // Spaces around the name are dropped before the comparison, so " Work " collides with an
    // existing "Work".
    const QString caption = text.trimmed();
    bool duplicate = false;
    QString shown;
    {
        const TAddressBookLockGuard lock;
        // The book may have been removed or made read-only while the editor was open.
        if (!IsBookInAddressBook(book) || !CanEditBook(book))
            return;
        // Names need to be unique among the books of one parent only. The book itself is skipped,
        // so confirming an unchanged name is no duplicate. The comparison respects case: "Work"
        // and "work" can stand side by side.
        TGenericAddressBook* parent = book->Book();
        for (int i = 0; parent != nullptr && i < parent->GetBookCount(); ++i)
            if (parent->GetBook(i) != book && parent->GetBook(i)->GetDisplayName() == caption)
                duplicate = true;
        if (!caption.isEmpty() && !duplicate)
            book->SetCaption(caption);
        // Read after the possible change: the new caption if it was stored, the old name if the
        // text was empty or a duplicate.
        shown = book->GetDisplayName();
    }
    // setText makes the tree report an item change just as typing does. The flag marks the change
    // as the window's own while it lasts.
    FEditingLabel = true;
    node->setText(0, shown);
    FEditingLabel = false;
    // Shown after the lock is released and the old name is back in the node, so the message does
    // not hold up other users of the address book.
    if (duplicate)
        ShowError(tr("Cannot rename the address book. An address book with the name you specified already exists. "
                     "Please specify a different name."));
    if (!FBehaviour.CloseRequested())
        NotifyAddressBookChanged(this);
    RefreshContacts();
}

// Deletes the current book in three steps: check it and read its name under the lock, ask the user
// without the lock, then take the lock again and delete. Nothing learned in the first step is
// relied on for the deletion itself.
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
    // A message box runs its own event loop, in which the window can be closed and destroyed. The
    // pointer turns null in that case.
    QPointer<TAddressBookDlg> self(this);
    // Books with content and empty books have separate switches and texts. The two conditions
    // exclude each other, so at most one box appears; with the matching switch off the book is
    // deleted without a question.
    if (!empty && confirm.OnDeleteBook &&
        AskConfirmation(FormatPopupText(
            tr("Are you sure you want to permanently delete all the entries and sub directories in the %s?"), {name})) !=
            mrYes)
        return;
    if (empty && confirm.OnDeleteEmptyBook &&
        AskConfirmation(FormatPopupText(tr("Are you sure you want to permanently delete %s?"), {name})) != mrYes)
        return;
    // The pointer is tested first, since FBehaviour is a member and may be read only while the
    // window still exists.
    if (!self || FBehaviour.CloseRequested())
        return;
    TGenericAddressBook* parent = nullptr;
    {
        const TAddressBookLockGuard lock;
        // The box let other changes run: the book may be gone already.
        if (!IsBookInAddressBook(book) || book->Book() == nullptr)
            return;
        // The parent has to be fetched before the deletion, because the book can no longer be
        // asked afterwards.
        parent = book->Book();
        parent->DeleteItem(book);
    }
    // The parent becomes the current book. The root is not used as one: after deleting a book
    // directly below it, the first node of the tree is taken. Deleting "A" inside "Work" selects
    // "Work"; deleting "Work" itself selects the first top-level book.
    FCurrentBook = parent == &AddressBook::Instance() ? nullptr : parent;
    RebuildBookTree();
    if (FCurrentBook == nullptr && ABTree->topLevelItemCount() > 0)
        ABTree->setCurrentItem(ABTree->topLevelItem(0));
    else
        SelectBookNode(FCurrentBook);
    // Taken from the tree again so that the current book and the visible selection agree. value(0)
    // gives a null node for an empty selection instead of failing.
    FCurrentBook = BookOfNode(ABTree->selectedItems().value(0));
    RefreshContacts();
    UpdateActions();
    NotifyAddressBookChanged(this);
}

// One question covers the whole selection, however many entries it has. The deletion is checked
// before the question and again after it.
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
    // Read after the box has closed, so it reflects the selection as it is then and not pointers
    // collected before the wait.
    const std::vector<TAddressBookEntry*> entries = SelectedEntries();
    {
        const TAddressBookLockGuard lock;
        if (!IsBookInAddressBook(FCurrentBook))
            return;
        // An entry that has left the book in the meantime is skipped, and the rest are still
        // deleted.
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
    // Choosing the current sole key again reverses its direction. The first "Last Name" gives
    // ascending, the second descending, the third ascending again. Another name drops the existing
    // keys and starts ascending.
    TAddressBookViewOrderBy& order = AbDlgActionsPreferences().OrderBy();
    if (order.IsOnlyKey(name))
        order.SetKey(name, !order.IsAscending(0));
    else
    {
        order.ClearKeys();
        order.SetKey(name, true);
    }
    // The order is stored first and then announced. The views are not refreshed here; the settings
    // message is what tells them.
    SaveSortOrder();
    UI_Notification(KM_AB_SETTINGS_CHANGED, 0, 0);
}

void TAddressBookDlg::SaveSortOrder()
{
    // The storage comes from a callback that may be unset or return null. The new order then
    // applies in memory but is not saved.
    TAbstractStorage* storage = FUserStorage ? FUserStorage() : nullptr;
    if (storage == nullptr)
        return;
    // Save receives just the storage, so the section has to be chosen beforehand or the keys would
    // land in whichever section was last in use.
    storage->SetSection(SettingsSection);
    AbDlgActionsPreferences().OrderBy().Save(*storage);
    storage->Flush();
}

// Adds or removes the selected users as buddies. The argument is the state before the click: a
// mark that was on means they were all buddies, so they are removed. A mixed selection was
// unmarked, so the click adds.
void TAddressBookDlg::BuddyClick(bool wasChecked)
{
    if (!actBuddy->isVisible())
        return;
    TBuddies* buddies = BuddiesSource ? BuddiesSource() : nullptr;
    if (buddies == nullptr)
        return;
    // The entities are copied out under the lock and the buddy list is called after it is
    // released. Entries no longer in the address book, entries that are not users and the user's
    // own entry are left out.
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
    // The click has already flipped the mark, so it is set again from the buddy list as it now
    // stands.
    UpdateActions();
}
// ---- dragging inside the window ----------------------------------------------------------------

std::unique_ptr<QMimeData> TAddressBookDlg::ContactsStartDrag() const
{
    // With no book or no selection the result is null, which ExecuteDrag takes as nothing to drag.
    const std::vector<TAddressBookEntry*> entries = SelectedEntries();
    if (FCurrentBook == nullptr || entries.empty())
        return nullptr;
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    dragged->Items.AddEntries(entries);
    return std::make_unique<TDragObjectMimeData>(dragged);
}

std::unique_ptr<QMimeData> TAddressBookDlg::ABTreeStartDrag() const
{
    // Takes the book from the tree's selection, not from FCurrentBook. The drag object holds this
    // one book, which the drop side recognises with IsSingleBook().
    TGenericAddressBook* book = BookOfNode(ABTree->selectedItems().value(0));
    if (book == nullptr)
        return nullptr;
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    dragged->Items.Add(book);
    return std::make_unique<TDragObjectMimeData>(dragged);
}

void TAddressBookDlg::ExecuteDrag(std::unique_ptr<QMimeData> data, QWidget* source)
{
    if (data == nullptr)
        return;
    // QDrag takes ownership of the data, hence the release(), and Qt disposes of the drag object
    // itself. exec() waits for the drag to finish. Its result is not used, so nothing is deleted
    // on the source side here.
    auto* drag = new QDrag(source);
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

bool TAddressBookDlg::ContactsTakes(const QMimeData* data) const
{
    // Entries need a writable current book and something to carry. A call is accepted without
    // looking at a card, because which card it lands on is settled at the drop.
    if (const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data))
        return FCurrentBook != nullptr && entries->Items.GetCount() + entries->Items.GetSourceCount() > 0 &&
               !FCurrentBook->IsReadOnly();
    return TDragObjectMimeData::SessionObjectOf(data) != nullptr;
}

bool TAddressBookDlg::ContactsDragOver(const QMimeData* data, const QPoint& point)
{
    const bool accept = ContactsTakes(data);
    // A refused drag gives a null item, which also takes the highlight off the card marked before.
    TRBContactsTableItem* item = accept ? Contacts->GetItemAt(point.x(), point.y()) : nullptr;
    Contacts->SetDropTarget(item);
    return accept;
}

void TAddressBookDlg::ContactsDragLeave()
{
    Contacts->SetDropTarget(nullptr);
}

// Handles two kinds of drop: entries are copied or moved into the current book, and a call is
// transferred to the entry of the card under the pointer. For entries Ctrl means copy; for a call
// the key state is passed on to the services.
bool TAddressBookDlg::ContactsDragDrop(const QMimeData* data, const QPoint& point, bool ctrl, const QPoint& screenPoint)
{
    // The drag test is repeated because the book can have changed since the last move. It may mark
    // a card, so the mark is removed right after, also when the drop is refused.
    const bool accepted = ContactsDragOver(data, point);
    ContactsDragLeave();
    if (!accepted)
        return false;
    if (const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data))
    {
        // The sources are resolved at the moment of the drop; if none are left, nothing is filed.
        const std::vector<TAddressBookItem*> sources = entries->Items.LiveSources();
        if (FCurrentBook == nullptr || sources.empty())
            return false;
        const bool done = CopyItemsToBook(*FCurrentBook, sources, !ctrl);
        SyncBookTree();
        return done;
    }
    const TSessionDragObject* call = TDragObjectMimeData::SessionObjectOf(data);
    ISession* session = call != nullptr ? call->GetSession() : nullptr;
    TRBContactsTableItem* item = Contacts->GetItemAt(point.x(), point.y());
    if (session == nullptr || item == nullptr)
        return false;
    // Held through the transfer, since the entry taken from the card is handed on as a pointer and
    // must stay valid during the call.
    const TAddressBookLockGuard lock;
    TAddressBookEntry* entry = item->Data();
    if (!EntryIsThere(entry))
        return false;
    return CallsServices().TransferToEntry(entry, session, ctrl, screenPoint);
}

// Says if the tree node under the pointer can take the dragged entries or book. ABTreeDragDrop
// begins with the same test, so what the pointer promises and what the drop does follow one rule.
bool TAddressBookDlg::ABTreeDragOver(const QMimeData* data, const QPoint& point)
{
    const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data);
    TGenericAddressBook* target = BookOfNode(ABTree->itemAt(point));
    if (entries == nullptr || target == nullptr)
        return false;
    const TAddressBookLockGuard lock;
    if (!IsBookInAddressBook(target) || target->IsReadOnly())
        return false;
    if (entries->Items.IsSingleBook())
    {
        const std::vector<TAddressBookItem*> sources = entries->Items.LiveSources();
        // If the dragged book has gone since the drag began, there is no single source left and
        // book becomes null, which refuses the drop.
        auto* book = sources.size() == 1 ? dynamic_cast<TGenericAddressBook*>(sources.front()) : nullptr;
        // Onto itself is taken (and changes nothing); into its own sub-books never.
        return book != nullptr && target->CanAddSubBook() && !book->ContainsBook(target);
    }
    return entries->Items.GetCount() > 0;
}

// Copies or moves a whole book and returns the new one, or null if nothing was changed. A move is
// a copy followed by deleting the source, so pointers to the old book are not valid after it. The
// checks run before the question and again after it, each time under the lock.
TGenericAddressBook* TAddressBookDlg::CopyOrMoveBook(TGenericAddressBook* book, TGenericAddressBook* target, bool move,
                                                     bool besideTarget)
{
    QString name;
    {
        const TAddressBookLockGuard lock;
        // Null and membership are tested before the books are asked anything. Built-in books and
        // books without a parent stay where they are, and a book cannot go into one of its own
        // sub-books.
        if (book == nullptr || target == nullptr || book == target || !IsBookInAddressBook(book) ||
            !IsBookInAddressBook(target) || target->IsReadOnly() || book->ContainsBook(target) ||
            !target->CanAddSubBook() || book->Book() == nullptr || book->BuiltIn())
            return nullptr;
        // Out of a read-only parent a book can only be copied.
        if (move && book->Book()->IsReadOnly())
            move = false;
        // Kept as a copy, because the question is asked after the lock is released.
        name = book->GetDisplayName();
    }
    QPointer<TAddressBookDlg> self(this);
    if (move && AbDlgActionsPreferences().Confirmations().OnMoveBook &&
        AskConfirmation(FormatPopupText(tr("Are you sure you want to move %s?"), {name})) != mrYes)
        return nullptr;
    if (!self || FBehaviour.CloseRequested())
        return nullptr;
    TGenericAddressBook* made = nullptr;
    {
        const TAddressBookLockGuard lock;
        // The question may have let other changes run, so both books are looked up again before
        // use.
        if (!IsBookInAddressBook(book) || !IsBookInAddressBook(target) || book->Book() == nullptr)
            return nullptr;
        // Beside means in the target's parent, right after the target. Dropping "A" beside
        // "Projects" in "Work" puts it into "Work"; dropping it onto "Projects" puts it inside.
        // The real parent can thus differ from the target tested above, and gets its own checks.
        TGenericAddressBook* parent = besideTarget ? target->Book() : target;
        if (parent == nullptr || parent->IsReadOnly() || !parent->CanAddSubBook() || BookContainsBook(book, parent))
            return nullptr;
        // Already where it would go.
        if (!besideTarget && move && parent == book->Book())
            return nullptr;
        made = parent->AddSubBook();
        if (made == nullptr)
            return nullptr;
        made->Assign(book);
        // Assigning takes the source's parent and read-only state along.
        made->SetBook(parent);
        made->SetReadOnly(book->ReadOnly());
        // The parent may already hold a book of this name, and sibling names are kept distinct.
        made->SetCaption(MakeUniqueBookCaption(*parent, made, book->GetDisplayName()));
        if (besideTarget)
            parent->InsertBookAfter(made, target);
        // The source goes last, once the copy is filled and in place. If no sub-book could be
        // made, the method has already returned and the source is untouched.
        if (move)
            book->Book()->DeleteItem(book);
    }
    return made;
}

// Entries are asked about once for the whole list, and only when moving. The sources are resolved
// after the question, since entries may have been deleted while it was open.
bool TAddressBookDlg::FileEntriesIntoBook(TGenericAddressBook* target, const TAddressBookItemsList& list, bool move)
{
    QPointer<TAddressBookDlg> self(this);
    if (move && AbDlgActionsPreferences().Confirmations().OnMoveEntry &&
        AskConfirmation(tr("Are you sure you want to move this entry?")) != mrYes)
        return false;
    if (!self || FBehaviour.CloseRequested())
        return false;
    const std::vector<TAddressBookItem*> sources = list.LiveSources();
    if (target == nullptr || sources.empty())
        return false;
    return CopyItemsToBook(*target, sources, move);
}

bool TAddressBookDlg::ABTreeDragDrop(const QMimeData* data, const QPoint& point, bool ctrl)
{
    // Passing this test means the data carries entries and the node under the pointer has a book,
    // so both are used below without a null check.
    if (!ABTreeDragOver(data, point))
        return false;
    const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data);
    QTreeWidgetItem* node = ABTree->itemAt(point);
    TGenericAddressBook* target = BookOfNode(node);
    TGenericAddressBook* made = nullptr;
    bool done = false;
    if (entries->Items.IsSingleBook())
    {
        const std::vector<TAddressBookItem*> sources = entries->Items.LiveSources();
        auto* book = sources.size() == 1 ? dynamic_cast<TGenericAddressBook*>(sources.front()) : nullptr;
        // The expand button and the indent lie left of the node's item.
        const bool besideTarget = point.x() < ABTree->visualItemRect(node).left();
        // With the item's left edge at x = 40, a drop at 25 files the book beside the target, and
        // a drop at 60 puts it inside. Without Ctrl it is moved.
        made = CopyOrMoveBook(book, target, !ctrl, besideTarget);
        done = made != nullptr;
    }
    else
        done = FileEntriesIntoBook(target, entries->Items, !ctrl);
    // The new book becomes the current one before the tree is rebuilt. It is then selected by its
    // book pointer, since nodes fetched before the rebuild can no longer be relied on.
    if (made != nullptr)
        FCurrentBook = made;
    RebuildBookTree();
    if (made != nullptr)
        SelectBookNode(made);
    RefreshContacts();
    UpdateActions();
    if (made != nullptr)
        NotifyAddressBookChanged(this);
    return done;
}

// Picks who receives dropped voice messages. With B and C selected, a drop on unselected card A
// goes to A alone; a drop on B, on empty space or on the tree goes to B and C. An empty result
// means the drop is refused.
TQVEntityDynArray TAddressBookDlg::VoiceMessageRecipientsAt(const QPoint& point, bool overTable) const
{
    TQVEntityDynArray recipients;
    if (FCurrentBook == nullptr || !VoicemailServices().CanSendVoiceMailTo(GetNullGroupId()))
        return recipients;
    TRBContactsTableItem* item = overTable ? Contacts->GetItemAt(point.x(), point.y()) : nullptr;
    const TAddressBookLockGuard lock;
    if (item != nullptr && !Contacts->Selection().contains(item))
    {
        // If the entry on this card cannot receive, the list stays empty; it does not fall back to
        // the selection.
        const TAddressBookEntry* entry = item->Data();
        if (EntryIsThere(entry) && entry->IsSystemEntry())
            recipients.append(entry->Entity());
        return recipients;
    }
    for (const TAddressBookEntry* entry : SelectedEntries())
        if (EntryIsThere(entry))
            recipients.append(entry->Entity());
    return recipients;
}

bool TAddressBookDlg::VoiceMessagesOver(const QMimeData* data, const QPoint& point, bool overTable)
{
    if (!VoicemailServices().HasDroppedVoiceMessages(data))
        return false;
    // The card is marked even when it has no recipient; the return value is what tells the caller
    // whether the drop would work.
    if (overTable)
        Contacts->SetDropTarget(Contacts->GetItemAt(point.x(), point.y()));
    return !VoiceMessageRecipientsAt(point, overTable).isEmpty();
}

bool TAddressBookDlg::VoiceMessagesDrop(const QMimeData* data, const QPoint& point, bool overTable)
{
    // The mark is removed before the tests, so it does not remain when the drop is refused.
    ContactsDragLeave();
    IVoicemailServices& voicemail = VoicemailServices();
    if (!voicemail.HasDroppedVoiceMessages(data))
        return false;
    const TQVEntityDynArray recipients = VoiceMessageRecipientsAt(point, overTable);
    if (recipients.isEmpty())
        return false;
    voicemail.ForwardDroppedVoiceMessages(recipients, data, GetNullGroupId());
    return true;
}

QString TAddressBookDlg::FirstDroppedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return QString();
    // Only files of this machine; a name is handed to the import as a file
    // to read, never opened otherwise.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            return url.toLocalFile();
    return QString();
}

bool TAddressBookDlg::FilesOver(const QMimeData* data) const
{
    return !FirstDroppedFile(data).isEmpty();
}

bool TAddressBookDlg::FilesDrop(const QMimeData* data)
{
    ContactsDragLeave();
    const QString file = FirstDroppedFile(data);
    if (file.isEmpty())
        return false;
    // Brings the enabled state of Import up to date, as it is the rule asked next. For a read-only
    // book the file drop is accepted but no wizard opens.
    UpdateActions();
    if (FCurrentBook != nullptr && actImportBook->isEnabled())
        OpenImportWizardForFile(*FCurrentBook, file, this);
    return true;
}

// Sorts a drag into one kind; the first match wins, so the order of the tests is part of the rule.
// The drop targets ask this for each step of the drag instead of keeping the answer.
TAddressBookDlg::TDropKind TAddressBookDlg::DropKindOf(const QMimeData* data)
{
    if (TDragObjectMimeData::EntriesObjectOf(data) != nullptr)
        return TDropKind::Entries;
    if (TDragObjectMimeData::SessionObjectOf(data) != nullptr)
        return TDropKind::Call;
    // Before the files: a drag of voice messages offers them as files too,
    // written only when asked for.
    if (VoicemailServices().HasDroppedVoiceMessages(data))
        return TDropKind::VoiceMessages;
    if (!FirstDroppedFile(data).isEmpty())
        return TDropKind::Files;
    return TDropKind::None;
}

bool TAddressBookDlg::TakesVoiceMessages() const
{
    // A coarse test without a position, for deciding whether the drag is of interest. The actual
    // recipients are worked out in VoiceMessageRecipientsAt.
    return FCurrentBook != nullptr && VoicemailServices().CanSendVoiceMailTo(GetNullGroupId());
}

void TAddressBookDlg::CreateDropTargets()
{
    // Entries, books and calls dragged inside the window move what they
    // carry, with Ctrl they copy; the drops make the move themselves.
    const auto ownDragEffect = [](std::uint32_t keyState)
    { return (keyState & MK_CONTROL) != 0 ? DROPEFFECT_COPY : DROPEFFECT_MOVE; };

    // The window and its tree: books and entries go into the tree's books,
    // voice messages to the selected entries, files to the import.
    QWidget* tree = ABTree->viewport();
    // The rules work in stages: Takes judges the kind of data, EffectAt adds position and keys,
    // Dropped carries out the work and Ended cleans up. The functions keep a pointer to the
    // window, which owns both targets. The tree and the card list must exist before this method is
    // called.
    TProgramDropTarget::TRules form;
    form.Takes = [this](const QMimeData* data)
    {
        switch (DropKindOf(data))
        {
        case TDropKind::Entries:
        case TDropKind::Files: return true;
        case TDropKind::VoiceMessages: return TakesVoiceMessages();
        // Calls end up here: the tree has no use for them, so they are accepted over the cards
        // alone.
        default: return false;
        }
    };
    form.EffectAt = [this, tree, ownDragEffect](const QMimeData* data, const QPoint& screenPoint,
                                                std::uint32_t keyState) -> std::uint32_t
    {
        const QPoint point = tree->mapFromGlobal(screenPoint);
        // The target covers the window as well as the tree, so the pointer may be outside the
        // tree. Hover tracking and dropping entries then do not apply.
        const bool overTree = tree->rect().contains(point);
        if (overTree)
            FTreeHover->TrackPoint(screenPoint);
        switch (DropKindOf(data))
        {
        case TDropKind::Entries:
            return overTree && ABTreeDragOver(data, point) ? ownDragEffect(keyState) : DROPEFFECT_NONE;
        case TDropKind::VoiceMessages:
            // The last argument says the point is not over the cards, so the selection supplies
            // the recipients wherever the pointer is.
            return VoiceMessagesOver(data, point, false) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        case TDropKind::Files: return DROPEFFECT_COPY;
        default: return DROPEFFECT_NONE;
        }
    };
    form.Dropped = [this, tree](const QMimeData* data, const QPoint& screenPoint, std::uint32_t keyState)
    {
        // Stopped before the drop is handled, because moving a book or entry may open a question
        // and the hover must not act while it waits.
        FTreeHover->Stop();
        const QPoint point = tree->mapFromGlobal(screenPoint);
        switch (DropKindOf(data))
        {
        case TDropKind::Entries:
            if (tree->rect().contains(point))
                ABTreeDragDrop(data, point, (keyState & MK_CONTROL) != 0);
            break;
        case TDropKind::VoiceMessages: VoiceMessagesDrop(data, point, false); break;
        case TDropKind::Files: FilesDrop(data); break;
        default: break;
        }
    };
    // Covers a drag that ends without a drop.
    form.Ended = [this] { FTreeHover->Stop(); };
    FFormDropTarget = std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{this, tree}, std::move(form));
    // CF_HDROP is the Windows clipboard format for a list of files, as dragged from Explorer.
    FFormDropTarget->Handler().AddFormat(CF_HDROP);

    // The cards: entries filed into the current book, calls transferred to
    // the card, voice messages forwarded to the recipients at the point,
    // files imported as on the window.
    QWidget* cards = Contacts->viewport();
    TProgramDropTarget::TRules table;
    table.Takes = [this](const QMimeData* data)
    {
        switch (DropKindOf(data))
        {
        case TDropKind::Entries:
        // Unlike the tree, the cards accept a call as well; ContactsTakes decides for both kinds.
        case TDropKind::Call: return ContactsTakes(data);
        case TDropKind::VoiceMessages: return TakesVoiceMessages();
        case TDropKind::Files: return true;
        default: return false;
        }
    };
    table.EffectAt = [this, cards, ownDragEffect](const QMimeData* data, const QPoint& screenPoint,
                                                  std::uint32_t keyState) -> std::uint32_t
    {
        FContactsHover->TrackPoint(screenPoint);
        const QPoint point = cards->mapFromGlobal(screenPoint);
        switch (DropKindOf(data))
        {
        case TDropKind::Entries:
        // ContactsDragOver also moves the highlight to the card under the pointer, so this
        // question has a visible effect each time it is asked.
        case TDropKind::Call: return ContactsDragOver(data, point) ? ownDragEffect(keyState) : DROPEFFECT_NONE;
        case TDropKind::VoiceMessages:
            return VoiceMessagesOver(data, point, true) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        case TDropKind::Files: return DROPEFFECT_COPY;
        default: return DROPEFFECT_NONE;
        }
    };
    table.Dropped = [this, cards](const QMimeData* data, const QPoint& screenPoint, std::uint32_t keyState)
    {
        FContactsHover->Stop();
        const QPoint point = cards->mapFromGlobal(screenPoint);
        switch (DropKindOf(data))
        {
        case TDropKind::Entries:
        // The screen position is passed along besides the local one, because the call transfer
        // needs it.
        case TDropKind::Call: ContactsDragDrop(data, point, (keyState & MK_CONTROL) != 0, screenPoint); break;
        case TDropKind::VoiceMessages: VoiceMessagesDrop(data, point, true); break;
        case TDropKind::Files: FilesDrop(data); break;
        default: break;
        }
    };
    // Besides stopping the hover, the highlight has to go, or a card would stay marked after the
    // drag has left.
    table.Ended = [this]
    {
        ContactsDragLeave();
        FContactsHover->Stop();
    };
    FContactsDropTarget = std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{cards}, std::move(table));
    FContactsDropTarget->Handler().AddFormat(CF_HDROP);
}
