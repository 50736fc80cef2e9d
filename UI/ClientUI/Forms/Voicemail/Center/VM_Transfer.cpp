#include "VM_Transfer.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "IPC_FileTypes.h"
#include "IPC_ResultWrappers.h"
#include "IPC_VMClient.h"
#include "UserRoleGroupList.h"
#include "VM_Center.h"
#include "VM_Message.h"
#include "VM_Stream.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <utility>

namespace
{
constexpr const char* TransferModule = "VM_Transfer";

class TProgramFileTransport final : public IVMFileTransport
{
public:
    bool RecvWav(const QString& remote, const QString& local, TVMTransferCallback callback,
                 void* context, QString& error) override
    {
        return TClientConnection::Instance().RecvWav(remote, local, context, callback, error);
    }
    bool SendWav(const QString& local, const QString& remote, TVMTransferCallback callback,
                 void* context, QString& error) override
    {
        return TClientConnection::Instance().SendWav(local, remote, context, callback, error);
    }
    bool ConvertWav(const QString& source, const QString& destination, TVMTransferCallback callback,
                    void* context, QString& error) override
    {
        return TClientConnection::Instance().ConvertWav(source, destination, context, callback,
                                                        error);
    }
    bool ConvertWavToMLaw(const QString& source, const QString& destination,
                          TVMTransferCallback callback, void* context, QString& error) override
    {
        return TClientConnection::Instance().ConvertWavToMLaw(source, destination, context,
                                                              callback, error);
    }
    bool GetDurationMs(const QString& file, int32_t& milliseconds, QString& error) override
    {
        return TClientConnection::Instance().GetWavDurationMs(file, milliseconds, error);
    }
    bool GetVMFilePath(const TClientId& box, int clientType, uint32_t& pathType,
                       QString& path) override
    {
        Vmclient_init_req request{};
        request.userid_ = DbIdOfId(box);
        request.clientType_ = static_cast<VoiceMailClientType>(clientType);
        IPC_UI_UILib::t_path_res answer{};
        const bool answered = TClientConnection::Instance().GetVMFilePath(request, answer);
        if (answered)
        {
            pathType = static_cast<uint32_t>(answer.value.type);
            path = QString::fromUtf8(answer.value.name != nullptr ? answer.value.name : "");
        }
        t_path_Free(&answer.value);
        return answered;
    }
    TClientId OwnUserId() override { return TClientConnection::Instance().OwnClientId(); }
    TAbstractStorage* UserStorage() override
    {
        try
        {
            return &TClientState::Instance().UserStorage();
        }
        catch (const EAssertionFailed&)
        {
            return nullptr;
        }
    }
    int64_t NowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

IVMFileTransport* InstalledFileTransport = nullptr;
TVMTransferProgressViewMaker InstalledProgressViewMaker = nullptr;

// The temporary file goes whatever happens.
class TTransferTempFile final
{
public:
    TTransferTempFile() : FName(TVM_Center::Instance().MakeVoiceMailTempFile()) {}
    ~TTransferTempFile() { QFile::remove(FName); }
    TTransferTempFile(const TTransferTempFile&) = delete;
    TTransferTempFile& operator=(const TTransferTempFile&) = delete;
    const QString& Name() const { return FName; }

private:
    QString FName;
};

// One reference to a context for the length of a transfer.
class TAcquiredTransferContext final
{
public:
    explicit TAcquiredTransferContext(int direction) : FContext(AcquireTransferContext(direction))
    {
    }
    ~TAcquiredTransferContext() { ReleaseTransferContext(FContext); }
    TAcquiredTransferContext(const TAcquiredTransferContext&) = delete;
    TAcquiredTransferContext& operator=(const TAcquiredTransferContext&) = delete;
    IFileTransferContext* operator->() const { return FContext; }
    IFileTransferContext* Get() const { return FContext; }

private:
    IFileTransferContext* FContext;
};

// A library failure after the user's cancel is the cancel.
void CheckTransferLibrary(bool ok, const QString& error, IFileTransferContext* context)
{
    if (ok)
        return;
    if (context != nullptr && context->IsCancelled())
        throw EVMOperationCancelled();
    throw EVMBox(error);
}

void CheckTransferCancelled(IFileTransferContext* context)
{
    if (context->IsCancelled())
        throw EVMOperationCancelled();
}
} // namespace

void InitPathAndSize(TMessagePathAndSize& value)
{
    value = TMessagePathAndSize{};
}

TVMTransferProgressViewMaker SetVMTransferProgressViewMaker(TVMTransferProgressViewMaker maker)
{
    return std::exchange(InstalledProgressViewMaker, maker);
}

IVMFileTransport* SetVMFileTransport(IVMFileTransport* transport)
{
    return std::exchange(InstalledFileTransport, transport);
}

IVMFileTransport& VMFileTransport()
{
    static TProgramFileTransport program;
    return InstalledFileTransport != nullptr ? *InstalledFileTransport : program;
}

// ---- contexts ---------------------------------------------------------------------------------

TSendReceiveContext::TSendReceiveContext(int total)
    : FTotal(total), FStartTime(VMFileTransport().NowMs())
{
}

// Letting go of the window closes it.
TSendReceiveContext::~TSendReceiveContext() = default;

int TSendReceiveContext::AddRef()
{
    return ++FRefCount;
}

int TSendReceiveContext::Release()
{
    const int count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

bool TSendReceiveContext::TransferStarted()
{
    return Progress();
}

bool TSendReceiveContext::TransferProgress(int percent)
{
    FTransferPercent = percent;
    return Progress();
}

bool TSendReceiveContext::ConversionStarted()
{
    return Progress();
}

bool TSendReceiveContext::ConversionProgress(int percent)
{
    FConversionPercent = percent;
    return Progress();
}

void TSendReceiveContext::NextItem()
{
    ++FCompleted;
    FTransferPercent = 0;
    FConversionPercent = 0;
}

int TSendReceiveContext::Position() const
{
    return FCompleted * UnitsPerFile + FTransferPercent + FConversionPercent / 10;
}

bool TSendReceiveContext::Progress()
{
    bool resume = true;
    if (FProgressView != nullptr && FProgressView->IsOpen())
    {
        Cancelled = FProgressView->CancelRequested();
        // The transfer runs on this thread: the window's Cancel needs the
        // events handled here.
        QCoreApplication::processEvents();
        resume = !Cancelled;
    }
    else if (!Cancelled && VMFileTransport().NowMs() - FStartTime >= ShowAfterMs &&
             InstalledProgressViewMaker != nullptr)
    {
        FProgressView = InstalledProgressViewMaker(GetDirection(), FTotal, VMFileTransport().UserStorage());
    }
    if (FProgressView != nullptr && FProgressView->IsOpen())
        FProgressView->SetPosition(Position());
    else if (Cancelled)
        resume = false; // the user closed the window
    return resume;
}

void TContextStack::Pop()
{
    QV_ASSERT(!FContexts.empty(), TransferModule);
    if (FContexts.empty())
        return;
    IFileTransferContext* top = FContexts.back();
    if (top->Release() == 0)
        FContexts.pop_back();
}

void TContextStack::Clear()
{
    for (auto context = FContexts.rbegin(); context != FContexts.rend(); ++context)
        while ((*context)->Release() > 0)
        {
        }
    FContexts.clear();
}

IFileTransferContext* TContextStacks::Top(int direction)
{
    TSingletonLockGuard lock(*this);
    return Stack(direction).Top();
}

IFileTransferContext* TContextStacks::Push(int direction, int total)
{
    TSingletonLockGuard lock(*this);
    IFileTransferContext* context = nullptr;
    if (direction == tdSend)
        context = new TSendContext(total);
    else
        context = new TReceiveContext(total);
    Stack(direction).Push(context);
    return context;
}

void TContextStacks::Pop(int direction)
{
    TSingletonLockGuard lock(*this);
    Stack(direction).Pop();
}

TContextStack& TContextStacks::Stack(int direction)
{
    QV_ASSERT(direction == tdSend || direction == tdReceive, TransferModule);
    return FStacks[direction == tdSend ? 0 : 1];
}

void TContextStacks::Done()
{
    for (TContextStack& stack : FStacks)
        stack.Clear();
    TThreadSafeSingleton::Done();
}

// ---- batches ----------------------------------------------------------------------------------

void BeginTransferBatch(int direction, int total)
{
    TContextStacks::Instance().Push(direction, total);
}

void NextTransferItem(int direction)
{
    if (IFileTransferContext* top = TContextStacks::Instance().Top(direction))
        top->NextItem();
}

void EndTransferBatch(int direction)
{
    TContextStacks::Instance().Pop(direction);
}

IFileTransferContext* AcquireTransferContext(int direction)
{
    TContextStacks& stacks = TContextStacks::Instance();
    TSingletonLockGuard lock(stacks);
    if (IFileTransferContext* top = stacks.Top(direction))
    {
        top->AddRef();
        return top;
    }
    return stacks.Push(direction, 1);
}

void ReleaseTransferContext(IFileTransferContext* context)
{
    TContextStacks::Instance().Pop(context->GetDirection());
}

// ---- callbacks --------------------------------------------------------------------------------

bool VMTransferCallback(int32_t stage, int32_t value, void* context)
{
    auto* transfer = static_cast<IFileTransferContext*>(context);
    if (transfer == nullptr)
        return false;
    switch (stage)
    {
    case 0:
        return transfer->TransferStarted();
    case 1:
        return transfer->TransferProgress(value);
    case 2:
        return value != 0;
    default:
        return false;
    }
}

bool VMConversionCallback(int32_t stage, int32_t value, void* context)
{
    auto* transfer = static_cast<IFileTransferContext*>(context);
    if (transfer == nullptr)
        return false;
    switch (stage)
    {
    case 0:
        return transfer->ConversionStarted();
    case 1:
        return transfer->ConversionProgress(value);
    case 2:
        return transfer->ConversionFinished(value != 0);
    default:
        return false;
    }
}

// ---- transfers --------------------------------------------------------------------------------

void ReceiveMessageFile(int kind, const QString& remote, const QString& local)
{
    IVMFileTransport& transport = VMFileTransport();
    TAcquiredTransferContext context(tdReceive);
    QString error;
    if (kind == 1)
    {
        CheckTransferLibrary(
            transport.RecvWav(remote, local, &VMTransferCallback, context.Get(), error), error,
            context.Get());
    }
    else if (kind == 0 || kind == 2)
    {
        TTransferTempFile received;
        CheckTransferLibrary(
            transport.RecvWav(remote, received.Name(), &VMTransferCallback, context.Get(), error),
            error, context.Get());
        CheckTransferCancelled(context.Get());
        CheckTransferLibrary(transport.ConvertWav(received.Name(), local, &VMConversionCallback,
                                                  context.Get(), error),
                             error, context.Get());
    }
    else
    {
        RaiseAssertionFailed(TransferModule, __LINE__);
    }
    CheckTransferCancelled(context.Get());
}

void ReceiveVoiceMessageFile(const QString& remote, const QString& local)
{
    ReceiveMessageFile(0, remote, local);
}

void ReceiveMessageToStream(int kind, const QString& remote, TVMStream& stream)
{
    TTransferTempFile received;
    ReceiveMessageFile(kind, remote, received.Name());
    auto file = std::make_unique<QFile>(received.Name());
    if (!file->open(QIODevice::ReadOnly))
        throw EVMBox(file->errorString());
    TVMFileStream source(std::move(file));
    stream.CopyFrom(source, source.Size());
}

void SendMessageFile(int kind, const QString& local, const QString& remote, int32_t& duration,
                     TMessagePathAndSize& record)
{
    IVMFileTransport& transport = VMFileTransport();
    TAcquiredTransferContext context(tdSend);
    TTransferTempFile converted;
    if (kind != 0)
        RaiseAssertionFailed(TransferModule, __LINE__);
    QString error;
    CheckTransferLibrary(transport.ConvertWavToMLaw(local, converted.Name(), &VMConversionCallback,
                                                    context.Get(), error),
                         error, context.Get());
    CheckTransferCancelled(context.Get());
    QFile file(converted.Name());
    if (!file.open(QIODevice::ReadOnly))
        throw EVMBox(file.errorString());
    record.Size = static_cast<uint32_t>(file.size());
    file.close();
    int32_t milliseconds = 0;
    CheckTransferLibrary(transport.GetDurationMs(converted.Name(), milliseconds, error), error,
                         context.Get());
    duration = milliseconds / 1000;
    CheckTransferLibrary(
        transport.SendWav(converted.Name(), remote, &VMTransferCallback, context.Get(), error),
        error, context.Get());
    CheckTransferCancelled(context.Get());
}

void UploadMessageFile(const TClientId& box, int clientType, const QString& local,
                       TMessagePathAndSize& record)
{
    InitPathAndSize(record);
    uint32_t pathType = 0;
    QString path;
    if (!VMFileTransport().GetVMFilePath(box, clientType, pathType, path))
        throw EVMBox(QString());
    record.PathType = pathType;
    record.Path = path;
    SendMessageFile(0, local, record.Path, record.Duration, record);
}

void UploadOwnVoiceMessage(const QString& local, TMessagePathAndSize& record)
{
    UploadMessageFile(VMFileTransport().OwnUserId(), VMCT_Client, local, record);
}

void UploadVoiceMessage(const TGroupId& box, const QString& local, TMessagePathAndSize& record)
{
    if (IsNullGroupId(box))
        UploadOwnVoiceMessage(local, record);
    else
        UploadMessageFile(box, VMCT_VoiceService, local, record);
}
