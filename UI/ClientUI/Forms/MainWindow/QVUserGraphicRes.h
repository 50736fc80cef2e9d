#pragma once

// The graphic buffer: every picture, icon and cursor the client program
// takes from its own resources, the presence picture sets (the user chooses
// one), and the flat accessor and drawing functions through which windows
// reach them. Pictures are looked up in the alpha form first and drawn with
// the plain (key colour) form when that fails. Pictures whose meaning has a
// freedesktop icon name (QVUserThemeIcons.h) are taken from the desktop's
// icon theme, Breeze behind it: the tool bar, presence set 0 and the tray. The colour palette and list
// fonts of the same module are in QVUserColorScheme.h.
//
// The buffer owns every picture; accessors return pointers that stay valid
// until the buffer is freed (FinalizeQVUserGraphicRes) or, for presence
// pictures, until another set is chosen. A device context is an active
// QPainter; rectangles are inclusive (see DrawTools.h). User-interface
// thread only.

#include "GraphicSets.h"
#include "QVUserColorScheme.h"
#include "SessionCmd.h"

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPicture>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QFont;
class QPainter;

// ---- module life ----------------------------------------------------------------

// Creates and loads the buffer from the module (the program's resources by
// default), installs the cursors, sets up the list fonts and applies colour
// scheme 0. Needs the QApplication. Calling it again reloads.
void InitQVUserGraphicRes();
void InitQVUserGraphicRes(const TResourceModule& instance);
// Frees the buffer; the accessors then give null and the drawing nothing.
void FinalizeQVUserGraphicRes();

// ---- sets -------------------------------------------------------------------------

// The set classes share names with records of the interface description
// (TDevices, TCallLog ...), so they live in a namespace of their own.
namespace QVUserGraphicRes
{

// One presence picture set: presences 0 to 10 at their ordinals, the
// unknown-presence picture last, in the alpha, plain and icon forms.
class TPresenceSet final
{
public:
    static constexpr int UNKNOWN_INDEX = 11;
    // The set that follows the desktop: its presences that have a theme icon
    // (QVUserThemeIcons.h) show that icon, drawn at the set's size.
    static constexpr int DESKTOP_SET = 0;

    explicit TPresenceSet(int number);
    TPresenceSet(const TPresenceSet&) = delete;
    TPresenceSet& operator=(const TPresenceSet&) = delete;

    int Number() const { return FNumber; }
    void Load(const TResourceModule& instance);
    void Clear();
    // Entries held: 12 when loaded, 0 when cleared.
    int Count() const { return static_cast<int>(FAlpha.size()); }
    // Null for an index not held.
    QImage* Alpha(int index) const;
    QImage* Plain(int index) const;
    QIcon* Icon(int index) const;

private:
    int FNumber;
    TBitmapList FAlpha;
    TBitmapList FPlain;
    std::vector<std::unique_ptr<QIcon>> FIcons;
};

class TPresenceAlertImages final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TVoicemail final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TDevices final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TCallHandlingRules final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TAgentCallback final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TCallLog final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TQVORToolbarGraphic final : public TGenericListedGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};
class TPhoneFunctionsGraphic final : public TGenericLazyGraphicSet
{
public:
    void GetNamePatterns(QStringList& patterns) const override;
};

// Command pictures 0 to 4 (normal, hot) at picture x 2 + hot, then the
// session-type pictures at 10 + (media x 2 + encrypted) x 2 + small.
class TSessionCommandSet final
{
public:
    void Load(const TResourceModule& instance);
    void Clear();
    int CommandCount() const { return FCommandCount; }
    int Count() const { return static_cast<int>(FAlpha.size()); }
    QImage* Alpha(int index) const { return FAlpha.at(static_cast<size_t>(index)).get(); }
    QImage* Plain(int index) const { return FPlain.at(static_cast<size_t>(index)).get(); }

private:
    int FNumber = 0;
    int FCommandCount = 0;
    TBitmapList FAlpha;
    TBitmapList FPlain;
};

} // namespace QVUserGraphicRes

// ---- presence sets ------------------------------------------------------------------

// Reads the set count (string 4096: not a number counts as 1, at most 256),
// creates the sets and activates set 0.
void LoadPresenceSets(const TResourceModule& instance);
int GetPresenceSetCount();
QVUserGraphicRes::TPresenceSet* GetPresenceSet(int index);
// Activates the set (no set for an index outside 0..count-1): only the
// active and the preview set hold pictures; the same index reloads nothing.
void SelectPresenceSet(int index);
void SetPreviewSetIndex(int index);
int GetActiveSetIndex();
int GetPreviewSetIndex();
// The display names of the sets in order (strings 4097 ...); the list must
// exist (assertion failure otherwise).
void ListPresenceSets(QStringList* strings);

// ---- accessors ----------------------------------------------------------------------

