/*
 * Exercises the preferences container and its sections against a registry storage, checking both
 * what is read into memory and what is written back. Tests that read old, damaged or out-of-range
 * data seed raw values through the storage first, then call LoadSettings and compare members or
 * the converted stored values. Tests of writing change members, call SaveSettings and read the raw
 * values again. The order matters: upgrades run inside LoadSettings according to the stored
 * version, and that version is written only by SaveSettings, so a test that never saves stays at
 * the version it seeded.
 */
#include "UserPreferences.h"

#include "AssertionFailed.h"
#include "QVUserColorScheme.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "testing/KeyFileTimes.h"

#include "qvplatform/win_registry.h"

#include <QUuid>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Every test works under a user key of its own.
class TUserPreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestTempRoot();
        // The random part keeps values left by one test, or by a run in parallel, out of another.
        // GoogleTest builds a new fixture object per test, so the key and the storage are new each
        // time as well.
        FBase = QStringLiteral("\\Software\\Kovrin\\QVUser\\Prefs%1\\").arg(QUuid::createUuid().toString(QUuid::Id128));
        FStorage = std::make_unique<TRegistryStorage>(HKEY_CURRENT_USER, FBase);
    }

    // The same object as FStorage, seen as the base class the sections take. Seeding and raw
    // checks go through FStorage itself, so both sides work on the same values.
    TAbstractStorage& Storage() { return *FStorage; }
    // Returns "<missing>" for an absent value, which keeps it distinct from a stored empty string.
    // Tests that expect "" therefore prove that the value was written.
    QString String(const char* key, const char* name)
    {
        return FStorage->ReadKeyString(key, name, "<missing>");
    }
    bool Exists(const char* key, const char* name) { return FStorage->ValueExists(key, name); }

    // Passes only when the call raises EAssertionFailed from the named module. The module name
    // shows whose check fired, the section's own or the one in the base class. An exception of
    // another type is not caught here and fails the test through GoogleTest.
    static void ExpectAssertion(const std::function<void()>& call, const char* module)
    {
        try
        {
            call();
            ADD_FAILURE() << "no assertion failure";
        }
        catch (const EAssertionFailed& e)
        {
            EXPECT_EQ(e.Module(), module);
        }
    }

    // Kept after SetUp because the mirrored storages of the last test are built on the same path.
    QString FBase;
    std::unique_ptr<TRegistryStorage> FStorage;
};

