/*
 * Loads the client's pictures, icons, cursors and logo from a resource module into one heap
 * buffer, hands out pointers into it and draws from it. InitQVUserGraphicRes fills GBuffer and
 * FinalizeQVUserGraphicRes frees it; in between, the accessors pick a picture by a fixed index
 * that must agree with the order in which its set was loaded. Presence sets are loaded lazily:
 * only the active and the previewed set hold pictures. Where the desktop theme offers an icon, it
 * replaces the drawn picture at load time. Pointers handed out belong to the buffer and die when
 * it is rebuilt or their set is cleared or reloaded.
 */
#include "QVUserGraphicRes.h"

#include "AssertionFailed.h"
#include "DrawTools.h"
#include "QVUserGraphicNames.h"
#include "QVUserThemeIcons.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace QVUserGraphicRes;

namespace
{
namespace N = QVUserGraphicNames;
const char* const QVUSERGRAPHICRES_MODULE = "QVUserGraphicRes";
const QString A = QStringLiteral("A");
const QString R = QStringLiteral("R");
const QString I = QStringLiteral("I");

// Takes the table by reference to an array so that its length is deduced and no count can go
// stale. It only adds to the list, which is why the GetNamePatterns methods clear it first.
template <size_t Count>
void AppendPatterns(QStringList& patterns, const char* const (&table)[Count])
{
    for (const char* pattern : table)
        patterns << QString::fromLatin1(pattern);
}

// An index out of range, including the -1 that PresenceIndex gives, yields null instead of reading
// past the list. The list keeps ownership of the picture returned.
QImage* EntryOf(const TBitmapList& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)].get() : nullptr;
}

// Owns the presence sets; Active and Preview merely point at elements of Sets, and may point at
// the same one. Whoever empties Sets has to null both pointers as well, as LoadPresenceSets does.
class TPresenceSets final
{
public:
    std::vector<std::unique_ptr<TPresenceSet>> Sets;
    TPresenceSet* Active = nullptr;
    TPresenceSet* Preview = nullptr;

    TPresenceSet* At(int index) const
    {
        return index >= 0 && index < static_cast<int>(Sets.size()) ? Sets[static_cast<size_t>(index)].get() : nullptr;
    }
    // Also serves to report "nothing selected": no element of Sets is null, so a null Active or
    // Preview is not found and gives -1.
    int IndexOf(const TPresenceSet* set) const
    {
        for (size_t i = 0; i < Sets.size(); ++i)
            if (Sets[i].get() == set)
                return static_cast<int>(i);
        return -1;
    }
};

using TQVORCursors = std::vector<std::pair<QCursor, int>>;

// Field order is the load order; members are freed in reverse.
struct TGraphicBuffer
{
    // Kept after loading because presence sets are loaded from it later, whenever another one is
    // selected or previewed.
    TResourceModule Instance;
    TPresenceSets PresenceSets;
    TPresenceAlertImages PresenceAlertImages;
    TSessionCommandSet SessionCommands;
    TVoicemail Voicemail;
    QVUserGraphicRes::TDevices Devices;
    TCallHandlingRules CallHandlingRules;
    TAgentCallback AgentCallback;
    TCallLog CallLog;
    TQVORToolbarGraphic Toolbar;
    // One icon a tool-bar picture (0 to 12): the desktop's or the drawn one.
    std::vector<QIcon> ToolbarIcons;
    TPhoneFunctionsGraphic PhoneFunctions;
    TQVORCursors Cursors;
    QIcon MainIcon;
    QIcon ConnectionLostIcon;
    QIcon VoicemailTrayIcon;
    QIcon MissedCallsTrayIcon;
    QPicture Logo;
    QImage PeakGradient;
};

// Freed by FinalizeQVUserGraphicRes only: its pictures must go before the
// application does.
TGraphicBuffer* GBuffer = nullptr;

// Takes a pointer to member so that one bounds check serves all the picture sets. Returns null
// when nothing is loaded or the index is outside the set, so callers can pass their fixed indexes
// without testing GBuffer.
template <class Set>
QImage* SetBitmap(Set TGraphicBuffer::*set, int index)
{
    if (!GBuffer)
        return nullptr;
    TGenericGraphicSet& graphics = GBuffer->*set;
    return index >= 0 && index < graphics.Count() ? graphics.GetBitmap(index) : nullptr;
}

// Pixmap cursors need a GUI application, so without one the list stays empty and GetScreenCursor
// answers with Qt's stock cursors.
void LoadCursors(TGraphicBuffer& buffer)
{
    buffer.Cursors.clear();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    const std::pair<const char*, int> entries[] = {{N::DragMoveCursorName, CR_DRAG},
                                                   {N::DragCopyCursorName, CR_QV_DRAG_COPY}};
    for (const auto& [name, number] : entries)
    {
        const QString path = FindResourceFile(buffer.Instance, RT_QV_CURSOR, QString::fromLatin1(name));
        QPixmap pixmap;
        // A cursor that is missing or unreadable is left out rather than stored empty, so the
        // lookup by number falls through to the stock cursor. The hot spot is the top left pixel.
        if (!path.isEmpty() && pixmap.load(path))
            buffer.Cursors.emplace_back(QCursor(pixmap, 0, 0), number);
    }
}