void GetPresenceIcon(int presence, QIcon& icon);
void GetPresenceUnknownIcon(QIcon& icon);
// Largest size among the active set's pictures; 0 by 0 without one.
void GetPresenceImageSize(int& width, int& height);
QImage* GetPresenceAlertImage();

// Command picture of a session command: -1 for commands without one;
// above 14 (or negative) is an assertion failure.
int SessionCommandPicture(TSessionCmd command);
// The plain picture; null for commands without picture.
QImage* GetSessionCommandImage(TSessionCmd command, bool hot);
// The same picture with per-pixel alpha.
QImage* GetSessionCommandAlphaImage(TSessionCmd command, bool hot);
// media 0 chat, 1 voice.
QImage* GetSessionTypeImage(int media, bool encrypted, bool small);

QImage* GetVoicemailImage();
QImage* GetVoicemailPrivateImage(bool grey);
QImage* GetVoicemailUrgentImage(bool grey);
QImage* GetVoicemailNotesImage();
QImage* GetVoicemailSetupImage();
QImage* GetVoicemailVolumeImage();
// Message kind 1 or 5 urgent, 2 or 6 private; false for other kinds.
bool DrawVoicemailFlagImage(QPainter* dc, const QRect& rect, int messageKind);

QImage* GetDeviceActiveImage();
QImage* GetDeviceInactiveImage();
QImage* GetRemoveUserImage(bool hot);
QImage* GetCallRuleImage(bool active, bool hot);
QImage* GetAgentCallbackRowImage(bool odd);

// Kind 0 chat, 1 voice; any other kind is an assertion failure.
bool DrawCallKindImage(QPainter* dc, const QRect& rect, int kind);
// Arrow 0 blue, 1 green, 2 violet at the left, the kind picture shifted
// right by three quarters of the arrow's width.
bool DrawCallLogImage(QPainter* dc, const QRect& rect, int kind, int arrow);
bool DrawCallLogBlueImage(QPainter* dc, const QRect& rect, int kind);
bool DrawCallLogGreenImage(QPainter* dc, const QRect& rect, int kind);
bool DrawCallLogVioletImage(QPainter* dc, const QRect& rect, int kind);
int GetCallLogImageWidth();
int GetCallLogImageHeight();

// command 0 to 12 in the tool bar's picture order. The enabled and the
// disabled picture are the command's icon in its normal and disabled mode.
QImage* GetToolbarImage(int command, bool enabled);
// The icon itself, for the tool bar's buttons: the desktop theme's where it
// has the meaning's name, else the drawn picture (with its "@2x" form).
QIcon* GetToolbarIcon(int command);

QImage* GetDTMFButtonImage();
QImage* GetFunctionButtonImage();
QImage* GetFunctionLampButtonImage();
// Phone function 0 Hook, 1 DTMF (no picture), 2 DND, 3 Conference, 4 Mute;
// any other value is an assertion failure.
QImage* GetPhoneFunctionImage(int function, bool on);

void AssignMainIcon(QIcon& icon);
QIcon* GetMainIcon();
void AssignConnectionLostIcon(QIcon& icon);
void AssignVoicemailTrayIcon(QIcon& icon);
void AssignMissedCallsTrayIcon(QIcon& icon);
QPicture* GetLogoPicture();
QImage* GetPeakGradientBitmap();

// Screen cursor numbers.
constexpr int CR_DRAG = -12;
constexpr int CR_QV_DRAG_COPY = 1;
int GetDragCopyCursor();
// The cursor installed under the number (the program's own cursors or the
// platform's drag cursor); the arrow for numbers without one.
QCursor GetScreenCursor(int number);

// UseWindowsFont: the system message font; else the face and size in
// points. The style is cleared in both cases.
void ApplyAppearanceFont(QFont& font, bool useWindowsFont, const QString& fontName, int fontSize);

// ---- drawing --------------------------------------------------------------------------

// Centred with per-pixel alpha; when that fails, centred with its key colour.
bool DrawResourceBitmap(QPainter* dc, const QImage* bitmap, const QRect& rect);
bool DrawPresenceImage(QPainter* dc, const QRect& rect, int presence, bool fit);
bool DrawPreviewPresenceImage(QPainter* dc, const QRect& rect, int setIndex, int presence, bool fit);
bool DrawPresenceUnknownImage(QPainter* dc, const QRect& rect);
// A plus (collapsed) or minus (expanded) in a square of the painter's pen.
void DrawExpandBox(QPainter* dc, const QRect& rect, bool expanded, int size);

// The extent a picture of size is fitted to in available pixels: grows in
// steps of a half when there is room for one and a half pictures.
int FitImageSize(int available, int size);

// Draws a presence picture of the active set on popups and lists.
class TPresenceImageProvider final
{
public:
    TPresenceImageProvider(bool known, int presence) : FKnown(known), FPresence(presence) {}

    QSize GetSize() const { return QSize(16, 16); }
    void Draw(QPainter* canvas, const QRect& rect) const;

private:
    bool FKnown;
    int FPresence;
};
