#include "ArtGenerator.h"

#include "ArtSymbols.h"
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
#include <functional>
#include <iterator>

namespace
{
namespace N = QVUserGraphicNames;

// The palette: one colour a meaning, the same in every set.
const QColor Green(46, 160, 67);
const QColor Red(210, 50, 60);
const QColor Orange(232, 118, 20);
const QColor Yellow(214, 160, 0);
const QColor Blue(33, 110, 210);
const QColor Purple(136, 64, 170);
const QColor Teal(20, 150, 130);
const QColor Cyan(20, 140, 200);
const QColor Brown(150, 96, 40);
const QColor Grey(128, 128, 128);
const QColor Ink(60, 64, 72);

// What the symbol sits on.
enum class TBase
{
    None,      // the symbol alone, in the colour
    Disc,      // white symbol on a disc of the colour
    Square,    // white symbol on a rounded square of the colour
    Figure,    // head and shoulders of the colour, the symbol on a badge
    Highlight  // the symbol in the colour on a pale square (hot pictures)
};

struct TPictureRecipe
{
    QString Key; // the name without its form letter
    int Width = 16;
    int Height = 16;
    TSymbol Symbol = TSymbol::None;
    TBase Base = TBase::None;
    QColor Color = Ink;
    TSymbol Badge = TSymbol::None; // a small second symbol, bottom right
};

TPictureRecipe Recipe(int width, int height, TSymbol symbol, QColor color, TBase base = TBase::None,
                      TSymbol badge = TSymbol::None)
{
    TPictureRecipe recipe;
    recipe.Width = width;
    recipe.Height = height;
    recipe.Symbol = symbol;
    recipe.Color = color;
    recipe.Base = base;
    recipe.Badge = badge;
    return recipe;
}

TPictureRecipe Greyed(TPictureRecipe recipe)
{
    recipe.Color = Grey;
    return recipe;
}

TPictureRecipe Hot(TPictureRecipe recipe)
{
    recipe.Base = TBase::Highlight;
    return recipe;
}

// The symbol drawn on a layer of its own, so that the gaps it cuts (a
// slash across a bell, the outline round a badge) let the base show.
void DrawSymbolLayer(QPainter& target, const QSize& pixels, double scale, QPointF origin, TSymbol symbol,
                     const QColor& ink, bool antialias, bool badgeRing = false)
{
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(0u);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        painter.translate(origin);
        painter.scale(scale, scale);
        PaintSymbol(painter, symbol, ink);
    }
    if (badgeRing)
    {
        // Clear a rim round the badge so it stands apart from what is under it.
        target.save();
        target.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        target.setRenderHint(QPainter::Antialiasing, antialias);
        target.setPen(Qt::NoPen);
        target.setBrush(Qt::black);
        target.drawEllipse(QPointF(origin.x() + 12 * scale, origin.y() + 12 * scale), 13 * scale, 13 * scale);
        target.restore();
    }
    target.drawImage(0, 0, layer);
}

