#pragma once

// Voice message bodies and greetings between the PBX and this computer:
// downloads (voice recordings converted into a playable WAV file), uploads
// (a recorded WAV converted to the PBX's mu-law form and measured first, to
// a path the PBX hands out), and one progress window with one Cancel for a
// whole batch of transfers.
//
// Every transfer runs on the user-interface thread; the library calls the
// progress callbacks on it too, and the progress check lets the
// application process its events so that the window's Cancel works.
// Failures raise EVMBox with the library's text; a cancel raises
// EVMOperationCancelled. Temporary files never outlive the operation.

#include "QVTypes.h"
#include "Singleton.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAbstractStorage;
class TVMStream;

// What an upload stored at the PBX.
struct TMessagePathAndSize
{
    uint32_t Size = 0;     // bytes of the converted file that was sent
    int32_t Duration = 0;  // whole seconds, truncated
    uint32_t PathType = 0; // the PBX path record's type
    QString Path;          // the PBX path record's name
};
void InitPathAndSize(TMessagePathAndSize& value);

enum TTransferDirection : int
{
    tdSend = 0,
    tdReceive = 1,
};

// The progress callback the library is handed: (stage, value, context).
using TVMTransferCallback = bool (*)(int32_t stage, int32_t value, void* context);

// The client library's voice-file operations and the PBX's upload paths, as
// the transfers reach them. Each answers false with the library's text.
class IVMFileTransport
{
public:
    virtual bool RecvWav(const QString& remote, const QString& local, TVMTransferCallback callback,
                         void* context, QString& error) = 0;
    virtual bool SendWav(const QString& local, const QString& remote, TVMTransferCallback callback,
                         void* context, QString& error) = 0;
    virtual bool ConvertWav(const QString& source, const QString& destination,
                            TVMTransferCallback callback, void* context, QString& error) = 0;
    virtual bool ConvertWavToMLaw(const QString& source, const QString& destination,
                                  TVMTransferCallback callback, void* context, QString& error) = 0;
    virtual bool GetDurationMs(const QString& file, int32_t& milliseconds, QString& error) = 0;
    // A fresh path in the box (the user's own with client type 1, a
    // group's with 0); false when the PBX did not answer.
    virtual bool GetVMFilePath(const TClientId& box, int clientType, uint32_t& pathType,
                               QString& path) = 0;
    virtual TClientId OwnUserId() = 0;
    // Where the progress window keeps its placement; null when no user
    // is logged in.
    virtual TAbstractStorage* UserStorage() = 0;
    // Milliseconds of a steady clock.
    virtual int64_t NowMs() = 0;

protected:
    ~IVMFileTransport() = default;
};

// The previous one; null restores the program's own (the client
// connection's).
IVMFileTransport* SetVMFileTransport(IVMFileTransport* transport);
IVMFileTransport& VMFileTransport();

// A batch's hold on its progress window, which the voicemail window makes
// (VMSendReceiveProgressView.h). The window frees itself when the user
// closes it, which asks the batch to stop; letting go of the hold closes a
// window that is still open.
class IVMTransferProgressView
{
public:
    virtual ~IVMTransferProgressView() = default;
    // False once the window has gone.
    virtual bool IsOpen() const = 0;
    // Only while open.
    virtual bool CancelRequested() const = 0;
    virtual void SetPosition(int position) = 0;
};
// Shows the window of a batch: kind 0 sending, 1 receiving, the bar over
// total files, its placement kept in the storage (null: none).
using TVMTransferProgressViewMaker = std::unique_ptr<IVMTransferProgressView> (*)(int kind, int total,
                                                                                TAbstractStorage* storage);
// The program installs its window's; without one a batch shows none.
// Returns the previous one.
TVMTransferProgressViewMaker SetVMTransferProgressViewMaker(TVMTransferProgressViewMaker maker);

// The state of one batch of transfers of one direction, shared by every
// transfer of the batch. Reference counted: the batch's stack holds one
// reference, each running transfer another.
class IFileTransferContext
{
public:
    virtual int GetDirection() = 0;
    virtual int AddRef() = 0;
    // At zero the context destroys itself (and closes its window).
    virtual int Release() = 0;
    virtual bool TransferStarted() = 0;
    virtual bool TransferProgress(int percent) = 0;
    virtual bool TransferFinished(bool ok) = 0;
    virtual bool ConversionStarted() = 0;
    virtual bool ConversionProgress(int percent) = 0;
    virtual bool ConversionFinished(bool ok) = 0;
    virtual void NextItem() = 0;
    virtual bool IsCancelled() = 0;

protected:
    virtual ~IFileTransferContext() = default;
};