// No version is stored, so the load counts as version 0 and runs the upgrades with no old values
// to convert. What the save then writes must be the plain defaults. The table is the contract for
// key names, value names and default values; a changed default has to be changed here too.
TEST_F(TUserPreferencesTest, AFreshUserGetsEveryDefaultAndVersion3AfterTheFirstSave)
{
    TUserPreferences preferences;
    preferences.LoadSettings(Storage());
    EXPECT_FALSE(Exists("", "Version")); // only Save writes it
    ASSERT_TRUE(preferences.SaveSettings(Storage()));

    const struct
    {
        const char* key;
        const char* name;
        // The type held here picks the reader in the loop below: bool, int, or text for the rest.
        // A number written as a string would be compared as text.
        QVariant value;
    } expected[] = {
        {"", "Version", 3},
        {"UserPresence", "BeRightBackTimeoutActive", true},
        {"UserPresence", "BeRightBackTimeout", 5},
        {"UserPresence", "NotAvailableTimeoutActive", true},
        {"UserPresence", "NotAvailableTimeout", 10},
        {"UserPresence", "UserWrapUpTime", 0},
        {"DefaultUserMode", "UseDefaultOnLogon", false},
        {"DefaultUserMode", "AsUser", false}, // no user mode source: no role allowed
        {"DefaultUserMode", "Location", ""},
        {"SessionAppearance", "ShowCtrlButtons", false},
        {"SessionAppearance", "ShowSessionTypeImage", true},
        {"Appearance", "UseWindowsFont", false},
        {"Appearance", "FontName", "MS Shell Dlg"},
        {"Appearance", "FontSize", 8},
        {"Appearance", "ColorScheme", "QVOR default"},
        {"LogPreferences", "Active", true},
        {"LogPreferences", "TimeActive", true},
        {"LogPreferences", "TimeValue", 7},
        {"LogPreferences", "CountActive", false},
        {"LogPreferences", "CountValue", 1},
        {"IMPreferences", "ShowDate", true},
        {"IMPreferences", "ShowTime", true},
        {"ChatPreferences", "PopupNotify", false},
        {"ChatPreferences", "BringToFront", false},
        {"ChatPreferences", "SaveSessions", true},
        {"IMChatPreferences", "LongDateFmt", false},
        {"IMChatPreferences", "SaveSessionsTo", ""},
        {"IMChatPreferences", "DeleteSessionsAfterNDays", 7},
        {"IMChatPreferences", "HowToSendText", 0},
        {"IMChatPreferences", "HowToDockIMs", "N"},
        {"GeneralPreferences", "MinimizeToTray", true},
        {"GeneralPreferences", "StayOnTop", false},
        {"PresenceToolbarPreferences", "Show", true},
        {"PresenceToolbarPreferences", "ActiveSet", 0},
        {"PresenceToolbarPreferences", "Buttons", ""},
        {"PresenceToolbarPreferences", "ButtonAppearance", 0},
        {"AgentOperatorPreferences", "UserIsNAWhenBusyAsAgentOperator", false},
        {"AgentOperatorPreferences", "ACDWrapUpTime", 30},
        {"AgentOperatorPreferences", "NotAvailableOnUserPresences", ""},
        {"SoundsPreferences\\IncomingCall", "Active", true},
        {"SoundsPreferences\\IncomingCall", "Name", ""},
        {"SoundsPreferences\\IncomingCall", "Repeat", 0},
        {"SoundsPreferences\\VoiceMail", "Active", false},
        {"CallsPreferences", "RestoreApplicationOnIncomingCall", false},
        {"Softphone", "PreferredCodec", "G711u"},
        {"Softphone", "AEC", true},
    };
    // Each read passes a fallback that differs from the expected value, so an absent value fails
    // instead of passing by accident. For TimeValue the expected 7 is read with fallback 8, for
    // AEC the expected true with fallback false.
    for (const auto& e : expected)
    {
        SCOPED_TRACE(std::string(e.key) + "/" + e.name);
        if (e.value.typeId() == QMetaType::Bool)
            EXPECT_EQ(FStorage->ReadKeyBool(e.key, e.name, !e.value.toBool()), e.value.toBool());
        else if (e.value.typeId() == QMetaType::Int)
            EXPECT_EQ(FStorage->ReadKeyInteger(e.key, e.name, e.value.toInt() + 1),
                      e.value.toInt());
        else
            EXPECT_EQ(String(e.key, e.name), e.value.toString());
    }
}

// The rows take values just below, far above and inside the ranges. CountValue appears twice: -3
// is raised to 1, while 500 stays 500 because that value has a lower bound only.
TEST_F(TUserPreferencesTest, IntegersAreClampedWhenRead)
{
    const struct
    {
        const char* key;
        const char* name;
        int stored;
        int expected;
        std::function<int(const TUserPreferences&)> read;
    } cases[] = {
        {"UserPresence", "BeRightBackTimeout", 0, 1,
         [](auto& p) { return p.PresenceView().BeRightBackTimeout; }},
        {"UserPresence", "NotAvailableTimeout", 20000, 10000,
         [](auto& p) { return p.PresenceView().NotAvailableTimeout; }},
        {"UserPresence", "UserWrapUpTime", -5, 0,
         [](auto& p) { return p.PresenceView().UserWrapUpTime; }},
        {"AgentOperatorPreferences", "ACDWrapUpTime", 10001, 10000,
         [](auto& p) { return p.AgentOperator().ACDWrapUpTime; }},
        {"IMChatPreferences", "DeleteSessionsAfterNDays", -1, 0,
         [](auto& p) { return p.IMChat().DeleteSessionsAfterNDays; }},
        {"LogPreferences", "TimeValue", 0, 1, [](auto& p) { return p.Log().TimeValue; }},
        {"LogPreferences", "CountValue", -3, 1, [](auto& p) { return p.Log().CountValue; }},
        {"LogPreferences", "CountValue", 500, 500, [](auto& p) { return p.Log().CountValue; }},
    };
    // Rows share the storage, so earlier values remain stored, but each row reads just the member
    // it seeded. TimeActive is never stored here and keeps its default of true; otherwise the rule
    // for both log limits off would replace TimeValue with 7 and hide the clamping to 1.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FStorage->WriteKeyInteger(c.key, c.name, c.stored);
        TUserPreferences preferences;
        preferences.LoadSettings(Storage());
        EXPECT_EQ(c.read(preferences), c.expected);
    }
}

