/*
 * Decides what may be done with address-book items and turns drops, menu picks and e-mail commands
 * into requests to the dial centre. Several dropped entries go to a conference; a single one is
 * called or chatted with at once, or gets a contact menu whose picks end in CallAddress or
 * StartChat. Menu handlers keep copies of the texts, not the entry, so the entry may be deleted
 * while a menu is open. The contact menu is the only state kept between calls: each showing
 * replaces the last one.
 */
#include "DialCenterEntries.h"

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "DialCenter.h"
#include "MRUList.h"
#include "SessionList.h"
#include "Tools.h"
#include "UserNotification.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace DialCenterEntriesTexts
{
struct TTexts
{
    Q_DECLARE_TR_FUNCTIONS(DialCenter)
};

const char* const Module = "DialCenterEntries";

// The menu goes with the application object: a static owner would delete
// a widget after QApplication is gone, at the process's exit.
QPointer<QMenu>& ContactMenu()
{
    // QPointer turns null when the menu is deleted, so deleting through it a second time does
    // nothing.
    static QPointer<QMenu> menu;
    return menu;
}

void DeleteContactMenu()
{
    delete ContactMenu().data();
}
} // namespace DialCenterEntriesTexts

using namespace DialCenterEntriesTexts;

bool CanCallItem(const TAddressBookItem* item)
{
    return item != nullptr && CallsServices().CanCallNow() && item->CanCall();
}

bool CanConferenceItems(const TAddressBookItemsList* list)
{
    if (list == nullptr || !CallsServices().CanCallNow())
        return false;
    int callable = 0;
    // Stops at the second callable entry, so a large book is not walked to its end.
    for (const TAddressBookEntry* entry : list->Entries())
        if (entry->CanCall() && ++callable > 1)
            return true;
    return false;
}

bool CanConferenceItem(TAddressBookItem* item)
{
    if (item == nullptr || !CallsServices().CanCallNow())
        return false;
    const TAddressBookItemsList list(item);
    return CanConferenceItems(&list);
}

bool CanChatWithItem(const TAddressBookItem* item)
{
    return item != nullptr && TClientConnection::Instance().IsConnected() && CallsServices().IsChatAllowed() &&
           item->CanChat();
}

bool CanSendIMToItem(const TAddressBookItem* item)
{
    return item != nullptr && TClientConnection::Instance().IsConnected() && CallsServices().IsIMAllowed() &&
           item->CanSendIM();
}

bool CanSendIMToItems(const TAddressBookItemsList* list)
{
    // The empty list is refused here because the loop below would find no objection in it and
    // return true.
    if (list == nullptr || list->GetCount() == 0 || !TClientConnection::Instance().IsConnected() ||
        !CallsServices().IsIMAllowed())
        return false;
    for (const TAddressBookEntry* entry : list->Entries())
        if (!entry->CanSendIM())
            return false;
    return true;
}

bool CanSendEMailToItem(const TAddressBookItem* item)
{
    return item != nullptr && item->CanSendEMail();
}

QString GetEntryEMailAddress(const TAddressBookEntry* entry)
{
    if (entry == nullptr || !AddressBook::Exists() || !entry->IsInside(&AddressBook::Instance()))
        return QString();
    // The first property with text wins: an empty "Email 1" with "b@x" in "Email 2" gives "b@x".
    for (const char* name : {"Email 1", "Email 2", "SIP Address"})
        if (const QString address = entry->GetPropertyText(QString::fromLatin1(name)); !address.isEmpty())
            return address;
    // A comma separates recipients in the joined list, so a name must not contain one. "Doe, John"
    // becomes "Doe  John", with two blanks.
    return entry->GetDisplayName().replace(QLatin1Char(','), QLatin1Char(' '));
}

bool SendEMailToItem(const TAddressBookEntry* entry)
{
    QString address;
    {
        // The lock covers only the reading of the entry. It is released before the mail program is
        // asked for, so the book is not blocked meanwhile.
        TAddressBookLockGuard lock;
        address = GetEntryEMailAddress(entry);
    }
    return TDialCenter::Instance().SendEMail(address);
}

bool SendEMailToEntries(const std::vector<TAddressBookEntry*>& entries)
{
    QStringList addresses;
    {
        TAddressBookLockGuard lock;
        for (const TAddressBookEntry* entry : entries)
            if (const QString address = GetEntryEMailAddress(entry); !address.isEmpty())
                addresses << address;
    }
    return TDialCenter::Instance().SendEMail(addresses.join(QLatin1Char(',')));
}

bool SendEMailToItems(const TAddressBookItemsList& items)
{
    return SendEMailToEntries(items.Entries());
}

bool DropConference(const TAddressBookItemsList& items, TSessionKindSet kinds)
{
    TSessionKind kind;
    // The kind has no value until PickKind succeeds, so the order of the two conditions matters.
    return PickKind(kinds, kind) && TDialCenter::Instance().ConferenceItems(items, kind);
}

bool DropIM(const TAddressBookItemsList& items)
{
    return TDialCenter::Instance().SendIMToItems(items);
}

bool DropVoiceMail(const TAddressBookItemsList& items, const TGroupId& groupId)
{
    return TDialCenter::Instance().SendVoiceMailToItems(items, groupId);
}

