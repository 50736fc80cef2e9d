/*
 * Holds the user's preferences as groups, each of which loads and saves its own section of a
 * settings storage. A group's Load passes its current members as fallbacks, in nearly all groups
 * after setting them to defaults, so a missing or wrongly typed value leaves the fallback in
 * place. TUserPreferences creates the groups, hands them to its base class and keeps typed
 * pointers to them. Upgrade rewrites older stored layouts according to the stored version; it
 * changes the storage and not the members, so it has to run before the load that should see the
 * result. The storage's current section is shared state that each Load, Save and upgrade step sets
 * for itself.
 */
#include "UserPreferences.h"

#include "AssertionFailed.h"
#include "QVUserColorScheme.h"
#include "QVUserResourcesLocal.h"
#include "SettingsContainer.h"
#include "Tools.h"

#include <QStringList>

#include <algorithm>

namespace
{
// Passed to the assertions below as the place they report.
constexpr const char* UserPreferencesModule = "UserPreferences";

// Index into RoleValueNames, the role SetDefaults always selects.
constexpr int UserRole = 0;

// Role values of the default-mode section, by role index.
const char* const RoleValueNames[TUserModeContainer::RoleCount] = {"AsUser", "AsOperator",
                                                                   "AsAdmin"};

// Indexed by sound kind, so the order must follow the usk constants. The texts are stored section
// names: changing one cuts off the sounds already saved under it.
const char* const SoundSectionNames[TUserSounds::Count] = {
    "IM",         "ChatMessage", "Chat",      "IncomingCall", "IncomingIntCall",
    "CallOnHold", "Failure",     "VoiceMail",
};

// Indexed by TSoftphoneCodec, so the order must follow that enumeration. The texts are what the
// storage holds, which makes them part of the stored format.
const char* const CodecNames[] = {"G711u", "G711A", "G729A", "G729AB"};
constexpr int CodecCount = static_cast<int>(sizeof(CodecNames) / sizeof(CodecNames[0]));

// The fallback passes through the clamp as well. With the range 1 to 10000 a stored 0 gives 1 and
// a stored 20000 gives 10000. low must not exceed high, or std::clamp is undefined.
int ReadClamped(TAbstractStorage& storage, const QString& name, int current, int low, int high)
{
    return std::clamp(storage.ReadInteger(name, current), low, high);
}

// Sets a lower limit only; a stored -5 with a low of 1 gives 1, while large values pass unchanged.
int ReadAtLeast(TAbstractStorage& storage, const QString& name, int current, int low)
{
    return std::max(storage.ReadInteger(name, current), low);
}

// The values already in the record are the fallbacks, so the caller puts in the defaults first.
// The storage is left in the given section, and a caller that goes on reading elsewhere must set
// its own.
void LoadIMChatRecord(TAbstractStorage& storage, const QString& section, TIMChatRecord& record)
{
    storage.SetSection(section);
    record.ShowDate = storage.ReadBool(QStringLiteral("ShowDate"), record.ShowDate);
    record.ShowTime = storage.ReadBool(QStringLiteral("ShowTime"), record.ShowTime);
    record.PopupNotify = storage.ReadBool(QStringLiteral("PopupNotify"), record.PopupNotify);
    record.BringToFront = storage.ReadBool(QStringLiteral("BringToFront"), record.BringToFront);
    record.SaveSessions = storage.ReadBool(QStringLiteral("SaveSessions"), record.SaveSessions);
}

// Uses the same value names as LoadIMChatRecord; the two have to change together. It also leaves
// the storage in the given section.
void SaveIMChatRecord(TAbstractStorage& storage, const QString& section,
                      const TIMChatRecord& record)
{
    storage.SetSection(section);
    storage.WriteBool(QStringLiteral("ShowDate"), record.ShowDate);
    storage.WriteBool(QStringLiteral("ShowTime"), record.ShowTime);
    storage.WriteBool(QStringLiteral("PopupNotify"), record.PopupNotify);
    storage.WriteBool(QStringLiteral("BringToFront"), record.BringToFront);
    storage.WriteBool(QStringLiteral("SaveSessions"), record.SaveSessions);
}

// "name=value": the text before the first "=" and the text after it; an
// item without "=" has neither.
struct TNameValue
{
    QString Name;
    QString Value;
};

// Only the first "=" separates: "a=b=c" gives the name "a" and the value "b=c".
TNameValue SplitNameValue(const QString& item)
{
    const int separator = item.indexOf(QLatin1Char('='));
    if (separator < 0)
        return {};
    return {item.left(separator), item.mid(separator + 1)};
}

// Version 0 kept one tone per chat and instant-message record.
void UpgradeTones(TAbstractStorage& storage)
{
    // Maps each old record section to the sound kind that takes over its tone.
    const struct
    {
        const char* oldSection;
        int kind;
    } pairs[] = {{"ChatPreferences", uskChatMessage}, {"IMPreferences", uskIM}};
    for (const auto& pair : pairs)
    {
        storage.SetSection(QLatin1String(pair.oldSection));
        const bool playTone = storage.ReadBool(QStringLiteral("PlayTone"), false);
        // The switch for the tone lies in the record's own section, but the file name lies in the
        // section both records share, so both sounds receive the same file name.
        storage.SetSection(QStringLiteral("IMChatPreferences"));
        const QString toneFileName = storage.ReadString(QStringLiteral("ToneFileName"), QString());
        // SetSection also drops the section the pass before opened, which is why this loop needs
        // no CloseSection.
        storage.SetSection(QStringLiteral("SoundsPreferences"));
        storage.OpenSection(SoundSectionName(pair.kind));
        // Written even when nothing was stored before, as false with an empty name.
        storage.WriteBool(QStringLiteral("Active"), playTone);
        storage.WriteString(QStringLiteral("Name"), toneFileName);
    }
}

// Before version 2 the call log kept its columns by position: "HeaderOrder"
// (column name = index into "HeaderWidths"), "HeaderWidths" (column name =
// width), an integer "SortColumn" and "SortAscending".
void UpgradeCallLogColumns(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("LogView"));
    const QStringList headerOrder =
        CommaTextToStrings(storage.ReadString(QStringLiteral("HeaderOrder"), QString()));
    const QStringList headerWidths =
        CommaTextToStrings(storage.ReadString(QStringLiteral("HeaderWidths"), QString()));
    // An integer read of a string gives the fallback, so -1 means either that nothing is stored or
    // that the value already has the named form.
    const int oldSortColumn = storage.ReadInteger(QStringLiteral("SortColumn"), -1);
    QString sortColumn;
    bool ascending = true;
    if (oldSortColumn < 0)
    {
        // Already the named form (or nothing stored).
        sortColumn = storage.ReadString(QStringLiteral("SortColumn"), QString());
        if (sortColumn.isEmpty())
            sortColumn = QStringLiteral("Date=0");
    }
    else
        ascending = storage.ReadBool(QStringLiteral("SortAscending"), true);

