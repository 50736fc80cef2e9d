#include "ArtGenerator.h"

#include "QVUserGraphicNames.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPolygon>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>

namespace
{
namespace N = QVUserGraphicNames;

// ---- pixel font: 5 by 7, bit 4 the leftmost column ----------------------------

const std::map<char, std::array<uint8_t, 7>>& Glyphs()
{
    static const std::map<char, std::array<uint8_t, 7>> glyphs = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
        {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
        {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
        {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
        {'#', {0x0A, 0x1F, 0x0A, 0x0A, 0x1F, 0x0A, 0x00}}};
    return glyphs;
}

// The caption centred, at the largest whole scale that fits with a margin.
void DrawCaption(QImage& image, const QString& caption, QRgb color)
{
    const int n = static_cast<int>(caption.size());
    if (n == 0)
        return;
    const int room = std::min(image.width(), image.height()) - 4;
    int scale = 1;
    while ((n * 6 - 1) * (scale + 1) <= image.width() - 4 && 7 * (scale + 1) <= room)
        ++scale;
    const int width = (n * 6 - 1) * scale;
    const int x0 = (image.width() - width) / 2;
    const int y0 = (image.height() - 7 * scale) / 2;
    for (int i = 0; i < n; ++i)
    {
        const auto found = Glyphs().find(caption.at(i).toLatin1());
        if (found == Glyphs().end())
            continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (found->second[static_cast<size_t>(row)] & (0x10 >> col))
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                        {
                            const int x = x0 + (i * 6 + col) * scale + dx;
                            const int y = y0 + row * scale + dy;
                            if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
                                image.setPixel(x, y, color);
                        }
    }
}

// FNV-1a: the same on every machine and run (qHash is seeded per process).
uint32_t StableHash(const QString& text)
{
    uint32_t hash = 2166136261u;
    for (char c : text.toUtf8())
    {
        hash ^= static_cast<uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

enum class TShape
{
    Ellipse,
    RoundedSquare,
    Diamond,
    Bar
};

enum class TTone
{
    Normal,
    Hot,
    Grey
};

struct TPictureRecipe
{
    QString Key; // the name without its form letter
    int Width = 16;
    int Height = 16;
    QString Caption;
    TShape Shape = TShape::RoundedSquare;
    TTone Tone = TTone::Normal;
    int Hue = -1; // -1: from the key
};

QColor FillColor(const TPictureRecipe& recipe)
{
    const int hue = recipe.Hue >= 0 ? recipe.Hue : static_cast<int>(StableHash(recipe.Key) % 360u);
    switch (recipe.Tone)
    {
    case TTone::Hot:
        return QColor::fromHsv(hue, 140, 255);
    case TTone::Grey:
        return QColor(150, 150, 150);
    case TTone::Normal:
        break;
    }
    return QColor::fromHsv(hue, 190, 200);
}

// The shape stays one pixel inside every border, so the bottom-left pixel of
// a plain picture always holds the key colour.
void DrawShape(QPainter& painter, const TPictureRecipe& recipe)
{
    const QColor fill = FillColor(recipe);
    painter.setPen(QPen(fill.darker(150), 1));
    painter.setBrush(fill);
    const QRectF box(1.5, 1.5, recipe.Width - 3.0, recipe.Height - 3.0);
    switch (recipe.Shape)
    {
    case TShape::Ellipse:
        painter.drawEllipse(box);
        break;
    case TShape::RoundedSquare:
        painter.drawRoundedRect(box, recipe.Width / 5.0, recipe.Height / 5.0);
        break;
    case TShape::Diamond:
    {
        const QPointF points[] = {{box.center().x(), box.top()},
                                  {box.right(), box.center().y()},
                                  {box.center().x(), box.bottom()},
                                  {box.left(), box.center().y()}};
        painter.drawPolygon(points, 4);
        break;
    }
    case TShape::Bar:
        painter.drawRect(box);
        break;
    }
}

QImage DrawPicture(const TPictureRecipe& recipe, bool alpha)
{
    QImage image(recipe.Width, recipe.Height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? 0u : ART_KEY_COLOR);
    {
        QPainter painter(&image);
        // Plain pictures are keyed: blended edge pixels would show as a fringe.
        painter.setRenderHint(QPainter::Antialiasing, alpha);
        DrawShape(painter, recipe);
    }
    DrawCaption(image, recipe.Caption, 0xFFFFFFFFu);
    return image;
}

QByteArray EncodePng(QImage image)
{
    // The resolution would otherwise follow the screen, and it is written
    // into the file: 96 dots per inch everywhere.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TArtCollector
{
public:
    // The "A" and "R" forms of one picture; pattern has the form letter as
    // its only remaining "%s".
    void AddPicture(const QString& pattern, TPictureRecipe recipe)
    {
        recipe.Key = QString(pattern).replace(QLatin1String("%s"), QLatin1String("#"));
        Add(QStringLiteral("RC_DATA"), Form(pattern, "A"), QStringLiteral(".png"), EncodePng(DrawPicture(recipe, true)));
        Add(QStringLiteral("BITMAP"), Form(pattern, "R"), QStringLiteral(".png"), EncodePng(DrawPicture(recipe, false)));
    }

    void AddIcon(const QString& name, TPictureRecipe recipe)
    {
        recipe.Key = name;
        Add(QStringLiteral("ICON"), name, QStringLiteral(".png"), EncodePng(DrawPicture(recipe, true)));
    }

    void Add(const QString& type, const QString& name, const QString& extension, const QByteArray& bytes)
    {
        FResources.push_back(TArtResource{type, name, name + extension, bytes});
    }

    std::vector<TArtResource> Take() { return std::move(FResources); }

private:
    static QString Form(const QString& pattern, const char* letter)
    {
        QString name = pattern;
        name.replace(name.indexOf(QLatin1String("%s")), 2, QLatin1String(letter));
        return name;
    }

    std::vector<TArtResource> FResources;
};

TPictureRecipe Recipe(int width, int height, const char* caption, TShape shape = TShape::RoundedSquare,
                  TTone tone = TTone::Normal, int hue = -1)
{
    TPictureRecipe recipe;
    recipe.Width = width;
    recipe.Height = height;
    recipe.Caption = QString::fromLatin1(caption);
    recipe.Shape = shape;
    recipe.Tone = tone;
    recipe.Hue = hue;
    return recipe;
}

// The pattern with its "%d"s filled in and the form letter left as "%s".
QString WithNumbers(const char* pattern, int a)
{
    return QString::asprintf(pattern, a, "%s");
}
QString WithNumbers(const char* pattern, int a, int b)
{
    return QString::asprintf(pattern, a, b, "%s");
}

void AddPresenceSets(TArtCollector& art)
{
    static const char* const letters[N::PresenceCount] = {"X", "A", "N", "B", "L", "M", "R", "O", "W", "C", "P"};
    static const int hues[N::PresenceCount] = {0, 120, 30, 0, 50, 280, 200, 240, 170, 90, 330};
    static const char* const setNames[] = {"Dancers", "Head & Shoulders", "Objects"};
    static const TShape shapes[] = {TShape::Ellipse, TShape::RoundedSquare, TShape::Diamond};
    const int sets = static_cast<int>(std::size(setNames));
    for (int set = 0; set < sets; ++set)
    {
        const TShape shape = shapes[set];
        for (int presence = 0; presence < N::PresenceCount; ++presence)
        {
            const TTone tone = presence == 0 || presence == 7 ? TTone::Grey : TTone::Normal;
            const TPictureRecipe recipe = Recipe(16, 16, letters[presence], shape, tone, hues[presence]);
            art.AddPicture(QString::asprintf(N::PresencePattern, set, presence, "%s"), recipe);
            art.AddIcon(QString::asprintf(N::PresencePattern, set, presence, "I"), recipe);
        }
        const TPictureRecipe unknown = Recipe(16, 16, "?", shape, TTone::Grey);
        art.AddPicture(WithNumbers(N::PresenceUnknownPattern, set), unknown);
        art.AddIcon(QString::asprintf(N::PresenceUnknownPattern, set, "I"), unknown);
    }
    art.Add(QStringLiteral("STRING"), QString::number(N::PresenceSetCountString), QStringLiteral(".txt"),
            QByteArray::number(sets));
    for (int set = 0; set < sets; ++set)
        art.Add(QStringLiteral("STRING"), QString::number(N::PresenceSetNamesString + set), QStringLiteral(".txt"),
                QByteArray(setNames[set]));
}

void AddSessionPictures(TArtCollector& art)
{
    static const char* const commands[N::SessionCommandPictureCount] = {"A", "D", "H", "R", "T"};
    for (int picture = 0; picture < N::SessionCommandPictureCount; ++picture)
    {
        art.AddPicture(WithNumbers(N::SessionCommandPattern, 0, picture), Recipe(24, 24, commands[picture]));
        art.AddPicture(WithNumbers(N::SessionCommandHotPattern, 0, picture),
                       Recipe(24, 24, commands[picture], TShape::RoundedSquare, TTone::Hot));
    }
    for (const char* media : N::SessionMedia)
        for (const char* encrypted : N::SessionEncrypted)
        {
            const QString caption = QString::fromLatin1(media) + QString::fromLatin1(encrypted);
            TPictureRecipe normal = Recipe(16, 16, "", TShape::Ellipse);
            normal.Caption = caption;
            TPictureRecipe small = Recipe(12, 12, "", TShape::Ellipse);
            small.Caption = QString::fromLatin1(media);
            art.AddPicture(QString::asprintf(N::SessionTypePattern, 0, media, encrypted, "%s"), normal);
            art.AddPicture(QString::asprintf(N::SessionTypeSmallPattern, 0, media, encrypted, "%s"), small);
        }
}

template <size_t Count>
void AddListedSet(TArtCollector& art, const char* const (&patterns)[Count], const TPictureRecipe (&recipes)[Count])
{
    for (size_t i = 0; i < Count; ++i)
        art.AddPicture(QString::fromLatin1(patterns[i]), recipes[i]);
}

void AddListedSets(TArtCollector& art)
{
    const TShape square = TShape::RoundedSquare;
    art.AddPicture(QString::fromLatin1(N::PresenceAlertPatterns[0]), Recipe(16, 16, "!", TShape::Diamond, TTone::Normal, 50));

    const TPictureRecipe voicemail[] = {Recipe(24, 24, "VM"), Recipe(20, 20, "VM"), Recipe(16, 16, "P"),
                                      Recipe(16, 16, "U", square, TTone::Normal, 0),
                                      Recipe(16, 16, "P", square, TTone::Grey), Recipe(16, 16, "U", square, TTone::Grey),
                                      Recipe(16, 16, "N"), Recipe(16, 16, "S"), Recipe(16, 16, "V")};
    AddListedSet(art, N::VoicemailPatterns, voicemail);

    const TPictureRecipe devices[] = {Recipe(16, 16, "A", TShape::Ellipse, TTone::Normal, 120),
                                    Recipe(16, 16, "I", TShape::Ellipse, TTone::Grey), Recipe(16, 16, "X", square),
                                    Recipe(16, 16, "X", square, TTone::Hot)};
    AddListedSet(art, N::DevicePatterns, devices);

    const TPictureRecipe rules[] = {Recipe(16, 16, "R", square, TTone::Normal, 120), Recipe(16, 16, "R", square, TTone::Hot, 120),
                                  Recipe(16, 16, "R", square, TTone::Grey), Recipe(16, 16, "R", square, TTone::Hot, 0)};
    AddListedSet(art, N::CallHandlingRulePatterns, rules);

    const TPictureRecipe callbacks[] = {Recipe(16, 16, "E", TShape::Bar), Recipe(16, 16, "O", TShape::Bar)};
    AddListedSet(art, N::AgentCallbackPatterns, callbacks);

    const TPictureRecipe callLog[] = {Recipe(12, 16, ">", TShape::Bar, TTone::Normal, 230),
                                    Recipe(12, 16, "<", TShape::Bar, TTone::Normal, 120),
                                    Recipe(12, 16, "<", TShape::Bar, TTone::Normal, 280),
                                    Recipe(16, 16, "C"), Recipe(16, 16, "CO"), Recipe(16, 16, "VI"), Recipe(16, 16, "V")};
    AddListedSet(art, N::CallLogPatterns, callLog);

    static const char* const toolbar[] = {"AB", "CH", "CC", "DC", "EM", "HO", "IM", "PK", "TR", "VC", "CL", "VO", "VM"};
    static_assert(std::size(toolbar) == std::size(N::ToolbarPatterns));
    for (const char* suffix : {"", N::ToolbarDisabledSuffix})
        for (size_t i = 0; i < std::size(N::ToolbarPatterns); ++i)
        {
            TPictureRecipe recipe = Recipe(24, 24, toolbar[i], square, *suffix ? TTone::Grey : TTone::Normal);
            const QString pattern = QString::asprintf(N::ToolbarPatterns[i], suffix, "%s");
            // Enabled and disabled pictures of one command share their hue.
            recipe.Hue = static_cast<int>(StableHash(QString::fromLatin1(N::ToolbarPatterns[i])) % 360u);
            art.AddPicture(pattern, recipe);
        }

    const TPictureRecipe phone[] = {Recipe(32, 32, "#"),  Recipe(32, 32, "F"), Recipe(32, 32, "FL"),
                                  Recipe(32, 32, "CF"), Recipe(32, 32, "DN", square, TTone::Grey),
                                  Recipe(32, 32, "DN", square, TTone::Normal, 0), Recipe(32, 32, "M", square, TTone::Grey),
                                  Recipe(32, 32, "M", square, TTone::Normal, 0)};
    AddListedSet(art, N::PhoneFunctionPatterns, phone);
}

QImage DrawCursor(bool copy)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(0u);
    QPainter painter(&image);
    const QPoint arrow[] = {{0, 0}, {0, 16}, {4, 12}, {7, 19}, {9, 18}, {6, 11}, {11, 11}};
    painter.setPen(Qt::white);
    painter.setBrush(Qt::black);
    painter.drawPolygon(arrow, 7);
    painter.drawRect(14, 20, 12, 9);
    if (copy)
    {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::white);
        painter.drawRect(20, 14, 10, 10);
        painter.drawLine(22, 19, 28, 19);
        painter.drawLine(25, 16, 25, 22);
    }
    return image;
}

QByteArray DrawLogo()
{
    QPicture picture;
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(20, 90, 30), 2));
        painter.setBrush(QColor(60, 160, 70));
        QPainterPath leaf;
        leaf.moveTo(8, 56);
        leaf.cubicTo(8, 20, 30, 6, 56, 8);
        leaf.cubicTo(56, 36, 40, 56, 8, 56);
        painter.drawPath(leaf);
        painter.drawLine(8, 56, 40, 24);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer);
    return bytes;
}

QImage DrawPeakGradient()
{
    // Green to yellow over the first 70 %, then on to red.
    QImage image(N::PeakGradientWidth, N::PeakGradientHeight, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x)
    {
        const int knee = image.width() * 7 / 10;
        int r, g;
        if (x < knee)
        {
            r = 255 * x / knee;
            g = 200 + 20 * x / knee;
        }
        else
        {
            r = 255 - 25 * (x - knee) / (image.width() - knee);
            g = 220 - 220 * (x - knee) / (image.width() - knee);
        }
        for (int y = 0; y < image.height(); ++y)
            image.setPixel(x, y, qRgba(r, g, 0, 255));
    }
    return image;
}

void AddSingles(TArtCollector& art)
{
    art.AddIcon(QString::fromLatin1(N::MainIconName), Recipe(32, 32, "QV", TShape::RoundedSquare, TTone::Normal, 210));
    art.AddIcon(QString::fromLatin1(N::TrayConnectionLostIconName), Recipe(32, 32, "X", TShape::Ellipse, TTone::Normal, 0));
    art.AddIcon(QString::fromLatin1(N::TrayVoicemailIconName), Recipe(32, 32, "VM", TShape::Ellipse));
    art.AddIcon(QString::fromLatin1(N::TrayMissedCallsIconName), Recipe(32, 32, "MC", TShape::Ellipse));
    art.Add(QStringLiteral("CURSOR"), QString::fromLatin1(N::DragMoveCursorName), QStringLiteral(".png"),
            EncodePng(DrawCursor(false)));
    art.Add(QStringLiteral("CURSOR"), QString::fromLatin1(N::DragCopyCursorName), QStringLiteral(".png"),
            EncodePng(DrawCursor(true)));
    art.Add(QStringLiteral("RC_DATA"), QString::fromLatin1(N::LogoName), QStringLiteral(".pic"), DrawLogo());
    art.Add(QStringLiteral("RC_DATA"), QString::fromLatin1(N::PeakGradientName), QStringLiteral(".png"),
            EncodePng(DrawPeakGradient()));
}

bool WriteFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
} // namespace

std::vector<TArtResource> GenerateArtResources()
{
    TArtCollector art;
    AddPresenceSets(art);
    AddListedSets(art);
    AddSessionPictures(art);
    AddSingles(art);
    return art.Take();
}

bool WriteArt(const QString& outDir, QString* error)
{
    const std::vector<TArtResource> resources = GenerateArtResources();
    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/qvuser\">\n";
    for (const TArtResource& resource : resources)
    {
        if (!QDir().mkpath(outDir + QLatin1Char('/') + resource.Type))
        {
            if (error)
                *error = QStringLiteral("cannot create %1/%2").arg(outDir, resource.Type);
            return false;
        }
        const QString relative = resource.Type + QLatin1Char('/') + resource.FileName;
        if (!WriteFile(outDir + QLatin1Char('/') + relative, resource.Bytes, error))
            return false;
        const QString alias = resource.Type + QLatin1Char('/') + resource.Name;
        qrc += "  <file alias=\"" + alias.toHtmlEscaped().toUtf8() + "\">" + relative.toHtmlEscaped().toUtf8() +
               "</file>\n";
    }
    qrc += "</qresource>\n</RCC>\n";
    return WriteFile(outDir + QStringLiteral("/qvuser_art.qrc"), qrc, error);
}
