#include "VM_Box_Image_Folder.h"

#include "AssertionFailed.h"
#include "FileSync.h"
#include "FileTools.h"
#include "StreamHeap.h"
#include "VM_Box_Tools.h"
#include "VM_FolderOperations.h"
#include "VM_Message_Image.h"
#include "VM_Stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr const char* VMBoxImageFolderModule = "VM_Box_Image_Folder";
constexpr int64_t MaximumBoxInfoSize = 10240;
const QString BoxInfoName = QStringLiteral("box.vmi");
const QString IndexName = QStringLiteral("messages.vmi");
const QString BadIndexPrefix = QStringLiteral("messages.vmi.bad");
const QString PendingIndexName = QStringLiteral("messages.vmi.saving");
constexpr QFileDevice::Permissions FilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Every message is of kind 0; a body file is looked for under its kind.
constexpr int BodyKind = 0;

bool MakeFolder(const QString& path)
{
    if (!MakeFolderSynced(path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

std::unique_ptr<QFile> OpenFile(const QString& fileName, QIODevice::OpenMode mode)
{
    auto file = std::make_unique<QFile>(fileName);
    if (file->exists())
        file->setPermissions(file->permissions() | FilePermissions);
    if (!file->open(mode))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file->errorString()));
    file->setPermissions(FilePermissions);
    return file;
}

// The number a body file's name gives, or 0 when it is no body file:
// the extension exactly one of the kind extensions, the name before the
// first "." hexadecimal digits.
uint32_t BodyNumberOfFile(const QString& fileName)
{
    const qsizetype dot = fileName.indexOf(u'.');
    const qsizetype lastDot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return 0;
    const QString extension = fileName.mid(lastDot);
    if (extension != KindExtension(0) && extension != KindExtension(1))
        return 0;
    const QString digits = fileName.left(dot).toLower();
    for (QChar c : digits)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return 0;
    bool ok = false;
    const qulonglong number = digits.toULongLong(&ok, 16);
    return ok && number <= UINT32_MAX ? static_cast<uint32_t>(number) : 0;
}

bool IsBodyFile(const QString& fileName)
{
    const qsizetype dot = fileName.indexOf(u'.');
    if (dot <= 0)
        return false;
    const QString extension = fileName.mid(fileName.lastIndexOf(u'.'));
    if (extension != KindExtension(0) && extension != KindExtension(1))
        return false;
    for (QChar c : fileName.left(dot).toLower())
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

bool MoveFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
    {
        SyncFolderOf(to);
        SyncFolderOf(from);
        return true;
    }
    if (errno != EXDEV)
        return false;
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile::remove(from);
    return true;
}
} // namespace

// ---- box information ----

TBoxInfo::TBoxInfo(QString fileName) : FFileName(std::move(fileName)) {}

void TBoxInfo::Load()
{
    FLines.clear();
    QFile file(FFileName);
    if (file.size() > MaximumBoxInfoSize || !file.open(QIODevice::ReadOnly))
        return;
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (!text.isEmpty())
        FLines = text.split(u'\n');
}

bool TBoxInfo::Save() const
{
    QByteArray bytes;
    for (const QString& line : FLines)
        bytes += line.toUtf8() + "\r\n";
    // A box is saved at every log-on and exit: a file that already holds
    // these lines is left as it is.
    if (FileHolds(FFileName, bytes))
        return true;
    const QString temporary = FFileName + QStringLiteral(".saving");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.setPermissions(FilePermissions);
        if (file.write(bytes) != bytes.size() || !file.flush())
        {
            file.close();
            QFile::remove(temporary);
            return false;
        }
        SyncFile(file);
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(FFileName).constData()) != 0)
    {
        QFile::remove(temporary);
        return false;
    }
    SyncFolderOf(FFileName);
    return true;
}

QString TBoxInfo::Line(int index) const
{
    return index < FLines.size() ? FLines[index] : QString();
}