    QStringList columnsOrder;
    QStringList columnWidths;
    // Example: HeaderOrder "Date=1,Address=0", HeaderWidths "Address=120,Date=80", sort column 1,
    // ascending. Position 0 takes width item 1, Date=80; position 1 takes item 0, Address=120. The
    // results are the order "Date,Service,Address", the widths "Date=80,Address=120" and the sort
    // column "Address=1".
    for (int position = 0; position < headerOrder.size(); ++position)
    {
        const TNameValue order = SplitNameValue(headerOrder[position]);
        bool isNumber = false;
        // An item without "=" has an empty value, which does not convert either, so it is dropped
        // by the same test.
        const int index = order.Value.toInt(&isNumber);
        // A damaged item names no column; it is dropped instead of failing
        // the whole load.
        if (!isNumber || index < 0 || index >= headerWidths.size())
            continue;
        const TNameValue column = SplitNameValue(headerWidths[index]);
        // The old layout has no Service column; it is put directly before the address column,
        // whatever the case of the stored name, and gets no width entry.
        if (column.Name.toUpper() == QLatin1String("ADDRESS"))
            columnsOrder << QStringLiteral("Service");
        columnsOrder << column.Name;
        columnWidths << column.Name + QLatin1Char('=') + column.Value;
        // The old sort column counts positions in HeaderOrder, not indexes into HeaderWidths,
        // hence the comparison with position.
        if (position == oldSortColumn)
            sortColumn =
                order.Name + QLatin1Char('=') + (ascending ? QLatin1Char('1') : QLatin1Char('0'));
    }

