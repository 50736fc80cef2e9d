#pragma once

// The voicemail boxes: the nodes of the tree the voicemail window shows.
// A box holds sub-boxes and voice messages and keeps itself in one box
// storage (a storage of the compound file or a folder). Local boxes are
// the user's own ("Voice Messages", "Deleted" and what he makes); server
// boxes mirror a PBX box (the user's own or a group's): their message list
// comes from the PBX and their storage only caches bodies and notes.
//
// Every box lives under the voicemail centre's lock and reaches the centre
// through IVM_BoxOwner; from outside it is found by its handle.

#include "QVTypes.h"
#include "StorageTools.h"
#include "StreamHeap.h"
#include "VM_Definitions.h"
#include "VM_Message.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class IVM_Box_Image;
class TQV_VM_Message;
class TVMStream;
class TVM_Generic_QV_Box;
class TVM_Registry;

// A server message's number and a status for it.
struct TVMServerStatus
{
    int32_t Number = 0;
    uint32_t Status = 0;
};

// What a server box asks of the server adapter of its PBX box (the
// centre's, VM_QV_Adapter.h): to be bound while both live, and the state
// of the adapter's request for the box's data.
class IVM_QV_Adapter
{
public:
    // Binding moves the box from the adapter it had; unbinding a box of
    // another adapter leaves it.
    virtual void BindBox(TVM_Generic_QV_Box& box) = 0;
    virtual void UnbindBox(TVM_Generic_QV_Box& box) = 0;
    virtual bool IsRequesting() const = 0;
    virtual bool IsAnswered() const = 0;
    // The PBX's result code of the last request (7 before any).
    virtual int LastResult() const = 0;

protected:
    ~IVM_QV_Adapter() = default;
};

// What the boxes and the server adapters need of the voicemail centre
// that owns them.
class IVM_BoxOwner
{
public:
    virtual TVM_Registry& Registry() = 0;
    // The centre's re-entrant lock over the whole model.
    virtual void LockModel() = 0;
    virtual void UnlockModel() = 0;
    virtual IVM_QV_Adapter* FindAdapter(const TGroupId& group) = 0;
    // Update requests to the PBX; the result codes of the PBX (1 OK).
    virtual int DeleteServerMessages(const TGroupId& group, const QVector<int32_t>& numbers) = 0;
    virtual int UpdateServerMessages(const TGroupId& group, const QVector<TVMServerStatus>& statuses) = 0;
    // A message file of the PBX into a local file or into a stream (at its
    // position); EVMBox / EVMOperationCancelled when that fails.
    virtual void ReceiveMessageFile(int kind, const QString& remote, const QString& localFile) = 0;
    virtual void ReceiveMessageToStream(int kind, const QString& remote, TVMStream& stream) = 0;

    // For the server adapters: whether the storage is open, the one-way
    // request for a PBX box's data (false when it could not be sent), the
    // end of an adapter's request, and new messages the PBX announced.
    virtual bool IsOpen() const = 0;
    virtual bool SendInitRequest(const TGroupId& group) = 0;
    virtual void RemovePending(IVM_QV_Adapter& adapter) = 0;
    virtual void NotifyNewMessages(int count) = 0;

protected:
    ~IVM_BoxOwner() = default;
};

class TVMModelLock final
{
public:
    explicit TVMModelLock(IVM_BoxOwner& owner) : FOwner(owner) { FOwner.LockModel(); }
    ~TVMModelLock() { FOwner.UnlockModel(); }
    TVMModelLock(const TVMModelLock&) = delete;
    TVMModelLock& operator=(const TVMModelLock&) = delete;

private:
    IVM_BoxOwner& FOwner;
};

class TVM_Generic_Box
{
    Q_DECLARE_TR_FUNCTIONS(TVM_Generic_Box)

public:
    virtual ~TVM_Generic_Box();
    TVM_Generic_Box(const TVM_Generic_Box&) = delete;
    TVM_Generic_Box& operator=(const TVM_Generic_Box&) = delete;

    // May not be deleted, renamed or moved.
    virtual bool IsSystemBox() const = 0;
    virtual bool CanHaveSubBoxes() const = 0;
    virtual bool CanHoldMessages() const = 0;
    // Result codes of the PBX (1 OK, 7 nothing to do).
    virtual int DeleteMessages(const TMessageArray& ids) = 0;
    // Mode 0 heard, 1 new.
    virtual int MarkMessages(const TMessageArray& ids, int mode) = 0;
    // The kind text written to the storage.
    virtual QString KindId() const = 0;
    virtual bool IsReady() const = 0;
    virtual bool IsRequesting() const = 0;
    // Server boxes drop their messages; then every sub-box.
    virtual void ResetServerMessages();
    virtual void LoadMessages() = 0;
    virtual bool HasBodyFiles();
    // The file of the message's body; EVMBox "Unable to play message".
    virtual QString GetMessageFile(TVM_Message& message) = 0;
    // The message's body into the stream.
    virtual void ExtractBody(TVM_Message& message, TVMStream& stream) = 0;

