/*
 * Holds the palette and the list fonts as global variables and fills them. Applying a scheme takes
 * two steps: a scheme-specific function writes the base and further colours, then a common step
 * computes the remaining ones from the base colours. An unknown scheme index skips the first step
 * only. The fonts are independent of the schemes: SetupListFonts fills their descriptions and
 * registers the substitute faces that the fonts made by LogFontToQFont rely on.
 */
#include "QVUserColorScheme.h"

#include "DrawTools.h"
#include "QVUserResourcesLocal.h"

#include <QGuiApplication>
#include <QPalette>

// These colours are default-constructed, hence invalid, until ApplyColorScheme has run with index
// 0 or 1.
QColor WindowColor;
QColor WindowTextColor;
QColor HighlightColor;
QColor HighlightTextColor;
QColor InactiveColor;
QColor InactiveTextColor;
QColor DimTextColor;
QColor FaceColor;
QColor LinkColor;
QColor SessionSeparatorColor;
QColor OrphanedSessionTextColor;
QColor SessionHeaderColor;
QColor GroupNameColor;
QColor ActiveGroupNameColor;
QColor ActiveGroupColor;
QColor AddressBookCaptionColor;
QColor AddressBookSelectedColor;
QColor AddressBookSelectedTextColor;
QColor ChatHistoryColor;
QColor ChatNameColor;
QColor ChatTextColor;
QColor EmergencyTextColor;
QColor EmergencySelectedTextColor;
QColor CallNotesTextColor;
QColor CallNotesAltTextColor;
QColor CallNotesAlertColor;
QColor SessionListColor;
QColor SessionSelectedColor;
QColor SessionTextColor;
QColor SessionSelectedTextColor;
QColor SessionInactiveTextColor;
QColor DeviceListColor;
QColor DeviceRowColor;
QColor DeviceRowInactiveColor;
QColor DeviceSubRowColor;
QColor DeviceSubRowInactiveColor;
QColor DeviceSelectedTextColor;
QColor DeviceTextColor;
QColor DeviceDimSelectedTextColor;
QColor DeviceDimTextColor;
QColor BuddySelectedColor;
QColor BuddySelectedUnfocusedColor;
QColor AcdMemberSelectedColor;
QColor AcdMemberSelectedUnfocusedColor;
QColor AcdMemberTextColor;
QColor AcdMemberDimTextColor;
QColor AcdMemberSelectedTextColor;
QColor AcdMemberSelectedDimTextColor;
QColor CallLogColor;
QColor CallLogRowColor;
QColor CallLogSelectedRowColor;
QColor CallLogTextColor;
QColor CallLogSelectedTextColor;
QColor ParkingListColor;
QColor ParkingRowColor;
QColor ParkingSelectedRowColor;
QColor ParkingTextColor;
QColor ParkingSelectedTextColor;
QColor VoicemailListColor;
QColor VoicemailRowColor;
QColor VoicemailSelectedRowColor;
QColor VoicemailTextColor;
QColor VoicemailSelectedTextColor;
QColor ChatInputColor;
QColor ChatInputTextColor;
QColor EmergencyListColor;
QColor EmergencyRowColor;
QColor EmergencySelectedRowColor;
QColor EmergencyRowTextColor;
QColor EmergencySelectedRowTextColor;
QColor BuddyTextColors[2];
QColor BuddySelectedTextColors[2];

// Until SetupListFonts has run these have height 0, weight 0 and no face name.
TLogFont SessionFont;
TLogFont SessionBoldFont;
TLogFont SessionSmallFont;
TLogFont CallNotesFont;

