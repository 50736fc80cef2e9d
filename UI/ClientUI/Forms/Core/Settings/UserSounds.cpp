/*
 * Keeps a fixed table of sounds in which slot number and kind agree: the constructor gives slot n
 * kind n, lookups check the kind before indexing, and copying moves the settings but not the kind.
 */
#include "UserSounds.h"

#include "AssertionFailed.h"

namespace
{
constexpr const char* UserSoundsModule = "UserSounds";

int UserSoundsCheckedKind(int kind)
{
    QV_ASSERT(kind >= 0 && kind < TUserSounds::Count, UserSoundsModule);
    return kind;
}
} // namespace

TUserSound::TUserSound(int kind) : FKind(UserSoundsCheckedKind(kind)) {}

void TUserSound::Assign(const TUserSound& other)
{
    // FKind is not copied, so the check keeps one event's settings from landing under another,
    // before any member changes.
    QV_ASSERT(other.FKind == FKind, UserSoundsModule);
    Active = other.Active;
    FileName = other.FileName;
    RepeatSeconds = other.RepeatSeconds;
}

TUserSounds::TUserSounds()
    : FItems{TUserSound(0), TUserSound(1), TUserSound(2), TUserSound(3),
             TUserSound(4), TUserSound(5), TUserSound(6), TUserSound(7)}
{
}

TUserSound& TUserSounds::GetItem(int kind)
{
    return FItems[static_cast<size_t>(UserSoundsCheckedKind(kind))];
}

const TUserSound& TUserSounds::GetItem(int kind) const
{
    return FItems[static_cast<size_t>(UserSoundsCheckedKind(kind))];
}

void TUserSounds::Assign(const TUserSounds& other)
{
    for (int kind = 0; kind < Count; ++kind)
        FItems[static_cast<size_t>(kind)].Assign(other.FItems[static_cast<size_t>(kind)]);
}