// The stored 30 days lose to the fixed 7 when neither limit is on, since the age limit was off and
// its number is not taken over.
TEST_F(TUserPreferencesTest, BothLogLimitsOffReadAsASevenDayAgeLimit)
{
    FStorage->WriteKeyBool("LogPreferences", "TimeActive", false);
    FStorage->WriteKeyInteger("LogPreferences", "TimeValue", 30);
    FStorage->WriteKeyBool("LogPreferences", "CountActive", false);
    TUserPreferences preferences;
    preferences.LoadSettings(Storage());
    EXPECT_TRUE(preferences.Log().TimeActive);
    EXPECT_EQ(preferences.Log().TimeValue, 7);

    // With the count limit on, the age limit may stay off and the stored 30 is read again. This
    // also shows that the first load corrected the values in memory only and did not write the 7
    // back.
    FStorage->WriteKeyBool("LogPreferences", "CountActive", true);
    preferences.LoadSettings(Storage());
    EXPECT_FALSE(preferences.Log().TimeActive);
    EXPECT_EQ(preferences.Log().TimeValue, 30);
}

// Covers both directions of the inverted storage. Reading "%At Lunch%" gives the full toolbar set
// minus that one bit, and an empty text hides nothing.
TEST_F(TUserPreferencesTest, ToolbarButtonsListTheHiddenPresences)
{
    const TClientPresenceSet all = PresenceToolbarPresences();
    const TClientPresenceSet atLunch = PresenceBit(Client_AtLunch);
    const struct
    {
        const char* stored;
        TClientPresenceSet shown;
    } cases[] = {
        {"%At Lunch%", static_cast<TClientPresenceSet>(all & ~atLunch)},
        {"", all},
        {"Logged Out", all}, // not a toolbar presence: nothing to hide
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        FStorage->WriteKeyString("PresenceToolbarPreferences", "Buttons", c.stored);
        TUserPreferences preferences;
        preferences.LoadSettings(Storage());
        EXPECT_EQ(preferences.PresenceToolbar().ShownButtons, c.shown);
    }
    // Pins the size of the toolbar set. Adding or removing a toolbar presence fails here, a
    // reminder that stored texts name the hidden ones: a newly added presence is shown to users
    // whose stored text does not list it.
    EXPECT_EQ(__builtin_popcount(all), 8);

    // The reverse direction: one bit missing from the shown set is stored as that one presence, in
    // the same text form the first row reads.
    TUserPreferences preferences;
    preferences.PresenceToolbar().ShownButtons = static_cast<TClientPresenceSet>(all & ~atLunch);
    preferences.SaveSettings(Storage());
    EXPECT_EQ(String("PresenceToolbarPreferences", "Buttons"), "%At Lunch%");
}

TEST_F(TUserPreferencesTest, CodecTextIsComparedExactlyAndColorSchemeIgnoringCase)
{
    const struct
    {
        const char* codec;
        TSoftphoneCodec expectedCodec;
        const char* scheme;
        int expectedScheme;
    } cases[] = {
        {"G729A", scG729A, "windows", COLOR_SCHEME_WINDOWS},
        {"g729a", scG711u, "WINDOWS", COLOR_SCHEME_WINDOWS},
        {"G729AB", scG729AB, "qvor DEFAULT", COLOR_SCHEME_QVOR_DEFAULT},
        {"G711A", scG711A, "Solarized", COLOR_SCHEME_QVOR_DEFAULT},
    };
    // A new object per row makes the fallback the default and not the value of the row before. The
    // second row's "g729a" therefore gives scG711u although the first row had loaded scG729A, and
    // "Solarized" gives the default scheme.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.codec);
        FStorage->WriteKeyString("Softphone", "PreferredCodec", c.codec);
        FStorage->WriteKeyString("Appearance", "ColorScheme", c.scheme);
        TUserPreferences preferences;
        preferences.LoadSettings(Storage());
        EXPECT_EQ(preferences.Softphone().PreferredCodec, c.expectedCodec);
        EXPECT_EQ(preferences.GeneralAppearance().ColorScheme, c.expectedScheme);
    }
    // Writing uses the scheme's own spelling, whatever case was read before.
    TUserPreferences preferences;
    preferences.GeneralAppearance().ColorScheme = COLOR_SCHEME_WINDOWS;
    preferences.SaveSettings(Storage());
    EXPECT_EQ(String("Appearance", "ColorScheme"), "Windows");
}

