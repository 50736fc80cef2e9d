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

#include <QCoreApplication>
#include <QMenu>

#include <memory>

namespace DialCenterEntriesTexts
{
struct TTexts
{
    Q_DECLARE_TR_FUNCTIONS(DialCenter)
};

const char* const Module = "DialCenterEntries";

std::unique_ptr<QMenu>& ContactMenu()
{
    static std::unique_ptr<QMenu> menu;
    return menu;
}

const TAddressBookEntry* Own(const IAddressBookEntry* entry)
{
    return dynamic_cast<const TAddressBookEntry*>(entry);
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

bool DropConference(const TAddressBookEntries& entries, TSessionKindSet kinds)
{
    TSessionKind kind;
    return PickKind(kinds, kind) && TDialCenter::Instance().ConferenceItems(entries, kind);
}

bool DropEntriesOnSessionArea(const TAddressBookEntries& entries, TSessionKindSet kinds,
                              const QPoint& screenPoint)
{
    if (entries.size() > 1)
        return DropConference(entries, kinds);
    const TAddressBookEntry* entry = entries.empty() ? nullptr : Own(entries.front());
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
    std::unique_ptr<QMenu>& menu = ContactMenu();
    menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("EntryContactMenu"));
    const QStringList items = list;
    const int chatIndex = withChat ? static_cast<int>(items.size()) - 1 : -1;
    FillMRUMenu(items, menu.get(), true, nullptr,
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
        menu->insertSeparator(actions.back());
    }
    menu->popup(screenPoint);
}

QMenu* EntryContactMenu()
{
    return ContactMenu().get();
}
