#include "GraphicSets.h"

#include "ControlPictures.h"
#include "QVUserGraphicNames.h"
#include "QVUserResources.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>

namespace
{
// The high-resolution form of a picture is worth its memory only on a
// screen that shows more than one pixel a point.
bool HighResolutionScreen()
{
    const auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return gui != nullptr && gui->devicePixelRatio() > 1.0;
}

QString HighResolutionName(const QString& name)
{
    return name + QLatin1String(QVUserGraphicNames::HighResolutionSuffix);
}
} // namespace

const QString RT_QV_RCDATA = QStringLiteral("RC_DATA");
const QString RT_QV_BITMAP = QStringLiteral("BITMAP");
const QString RT_QV_ICON = QStringLiteral("ICON");
const QString RT_QV_CURSOR = QStringLiteral("CURSOR");
const QString RT_QV_STRING = QStringLiteral("STRING");

TResourceModule ProgramResourceModule()
{
    InitQVUserResources();
    return TResourceModule{QVUserResourceRoot()};
}

// The controls' pictures (ControlPictures.h) come from the same resources.
QImage ControlPicture(const QString& type, const QString& name)
{
    InitQVUserResources();
    return QImage(QVUserResourceRoot() + QLatin1Char('/') + type + QLatin1Char('/') + name);
}

QString FindResourceFile(const TResourceModule& instance, const QString& type, const QString& name)
{
    if (instance.Root.isEmpty() || name.isEmpty())
        return QString();
    const QString path = instance.Root + QLatin1Char('/') + type + QLatin1Char('/') + name;
    return QFileInfo(path).isFile() ? path : QString();
}

bool ReadRCDataResource(const TResourceModule& instance, const QString& name, QByteArray& stream)
{
    const QString path = FindResourceFile(instance, RT_QV_RCDATA, name);
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return false;
    stream = std::move(bytes);
    return true;
}

std::unique_ptr<QByteArray> LoadRCDataResource(const TResourceModule& instance, const QString& name)
{
    auto stream = std::make_unique<QByteArray>();
    if (!ReadRCDataResource(instance, name, *stream))
        return nullptr;
    return stream;
}

std::unique_ptr<QImage> LoadAlphaBitmapResource(const TResourceModule& instance, const QString& name)
{
    auto bitmap = std::make_unique<QImage>();
    if (HighResolutionScreen())
        if (auto stream = LoadRCDataResource(instance, HighResolutionName(name)))
        {
            QImage loaded;
            if (loaded.loadFromData(*stream))
            {
                *bitmap = loaded.convertToFormat(QImage::Format_ARGB32);
                bitmap->setDevicePixelRatio(2.0);
                return bitmap;
            }
        }
    if (auto stream = LoadRCDataResource(instance, name))
    {
        QImage loaded;
        if (loaded.loadFromData(*stream))
            *bitmap = loaded.convertToFormat(QImage::Format_ARGB32);
    }
    return bitmap;
}

std::unique_ptr<QImage> LoadPlainBitmapResource(const TResourceModule& instance, const QString& name)
{
    auto bitmap = std::make_unique<QImage>();
    const QString path = FindResourceFile(instance, RT_QV_BITMAP, name);
    QImage loaded;
    if (!path.isEmpty() && loaded.load(path))
        *bitmap = loaded.convertToFormat(QImage::Format_RGB32);
    return bitmap;
}

std::unique_ptr<QIcon> LoadIconResource(const TResourceModule& instance, const QString& name)
{
    auto icon = std::make_unique<QIcon>();
    const QString path = FindResourceFile(instance, RT_QV_ICON, name);
    if (!path.isEmpty())
    {
        QImage image;
        if (image.load(path))
            *icon = QIcon(path);
        const QString high = FindResourceFile(instance, RT_QV_ICON, HighResolutionName(name));
        QPixmap pixmap;
        if (!icon->isNull() && !high.isEmpty() && HighResolutionScreen() && pixmap.load(high))
        {
            pixmap.setDevicePixelRatio(2.0);
            icon->addPixmap(pixmap);
        }
    }
    return icon;
}

QString LoadStringResource(const TResourceModule& instance, int id)
{
    const QString path = FindResourceFile(instance, RT_QV_STRING, QString::number(id));
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QSize PictureSize(const QImage* picture)
{
    return picture ? picture->deviceIndependentSize().toSize() : QSize();
}

QString FormatGraphicName(const QString& pattern, const QString& letter)
{
    QString name = pattern;
    const int at = static_cast<int>(name.indexOf(QLatin1String("%s")));
    if (at >= 0)
        name.replace(at, 2, letter);
    return name;
}

// ---- TGenericGraphicSet ---------------------------------------------------------

bool TGenericGraphicSet::GetPlainBitmaps() const
{
    return FPlainBitmaps;
}

void TGenericGraphicSet::SetPlainBitmaps(bool value)
{
    FPlainBitmaps = value;
}

QImage* TGenericGraphicSet::GetAlphaBitmap(int index)
{
    return FAlpha.at(static_cast<size_t>(index)).get();
}

QImage* TGenericGraphicSet::GetPlainBitmap(int index)
{
    return FPlain.at(static_cast<size_t>(index)).get();
}

void TGenericGraphicSet::Clear()
{
    FAlpha.clear();
    FPlain.clear();
}

QImage* TGenericGraphicSet::GetBitmap(int index)
{
    return FPlainBitmaps ? GetPlainBitmap(index) : GetAlphaBitmap(index);
}

void TGenericGraphicSet::SetAlphaBitmap(int index, const QImage& picture)
{
    FAlpha.at(static_cast<size_t>(index)) = std::make_unique<QImage>(picture);
}

// ---- strategies ---------------------------------------------------------------------

void TGenericListedGraphicSet::Load(const TResourceModule& instance)
{
    Clear();
    QStringList patterns;
    GetNamePatterns(patterns);
    for (const QString& pattern : patterns)
    {
        FAlpha.push_back(LoadAlphaBitmapResource(instance, FormatGraphicName(pattern, QStringLiteral("A"))));
        FPlain.push_back(LoadPlainBitmapResource(instance, FormatGraphicName(pattern, QStringLiteral("R"))));
    }
}

void TGenericLazyGraphicSet::Load(const TResourceModule& instance)
{
    FInstance = instance;
    Clear();
    QStringList patterns;
    GetNamePatterns(patterns);
    FAlpha.resize(static_cast<size_t>(patterns.size()));
    FPlain.resize(static_cast<size_t>(patterns.size()));
}

QImage* TGenericLazyGraphicSet::GetAlphaBitmap(int index)
{
    std::unique_ptr<QImage>& entry = FAlpha.at(static_cast<size_t>(index));
    if (!entry)
    {
        QStringList patterns;
        GetNamePatterns(patterns);
        entry = LoadAlphaBitmapResource(FInstance, FormatGraphicName(patterns.at(index), QStringLiteral("A")));
    }
    return entry.get();
}

QImage* TGenericLazyGraphicSet::GetPlainBitmap(int index)
{
    std::unique_ptr<QImage>& entry = FPlain.at(static_cast<size_t>(index));
    if (!entry)
    {
        QStringList patterns;
        GetNamePatterns(patterns);
        entry = LoadPlainBitmapResource(FInstance, FormatGraphicName(patterns.at(index), QStringLiteral("R")));
    }
    return entry.get();
}
