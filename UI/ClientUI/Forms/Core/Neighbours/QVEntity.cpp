/*
 * Builds, compares, sorts and converts tagged identifiers, and answers questions about them
 * through other modules. The kind chooses the path: call addresses and names of users and speed
 * dials come from the address book under its lock, those of groups from the calls service, while
 * user rights and presence come from the installed directory object. The pointer to that object is
 * the only state kept here. A lookup that finds nothing gives empty text or false instead of
 * raising an error.
 */
#include "QVEntity.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "NeighbourServices.h"
#include "Tools.h"

#include <cstring>

namespace
{
// Not owned. Null until one is installed, so each use tests it first.
IEntityDirectoryInfo* DirectoryInfo = nullptr;

// Takes the address-book lock and releases it on every path.
class TAddressBookLock final
{
public:
    TAddressBookLock() : FTaken(AddressBookServices().LockAddressBook()) {}
    ~TAddressBookLock()
    {
        // Only a lock that was obtained is given back.
        if (FTaken)
            AddressBookServices().UnlockAddressBook();
    }
    // A copy would release the same lock a second time.
    TAddressBookLock(const TAddressBookLock&) = delete;
    TAddressBookLock& operator=(const TAddressBookLock&) = delete;
    bool Taken() const { return FTaken; }

private:
    bool FTaken;
};

// Callers hold TAddressBookLock both for this call and while they read the entry it returns. Null
// when the address book has no such entry.
const IAddressBookEntry* FindEntry(const TQVEntity& entity)
{
    const IAddressBookEntry* entry = nullptr;
    if (!AddressBookServices().FindEntryByEntity(entity, entry))
        return nullptr;
    return entry;
}

// Writes text as UTF-8 into a fixed field, always terminated, without splitting a character; size
// must be at least 1. With size 81 and 79 ASCII letters followed by a two-byte character, length
// starts at 80, byte 80 is a continuation byte, so length drops to 79 and the whole character is
// left out.
void CopyCut(char* field, size_t size, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    size_t length = std::min<size_t>(static_cast<size_t>(bytes.size()), size - 1);
    if (length < static_cast<size_t>(bytes.size()))
        while (length > 0 && (static_cast<unsigned char>(bytes[static_cast<qsizetype>(length)]) & 0xC0) == 0x80)
            --length;
    std::memcpy(field, bytes.constData(), length);
    field[length] = '\0';
}
} // namespace

// Returns the object installed before, so a caller can put it back. Passing null returns to the
// answers given without a directory.
IEntityDirectoryInfo* SetEntityDirectoryInfo(IEntityDirectoryInfo* info)
{
    IEntityDirectoryInfo* previous = DirectoryInfo;
    DirectoryInfo = info;
    return previous;
}

bool EntityCanChat(const TQVEntity& entity)
{
    return entity.Kind == QVE_CLIENT && DirectoryInfo && DirectoryInfo->UserCanChat(entity.Id);
}

bool EntityCanSendIM(const TQVEntity& entity)
{
    return entity.Kind == QVE_CLIENT && DirectoryInfo && DirectoryInfo->UserCanSendIM(entity.Id);
}

// ---- construction and tests ----------------------------------------------------------

void ClearEntity(TQVEntity& entity)
{
    entity = TQVEntity();
}

TQVEntity NullEntity()
{
    return TQVEntity();
}

bool IsNullEntity(const TQVEntity& entity)
{
    return entity.Kind == QVE_NONE;
}

namespace
{
// A null identifier gives the none entity, so the converters below never pair a real kind with a
// null identifier.
TQVEntity MakeEntity(TQVEntityKind kind, const TInt64Id& id, bool isNull)
{
    TQVEntity entity;
    if (!isNull)
    {
        entity.Kind = kind;
        entity.Id = id;
    }
    return entity;
}
} // namespace

TQVEntity ClientIdToEntity(const TClientId& id)
{
    return MakeEntity(QVE_CLIENT, id, IsNullClientId(id));
}

