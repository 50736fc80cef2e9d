#pragma once

// The settings of the eight event sounds: per kind whether it plays, its
// wave file (empty: the default beep) and its repeat interval in seconds
// (0: play once). Fresh sounds are off, with no file and 0.
//
// A kind outside 0..7, and assigning a sound of another kind, raise
// EAssertionFailed. User-interface thread only.

#include <QString>

#include <array>

enum TUserSoundKind : int
{
    uskIM = 0,              // an instant message arrived
    uskChatMessage = 1,     // a chat message arrived
    uskChat = 2,            // a chat request
    uskIncomingCall = 3,    // an external call comes in
    uskIncomingIntCall = 4, // an internal call comes in
    uskCallOnHold = 5,
    uskFailure = 6,
    uskVoiceMail = 7,
};

class TUserSound final
{
public:
    explicit TUserSound(int kind);

    int Kind() const { return FKind; }
    // Copies Active, FileName and RepeatSeconds from a sound of the same kind.
    void Assign(const TUserSound& other);
    bool operator==(const TUserSound& other) const = default;

    bool Active = false;
    QString FileName;
    int RepeatSeconds = 0;

private:
    int FKind;
};

class TUserSounds final
{
public:
    static constexpr int Count = 8;

    TUserSounds();

    TUserSound& GetItem(int kind);
    const TUserSound& GetItem(int kind) const;
    void Assign(const TUserSounds& other);
    bool operator==(const TUserSounds& other) const = default;

private:
    std::array<TUserSound, Count> FItems;
};