QIcon LoadIcon(const TResourceModule& instance, const char* name)
{
    return *LoadIconResource(instance, QString::fromLatin1(name));
}

// The alpha picture with its alpha, else the plain one with its key colour.
bool DrawAlphaOrPlain(QPainter* dc, const QImage* alpha, const QImage* plain, const QRect& rect)
{
    return DrawBitmapCentered(dc, alpha, rect, DRAW_BITMAP_ALPHA) ||
           DrawBitmapCentered(dc, plain, rect, DRAW_BITMAP_KEY_COLOR);
}

// Draws one picture of a set, centred at its own size or, with fit, scaled by FitImageSize. Two
// kinds of absence are told apart: a null pointer means the index is outside the set, while a null
// image means the entry has no picture, and then the plain form is tried.
bool DrawPresenceOfSet(TPresenceSet* set, QPainter* dc, const QRect& rect, int index, bool fit)
{
    if (!set)
        return false;
    QImage* alpha = set->Alpha(index);
    QImage* plain = set->Plain(index);
    if (!alpha)
        return false;
    if (!fit)
        return DrawAlphaOrPlain(dc, alpha, plain, rect);
    // The size comes from the form that will probably be drawn; both attempts below then share the
    // same target rectangle.
    const QImage* measured = !alpha->isNull() ? alpha : plain;
    if (!measured || measured->isNull())
        return false;
    // Width and height are fitted separately, so a rectangle of other proportions than the picture
    // can stretch it unevenly. For a 16 point picture in 36 points the result is 32, which leaves
    // a margin of (36 - 32) / 2 = 2 on the left.
    const int width = FitImageSize(rect.width(), PictureSize(measured).width());
    const int height = FitImageSize(rect.height(), PictureSize(measured).height());
    const QRect target(rect.left() + (rect.width() - width) / 2, rect.top() + (rect.height() - height) / 2, width,
                       height);
    return DrawBitmapStretched(dc, alpha, target, DRAW_BITMAP_ALPHA) ||
           DrawBitmapStretched(dc, plain, target, DRAW_BITMAP_KEY_COLOR);
}

// Load puts the "unknown" picture directly after the numbered ones, so a presence equal to
// PresenceCount would otherwise fetch it. Such values become -1, for which the set's accessors
// return null.
int PresenceIndex(int presence)
{
    return presence >= 0 && presence < N::PresenceCount ? presence : -1;
}

// Guards the code that makes pixmaps or asks the icon theme, both of which need a QGuiApplication.
// With a plain QCoreApplication, or none at all, the drawn resources are used as they are.
bool HaveGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The screen's pixels a point: pictures taken from an icon are rendered
// for it, so that they stay sharp on a high-resolution screen.
qreal ScreenPixelRatio()
{
    return HaveGuiApplication() ? qGuiApp->devicePixelRatio() : 1.0;
}

// The icon drawn as a picture of size points, in the given mode.
QImage RenderIcon(const QIcon& icon, const QSize& size, QIcon::Mode mode = QIcon::Normal)
{
    // The conversion gives the same 32-bit format with unmultiplied alpha whatever format the
    // platform's pixmap had.
    QImage picture = icon.pixmap(size, ScreenPixelRatio(), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    return picture;
}

// The icon of a drawn picture: its "A" resource and, when the module has
// it, the twice-as-large form.
QIcon DrawnIcon(const TResourceModule& instance, const QString& alphaName)
{
    // The icon stays null if there is no GUI application or neither form can be read; DressToolbar
    // relies on that to leave the picture alone.
    QIcon icon;
    if (!HaveGuiApplication())
        return icon;
    for (const QString& name : {alphaName, alphaName + QLatin1String(N::HighResolutionSuffix)})
        if (auto stream = LoadRCDataResource(instance, name))
        {
            QImage picture;
            if (picture.loadFromData(*stream))
            {
                // A ratio of 2 makes the large form count as the same size in points as the normal
                // one, so QIcon can choose it for a high-resolution screen instead of treating it
                // as a bigger icon.
                if (name != alphaName)
                    picture.setDevicePixelRatio(2.0);
                icon.addPixmap(QPixmap::fromImage(picture));
            }
        }
    return icon;
}

// Each tool-bar picture from one icon: the desktop's where the table names
// one the theme has, else the drawn one; the disabled picture is the same
// icon in its disabled mode, so the two can never disagree.
void DressToolbar(TGraphicBuffer& buffer)
{
    // Must run after Toolbar.Load, because it takes each picture's size from the loaded set and
    // then overwrites that picture.
    buffer.ToolbarIcons.clear();
    const int commands = static_cast<int>(std::size(N::ToolbarPatterns));
    for (int command = 0; command < commands; ++command)
    {
        QIcon icon = ThemedPictureIcon(TPictureGroup::Toolbar, command);
        // The empty string fills the place of the disabled suffix, and "%s" puts the letter's
        // placeholder back for FormatGraphicName to fill.
        if (icon.isNull())
            icon = DrawnIcon(buffer.Instance,
                             FormatGraphicName(QString::asprintf(N::ToolbarPatterns[command], "", "%s"), A));
        // Stored even when null, and before any of the skips below, so that the position in
        // ToolbarIcons remains the command number.
        buffer.ToolbarIcons.push_back(icon);
        // The set has to hold both halves, enabled pictures first and disabled ones after, before
        // anything is written to it.
        if (icon.isNull() || buffer.Toolbar.Count() < 2 * commands)
            continue;
        const QSize size = PictureSize(buffer.Toolbar.GetAlphaBitmap(command));
        if (size.isEmpty())
            continue; // missing from the module: stays missing
        buffer.Toolbar.SetAlphaBitmap(command, RenderIcon(icon, size));
        // The disabled half starts one table length further on: with 13 commands, command 3 has
        // its disabled picture at 3 + 13 = 16.
        buffer.Toolbar.SetAlphaBitmap(command + commands, RenderIcon(icon, size, QIcon::Disabled));
    }
}

// The tray icon of a state: the desktop's when it has one, else the drawn.
QIcon TrayIcon(const TResourceModule& instance, int kind, const char* resource)
{
    // The theme is asked first and the module's icon is loaded only if the theme has none.
    QIcon icon = HaveGuiApplication() ? ThemedPictureIcon(TPictureGroup::Tray, kind) : QIcon();
    return icon.isNull() ? LoadIcon(instance, resource) : icon;
}
} // namespace