    storage.WriteString(QStringLiteral("ColumnsOrder"), columnsOrder.join(QLatin1Char(',')));
    // The old values go once their content has been carried over. A second run would find no
    // HeaderOrder and write an empty ColumnsOrder, so this step relies on the version check in
    // Upgrade.
    storage.DeleteValue(QStringLiteral("HeaderOrder"));
    storage.WriteString(QStringLiteral("ColumnWidth"), columnWidths.join(QLatin1Char(',')));
    storage.DeleteValue(QStringLiteral("HeaderWidths"));
    // The name stays but the type changes from integer to string, which is what the integer read
    // above tells apart.
    storage.WriteString(QStringLiteral("SortColumn"), sortColumn);
    storage.DeleteValue(QStringLiteral("SortAscending"));
}

// From version 3 the instant-message window keeps a placement of its own.
void UpgradeChatPlacement(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("ChatView"));
    // The old placement is copied, not moved, so "Placement" stays stored. Without one, an empty
    // text is written.
    storage.WriteString(QStringLiteral("IMPlacement"),
                        storage.ReadString(QStringLiteral("Placement"), QString()));
}
} // namespace

// ---- "UserPresence" -------------------------------------------------------------

TPresenceViewPreferences::TPresenceViewPreferences()
{
    // Gives a group usable values before, or without, any Load; the other constructors do the
    // same.
    SetDefaults();
}

void TPresenceViewPreferences::SetDefaults()
{
    BeRightBackTimeoutActive = true;
    BeRightBackTimeout = 5;
    NotAvailableTimeoutActive = true;
    NotAvailableTimeout = 10;
    UserWrapUpTime = 0;
}

void TPresenceViewPreferences::Load(TAbstractStorage& storage)
{
    // Comes before the reads because the members serve as fallbacks; without it a value missing
    // from the storage would keep what an earlier Load left.
    SetDefaults();
    storage.SetSection(QStringLiteral("UserPresence"));
    BeRightBackTimeoutActive =
        storage.ReadBool(QStringLiteral("BeRightBackTimeoutActive"), BeRightBackTimeoutActive);
    // The two timeouts cannot go below 1, whereas the wrap-up time further down may be 0.
    BeRightBackTimeout =
        ReadClamped(storage, QStringLiteral("BeRightBackTimeout"), BeRightBackTimeout, 1, 10000);
    NotAvailableTimeoutActive =
        storage.ReadBool(QStringLiteral("NotAvailableTimeoutActive"), NotAvailableTimeoutActive);
    NotAvailableTimeout =
        ReadClamped(storage, QStringLiteral("NotAvailableTimeout"), NotAvailableTimeout, 1, 10000);
    UserWrapUpTime =
        ReadClamped(storage, QStringLiteral("UserWrapUpTime"), UserWrapUpTime, 0, 10000);
}

void TPresenceViewPreferences::Save(TAbstractStorage& storage)
{
    // Members are written as they are, without the limits; these are applied on the next Load. The
    // value names must match those in Load.
    storage.SetSection(QStringLiteral("UserPresence"));
    storage.WriteBool(QStringLiteral("BeRightBackTimeoutActive"), BeRightBackTimeoutActive);
    storage.WriteInteger(QStringLiteral("BeRightBackTimeout"), BeRightBackTimeout);
    storage.WriteBool(QStringLiteral("NotAvailableTimeoutActive"), NotAvailableTimeoutActive);
    storage.WriteInteger(QStringLiteral("NotAvailableTimeout"), NotAvailableTimeout);
    storage.WriteInteger(QStringLiteral("UserWrapUpTime"), UserWrapUpTime);
}

// ---- "DefaultUserMode" ----------------------------------------------------------

TDefaultUserModePreferences::TDefaultUserModePreferences()
{
    SetDefaults();
}

// Nothing is fetched here. The constructor has already set the defaults without a source, so a
// source takes effect with the next SetDefaults or Load.
void TDefaultUserModePreferences::SetUserModeSource(TUserModeSource source)
{
    FUserModeSource = std::move(source);
}

void TDefaultUserModePreferences::SetDefaults()
{
    // Asks the source anew each time; without one, a freshly made container is the start.
    UserMode.Assign(FUserModeSource ? FUserModeSource() : TUserModeContainer());
    // Applied after the assignment, so the user role is selected whatever the source supplied.
    UserMode.SetRoleSelected(UserRole, true);
    Location.clear();
    UseDefaultOnLogon = false;
}

void TDefaultUserModePreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("DefaultUserMode"));
    UseDefaultOnLogon = storage.ReadBool(QStringLiteral("UseDefaultOnLogon"), UseDefaultOnLogon);
    // Each role falls back to its state from SetDefaults, so a storage without "AsUser" still
    // gives the user role, while a missing "AsOperator" or "AsAdmin" leaves what the source set.
    for (int role = 0; role < TUserModeContainer::RoleCount; ++role)
        UserMode.SetRoleSelected(role, storage.ReadBool(QLatin1String(RoleValueNames[role]),
                                                        UserMode.IsRoleActive(role)));
    Location = storage.ReadString(QStringLiteral("Location"), Location);
}

void TDefaultUserModePreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("DefaultUserMode"));
    storage.WriteBool(QStringLiteral("UseDefaultOnLogon"), UseDefaultOnLogon);
    // Every role is written, the unselected ones as false, so a role switched off does not return
    // through the fallback in Load.
    for (int role = 0; role < TUserModeContainer::RoleCount; ++role)
        storage.WriteBool(QLatin1String(RoleValueNames[role]), UserMode.IsRoleActive(role));
    storage.WriteString(QStringLiteral("Location"), Location);
}

// ---- "SessionAppearance" --------------------------------------------------------

TSessionAppearancePreferences::TSessionAppearancePreferences()
{
    SetDefaults();
}

void TSessionAppearancePreferences::SetDefaults()
{
    ShowCtrlButtons = false;
    ShowSessionTypeImage = true;
}

void TSessionAppearancePreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    // The section has to be set before the first read, since value names are looked up in the
    // storage's current section.
    storage.SetSection(QStringLiteral("SessionAppearance"));
    ShowCtrlButtons = storage.ReadBool(QStringLiteral("ShowCtrlButtons"), ShowCtrlButtons);
    ShowSessionTypeImage =
        storage.ReadBool(QStringLiteral("ShowSessionTypeImage"), ShowSessionTypeImage);
}

void TSessionAppearancePreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("SessionAppearance"));
    storage.WriteBool(QStringLiteral("ShowCtrlButtons"), ShowCtrlButtons);
    storage.WriteBool(QStringLiteral("ShowSessionTypeImage"), ShowSessionTypeImage);
}

// ---- "Appearance" ---------------------------------------------------------------

TGeneralAppearancePreferences::TGeneralAppearancePreferences()
{
    SetDefaults();
}

void TGeneralAppearancePreferences::SetDefaults()
{
    UseWindowsFont = false;
    // The default font's face as the program sets it at start.
    FontName = QStringLiteral("MS Shell Dlg");
    FontSize = 8;
    ColorScheme = COLOR_SCHEME_QVOR_DEFAULT;
}

void TGeneralAppearancePreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("Appearance"));
    UseWindowsFont = storage.ReadBool(QStringLiteral("UseWindowsFont"), UseWindowsFont);
    FontName = storage.ReadString(QStringLiteral("FontName"), FontName);
    FontSize = storage.ReadInteger(QStringLiteral("FontSize"), FontSize);
    // The scheme is stored by name, so a saved choice does not depend on its index. The default is
    // handed over twice: as the name to use when nothing is stored, and as the second argument of
    // the lookup.
    ColorScheme = ColorSchemeIndex(
        storage.ReadString(QStringLiteral("ColorScheme"), ColorSchemeName(ColorScheme)),
        ColorScheme);
}

void TGeneralAppearancePreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("Appearance"));
    storage.WriteBool(QStringLiteral("UseWindowsFont"), UseWindowsFont);
    storage.WriteString(QStringLiteral("FontName"), FontName);
    storage.WriteInteger(QStringLiteral("FontSize"), FontSize);
    // Turns the index back into the name that Load looks up.
    storage.WriteString(QStringLiteral("ColorScheme"), ColorSchemeName(ColorScheme));
}

// ---- "LogPreferences" -----------------------------------------------------------

TLogPreferences::TLogPreferences()
{
    SetDefaults();
}

void TLogPreferences::SetDefaults()
{
    Active = true;
    TimeActive = true;
    TimeValue = 7;
    CountActive = false;
    CountValue = 1;
}

void TLogPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("LogPreferences"));
    Active = storage.ReadBool(QStringLiteral("Active"), Active);
    TimeActive = storage.ReadBool(QStringLiteral("TimeActive"), TimeActive);
    // A stored 0 or negative number becomes 1; there is no upper limit.
    TimeValue = ReadAtLeast(storage, QStringLiteral("TimeValue"), TimeValue, 1);
    CountActive = storage.ReadBool(QStringLiteral("CountActive"), CountActive);
    CountValue = ReadAtLeast(storage, QStringLiteral("CountValue"), CountValue, 1);
    // At least one of the two limits is on after a Load. If both are stored as off, the time limit
    // is switched on with 7, even when another time value was stored: off, off and 30 give a time
    // limit of 7.
    if (!TimeActive && !CountActive)
    {
        TimeActive = true;
        TimeValue = 7;
    }
}

void TLogPreferences::Save(TAbstractStorage& storage)
{
    // Both limits off is saved as it stands; the correction happens in Load only.
    storage.SetSection(QStringLiteral("LogPreferences"));
    storage.WriteBool(QStringLiteral("Active"), Active);
    storage.WriteBool(QStringLiteral("TimeActive"), TimeActive);
    storage.WriteInteger(QStringLiteral("TimeValue"), TimeValue);
    storage.WriteBool(QStringLiteral("CountActive"), CountActive);
    storage.WriteInteger(QStringLiteral("CountValue"), CountValue);
}

// ---- "IMPreferences", "ChatPreferences", "IMChatPreferences" --------------------

TIMChatPreferences::TIMChatPreferences()
{
    SetDefaults();
}

void TIMChatPreferences::SetDefaults()
{
    // Fresh records bring back the initial values TIMChatRecord itself defines, for both kinds
    // alike.
    IM = TIMChatRecord();
    Chat = TIMChatRecord();
    LongDateFmt = false;
    SaveSessionsTo.clear();
    DeleteSessionsAfterNDays = 7;
    HowToSendText = stkEnterSends;
    HowToDockIMs = dimNotAlways;
}

void TIMChatPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    // The records have sections of their own, and the helper leaves the storage in them; the
    // shared values need the SetSection that follows both calls.
    LoadIMChatRecord(storage, QStringLiteral("IMPreferences"), IM);
    LoadIMChatRecord(storage, QStringLiteral("ChatPreferences"), Chat);
    storage.SetSection(QStringLiteral("IMChatPreferences"));
    LongDateFmt = storage.ReadBool(QStringLiteral("LongDateFmt"), LongDateFmt);
    SaveSessionsTo = storage.ReadString(QStringLiteral("SaveSessionsTo"), SaveSessionsTo);
    // Zero is a permitted value here, unlike the timeouts in the presence group.
    DeleteSessionsAfterNDays = ReadClamped(storage, QStringLiteral("DeleteSessionsAfterNDays"),
                                           DeleteSessionsAfterNDays, 0, 10000);
    // Read as a plain integer and converted only if it equals one of the two known keys; another
    // number leaves the default and never becomes an enumeration value.
    const int sendText = storage.ReadInteger(QStringLiteral("HowToSendText"), HowToSendText);
    if (sendText == stkEnterSends || sendText == stkCtrlEnterSends)
        HowToSendText = static_cast<TSendTextKey>(sendText);
    // The empty fallback matches neither letter, so a missing or unknown text keeps the default.
    // The comparison is case-sensitive: "a" is not "A".
    const QString dock = storage.ReadString(QStringLiteral("HowToDockIMs"), QString());
    if (dock == QLatin1String("A"))
        HowToDockIMs = dimAlways;
    else if (dock == QLatin1String("N"))
        HowToDockIMs = dimNotAlways;
}

void TIMChatPreferences::Save(TAbstractStorage& storage)
{
    SaveIMChatRecord(storage, QStringLiteral("IMPreferences"), IM);
    SaveIMChatRecord(storage, QStringLiteral("ChatPreferences"), Chat);
    // Needed after the two record saves, which leave the storage in the chat record's section.
    storage.SetSection(QStringLiteral("IMChatPreferences"));
    storage.WriteBool(QStringLiteral("LongDateFmt"), LongDateFmt);
    storage.WriteString(QStringLiteral("SaveSessionsTo"), SaveSessionsTo);
    storage.WriteInteger(QStringLiteral("DeleteSessionsAfterNDays"), DeleteSessionsAfterNDays);
    storage.WriteInteger(QStringLiteral("HowToSendText"), HowToSendText);
    // Every setting other than dimAlways is stored as "N".
    storage.WriteString(QStringLiteral("HowToDockIMs"),
                        HowToDockIMs == dimAlways ? QStringLiteral("A") : QStringLiteral("N"));
}

// ---- "GeneralPreferences" -------------------------------------------------------