TQVEntity GroupIdToEntity(const TGroupId& id)
{
    return MakeEntity(QVE_GROUP, id, IsNullGroupId(id));
}

TQVEntity SpeedDialIdToEntity(const TSpeedDialId& id)
{
    return MakeEntity(QVE_SPEED_DIAL, id, IsNullSpeedDialId(id));
}

TQVEntityDynArray EntityToArray(const TQVEntity& entity)
{
    return TQVEntityDynArray{entity};
}

// Two none entities are equal whatever their identifiers hold; otherwise the kind selects the
// identifier comparison.
bool SameEntity(const TQVEntity& a, const TQVEntity& b)
{
    if (a.Kind != b.Kind)
        return false;
    switch (a.Kind)
    {
    case QVE_NONE: return true;
    case QVE_CLIENT: return SameId(a.Id, b.Id);
    case QVE_GROUP: return SameGroupId(a.Id, b.Id);
    case QVE_SPEED_DIAL: return SameSpeedDialId(a.Id, b.Id);
    }
    // Reached only when Kind holds a value outside the enumeration.
    RaiseAssertionFailed("QVEntity", __LINE__);
}

// Subtracts a from b, so higher kinds sort first: group (2) against client (1) gives 1 - 2 = -1,
// which puts the group ahead.
int CompareEntityKinds(TQVEntityKind a, TQVEntityKind b)
{
    return (b & 127) - (a & 127);
}

