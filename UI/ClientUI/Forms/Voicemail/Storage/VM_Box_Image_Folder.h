#pragma once

// A voicemail box as a folder: sub-boxes are sub-folders (named by their
// element names), each message body is a sound file beside the index:
//   "box.vmi"       text, line 1 the kind, line 2 the display name (CR LF)
//   "messages.vmi"  the message index
//   "%08X" + ext    a body file: its body number, 8 upper-case hexadecimal
//                   digits, and the kind's extension (".wav", ".tiff")
// A message's body position is its body number (from 1; 0: no body), its
// body size the file's size. "box.vmi" and "messages.vmi" are rewritten
// through a temporary file renamed over the old one; folders are made
// 0700, files 0600. User-interface thread, under the voicemail centre's
// lock.

#include "VM_Box_Image.h"

#include <QCoreApplication>

class TVM_Message_Index_File;

// The lines of a box's "box.vmi".
class TBoxInfo final
{
public:
    explicit TBoxInfo(QString fileName);

    // Clears the lines, then reads them when the file is at most 10240
    // bytes long (a longer one gives no kind and no name).
    void Load();
    // Rewrites the whole file; false when it could not be written.
    bool Save() const;
    QString Line(int index) const;
    // Adds empty lines before it when the file is shorter.
    void SetLine(int index, const QString& text);
    const QString& FileName() const { return FFileName; }

private:
    QString FFileName;
    QStringList FLines;
};

// The body file name of a body number and kind, without the folder.
QString BodyFileName(uint32_t bodyNumber, int kind);
// A single safe file name: no delimiter, no "." or "..", nothing the safe
// file-name conversion would change.
bool IsSafeElementName(const QString& name);

class TVM_Box_Image_Folder final : public IVM_Box_Image
{
    Q_DECLARE_TR_FUNCTIONS(TVM_Box_Image_Folder)

public:
    // Opens (creating) the box folder at the path; EFOpenError when its
    // index cannot be opened.
    explicit TVM_Box_Image_Folder(const QString& path);
    ~TVM_Box_Image_Folder() override;

    const QString& Path() const { return FPath; }

    std::unique_ptr<IVM_Box_Image> Create(const QString& elementName) override;
    QString GetKind() override;
    bool SetKind(const QString& kind) override;
    QString GetName() override;
    bool SetName(const QString& name) override;
    QString GetSubBoxKind(const QString& elementName) override;
    bool CopyStorage(const QString& source, const QString& destination, bool overwrite) override;
    static bool CopyStorageFolder(const QString& source, const QString& destination, bool overwrite);
    bool MoveSubBox(const QString& elementName, IVM_Box_Image& target, const QString& newElementName) override;
    bool CopySubBox(const QString& elementName, IVM_Box_Image& target, const QString& newElementName) override;
    void ListSubBoxes(QStringList& names) override;
    bool CreateSubBox(const QString& elementName) override;
    bool DeleteSubBox(const QString& elementName) override;
    IVM_Message_Index& GetIndex() override;
    bool SupportsBodyFiles() override { return true; }
    bool GetBodyFileName(const TVM_Message_Info& info, QString& fileName) override;
    std::unique_ptr<TVMStream> OpenBody(const TVM_Message_Info& info, uint32_t& size) override;
    void ReadBody(const TVM_Message_Info& info, TVMStream& destination) override;
    void StoreBody(TVM_Message_Info& info, TVMStream& source, uint32_t size) override;
    QString NewTempFileName() override;
    void AdoptBodyFile(TVM_Message_Info& info, const QString& fileName) override;
    void DeleteBody(TVM_Message_Info& info) override;
    TStgResult Commit() override;
    TStgResult Revert() override;
    void Compact(IHeapCompactorHelper& helper) override;

    // The lowest free body number, its file created empty to reserve it.
    uint32_t NewBodyNumber(int kind);

private:
    void Open();
    void VerifyIndex();
    QString ElementPath(const QString& elementName) const;
    QString BodyPath(uint32_t bodyNumber, int kind) const;
    bool HasBadIndex() const;

    QString FPath;
    TBoxInfo FInfo;
    std::unique_ptr<TVM_Message_Index_File> FIndex;
};