TEST_F(TUserPreferencesTest, NamesOutsideTheirListsAreAssertionFailures)
{
    EXPECT_EQ(CodecToStr(scG711u), "G711u");
    EXPECT_EQ(CodecToStr(scG711A), "G711A");
    EXPECT_EQ(CodecToStr(scG729A), "G729A");
    EXPECT_EQ(CodecToStr(scG729AB), "G729AB");
    EXPECT_EQ(SoundSectionName(uskIncomingIntCall), "IncomingIntCall");
    // 4 is the first value past scG729AB. The enumeration has int as its fixed underlying type, so
    // the cast is well defined and the value reaches the function unchanged.
    ExpectAssertion([] { CodecToStr(static_cast<TSoftphoneCodec>(4)); }, "UserPreferences");
    // 8 and -1 lie directly outside the valid range 0..7, one on each side.
    ExpectAssertion([] { SoundSectionName(8); }, "UserPreferences");
    ExpectAssertion([] { SoundSectionName(-1); }, "UserPreferences");
}

TEST_F(TUserPreferencesTest, IMChatIgnoresUnknownSendAndDockValues)
{
    FStorage->WriteKeyInteger("IMChatPreferences", "HowToSendText", 1);
    FStorage->WriteKeyString("IMChatPreferences", "HowToDockIMs", "A");
    TUserPreferences preferences;
    preferences.LoadSettings(Storage());
    EXPECT_EQ(preferences.IMChat().HowToSendText, stkCtrlEnterSends);
    EXPECT_EQ(preferences.IMChat().HowToDockIMs, dimAlways);

    // The same object is loaded again while it holds the values 1 and "A" from the first load.
    // Because Load sets the defaults first, the unknown 2 and the lower-case "a" end at the
    // defaults and not at those earlier values.
    FStorage->WriteKeyInteger("IMChatPreferences", "HowToSendText", 2);
    FStorage->WriteKeyString("IMChatPreferences", "HowToDockIMs", "a");
    preferences.LoadSettings(Storage());
    EXPECT_EQ(preferences.IMChat().HowToSendText, stkEnterSends);
    EXPECT_EQ(preferences.IMChat().HowToDockIMs, dimNotAlways);
}

// The new order follows the sequence of the items in HeaderOrder, not their numbers: Duration=2
// stays ahead of Address=1. The widths are rearranged to that sequence, so Duration=60 moves
// before Address=200. Service joins the order without a width. Sort column 1 with ascending off
// becomes "Duration=0", Duration being the second item.
TEST_F(TUserPreferencesTest, Version1CallLogColumnsGetTheirNamedForm)
{
    FStorage->WriteKeyInteger("", "Version", 1);
    FStorage->WriteKeyString("LogView", "HeaderWidths", "Date=120,Address=200,Duration=60");
    FStorage->WriteKeyString("LogView", "HeaderOrder", "Date=0,Duration=2,Address=1");
    FStorage->WriteKeyInteger("LogView", "SortColumn", 1);
    FStorage->WriteKeyBool("LogView", "SortAscending", false);
    TUserPreferences preferences;
    preferences.LoadSettings(Storage());

    EXPECT_EQ(String("LogView", "ColumnsOrder"), "Date,Duration,Service,Address");
    EXPECT_EQ(String("LogView", "ColumnWidth"), "Date=120,Duration=60,Address=200");
    EXPECT_EQ(String("LogView", "SortColumn"), "Duration=0");
    // The old header values and the separate sort direction are removed, unlike the old values of
    // the other upgrade steps. SortColumn keeps its name but changes from a number to text, so the
    // next test checks that a text already there survives.
    EXPECT_FALSE(Exists("LogView", "HeaderOrder"));
    EXPECT_FALSE(Exists("LogView", "HeaderWidths"));
    EXPECT_FALSE(Exists("LogView", "SortAscending"));
    // Version 1 has its sounds already.
    EXPECT_FALSE(Exists("SoundsPreferences\\IM", "Active"));
}