// ---- module life ----------------------------------------------------------------

void InitQVUserGraphicRes()
{
    InitQVUserGraphicRes(ProgramResourceModule());
}

// May be called again to load another module: the old buffer goes first, and with it every pointer
// the accessors gave out.
void InitQVUserGraphicRes(const TResourceModule& instance)
{
    FinalizeQVUserGraphicRes();
    // Has to come before the presence sets, the tool bar and the tray icons, all of which look up
    // themed icons while they load.
    if (HaveGuiApplication())
        InstallIconThemeFallback();
    GBuffer = new TGraphicBuffer;
    // Set before anything else is loaded, since SelectPresenceSet, reached through
    // LoadPresenceSets, reads the module from the buffer and not from a parameter.
    GBuffer->Instance = instance;
    LoadPresenceSets(instance);
    GBuffer->PresenceAlertImages.Load(instance);
    GBuffer->Voicemail.Load(instance);
    GBuffer->Devices.Load(instance);
    GBuffer->CallHandlingRules.Load(instance);
    GBuffer->AgentCallback.Load(instance);
    GBuffer->CallLog.Load(instance);
    GBuffer->Toolbar.Load(instance);
    DressToolbar(*GBuffer);
    GBuffer->SessionCommands.Load(instance);
    GBuffer->PhoneFunctions.Load(instance);
    LoadCursors(*GBuffer);
    GBuffer->MainIcon = LoadIcon(instance, N::MainIconName);
    GBuffer->ConnectionLostIcon = TrayIcon(instance, TRAY_PICTURE_CONNECTION_LOST, N::TrayConnectionLostIconName);
    GBuffer->VoicemailTrayIcon = TrayIcon(instance, TRAY_PICTURE_VOICEMAIL, N::TrayVoicemailIconName);
    GBuffer->MissedCallsTrayIcon = TrayIcon(instance, TRAY_PICTURE_MISSED_CALLS, N::TrayMissedCallsIconName);
    if (auto stream = LoadRCDataResource(instance, QString::fromLatin1(N::LogoName)))
    {
        // The buffer device only refers to the bytes held by stream, so both live in this block
        // until the logo is read. A failed read is replaced by an empty picture, so that nothing
        // half loaded remains.
        QBuffer device(stream.get());
        if (!device.open(QIODevice::ReadOnly) || !GBuffer->Logo.load(&device))
            GBuffer->Logo = QPicture();
    }
    GBuffer->PeakGradient = *LoadAlphaBitmapResource(instance, QString::fromLatin1(N::PeakGradientName));

    SetupListFonts();
    ApplyColorScheme(COLOR_SCHEME_QVOR_DEFAULT);
}

void FinalizeQVUserGraphicRes()
{
    // Deleting null does nothing, so a call before the first load or a second call in a row is
    // harmless. With GBuffer null again, the accessors that return pointers give null.
    delete GBuffer;
    GBuffer = nullptr;
}

// ---- sets -------------------------------------------------------------------------

TPresenceSet::TPresenceSet(int number) : FNumber(number)
{
}

