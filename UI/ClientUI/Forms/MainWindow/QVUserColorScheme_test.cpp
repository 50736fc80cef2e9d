/*
 * Checks the colour schemes and list fonts by applying them and reading the global variables they
 * fill. These variables are shared by all tests in the process, so each test that reads them first
 * applies the scheme or sets up the fonts it needs. The application object is ensured beforehand
 * because the Windows scheme reads the application's palette. Expected values are fixed numbers
 * for the default scheme and are taken from the running system's palette for the Windows one.
 */
#include "QVUserColorScheme.h"

#include "QtTestApplication.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Returns copies of all the colour variables, so a snapshot keeps its values when another scheme
// is applied. A new colour has to be added here by hand, or the tests that compare or scan whole
// palettes will not cover it.
std::vector<QColor> Palette()
{
    return {WindowColor, WindowTextColor, HighlightColor, HighlightTextColor, InactiveColor, InactiveTextColor,
            DimTextColor, FaceColor, LinkColor, SessionSeparatorColor, OrphanedSessionTextColor, SessionHeaderColor,
            GroupNameColor, ActiveGroupNameColor, ActiveGroupColor, AddressBookCaptionColor, AddressBookSelectedColor,
            AddressBookSelectedTextColor, ChatHistoryColor, ChatNameColor, ChatTextColor, EmergencyTextColor,
            EmergencySelectedTextColor, CallNotesTextColor, CallNotesAltTextColor, CallNotesAlertColor,
            SessionListColor, SessionSelectedColor, SessionTextColor, SessionSelectedTextColor,
            SessionInactiveTextColor, DeviceListColor, DeviceRowColor, DeviceRowInactiveColor, DeviceSubRowColor,
            DeviceSubRowInactiveColor, DeviceSelectedTextColor, DeviceTextColor, DeviceDimSelectedTextColor,
            DeviceDimTextColor, BuddySelectedColor, BuddySelectedUnfocusedColor, BuddyTextColors[0],
            BuddyTextColors[1], BuddySelectedTextColors[0], BuddySelectedTextColors[1], AcdMemberSelectedColor,
            AcdMemberSelectedUnfocusedColor, AcdMemberTextColor, AcdMemberDimTextColor, AcdMemberSelectedTextColor,
            AcdMemberSelectedDimTextColor, CallLogColor, CallLogRowColor, CallLogSelectedRowColor, CallLogTextColor,
            CallLogSelectedTextColor, ParkingListColor, ParkingRowColor, ParkingSelectedRowColor, ParkingTextColor,
            ParkingSelectedTextColor, VoicemailListColor, VoicemailRowColor, VoicemailSelectedRowColor,
            VoicemailTextColor, VoicemailSelectedTextColor, ChatInputColor, ChatInputTextColor, EmergencyListColor,
            EmergencyRowColor, EmergencySelectedRowColor, EmergencyRowTextColor, EmergencySelectedRowTextColor};
}