TEST_F(TUserPreferencesTest, CallLogMigrationKeepsANamedSortColumnAndDropsDamagedItems)
{
    const struct
    {
        const char* storedSort; // nullptr: none stored
        const char* expectedSort;
    } cases[] = {{"From=1", "From=1"}, {nullptr, "Date=0"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expectedSort);
        FStorage->WriteKeyInteger("", "Version", 1);
        // Clears what the row before left; without it the second row would find "From=1" and never
        // reach the fallback "Date=0".
        FStorage->DeleteKeyValue("LogView", "SortColumn");
        if (c.storedSort != nullptr)
            FStorage->WriteKeyString("LogView", "SortColumn", c.storedSort);
        // Both header values must be seeded again for each row because the upgrade deletes them.
        FStorage->WriteKeyString("LogView", "HeaderWidths", "Date=120,From=90");
        // Bad=7 and Worse=x are dropped without spoiling their neighbours. From stays first
        // despite its number 1, since the sequence in the text decides.
        FStorage->WriteKeyString("LogView", "HeaderOrder", "From=1,Bad=7,Worse=x,Date=0");
        TUserPreferences preferences;
        preferences.LoadSettings(Storage());
        EXPECT_EQ(String("LogView", "ColumnsOrder"), "From,Date");
        EXPECT_EQ(String("LogView", "ColumnWidth"), "From=90,Date=120");
        EXPECT_EQ(String("LogView", "SortColumn"), c.expectedSort);
    }
}

// No version is stored, which counts as 0. Chat and instant messages share one tone file but have
// separate switches: only the chat switch is seeded, so both sounds get the file name and only the
// chat message sound becomes active. The result has to be in memory after a single LoadSettings.
TEST_F(TUserPreferencesTest, Version0TonesBecomeSounds)
{
    FStorage->WriteKeyBool("ChatPreferences", "PlayTone", true);
    FStorage->WriteKeyString("IMChatPreferences", "ToneFileName", "/sounds/tone.wav");
    TUserPreferences preferences;
    preferences.LoadSettings(Storage());

    const TUserSounds& sounds = preferences.Sounds().Sounds;
    EXPECT_TRUE(sounds.GetItem(uskChatMessage).Active);
    EXPECT_EQ(sounds.GetItem(uskChatMessage).FileName, "/sounds/tone.wav");
    EXPECT_FALSE(sounds.GetItem(uskIM).Active);
    EXPECT_EQ(sounds.GetItem(uskIM).FileName, "/sounds/tone.wav");
    // The default of a sound the upgrade does not concern must survive it.
    EXPECT_TRUE(sounds.GetItem(uskIncomingCall).Active);
    EXPECT_TRUE(Exists("ChatPreferences", "PlayTone"));
    EXPECT_TRUE(Exists("IMChatPreferences", "ToneFileName"));
}

TEST_F(TUserPreferencesTest, BelowVersion3TheChatPlacementIsCopiedForInstantMessages)
{
    FStorage->WriteKeyString("ChatView", "Placement", "10,20,300,400");
    // Version 2 lies just below the limit and gets the copy, version 3 does not.
    for (int version : {2, 3})
    {
        SCOPED_TRACE(version);
        FStorage->WriteKeyInteger("", "Version", version);
        // Removes the copy made in the pass for version 2; otherwise it would still be there in
        // the pass for version 3.
        FStorage->DeleteKeyValue("ChatView", "IMPlacement");
        TUserPreferences preferences;
        preferences.LoadSettings(Storage());
        EXPECT_EQ(String("ChatView", "IMPlacement"), version == 2 ? "10,20,300,400" : "<missing>");
        EXPECT_EQ(String("ChatView", "Placement"), "10,20,300,400");
        // Both versions are past the column upgrade, so that step must not have run.
        EXPECT_FALSE(Exists("LogView", "ColumnsOrder"));
    }
}

