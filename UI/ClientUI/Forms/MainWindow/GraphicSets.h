#pragma once

// Graphic sets: numbered families of pictures that share one loading rule.
// Each member is named by a resource-name pattern with one "%s" replaced by
// the form letter: "A" (32-bit bitmap with per-pixel alpha, type RC_DATA)
// or "R" (plain bitmap drawn with its key colour, type BITMAP). Also the
// resource loaders all picture code uses.
//
// A set owns every bitmap it holds; callers get pointers that stay valid
// until the set is cleared, loaded again or destroyed. A missing or damaged
// picture is an empty (null) QImage, never a missing entry. An index outside
// a list throws std::out_of_range. User-interface thread only.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A module whose resources are read: a folder (the program's compiled-in
// resources ":/qvuser", or a real folder in tests) with one sub-folder per
// resource type ("RC_DATA", "BITMAP", "ICON", "CURSOR", "STRING") holding
// one file per resource name.
struct TResourceModule
{
    QString Root;
};

// The program's own resources (compiled in; registered on first use).
TResourceModule ProgramResourceModule();

// The file of a resource; empty when the module has none of that name.
QString FindResourceFile(const TResourceModule& instance, const QString& type, const QString& name);

// Resource types of the program's pictures.
extern const QString RT_QV_RCDATA; // "RC_DATA", the program's own raw-data type
extern const QString RT_QV_BITMAP; // "BITMAP"
extern const QString RT_QV_ICON;   // "ICON"
extern const QString RT_QV_CURSOR; // "CURSOR"
extern const QString RT_QV_STRING; // "STRING"

// ---- resource loaders ---------------------------------------------------------

// The bytes of RC_DATA resource name; false (stream unchanged) when it is
// missing, unreadable or empty.
bool ReadRCDataResource(const TResourceModule& instance, const QString& name, QByteArray& stream);
// A new stream with the bytes, or null when ReadRCDataResource fails.
std::unique_ptr<QByteArray> LoadRCDataResource(const TResourceModule& instance, const QString& name);
// Always a bitmap: 32 bits with alpha, empty when missing or unreadable. On
// a screen of a device pixel ratio above 1, the name + "@2x" form when the
// module has it, with the ratio 2 (PictureSize gives its size in points).
std::unique_ptr<QImage> LoadAlphaBitmapResource(const TResourceModule& instance, const QString& name);
// Always a bitmap: the plain bitmap (no alpha), empty when missing.
std::unique_ptr<QImage> LoadPlainBitmapResource(const TResourceModule& instance, const QString& name);
// Always an icon: null when missing; with the name + "@2x" picture besides
// on a screen of a device pixel ratio above 1.
std::unique_ptr<QIcon> LoadIconResource(const TResourceModule& instance, const QString& name);
// String resource id (the string table); empty when missing.
QString LoadStringResource(const TResourceModule& instance, int id);

// The size a picture covers on the screen, in points (a high-resolution
// picture has twice as many pixels); empty for null.
QSize PictureSize(const QImage* picture);

// The pattern with its "%s" replaced by the form letter.
QString FormatGraphicName(const QString& pattern, const QString& letter);

// ---- sets -----------------------------------------------------------------------

class IAbstractGraphicSet
{
public:
    virtual ~IAbstractGraphicSet() = default;

    virtual bool GetPlainBitmaps() const = 0;
    virtual void SetPlainBitmaps(bool value) = 0;
    virtual QImage* GetAlphaBitmap(int index) = 0;
    virtual QImage* GetPlainBitmap(int index) = 0;
    virtual void Load(const TResourceModule& instance) = 0;
    virtual void Clear() = 0;
};

using TBitmapList = std::vector<std::unique_ptr<QImage>>;

class TGenericGraphicSet : public IAbstractGraphicSet
{
public:
    TGenericGraphicSet() = default;
    TGenericGraphicSet(const TGenericGraphicSet&) = delete;
    TGenericGraphicSet& operator=(const TGenericGraphicSet&) = delete;

    bool GetPlainBitmaps() const override;
    void SetPlainBitmaps(bool value) override;
    QImage* GetAlphaBitmap(int index) override;
    QImage* GetPlainBitmap(int index) override;
    void Clear() override;
    // The plain bitmap when the plain-bitmaps flag is set, else the alpha one.
    virtual QImage* GetBitmap(int index);
    // Puts another alpha picture at index (one the set already holds): the
    // graphic buffer dresses pictures in the desktop's icons this way.
    void SetAlphaBitmap(int index, const QImage& picture);

    int Count() const { return static_cast<int>(FAlpha.size()); }

protected:
    TBitmapList FAlpha;
    TBitmapList FPlain;
    bool FPlainBitmaps = false;
};

// Loads every picture at Load.
class TGenericListedGraphicSet : public TGenericGraphicSet
{
public:
    void Load(const TResourceModule& instance) override;
    // The name patterns in picture-number order.
    virtual void GetNamePatterns(QStringList& patterns) const = 0;
};

// Loads each picture on first use, at most once per Load; a missing picture
// is stored empty and not retried.
class TGenericLazyGraphicSet : public TGenericGraphicSet
{
public:
    void Load(const TResourceModule& instance) override;
    QImage* GetAlphaBitmap(int index) override;
    QImage* GetPlainBitmap(int index) override;
    virtual void GetNamePatterns(QStringList& patterns) const = 0;

private:
    TResourceModule FInstance;
};
