#include "VMDropSource.h"

#include "AssertionFailed.h"
#include "MessageDialogs.h"
#include "QVUserResourcesLocal.h"
#include "VM_Box.h"
#include "VM_Box_Tools.h"
#include "VM_Center.h"
#include "VM_Message.h"
#include "VM_Registry.h"
#include "VM_Stream.h"
#include "VM_Transfer.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QWidget>

#include <cstring>
#include <memory>

namespace vm_drop_source
{
// Longest file name (bytes) the file systems we write to take.
constexpr qsizetype MaxFileNameBytes = 255;

// Holds the voicemail centre's re-entrant lock for a scope.
class TCenterLock final
{
public:
    TCenterLock() : FCenter(TVM_Center::LockVMCenter()) {}
    ~TCenterLock() { FCenter.Unlock(); }
    TCenterLock(const TCenterLock&) = delete;
    TCenterLock& operator=(const TCenterLock&) = delete;
    TVM_Center& Center() const { return FCenter; }

private:
    TVM_Center& FCenter;
};

bool IsForbiddenNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 32)
        return true;
    switch (u)
    {
    case u'"':
    case u'*':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'\\':
    case u'|':
        return true;
    default:
        return false;
    }
}

bool ContainsIgnoringCase(const QStringList& names, const QString& name)
{
    return names.contains(name, Qt::CaseInsensitive);
}

// The base cut (by whole characters) until base + tail fits a file name.
QString FitName(QString base, const QString& tail)
{
    const qsizetype tailBytes = tail.toUtf8().size();
    while (!base.isEmpty() && base.toUtf8().size() + tailBytes > MaxFileNameBytes)
    {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base + tail;
}

// Opens (creating or truncating) a file only the user may read, clearing a
// read-only mark first.
std::unique_ptr<QFile> CreateMessageFile(const QString& name)
{
    auto file = std::make_unique<QFile>(name);
    if (QFileInfo::exists(name))
        file->setPermissions(file->permissions() | QFileDevice::WriteOwner);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate))
        throw EVMBox(file->errorString() + QStringLiteral(": ") + QDir::toNativeSeparators(name));
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file;
}

QByteArray UriListText(const QStringList& files)
{
    QByteArray text;
    for (const QString& file : files)
        text += QUrl::fromLocalFile(file).toEncoded() + "\r\n";
    return text;
}
} // namespace vm_drop_source

TVMDropSource::TVMDropSource() = default;

void TVMDropSource::SetMessages(const TMessageArray& messages)
{
    FMessages = messages;
    FIdStream.clear();
    if (messages.isEmpty())
        return;
    FIdStream.resize(messages.size() * qsizetype(sizeof(TVMMessageId)));
    std::memcpy(FIdStream.data(), messages.constData(), size_t(FIdStream.size()));
}

QString VMDropFileName(const QString& folder, const QString& callerText, TDateTime received, int kind,
                       const QStringList& taken)
{
    const QLocale locale;
    QString base = callerText + u' ' + locale.toString(DateTimeToQDateTime(received), QLocale::ShortFormat);
    for (QChar& c : base)
        if (vm_drop_source::IsForbiddenNameChar(c))
            c = u'-';
    const QString extension = KindExtension(kind);
    for (int n = 0;; ++n)
    {
        const QString suffix = n == 0 ? QString() : QStringLiteral("[%1]").arg(n);
        const QString candidate = folder + vm_drop_source::FitName(base, suffix + extension);
        if (!vm_drop_source::ContainsIgnoringCase(taken, candidate))
            return candidate;
    }
}

bool TVMDropSource::WriteMessageFiles() const
{
    FCreatedFiles.clear();
    if (FMessages.isEmpty())
        return false;
    QString folder = VMCenterEnvironment().DropFilesFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QDir().mkpath(folder);
    QString current;
    try
    {
        TTransferBatch batch(tdReceive, static_cast<int>(FMessages.size()));
        vm_drop_source::TCenterLock lock;
        for (const TVMMessageId& id : FMessages)
        {
            if (const TVM_Message* message = lock.Center().Registry().FindMessageObject(id))
            {
                current = VMDropFileName(folder, message->Info().CallerText, message->Info().Received,
                                         message->Kind(), FCreatedFiles);
                TVMFileStream stream(vm_drop_source::CreateMessageFile(current));
                ReadMessageBody(id, stream);
                FCreatedFiles.append(current);
                current.clear();
            }
            NextTransferItem(tdReceive);
        }
        return true;
    }
    catch (const EAssertionFailed&)
    {
        throw;
    }
    catch (const EVMOperationCancelled&)
    {
        for (const QString& file : std::as_const(FCreatedFiles))
            QFile::remove(file);
        if (!current.isEmpty())
            QFile::remove(current);
        FCreatedFiles.clear();
        return false;
    }
    catch (const std::exception& failure)
    {
        ShowError(QString::fromUtf8(failure.what()));
        FCreatedFiles.clear();
        return false;
    }
}

bool TVMDropSource::CopyFilesToClipboard()
{
    if (!WriteMessageFiles())
        return false;
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& file : std::as_const(FCreatedFiles))
        urls.append(QUrl::fromLocalFile(file));
    data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

Qt::DropAction TVMDropSource::Execute(QWidget* source)
{
    auto* drag = new QDrag(source);
    drag->setMimeData(this);
    return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

QStringList TVMDropSource::formats() const
{
    return {QStringLiteral("text/uri-list"), VMMessageFormat()};
}

bool TVMDropSource::hasFormat(const QString& mimeType) const
{
    return formats().contains(mimeType);
}

QVariant TVMDropSource::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (FMessages.isEmpty())
        return {};
    try
    {
        if (mimeType == VMMessageFormat())
            return FIdStream;
        if (mimeType == QLatin1String("text/uri-list"))
        {
            if (!WriteMessageFiles())
                return {};
            if (type.id() == QMetaType::QByteArray)
                return vm_drop_source::UriListText(FCreatedFiles);
            QVariantList urls;
            for (const QString& file : std::as_const(FCreatedFiles))
                urls.append(QUrl::fromLocalFile(file));
            return urls;
        }
    }
    catch (const EAssertionFailed&)
    {
        throw;
    }
    catch (const std::exception&)
    {
    }
    return {};
}
