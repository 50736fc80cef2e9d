/*
 * Models the clauses of a call-handling rule: each condition, and the action, reads and writes its
 * value in the rule text, emits its part of the compiled rule, lets the user edit the value and
 * words it for display. A caption is split at its ampersands into prefix, middle and suffix, and
 * UpdateMiddleStr replaces the middle with the current value. TConditionList owns one item per
 * kind: CreateDefaults fills it in the order of ConditionClasses, and MergeRead then swaps in the
 * items read from a stored rule. Dialogs come from CallRuleDialogs; where that returns null,
 * editing counts as cancelled.
 */
#include "CallHandlingCondition.h"

#include "CallRuleHost.h"
#include "ClientPresenceCommon.h"
#include "MessageDialogs.h"
#include "QVGroups.h"
#include "RuleCodeEmitter.h"
#include "RulesStream.h"

#include "IPC_SystemSettings.h"

#include <QCoreApplication>

#include <typeinfo>

namespace
{
// Supplies tr() with the same context name that the QT_TRANSLATE_NOOP entries in CreateDefaults
// carry; with another name their translations would not be found.
struct TConditionTexts
{
    Q_DECLARE_TR_FUNCTIONS(CallHandlingCondition)
};

bool IsPresence(int32_t value)
{
    // Relies on the known presences lying without a break between these two values. One added
    // after Client_OnThePhone counts as unknown until the bound is moved.
    return value >= Client_LoggedOut && value <= Client_OnThePhone;
}

// Gives the class table a plain function pointer per type. The object has no caption yet;
// CreateWithCaption and SplitCaption follow separately.
template <class T> std::unique_ptr<TCallHandlingCondition> Make()
{
    return std::make_unique<T>();
}

// A dialog ending with OK has specified the value.
int Accepted(TCallHandlingCondition& item, int result)
{
    // Call this after the new value is stored, since UpdateMiddleStr builds the text from it. Any
    // other result passes through and leaves the item as it was.
    if (result == mrOk)
    {
        item.NeedsValue = false;
        item.UpdateMiddleStr();
    }
    return result;
}
} // namespace

// ---- base ----

void TCallHandlingCondition::CreateWithCaption(const QString& caption)
{
    // Assumes a clause whose value is still to be specified. Overrides for clauses without a value
    // must call this first and clear NeedsValue afterwards, or it would be set again.
    Caption = caption;
    Checked = false;
    NeedsValue = true;
    Marked = false;
    Indent = 0;
    MiddleLeft = 0;
    MiddleRight = 0;
}

void TCallHandlingCondition::SplitCaption()
{
    // "on &Specific Days&" has its ampersands at 3 and 17, which gives the prefix "on ", the
    // middle "Specific Days" and an empty suffix. Without an ampersand the whole caption is the
    // prefix, so there is no part for a value to replace.
    const int first = Caption.indexOf(QChar('&'));
    if (first < 0)
    {
        PrefixStr = Caption;
        MiddleStr.clear();
        SuffixStr.clear();
        return;
    }
    const int last = Caption.lastIndexOf(QChar('&'));
    PrefixStr = Caption.left(first);
    // With a single "&" the value part is empty.
    MiddleStr = last > first ? Caption.mid(first + 1, last - first - 1) : QString();
    SuffixStr = Caption.mid(last + 1);
}

QString TCallHandlingCondition::GetDescription() const
{
    return PrefixStr + MiddleStr + SuffixStr;
}

std::unique_ptr<TCallHandlingCondition> TCallHandlingCondition::Clone() const
{
    // CloneValues creates the right class and copies its value; the rest is shared by all kinds
    // and done here. The texts are taken over from the source, not built anew. Caption, Marked,
    // Indent, MiddleLeft and MiddleRight are not carried over.
    std::unique_ptr<TCallHandlingCondition> copy = CloneValues();
    copy->Loaded();
    copy->Checked = Checked;
    copy->NeedsValue = NeedsValue;
    copy->PrefixStr = PrefixStr;
    copy->MiddleStr = MiddleStr;
    copy->SuffixStr = SuffixStr;
    return copy;
}

// ---- Busy ----

void TBusyEvent::CreateWithCaption(const QString& caption)
{
    TCallHandlingEvent::CreateWithCaption(caption);
    NeedsValue = false;
}