void TBoxInfo::SetLine(int index, const QString& text)
{
    while (FLines.size() <= index)
        FLines.append(QString());
    FLines[index] = text;
}

QString BodyFileName(uint32_t bodyNumber, int kind)
{
    return QStringLiteral("%1").arg(bodyNumber, 8, 16, QLatin1Char('0')).toUpper() + KindExtension(kind);
}

bool IsSafeElementName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && MakeSafeFileName(name) == name;
}

// ---- the folder image ----

TVM_Box_Image_Folder::TVM_Box_Image_Folder(const QString& path)
    : FPath(QDir::cleanPath(path)), FInfo(FPath + u'/' + BoxInfoName)
{
    Open();
}

TVM_Box_Image_Folder::~TVM_Box_Image_Folder() = default;

void TVM_Box_Image_Folder::Open()
{
    const QFileInfo info(FPath);
    if (info.exists() && !info.isDir())
    {
        QFile::setPermissions(FPath, info.permissions() | FilePermissions);
        QFile::remove(FPath);
    }
    if (!MakeFolder(FPath))
        throw EInOutError(QStringLiteral("Unable to create directory"), 3);
    if (!QFileInfo::exists(FInfo.FileName()))
        OpenFile(FInfo.FileName(), QIODevice::WriteOnly);
    FInfo.Load();
    FIndex = std::make_unique<TVM_Message_Index_File>(FPath + u'/' + IndexName);
    try
    {
        VerifyIndex();
        return;
    }
    catch (const EVMMessageImage& error)
    {
        FOpenFailure = QString::fromUtf8(error.what());
    }
    catch (const EStreamError& error)
    {
        FOpenFailure = QString::fromUtf8(error.what());
    }
    // The damaged index goes aside, its body files stay (Compact keeps
    // them while it lies there); the box opens empty.
    FIndex.reset();
    const QDir folder(FPath);
    const QString bad = UniqueBadName(IndexName, [&folder](const QString& name) { return folder.exists(name); });
    if (std::rename(QFile::encodeName(folder.filePath(IndexName)).constData(),
                    QFile::encodeName(folder.filePath(bad)).constData()) != 0)
        throw EInOutError(QStringLiteral("Unable to set aside %1").arg(IndexName), errno);
    SyncFolder(FPath);
    FIndex = std::make_unique<TVM_Message_Index_File>(FPath + u'/' + IndexName);
}

void TVM_Box_Image_Folder::VerifyIndex()
{
    FIndex->Rewind();
    const auto image = FIndex->NewImage();
    while (!FIndex->Eof())
        FIndex->ReadImage(*image);
    FIndex->Rewind();
}

QString TVM_Box_Image_Folder::ElementPath(const QString& elementName) const
{
    return FPath + u'/' + elementName;
}

QString TVM_Box_Image_Folder::BodyPath(uint32_t bodyNumber, int kind) const
{
    return FPath + u'/' + BodyFileName(bodyNumber, kind);
}

bool TVM_Box_Image_Folder::HasBadIndex() const
{
    return !QDir(FPath).entryList({BadIndexPrefix + u'*'}, QDir::Files | QDir::Hidden).isEmpty();
}

std::unique_ptr<IVM_Box_Image> TVM_Box_Image_Folder::Create(const QString& elementName)
{
    if (!IsSafeElementName(elementName))
        throw EOleSysError(QStringLiteral("Invalid box name %1").arg(elementName), STG_E_INVALIDNAME);
    return std::make_unique<TVM_Box_Image_Folder>(ElementPath(elementName));
}

QString TVM_Box_Image_Folder::GetKind()
{
    return FInfo.Line(0);
}

bool TVM_Box_Image_Folder::SetKind(const QString& kind)
{
    FInfo.SetLine(0, kind);
    return FInfo.Save();
}

QString TVM_Box_Image_Folder::GetName()
{
    return FInfo.Line(1);
}