TEST(QVUserColorScheme, DefaultSchemeHasItsFixedColours)
{
    EnsureTestApplication();
    ApplyColorScheme(COLOR_SCHEME_QVOR_DEFAULT);
    // The table copies the current colours when it is initialised, so it has to come after
    // ApplyColorScheme. It mixes base colours with derived ones; for DeviceSubRow the blue channel
    // shows the upper limit, 250 + 15 ending at 255.
    struct Case
    {
        const char* name;
        QColor actual;
        QColor expected;
    } cases[] = {
        {"Window", WindowColor, QColor(255, 255, 255)},
        {"WindowText", WindowTextColor, QColor(0, 0, 0)},
        {"Highlight", HighlightColor, QColor(160, 210, 250)},
        {"HighlightText", HighlightTextColor, QColor(0, 0, 0)},
        {"Inactive", InactiveColor, QColor(200, 200, 200)},
        {"InactiveText", InactiveTextColor, QColor(128, 128, 128)},
        {"DimText", DimTextColor, QColor(110, 110, 110)},
        {"Face", FaceColor, QColor(212, 208, 200)},
        {"Link", LinkColor, QColor(0, 128, 255)},
        {"SessionSeparator", SessionSeparatorColor, QColor(192, 192, 192)},
        {"OrphanedSessionText", OrphanedSessionTextColor, QColor(128, 0, 0)},
        {"SessionHeader", SessionHeaderColor, QColor(212, 208, 200)},
        {"ActiveGroupName", ActiveGroupNameColor, QColor(9, 52, 100)},
        {"ActiveGroup", ActiveGroupColor, QColor(147, 190, 235)},
        {"AddressBookSelected", AddressBookSelectedColor, QColor(0, 0, 128)},
        {"AddressBookSelectedText", AddressBookSelectedTextColor, QColor(255, 255, 255)},
        {"ChatHistory", ChatHistoryColor, QColor(255, 251, 240)},
        {"ChatName", ChatNameColor, QColor(0, 0, 128)},
        {"EmergencyText", EmergencyTextColor, QColor(255, 0, 0)},
        {"CallNotesAlert", CallNotesAlertColor, QColor(255, 0, 0)},
        {"SessionList", SessionListColor, QColor(255, 255, 255)},
        {"SessionSelected", SessionSelectedColor, QColor(160, 210, 250)},
        {"SessionInactiveText", SessionInactiveTextColor, QColor(128, 128, 128)},
        {"DeviceSubRow", DeviceSubRowColor, QColor(175, 225, 255)},
        {"DeviceSubRowInactive", DeviceSubRowInactiveColor, QColor(215, 215, 215)},
        {"DeviceDimText", DeviceDimTextColor, QColor(110, 110, 110)},
        {"BuddyText1", BuddyTextColors[1], QColor(128, 128, 128)},
        {"BuddySelectedText1", BuddySelectedTextColors[1], QColor(110, 110, 110)},
        {"AcdMemberSelectedUnfocused", AcdMemberSelectedUnfocusedColor, QColor(200, 200, 200)},
        {"CallLogSelectedRow", CallLogSelectedRowColor, QColor(160, 210, 250)},
        {"ParkingList", ParkingListColor, QColor(255, 255, 255)},
        {"VoicemailSelectedText", VoicemailSelectedTextColor, QColor(0, 0, 0)},
        {"EmergencySelectedRow", EmergencySelectedRowColor, QColor(160, 210, 250)},
    };
    // The name is printed on failure, since the colour values alone would not tell which variable
    // is wrong.
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(QVUserColorScheme, WindowsSchemeFollowsTheSystemColours)
{
    EnsureTestApplication();
    ApplyColorScheme(COLOR_SCHEME_WINDOWS);
    // The expected colours come from the palette in use, so the test does not depend on a
    // particular desktop theme.
    const QPalette palette = QGuiApplication::palette();
    EXPECT_EQ(WindowColor, palette.color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(HighlightColor, palette.color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(SessionHeaderColor, palette.color(QPalette::Active, QPalette::Button));
    // These two stay fixed under the Windows scheme instead of following the palette.
    EXPECT_EQ(SessionSelectedColor, QColor(160, 210, 250));
    EXPECT_EQ(EmergencyTextColor, QColor(255, 0, 0));
    // Here the chat history follows the window colour, unlike in the default scheme, where it has
    // its own (255, 251, 240).
    EXPECT_EQ(ChatHistoryColor, WindowColor);
    // A QColor that was never assigned has the Invalid model, so this also finds a variable that
    // neither step sets.
    for (const QColor& color : Palette())
        EXPECT_EQ(color.spec(), QColor::Rgb);
}

// Applies each scheme twice, alternating, and compares each second result with the first. A colour
// computed from its own previous value, such as one lightened again at each call, would drift and
// show up here.
TEST(QVUserColorScheme, SwitchingBackGivesTheSamePalette)
{
    EnsureTestApplication();
    ApplyColorScheme(COLOR_SCHEME_QVOR_DEFAULT);
    const auto defaults = Palette();
    ApplyColorScheme(COLOR_SCHEME_WINDOWS);
    const auto windows = Palette();
    ApplyColorScheme(COLOR_SCHEME_QVOR_DEFAULT);
    EXPECT_EQ(Palette(), defaults);
    ApplyColorScheme(COLOR_SCHEME_WINDOWS);
    EXPECT_EQ(Palette(), windows);
}

TEST(QVUserColorScheme, UnknownSchemeKeepsBaseAndRecomputesDerived)
{
    EnsureTestApplication();
    ApplyColorScheme(COLOR_SCHEME_QVOR_DEFAULT);
    // Two base colours are changed by hand to values neither step would produce, so what survives
    // and what is recomputed can be told apart.
    WindowColor = QColor(1, 2, 3);
    HighlightColor = QColor(100, 100, 100);
    // 5 is no scheme: the base colours stay, the list colour is copied from (1, 2, 3), and the
    // sub-row colour becomes 100 + 15 = 115 in each channel.
    ApplyColorScheme(5);
    EXPECT_EQ(WindowColor, QColor(1, 2, 3));
    EXPECT_EQ(SessionListColor, QColor(1, 2, 3));
    EXPECT_EQ(DeviceSubRowColor, QColor(115, 115, 115));
    // Puts the default palette back, so the hand-made colours do not leak into later tests.
    ApplyColorScheme(COLOR_SCHEME_QVOR_DEFAULT);
}

TEST(QVUserColorScheme, SchemeIndexByNameIgnoresCase)
{
    // In the first two checks the default differs from the expected index, so a failed match could
    // not pass by accident. The last two expect the default itself, with a different one each
    // time.
    EXPECT_EQ(ColorSchemeIndex("windows", 0), 1);
    EXPECT_EQ(ColorSchemeIndex("qvor DEFAULT", 1), 0);
    EXPECT_EQ(ColorSchemeIndex("Unknown", 0), 0);
    EXPECT_EQ(ColorSchemeIndex("", 1), 1);
}

TEST(QVUserColorScheme, ListFontsHaveTheirStartValues)
{
    EnsureTestApplication();
    SetupListFonts();
    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into several macro arguments. The comparison covers all four fields of
    // the description.
    EXPECT_EQ(SessionFont, (TLogFont{-11, 400, 0, "MS Shell Dlg"}));
    EXPECT_EQ(SessionBoldFont, (TLogFont{-11, 700, 0, "MS Shell Dlg"}));
    EXPECT_EQ(SessionSmallFont, (TLogFont{-9, 400, 0, "Tahoma"}));
    EXPECT_EQ(CallNotesFont, SessionFont);
    // Follows one description through the conversion: height -11 becomes 11 pixels, and weight 700
    // is heavy enough for QFont to report bold.
    const QFont bold = LogFontToQFont(SessionBoldFont);
    EXPECT_EQ(bold.pixelSize(), 11);
    EXPECT_TRUE(bold.bold());
    // Shows that SetupListFonts registered substitutes for the face; which of them is installed
    // does not matter here.
    EXPECT_FALSE(QFont::substitutes("MS Shell Dlg").isEmpty());
}
} // namespace
