#include "AddressBookDirectoryMerge.h"

#include "AddressBookPropertyName.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "QVDirectoryInfo.h"
#include "QVTypes.h"
#include "UserRoleGroupList.h"

#include "IPC_ClientLists.h"
#include "IPC_SpeedDial.h"
#include "IPC_SystemSettings.h"
#include "IPC_UserData.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace
{
const QString SipAddress = QStringLiteral("SIP Address");
const QString BusinessPhone = QStringLiteral("Business Phone");

QString IpcText(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

QString IpcText(const char* text, size_t size)
{
    return QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, size)));
}

// A record for a speed-dial number or a service: no profile data, visible to
// everybody.
struct TSystemInfo
{
    QByteArray First, Phone, Sip;
    UserClientInfo Info{};

    TSystemInfo(const QString& first, const QString& phone, const QString& sip)
        : First(first.toUtf8()), Phone(phone.toUtf8()), Sip(sip.toUtf8())
    {
        Info.First_Name = First.data();
        Info.Last_Name = const_cast<char*>("");
        Info.SIPAddress = Sip.data();
        Info.BusinessPhone = Phone.data();
        Info.Profile_ID = DB_ID{0, -1};
        Info.AdmProfile_ID = DB_ID{0, -1};
        Info.OpProfile_ID = DB_ID{0, -1};
        Info.HomeSystem = 0;
        Info.PresencePolicy_ = UserPresenceAccessPolicy{true, false, false, false};
    }
};

void WalkBooks(TGenericAddressBook& book, const std::function<void(TGenericAddressBook&)>& visit)
{
    for (int i = 0; i < book.GetBookCount(); ++i)
        WalkBooks(*book.GetBook(i), visit);
    visit(book);
}

bool IsSystemBook(const TGenericAddressBook& book)
{
    return &book == DirectoryBook() || &book == SpeedDialBook();
}

bool StoreProfileData(const TQVEntity& entity, const UserClientInfo& info, bool announce)
{
    TQVDirectoryInfo& directory = TClientState::Instance().QVDirectoryInfo();
    const TQVDirectoryUserData data = DirectoryUserDataOf(info);
    return announce ? directory.SetDirectoryInfoAndNotify(entity, data) : directory.SetDirectoryInfo(entity, data);
}

thread_local const TDirectoryLinkIndex* CurrentLinkIndex = nullptr;

void AnnounceWhen(bool changed)
{
    if (changed)
        NotifyAddressBookChanged(nullptr);
}
} // namespace

bool UpdateEntryFromUserInfo(TAddressBookEntry& entry, const UserClientInfo& info)
{
    const QString first = IpcText(info.First_Name);
    const QString last = IpcText(info.Last_Name);
    const QString sip = IpcText(info.SIPAddress);
    const QString phone = IpcText(info.BusinessPhone);
    const QString firstName = IAB_PropertyName::Class().ClassId;
    if (entry.GetPropertyText(firstName) == first && entry.GetPropertyText(AB_NAME_LAST) == last &&
        entry.GetPropertyText(SipAddress) == sip && entry.GetPropertyText(BusinessPhone) == phone)
        return false;
    entry.SetPropertyText(firstName, first);
    entry.SetPropertyText(AB_NAME_LAST, last);
    entry.SetPropertyText(SipAddress, sip);
    entry.SetPropertyText(BusinessPhone, phone);
    return true;
}

bool MergeDirectoryUser(const TQVEntity& entity, const UserClientInfo& info, bool announce)
{
    TGenericAddressBook* system = SystemBookOfEntity(entity);
    if (system == nullptr)
        return false;
    bool changed = false;
    if (TAddressBookEntry* entry = system->FindEntry(entity))
        changed = UpdateEntryFromUserInfo(*entry, info);
    else
    {
        TAddressBookEntry* added = system->AddSystemEntry(entity, announce);
        UpdateEntryFromUserInfo(*added, info);
        changed = true;
    }
    if (changed && announce)
        system->Changed(nullptr);
    const auto updateLink = [&](TGenericAddressBook& book) {
        if (TAddressBookEntry* link = book.FindEntry(entity))
            changed = UpdateEntryFromUserInfo(*link, info) || changed;
    };
    const TDirectoryLinkIndex* index = announce ? nullptr : TDirectoryLinkIndex::Current();
    if (index != nullptr)
        for (TGenericAddressBook* book : index->BooksToVisit(entity, system))
            updateLink(*book);
    else
        WalkBooks(AddressBook::Instance(), [&](TGenericAddressBook& book) {
            updateLink(book);
            if (announce)
                book.Changed(nullptr);
        });
    return StoreProfileData(entity, info, announce) || changed;
}

