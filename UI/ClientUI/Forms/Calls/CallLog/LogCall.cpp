/*
 * Turns one PBX call record into a row of the log and gives its cells as text. The constructor
 * copies the record's fields once, and the text methods work from those copies, so the record is
 * not read again afterwards. Times stay raw seconds in the row and become local date-times through
 * the call log environment when asked for. The environment also supplies names for entities and
 * numbers the record carries no name for.
 */
#include "LogCall.h"

#include "CallLogEnvironment.h"

#include "AssertionFailed.h"
#include "IPC_NotifyTypes.h"
#include "QVUserResourcesLocal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cstring>

namespace
{
struct TLogCallTexts
{
    Q_DECLARE_TR_FUNCTIONS(LogCall)
};

// The array length comes from the type, so the read ends at the first zero byte or at N, whichever
// is first: a char[8] filled with eight characters gives all eight.
template <size_t N>
QString LogFieldText(const char (&field)[N])
{
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// An id of two zeros, or one that makes a null client id, becomes the null entity. HasParty rests
// on this to tell a known party from a bare number.
TQVEntity PartyOf(const DB_ID& id)
{
    TClientId client;
    client.Lo = static_cast<uint32_t>(id.boxID);
    client.Hi = static_cast<int32_t>(id.dbID);
    if (IsNullClientId(client) || (id.boxID == 0 && id.dbID == 0))
        return NullEntity();
    return ClientIdToEntity(client);
}
} // namespace

QString LogTimeText(TDateTime time)
{
    // A time of day has no time zone.
    static const QRegularExpression zone(QStringLiteral("\\s*t+"));
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::LongFormat);
    // Takes the zone letters with the blanks before them: "HH:mm:ss t" becomes "HH:mm:ss". Where
    // the zone stands first, a leading blank is left, which trimmed() removes below.
    format.remove(zone);
    return locale.toString(DateTimeToQDateTime(time).time(), format.trimmed());
}

