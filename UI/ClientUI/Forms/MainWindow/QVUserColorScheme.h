#pragma once

// The program-wide palette of the owner-drawn lists and the fonts the
// session list draws its rows with (part of the graphic-resources module).
// Every variable holds a plain RGB colour once a scheme has been applied;
// windows read them on their next paint. User-interface thread only.

#include <QColor>
#include <QFont>
#include <QString>

// ---- colour schemes -----------------------------------------------------------

constexpr int COLOR_SCHEME_QVOR_DEFAULT = 0; // "QVOR default": fixed colours
constexpr int COLOR_SCHEME_WINDOWS = 1;      // "Windows": the system's colours

// Scheme 0 or 1 sets the base and further colours (any other index leaves
// them); then the derived colours are computed from the base colours.
void ApplyColorScheme(int index);
// The index whose name (ColorSchemeName, the localised-texts module) equals
// the text ignoring case; the default otherwise.
int ColorSchemeIndex(const QString& name, int defaultIndex);

// Base colours.
extern QColor WindowColor;
extern QColor WindowTextColor;
extern QColor HighlightColor;
extern QColor HighlightTextColor;
extern QColor InactiveColor;
extern QColor InactiveTextColor;
extern QColor DimTextColor;
extern QColor FaceColor;
extern QColor LinkColor;

// Further colours set by the scheme.
extern QColor SessionSeparatorColor;
extern QColor OrphanedSessionTextColor;
extern QColor SessionHeaderColor;
extern QColor GroupNameColor;
extern QColor ActiveGroupNameColor;
extern QColor ActiveGroupColor;
extern QColor AddressBookCaptionColor;
extern QColor AddressBookSelectedColor;
extern QColor AddressBookSelectedTextColor;
extern QColor ChatHistoryColor;
extern QColor ChatNameColor;
extern QColor ChatTextColor;
extern QColor EmergencyTextColor;
extern QColor EmergencySelectedTextColor;
extern QColor CallNotesTextColor;
extern QColor CallNotesAltTextColor;

// Derived colours.
extern QColor CallNotesAlertColor;
extern QColor SessionListColor;
extern QColor SessionSelectedColor;
extern QColor SessionTextColor;
extern QColor SessionSelectedTextColor;
extern QColor SessionInactiveTextColor;
extern QColor DeviceListColor;
extern QColor DeviceRowColor;
extern QColor DeviceRowInactiveColor;
extern QColor DeviceSubRowColor;
extern QColor DeviceSubRowInactiveColor;
extern QColor DeviceSelectedTextColor;
extern QColor DeviceTextColor;
extern QColor DeviceDimSelectedTextColor;
extern QColor DeviceDimTextColor;
extern QColor BuddySelectedColor;
extern QColor BuddySelectedUnfocusedColor;
extern QColor BuddyTextColors[2];
extern QColor BuddySelectedTextColors[2];
extern QColor AcdMemberSelectedColor;
extern QColor AcdMemberSelectedUnfocusedColor;
extern QColor AcdMemberTextColor;
extern QColor AcdMemberDimTextColor;
extern QColor AcdMemberSelectedTextColor;
extern QColor AcdMemberSelectedDimTextColor;
extern QColor CallLogColor;
extern QColor CallLogRowColor;
extern QColor CallLogSelectedRowColor;
extern QColor CallLogTextColor;
extern QColor CallLogSelectedTextColor;
extern QColor ParkingListColor;
extern QColor ParkingRowColor;
extern QColor ParkingSelectedRowColor;
extern QColor ParkingTextColor;
extern QColor ParkingSelectedTextColor;
extern QColor VoicemailListColor;
extern QColor VoicemailRowColor;
extern QColor VoicemailSelectedRowColor;
extern QColor VoicemailTextColor;
extern QColor VoicemailSelectedTextColor;
extern QColor ChatInputColor;
extern QColor ChatInputTextColor;
extern QColor EmergencyListColor;
extern QColor EmergencyRowColor;
extern QColor EmergencySelectedRowColor;
extern QColor EmergencyRowTextColor;
extern QColor EmergencySelectedRowTextColor;

// ---- list fonts -----------------------------------------------------------------

// A logical-font description: height in pixels (negative: character height,
// positive: cell height), weight 400 normal and 700 bold, character set,
// face name as the program names it (substituted by LogFontToQFont).
struct TLogFont
{
    int Height = 0;
    int Weight = 0;
    int CharSet = 0;
    QString FaceName;

    bool operator==(const TLogFont&) const = default;
};

extern TLogFont SessionFont;      // -11, 400, 0, "MS Shell Dlg"
extern TLogFont SessionBoldFont;  // as SessionFont, 700
extern TLogFont SessionSmallFont; // -9, 400, 0, "Tahoma"
extern TLogFont CallNotesFont;    // copy of SessionFont

// Sets the four fonts to their start values and registers the substitutes
// of the named faces.
void SetupListFonts();
// The Qt font of a description; the Windows faces are substituted by the
// fonts this system has.
QFont LogFontToQFont(const TLogFont& font);