void TBusyEvent::ReadFromStringStream(TRulesReader&) {}

void TBusyEvent::WriteToStringStream(TRulesWriter&) const {}

void TBusyEvent::Compile(TRuleCodeEmitter& target) const
{
    // The variable is the condition by itself; no comparison follows.
    target.LoadVariable(RuleVar::UserBusy);
}

void TBusyEvent::UpdateMiddleStr() {}

int TBusyEvent::CallDialog()
{
    // There is no value to ask for, so this agrees at once, without a dialog and without changing
    // the item.
    return mrOk;
}

std::unique_ptr<TCallHandlingCondition> TBusyEvent::CloneValues() const
{
    return std::make_unique<TBusyEvent>();
}

// ---- NoAnswer ----

void TNoAnswerEvent::ReadFromStringStream(TRulesReader& reader)
{
    RingsLong = reader.ReadInteger();
}

void TNoAnswerEvent::WriteToStringStream(TRulesWriter& writer) const
{
    writer.WriteInteger(RingsLong);
}

void TNoAnswerEvent::Compile(TRuleCodeEmitter& target) const
{
    // The operand goes first, then the operation that uses it. RingsLong holds seconds, not rings,
    // as the text and the dialog's prompt show.
    target.Emit(RuleOp::PushShort, {RingsLong});
    target.Emit(RuleOp::UnansweredFor);
}

void TNoAnswerEvent::UpdateMiddleStr()
{
    MiddleStr = TConditionTexts::tr("after %1 second(s)").arg(RingsLong);
}

namespace
{
// Shared by the two conditions whose value is one number. The value parameter refers to the item's
// own field, so it has to be written before Accepted words the item.
int InputCount(TCallHandlingCondition& item, const QString& caption, const QString& prompt, int32_t& value)
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    QString text = QString::number(value);
    // Empty text counts as cancel, while text that is no number is taken as 0: " 15 " gives 15,
    // "abc" gives 0 and "" changes nothing.
    if (dialogs->InputNumber(caption, prompt, 0, 60, text) != mrOk || text.isEmpty())
        return mrCancel;
    bool ok = false;
    const int32_t number = text.trimmed().toInt(&ok);
    value = ok ? number : 0;
    return Accepted(item, mrOk);
}
} // namespace

int TNoAnswerEvent::CallDialog()
{
    return InputCount(*this, TConditionTexts::tr("No Answer Action"), TConditionTexts::tr("Time out in seconds:"), RingsLong);
}

std::unique_ptr<TCallHandlingCondition> TNoAnswerEvent::CloneValues() const
{
    auto copy = std::make_unique<TNoAnswerEvent>();
    copy->RingsLong = RingsLong;
    return copy;
}

// ---- AnyCall ----

void TAnyCallEvent::CreateWithCaption(const QString& caption)
{
    TCallHandlingEvent::CreateWithCaption(caption);
    NeedsValue = false;
}

void TAnyCallEvent::ReadFromStringStream(TRulesReader&) {}

void TAnyCallEvent::WriteToStringStream(TRulesWriter&) const {}

void TAnyCallEvent::Compile(TRuleCodeEmitter& target) const
{
    // A constant in place of a test, so the outcome does not depend on the call.
    target.Emit(RuleOp::PushByte, {TRuleOperand::FromByte(255)});
}

void TAnyCallEvent::UpdateMiddleStr() {}

int TAnyCallEvent::CallDialog()
{
    return mrOk;
}

std::unique_ptr<TCallHandlingCondition> TAnyCallEvent::CloneValues() const
{
    return std::make_unique<TAnyCallEvent>();
}

// ---- Presence ----

void TPresenceRule::ReadFromStringStream(TRulesReader& reader)
{
    // Kept as read, also outside 0..10, so that writing the rule back
    // gives the stored text.
    Presence = static_cast<Client_Presence>(reader.ReadInteger());
}

void TPresenceRule::WriteToStringStream(TRulesWriter& writer) const
{
    writer.WriteInteger(static_cast<int32_t>(Presence));
}

// Emits nothing, so code that joins clauses with operators must not count on an operand from this
// one.
void TPresenceRule::Compile(TRuleCodeEmitter&) const {}

