#include "CallRule.h"

#include "CallRuleHost.h"
#include "ClientConnect.h"
#include "MessageDialogs.h"
#include "RulesStream.h"

#include "IPC_ResultWrappers.h"
#include "IPC_SystemSettings.h"
#include "IPC_UserData.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>

namespace
{
struct TRuleTexts
{
    Q_DECLARE_TR_FUNCTIONS(CallRule)
};

DB_ID ToRecordId(const TInt64Id& id)
{
    DB_ID value;
    value.boxID = id.Lo;
    value.dbID = id.Hi;
    return value;
}

TInt64Id FromRecordId(const DB_ID& id)
{
    TInt64Id value;
    value.Lo = id.boxID;
    value.Hi = id.dbID;
    return value;
}

QString RecordText(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

void ReportError(const QString& text)
{
    CallRuleMessages().ShowError(text);
}

// Deletes the rule on the PBX; the answer does not matter to the caller.
void DropOnPbx(const TInt64Id& ruleId)
{
    int32_t result = 0;
    TClientConnection::Instance().DeleteCallHandlingRule(ruleId, result);
}

// One received record as a rule, or null when it is to be discarded.
std::unique_ptr<TCallRule> LoadRecord(const CallHandlingRule& record)
{
    auto rule = std::make_unique<TCallRule>();
    rule->RuleID = FromRecordId(record.Rule_ID);
    rule->Name = RecordText(record.Rule_Name);
    rule->Number = record.Number;
    rule->Enabled = record.Enabled;
    rule->Addressee = FromRecordId(record.Addressee);
    rule->Address = RecordText(record.Address);
    const QString text = RecordText(record.Text_Rule);

    TRulesReader reader(text);
    // An older form begins with the bare word; reading the rest starts at
    // the text's start then, as it does after a version group that would
    // not read.
    bool current = false;
    if (!text.startsWith(QLatin1String("Version")))
    {
        try
        {
            current = ReadVersion(reader);
        }
        catch (const ERulesReaderException&)
        {
            reader.SetPosition(0);
        }
    }
    if (!current)
    {
        const int answer = CallRuleMessages().AskWarningYesNo(
            FormatDialogText(TRuleTexts::tr("Rule \"%1\" has incorrect version!\rWould you like to drop this rule?"), rule->Name));
        if (answer == mrYes)
            DropOnPbx(rule->RuleID);
        if (answer != mrNo)
            return nullptr;
    }

    TConditionList read;
    bool complete = false;
    try
    {
        complete = read.ReadRule(reader);
    }
    catch (const std::exception&)
    {
        const int answer = CallRuleMessages().AskWarningYesNo(FormatDialogText(
            TRuleTexts::tr("Rule \"%1\" can not be restored from DB (corrupted rule format)!\rWould you like to drop this rule?"),
            rule->Name));
        if (answer == mrYes)
            DropOnPbx(rule->RuleID);
        if (answer != mrNo)
            return nullptr;
    }
    rule->SetStoredText(text, !complete);
    rule->Conditions.MergeRead(read);
    return rule;
}

template <class TRecord> void FillCommon(TCallRule& rule, TRecord& record, TRuleRecordTexts& texts)
{
    record = TRecord{};
    record.Number = static_cast<int16_t>(rule.Number);
    texts.Name = rule.Name.toUtf8();
    record.Rule_Name = texts.Name.data();
    record.Enabled = rule.Enabled;
    TCallHandlingAction* action = rule.Conditions.GetAction();
    if (action != nullptr)
        rule.Address = action->ForwardDestination;
    texts.Address = rule.Address.toUtf8();
    record.Address = texts.Address.data();
    record.Addressee = ToRecordId(rule.Addressee);
    texts.Text = rule.RuleText().toUtf8();
    record.Text_Rule = texts.Text.data();
    record.Compiled_Rule = IPC_Bytes{};
    record.Command = static_cast<CallHandlingRuleCommand>(action != nullptr ? action->ActionType : 0);
    record.SystemID = 0;
}

// The written text of a rule about to be sent must read back to the same
// items; otherwise the PBX would store a rule other than the one shown.
bool MaySend(const TCallRule& rule)
{
    // The encoder refuses a record field past its bound, and the client
    // library takes that for a lost link.
    const QString overflow = rule.PartlyRead() ? QString() : RuleRecordOverflow(rule.Name, rule.Conditions);
    if (!overflow.isEmpty())
    {
        ReportError(FormatDialogText(TRuleTexts::tr("Rule \"%1\" was not saved: %2"), rule.Name, overflow));
        return false;
    }
    if (RuleTextReadsBack(rule))
        return true;
    ReportError(FormatDialogText(TRuleTexts::tr("Rule \"%1\" was not saved: one of its values can not be stored in a rule (a "
                                  "double quote, or a blank, comma or double quote in a caller's number)."),
                               rule.Name));
    return false;
}
} // namespace

// ---- rule and list ----

void TCallRule::SetStoredText(const QString& text, bool partlyRead)
{
    FStoredText = text;
    FPartlyRead = partlyRead;
}

QString TCallRule::RuleText() const
{
    if (FPartlyRead)
        return FStoredText;
    TRulesWriter writer;
    Conditions.WriteRule(writer);
    return writer.Text();
}

void TCallRuleList::Add(std::unique_ptr<TCallRule> rule)
{
    FRules.push_back(std::move(rule));
}

int TCallRuleList::IndexOf(const TCallRule* rule) const
{
    for (size_t index = 0; index < FRules.size(); ++index)
        if (FRules[index].get() == rule)
            return static_cast<int>(index);
    return -1;
}

void TCallRuleList::Exchange(int index, int otherIndex)
{
    std::swap(FRules.at(static_cast<size_t>(index)), FRules.at(static_cast<size_t>(otherIndex)));
}

void TCallRuleList::MoveToEnd(int index)
{
    auto rule = std::move(FRules.at(static_cast<size_t>(index)));
    FRules.erase(FRules.begin() + index);
    FRules.push_back(std::move(rule));
}

void TCallRuleList::Clear()
{
    FRules.clear();
}

void TCallRuleList::SortByNumber()
{
    std::stable_sort(FRules.begin(), FRules.end(),
                     [](const std::unique_ptr<TCallRule>& a, const std::unique_ptr<TCallRule>& b) {
                         return a->Number < b->Number;
                     });
}

void TCallRuleList::RemoveDeleted()
{
    FRules.erase(std::remove_if(FRules.begin(), FRules.end(),
                                [](const std::unique_ptr<TCallRule>& rule) { return rule->IsDeleted; }),
                 FRules.end());
}

// ---- storage ----

void LoadRules(TCallRuleList& rules)
{
    rules.Clear();
    IPC_UI_UILib::t_CallHandlingRuleList_res result{};
    bool received = false;
    try
    {
        received = TClientConnection::Instance().GetUserCallHandlingRuleList(result);
    }
    catch (const std::exception& error)
    {
        CallHandlingRuleList_Free(&result.value);
        ReportError(FormatDialogText(TRuleTexts::tr("DB error occurred on GetUserCallHandlingRuleList\r\n%1"),
                                   QStringLiteral("Error:\"") + QString::fromUtf8(error.what()) + QChar('"')));
        return;
    }
    if (!received)
    {
        CallHandlingRuleList_Free(&result.value);
        ReportError(TRuleTexts::tr("DB error occurred on GetUserCallHandlingRuleList"));
        return;
    }
    try
    {
        for (ESL_UINT32 index = 0; index < result.value.List.count; ++index)
            if (std::unique_ptr<TCallRule> rule = LoadRecord(result.value.List.items[index]))
                rules.Add(std::move(rule));
    }
    catch (...)
    {
        CallHandlingRuleList_Free(&result.value);
        throw;
    }
    rules.SortByNumber();
    CallHandlingRuleList_Free(&result.value);
}

void SaveRules(TCallRuleList& rules)
{
    TClientConnection& connection = TClientConnection::Instance();
    for (int index = 0; index < rules.Count(); ++index)
    {
        TCallRule& rule = *rules.GetItem(index);
        if (rule.IsDeleted)
        {
            if (!rule.IsNew)
            {
                int32_t result = 0;
                if (!connection.DeleteCallHandlingRule(rule.RuleID, result))
                    ReportError(TRuleTexts::tr("DB error occured on DeleteCallHandlingRule"));
            }
            rule.IsModified = false;
            rule.IsNew = false;
        }
        // A rule that cannot be stored keeps its marks: it is sent once its
        // values are mended.
        if ((rule.IsNew || (rule.IsModified && !IsNullId(rule.RuleID))) && !MaySend(rule))
            continue;
        if (rule.IsNew)
        {
            CallHandlingRuleInfo record;
            TRuleRecordTexts texts;
            FillRecord(rule, record, texts);
            TInt64Id newId;
            if (!connection.AddCallHandlingRule(record, newId) || IsNullId(newId))
                ReportError(TRuleTexts::tr("DB error occured on AddCallHandlingRule"));
            else
                rule.RuleID = newId;
            rule.IsNew = false;
            rule.IsModified = false;
        }
        if (rule.IsModified && !IsNullId(rule.RuleID))
        {
            CallHandlingRule record;
            TRuleRecordTexts texts;
            FillRecord(rule, record, texts);
            record.Rule_ID = ToRecordId(rule.RuleID);
            int32_t result = 0;
            if (!connection.SetCallHandlingRule(record, result) || result < 0)
                ReportError(TRuleTexts::tr("DB error occured on SetCallHandlingRule"));
            rule.IsModified = false;
        }
    }
    rules.RemoveDeleted();
}

void FillRecord(TCallRule& rule, CallHandlingRuleInfo& record, TRuleRecordTexts& texts)
{
    FillCommon(rule, record, texts);
}

void FillRecord(TCallRule& rule, CallHandlingRule& record, TRuleRecordTexts& texts)
{
    FillCommon(rule, record, texts);
    record.Rule_ID = ToRecordId(rule.RuleID);
}

namespace
{
const TLocationRule* FirstLocation(const TCallRule& rule)
{
    for (int index = 0; index < rule.Conditions.Count(); ++index)
    {
        const auto* location = dynamic_cast<const TLocationRule*>(rule.Conditions.GetItem(index));
        if (location != nullptr && location->Checked)
            return location;
    }
    return nullptr;
}
} // namespace

bool MatchesLocation(const TCallRule& rule, int32_t locationId)
{
    if (locationId == -1)
        return true;
    const TLocationRule* location = FirstLocation(rule);
    return location == nullptr || location->LocationID == locationId;
}

bool HasLocation(const TCallRule& rule)
{
    return FirstLocation(rule) != nullptr;
}

QString RuleRecordOverflow(const QString& name, const TConditionList& conditions)
{
    const qsizetype nameBytes = name.toUtf8().size();
    if (nameBytes > RuleNameRecordBytes)
        return FormatDialogText(TRuleTexts::tr("its name takes %1 bytes, and at most %2 can be stored."), nameBytes,
                                RuleNameRecordBytes);
    TRulesWriter writer;
    conditions.WriteRule(writer);
    const qsizetype textBytes = writer.Text().toUtf8().size();
    if (textBytes > RuleTextRecordBytes)
        return FormatDialogText(TRuleTexts::tr("its description takes %1 bytes, and at most %2 can be stored. "
                                               "Please remove some of its values."),
                                textBytes, RuleTextRecordBytes);
    const TCallHandlingAction* action = conditions.GetAction();
    const qsizetype addressBytes = action != nullptr ? action->ForwardDestination.toUtf8().size() : 0;
    if (addressBytes > RuleAddressRecordBytes)
        return FormatDialogText(TRuleTexts::tr("its forwarding destination takes %1 bytes, and at most %2 can be "
                                               "stored."),
                                addressBytes, RuleAddressRecordBytes);
    return QString();
}

bool RuleTextReadsBack(const TCallRule& rule)
{
    if (rule.PartlyRead())
        return true;
    const QString text = rule.RuleText();
    TRulesReader reader(text);
    TConditionList read;
    try
    {
        if (!ReadVersion(reader))
            return false;
        ReadRuleSections(reader, read);
    }
    catch (const std::exception&)
    {
        return false;
    }
    TRulesWriter writer;
    read.WriteRule(writer);
    return writer.Text() == text;
}