class TSendReceiveContext : public IFileTransferContext
{
public:
    // The progress window shows from this long after the context was made.
    static constexpr int64_t ShowAfterMs = 500;
    // Each file counts 100 for its transfer and 10 for its conversion.
    static constexpr int UnitsPerFile = 110;

    int AddRef() override;
    int Release() override;
    bool TransferStarted() override;
    bool TransferProgress(int percent) override;
    bool ConversionStarted() override;
    bool ConversionProgress(int percent) override;
    void NextItem() override;
    bool IsCancelled() override { return Cancelled; }

    int Total() const { return FTotal; }
    int Completed() const { return FCompleted; }
    // The bar's position: finished files, the running transfer and a tenth
    // of the running conversion.
    int Position() const;

protected:
    explicit TSendReceiveContext(int total);
    ~TSendReceiveContext() override;

private:
    bool Progress();

    int FRefCount = 1;
    int FTotal = 1;
    int64_t FStartTime = 0;
    int FCompleted = 0;
    int FTransferPercent = 0;
    int FConversionPercent = 0;
    std::unique_ptr<IVMTransferProgressView> FProgressView;
    bool Cancelled = false;
};

class TSendContext final : public TSendReceiveContext
{
public:
    explicit TSendContext(int total) : TSendReceiveContext(total) {}
    int GetDirection() override { return tdSend; }
    bool TransferFinished(bool) override { return true; }
    bool ConversionFinished(bool ok) override { return ok; }
};

class TReceiveContext final : public TSendReceiveContext
{
public:
    explicit TReceiveContext(int total) : TSendReceiveContext(total) {}
    int GetDirection() override { return tdReceive; }
    bool TransferFinished(bool ok) override { return ok; }
    bool ConversionFinished(bool ok) override { return ok; }
};

// The batches of one direction, the innermost on top.
class TContextStack final
{
public:
    IFileTransferContext* Top() const { return FContexts.empty() ? nullptr : FContexts.back(); }
    void Push(IFileTransferContext* context) { FContexts.push_back(context); }
    // Releases the top context; it leaves the stack once no transfer holds
    // it any more. An empty stack is a programming error.
    void Pop();
    bool IsEmpty() const { return FContexts.empty(); }
    // At shut-down: every context goes, whoever still holds it.
    void Clear();

private:
    std::vector<IFileTransferContext*> FContexts;
};

// Both stacks (0 sending, 1 receiving), under the singleton's lock.
class TContextStacks final : public TThreadSafeSingleton
{
    friend class TSingleton;

public:
    static TContextStacks& Instance() { return Create<TContextStacks>(); }

    IFileTransferContext* Top(int direction);
    IFileTransferContext* Push(int direction, int total);
    void Pop(int direction);

private:
    TContextStacks() = default;
    void Done() override;
    TContextStack& Stack(int direction);

    TContextStack FStacks[2];
};

// ---- batches ----
void BeginTransferBatch(int direction, int total);
void NextTransferItem(int direction);
void EndTransferBatch(int direction);
// The running batch's context with one more reference, or a new one of a
// single file.
IFileTransferContext* AcquireTransferContext(int direction);
void ReleaseTransferContext(IFileTransferContext* context);

// A batch for the scope of a block: ends when the block is left.
class TTransferBatch final
{
public:
    TTransferBatch(int direction, int total) : FDirection(direction)
    {
        BeginTransferBatch(direction, total);
    }
    ~TTransferBatch() { EndTransferBatch(FDirection); }
    TTransferBatch(const TTransferBatch&) = delete;
    TTransferBatch& operator=(const TTransferBatch&) = delete;

private:
    int FDirection;
};

// ---- the library's callbacks: stage 0 started, 1 progress, 2 finished ----
bool VMTransferCallback(int32_t stage, int32_t value, void* context);
bool VMConversionCallback(int32_t stage, int32_t value, void* context);

// ---- transfers ----
// Kind 1 (fax) is stored as it comes; kinds 0 and 2 are converted.
void ReceiveMessageFile(int kind, const QString& remote, const QString& local);
void ReceiveVoiceMessageFile(const QString& remote, const QString& local);
void ReceiveMessageToStream(int kind, const QString& remote, TVMStream& stream);
// Only voice (kind 0) is sent.
void SendMessageFile(int kind, const QString& local, const QString& remote, int32_t& duration,
                     TMessagePathAndSize& record);
void UploadMessageFile(const TClientId& box, int clientType, const QString& local,
                       TMessagePathAndSize& record);
void UploadOwnVoiceMessage(const QString& local, TMessagePathAndSize& record);
// The null group goes to the user's own box.
void UploadVoiceMessage(const TGroupId& box, const QString& local, TMessagePathAndSize& record);