TEST_F(TUserPreferencesTest, SoftphoneLoadKeepsWhatIsNotStored)
{
    // Only AEC is stored, with the opposite of its default true. The codec set below also differs
    // from its default, so a reset inside Load would show as scG711u.
    FStorage->WriteKeyBool("Softphone", "AEC", false);
    TSoftphonePreferences softphone;
    softphone.PreferredCodec = scG729AB;
    softphone.Load(Storage());
    EXPECT_EQ(softphone.PreferredCodec, scG729AB);
    EXPECT_FALSE(softphone.AEC);

    // The other sections start from their defaults.
    TGeneralPreferences general;
    general.StayOnTop = true;
    general.Load(Storage());
    EXPECT_FALSE(general.StayOnTop);
}

// The codec and AEC of b both differ from the defaults a holds, so equality after Assign shows
// that both were copied. The general section stands for those without an Assign of their own.
TEST_F(TUserPreferencesTest, OnlyTheSoftphoneSectionAssignsAndCompares)
{
    TSoftphonePreferences a, b;
    b.PreferredCodec = scG729A;
    b.AEC = false;
    EXPECT_FALSE(a.IsEqual(b));
    a.Assign(b);
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_EQ(a.PreferredCodec, scG729A);
    EXPECT_FALSE(a.AEC);

    TGeneralPreferences general;
    EXPECT_FALSE(a.IsEqual(general));
    ExpectAssertion([&] { a.Assign(general); }, "UserPreferences");
    // A refused Assign must leave the target as it was.
    EXPECT_EQ(a.PreferredCodec, scG729A);
    // Raised by the base class, as the module name shows, because this section does not override
    // Assign.
    ExpectAssertion([&] { general.Assign(a); }, "AbstractPreferences");
}

// The source marks role 0 as allowed, role 1 as allowed and fixed, and role 2 as neither. AsUser,
// AsOperator and AsAdmin are the stored switches of roles 0, 1 and 2.
TEST_F(TUserPreferencesTest, DefaultUserModeChoosesOnlyAllowedRoles)
{
    TUserModeContainer current;
    current.SetRoleAllowed(0, true);
    current.SetRoleAllowed(1, true);
    current.SetRoleFixed(1, true); // hunt groups only
    current.SetRoleProfileName(0, "Users");
    TUserPreferences preferences;
    // Has to be set before the load, since the section starts from the source's roles. The lambda
    // refers to the local container, which is declared before the preferences and so outlives
    // them.
    preferences.SetUserModeSource([&] { return current; });

    // Each stored switch goes against the source: the operator role is switched off though it is
    // fixed, the admin role on though it is not allowed. Only the user role can follow its switch.
    FStorage->WriteKeyBool("DefaultUserMode", "AsUser", false);
    FStorage->WriteKeyBool("DefaultUserMode", "AsOperator", false);
    FStorage->WriteKeyBool("DefaultUserMode", "AsAdmin", true);
    FStorage->WriteKeyString("DefaultUserMode", "Location", "Office");
    preferences.LoadSettings(Storage());
    const TUserModeContainer& mode = preferences.DefaultUserMode().UserMode;
    EXPECT_FALSE(mode.IsRoleActive(0));
    EXPECT_TRUE(mode.IsRoleActive(1));  // fixed stays chosen
    EXPECT_FALSE(mode.IsRoleActive(2)); // not allowed
    // The profile name is not among the stored values; it comes from the source.
    EXPECT_EQ(mode.RoleProfileName(0), "Users");
    EXPECT_EQ(preferences.DefaultUserMode().Location, "Office");

    // With the section gone the defaults apply: the user role is chosen although the source never
    // made it active, and the "Office" of the earlier load does not linger.
    FStorage->DeleteKey("DefaultUserMode");
    preferences.LoadSettings(Storage());
    EXPECT_TRUE(preferences.DefaultUserMode().UserMode.IsRoleActive(0));
    EXPECT_TRUE(preferences.DefaultUserMode().Location.isEmpty());
    preferences.SaveSettings(Storage());
    EXPECT_TRUE(FStorage->ReadKeyBool("DefaultUserMode", "AsUser", false));
    EXPECT_TRUE(FStorage->ReadKeyBool("DefaultUserMode", "AsOperator", false));
    EXPECT_FALSE(FStorage->ReadKeyBool("DefaultUserMode", "AsAdmin", true));
}