TDirectoryLinkIndex::TDirectoryLinkIndex() : FPrevious(CurrentLinkIndex)
{
    Gather(AddressBook::Instance());
    CurrentLinkIndex = this;
}

TDirectoryLinkIndex::~TDirectoryLinkIndex()
{
    CurrentLinkIndex = FPrevious;
}

const TDirectoryLinkIndex* TDirectoryLinkIndex::Current()
{
    return CurrentLinkIndex;
}

void TDirectoryLinkIndex::Gather(TGenericAddressBook& book)
{
    for (int i = 0; i < book.GetBookCount(); ++i)
        Gather(*book.GetBook(i));
    const size_t position = FBooks.size();
    FBooks.push_back(&book);
    // Only the entry a book finds for its entity is one a merge updates.
    for (int i = 0; i < book.GetEntryCount(); ++i)
    {
        const TAddressBookEntry* entry = book.GetEntry(i);
        if (entry->IsSystemEntry() && book.FindEntry(entry->Entity()) == entry)
            FLinks[entry->Entity()].push_back(position);
    }
}

std::vector<TGenericAddressBook*> TDirectoryLinkIndex::BooksToVisit(const TQVEntity& entity,
                                                                    const TGenericAddressBook* system) const
{
    std::vector<size_t> positions;
    if (const auto found = FLinks.find(entity); found != FLinks.end())
        positions = found->second;
    // The system book may have gained the entity since the books were gathered.
    const auto systemAt = std::find(FBooks.begin(), FBooks.end(), system);
    if (systemAt != FBooks.end())
    {
        const size_t position = static_cast<size_t>(systemAt - FBooks.begin());
        const auto at = std::lower_bound(positions.begin(), positions.end(), position);
        if (at == positions.end() || *at != position)
            positions.insert(at, position);
    }
    std::vector<TGenericAddressBook*> books;
    books.reserve(positions.size());
    for (const size_t position : positions)
        books.push_back(FBooks[position]);
    return books;
}

bool MergeSpeedDialEntry(const TQVEntity& entity, const SpeedDial& speedDial)
{
    const TSystemInfo info(IpcText(speedDial.Name), IpcText(speedDial.Phone), IpcText(speedDial.SIP_Address));
    return MergeDirectoryUser(entity, info.Info, false);
}

bool MergeServiceEntry(const TServiceInfo& service)
{
    const int type = static_cast<int>(service.ServiceType);
    if (type != 0 && type != 3 && type != 9)
        return false;
    const TSystemInfo info(IpcText(service.ServiceName, sizeof service.ServiceName),
                           IpcText(service.Extension, sizeof service.Extension), QString());
    return MergeDirectoryUser(GroupIdToEntity(IdOfDbId(service.ServiceID)), info.Info, true);
}

void StoreBuddiesObservers(const TQVEntity& entity, const UserBuddiesObserversInfo& lists)
{
    TClientState::Instance().QVDirectoryInfo().SetBuddiesObservers(entity, lists);
}

bool RemoveEntityFromAddressBook(TGenericAddressBook& root, const TQVEntity& entity, bool announce)
{
    bool changed = false;
    WalkBooks(root, [&](TGenericAddressBook& book) {
        if (IsSystemBook(book) || book.FindEntry(entity) == nullptr)
            return;
        for (int i = book.GetEntryCount() - 1; i >= 0; --i)
            if (book.GetEntry(i)->IsSystemEntry() && SameEntity(book.GetEntry(i)->Entity(), entity))
                book.DeleteEntry(book.GetEntry(i));
        if (announce)
            book.Changed(nullptr);
        changed = true;
    });
    WalkBooks(root, [&](TGenericAddressBook& book) {
        if (!IsSystemBook(book))
            return;
        if (TAddressBookEntry* entry = book.FindEntry(entity))
        {
            book.RemoveItem(entry);
            if (announce)
                book.Changed(nullptr);
            changed = true;
        }
    });
    return changed;
}

