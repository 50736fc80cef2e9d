#pragma once

// A voicemail box in a compound file: one storage per box, sub-boxes as
// nested storages, four streams per box:
//   "6F21553BF7364F9D95D1F00E651A"  the kind text and one NUL
//   "2C5DEBE8301544FAA099C3DBA1C1"  the display name and one NUL
//   "messages.vmi"                   the message index
//   "messages.vmb"                   the bodies, run as a stream heap; a
//                                    message's body position is its data
//                                    offset there
// The root storage of the file has the same layout and holds the top-level
// boxes. Changes reach the disk when the file is committed (Commit of the
// root image). User-interface thread, under the voicemail centre's lock.

#include "VM_Box_Image.h"

#include <QCoreApplication>

class IStreamHeap;
class TVMOleStream;
class TVM_Message_Index_IStream;

extern const char* const VMKindStreamName;
extern const char* const VMNameStreamName;
extern const char* const VMIndexStreamName;
extern const char* const VMBodiesStreamName;

class TVM_Box_Image_IStorage final : public IVM_Box_Image
{
    Q_DECLARE_TR_FUNCTIONS(TVM_Box_Image_IStorage)

public:
    // Opens the image on the storage (the root of a file or a sub-storage)
    // and keeps it; a second failure to open passes to the caller.
    explicit TVM_Box_Image_IStorage(std::unique_ptr<TStorage> storage);
    ~TVM_Box_Image_IStorage() override;

    TStorage& Storage() { return *FStorage; }

    std::unique_ptr<IVM_Box_Image> Create(const QString& elementName) override;
    QString GetKind() override;
    bool SetKind(const QString& kind) override;
    QString GetName() override;
    bool SetName(const QString& name) override;
    QString GetSubBoxKind(const QString& elementName) override;
    bool CopyStorage(const QString& source, const QString& destination, bool overwrite) override;
    static bool CopyStorageFile(const QString& source, const QString& destination, bool overwrite);
    bool MoveSubBox(const QString& elementName, IVM_Box_Image& target, const QString& newElementName) override;
    bool CopySubBox(const QString& elementName, IVM_Box_Image& target, const QString& newElementName) override;
    void ListSubBoxes(QStringList& names) override;
    bool CreateSubBox(const QString& elementName) override;
    bool DeleteSubBox(const QString& elementName) override;
    IVM_Message_Index& GetIndex() override;
    bool SupportsBodyFiles() override { return false; }
    bool GetBodyFileName(const TVM_Message_Info& info, QString& fileName) override;
    std::unique_ptr<TVMStream> OpenBody(const TVM_Message_Info& info, uint32_t& size) override;
    void ReadBody(const TVM_Message_Info& info, TVMStream& destination) override;
    void StoreBody(TVM_Message_Info& info, TVMStream& source, uint32_t size) override;
    QString NewTempFileName() override { return QString(); }
    void AdoptBodyFile(TVM_Message_Info&, const QString&) override {}
    void DeleteBody(TVM_Message_Info& info) override;
    TStgResult Commit() override;
    TStgResult Revert() override;
    void Compact(IHeapCompactorHelper& helper) override;

private:
    void Open();
    void OpenStreams();
    void CloseStreams();
    void VerifyIndex();
    void SetAsideDamaged();
    // The body lies in a block of the heap, whole.
    bool BodyReachable(uint32_t position, uint32_t size);

    std::unique_ptr<TStorage> FStorage;
    std::unique_ptr<TVMOleStream> FBodies;
    std::unique_ptr<IStreamHeap> FHeap;
    std::unique_ptr<TVM_Message_Index_IStream> FIndex;
};