void TPresenceRule::UpdateMiddleStr()
{
    // A presence this program does not know shows as its number.
    MiddleStr = IsPresence(Presence) ? ClientPresenceToStr(Presence) : QString::number(static_cast<int32_t>(Presence));
}

int TPresenceRule::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    const QVector<Client_Presence> offered = {Client_LoggedOut,   Client_Avaliable, Client_NotAvaliable,
                                              Client_Busy,        Client_AtLunch,   Client_InAMeeting,
                                              Client_BeRightBack, Client_AppearOffline, Client_OnThePhone};
    // The dialog works with positions in the offered list, not with presence values. A presence
    // that is not offered starts at the first entry, Client_LoggedOut.
    int selected = static_cast<int>(offered.indexOf(Presence));
    if (selected < 0)
        selected = 0;
    const int result = dialogs->SelectPresence(offered, selected);
    // The range test guards at(), which requires a valid index. With OK and a position outside the
    // list the old presence stays, and the item still counts as specified.
    if (result == mrOk && selected >= 0 && selected < offered.size())
        Presence = offered.at(selected);
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TPresenceRule::CloneValues() const
{
    auto copy = std::make_unique<TPresenceRule>();
    copy->Presence = Presence;
    return copy;
}

void TPresenceRule::Loaded()
{
    // Clone runs this on the new copy, so an unknown number survives reading and writing but not
    // cloning: a stored 42 stays 42 in the source and becomes Client_Avaliable in the copy.
    if (!IsPresence(Presence))
        Presence = Client_Avaliable;
}

// ---- CallFrom ----

void TCallFromRule::ReadFromStringStream(TRulesReader& reader)
{
    ListFrom = DelimitedTextToList(reader.ReadString());
}

void TCallFromRule::WriteToStringStream(TRulesWriter& writer) const
{
    // The quotes enclose the whole list, so that reading takes it back as one string and then
    // splits it into entries.
    writer.WriteRaw(QChar('"') + ListToDelimitedText(ListFrom) + QChar('"'));
}

void TCallFromRule::Compile(TRuleCodeEmitter& target) const
{
    // Operators follow their operands, so an Or comes after each match from the second on. Three
    // callers give match, match, Or, match, Or, which leaves one result. An empty list emits
    // nothing.
    for (int index = 0; index < ListFrom.size(); ++index)
    {
        target.LoadVariable(RuleVar::Caller);
        target.Emit(RuleOp::PushString, {ListFrom.at(index)});
        target.Emit(RuleOp::CallerMatches);
        if (index > 0)
            target.Emit(RuleOp::Or);
    }
}

void TCallFromRule::UpdateMiddleStr()
{
    MiddleStr = ListToDelimitedText(ListFrom);
}

int TCallFromRule::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    // The dialog gets a copy, so ListFrom changes on OK alone. The other list dialogs below work
    // the same way.
    QStringList entries = ListFrom;
    const int result = dialogs->EditCallFrom(entries);
    if (result == mrOk)
        ListFrom = entries;
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TCallFromRule::CloneValues() const
{
    auto copy = std::make_unique<TCallFromRule>();
    copy->ListFrom = ListFrom;
    return copy;
}

// ---- DateRange ----

void TDateSpanRule::ReadFromStringStream(TRulesReader& reader)
{
    DateSpans.clear();
    reader.ExpectOpen();
    while (!reader.AtClose())
    {
        TDateSpan span;
        // Both flags come before the dates because they decide which dates follow: a span with
        // just an end is stored as false, true and one date. WriteToStringStream must keep this
        // order.
        span.HasFrom = reader.ReadBoolean();
        span.HasTo = reader.ReadBoolean();
        // Today stands in for a date that is not stored. The flag, not the date, marks an open
        // end, so test HasFrom and HasTo before using the dates.
        span.DateFrom = span.HasFrom ? reader.ReadDate() : QDate::currentDate();
        span.DateTo = span.HasTo ? reader.ReadDate() : QDate::currentDate();
        DateSpans.push_back(span);
    }
    reader.ExpectClose();
}

