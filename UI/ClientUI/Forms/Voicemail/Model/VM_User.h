#pragma once

// TVM_User: the PBX's settings of the user's own voice-mail box (size and
// length limits, greetings), received with the box's data and changed by
// the PBX's notices. The server record's names and password are not kept:
// a password change goes straight to the client connection.
// User-interface thread, under the voicemail centre's lock.

#include <QString>

#include <array>
#include <cstdint>

struct Vmclient_user;
struct Vmclient_user_field_change;

class TVM_User final
{
public:
    explicit TVM_User(const Vmclient_user& record);
    TVM_User(const TVM_User&) = default;
    TVM_User& operator=(const TVM_User&) = default;

    static constexpr int GreetingCount() { return 4; }
    // An index outside 0..3 raises EAssertionFailed.
    QString GetGreetingFileName(int index) const;

    // By the change's type: 0 box size limit, 1 message length limit, 2 the
    // password (not kept), 3..6 greetings 1..4,
    // 7 the attendant's greeting, 8 the recorded name, 9 the active
    // greeting; other types change nothing.
    void ApplyChange(const Vmclient_user_field_change& change);
    void ApplyChanges(const Vmclient_user_field_change* changes, uint32_t count);

    int32_t LimitMailBoxSize = 0;
    int32_t LimitMsgLen = 0;
    int32_t LimitGreetingLen = 0;
    std::array<QString, 4> GreetingFileNames;
    QString GreetingAA;
    QString NameRecorded;
    int32_t ActiveGreetingNum = 0;

    // Where a changed password goes (the client connection unless a test
    // set another); returns the previous one; null restores the connection.
    using TPasswordSink = void (*)(QStringView password);
    static TPasswordSink SetPasswordSink(TPasswordSink sink);
};