namespace
{
// The system colours of the "Windows" scheme, read from the application's
// palette. Qt has no caption colours: the disabled highlight and text stand
// in for the inactive caption and its text.
enum class TSystemColor
{
    Window,
    WindowText,
    Highlight,
    HighlightText,
    InactiveCaption,
    InactiveCaptionText,
    ButtonFace
};

// Looks the colour up in the palette at each call and converts it to RGB. The conversion matters
// because QColor's comparison also compares the colour model, so equal-looking colours of
// different models would count as different.
QColor SystemColor(TSystemColor color)
{
    // The cast gives null both when there is no application object and when there is only a
    // QCoreApplication; a default-constructed palette is read then.
    const QPalette palette = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                 ? QGuiApplication::palette()
                                 : QPalette();
    switch (color)
    {
    // Base and Text are the palette's pair for lists and entry fields; QPalette::Window would be
    // the general background behind the controls.
    case TSystemColor::Window:
        return palette.color(QPalette::Active, QPalette::Base).toRgb();
    case TSystemColor::WindowText:
        return palette.color(QPalette::Active, QPalette::Text).toRgb();
    case TSystemColor::Highlight:
        return palette.color(QPalette::Active, QPalette::Highlight).toRgb();
    case TSystemColor::HighlightText:
        return palette.color(QPalette::Active, QPalette::HighlightedText).toRgb();
    case TSystemColor::InactiveCaption:
        return palette.color(QPalette::Disabled, QPalette::Highlight).toRgb();
    case TSystemColor::InactiveCaptionText:
        return palette.color(QPalette::Disabled, QPalette::Text).toRgb();
    case TSystemColor::ButtonFace:
        return palette.color(QPalette::Active, QPalette::Button).toRgb();
    }
    // The switch handles every enumerator, so only a value cast from outside the enumeration gets
    // here and yields black.
    return QColor(0, 0, 0);
}

// Sets exactly the same variables as ApplyWindowsScheme. A colour added to one must be added to
// the other, or a switch of scheme would leave the previous scheme's value in it.
void ApplyDefaultScheme()
{
    WindowColor = QColor(255, 255, 255);
    WindowTextColor = QColor(0, 0, 0);
    HighlightColor = QColor(160, 210, 250);
    HighlightTextColor = QColor(0, 0, 0);
    InactiveColor = QColor(200, 200, 200);
    InactiveTextColor = QColor(128, 128, 128);
    DimTextColor = QColor(110, 110, 110);
    FaceColor = QColor(212, 208, 200);
    LinkColor = QColor(0, 128, 255);

    SessionSeparatorColor = QColor(192, 192, 192);
    OrphanedSessionTextColor = QColor(128, 0, 0);
    SessionHeaderColor = QColor(212, 208, 200);
    GroupNameColor = QColor(0, 0, 0);
    ActiveGroupNameColor = QColor(9, 52, 100);
    ActiveGroupColor = QColor(147, 190, 235);
    AddressBookCaptionColor = QColor(212, 208, 200);
    AddressBookSelectedColor = QColor(0, 0, 128);
    AddressBookSelectedTextColor = QColor(255, 255, 255);
    ChatHistoryColor = QColor(255, 251, 240);
    ChatNameColor = QColor(0, 0, 128);
    ChatTextColor = QColor(0, 0, 0);
    EmergencyTextColor = EmergencySelectedTextColor = QColor(255, 0, 0);
    CallNotesTextColor = CallNotesAltTextColor = QColor(0, 0, 0);
}

// Takes copies of the system colours as they are now. Nothing here follows a later palette change;
// ApplyColorScheme has to be called again for that.
void ApplyWindowsScheme()
{
    WindowColor = SystemColor(TSystemColor::Window);
    WindowTextColor = SystemColor(TSystemColor::WindowText);
    HighlightColor = SystemColor(TSystemColor::Highlight);
    HighlightTextColor = SystemColor(TSystemColor::HighlightText);
    InactiveColor = SystemColor(TSystemColor::InactiveCaption);
    InactiveTextColor = SystemColor(TSystemColor::InactiveCaptionText);
    // Same source as InactiveTextColor, so the two are equal in this scheme, while the default
    // scheme keeps them apart (110 and 128 grey).
    DimTextColor = SystemColor(TSystemColor::InactiveCaptionText);
    FaceColor = SystemColor(TSystemColor::ButtonFace);
    LinkColor = SystemColor(TSystemColor::Highlight);

    // The separator, the orphaned-session text and the emergency text below have the same fixed
    // values in both schemes.
    SessionSeparatorColor = QColor(192, 192, 192);
    OrphanedSessionTextColor = QColor(128, 0, 0);
    SessionHeaderColor = SystemColor(TSystemColor::ButtonFace);
    GroupNameColor = SystemColor(TSystemColor::WindowText);
    ActiveGroupNameColor = SystemColor(TSystemColor::HighlightText);
    ActiveGroupColor = SystemColor(TSystemColor::Highlight);
    AddressBookCaptionColor = SystemColor(TSystemColor::ButtonFace);
    AddressBookSelectedColor = SystemColor(TSystemColor::Highlight);
    AddressBookSelectedTextColor = SystemColor(TSystemColor::HighlightText);
    ChatHistoryColor = SystemColor(TSystemColor::Window);
    ChatNameColor = SystemColor(TSystemColor::Highlight);
    ChatTextColor = SystemColor(TSystemColor::WindowText);
    EmergencyTextColor = EmergencySelectedTextColor = QColor(255, 0, 0);
    CallNotesTextColor = CallNotesAltTextColor = SystemColor(TSystemColor::WindowText);
}

// Must run after the base colours are set, since most values here are copied or computed from
// them. It reads no derived colour, so running it again with the same base gives the same result.
void ApplyDerivedColors()
{
    CallNotesAlertColor = QColor(255, 0, 0);
    SessionListColor = WindowColor;
    // The session list's selection and text are fixed and do not follow HighlightColor. The
    // selection equals the default scheme's highlight, but it stays light blue under the Windows
    // scheme too, where the fixed black text still suits it.
    SessionSelectedColor = QColor(160, 210, 250);
    SessionTextColor = SessionSelectedTextColor = QColor(0, 0, 0);
    SessionInactiveTextColor = QColor(128, 128, 128);

    DeviceListColor = WindowColor;
    DeviceRowColor = HighlightColor;
    DeviceRowInactiveColor = InactiveColor;
    // A negative amount lightens: the default highlight (160, 210, 250) becomes (175, 225, 255),
    // each channel rising by 15 and stopping at 255. The inactive grey 200 becomes 215.
    DeviceSubRowColor = DarkenColor(HighlightColor, -15);
    DeviceSubRowInactiveColor = DarkenColor(InactiveColor, -15);
    DeviceSelectedTextColor = HighlightTextColor;
    DeviceTextColor = WindowTextColor;
    DeviceDimSelectedTextColor = DeviceDimTextColor = DimTextColor;

    BuddySelectedColor = HighlightColor;
    BuddySelectedUnfocusedColor = InactiveColor;
    // In both arrays entry 0 is the normal text and entry 1 the dimmer one. The dim entry is
    // InactiveTextColor on an unselected row but DimTextColor on a selected one, in the default
    // scheme grey 128 and the darker grey 110.
    BuddyTextColors[0] = WindowTextColor;
    BuddyTextColors[1] = InactiveTextColor;
    BuddySelectedTextColors[0] = HighlightTextColor;
    BuddySelectedTextColors[1] = DimTextColor;

    // The member rows pair their colours as the buddy rows do, with separate variables in place of
    // the two-entry arrays.
    AcdMemberSelectedColor = HighlightColor;
    AcdMemberSelectedUnfocusedColor = InactiveColor;
    AcdMemberTextColor = WindowTextColor;
    AcdMemberDimTextColor = InactiveTextColor;
    AcdMemberSelectedTextColor = HighlightTextColor;
    AcdMemberSelectedDimTextColor = DimTextColor;

    CallLogColor = WindowColor;
    CallLogRowColor = WindowColor;
    CallLogSelectedRowColor = HighlightColor;
    CallLogTextColor = WindowTextColor;
    CallLogSelectedTextColor = HighlightTextColor;

    ParkingListColor = ParkingRowColor = WindowColor;
    ParkingSelectedRowColor = HighlightColor;
    ParkingTextColor = WindowTextColor;
    ParkingSelectedTextColor = HighlightTextColor;

    VoicemailListColor = VoicemailRowColor = WindowColor;
    VoicemailSelectedRowColor = HighlightColor;
    VoicemailTextColor = WindowTextColor;
    VoicemailSelectedTextColor = HighlightTextColor;

    ChatInputColor = WindowColor;
    ChatInputTextColor = WindowTextColor;

    EmergencyListColor = EmergencyRowColor = WindowColor;
    EmergencySelectedRowColor = HighlightColor;
    EmergencyRowTextColor = WindowTextColor;
    EmergencySelectedRowTextColor = HighlightTextColor;
}
} // namespace