int CompareEntities(const TQVEntity& a, const TQVEntity& b)
{
    if (a.Kind != b.Kind)
        return CompareEntityKinds(a.Kind, b.Kind);
    switch (a.Kind)
    {
    case QVE_NONE: return 0;
    case QVE_CLIENT: return CompareClientIds(a.Id, b.Id);
    case QVE_GROUP:
    case QVE_SPEED_DIAL: return CompareIds(a.Id, b.Id);
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

bool IsOwnEntity(const TQVEntity& entity)
{
    return entity.Kind == QVE_CLIENT && SameId(entity.Id, TClientConnection::Instance().OwnClientId());
}

// Not the opposite of IsOwnEntity: both are false for groups, speed dials and none.
bool IsOtherUserEntity(const TQVEntity& entity)
{
    return entity.Kind == QVE_CLIENT && !IsOwnEntity(entity);
}

TQVEntityKindSet BuddyEntityKinds()
{
    // Bit 1 alone, the value 2: only users count as buddies.
    return static_cast<TQVEntityKindSet>(1u << QVE_CLIENT);
}

// ---- text form -------------------------------------------------------------------------

QString EntityKindToStr(TQVEntityKind kind)
{
    switch (kind)
    {
    case QVE_NONE: return QString();
    case QVE_CLIENT: return ENTITY_KIND_CLIENT_ID;
    case QVE_GROUP: return ENTITY_KIND_GROUP_ID;
    case QVE_SPEED_DIAL: return ENTITY_KIND_SPEED_DIAL_ID;
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

// Inverts EntityKindToStr by trying each kind, so the two cannot drift apart; a new kind must be
// added to this list. Unknown text gives QVE_NONE.
TQVEntityKind StrToEntityKind(const QString& text)
{
    for (TQVEntityKind kind : {QVE_NONE, QVE_CLIENT, QVE_GROUP, QVE_SPEED_DIAL})
        if (EntityKindToStr(kind) == text)
            return kind;
    return QVE_NONE;
}

QString EntityIdToStr(const TQVEntity& entity)
{
    switch (entity.Kind)
    {
    case QVE_NONE: return QString();
    case QVE_CLIENT: return ClientIdToStr(entity.Id);
    case QVE_GROUP: return GroupIdToStr(entity.Id);
    case QVE_SPEED_DIAL: return SpeedDialIdToStr(entity.Id);
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

TQVEntity StrToEntity(const QString& kindText, const QString& idText)
{
    TQVEntity entity;
    entity.Kind = StrToEntityKind(kindText);
    switch (entity.Kind)
    {
    // The identifier text is ignored and Id stays zero.
    case QVE_NONE: break;
    case QVE_CLIENT: entity.Id = StrToClientId(idText); break;
    case QVE_GROUP: entity.Id = StrToGroupId(idText); break;
    case QVE_SPEED_DIAL: entity.Id = StrToSpeedDialId(idText); break;
    }
    return entity;
}

// ---- arrays ------------------------------------------------------------------------------

int IndexOfEntity(const TQVEntityDynArray& array, const TQVEntity& entity)
{
    for (int i = 0; i < array.size(); ++i)
        if (SameEntity(array.at(i), entity))
            return i;
    return -1;
}

bool ContainsEntity(const TQVEntityDynArray& array, const TQVEntity& entity)
{
    return IndexOfEntity(array, entity) >= 0;
}

void AppendEntity(TQVEntityDynArray& array, const TQVEntity& entity)
{
    array.append(entity);
}

void RemoveEntity(TQVEntityDynArray& array, const TQVEntity& entity)
{
    // Removes the first match only; further duplicates stay, and an absent entity changes nothing.
    const int index = IndexOfEntity(array, entity);
    if (index >= 0)
        array.remove(index);
}

void SortEntities(TQVEntityDynArray& array, TEntityCompare compare, void* userData)
{
    // The pivot is kept as an index and follows the element when it moves.
    auto sort = [&](auto&& self, int left, int right) -> void {
        int i = 0;
        int j = 0;
        do
        {
            i = left;
            j = right;
            // The unsigned sum keeps the midpoint from overflowing int on large indexes.
            int p = static_cast<int>((static_cast<unsigned>(left) + static_cast<unsigned>(right)) >> 1);
            do
            {
                // Neither scan checks bounds; the pivot and the elements already swapped stop
                // them. The comparison must therefore be a consistent order that gives 0 for an
                // element against itself.
                while (compare(array[i], array[p], userData) < 0)
                    ++i;
                while (compare(array[j], array[p], userData) > 0)
                    --j;
                if (i <= j)
                {
                    if (compare(array[i], array[j], userData) != 0)
                        std::swap(array[i], array[j]);
                    // Sorting 3, 1, 2 starts with p = 1 (value 1). Swapping indexes 0 and 1 gives
                    // 1, 3, 2, and p moves to 0 so that it still names the value 1.
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                    ++i;
                    --j;
                }
            } while (i <= j);
            // Recurses into the left part and loops on the right one, which starts at i.
            if (left < j)
                self(self, left, j);
            left = i;
        } while (i < right);
    };
    if (array.size() > 1)
        sort(sort, 0, static_cast<int>(array.size()) - 1);
}

// ---- questions ----------------------------------------------------------------------------

QString GetEntityCallAddress(const TQVEntity& entity)
{
    switch (entity.Kind)
    {
    case QVE_NONE: return QString();
    case QVE_GROUP:
    {
        // A group's address is its service's extension, and no address-book lock is needed.
        const TServiceInfoHolder* service = CallsServices().FindServiceById(entity.Id);
        return service ? service->GetExtension() : QString();
    }
    case QVE_CLIENT:
    case QVE_SPEED_DIAL:
    {
        TAddressBookLock lock;
        if (!lock.Taken())
            return QString();
        const IAddressBookEntry* entry = FindEntry(entity);
        // The returned string is built before the lock's destructor runs, so the entry is read
        // under the lock.
        return entry ? entry->GetCallAddress() : QString();
    }
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

bool GetEntityTitle(const TQVEntity& entity, QString& title)
{
    // Cleared first, so every failure leaves an empty title rather than the caller's old text.
    title.clear();
    TAddressBookLock lock;
    if (!lock.Taken())
        return false;
    const IAddressBookEntry* entry = FindEntry(entity);
    if (!entry)
        return false;
    title = entry->GetTitle();
    return true;
}

bool GetEntityDisplayName(const TQVEntity& entity, QString& name)
{
    name.clear();
    switch (entity.Kind)
    {
    case QVE_NONE: return false;
    // Reports success for any group, with whatever name the calls service gives.
    case QVE_GROUP: name = CallsServices().GetServiceName(entity.Id); return true;
    case QVE_CLIENT:
    case QVE_SPEED_DIAL: return GetEntityTitle(entity, name);
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

QString EntityDisplayName(const TQVEntity& entity)
{
    QString name;
    return GetEntityDisplayName(entity, name) ? name : QString();
}

// Groups always can and speed dials never can; for users the directory decides, and without one
// the answer is no.
bool CanReceiveVoiceMail(const TQVEntity& entity)
{
    switch (entity.Kind)
    {
    case QVE_NONE:
    case QVE_SPEED_DIAL: return false;
    case QVE_GROUP: return true;
    case QVE_CLIENT: return DirectoryInfo && DirectoryInfo->UserCanReceiveVoiceMail(entity.Id);
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

TQVEntityDynArray FilterVoiceMailRecipients(const TQVEntityDynArray& array)
{
    // Keeps the order and any duplicates of the input.
    TQVEntityDynArray result;
    for (const TQVEntity& entity : array)
        if (CanReceiveVoiceMail(entity))
            result.append(entity);
    return result;
}

bool AnyVoiceMailRecipient(const TQVEntityDynArray& array)
{
    for (const TQVEntity& entity : array)
        if (CanReceiveVoiceMail(entity))
            return true;
    return false;
}

// Tells whether this sort of entity has a presence at all, without fetching one. A group qualifies
// only if its service is found and has one of the three listed types.
bool EntityHasPresence(const TQVEntity& entity)
{
    switch (entity.Kind)
    {
    case QVE_NONE:
    case QVE_SPEED_DIAL: return false;
    case QVE_CLIENT: return true;
    case QVE_GROUP:
    {
        const TServiceInfoHolder* service = CallsServices().FindServiceById(entity.Id);
        return service && (service->ServiceType() == 0 || service->ServiceType() == 3 || service->ServiceType() == 9);
    }
    }
    RaiseAssertionFailed("QVEntity", __LINE__);
}

bool GetEntityPresence(const TQVEntity& entity, t_client_presence& presence)
{
    return DirectoryInfo && DirectoryInfo->GetPresence(entity, true, presence);
}

// Skips the permission check that GetEntityPresence asks for. Without a directory both return
// false and leave presence untouched.
bool GetEntityPresenceUnchecked(const TQVEntity& entity, t_client_presence& presence)
{
    return DirectoryInfo && DirectoryInfo->GetPresence(entity, false, presence);
}

// Fills all three texts from one entry under a single lock; on failure the record is left as it
// was. Long texts are cut to 256, 32 and 80 bytes.
bool GetEntityContact(const TQVEntity& entity, TChatContactRecord& contact)
{
    TAddressBookLock lock;
    if (!lock.Taken())
        return false;
    const IAddressBookEntry* entry = FindEntry(entity);
    if (!entry)
        return false;
    CopyCut(contact.CallAddress, sizeof(contact.CallAddress), entry->GetCallAddress());
    CopyCut(contact.BusinessPhone, sizeof(contact.BusinessPhone), entry->GetBusinessPhone());
    CopyCut(contact.Title, sizeof(contact.Title), entry->GetTitle());
    return true;
}

bool ResolveAddressToEntity(const QString& address, TQVEntity& entity)
{
    TClientId id;
    if (!TClientConnection::Instance().UserAddressResolution(address, id))
        return false;
    // Goes through ClientIdToEntity, so a null identifier would become the none entity.
    entity = ClientIdToEntity(id);
    return true;
}