bool DropEntriesOnSessionArea(const TAddressBookItemsList& items, TSessionKindSet kinds,
                              const QPoint& screenPoint)
{
    if (items.GetCount() > 1)
        return DropConference(items, kinds);
    // The user may have deleted the entry during the drag.
    const TAddressBookEntry* entry = nullptr;
    // At most one item is left here. An entry deleted since the drag began comes back as null and
    // the drop is refused.
    for (int i = 0; i < items.GetCount() && entry == nullptr; ++i)
        entry = items.GetLiveEntry(i);
    if (entry == nullptr)
        return false;
    TSessionKind kind;
    if (entry->IsSystemEntry() && !IsKeyDown(17) && PickKind(kinds, kind))
    {
        TDialCenter& centre = TDialCenter::Instance();
        if (kind == skChat)
            return entry->CanChat() && centre.StartChat(entry->GetCallAddress());
        if (kind == skVoice)
            return entry->CanCall() && centre.CallAddress(entry->GetCallAddress());
        RaiseAssertionFailed(Module, __LINE__);
    }
    ShowEntryContactMenu(entry, kinds, screenPoint);
    return true;
}

void FillEntryCallMenu(const TAddressBookEntry* entry, QMenu* menu, const TEntryCallMenuHandler& onClick)
{
    if (menu == nullptr)
        return;
    menu->clear();
    ICallsServices& calls = CallsServices();
    // Checked before the entry, so the bind item is offered even when no entry is given.
    if (!DialCenterEnvironment().IsBoundDeviceActive())
    {
        QAction* bind = menu->addAction(
            calls.BoundState().IsBound() ? TTexts::tr("The device you are currently bound to is no longer active...")
                                         : TTexts::tr("You must first bind your QVOR to a device..."));
        bind->setObjectName(QStringLiteral("BindWizardItem"));
        QObject::connect(bind, &QAction::triggered, [] { CallsServices().ShowBindWizard(); });
        return;
    }
    if (entry == nullptr)
        return;
    const QStringList numbers = GetEntryCallList(entry);
    // The handler runs after this function has returned, so it holds its own copies. A given
    // onClick gets the whole "label: number" text; without one only the number is extracted and
    // called.
    FillMRUMenu(numbers, menu, true, nullptr,
                [numbers, onClick](int index)
                {
                    const QString item = numbers.value(index);
                    if (onClick)
                        onClick(item);
                    else
                        TDialCenter::Instance().CallAddress(ExtractCallListNumber(item));
                });
}

void ShowEntryContactMenu(const TAddressBookEntry* entry, TSessionKindSet kinds,
                          const QPoint& screenPoint)
{
    if (!TClientConnection::Instance().IsConnected())
        return;
    if (entry == nullptr || kinds == 0)
        RaiseAssertionFailed(Module, __LINE__);
    QStringList list = GetEntryCallList(entry);
    TDialCenter& centre = TDialCenter::Instance();
    TSessionKind kind;
    // This comes before the chat shortcut, so an entry without numbers gets the popup even when
    // only chat was asked for.
    if (list.isEmpty())
    {
        DialCenterEnvironment().ShowPopup(
            NewNotificationKey(),
            TTexts::tr("No contact information specified for %1").arg(entry->GetDisplayName()),
            PopupSoundNone, PickKind(kinds, kind) ? kind : -1);
        return;
    }
    if (kinds == SessionKindBit(skChat))
    {
        centre.StartChat(entry->GetCallAddress());
        return;
    }
    const bool withChat = (kinds & SessionKindBit(skChat)) != 0 &&
                          (kinds & SessionKindBit(skVoice)) != 0 && entry->IsSystemEntry() &&
                          entry->CanChat();
    if (!withChat && list.size() == 1)
    {
        centre.CallAddress(ExtractCallListNumber(list.front()));
        return;
    }
    if (withChat)
        list << TTexts::tr("Chat: %1").arg(entry->GetCallAddress());
    QPointer<QMenu>& menu = ContactMenu();
    delete menu.data();
    menu = new QMenu();
    // Removing the routine first keeps it registered once, however many times a menu is shown.
    qRemovePostRoutine(DeleteContactMenu);
    qAddPostRoutine(DeleteContactMenu);
    menu->setObjectName(QStringLiteral("EntryContactMenu"));
    const QStringList items = list;
    // The chat line was appended last: two numbers and a chat give index 2. Without a chat, -1
    // matches no item.
    const int chatIndex = withChat ? static_cast<int>(items.size()) - 1 : -1;
    FillMRUMenu(items, menu.data(), true, nullptr,
                [items, chatIndex](int index)
                {
                    const QString number = ExtractCallListNumber(items.value(index));
                    if (index == chatIndex)
                        TDialCenter::Instance().StartChat(number);
                    else
                        TDialCenter::Instance().CallAddress(number);
                });
    if (withChat)
    {
        const QList<QAction*> actions = menu->actions();
        // The separator is added only after the items have their indexes, so it does not shift the
        // one that stands for chat.
        menu->insertSeparator(actions.back());
    }
    menu->popup(screenPoint);
}

QMenu* EntryContactMenu()
{
    return ContactMenu().data();
}
