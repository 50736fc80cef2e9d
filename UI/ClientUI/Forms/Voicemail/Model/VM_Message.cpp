#include "VM_Message.h"

#include "AssertionFailed.h"
#include "IPC_VMClient.h"
#include "ProgramStartup.h"
#include "QVUILibU.h"
#include "QVUserResourcesLocal.h"
#include "VM_Message_Image.h"
#include "VM_Registry.h"

#include <cstring>

namespace
{
constexpr const char* VMMessageModule = "VM_Message";

TInt64Id MessageIdOfDbId(const DB_ID& id)
{
    TInt64Id result;
    result.Lo = id.boxID;
    result.Hi = id.dbID;
    return result;
}

QByteArray Bytes(const QString& text)
{
    return text.toUtf8();
}

QString Text(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}
} // namespace

EVMOperationCancelled::EVMOperationCancelled()
    : EVMBox(QCoreApplication::translate("TVM_Message", "Operation cancelled"))
{
}

int KindOfStatus(uint32_t status)
{
    QV_ASSERT(status <= 6 && status != 3, VMMessageModule);
    return 0;
}

uint32_t NewStatusOf(uint32_t status)
{
    if (status == 2 || status == 6)
        return 2;
    if (status == 1 || status == 5)
        return 1;
    return 0;
}

uint32_t HeardStatusOf(uint32_t status)
{
    switch (status)
    {
    case 0:
    case 4:
        return 4;
    case 1:
    case 5:
        return 5;
    case 2:
    case 6:
        return 6;
    default:
        RaiseAssertionFailed(VMMessageModule, __LINE__);
    }
}

TVM_Message::TVM_Message(TVM_Registry& registry, TVMInternalBoxId box)
    : FRegistry(registry), FId(registry.RegisterMessage(box, this))
{
}

TVM_Message::~TVM_Message()
{
    FRegistry.UnregisterMessage(FId);
}

void TVM_Message::LoadFromImage(const IVM_Message_Image& image)
{
    FInfo.BodyPosition = static_cast<uint32_t>(VMValueToInt(image.GetValue(vmkBodyPosition), FInfo.BodyPosition));
    FInfo.BodySize = static_cast<uint32_t>(VMValueToInt(image.GetValue(vmkBodySize), FInfo.BodySize));
    FInfo.Notes = VMValueToString(image.GetValue(vmkNotes), FInfo.Notes);
    FInfo.CallBackNumber = VMValueToString(image.GetValue(vmkCallBackNumber), FInfo.CallBackNumber);
}

void TVM_Message::SaveToImage(IVM_Message_Image& image) const
{
    image.Clear();
    image.Add(vmkBodyPosition, int64_t(FInfo.BodyPosition));
    image.Add(vmkBodySize, int64_t(FInfo.BodySize));
    image.Add(vmkNotes, Bytes(FInfo.Notes));
    image.Add(vmkCallBackNumber, Bytes(FInfo.CallBackNumber));
}

std::unique_ptr<TVM_Message> TVM_Message::CopyAsLocal(TVMInternalBoxId box) const
{
    auto copy = std::make_unique<TLocal_VM_Message>(FRegistry, box);
    copy->Info() = FInfo;
    return copy;
}

bool TVM_Message::IsNew() const
{
    return FInfo.Status < 3;
}

bool TVM_Message::IsUrgent() const
{
    return FInfo.Status == 1 || FInfo.Status == 5;
}

bool TVM_Message::IsPrivate() const
{
    return FInfo.Status == 2 || FInfo.Status == 6;
}

int TVM_Message::Kind() const
{
    return KindOfStatus(FInfo.Status);
}

bool TVM_Message::GetCallerEntity(TQVEntity& entity) const
{
    const QByteArray source = Bytes(FInfo.Source);
    DB_ID id{};
    UDLL_GetClientIdFromVMSource(&id, source.constData());
    if (!IsNullClientId(MessageIdOfDbId(id)))
    {
        entity = ClientIdToEntity(MessageIdOfDbId(id));
        return true;
    }
    UDLL_GetGroupIdFromVMSource(&id, source.constData());
    if (!IsNullGroupId(MessageIdOfDbId(id)))
    {
        entity = GroupIdToEntity(MessageIdOfDbId(id));
        return true;
    }
    return false;
}