void TDateSpanRule::WriteToStringStream(TRulesWriter& writer) const
{
    writer.OpenList();
    for (const TDateSpan& span : DateSpans)
    {
        writer.WriteBoolean(span.HasFrom);
        writer.WriteBoolean(span.HasTo);
        if (span.HasFrom)
            writer.WriteDate(span.DateFrom);
        if (span.HasTo)
            writer.WriteDate(span.DateTo);
    }
    writer.CloseList();
}

void TDateSpanRule::Compile(TRuleCodeEmitter& target) const
{
    for (const TDateSpan& span : DateSpans)
        target.EmitDateSpan(span.HasFrom ? span.DateFrom : QDate(), span.HasTo ? span.DateTo : QDate());
}

void TDateSpanRule::UpdateMiddleStr()
{
    MiddleStr = DateSpanListToStr(DateSpans);
}

int TDateSpanRule::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    TDateSpanList spans = DateSpans;
    const int result = dialogs->EditDateSpans(spans);
    if (result == mrOk)
        DateSpans = spans;
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TDateSpanRule::CloneValues() const
{
    auto copy = std::make_unique<TDateSpanRule>();
    copy->DateSpans = DateSpans;
    return copy;
}

// ---- TimeFrame ----

void TTimeFrameRule::ReadFromStringStream(TRulesReader& reader)
{
    TimeFrames.clear();
    reader.ExpectOpen();
    while (!reader.AtClose())
    {
        TTimeFrame frame;
        frame.Enabled = reader.ReadBoolean();
        // A disabled frame is stored as its flag alone, so its times are lost when a rule is
        // written and read back. It still gets an entry in the list, which keeps the number and
        // order of frames.
        if (frame.Enabled)
        {
            frame.TimeFrom = reader.ReadTime();
            frame.TimeTo = reader.ReadTime();
        }
        TimeFrames.push_back(frame);
    }
    reader.ExpectClose();
}

void TTimeFrameRule::WriteToStringStream(TRulesWriter& writer) const
{
    writer.OpenList();
    for (const TTimeFrame& frame : TimeFrames)
    {
        writer.WriteBoolean(frame.Enabled);
        if (frame.Enabled)
        {
            writer.WriteTime(frame.TimeFrom);
            writer.WriteTime(frame.TimeTo);
        }
    }
    writer.CloseList();
}

void TTimeFrameRule::Compile(TRuleCodeEmitter& target) const
{
    // A flag instead of the index, because disabled frames are skipped: off, on, on must give
    // span, span, Or, while an index test would put an Or after the first span already. If all
    // frames are disabled, nothing is emitted.
    bool first = true;
    for (const TTimeFrame& frame : TimeFrames)
    {
        if (!frame.Enabled)
            continue;
        target.EmitTimeSpan(frame.TimeFrom, frame.TimeTo);
        if (!first)
            target.Emit(RuleOp::Or);
        first = false;
    }
}

void TTimeFrameRule::UpdateMiddleStr()
{
    MiddleStr = TimeFrameListToStr(TimeFrames);
}

int TTimeFrameRule::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    TTimeFrameList frames = TimeFrames;
    const int result = dialogs->EditTimeFrames(frames);
    if (result == mrOk)
        TimeFrames = frames;
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TTimeFrameRule::CloneValues() const
{
    auto copy = std::make_unique<TTimeFrameRule>();
    copy->TimeFrames = TimeFrames;
    return copy;
}

// ---- WeekDays ----

void TWeekDaysRule::ReadFromStringStream(TRulesReader& reader)
{
    Days = IntToWeekDays(reader.ReadInteger());
}

void TWeekDaysRule::WriteToStringStream(TRulesWriter& writer) const
{
    writer.WriteInteger(WeekDaysToInt(Days));
}

void TWeekDaysRule::Compile(TRuleCodeEmitter& target) const
{
    // The set of days travels as a one-byte mask. The outcome of DayInMask is compared with 0 at
    // the end, so any other value counts as a match.
    target.Emit(RuleOp::PushByte, {TRuleOperand::FromByte(Days)});
    target.LoadVariable(RuleVar::DayOfWeek);
    target.Emit(RuleOp::DayInMask);
    target.Emit(RuleOp::PushByte, {TRuleOperand::FromByte(0)});
    target.Emit(RuleOp::Differ);
}