// Fills three parallel lists, in which one index means the same presence, with the "unknown" entry
// last. Each presence adds one entry to every list, so a new kind of picture must keep to that or
// the indexes drift apart.
void TPresenceSet::Load(const TResourceModule& instance)
{
    Clear();
    for (int presence = 0; presence < N::PresenceCount; ++presence)
    {
        const auto name = [&](const QString& letter) {
            return QString::asprintf(N::PresencePattern, FNumber, presence, letter.toLatin1().constData());
        };
        FAlpha.push_back(LoadAlphaBitmapResource(instance, name(A)));
        FPlain.push_back(LoadPlainBitmapResource(instance, name(R)));
        FIcons.push_back(LoadIconResource(instance, name(I)));
    }
    const auto unknown = [&](const QString& letter) {
        return QString::asprintf(N::PresenceUnknownPattern, FNumber, letter.toLatin1().constData());
    };
    FAlpha.push_back(LoadAlphaBitmapResource(instance, unknown(A)));
    FPlain.push_back(LoadPlainBitmapResource(instance, unknown(R)));
    FIcons.push_back(LoadIconResource(instance, unknown(I)));
    // Only the set numbered DESKTOP_SET takes the theme's icons; the others keep their drawn
    // pictures. This runs after all the lists are filled because each themed icon is rendered at
    // the size of the drawn picture it replaces.
    if (FNumber == DESKTOP_SET && HaveGuiApplication())
        for (int index = 0; index < Count(); ++index)
        {
            // Only a picture the module has is dressed: a missing one stays
            // missing (and its plain form, when there, is drawn instead).
            const QIcon icon = ThemedPictureIcon(TPictureGroup::Presence, index);
            const QSize size = PictureSize(Alpha(index));
            if (icon.isNull() || size.isEmpty())
                continue;
            *FAlpha[static_cast<size_t>(index)] = RenderIcon(icon, size);
            *FIcons[static_cast<size_t>(index)] = icon;
        }
}

// Frees the pictures but keeps the set's number, so the same object can be loaded again later.
// Pointers obtained from Alpha, Plain or Icon are invalid afterwards.
void TPresenceSet::Clear()
{
    FAlpha.clear();
    FPlain.clear();
    FIcons.clear();
}

QImage* TPresenceSet::Alpha(int index) const
{
    return EntryOf(FAlpha, index);
}

QImage* TPresenceSet::Plain(int index) const
{
    return EntryOf(FPlain, index);
}

QIcon* TPresenceSet::Icon(int index) const
{
    return index >= 0 && index < static_cast<int>(FIcons.size()) ? FIcons[static_cast<size_t>(index)].get() : nullptr;
}

void TPresenceAlertImages::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::PresenceAlertPatterns);
}

void TVoicemail::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::VoicemailPatterns);
}

void QVUserGraphicRes::TDevices::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::DevicePatterns);
}

void TCallHandlingRules::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::CallHandlingRulePatterns);
}

void TAgentCallback::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::AgentCallbackPatterns);
}

void TCallLog::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::CallLogPatterns);
}

// The suffix is the outer loop, so all enabled patterns come before all disabled ones.
// DressToolbar and GetToolbarImage depend on this when they add the table length to reach a
// disabled picture. The "%s" survives formatting as the place for the letter.
void TQVORToolbarGraphic::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    for (const char* suffix : {"", N::ToolbarDisabledSuffix})
        for (const char* pattern : N::ToolbarPatterns)
            patterns << QString::asprintf(pattern, suffix, "%s");
}

void TPhoneFunctionsGraphic::GetNamePatterns(QStringList& patterns) const
{
    patterns.clear();
    AppendPatterns(patterns, N::PhoneFunctionPatterns);
}

// Lays the pictures out in a fixed order that the accessors compute with: first each command
// picture as a normal and hot pair, then the session types by media, encryption and size. Alpha
// and plain lists are filled in step, so an index is good for both.
void TSessionCommandSet::Load(const TResourceModule& instance)
{
    Clear();
    for (int picture = 0; picture < N::SessionCommandPictureCount; ++picture)
    {
        const auto name = [&](const char* pattern, const QString& letter) {
            return QString::asprintf(pattern, FNumber, picture, letter.toLatin1().constData());
        };
        FAlpha.push_back(LoadAlphaBitmapResource(instance, name(N::SessionCommandPattern, A)));
        FAlpha.push_back(LoadAlphaBitmapResource(instance, name(N::SessionCommandHotPattern, A)));
        FPlain.push_back(LoadPlainBitmapResource(instance, name(N::SessionCommandPattern, R)));
        FPlain.push_back(LoadPlainBitmapResource(instance, name(N::SessionCommandHotPattern, R)));
    }
    // Taken between the two loops, so it counts the command pictures, hot ones included, and not
    // the session types that follow.
    FCommandCount = static_cast<int>(FAlpha.size());
    for (const char* media : N::SessionMedia)
        for (const char* encrypted : N::SessionEncrypted)
        {
            const auto name = [&](const char* pattern, const QString& letter) {
                return QString::asprintf(pattern, FNumber, media, encrypted, letter.toLatin1().constData());
            };
            // The small form follows the normal one directly, so every combination of media and
            // encryption takes up two entries.
            FAlpha.push_back(LoadAlphaBitmapResource(instance, name(N::SessionTypePattern, A)));
            FAlpha.push_back(LoadAlphaBitmapResource(instance, name(N::SessionTypeSmallPattern, A)));
            FPlain.push_back(LoadPlainBitmapResource(instance, name(N::SessionTypePattern, R)));
            FPlain.push_back(LoadPlainBitmapResource(instance, name(N::SessionTypeSmallPattern, R)));
        }
}

void TSessionCommandSet::Clear()
{
    FAlpha.clear();
    FPlain.clear();
    FCommandCount = 0;
}

// ---- presence sets ------------------------------------------------------------------