// factor 1: the picture; 2: its high-resolution form.
QImage DrawPicture(const TPictureRecipe& recipe, bool alpha, int factor = 1)
{
    const QSize pixels(recipe.Width * factor, recipe.Height * factor);
    QImage image(pixels, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? 0u : ART_KEY_COLOR);
    // Plain pictures are keyed: blended edge pixels would show as a fringe.
    const bool antialias = alpha;
    // The 24-unit design box, square, centred, one pixel inside the border.
    const double side = std::min(pixels.width(), pixels.height()) - 2.0 * factor;
    const double unit = side / 24.0;
    const QPointF origin((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0);
    const QRectF box(origin, QSizeF(side, side));
    QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.fill(0u);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, antialias);
        painter.setPen(Qt::NoPen);
        const QColor white(255, 255, 255);
        const QColor edge = recipe.Color.darker(140);
        switch (recipe.Base)
        {
        case TBase::None:
            DrawSymbolLayer(painter, pixels, unit, origin, recipe.Symbol, recipe.Color, antialias);
            break;
        case TBase::Disc:
        case TBase::Square:
        {
            painter.setPen(QPen(edge, factor));
            painter.setBrush(recipe.Color);
            const QRectF shape = box.adjusted(0.5 * factor, 0.5 * factor, -0.5 * factor, -0.5 * factor);
            if (recipe.Base == TBase::Disc)
                painter.drawEllipse(shape);
            else
                painter.drawRoundedRect(shape, side / 5.0, side / 5.0);
            const double inner = 0.62;
            DrawSymbolLayer(painter, pixels, unit * inner, origin + QPointF(side, side) * (1 - inner) / 2.0,
                            recipe.Symbol, white, antialias);
            break;
        }
        case TBase::Figure:
        {
            DrawSymbolLayer(painter, pixels, unit, origin, TSymbol::Person, recipe.Color, antialias);
            const double badge = 0.55;
            const QPointF at = origin + QPointF(side, side) * (1 - badge);
            QImage disc(pixels, QImage::Format_ARGB32_Premultiplied);
            disc.fill(0u);
            {
                QPainter discPainter(&disc);
                discPainter.setRenderHint(QPainter::Antialiasing, antialias);
                discPainter.setPen(QPen(edge, factor));
                discPainter.setBrush(recipe.Color);
                discPainter.drawEllipse(QRectF(at, QSizeF(side, side) * badge));
                const double inner = 0.62;
                DrawSymbolLayer(discPainter, pixels, unit * badge * inner,
                                at + QPointF(side, side) * badge * (1 - inner) / 2.0, recipe.Symbol, white,
                                antialias);
            }
            painter.save();
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.setBrush(Qt::black);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRectF(at, QSizeF(side, side) * badge).adjusted(-factor, -factor, factor, factor));
            painter.restore();
            painter.drawImage(0, 0, disc);
            break;
        }
        case TBase::Highlight:
            painter.setPen(QPen(QColor(150, 180, 225), factor));
            painter.setBrush(QColor(225, 236, 252));
            painter.drawRoundedRect(box.adjusted(0.5 * factor, 0.5 * factor, -0.5 * factor, -0.5 * factor),
                                    side / 6.0, side / 6.0);
            DrawSymbolLayer(painter, pixels, unit * 0.8, origin + QPointF(side, side) * 0.1, recipe.Symbol,
                            recipe.Color.darker(115), antialias);
            break;
        }
        if (recipe.Badge != TSymbol::None)
        {
            const double badge = 0.5;
            DrawSymbolLayer(painter, pixels, unit * badge, origin + QPointF(side, side) * (1 - badge), recipe.Badge,
                            Ink, antialias, true);
        }
    }
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, layer);
    }
    if (!alpha)
    {
        // Whatever the layer left half covered is either key or colour.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(layer.pixel(x, y)) < 128)
                    image.setPixel(x, y, ART_KEY_COLOR);
    }
    return image;
}

// The face of a phone key in its four states side by side (normal,
// disabled, hot, pressed), each cell a rounded key of the cell's size; the
// lamp keys have a lamp at the right that is lit in the pressed cell (the
// latched look). Outside the rounded outline the picture is key colour (or
// transparent), so the button's white face shows in the corners. A
// disabled key writes its captions in its face colour, white: the disabled
// cell is a grey dark enough for them to read (contrast above 3).
QImage DrawKeyStrip(int cellWidth, int cellHeight, bool lamp, bool alpha, int factor)
{
    const int w = cellWidth * factor;
    const int h = cellHeight * factor;
    QImage layer(4 * w, h, QImage::Format_ARGB32_Premultiplied);
    layer.fill(0u);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, alpha);
        const struct
        {
            QColor Fill;
            QColor Edge;
        } looks[4] = {{QColor(240, 240, 240), QColor(150, 150, 150)},
                      {QColor(138, 138, 138), QColor(112, 112, 112)},
                      {QColor(229, 241, 251), QColor(0, 120, 215)},
                      {QColor(204, 228, 247), QColor(0, 84, 153)}};
        for (int cell = 0; cell < 4; ++cell)
        {
            const QRectF key(cell * w + 0.5 * factor, 0.5 * factor, w - 1.0 * factor, h - 1.0 * factor);
            painter.setPen(QPen(looks[cell].Edge, factor));
            painter.setBrush(looks[cell].Fill);
            painter.drawRoundedRect(key, 3.0 * factor, 3.0 * factor);
            if (lamp)
            {
                const double radius = 2.5 * factor;
                const QPointF centre(key.right() - 5.0 * factor, key.top() + 5.0 * factor);
                painter.setPen(QPen(QColor(110, 110, 110), factor));
                painter.setBrush(cell == 3 ? QColor(40, 190, 60) : cell == 1 ? QColor(160, 160, 160)
                                                                             : QColor(190, 190, 190));
                painter.drawEllipse(centre, radius, radius);
            }
        }
    }
    QImage image(layer.size(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? 0u : ART_KEY_COLOR);
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, layer);
    }
    if (!alpha)
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(layer.pixel(x, y)) < 128)
                    image.setPixel(x, y, ART_KEY_COLOR);
    return image;
}