void TWeekDaysRule::UpdateMiddleStr()
{
    MiddleStr = WeekDaysToStr(Days);
}

int TWeekDaysRule::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    TWeekDaysSet days = Days;
    const int result = dialogs->EditWeekDays(days);
    if (result == mrOk)
        Days = days;
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TWeekDaysRule::CloneValues() const
{
    auto copy = std::make_unique<TWeekDaysRule>();
    copy->Days = Days;
    return copy;
}

// ---- Holidays ----

void THolidaysRule::CreateWithCaption(const QString& caption)
{
    TCallHandlingCondition::CreateWithCaption(caption);
    // Cleared after the base call, which sets it: a holiday clause is complete without a value.
    NeedsValue = false;
}

void THolidaysRule::ReadFromStringStream(TRulesReader&) {}

void THolidaysRule::WriteToStringStream(TRulesWriter&) const {}

void THolidaysRule::Compile(TRuleCodeEmitter& target) const
{
    target.Emit(RuleOp::IsHoliday);
}

void THolidaysRule::UpdateMiddleStr() {}

int THolidaysRule::CallDialog()
{
    // Reports cancel, whereas the busy and any-call events, which have no dialog either, report
    // OK. A caller cannot take this result as a sign that a dialog was shown.
    return mrCancel;
}

std::unique_ptr<TCallHandlingCondition> THolidaysRule::CloneValues() const
{
    return std::make_unique<THolidaysRule>();
}

// ---- Location ----

QString GetLocationName(const TQVGroups& systems, int32_t id)
{
    // The first system with the number wins. An id that is not in the list yields the translated
    // "Unknown", so the caller gets a text to show in either case.
    for (int index = 0; index < systems.Count(); ++index)
        if (systems.GetSystem(index).Number == id)
            return systems.GetSystem(index).Name;
    return TConditionTexts::tr("Unknown");
}

QString GetLocationName(int32_t id)
{
    return GetLocationName(CallRuleSystems(), id);
}

void TLocationRule::ReadFromStringStream(TRulesReader& reader)
{
    LocationID = reader.ReadInteger();
    // The rule text holds just the id; the name is looked up at reading time and kept, so later
    // changes to the list of systems do not reach an item already read.
    LocationName = GetLocationName(LocationID);
}

void TLocationRule::WriteToStringStream(TRulesWriter& writer) const
{
    writer.WriteInteger(LocationID);
}

// Emits nothing, like the presence rule, so no operand may be expected from it.
void TLocationRule::Compile(TRuleCodeEmitter&) const {}

void TLocationRule::UpdateMiddleStr()
{
    MiddleStr = LocationName;
}

int TLocationRule::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    int32_t id = LocationID;
    QString name = LocationName;
    const int result = dialogs->SelectLocation(id, name);
    if (result == mrOk)
    {
        LocationID = id;
        LocationName = name;
    }
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TLocationRule::CloneValues() const
{
    auto copy = std::make_unique<TLocationRule>();
    copy->LocationID = LocationID;
    copy->LocationName = LocationName;
    return copy;
}

// ---- CallWaiting ----

void TCallWaitingEvent::ReadFromStringStream(TRulesReader& reader)
{
    MaxCalls = reader.ReadInteger();
}

void TCallWaitingEvent::WriteToStringStream(TRulesWriter& writer) const
{
    writer.WriteInteger(MaxCalls);
}

void TCallWaitingEvent::Compile(TRuleCodeEmitter& target) const
{
    // Fulfilled once the waiting calls are not less than MaxCalls: with a value of 2, two waiting
    // calls match and one does not.
    target.LoadVariable(RuleVar::WaitingCalls);
    target.Emit(RuleOp::PushShort, {MaxCalls});
    target.Emit(RuleOp::NotLess);
}

void TCallWaitingEvent::UpdateMiddleStr()
{
    MiddleStr = TConditionTexts::tr("%1 incoming call(s)").arg(MaxCalls);
}

int TCallWaitingEvent::CallDialog()
{
    return InputCount(*this, TConditionTexts::tr("Call Waiting Action"), TConditionTexts::tr("Number of calls:"), MaxCalls);
}