QString LogDateTimeText(TDateTime time)
{
    return QLocale().toString(DateTimeToQDateTime(time).date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           LogTimeText(time);
}

QString LogDurationText(int32_t seconds)
{
    // Hours are left out when zero and are not padded, minutes and seconds have two digits: 3725
    // gives 1, 2 and 5, so "1.02.05", while 125 gives "02.05".
    const int32_t ofDay = seconds % 86400;
    const int hours = ofDay / 3600;
    const int minutes = ofDay / 60 % 60;
    const int rest = ofDay % 60;
    QString text;
    if (hours != 0)
        text = QString::number(hours) + QLatin1Char('.');
    return text + QStringLiteral("%1.%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
}

// The sort time is the connect time, or the end time for a call that never connected, so an
// unanswered call still has a place in the list and a date to show.
TLogCall::TLogCall(const CdrRecord& record)
    : TLogEntry(record.id, record.connect_time > 0 ? record.connect_time : record.end_time),
      FCallType(static_cast<int>(record.call_type)),
      FConnectTime(record.connect_time),
      FEndTime(record.end_time),
      FCallingAddress(LogFieldText(record.caller_address)),
      FRecordKind(static_cast<int>(record.kind)),
      FCalledAddress(LogFieldText(record.callee_address)),
      FParty(PartyOf(record.party)),
      FFirstName(LogFieldText(record.party_name_1)),
      FLastName(LogFieldText(record.party_name_2)),
      FExtension(LogFieldText(record.party_number)),
      FDirection(static_cast<int>(record.direction)),
      FFirstServiceNumber(LogFieldText(record.redirect_number)),
      FFirstServiceName(LogFieldText(record.redirect_name)),
      FSecondServiceNumber(LogFieldText(record.service_number)),
      FSecondServiceName(LogFieldText(record.service_name))
{
    // Notes get the same conversion from seconds as the call's own times, so that the two can be
    // set against each other when a note's time is shown relative to the call.
    FNotes.Load(record.value, record.notes.count, record.notes.items,
                [](int32_t seconds) { return CallLogEnvironment().TimeOf(seconds); });
}

QString TLogCall::Title(int column)
{
    // The numbers from lcDate to lcNotes equal the grid's tags lgDate to lgNotes. The grid passes
    // its tags here and to ColumnText unchanged, so both enums must be renumbered together.
    switch (column)
    {
    case lcType: return TLogCallTexts::tr("Type");
    case lcDirection: return TLogCallTexts::tr("Direction");
    case lcDate: return TLogCallTexts::tr("Date");
    case lcService: return TLogCallTexts::tr("Service");
    case lcAddress: return TLogCallTexts::tr("Address");
    case lcNumber: return TLogCallTexts::tr("Number");
    case lcDuration: return TLogCallTexts::tr("Duration");
    case lcNotes: return TLogCallTexts::tr("Notes");
    default: QV_ASSERT(false, "LogCall"); return QString();
    }
}

QString TLogCall::ColumnText(int column) const
{
    switch (column)
    {
    case lcType: return TypeText();
    case lcDirection: return DirectionText();
    case lcDate: return DateText();
    case lcService: return ServiceText();
    case lcAddress: return AddressText();
    case lcNumber: return NumberText();
    case lcDuration: return DurationText();
    case lcNotes: return NotesText();
    default: QV_ASSERT(false, "LogCall"); return QString();
    }
}

TDateTime TLogCall::ConnectTime() const
{
    // Converted without a check, so IsNotConnected has to tell whether there was a connection at
    // all.
    return CallLogEnvironment().TimeOf(FConnectTime);
}

TDateTime TLogCall::EndTime() const
{
    return CallLogEnvironment().TimeOf(FEndTime);
}

QString TLogCall::TypeText() const
{
    switch (FCallType)
    {
    case LogCallTypeVoice: return TLogCallTexts::tr("Voice");
    case LogCallTypeChat: return TLogCallTexts::tr("Chat");
    default: return QString();
    }
}

QString TLogCall::DirectionText() const
{
    switch (FDirection)
    {
    case LogCallOutgoing: return TLogCallTexts::tr("Outgoing");
    case LogCallIncoming: return TLogCallTexts::tr("Incoming");
    default: return QString();
    }
}

QString TLogCall::DateText() const
{
    return LogDateTimeText(GetTime());
}

QString TLogCall::ServiceText() const
{
    return FSecondServiceName.isEmpty() ? FSecondServiceNumber : FSecondServiceName;
}

QString TLogCall::RedirectServiceText() const
{
    return FFirstServiceName.isEmpty() ? FFirstServiceNumber : FFirstServiceName;
}

QString TLogCall::PartyName() const
{
    // Names in the record win. The entity's display name is looked up only when both are empty,
    // and without a party the result is empty.
    if (!FFirstName.isEmpty() || !FLastName.isEmpty())
        return FFirstName + QLatin1Char(' ') + FLastName;
    return HasParty() ? CallLogEnvironment().EntityDisplayName(FParty) : QString();
}

// The far side is the party if known, else the called number of an outgoing call or the calling
// number of an incoming one, resolved to a name. A redirecting service goes in front of it.
QString TLogCall::AddressText() const
{
    QString address;
    if (HasParty())
        address = PartyName();
    else if (FDirection == LogCallOutgoing)
        address = CallLogEnvironment().ResolveNumberToName(FCalledAddress);
    else if (FDirection == LogCallIncoming)
        address = CallLogEnvironment().ResolveNumberToName(FCallingAddress);
    const QString service = RedirectServiceText();
    if (service.isEmpty())
        return address;
    // Service "Sales" and address "Anna" give "Sales [Anna]". Both are put in by one arg call, so
    // a "%2" inside a service name is not taken for a placeholder.
    return address.isEmpty() ? service : QStringLiteral("%1 [%2]").arg(service, address);
}

QString TLogCall::NumberText() const
{
    // A party without an extension falls through to the number of its side of the call.
    if (HasParty() && !FExtension.isEmpty())
        return FExtension;
    if (FDirection == LogCallOutgoing)
        return FCalledAddress;
    if (FDirection == LogCallIncoming)
        return FCallingAddress;
    return QString();
}

QString TLogCall::DurationText() const
{
    // Blank for a call that never connected or ended in the second it connected. DurationSeconds
    // gives 0 for both, which is what sorting uses.
    return HasDuration() ? LogDurationText(DurationSeconds()) : QString();
}