bool TVM_Box_Image_Folder::SetName(const QString& name)
{
    FInfo.SetLine(1, name);
    return FInfo.Save();
}

QString TVM_Box_Image_Folder::GetSubBoxKind(const QString& elementName)
{
    if (!IsSafeElementName(elementName))
        return QString();
    TBoxInfo info(ElementPath(elementName) + u'/' + BoxInfoName);
    info.Load();
    return info.Line(0);
}

bool TVM_Box_Image_Folder::CopyStorage(const QString& source, const QString& destination, bool overwrite)
{
    return CopyStorageFolder(source, destination, overwrite);
}

bool TVM_Box_Image_Folder::CopyStorageFolder(const QString& source, const QString& destination, bool overwrite)
{
    if (QFileInfo(destination).isDir() && !overwrite)
        return true;
    return CopyFolderTree(source, destination, tr("Copying voice mail storage...")) == TFolderOperationResult::Done;
}

bool TVM_Box_Image_Folder::MoveSubBox(const QString& elementName, IVM_Box_Image& target,
                                      const QString& newElementName)
{
    auto* other = dynamic_cast<TVM_Box_Image_Folder*>(&target);
    QV_ASSERT(other != nullptr, VMBoxImageFolderModule);
    if (!IsSafeElementName(elementName) || !IsSafeElementName(newElementName))
        return false;
    return MoveFolderTree(ElementPath(elementName), other->ElementPath(newElementName), QString()) ==
           TFolderOperationResult::Done;
}

bool TVM_Box_Image_Folder::CopySubBox(const QString& elementName, IVM_Box_Image& target,
                                      const QString& newElementName)
{
    auto* other = dynamic_cast<TVM_Box_Image_Folder*>(&target);
    QV_ASSERT(other != nullptr, VMBoxImageFolderModule);
    if (!IsSafeElementName(elementName) || !IsSafeElementName(newElementName))
        return false;
    const QString destination = other->ElementPath(newElementName);
    // A copy into itself would never end.
    if ((destination + u'/').startsWith(ElementPath(elementName) + u'/'))
        return false;
    return CopyFolderTree(ElementPath(elementName), destination, QString()) == TFolderOperationResult::Done;
}