void LoadPresenceSets(const TResourceModule& instance)
{
    // Creates the sets empty and loads only the first one. A set gets its pictures when it is
    // selected or previewed.
    if (!GBuffer)
        return;
    TPresenceSets& sets = GBuffer->PresenceSets;
    // Both pointers are dropped before the sets they refer to are destroyed.
    sets.Active = nullptr;
    sets.Preview = nullptr;
    sets.Sets.clear();
    bool isNumber = false;
    int value = LoadStringResource(instance, N::PresenceSetCountString).trimmed().toInt(&isNumber);
    // A missing or non-numeric count string means one set.
    if (!isNumber)
        value = 1;
    // Keeps the count from 1 to 256: a string of "0" gives 1 set and "1000" gives 256.
    const int count = std::min(256, std::max(1, value));
    for (int number = 0; number < count; ++number)
        sets.Sets.push_back(std::make_unique<TPresenceSet>(number));
    // Takes effect because Active is null here, which makes the active index -1 and thus different
    // from 0.
    SelectPresenceSet(0);
}

int GetPresenceSetCount()
{
    return GBuffer ? static_cast<int>(GBuffer->PresenceSets.Sets.size()) : 0;
}

TPresenceSet* GetPresenceSet(int index)
{
    return GBuffer ? GBuffer->PresenceSets.At(index) : nullptr;
}

// Selecting the active set again does nothing, so its pictures and the pointers to them survive.
// An index out of range unloads the active set and leaves none selected, after which presence
// drawing returns false.
void SelectPresenceSet(int index)
{
    if (!GBuffer || index == GetActiveSetIndex())
        return;
    TPresenceSets& sets = GBuffer->PresenceSets;
    if (sets.Active)
    {
        sets.Active->Clear();
        // The preview shared the pictures just freed. Forgetting it makes the next
        // SetPreviewSetIndex load them again instead of returning early.
        if (sets.Preview == sets.Active)
            sets.Preview = nullptr;
    }
    sets.Active = sets.At(index);
    if (sets.Active)
        sets.Active->Load(GBuffer->Instance);
}

void SetPreviewSetIndex(int index)
{
    if (!GBuffer || index == GetPreviewSetIndex())
        return;
    TPresenceSets& sets = GBuffer->PresenceSets;
    // The old preview is unloaded only if it is not also the active set, whose pictures are still
    // needed.
    if (sets.Preview && sets.Preview != sets.Active)
        sets.Preview->Clear();
    sets.Preview = sets.At(index);
    // Previewing the active set reloads it in place, which replaces its pictures and invalidates
    // pointers taken from it earlier.
    if (sets.Preview)
        sets.Preview->Load(GBuffer->Instance);
}

int GetActiveSetIndex()
{
    return GBuffer ? GBuffer->PresenceSets.IndexOf(GBuffer->PresenceSets.Active) : -1;
}

int GetPreviewSetIndex()
{
    return GBuffer ? GBuffer->PresenceSets.IndexOf(GBuffer->PresenceSets.Preview) : -1;
}

void ListPresenceSets(QStringList* strings)
{
    QV_ASSERT(strings != nullptr, QVUSERGRAPHICRES_MODULE);
    strings->clear();
    if (!GBuffer)
        return;
    // The name strings are numbered consecutively from PresenceSetNamesString, one for each set,
    // so a position in the list is also a set index.
    for (const auto& set : GBuffer->PresenceSets.Sets)
        strings->append(LoadStringResource(GBuffer->Instance, N::PresenceSetNamesString + set->Number()));
}

// ---- accessors ----------------------------------------------------------------------

void GetPresenceIcon(int presence, QIcon& icon)
{
    // If there is no active set or the presence is out of range, the caller's icon is left as it
    // was.
    TPresenceSet* set = GBuffer ? GBuffer->PresenceSets.Active : nullptr;
    if (QIcon* found = set ? set->Icon(PresenceIndex(presence)) : nullptr)
        icon = *found;
}

void GetPresenceUnknownIcon(QIcon& icon)
{
    TPresenceSet* set = GBuffer ? GBuffer->PresenceSets.Active : nullptr;
    if (QIcon* found = set ? set->Icon(TPresenceSet::UNKNOWN_INDEX) : nullptr)
        icon = *found;
}

// Finds a box large enough for every picture of the active set, the "unknown" one and both forms
// included. The two maxima are independent, so width and height may come from different pictures.
// With no active set both are 0.
void GetPresenceImageSize(int& width, int& height)
{
    width = 0;
    height = 0;
    TPresenceSet* set = GBuffer ? GBuffer->PresenceSets.Active : nullptr;
    if (!set)
        return;
    for (int index = 0; index < set->Count(); ++index)
        for (const QImage* picture : {set->Alpha(index), set->Plain(index)})
            if (picture)
            {
                width = std::max(width, PictureSize(picture).width());
                height = std::max(height, PictureSize(picture).height());
            }
}

QImage* GetPresenceAlertImage()
{
    return SetBitmap(&TGraphicBuffer::PresenceAlertImages, 0);
}

// Several commands share a picture: rejecting, disconnecting and sending to voicemail all give 1.
// Commands without one give -1, which the image accessors turn into null. The numbers must follow
// the order of the session command resources.
int SessionCommandPicture(TSessionCmd command)
{
    QV_ASSERT(command >= 0 && command <= Encryption, QVUSERGRAPHICRES_MODULE);
    switch (command)
    {
    case Answer:
        return 0;
    case Reject:
    case Disc:
    case SendToVM:
        return 1;
    case Hold:
        return 2;
    case Retrieve:
        return 3;
    case Transfer:
    case TransferToActive:
        return 4;
    default:
        return -1;
    }
}