bool TVM_Message::HasCallerEntity() const
{
    TQVEntity entity;
    return GetCallerEntity(entity);
}

bool TVM_Message::IsUnknownCaller() const
{
    return UDLL_IsUnknownVMCaller(Bytes(FInfo.CallerText).constData());
}

QString TVM_Message::GetCallBackText() const
{
    if (!FInfo.CallBackNumber.isEmpty())
        return FInfo.CallBackNumber;
    TQVEntity entity;
    if (GetCallerEntity(entity))
        return EntityDisplayName(entity);
    return QString();
}

QString TVM_Message::LengthText() const
{
    if (Kind() == 1)
        return tr("%d p.").replace(QLatin1String("%d"), QString::number(FInfo.Duration));
    return IQVORDateTimeFormatter().ElapsedToStr(SecondsToDateTime(FInfo.Duration));
}

void TQV_VM_Message::SaveToImage(IVM_Message_Image& image) const
{
    TVM_Message::SaveToImage(image);
    image.Add(vmkServerNumber, int64_t(FServerNumber));
    if (Info().BodyPosition != 0)
    {
        image.Add(vmkFileName, Bytes(Info().FileName));
        image.Add(vmkFileSize, int64_t(Info().FileSize));
    }
}

void TQV_VM_Message::AssignFromServer(const Vmclient_mail& mail)
{
    TVM_Message_Info& info = Info();
    info.Status = static_cast<uint32_t>(mail.type_);
    info.FileName = Text(mail.fileName_);
    info.FileSize = static_cast<uint32_t>(mail.fileSize_);
    info.Duration = static_cast<uint32_t>(mail.fileDuration_);
    info.Received = TimeTToDateTime(mail.lastTime_);
    const QString first = Text(mail.firstname_), last = Text(mail.lastname_);
    info.CallerText = !first.isEmpty() || !last.isEmpty() ? first + u' ' + last : Text(mail.source_);
    FServerNumber = mail.mailid_;
    info.Source = Text(mail.source_);
    info.CallBackNumber =
        QString::fromUtf8(mail.callMeBackPhone, static_cast<qsizetype>(strnlen(mail.callMeBackPhone, sizeof(mail.callMeBackPhone))));
}

void TLocal_VM_Message::LoadFromImage(const IVM_Message_Image& image)
{
    TVM_Message::LoadFromImage(image);
    TVM_Message_Info& info = Info();
    const int kind = LetterToKind(VMValueToString(image.GetValue(vmkKindLetter), info.FileName), 0);
    const bool urgent = VMValueToBool(image.GetValue(vmkUrgent), false);
    const bool isPrivate = VMValueToBool(image.GetValue(vmkPrivate), false);
    const bool isNew = VMValueToBool(image.GetValue(vmkNew), true);
    uint32_t status = 0;
    if (kind == 0)
        status = urgent ? 1 : isPrivate ? 2 : 0;
    if (!isNew)
        status = HeardStatusOf(status);
    info.Status = status;
    info.FileName = VMValueToString(image.GetValue(vmkFileName), info.FileName);
    info.FileSize = static_cast<uint32_t>(VMValueToInt(image.GetValue(vmkFileSize), info.FileSize));
    info.Duration = static_cast<uint32_t>(VMValueToInt(image.GetValue(vmkDuration), info.Duration));
    info.Received = VMValueToDate(image.GetValue(vmkReceived), info.Received);
    info.CallerText = VMValueToString(image.GetValue(vmkCallerText), info.CallerText);
    info.Source = VMValueToString(image.GetValue(vmkSource), info.Source);
}

void TLocal_VM_Message::SaveToImage(IVM_Message_Image& image) const
{
    TVM_Message::SaveToImage(image);
    image.Add(vmkUrgent, IsUrgent());
    image.Add(vmkPrivate, IsPrivate());
    image.Add(vmkNew, IsNew());
    image.Add(vmkFileName, Bytes(Info().FileName));
    image.Add(vmkFileSize, int64_t(Info().FileSize));
    image.Add(vmkDuration, int64_t(Info().Duration));
    image.Add(vmkReceived, TVMDate{Info().Received});
    image.Add(vmkCallerText, Bytes(Info().CallerText));
    image.Add(vmkSource, Bytes(Info().Source));
    image.Add(vmkKindLetter, Bytes(KindLetter(Kind())));
}