void TVM_Box_Image_Folder::ListSubBoxes(QStringList& names)
{
    names = QDir(FPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
}

bool TVM_Box_Image_Folder::CreateSubBox(const QString& elementName)
{
    // An existing element is never replaced (its messages would be lost).
    if (!IsSafeElementName(elementName) || QFileInfo::exists(ElementPath(elementName)) ||
        QFileInfo(ElementPath(elementName)).isSymLink())
        return false;
    return MakeFolder(ElementPath(elementName)) && QFileInfo(ElementPath(elementName)).isDir();
}

bool TVM_Box_Image_Folder::DeleteSubBox(const QString& elementName)
{
    if (!IsSafeElementName(elementName))
        return false;
    const QString path = ElementPath(elementName);
    switch (DeleteFolderTree(path, tr("Deleting voice mail box...")))
    {
    case TFolderOperationResult::Done:
        return true;
    case TFolderOperationResult::Aborted:
        return false;
    case TFolderOperationResult::Failed:
        break;
    }
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink() && QDir(path).removeRecursively();
}

IVM_Message_Index& TVM_Box_Image_Folder::GetIndex()
{
    return *FIndex;
}

bool TVM_Box_Image_Folder::GetBodyFileName(const TVM_Message_Info& info, QString& fileName)
{
    const uint32_t number = info.BodyPosition;
    fileName = number != 0 ? BodyPath(number, BodyKind) : QString();
    return true;
}

std::unique_ptr<TVMStream> TVM_Box_Image_Folder::OpenBody(const TVM_Message_Info& info, uint32_t& size)
{
    const uint32_t number = info.BodyPosition;
    QV_ASSERT(number != 0, VMBoxImageFolderModule);
    const QString path = BodyPath(number, BodyKind);
    if (!QFileInfo::exists(path))
        OpenFile(path, QIODevice::WriteOnly);
    auto stream = std::make_unique<TVMFileStream>(OpenFile(path, QIODevice::ReadOnly));
    size = static_cast<uint32_t>(std::min<int64_t>(stream->Size(), UINT32_MAX));
    return stream;
}

void TVM_Box_Image_Folder::ReadBody(const TVM_Message_Info& info, TVMStream& destination)
{
    const uint32_t number = info.BodyPosition;
    QV_ASSERT(number != 0, VMBoxImageFolderModule);
    TVMFileStream body(OpenFile(BodyPath(number, BodyKind), QIODevice::ReadOnly));
    destination.SetSize(0);
    destination.Seek(0);
    destination.CopyFrom(body, body.Size());
}

void TVM_Box_Image_Folder::StoreBody(TVM_Message_Info& info, TVMStream& source, uint32_t size)
{
    if (size == 0)
    {
        source.Seek(0);
        size = static_cast<uint32_t>(std::min<int64_t>(source.Size(), UINT32_MAX));
    }
    info.BodySize = size;
    if (info.BodyPosition == 0)
        info.BodyPosition = NewBodyNumber(BodyKind);
    TVMFileStream body(OpenFile(BodyPath(info.BodyPosition, BodyKind), QIODevice::WriteOnly | QIODevice::Truncate));
    body.CopyFrom(source, size);
    if (!body.File().flush())
        throw EWriteError();
}

QString TVM_Box_Image_Folder::NewTempFileName()
{
    return MakeTempFileName(FPath, QString(), 0);
}

void TVM_Box_Image_Folder::AdoptBodyFile(TVM_Message_Info& info, const QString& fileName)
{
    const int64_t size = QFileInfo(fileName).size();
    const uint32_t number = NewBodyNumber(BodyKind);
    const QString path = BodyPath(number, BodyKind);
    if (!MoveFile(fileName, path))
    {
        QFile::remove(path); // the reserved name
        return;
    }
    QFile::setPermissions(path, FilePermissions);
    info.BodySize = static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
    info.BodyPosition = number;
}

void TVM_Box_Image_Folder::DeleteBody(TVM_Message_Info& info)
{
    if (info.BodyPosition == 0)
        return;
    QFile::remove(BodyPath(info.BodyPosition, BodyKind));
    info.BodyPosition = 0;
}

TStgResult TVM_Box_Image_Folder::Commit()
{
    const bool indexSaved = FIndex->Commit();
    const bool infoSaved = FInfo.Save();
    return indexSaved && infoSaved ? STG_OK : STG_E_WRITEFAULT;
}

TStgResult TVM_Box_Image_Folder::Revert()
{
    FIndex->Revert();
    return STG_OK;
}

void TVM_Box_Image_Folder::Compact(IHeapCompactorHelper& helper)
{
    // While a damaged index lies aside, its bodies may still be wanted.
    const bool keepBodies = HasBadIndex();
    const QFileInfoList files = QDir(FPath).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files)
    {
        const QString name = file.fileName();
        if (name == BoxInfoName || name == IndexName || name == PendingIndexName || name.startsWith(BadIndexPrefix))
            continue;
        if (IsBodyFile(name) && (keepBodies || !helper.CanDiscard(BodyNumberOfFile(name))))
            continue;
        if (!file.isSymLink())
            QFile::setPermissions(file.filePath(), file.permissions() | FilePermissions);
        QFile::remove(file.filePath());
    }
}

uint32_t TVM_Box_Image_Folder::NewBodyNumber(int kind)
{
    uint32_t number = 1;
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        while (QFileInfo::exists(BodyPath(number, kind)))
            ++number;
        const QByteArray path = QFile::encodeName(BodyPath(number, kind));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        if (QFileInfo::exists(BodyPath(number, kind)))
            break;
    }
    return number;
}