QImage* GetSessionCommandImage(TSessionCmd command, bool hot)
{
    const int picture = SessionCommandPicture(command);
    if (picture < 0 || !GBuffer)
        return nullptr;
    // Each picture takes two entries, normal then hot: Hold is picture 2, so its hot form is at 2
    // * 2 + 1 = 5.
    const int index = picture * 2 + (hot ? 1 : 0);
    return index < GBuffer->SessionCommands.Count() ? GBuffer->SessionCommands.Plain(index) : nullptr;
}

QImage* GetSessionCommandAlphaImage(TSessionCmd command, bool hot)
{
    const int picture = SessionCommandPicture(command);
    if (picture < 0 || !GBuffer)
        return nullptr;
    const int index = picture * 2 + (hot ? 1 : 0);
    return index < GBuffer->SessionCommands.Count() ? GBuffer->SessionCommands.Alpha(index) : nullptr;
}

QImage* GetSessionTypeImage(int media, bool encrypted, bool small)
{
    if (!GBuffer || media < 0 || media > 1)
        return nullptr;
    // The types start after 5 command pictures of two entries each, hence the 10, which must
    // change with SessionCommandPictureCount. Media 1, encrypted and small gives 10 + (1 * 2 + 1)
    // * 2 + 1 = 17.
    const int index = 10 + (media * 2 + (encrypted ? 1 : 0)) * 2 + (small ? 1 : 0);
    return index < GBuffer->SessionCommands.Count() ? GBuffer->SessionCommands.Alpha(index) : nullptr;
}

QImage* GetVoicemailImage()
{
    return SetBitmap(&TGraphicBuffer::Voicemail, 1);
}

// The grey forms of the private and urgent pictures lie two places after the coloured ones: 2 and
// 3 become 4 and 5.
QImage* GetVoicemailPrivateImage(bool grey)
{
    return SetBitmap(&TGraphicBuffer::Voicemail, grey ? 4 : 2);
}

QImage* GetVoicemailUrgentImage(bool grey)
{
    return SetBitmap(&TGraphicBuffer::Voicemail, grey ? 5 : 3);
}

QImage* GetVoicemailNotesImage()
{
    return SetBitmap(&TGraphicBuffer::Voicemail, 6);
}

QImage* GetVoicemailSetupImage()
{
    return SetBitmap(&TGraphicBuffer::Voicemail, 7);
}

QImage* GetVoicemailVolumeImage()
{
    return SetBitmap(&TGraphicBuffer::Voicemail, 8);
}

// Kinds other than 1, 2, 5 and 6 have no flag: nothing is drawn and the result is false. The flag
// is drawn by key colour only, without trying alpha first.
bool DrawVoicemailFlagImage(QPainter* dc, const QRect& rect, int messageKind)
{
    QImage* picture = nullptr;
    if (messageKind == 1 || messageKind == 5)
        picture = GetVoicemailUrgentImage(false);
    else if (messageKind == 2 || messageKind == 6)
        picture = GetVoicemailPrivateImage(false);
    return picture && DrawBitmapCentered(dc, picture, rect, DRAW_BITMAP_KEY_COLOR);
}

QImage* GetDeviceActiveImage()
{
    return SetBitmap(&TGraphicBuffer::Devices, 0);
}

QImage* GetDeviceInactiveImage()
{
    return SetBitmap(&TGraphicBuffer::Devices, 1);
}

QImage* GetRemoveUserImage(bool hot)
{
    return SetBitmap(&TGraphicBuffer::Devices, hot ? 3 : 2);
}

// Active pictures are at 0 and 1, inactive ones at 2 and 3, the hot form second in each pair; an
// inactive hot rule is 2 + 1 = 3.
QImage* GetCallRuleImage(bool active, bool hot)
{
    return SetBitmap(&TGraphicBuffer::CallHandlingRules, (active ? 0 : 2) + (hot ? 1 : 0));
}

QImage* GetAgentCallbackRowImage(bool odd)
{
    return SetBitmap(&TGraphicBuffer::AgentCallback, odd ? 1 : 0);
}

bool DrawCallKindImage(QPainter* dc, const QRect& rect, int kind)
{
    QV_ASSERT(kind == 0 || kind == 1, QVUSERGRAPHICRES_MODULE);
    return DrawResourceBitmap(dc, SetBitmap(&TGraphicBuffer::CallLog, kind == 0 ? 3 : 6), rect);
}

// Draws the arrow at the left of rect and the kind picture partly over it. An arrow number outside
// 0 to 2, or an arrow that is not loaded, draws nothing at all; otherwise one successful picture
// is enough for true.
bool DrawCallLogImage(QPainter* dc, const QRect& rect, int kind, int arrow)
{
    QV_ASSERT(kind == 0 || kind == 1, QVUSERGRAPHICRES_MODULE);
    const QImage* picture = arrow >= 0 && arrow <= 2 ? SetBitmap(&TGraphicBuffer::CallLog, arrow) : nullptr;
    if (!picture)
        return false;
    const int arrowWidth = PictureSize(picture).width();
    QRect arrowRect = rect;
    arrowRect.setWidth(arrowWidth);
    const bool drewArrow = DrawResourceBitmap(dc, picture, arrowRect);
    // The kind picture is moved right by three quarters of the arrow's width, so the two overlap:
    // a 16 point arrow gives a shift of 16 / 4 * 3 = 12. The division comes first and drops the
    // remainder, so 18 also gives 12.
    const bool drewKind = DrawCallKindImage(dc, arrowRect.translated(arrowWidth / 4 * 3, 0), kind);
    return drewArrow || drewKind;
}