void NotifyBooksChanged(TGenericAddressBook& book)
{
    WalkBooks(book, [](TGenericAddressBook& each) { each.Changed(nullptr); });
}

void PurgeStaleSystemEntries(TGenericAddressBook& book)
{
    for (int i = 0; i < book.GetBookCount(); ++i)
        PurgeStaleSystemEntries(*book.GetBook(i));
    for (int i = book.GetEntryCount() - 1; i >= 0; --i)
    {
        TAddressBookEntry* entry = book.GetEntry(i);
        if (!entry->IsSystemEntry() || EntryOfEntity(entry->Entity()) != nullptr)
            continue;
        if (IsSystemBook(book))
            book.RemoveItem(entry);
        else
            book.DeleteEntry(entry);
    }
}

void PurgeStaleBuddies(TGenericAddressBook& buddyBook)
{
    const TAddressBookLockGuard lock;
    PurgeStaleSystemEntries(buddyBook);
}

void ApplyAddressBookUpdate(const AddressBookUpdate& update)
{
    bool changed = false;
    {
        const TAddressBookLockGuard lock;
        const TQVEntity entity = ClientIdToEntity(IdOfDbId(update.User_ID));
        switch (update._UpdateType)
        {
        case utAdd:
        case utUpdate: changed = MergeDirectoryUser(entity, update._entry, true); break;
        case utDelete: changed = RemoveEntityFromAddressBook(AddressBook::Instance(), entity, true); break;
        default: break;
        }
    }
    AnnounceWhen(changed);
}

void ApplyAddressBookListUpdate(const AddressBookListUpdate& update)
{
    bool changed = false;
    {
        const TAddressBookLockGuard lock;
        for (const AddressBookEntryList* list : {&update.add_, &update.upd_})
            for (ESL_UINT32 i = 0; i < list->List.count; ++i)
            {
                const AddressBookEntry& entry = list->List.items[i];
                changed = MergeDirectoryUser(ClientIdToEntity(IdOfDbId(entry.User_ID)), entry.Info_, false) || changed;
            }
        for (ESL_UINT32 i = 0; i < update.del_.List.count; ++i)
            changed = RemoveEntityFromAddressBook(AddressBook::Instance(),
                                                  ClientIdToEntity(IdOfDbId(update.del_.List.items[i])), false) ||
                      changed;
        if (changed)
            NotifyBooksChanged(AddressBook::Instance());
    }
    AnnounceWhen(changed);
}

void ApplySpeedDialUpdate(const SpeedDialUpdate& update)
{
    bool changed = false;
    {
        const TAddressBookLockGuard lock;
        const TQVEntity entity = SpeedDialIdToEntity(IdOfDbId(update._entry.ID));
        switch (update._UpdateType)
        {
        case utAdd:
        case utUpdate: changed = MergeSpeedDialEntry(entity, update._entry); break;
        case utDelete: changed = RemoveEntityFromAddressBook(AddressBook::Instance(), entity, true); break;
        default: break;
        }
    }
    AnnounceWhen(changed);
}

void ApplyServiceChanges(const TClient_ServicesChanged& changes)
{
    bool changed = false;
    {
        const TAddressBookLockGuard lock;
        for (ESL_UINT32 i = 0; i < changes.Services.count; ++i)
        {
            const TClient_ServiceChanged& change = changes.Services.items[i];
            switch (change.Type)
            {
            case SCT_ServiceAdded: changed = MergeServiceEntry(change.NewServiceInfo()) || changed; break;
            case SCT_ServiceChanged: changed = MergeServiceEntry(change.ServiceChangeInfo()) || changed; break;
            case SCT_ServiceDeleted:
                changed = RemoveEntityFromAddressBook(AddressBook::Instance(),
                                                      GroupIdToEntity(IdOfDbId(change.ServiceID())), true) ||
                          changed;
                break;
            default: break;
            }
        }
    }
    AnnounceWhen(changed);
}