void ApplyColorScheme(int index)
{
    // An index other than 0 or 1 matches neither branch and leaves the base colours alone.
    if (index == COLOR_SCHEME_QVOR_DEFAULT)
        ApplyDefaultScheme();
    else if (index == COLOR_SCHEME_WINDOWS)
        ApplyWindowsScheme();
    // Runs for every index, so base colours changed by hand spread to the derived ones: after
    // WindowColor = (1, 2, 3), index 5 makes SessionListColor (1, 2, 3) as well.
    ApplyDerivedColors();
}

int ColorSchemeIndex(const QString& name, int defaultIndex)
{
    // Compares the whole name, not a part of it, and the first match wins. A new scheme has to be
    // added to this list to be found by name.
    for (int index : {COLOR_SCHEME_QVOR_DEFAULT, COLOR_SCHEME_WINDOWS})
        if (name.compare(ColorSchemeName(index), Qt::CaseInsensitive) == 0)
            return index;
    // Passed back unchecked, so the caller may use a value outside the scheme indexes to recognise
    // an unknown name.
    return defaultIndex;
}

// ---- list fonts -----------------------------------------------------------------

void SetupListFonts()
{
    // The Windows dialog and list faces, by what a Linux desktop usually has.
    const QStringList sans = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("Noto Sans"), QStringLiteral("Sans Serif")};
    // Qt consults the substitutes when the named face is not installed and tries them in list
    // order, so the order of the list above is the order of preference.
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), sans);
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), sans);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);

    SessionFont = TLogFont{-11, 400, 0, QStringLiteral("MS Shell Dlg")};
    // TLogFont is copied by value: the bold font takes the height and face set just before and
    // then changes its own weight only. SessionFont must therefore be filled first, and a later
    // change to it does not reach the copies.
    SessionBoldFont = SessionFont;
    SessionBoldFont.Weight = 700;
    SessionSmallFont = TLogFont{-9, 400, 0, QStringLiteral("Tahoma")};
    CallNotesFont = SessionFont;
}

// Maps the description to family, pixel size and weight. A weight of 0 or less counts as unset and
// becomes 400, the normal weight.
QFont LogFontToQFont(const TLogFont& font)
{
    QFont result(font.FaceName);
    // The sign is dropped, so -11 gives 11 pixels. Height 0 leaves the size QFont starts with, as
    // setPixelSize needs a value above 0.
    if (font.Height != 0)
        result.setPixelSize(font.Height < 0 ? -font.Height : font.Height);
    // Windows weights run 100..900 like CSS, which Qt 6 uses too.
    result.setWeight(static_cast<QFont::Weight>(font.Weight > 0 ? font.Weight : 400));
    return result;
}