bool DrawCallLogBlueImage(QPainter* dc, const QRect& rect, int kind)
{
    return DrawCallLogImage(dc, rect, kind, 0);
}

bool DrawCallLogGreenImage(QPainter* dc, const QRect& rect, int kind)
{
    return DrawCallLogImage(dc, rect, kind, 1);
}

bool DrawCallLogVioletImage(QPainter* dc, const QRect& rect, int kind)
{
    return DrawCallLogImage(dc, rect, kind, 2);
}

int GetCallLogImageWidth()
{
    int arrows = 0, kinds = 0;
    // Indexes 0 to 2 are arrows and 3 to 6 kinds; the conditional on the left chooses which
    // maximum is assigned. The sum ignores the overlap used when drawing: with 16 for both it is
    // 32, although the drawn pair covers 12 + 16 = 28.
    for (int index = 0; index < 7; ++index)
        if (const QImage* picture = SetBitmap(&TGraphicBuffer::CallLog, index))
            (index < 3 ? arrows : kinds) = std::max(index < 3 ? arrows : kinds, PictureSize(picture).width());
    return arrows + kinds;
}

int GetCallLogImageHeight()
{
    int height = 0;
    for (int index = 0; index < 7; ++index)
        if (const QImage* picture = SetBitmap(&TGraphicBuffer::CallLog, index))
            height = std::max(height, PictureSize(picture).height());
    return height;
}

QImage* GetToolbarImage(int command, bool enabled)
{
    if (command < 0 || command > 12)
        return nullptr;
    // The 13 is the number of tool-bar commands and must match the length of ToolbarPatterns,
    // which decides where the disabled pictures begin.
    return SetBitmap(&TGraphicBuffer::Toolbar, command + (enabled ? 0 : 13));
}

// The icon returned may itself be null, when neither the theme nor the module had one for the
// command.
QIcon* GetToolbarIcon(int command)
{
    if (!GBuffer || command < 0 || command >= static_cast<int>(GBuffer->ToolbarIcons.size()))
        return nullptr;
    return &GBuffer->ToolbarIcons[static_cast<size_t>(command)];
}

QImage* GetDTMFButtonImage()
{
    return SetBitmap(&TGraphicBuffer::PhoneFunctions, 0);
}

QImage* GetFunctionButtonImage()
{
    return SetBitmap(&TGraphicBuffer::PhoneFunctions, 1);
}

QImage* GetFunctionLampButtonImage()
{
    return SetBitmap(&TGraphicBuffer::PhoneFunctions, 2);
}

// DND and mute have an off and an on picture side by side, while conference has a single one and
// ignores on. Hook and DTMF are valid functions without a picture here, so they give null, whereas
// an unknown number raises an assertion.
QImage* GetPhoneFunctionImage(int function, bool on)
{
    switch (function)
    {
    case 0: // Hook
    case 1: // DTMF
        return nullptr;
    case 2: // DND
        return SetBitmap(&TGraphicBuffer::PhoneFunctions, 4 + (on ? 1 : 0));
    case 3: // Conference
        return SetBitmap(&TGraphicBuffer::PhoneFunctions, 3);
    case 4: // Mute
        return SetBitmap(&TGraphicBuffer::PhoneFunctions, 6 + (on ? 1 : 0));
    default:
        RaiseAssertionFailed(QVUSERGRAPHICRES_MODULE, __LINE__);
    }
}

// Copies into the caller's icon and leaves it untouched when nothing is loaded; GetMainIcon
// instead gives a pointer that lives no longer than the buffer.
void AssignMainIcon(QIcon& icon)
{
    if (GBuffer)
        icon = GBuffer->MainIcon;
}

QIcon* GetMainIcon()
{
    return GBuffer ? &GBuffer->MainIcon : nullptr;
}

void AssignConnectionLostIcon(QIcon& icon)
{
    if (GBuffer)
        icon = GBuffer->ConnectionLostIcon;
}

void AssignVoicemailTrayIcon(QIcon& icon)
{
    if (GBuffer)
        icon = GBuffer->VoicemailTrayIcon;
}

void AssignMissedCallsTrayIcon(QIcon& icon)
{
    if (GBuffer)
        icon = GBuffer->MissedCallsTrayIcon;
}

QPicture* GetLogoPicture()
{
    return GBuffer ? &GBuffer->Logo : nullptr;
}

QImage* GetPeakGradientBitmap()
{
    return GBuffer ? &GBuffer->PeakGradient : nullptr;
}

int GetDragCopyCursor()
{
    return CR_QV_DRAG_COPY;
}

