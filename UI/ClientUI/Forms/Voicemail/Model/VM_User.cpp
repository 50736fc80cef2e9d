#include "VM_User.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "IPC_VMClient.h"

#include <cstring>
#include <utility>

namespace
{
QString UserRecordText(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

void ConnectionPasswordSink(QStringView password)
{
    TClientConnection::Instance().ReplacePassword(password);
}

TVM_User::TPasswordSink InstalledPasswordSink = nullptr;
} // namespace

TVM_User::TVM_User(const Vmclient_user& record)
    : LimitMailBoxSize(record.limitMailBoxSize_), LimitMsgLen(record.limitMsgLen_),
      LimitGreetingLen(record.limitGreetingLen_),
      GreetingFileNames{UserRecordText(record.greetingFilename1_), UserRecordText(record.greetingFilename2_),
                        UserRecordText(record.greetingFilename3_), UserRecordText(record.greetingFilename4_)},
      GreetingAA(UserRecordText(record.greetingAA_)), NameRecorded(UserRecordText(record.nameRecorded_)),
      ActiveGreetingNum(record.activeGreetingNum_)
{
}

QString TVM_User::GetGreetingFileName(int index) const
{
    QV_ASSERT(index >= 0 && index < GreetingCount(), "VM_User");
    return GreetingFileNames[static_cast<size_t>(index)];
}

void TVM_User::ApplyChange(const Vmclient_user_field_change& change)
{
    switch (change.type_)
    {
    case VMFT_limitMailBoxSize:
        LimitMailBoxSize = change.limitMailBoxSize_();
        break;
    case VMFT_limitMsgLen_:
        LimitMsgLen = change.limitMsgLen_();
        break;
    case VMFT_password_:
    {
        // Never kept here: it replaces the connection's log-on data, and
        // the decoded copy is wiped.
        const char* text = change.password_();
        QString password = UserRecordText(text);
        (InstalledPasswordSink != nullptr ? InstalledPasswordSink
                                          : &ConnectionPasswordSink)(password);
        password.fill(QChar(u'\0'));
        break;
    }
    case VMFT_greetingFilename1:
        GreetingFileNames[0] = UserRecordText(change.greetingFilename1_());
        break;
    case VMFT_greetingFilename2:
        GreetingFileNames[1] = UserRecordText(change.greetingFilename2_());
        break;
    case VMFT_greetingFilename3:
        GreetingFileNames[2] = UserRecordText(change.greetingFilename3_());
        break;
    case VMFT_greetingFilename4:
        GreetingFileNames[3] = UserRecordText(change.greetingFilename4_());
        break;
    case VMFT_greetingAA:
        GreetingAA = UserRecordText(change.greetingAA_());
        break;
    case VMFT_nameRecorded:
        NameRecorded = UserRecordText(change.nameRecorded_());
        break;
    case VMFT_activeGreetingNum:
        ActiveGreetingNum = change.activeGreetingNum_();
        break;
    default:
        break;
    }
}

void TVM_User::ApplyChanges(const Vmclient_user_field_change* changes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        ApplyChange(changes[i]);
}

TVM_User::TPasswordSink TVM_User::SetPasswordSink(TPasswordSink sink)
{
    return std::exchange(InstalledPasswordSink, sink);
}