std::unique_ptr<TCallHandlingCondition> TCallWaitingEvent::CloneValues() const
{
    auto copy = std::make_unique<TCallWaitingEvent>();
    copy->MaxCalls = MaxCalls;
    return copy;
}

// ---- Action ----

void TCallHandlingAction::CreateWithCaption(const QString& caption)
{
    TCallHandlingCondition::CreateWithCaption(caption);
    // Set after the base call, which clears it: the action counts as chosen from the start, while
    // the conditions begin unticked.
    Checked = true;
    ForwardDestination.clear();
}

void TCallHandlingAction::ReadFromStringStream(TRulesReader& reader)
{
    // ActionType must be set before this runs, since it decides whether a destination follows in
    // the text; the type itself is neither read here nor written below. Clearing in the other case
    // drops a destination left from an earlier forward.
    if (ActionType == chrForward2Address)
        ForwardDestination = reader.ReadString();
    else
        ForwardDestination.clear();
}

void TCallHandlingAction::WriteToStringStream(TRulesWriter& writer) const
{
    if (ActionType == chrForward2Address)
        writer.WriteString(ForwardDestination);
}

void TCallHandlingAction::Compile(TRuleCodeEmitter&) const {}

void TCallHandlingAction::UpdateMiddleStr()
{
    switch (ActionType)
    {
    case chrForward2Address:
        MiddleStr = TConditionTexts::tr("Forward to ") + ForwardDestination;
        break;
    case chrForward2VM:
        MiddleStr = TConditionTexts::tr("Forward to Voice mail");
        break;
    case chrReject:
        MiddleStr = TConditionTexts::tr("Reject");
        break;
    // For any other type the middle keeps its former text, which for a new item is the prompt from
    // the caption.
    default:
        break;
    }
}

int TCallHandlingAction::CallDialog()
{
    ICallRuleDialogs* dialogs = CallRuleDialogs();
    if (dialogs == nullptr)
        return mrCancel;
    // Type and destination are edited as copies and taken over together, so a cancelled dialog
    // cannot leave a new type with an old destination.
    int32_t type = ActionType;
    QString destination = ForwardDestination;
    const int result = dialogs->EditAction(type, destination);
    if (result == mrOk)
    {
        ActionType = type;
        ForwardDestination = destination;
    }
    return Accepted(*this, result);
}

std::unique_ptr<TCallHandlingCondition> TCallHandlingAction::CloneValues() const
{
    auto copy = std::make_unique<TCallHandlingAction>();
    copy->ActionType = ActionType;
    copy->ForwardDestination = ForwardDestination;
    return copy;
}

// ---- tables ----

const std::vector<TCall_Handling_Condition_Class>& ConditionClasses()
{
    // The order is binding: CreateDefaults pairs row and caption by position, so a new row needs
    // its caption at the same place. The table is built at the first call and lives until the
    // program ends, so the reference stays valid.
    static const std::vector<TCall_Handling_Condition_Class> rows = {
        {"Busy", &Make<TBusyEvent>},           {"NoAnswer", &Make<TNoAnswerEvent>},
        {"AnyCall", &Make<TAnyCallEvent>},     {"Presence", &Make<TPresenceRule>},
        {"CallFrom", &Make<TCallFromRule>},    {"DateRange", &Make<TDateSpanRule>},
        {"TimeFrame", &Make<TTimeFrameRule>},  {"WeekDays", &Make<TWeekDaysRule>},
        {"Holidays", &Make<THolidaysRule>},    {"Location", &Make<TLocationRule>},
    };
    return rows;
}

// Creates a sample from each row and compares exact types, so a class derived from a listed one
// does not match. A class without a row, such as TCallHandlingAction or TCallWaitingEvent, gives
// an empty string.
QString ConditionKeyword(const TCallHandlingCondition& item)
{
    for (const TCall_Handling_Condition_Class& row : ConditionClasses())
    {
        const std::unique_ptr<TCallHandlingCondition> sample = row.Create();
        const TCallHandlingCondition& made = *sample;
        if (typeid(made) == typeid(item))
            return QLatin1String(row.Keyword);
    }
    return QString();
}

