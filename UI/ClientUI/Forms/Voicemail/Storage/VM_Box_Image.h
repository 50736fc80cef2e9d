#pragma once

// The stored form of one local voicemail box: its kind, display name,
// message index, message bodies and sub-boxes. Two storages implement it:
// a compound file (TVM_Box_Image_IStorage) and a folder tree
// (TVM_Box_Image_Folder). Each box object owns the image of its own
// storage; every call comes under the voicemail centre's lock.
//
// Opening an image whose messages are damaged (a heap without its
// signature or with a broken chain, an index that does not decode, a body
// outside the heap) does not wipe them: the index and bodies are renamed
// aside with ".bad" (made unique), the box opens empty with its kind,
// name and sub-boxes, and the failure is kept for the window to report
// once (TakeOpenFailure). A file that cannot be opened for another reason
// is no damage: the error goes to the caller.
//
// Element names of sub-boxes come from outside (the storage listing, the
// user): a name that is no single safe file name is refused, so no name
// reaches outside its box.

#include "StorageTools.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <functional>
#include <stdexcept>
#include <utility>

class IHeapCompactorHelper;
class IVM_Message_Index;
class TVMStream;
struct TVM_Message_Info;

// An OLE failure with its result code.
class EOleSysError final : public std::runtime_error
{
public:
    EOleSysError(const QString& message, TStgResult code);
    TStgResult ErrorCode() const { return FCode; }

private:
    TStgResult FCode;
};

// What the storages ask of the user: a yes/no question, and the progress
// of a long copy or delete. Without an installed one, questions are
// answered No and nothing is aborted. User-interface thread.
class IVMStorageUserInterface
{
public:
    virtual bool AskYesNo(const QString& question) = 0;
    // done of total bytes under the title; false: the user aborted.
    virtual bool Progress(const QString& title, int64_t done, int64_t total) = 0;

protected:
    ~IVMStorageUserInterface() = default;
};
// The previous one.
IVMStorageUserInterface* SetVMStorageUserInterface(IVMStorageUserInterface* ui);
IVMStorageUserInterface& VMStorageUserInterface();

class IVM_Box_Image
{
public:
    virtual ~IVM_Box_Image() = default;

    // The sub-box of that element name, opened or created; EOleSysError /
    // file errors when that fails.
    virtual std::unique_ptr<IVM_Box_Image> Create(const QString& elementName) = 0;
    virtual QString GetKind() = 0;
    virtual bool SetKind(const QString& kind) = 0;
    virtual QString GetName() = 0;
    virtual bool SetName(const QString& name) = 0;
    // Empty when the sub-box does not open.
    virtual QString GetSubBoxKind(const QString& elementName) = 0;
    // Moves the storage to another place: nothing (true) when the
    // destination exists and overwrite is false.
    virtual bool CopyStorage(const QString& source, const QString& destination, bool overwrite) = 0;
    virtual bool MoveSubBox(const QString& elementName, IVM_Box_Image& target, const QString& newElementName) = 0;
    virtual bool CopySubBox(const QString& elementName, IVM_Box_Image& target, const QString& newElementName) = 0;
    virtual void ListSubBoxes(QStringList& names) = 0;
    // False when an element of that name exists already.
    virtual bool CreateSubBox(const QString& elementName) = 0;
    virtual bool DeleteSubBox(const QString& elementName) = 0;
    virtual IVM_Message_Index& GetIndex() = 0;
    virtual bool SupportsBodyFiles() = 0;
    virtual bool GetBodyFileName(const TVM_Message_Info& info, QString& fileName) = 0;
    // A readable stream at the body (the caller owns it) and the body's
    // size; EReadError when the body cannot be reached.
    virtual std::unique_ptr<TVMStream> OpenBody(const TVM_Message_Info& info, uint32_t& size) = 0;
    virtual void ReadBody(const TVM_Message_Info& info, TVMStream& destination) = 0;
    // size 0: the whole source from its start.
    virtual void StoreBody(TVM_Message_Info& info, TVMStream& source, uint32_t size) = 0;
    virtual QString NewTempFileName() = 0;
    virtual void AdoptBodyFile(TVM_Message_Info& info, const QString& fileName) = 0;
    virtual void DeleteBody(TVM_Message_Info& info) = 0;
    virtual TStgResult Commit() = 0;
    virtual TStgResult Revert() = 0;
    virtual void Compact(IHeapCompactorHelper& helper) = 0;

    // The damage found when the image was opened, once; empty otherwise.
    QString TakeOpenFailure() { return std::exchange(FOpenFailure, QString()); }

protected:
    QString FOpenFailure;
};

// A ".bad" name for name that exists neither in names nor as taken:
// name.bad, name.bad2, name.bad3 ...
QString UniqueBadName(const QString& name, const std::function<bool(const QString&)>& taken);