TGeneralPreferences::TGeneralPreferences()
{
    SetDefaults();
}

void TGeneralPreferences::SetDefaults()
{
    MinimizeToTray = true;
    StayOnTop = false;
}

void TGeneralPreferences::Load(TAbstractStorage& storage)
{
    // As in the other groups, a value missing from the storage thus returns to its default on each
    // Load.
    SetDefaults();
    storage.SetSection(QStringLiteral("GeneralPreferences"));
    MinimizeToTray = storage.ReadBool(QStringLiteral("MinimizeToTray"), MinimizeToTray);
    StayOnTop = storage.ReadBool(QStringLiteral("StayOnTop"), StayOnTop);
}

void TGeneralPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("GeneralPreferences"));
    storage.WriteBool(QStringLiteral("MinimizeToTray"), MinimizeToTray);
    storage.WriteBool(QStringLiteral("StayOnTop"), StayOnTop);
}

// ---- "PresenceToolbarPreferences" -----------------------------------------------

TPresenceToolbarPreferences::TPresenceToolbarPreferences()
{
    SetDefaults();
}

void TPresenceToolbarPreferences::SetDefaults()
{
    Show = true;
    ActiveSet = 0;
    // All presences the toolbar offers are shown by default; Load only takes some away.
    ShownButtons = PresenceToolbarPresences();
    ButtonAppearance = pbaPicture;
}

void TPresenceToolbarPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("PresenceToolbarPreferences"));
    Show = storage.ReadBool(QStringLiteral("Show"), Show);
    ActiveSet = storage.ReadInteger(QStringLiteral("ActiveSet"), ActiveSet);
    // The storage lists the hidden buttons, not the shown ones. A missing value therefore hides
    // none, and a presence the toolbar gains later appears without having been saved.
    const TClientPresenceSet hidden =
        TextToPresenceSet(storage.ReadString(QStringLiteral("Buttons"), QString()));
    // The bit operators yield a plain integer, hence the cast. With bits 111 offered and 010
    // hidden, 101 remains.
    ShownButtons = static_cast<TClientPresenceSet>(ShownButtons & ~hidden);
    ButtonAppearance = storage.ReadInteger(QStringLiteral("ButtonAppearance"), ButtonAppearance);
}

void TPresenceToolbarPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("PresenceToolbarPreferences"));
    storage.WriteBool(QStringLiteral("Show"), Show);
    storage.WriteInteger(QStringLiteral("ActiveSet"), ActiveSet);
    // The reverse of the calculation in Load: 111 offered and 101 shown gives 010 to store. A
    // shown presence that the toolbar does not offer has no effect on the text.
    storage.WriteString(QStringLiteral("Buttons"),
                        PresenceSetToText(static_cast<TClientPresenceSet>(
                            PresenceToolbarPresences() & ~ShownButtons)));
    storage.WriteInteger(QStringLiteral("ButtonAppearance"), ButtonAppearance);
}

// ---- "AgentOperatorPreferences" -------------------------------------------------

TAgentOperatorPreferences::TAgentOperatorPreferences()
{
    SetDefaults();
}

void TAgentOperatorPreferences::SetDefaults()
{
    UserIsNAWhenBusyAsAgentOperator = false;
    ACDWrapUpTime = 30;
    // An empty set; no presence is chosen by default.
    NotAvailableOnUserPresences = 0;
}

void TAgentOperatorPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("AgentOperatorPreferences"));
    UserIsNAWhenBusyAsAgentOperator = storage.ReadBool(
        QStringLiteral("UserIsNAWhenBusyAsAgentOperator"), UserIsNAWhenBusyAsAgentOperator);
    // Limited to 0 through 10000, like the user's wrap-up time in the presence group.
    ACDWrapUpTime = ReadClamped(storage, QStringLiteral("ACDWrapUpTime"), ACDWrapUpTime, 0, 10000);
    // The set is stored as text. The default is turned into text too, so a stored and a missing
    // value go through the same conversion.
    NotAvailableOnUserPresences =
        TextToPresenceSet(storage.ReadString(QStringLiteral("NotAvailableOnUserPresences"),
                                             PresenceSetToText(NotAvailableOnUserPresences)));
}

void TAgentOperatorPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("AgentOperatorPreferences"));
    storage.WriteBool(QStringLiteral("UserIsNAWhenBusyAsAgentOperator"),
                      UserIsNAWhenBusyAsAgentOperator);
    storage.WriteInteger(QStringLiteral("ACDWrapUpTime"), ACDWrapUpTime);
    storage.WriteString(QStringLiteral("NotAvailableOnUserPresences"),
                        PresenceSetToText(NotAvailableOnUserPresences));
}

// ---- "SoundsPreferences" --------------------------------------------------------

QString SoundSectionName(int kind)
{
    // The index is checked before the table access. Load, Save and the tone upgrade all take their
    // section names from here, which keeps them in step.
    QV_ASSERT(kind >= 0 && kind < TUserSounds::Count, UserPreferencesModule);
    return QLatin1String(SoundSectionNames[kind]);
}

TSoundsPreferences::TSoundsPreferences()
{
    SetDefaults();
}

void TSoundsPreferences::SetDefaults()
{
    // The incoming call is the one sound switched on here.
    Sounds.GetItem(uskIncomingCall).Active = true;
}

void TSoundsPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("SoundsPreferences"));
    for (int kind = 0; kind < TUserSounds::Count; ++kind)
    {
        TUserSound& sound = Sounds.GetItem(kind);
        // Opens a section below the group's own, for example SoundsPreferences\IM for the first
        // kind.
        storage.OpenSection(SoundSectionName(kind));
        sound.Active = storage.ReadBool(QStringLiteral("Active"), sound.Active);
        sound.FileName = storage.ReadString(QStringLiteral("Name"), sound.FileName);
        sound.RepeatSeconds = storage.ReadInteger(QStringLiteral("Repeat"), sound.RepeatSeconds);
        // Must pair with the OpenSection above; otherwise the second kind would be looked for in
        // SoundsPreferences\IM\ChatMessage.
        storage.CloseSection();
    }
}

void TSoundsPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("SoundsPreferences"));
    for (int kind = 0; kind < TUserSounds::Count; ++kind)
    {
        const TUserSound& sound = Sounds.GetItem(kind);
        // Same nesting as in Load, with one open and one close per sound, so every sound lies
        // directly below the group's section.
        storage.OpenSection(SoundSectionName(kind));
        storage.WriteBool(QStringLiteral("Active"), sound.Active);
        storage.WriteString(QStringLiteral("Name"), sound.FileName);
        storage.WriteInteger(QStringLiteral("Repeat"), sound.RepeatSeconds);
        storage.CloseSection();
    }
}

// ---- "CallsPreferences" ---------------------------------------------------------

TCallsPreferences::TCallsPreferences()
{
    SetDefaults();
}

void TCallsPreferences::SetDefaults()
{
    RestoreApplicationOnIncomingCall = false;
}

void TCallsPreferences::Load(TAbstractStorage& storage)
{
    SetDefaults();
    storage.SetSection(QStringLiteral("CallsPreferences"));
    // The only value of this group; the default false holds until a true is stored.
    RestoreApplicationOnIncomingCall = storage.ReadBool(
        QStringLiteral("RestoreApplicationOnIncomingCall"), RestoreApplicationOnIncomingCall);
}

void TCallsPreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("CallsPreferences"));
    storage.WriteBool(QStringLiteral("RestoreApplicationOnIncomingCall"),
                      RestoreApplicationOnIncomingCall);
}

// ---- "Softphone" ----------------------------------------------------------------

QString CodecToStr(TSoftphoneCodec codec)
{
    // Guards the table access; the limit comes from the table's own size.
    QV_ASSERT(codec >= 0 && codec < CodecCount, UserPreferencesModule);
    return QLatin1String(CodecNames[codec]);
}

TSoftphonePreferences::TSoftphonePreferences()
{
    SetDefaults();
}

void TSoftphonePreferences::Assign(const TAbstractPreferences& other)
{
    // The cast gives null for a group of another type, and the assertion requires that it does not
    // happen.
    const auto* source = dynamic_cast<const TSoftphonePreferences*>(&other);
    QV_ASSERT(source != nullptr, UserPreferencesModule);
    PreferredCodec = source->PreferredCodec;
    AEC = source->AEC;
}

// Unlike Assign, accepts a group of another type and calls it unequal. A member added to this
// group has to be added here, in Assign, Load and Save.
bool TSoftphonePreferences::IsEqual(const TAbstractPreferences& other) const
{
    const auto* source = dynamic_cast<const TSoftphonePreferences*>(&other);
    return source != nullptr && source->PreferredCodec == PreferredCodec && source->AEC == AEC;
}