const std::vector<TCall_Handling_Action_Record>& ActionKeywords()
{
    static const std::vector<TCall_Handling_Action_Record> rows = {
        {"ForwardTo", chrForward2Address},
        {"ForwardToVM", chrForward2VM},
        {"Reject", chrReject},
    };
    return rows;
}

// ---- list ----

void TConditionList::Add(std::unique_ptr<TCallHandlingCondition> item)
{
    FItems.push_back(std::move(item));
}

void TConditionList::Clear()
{
    FItems.clear();
}

int TConditionList::IndexOfClass(const TCallHandlingCondition& item) const
{
    for (int index = 0; index < Count(); ++index)
    {
        // typeid needs the object itself, so the list must hold no null entries when this is
        // called. It compares exact types, and the first match wins.
        const TCallHandlingCondition& candidate = *GetItem(index);
        if (typeid(candidate) == typeid(item))
            return index;
    }
    return -1;
}

// The list keeps ownership; the pointer is good until the item is replaced or the list cleared.
// Null means that the list holds no action.
TCallHandlingAction* TConditionList::GetAction() const
{
    for (const std::unique_ptr<TCallHandlingCondition>& item : FItems)
        if (auto* action = dynamic_cast<TCallHandlingAction*>(item.get()))
            return action;
    return nullptr;
}

void TConditionList::CreateDefaults()
{
    // The macro just marks the texts for translation; tr() looks them up in the loop below. The
    // words between the ampersands are the prompt shown until a value is specified.
    const char* const captions[] = {
        QT_TRANSLATE_NOOP("CallHandlingCondition", "when I am using the phone"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "when no answer &After (please, specify) seconds&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "for any incoming call"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "my presence is &Please, specify&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "call is from &Please, specify&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "&In Specific date span&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "&Within specific time frame&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "on &Specific Days&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "holidays"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "my location is &Please, specify&"),
        QT_TRANSLATE_NOOP("CallHandlingCondition", "&Select specific action&"),
    };
    const std::vector<TCall_Handling_Condition_Class>& classes = ConditionClasses();
    for (size_t position = 0; position < std::size(captions); ++position)
    {
        // There is one caption more than there are classes: positions 0 to 9 take their class from
        // the table, and position 10, the last, becomes the action.
        std::unique_ptr<TCallHandlingCondition> item =
            position < classes.size() ? classes[position].Create() : std::make_unique<TCallHandlingAction>();
        item->CreateWithCaption(TConditionTexts::tr(captions[position]));
        item->SplitCaption();
        if (dynamic_cast<TAnyCallEvent*>(item.get()) != nullptr)
            FAnyCallIndex = Count();
        Add(std::move(item));
    }
}

void TConditionList::MergeRead(TConditionList& read)
{
    // The slots fix order and wording: a read item takes the place of the slot of its class and
    // inherits prefix and suffix, while its middle text and its tick stay its own. Slots without a
    // counterpart remain defaults. Items that match no slot, or a second one of the same class,
    // stay behind in read.
    if (FItems.empty())
        CreateDefaults();
    for (std::unique_ptr<TCallHandlingCondition>& slot : FItems)
    {
        const int found = read.IndexOfClass(*slot);
        if (found < 0)
            continue;
        std::unique_ptr<TCallHandlingCondition> item = std::move(read.FItems[static_cast<size_t>(found)]);
        // The moved-from entry is now null and has to go at once, because the next IndexOfClass
        // looks into every remaining entry.
        read.FItems.erase(read.FItems.begin() + found);
        item->PrefixStr = slot->PrefixStr;
        item->SuffixStr = slot->SuffixStr;
        slot = std::move(item);
    }
}

void TConditionList::CopyFrom(const TConditionList& source)
{
    // Appends to what is already here, so call Clear first for a plain copy. The source must be
    // another list, since adding to the list being walked would invalidate the loop.
    for (const std::unique_ptr<TCallHandlingCondition>& item : source.FItems)
        Add(item->Clone());
}

QString TConditionList::GetDescription() const
{
    // Joins the ticked items in list order. A fresh default list, where just the action is ticked,
    // gives "Select specific action" when untranslated.
    QStringList parts;
    for (const std::unique_ptr<TCallHandlingCondition>& item : FItems)
        if (item->Checked)
            parts.push_back(item->GetDescription());
    return parts.join(QStringLiteral(", "));
}