QCursor GetScreenCursor(int number)
{
    if (GBuffer)
        for (const auto& [cursor, installed] : GBuffer->Cursors)
            if (installed == number)
                return cursor;
    // Reached when the module had no such cursor or nothing is loaded. Only CR_DRAG has a stock
    // counterpart here; every other number, CR_QV_DRAG_COPY included, gets the arrow.
    return QCursor(number == CR_DRAG ? Qt::DragMoveCursor : Qt::ArrowCursor);
}

// A size of 0 or less keeps the font's present size, since Qt accepts only positive point sizes.
// The style flags are cleared on both paths, so a bold system font also ends up plain.
void ApplyAppearanceFont(QFont& font, bool useWindowsFont, const QString& fontName, int fontSize)
{
    if (useWindowsFont)
        SetSystemMessageFont(font);
    else
    {
        font.setFamily(fontName);
        if (fontSize > 0)
            font.setPointSize(fontSize);
    }
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
}

// ---- drawing --------------------------------------------------------------------------

bool DrawResourceBitmap(QPainter* dc, const QImage* bitmap, const QRect& rect)
{
    // The key colour is tried only when drawing with alpha reports failure, so the picture is not
    // painted twice.
    return DrawBitmapCentered(dc, bitmap, rect, DRAW_BITMAP_ALPHA) ||
           DrawBitmapCentered(dc, bitmap, rect, DRAW_BITMAP_KEY_COLOR);
}

// A presence out of range draws nothing and returns false; the "unknown" picture is not
// substituted, so callers who want it use DrawPresenceUnknownImage.
bool DrawPresenceImage(QPainter* dc, const QRect& rect, int presence, bool fit)
{
    return GBuffer && DrawPresenceOfSet(GBuffer->PresenceSets.Active, dc, rect, PresenceIndex(presence), fit);
}

// Changes the shared preview as a side effect. Repeated calls for one set reuse its pictures, but
// alternating between two sets unloads and reloads them on each call.
bool DrawPreviewPresenceImage(QPainter* dc, const QRect& rect, int setIndex, int presence, bool fit)
{
    SetPreviewSetIndex(setIndex);
    return GBuffer && DrawPresenceOfSet(GBuffer->PresenceSets.Preview, dc, rect, PresenceIndex(presence), fit);
}

bool DrawPresenceUnknownImage(QPainter* dc, const QRect& rect)
{
    return GBuffer &&
           DrawPresenceOfSet(GBuffer->PresenceSets.Active, dc, rect, TPresenceSet::UNKNOWN_INDEX, false);
}

// Draws a tree's plus or minus box in the colour of the painter's pen: a frame, a horizontal bar
// and, when collapsed, a vertical bar. Sizes below 2 are refused because the offset of the last
// pixel would be negative.
void DrawExpandBox(QPainter* dc, const QRect& rect, bool expanded, int size)
{
    if (!dc || !dc->isActive() || size < 2)
        return;
    const QColor color = dc->pen().color();
    // In Qt right() is left() plus the width minus 1. For a rectangle from 0 to 15 and size 9, x
    // is (15 - 9) / 2 + 1 = 4 and the box covers 4 to 11, with four pixels free on either side.
    const int x = rect.left() + (rect.right() - rect.left() - size) / 2 + 1;
    const int y = rect.top() + (rect.bottom() - rect.top() - size) / 2 + 1;
    const int last = size - 2;
    // Filled rectangles with both ends included do not depend on the pen's width or style. Spans
    // that come out reversed are skipped, as happens to the inner bars when size is 4: last is 2,
    // so they would run from 2 to 0.
    const auto pixels = [&](int left, int top, int right, int bottom) {
        if (right >= left && bottom >= top)
            dc->fillRect(QRect(QPoint(left, top), QPoint(right, bottom)), color);
    };
    pixels(x, y, x + last, y);
    pixels(x, y + last, x + last, y + last);
    pixels(x, y, x, y + last);
    pixels(x + last, y, x + last, y + last);
    const int middle = last / 2;
    pixels(x + 2, y + middle, x + last - 2, y + middle);
    if (!expanded)
        pixels(x + middle, y + 2, x + middle, y + last - 2);
}

// Shrinks a picture that is too large to exactly the space available, but enlarges only in half
// steps, starting at one and a half times its size. With size 16 and 20 available it stays 16,
// since 20 is below 24.
int FitImageSize(int available, int size)
{
    if (size >= available)
        return available;
    // A picture without extent cannot grow (and must not be divided by).
    if (size <= 0)
        return size;
    // The factor is rounded to the nearest half, and ties go to the even number of halves in the
    // default rounding mode: 36 for 16 gives 4.5, then 4 halves, so 32. An odd size can leave a
    // fraction, which is cut off: 15 in 23 gives 22.5, so 22.
    if (available >= size + size / 2)
        return static_cast<int>(std::trunc(size * std::nearbyint(2.0 * available / size) / 2.0));
    return size;
}

// Looks the picture up in the active set at each drawing, so after another set is selected the
// next repaint shows it without the provider being told.
void TPresenceImageProvider::Draw(QPainter* canvas, const QRect& rect) const
{
    if (FKnown)
        DrawPresenceImage(canvas, rect, FPresence, false);
    else
        DrawPresenceUnknownImage(canvas, rect);
}