    TVMInternalBoxId Handle() const { return FHandle.Id; }
    IVM_BoxOwner& Owner() const { return FOwner; }
    bool IsAttached() const { return FImage != nullptr; }
    IVM_Box_Image& Image() const;
    IVM_Box_Image* ParentImage() const { return FParentImage; }
    const QString& ElementName() const { return FElementName; }
    // Only while detached (a storage conversion renames elements first).
    void SetElementName(const QString& name);

    // Opens the own image on the parent under the element name, reads the
    // display name (the element name when empty) and attaches the sub-boxes.
    void Attach(IVM_Box_Image& parentImage);
    // Sub-boxes from the storage listing (only local kinds are made from
    // it), stale user boxes dropped, sorted by name; then the messages.
    void LoadSubBoxes();
    // The index rewritten from the message list, then the image committed;
    // EOleSysError when the commit fails.
    void SaveMessages();
    void SaveTree();
    TStgResult Commit();
    // Saves the tree and frees the images; a failing save reverts instead.
    void Close();
    void RevertTree();
    void Reload();
    // Writes the tree into the target image (a storage conversion): names,
    // kinds, sub-boxes, index and bodies.
    void CopyTo(IVM_Box_Image& target);

    const QString& GetDisplayName() const { return FDisplayName; }
    // EVMBox "Failed to rename box" when the storage refuses.
    void Rename(const QString& name);

    int SubBoxCount() const { return static_cast<int>(FSubBoxes.size()); }
    TVM_Generic_Box& SubBox(int index) const;
    void AddSubBox(std::unique_ptr<TVM_Generic_Box> box);
    void RemoveSubBox(TVM_Generic_Box* box);
    // Exact, case-sensitive.
    TVM_Generic_Box* FindSubBoxByElement(const QString& elementName) const;
    // Frees the sub-box, then deletes its element; the deletion's result.
    bool DestroySubBox(TVM_Generic_Box* box);

    int MessageCount() const { return static_cast<int>(FMessages.size()); }
    TVM_Message& Message(int index) const;
    // Newest first: before the first message received earlier.
    void InsertMessage(std::unique_ptr<TVM_Message> message);
    // Deletes the body and frees the message, when it is one of this box.
    void RemoveMessage(const TVMMessageId& id);
    TVM_Message* FindOwnMessage(const TVMMessageId& id) const;
    bool IsEmpty() const { return FSubBoxes.empty() && FMessages.empty(); }
    // Packs the storage; an index that cannot be saved then reloads.
    void CompactTree();

protected:
    TVM_Generic_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                    const QString& kind);

    // The index and bodies into a copy of the box's storage.
    virtual void CopyMessagesTo(IVM_Box_Image& target);
    void ClearMessages() { FMessages.clear(); }
    std::vector<std::unique_ptr<TVM_Message>>& Messages() { return FMessages; }

private:
    struct THandle
    {
        THandle(TVM_Registry& registry, TVM_Generic_Box* box);
        ~THandle();
        TVM_Registry& Registry;
        TVMInternalBoxId Id;
    };
    // Frees the images bottom-up, without saving.
    void Detach();

    IVM_BoxOwner& FOwner;
    THandle FHandle;
    IVM_Box_Image* FParentImage = nullptr;
    QString FElementName;
    QString FDisplayName;
    // Sub-boxes and messages go before the image they were opened on.
    std::unique_ptr<IVM_Box_Image> FImage;
    std::vector<std::unique_ptr<TVM_Generic_Box>> FSubBoxes;
    std::vector<std::unique_ptr<TVM_Message>> FMessages;
};

// The compaction callback of one box: a body no message uses is dropped,
// a moved body follows its message.
class THeapCompactorHelper final : public IHeapCompactorHelper
{
public:
    explicit THeapCompactorHelper(TVM_Generic_Box& box) : FBox(box) {}
    bool CanDiscard(uint32_t dataOffset) override;
    void BlockMoved(uint32_t oldDataOffset, uint32_t newDataOffset) override;

private:
    TVM_Generic_Box& FBox;
};