TEST_F(TUserPreferencesTest, SavedValuesComeBack)
{
    // The values set here differ from their defaults, so one lost in saving or loading would show
    // up in the second object. That object shares nothing with the first but the storage.
    TUserPreferences saved;
    saved.General().MinimizeToTray = false;
    saved.General().StayOnTop = true;
    saved.AgentOperator().NotAvailableOnUserPresences =
        PresenceBit(Client_Busy) | PresenceBit(Client_AtLunch);
    saved.IMChat().Chat.PopupNotify = true;
    saved.IMChat().SaveSessionsTo = "/home/u/chats";
    saved.Sounds().Sounds.GetItem(uskFailure).FileName = "/s/fail.wav";
    saved.Sounds().Sounds.GetItem(uskFailure).RepeatSeconds = 15;
    saved.Softphone().PreferredCodec = scG711A;
    saved.SaveSettings(Storage());

    TUserPreferences loaded;
    loaded.LoadSettings(Storage());
    EXPECT_FALSE(loaded.General().MinimizeToTray);
    EXPECT_TRUE(loaded.General().StayOnTop);
    EXPECT_EQ(loaded.AgentOperator().NotAvailableOnUserPresences,
              saved.AgentOperator().NotAvailableOnUserPresences);
    EXPECT_EQ(loaded.IMChat().Chat, saved.IMChat().Chat);
    // The two message records have the same fields under different keys; the change to the chat
    // record must not appear in this one.
    EXPECT_EQ(loaded.IMChat().IM, TIMChatRecord());
    EXPECT_EQ(loaded.IMChat().SaveSessionsTo, "/home/u/chats");
    EXPECT_EQ(loaded.Sounds().Sounds, saved.Sounds().Sounds);
    EXPECT_TRUE(loaded.Softphone().IsEqual(saved.Softphone()));
}

// The save at exit writes back every preference; only the ones that changed
// reach the registry. A save that changes nothing writes no key of either
// hive (the key files keep their times: the registry moves a key file's time
// on every write, even of the value it holds), and a changed preference is
// in its key's file in both.
TEST_F(TUserPreferencesTest, ASaveWritesOnlyThePreferencesThatChanged)
{
    // Each call builds a new storage over the same path in both hives, so a second one stands for
    // a later run of the program.
    const auto storage = [this] {
        return CreateMirroredRegistryStorage(HKEY_CURRENT_USER, FBase, HKEY_LOCAL_MACHINE, FBase);
    };
    {
        // The first log-on writes every preference.
        std::unique_ptr<TAbstractStorage> first = storage();
        TUserPreferences preferences;
        preferences.LoadSettings(*first);
        preferences.SaveSettings(*first);
    }
    const TKeyFileTimes hives[] = {{"QV_REGISTRY_HKCU", FBase}, {"QV_REGISTRY_HKLM", FBase}};
    for (const TKeyFileTimes& hive : hives)
    {
        // Proves that the time check notices the first save in both hives. Without it the
        // comparisons with an empty list below could pass just because nothing is ever detected.
        ASSERT_FALSE(hive.Moved().empty());
        // Starts a new baseline, so that the writes of the first save are not counted again below.
        hive.SetBack();
    }

    // A later log-on's storage and preferences, saved as they were loaded.
    std::unique_ptr<TAbstractStorage> later = storage();
    TUserPreferences preferences;
    preferences.LoadSettings(*later);
    preferences.SaveSettings(*later);
    // Checked after the load as well as the save, so a load that wrote something would fail here
    // too.
    for (const TKeyFileTimes& hive : hives)
        EXPECT_EQ(hive.Moved(), std::vector<std::string>());

    // The loaded value is the default false, so this is a real change. A single changed member
    // makes its section's key the only one to move; even the version at the top is not written
    // again.
    preferences.General().StayOnTop = true;
    preferences.SaveSettings(*later);
    for (const TKeyFileTimes& hive : hives)
    {
        EXPECT_EQ(hive.Moved(), std::vector<std::string>{"generalpreferences"});
        EXPECT_NE(hive.FileText(QStringLiteral("generalpreferences")).find("value StayOnTop 4 01000000\n"),
                  std::string::npos);
    }
}
} // namespace