// The disabled look of a picture: its own drawing in grey, lighter.
QImage Disabled(const QImage& picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == ART_KEY_COLOR)
                continue;
            const int grey = 128 + qGray(pixel) / 2;
            image.setPixel(x, y, qRgba(grey, grey, grey, qAlpha(pixel)));
        }
    return picture.hasAlphaChannel() ? image : image.convertToFormat(QImage::Format_RGB32);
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
    // The "A" and "R" forms of one picture, and the "A" form at twice the
    // size (name + "@2x") for screens of a device pixel ratio above 1;
    // pattern has the form letter as its only remaining "%s".
    void AddPicture(const QString& pattern, TPictureRecipe recipe, bool disabled = false)
    {
        recipe.Key = QString(pattern).replace(QLatin1String("%s"), QLatin1String("#"));
        const auto form = [&](bool alpha, int factor) {
            const QImage image = DrawPicture(recipe, alpha, factor);
            return EncodePng(disabled ? Disabled(image) : image);
        };
        const QString alphaName = Form(pattern, "A");
        Add(QStringLiteral("RC_DATA"), alphaName, QStringLiteral(".png"), form(true, 1));
        Add(QStringLiteral("RC_DATA"), alphaName + N::HighResolutionSuffix, QStringLiteral(".png"), form(true, 2));
        Add(QStringLiteral("BITMAP"), Form(pattern, "R"), QStringLiteral(".png"), form(false, 1));
    }

    // A picture drawn by a function of (alpha form, size factor).
    void AddDrawn(const QString& pattern, const std::function<QImage(bool alpha, int factor)>& draw)
    {
        const QString alphaName = Form(pattern, "A");
        Add(QStringLiteral("RC_DATA"), alphaName, QStringLiteral(".png"), EncodePng(draw(true, 1)));
        Add(QStringLiteral("RC_DATA"), alphaName + N::HighResolutionSuffix, QStringLiteral(".png"),
            EncodePng(draw(true, 2)));
        Add(QStringLiteral("BITMAP"), Form(pattern, "R"), QStringLiteral(".png"), EncodePng(draw(false, 1)));
    }

    void AddIcon(const QString& name, TPictureRecipe recipe)
    {
        recipe.Key = name;
        Add(QStringLiteral("ICON"), name, QStringLiteral(".png"), EncodePng(DrawPicture(recipe, true)));
        Add(QStringLiteral("ICON"), name + N::HighResolutionSuffix, QStringLiteral(".png"),
            EncodePng(DrawPicture(recipe, true, 2)));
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

// The pattern with its "%d"s filled in and the form letter left as "%s".
QString WithNumbers(const char* pattern, int a)
{
    return QString::asprintf(pattern, a, "%s");
}
QString WithNumbers(const char* pattern, int a, int b)
{
    return QString::asprintf(pattern, a, b, "%s");
}

struct TPresenceLook
{
    TSymbol Symbol;
    QColor Color;
};

// By Client_Presence ordinal, then the unknown presence.
const TPresenceLook PresenceLooks[N::PresenceCount + 1] = {
    {TSymbol::Cross, Grey},           // logged out
    {TSymbol::Check, Green},          // available
    {TSymbol::Clock, Orange},         // not available
    {TSymbol::Minus, Red},            // busy
    {TSymbol::Cutlery, Yellow},       // at lunch
    {TSymbol::Conference, Purple},    // in a meeting
    {TSymbol::BackArrow, Cyan},       // be right back
    {TSymbol::Ring, Grey},            // appear offline
    {TSymbol::Hourglass, Teal},       // wrap-up
    {TSymbol::Headset, Blue},         // active
    {TSymbol::Handset, Red.darker(115)}, // on the phone
    {TSymbol::Question, Grey}};       // unknown

void AddPresenceSets(TArtCollector& art)
{
    static const char* const setNames[] = {"Dancers", "Head & Shoulders", "Objects"};
    static const TBase bases[] = {TBase::Disc, TBase::Figure, TBase::Square};
    const int sets = static_cast<int>(std::size(setNames));
    for (int set = 0; set < sets; ++set)
    {
        for (int presence = 0; presence <= N::PresenceCount; ++presence)
        {
            const TPresenceLook& look = PresenceLooks[presence];
            const TPictureRecipe recipe = Recipe(16, 16, look.Symbol, look.Color, bases[set]);
            const bool unknown = presence == N::PresenceCount;
            const QString pattern = unknown ? WithNumbers(N::PresenceUnknownPattern, set)
                                            : WithNumbers(N::PresencePattern, set, presence);
            art.AddPicture(pattern, recipe);
            art.AddIcon(QString(pattern).replace(QLatin1String("%s"), QLatin1String("I")), recipe);
        }
    }
    art.Add(QStringLiteral("STRING"), QString::number(N::PresenceSetCountString), QStringLiteral(".txt"),
            QByteArray::number(sets));
    for (int set = 0; set < sets; ++set)
        art.Add(QStringLiteral("STRING"), QString::number(N::PresenceSetNamesString + set), QStringLiteral(".txt"),
                QByteArray(setNames[set]));
}

void AddSessionPictures(TArtCollector& art)
{
    // Answer, disconnect, hold, retrieve, transfer.
    const TPictureRecipe commands[N::SessionCommandPictureCount] = {
        Recipe(24, 24, TSymbol::Handset, Green), Recipe(24, 24, TSymbol::HandsetDown, Red),
        Recipe(24, 24, TSymbol::Pause, Orange), Recipe(24, 24, TSymbol::Play, Green),
        Recipe(24, 24, TSymbol::Transfer, Blue)};
    for (int picture = 0; picture < N::SessionCommandPictureCount; ++picture)
    {
        art.AddPicture(WithNumbers(N::SessionCommandPattern, 0, picture), commands[picture]);
        art.AddPicture(WithNumbers(N::SessionCommandHotPattern, 0, picture), Hot(commands[picture]));
    }
    for (const char* media : N::SessionMedia)
        for (const char* encrypted : N::SessionEncrypted)
        {
            const bool chat = QLatin1String(media) == QLatin1String("C");
            const TSymbol lock = *encrypted ? TSymbol::Lock : TSymbol::None;
            const TSymbol symbol = chat ? TSymbol::Balloon : TSymbol::Handset;
            const QColor color = chat ? Blue : Green;
            art.AddPicture(QString::asprintf(N::SessionTypePattern, 0, media, encrypted, "%s"),
                           Recipe(16, 16, symbol, color, TBase::None, lock));
            art.AddPicture(QString::asprintf(N::SessionTypeSmallPattern, 0, media, encrypted, "%s"),
                           Recipe(12, 12, symbol, color, TBase::None, lock));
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
    art.AddPicture(QString::fromLatin1(N::PresenceAlertPatterns[0]),
                   Recipe(16, 16, TSymbol::Exclamation, Orange, TBase::Disc));

    const TPictureRecipe voicemail[] = {
        Recipe(24, 24, TSymbol::Voicemail, Blue),   Recipe(20, 20, TSymbol::Voicemail, Blue),
        Recipe(16, 16, TSymbol::Lock, Blue),        Recipe(16, 16, TSymbol::Exclamation, Red),
        Recipe(16, 16, TSymbol::Lock, Grey),        Recipe(16, 16, TSymbol::Exclamation, Grey),
        Recipe(16, 16, TSymbol::Note, Ink),         Recipe(16, 16, TSymbol::Gear, Ink),
        Recipe(16, 16, TSymbol::Speaker, Ink)};
    AddListedSet(art, N::VoicemailPatterns, voicemail);

    const TPictureRecipe devices[] = {Recipe(16, 16, TSymbol::Device, Green), Recipe(16, 16, TSymbol::Device, Grey),
                                      Recipe(16, 16, TSymbol::Cross, Red), Hot(Recipe(16, 16, TSymbol::Cross, Red))};
    AddListedSet(art, N::DevicePatterns, devices);

    const TPictureRecipe rule = Recipe(16, 16, TSymbol::Rule, Green);
    const TPictureRecipe rules[] = {rule, Hot(rule), Greyed(rule), Hot(Greyed(rule))};
    AddListedSet(art, N::CallHandlingRulePatterns, rules);

    const TPictureRecipe callbacks[] = {Recipe(16, 16, TSymbol::Callback, Blue), Recipe(16, 16, TSymbol::Callback, Teal)};
    AddListedSet(art, N::AgentCallbackPatterns, callbacks);

    const TPictureRecipe callLog[] = {
        Recipe(12, 16, TSymbol::ArrowOut, Blue),   Recipe(12, 16, TSymbol::ArrowIn, Green),
        Recipe(12, 16, TSymbol::ArrowMissed, Purple), Recipe(16, 16, TSymbol::Balloon, Blue),
        Recipe(16, 16, TSymbol::Conference, Teal), Recipe(16, 16, TSymbol::Camera, Ink),
        Recipe(16, 16, TSymbol::Handset, Green)};
    AddListedSet(art, N::CallLogPatterns, callLog);

    // In the order of the tool bar's names; 20 by 20, as the tool bar shows them.
    const TPictureRecipe toolbar[] = {
        Recipe(20, 20, TSymbol::Book, Brown),         // address book
        Recipe(20, 20, TSymbol::Balloons, Purple),    // chat: a conversation
        Recipe(20, 20, TSymbol::Conference, Teal),    // conference call
        Recipe(20, 20, TSymbol::HandsetDown, Red),    // disconnect
        Recipe(20, 20, TSymbol::Envelope, Ink),       // e-mail
        Recipe(20, 20, TSymbol::Pause, Orange),       // hold
        Recipe(20, 20, TSymbol::Balloon, Blue),       // instant message
        Recipe(20, 20, TSymbol::Park, Brown),         // park call
        Recipe(20, 20, TSymbol::Transfer, Blue),      // transfer
        Recipe(20, 20, TSymbol::Camera, Ink),         // video call
        Recipe(20, 20, TSymbol::Clock, Ink),          // call log
        Recipe(20, 20, TSymbol::Handset, Green),      // voice call
        Recipe(20, 20, TSymbol::Voicemail, Blue)};    // voice mail
    static_assert(std::size(toolbar) == std::size(N::ToolbarPatterns));
    for (const char* suffix : {"", N::ToolbarDisabledSuffix})
        for (size_t i = 0; i < std::size(N::ToolbarPatterns); ++i)
            art.AddPicture(QString::asprintf(N::ToolbarPatterns[i], suffix, "%s"), toolbar[i], *suffix != 0);

    // The dial keys (44 x 20) and the function keys with and without a lamp
    // (110 x 28): four state cells each.
    art.AddDrawn(QString::fromLatin1(N::PhoneFunctionPatterns[0]),
                 [](bool alpha, int factor) { return DrawKeyStrip(44, 20, false, alpha, factor); });
    art.AddDrawn(QString::fromLatin1(N::PhoneFunctionPatterns[1]),
                 [](bool alpha, int factor) { return DrawKeyStrip(110, 28, false, alpha, factor); });
    art.AddDrawn(QString::fromLatin1(N::PhoneFunctionPatterns[2]),
                 [](bool alpha, int factor) { return DrawKeyStrip(110, 28, true, alpha, factor); });
    const TPictureRecipe phone[] = {
        Recipe(32, 32, TSymbol::Conference, Teal), Recipe(32, 32, TSymbol::Bell, Ink),
        Recipe(32, 32, TSymbol::BellOff, Red),     Recipe(32, 32, TSymbol::Microphone, Ink),
        Recipe(32, 32, TSymbol::MicrophoneOff, Red)};
    for (size_t i = 0; i < std::size(phone); ++i)
        art.AddPicture(QString::fromLatin1(N::PhoneFunctionPatterns[3 + i]), phone[i]);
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

// The logo: the program's mark, a handset sending on a blue tile, recorded
// as a picture so that it scales to any panel without steps.
QByteArray DrawLogo()
{
    QPicture picture;
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Blue.darker(140), 1.5));
        painter.setBrush(Blue);
        painter.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
        painter.translate(10, 10);
        painter.scale(44.0 / 24.0, 44.0 / 24.0);
        PaintSymbol(painter, TSymbol::Logo, Qt::white);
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

// The contacts table's focus frame: an 8 by 8 monochrome checkerboard, black
// where x + y is even, used as a pattern brush.
QImage DrawFocusPattern()
{
    QImage image(8, 8, QImage::Format_Mono);
    image.setColorCount(2);
    image.setColor(0, qRgb(0, 0, 0));
    image.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, (x + y) % 2);
    return image;
}

// The grid's check boxes: a 13 by 13 box on magenta (the background the
// grid recolours to the cell's brush), frame and mark in black (recoloured
// to the cell's font colour).
QImage DrawGridCheckBox(bool checked)
{
    QImage image(13, 13, QImage::Format_RGB32);
    image.fill(qRgb(255, 0, 255));
    const QRgb black = qRgb(0, 0, 0);
    for (int i = 0; i < 13; ++i)
    {
        image.setPixel(i, 0, black);
        image.setPixel(i, 12, black);
        image.setPixel(0, i, black);
        image.setPixel(12, i, black);
    }
    if (checked)
    {
        // A tick three pixels thick: down from (3, 5) to (5, 7), up to (9, 3).
        for (int dy = 0; dy < 3; ++dy)
        {
            for (int x = 3; x <= 5; ++x)
                image.setPixel(x, 5 + (x - 3) + dy, black);
            for (int x = 6; x <= 9; ++x)
                image.setPixel(x, 7 - (x - 5) + dy, black);
        }
    }
    return image;
}

void AddSingles(TArtCollector& art)
{
    art.AddIcon(QString::fromLatin1(N::MainIconName), Recipe(32, 32, TSymbol::Logo, Blue, TBase::Square));
    art.AddIcon(QString::fromLatin1(N::TrayConnectionLostIconName), Recipe(32, 32, TSymbol::Unplugged, Red, TBase::Disc));
    art.AddIcon(QString::fromLatin1(N::TrayVoicemailIconName), Recipe(32, 32, TSymbol::Voicemail, Blue, TBase::Disc));
    art.AddIcon(QString::fromLatin1(N::TrayMissedCallsIconName),
                Recipe(32, 32, TSymbol::HandsetMissed, Red, TBase::Disc));
    art.Add(QStringLiteral("CURSOR"), QString::fromLatin1(N::DragMoveCursorName), QStringLiteral(".png"),
            EncodePng(DrawCursor(false)));
    art.Add(QStringLiteral("CURSOR"), QString::fromLatin1(N::DragCopyCursorName), QStringLiteral(".png"),
            EncodePng(DrawCursor(true)));
    art.Add(QStringLiteral("RC_DATA"), QString::fromLatin1(N::LogoName), QStringLiteral(".pic"), DrawLogo());
    art.Add(QStringLiteral("RC_DATA"), QString::fromLatin1(N::PeakGradientName), QStringLiteral(".png"),
            EncodePng(DrawPeakGradient()));
    art.Add(QStringLiteral("BITMAP"), QStringLiteral("FOCUS_BITMAP"), QStringLiteral(".png"), EncodePng(DrawFocusPattern()));
    art.Add(QStringLiteral("BITMAP"), QStringLiteral("KOVRINGRID_CHECKBOX_CHECKED"), QStringLiteral(".png"),
            EncodePng(DrawGridCheckBox(true)));
    art.Add(QStringLiteral("BITMAP"), QStringLiteral("KOVRINGRID_CHECKBOX_UNCHECKED"), QStringLiteral(".png"),
            EncodePng(DrawGridCheckBox(false)));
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