class TVM_Generic_Local_Box : public TVM_Generic_Box
{
public:
    bool IsSystemBox() const override { return FSystemBox; }
    bool CanHaveSubBoxes() const override { return true; }
    // Result 1; the caller saves the box.
    int DeleteMessages(const TMessageArray& ids) override;
    int MarkMessages(const TMessageArray& ids, int mode) override;
    bool IsReady() const override { return true; }
    bool IsRequesting() const override { return false; }
    void LoadMessages() override;
    QString GetMessageFile(TVM_Message& message) override;
    void ExtractBody(TVM_Message& message, TVMStream& stream) override;

protected:
    TVM_Generic_Local_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                          const QString& kind, bool systemBox);

private:
    bool FSystemBox;
};

// The system flag is set only by the centre, for boxes it makes itself.
class TVM_Local_Root_Box final : public TVM_Generic_Local_Box
{
public:
    static const QString Kind;
    TVM_Local_Root_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                       bool systemBox = false);
    bool CanHoldMessages() const override { return false; }
    QString KindId() const override { return Kind; }
};

class TVM_Local_Box final : public TVM_Generic_Local_Box
{
public:
    static const QString Kind;
    TVM_Local_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName,
                  bool systemBox = false);
    bool CanHoldMessages() const override { return true; }
    QString KindId() const override { return Kind; }
};

class TVM_Generic_QV_Box : public TVM_Generic_Box
{
public:
    ~TVM_Generic_QV_Box() override;

    bool IsSystemBox() const override { return true; }
    bool CanHaveSubBoxes() const override { return false; }
    bool CanHoldMessages() const override { return false; }
    // Asks the PBX; the list changes only with its notice. 7 when no
    // message of this box is named.
    int DeleteMessages(const TMessageArray& ids) override;
    int MarkMessages(const TMessageArray& ids, int mode) override;
    bool IsReady() const override { return FReady; }
    bool IsRequesting() const override;
    void ResetServerMessages() override;
    // The cached bodies and notes of the messages the PBX listed; a cached
    // body whose file name or size no longer match is deleted.
    void LoadMessages() override;

    const TGroupId& GroupId() const { return FGroupId; }
    void SetReady(bool ready) { FReady = ready; }
    // The adapter's last request has ended; its last result (7 without).
    bool IsAnswered() const;
    int GetLastResult() const;
    TQV_VM_Message* FindByServerNumber(int32_t number) const;

    // Kept by the adapter of the box's group (BindBox / UnbindBox).
    IVM_QV_Adapter* Adapter() const { return FAdapter; }
    void SetAdapter(IVM_QV_Adapter* adapter) { FAdapter = adapter; }

protected:
    void CopyMessagesTo(IVM_Box_Image& target) override;
    TVM_Generic_QV_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const TGroupId& group,
                       const QString& elementName, const QString& kind);

private:
    TGroupId FGroupId;
    bool FReady = false;
    IVM_QV_Adapter* FAdapter = nullptr;
};

class TVM_QV_User_Box final : public TVM_Generic_QV_Box
{
public:
    static const QString Kind;
    TVM_QV_User_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const QString& elementName);
    QString KindId() const override { return Kind; }
    // Bodies are downloaded once and then kept in the box.
    QString GetMessageFile(TVM_Message& message) override;
    void ExtractBody(TVM_Message& message, TVMStream& stream) override;
};

class TVM_QV_Group_Box final : public TVM_Generic_QV_Box
{
public:
    static const QString Kind;
    TVM_QV_Group_Box(IVM_BoxOwner& owner, IVM_Box_Image& parentImage, const TGroupId& group,
                     const QString& elementName);
    QString KindId() const override { return Kind; }
    bool HasBodyFiles() override { return false; }
    // No cache: always from the PBX.
    QString GetMessageFile(TVM_Message& message) override;
    void ExtractBody(TVM_Message& message, TVMStream& stream) override;
};

// The box classes by their kind text.
struct TVMBoxKind
{
    QString Kind;
    // Made from the storage listing.
    bool IsLocal = false;
    std::unique_ptr<TVM_Generic_Box> (*Make)(IVM_BoxOwner& owner, IVM_Box_Image& parentImage,
                                             const QString& elementName) = nullptr;
};
// The class of the kind; TVM_Local_Box's for a kind not listed.
const TVMBoxKind* FindBoxKind(const QString& kind);

// An element name for a new sub-box of the box, one that neither a sub-box
// nor the storage listing holds (NewElementNameAmong).
QString NewElementName(TVM_Generic_Box& box);
// The name made unique among the display names of the box's sub-boxes
// (MakeUniqueBoxName).
QString MakeUniqueBoxName(const TVM_Generic_Box& box, const QString& name);
