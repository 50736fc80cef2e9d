/*
 * Maps presence values to display texts, storage keys, bit sets and sort ranks through tables
 * indexed by the presence number. Display texts are translated at each call, while storage keys
 * stay fixed so that stored sets read back in any language. Functions for display and sorting
 * assert the range before they index, whereas the key functions answer a bad value with an empty
 * text or the fallback.
 */
#include "ClientPresenceCommon.h"

#include "AssertionFailed.h"
#include "Tools.h"

#include <QCoreApplication>

namespace
{
constexpr const char* ClientPresenceCommonModule = "ClientPresenceCommon";
// Sizes all three tables. A row left out would compile and leave a null text or a rank of 0, which
// sorts before Available.
constexpr int PresenceCount = 11;

// Translatable display texts and the constant storage keys: two tables even
// though they read the same in English.
const char* const DisplayTexts[PresenceCount] = {
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Logged Out"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Available"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Not Available"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Busy"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "At Lunch"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "In a Meeting"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Be Right Back"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Appear Offline"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Wrap Up"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "Active"),
    QT_TRANSLATE_NOOP("ClientPresenceCommon", "On the Phone"),
};

const char* const StorageKeys[PresenceCount] = {
    "Logged Out", "Available",      "Not Available", "Busy",   "At Lunch",     "In a Meeting",
    "Be Right Back", "Appear Offline", "Wrap Up",      "Active", "On the Phone",
};

// In presence order: Available has 1, Active 2 and On the Phone 3. Logged Out and Appear Offline
// share 10, so they compare as equal and come last.
const int SortRanks[PresenceCount] = {10, 1, 9, 5, 8, 7, 6, 10, 4, 2, 3};

bool InRange(Client_Presence presence)
{
    return presence >= 0 && presence < PresenceCount;
}

QString Tr(const char* text)
{
    // The context must equal the one in the QT_TRANSLATE_NOOP marks, or the lookup misses and
    // returns the English text.
    return QCoreApplication::translate("ClientPresenceCommon", text);
}

} // namespace

QString ClientPresenceToStr(Client_Presence presence)
{
    QV_ASSERT(InRange(presence), ClientPresenceCommonModule);
    return Tr(DisplayTexts[presence]);
}

QString ClientPresenceToDisplayStr(Client_Presence presence)
{
    // Tested first, so these two never reach their own table texts.
    if (presence == Client_LoggedOut || presence == Client_AppearOffline)
        return Tr(QT_TRANSLATE_NOOP("ClientPresenceCommon", "Offline"));
    return ClientPresenceToStr(presence);
}

QString GetPresenceNotAllowedText()
{
    return Tr(QT_TRANSLATE_NOOP("ClientPresenceCommon", "Not allowed to view presence"));
}

QString ClientPresenceToKey(Client_Presence presence)
{
    if (!InRange(presence))
        return QString();
    return QString::fromLatin1(StorageKeys[presence]);
}

Client_Presence KeyToClientPresence(const QString& text, Client_Presence fallback)
{
    for (int i = 0; i < PresenceCount; ++i)
        if (text == QLatin1String(StorageKeys[i]))
            return static_cast<Client_Presence>(i);
    return fallback;
}

QString PresenceSetToText(TClientPresenceSet set)
{
    QStringList keys;
    // Bits from 11 up are ignored. Set 14 (2 + 4 + 8) gives "Available,%Not Available%,Busy".
    for (int i = 0; i < PresenceCount; ++i)
        if (set & (1u << i))
            keys << QString::fromLatin1(StorageKeys[i]);
    return StringsToCommaText(keys, u'%');
}

TClientPresenceSet TextToPresenceSet(const QString& text)
{
    TClientPresenceSet set = 0;
    for (const QString& item : CommaTextToStrings(text, u'%'))
        for (int p = 0; p < PresenceCount; ++p)
            if (item.compare(QLatin1String(StorageKeys[p]), Qt::CaseInsensitive) == 0)
                set |= static_cast<TClientPresenceSet>(1u << p);
    return set;
}

// Each number is a sum of bits 1 << presence. Here 6 = 2 + 4, Available and Not Available; 1278 is
// bits 1 to 7 plus bit 10, and 1030 = 1024 + 4 + 2.
TClientPresenceSet GlobalPresences() { return 6; }
TClientPresenceSet UserModePresences() { return 1278; }
TClientPresenceSet OperatorModePresences() { return 1030; }
TClientPresenceSet AgentModePresences() { return 774; }
// UserModePresences plus bit 0, Logged Out.
TClientPresenceSet CallRulePresences() { return 1279; }
TClientPresenceSet PresenceToolbarPresences() { return 510; }
TClientPresenceSet NotAvailableOnPresences() { return 252; }
// Bits 1 to 8 and 10: 510 + 1024, so Logged Out and Active are left out.
TClientPresenceSet AlertPresences() { return 1534; }

Client_Presence NormalizeClientPresence(Client_Presence presence)
{
    return presence == Client_LoggedOut ? Client_AppearOffline : presence;
}

int ClientPresenceSortRank(Client_Presence presence)
{
    QV_ASSERT(InRange(presence), ClientPresenceCommonModule);
    return SortRanks[presence];
}

int CompareClientPresence(Client_Presence a, Client_Presence b)
{
    const int ra = ClientPresenceSortRank(a);
    const int rb = ClientPresenceSortRank(b);
    // 0 means equal rank, not necessarily the same presence.
    return ra < rb ? -1 : (ra > rb ? 1 : 0);
}