void TSoftphonePreferences::SetDefaults()
{
    PreferredCodec = scG711u;
    AEC = true;
}

void TSoftphonePreferences::Load(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("Softphone"));
    // The current members are the fallbacks; this Load does not set the defaults first, so a
    // missing value leaves the member as it was.
    const QString codec =
        storage.ReadString(QStringLiteral("PreferredCodec"), CodecToStr(PreferredCodec));
    // The names are distinct, so at most one matches. A name not in the table matches none and
    // leaves the codec unchanged.
    for (int index = 0; index < CodecCount; ++index)
        if (codec == QLatin1String(CodecNames[index]))
            PreferredCodec = static_cast<TSoftphoneCodec>(index);
    AEC = storage.ReadBool(QStringLiteral("AEC"), AEC);
}

void TSoftphonePreferences::Save(TAbstractStorage& storage)
{
    storage.SetSection(QStringLiteral("Softphone"));
    // Stored by name, from the same table that Load searches.
    storage.WriteString(QStringLiteral("PreferredCodec"), CodecToStr(PreferredCodec));
    storage.WriteBool(QStringLiteral("AEC"), AEC);
}

// ---- TUserPreferences -----------------------------------------------------------

template <class T> T* TUserPreferences::Add()
{
    auto item = std::make_unique<T>();
    // The pointer is taken before ownership moves to AddItem. Moving a unique_ptr does not move
    // the object, so the pointer stays valid as long as the item is kept; it must not be deleted
    // through it.
    T* result = item.get();
    AddItem(std::move(item));
    return result;
}

TUserPreferences::TUserPreferences()
{
    // The members are typed, non-owning views of the items just added. A new group needs its line
    // here, or it never becomes an item.
    FPresenceView = Add<TPresenceViewPreferences>();
    FDefaultUserMode = Add<TDefaultUserModePreferences>();
    FSessionAppearance = Add<TSessionAppearancePreferences>();
    FGeneralAppearance = Add<TGeneralAppearancePreferences>();
    FLog = Add<TLogPreferences>();
    FIMChat = Add<TIMChatPreferences>();
    FGeneral = Add<TGeneralPreferences>();
    FPresenceToolbar = Add<TPresenceToolbarPreferences>();
    FAgentOperator = Add<TAgentOperatorPreferences>();
    FAddressBook = Add<TAddressBookPreferences>();
    FVoiceMail = Add<TVMPreferences>();
    FSounds = Add<TSoundsPreferences>();
    FCalls = Add<TCallsPreferences>();
    FSoftphone = Add<TSoftphonePreferences>();
}

void TUserPreferences::LoadSettings(TAbstractStorage& storage)
{
    Load(storage);
}

bool TUserPreferences::SaveSettings(TAbstractStorage& storage)
{
    Save(storage);
    // The result is true in every case. The storage drops writes it cannot make, so it does not
    // tell whether the values were stored.
    return true;
}

void TUserPreferences::SetUserModeSource(TDefaultUserModePreferences::TUserModeSource source)
{
    // Only passed on; the default mode changes with that group's next SetDefaults or Load.
    FDefaultUserMode->SetUserModeSource(std::move(source));
}

int TUserPreferences::StoredVersion(TAbstractStorage& storage)
{
    // The version belongs to no group, so the section left by an earlier call is reset first.
    storage.SetSection(QString());
    // A storage without a version counts as version 0 and gets every upgrade step.
    return storage.ReadInteger(QStringLiteral("Version"), 0);
}

void TUserPreferences::StoreVersion(TAbstractStorage& storage)
{
    storage.SetSection(QString());
    // Marks the stored layout as current. It has to follow the upgrade: written earlier, it would
    // make Upgrade skip the steps still due.
    storage.WriteInteger(QStringLiteral("Version"), CurrentVersion());
}

void TUserPreferences::Upgrade(TAbstractStorage& storage)
{
    // Read once, before the steps run. They build on each other in ascending order: a stored 0
    // runs all three, 1 the call log and the placement, 2 the placement alone, and 3 none. The
    // version itself is not written here, so without a later StoreVersion the same steps would run
    // again.
    const int stored = StoredVersion(storage);
    if (stored <= 0)
        UpgradeTones(storage);
    if (stored < 2)
        UpgradeCallLogColumns(storage);
    if (stored < 3)
        UpgradeChatPlacement(storage);
}
