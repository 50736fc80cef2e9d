#pragma once

// Entities: one tagged identifier for the users, groups and speed-dial
// entries that the program's lists mix (buddies, presence alerts,
// voicemail recipients, chat parties, address-book entries), with
// equality, ordering, a two-part text form, arrays, a quicksort and the
// questions about an entity that other modules answer. Plain values; the
// questions run on the user-interface thread.

#include "QVTypes.h"

#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

struct t_client_presence;

enum TQVEntityKind : uint8_t
{
    QVE_NONE = 0,
    QVE_CLIENT = 1,
    QVE_GROUP = 2,
    QVE_SPEED_DIAL = 3
};

// Kind, then the 64-bit identifier. The none entity is all zero; its
// identifier is never read.
struct TQVEntity
{
    TQVEntityKind Kind = QVE_NONE;
    TInt64Id Id{0, 0};
};

using TQVEntityDynArray = QVector<TQVEntity>;
// Bit n for kind n.
using TQVEntityKindSet = uint8_t;

// The chat engine's record of a chat party: three zero-terminated texts.
struct TChatContactRecord
{
    char CallAddress[257] = {};
    char BusinessPhone[33] = {};
    char Title[81] = {};
};

// What the directory information knows of an entity's user; installed by
// the directory-information model. Without one: no voicemail for users, no
// presence, no chats and no instant messages.
class IEntityDirectoryInfo
{
public:
    virtual bool UserCanReceiveVoiceMail(const TClientId& id) = 0;
    // The user's profile allows chats, instant messages.
    virtual bool UserCanChat(const TClientId& id) = 0;
    virtual bool UserCanSendIM(const TClientId& id) = 0;
    // checked: only when the logged-on user may see the presence.
    virtual bool GetPresence(const TQVEntity& entity, bool checked, t_client_presence& presence) = 0;

protected:
    ~IEntityDirectoryInfo() = default;
};
IEntityDirectoryInfo* SetEntityDirectoryInfo(IEntityDirectoryInfo* info);
// A user entity whose profile allows chats, instant messages; false for
// other kinds.
bool EntityCanChat(const TQVEntity& entity);
bool EntityCanSendIM(const TQVEntity& entity);

// ---- construction and tests ----
void ClearEntity(TQVEntity& entity);
TQVEntity NullEntity();
bool IsNullEntity(const TQVEntity& entity);
TQVEntity ClientIdToEntity(const TClientId& id);
TQVEntity GroupIdToEntity(const TGroupId& id);
TQVEntity SpeedDialIdToEntity(const TSpeedDialId& id);
TQVEntityDynArray EntityToArray(const TQVEntity& entity);
bool SameEntity(const TQVEntity& a, const TQVEntity& b);
// Kinds descending (speed dial, group, client, none), then the identifier.
int CompareEntities(const TQVEntity& a, const TQVEntity& b);
int CompareEntityKinds(TQVEntityKind a, TQVEntityKind b);
// Hash and equality for look-up tables keyed by entity, equal exactly when
// CompareEntities gives 0 (the none entity is one key whatever its
// identifier holds). Inline: the directory refresh looks thousands of
// entities up in each of its tables.
struct TQVEntityHash
{
    size_t operator()(const TQVEntity& entity) const noexcept
    {
        if (entity.Kind == QVE_NONE)
            return 0;
        const uint64_t id = (static_cast<uint64_t>(static_cast<uint32_t>(entity.Id.Hi)) << 32) | entity.Id.Lo;
        uint64_t mixed = (id ^ (static_cast<uint64_t>(entity.Kind) << 61)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed ^ (mixed >> 29));
    }
};
struct TQVEntityEqual
{
    bool operator()(const TQVEntity& a, const TQVEntity& b) const noexcept
    {
        return a.Kind == b.Kind && (a.Kind == QVE_NONE || (a.Id.Lo == b.Id.Lo && a.Id.Hi == b.Id.Hi));
    }
};
// Needs the client connection singleton.
bool IsOwnEntity(const TQVEntity& entity);
bool IsOtherUserEntity(const TQVEntity& entity);
TQVEntityKindSet BuddyEntityKinds();

// ---- text form: the kind name and the identifier text ----
QString EntityKindToStr(TQVEntityKind kind);
TQVEntityKind StrToEntityKind(const QString& text);
QString EntityIdToStr(const TQVEntity& entity);
TQVEntity StrToEntity(const QString& kindText, const QString& idText);

// ---- arrays (equality is SameEntity) ----
int IndexOfEntity(const TQVEntityDynArray& array, const TQVEntity& entity);
bool ContainsEntity(const TQVEntityDynArray& array, const TQVEntity& entity);
void AppendEntity(TQVEntityDynArray& array, const TQVEntity& entity);
void RemoveEntity(TQVEntityDynArray& array, const TQVEntity& entity);
using TEntityCompare = int (*)(const TQVEntity& a, const TQVEntity& b, void* userData);
// Not stable; equal elements are never swapped.
void SortEntities(TQVEntityDynArray& array, TEntityCompare compare, void* userData);

// ---- questions answered by other modules ----
QString GetEntityCallAddress(const TQVEntity& entity);
bool GetEntityTitle(const TQVEntity& entity, QString& title);
bool GetEntityDisplayName(const TQVEntity& entity, QString& name);
QString EntityDisplayName(const TQVEntity& entity);
bool CanReceiveVoiceMail(const TQVEntity& entity);
TQVEntityDynArray FilterVoiceMailRecipients(const TQVEntityDynArray& array);
bool AnyVoiceMailRecipient(const TQVEntityDynArray& array);
bool EntityHasPresence(const TQVEntity& entity);
bool GetEntityPresence(const TQVEntity& entity, t_client_presence& presence);
bool GetEntityPresenceUnchecked(const TQVEntity& entity, t_client_presence& presence);
bool GetEntityContact(const TQVEntity& entity, TChatContactRecord& contact);
// Asks the PBX to resolve a dialled address to a user; the entity is left
// unchanged on failure.
bool ResolveAddressToEntity(const QString& address, TQVEntity& entity);
