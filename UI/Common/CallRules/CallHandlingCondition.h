#pragma once

// The items of a call-handling rule: triggers (events), conditions and the
// action, each an object of one class of a fixed family that reads and
// writes its own arguments in the rule text (RulesStream.h), emits its byte
// code (RuleCodeEmitter.h), describes itself as a phrase with one value
// part and edits that value through its dialog (CallRuleHost.h).
// TConditionList owns a rule's items. User-interface thread only.

#include "CallRuleValues.h"
#include "IPC_ClientTypes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TRulesReader;
class TRulesWriter;
class TRuleCodeEmitter;
class TQVGroups;

class TCallHandlingCondition
{
public:
    // The item is part of the rule: only checked items are written,
    // compiled and described.
    bool Checked = false;
    // The value has not been specified yet.
    bool NeedsValue = false;
    // Phrase template; the value part stands between the first and the
    // last "&".
    QString Caption;
    QString PrefixStr;
    QString MiddleStr;
    QString SuffixStr;
    // Pixels, set by whoever draws the phrase, for hit-testing.
    int Indent = 0;
    int MiddleLeft = 0;
    int MiddleRight = 0;
    // Shown with a warning mark.
    bool Marked = false;

    TCallHandlingCondition() = default;
    virtual ~TCallHandlingCondition() = default;
    TCallHandlingCondition(const TCallHandlingCondition&) = delete;
    TCallHandlingCondition& operator=(const TCallHandlingCondition&) = delete;

    // Initialises a freshly made item as a default item of a rule: stores
    // the phrase template, unchecked, value still to be specified.
    virtual void CreateWithCaption(const QString& caption);
    virtual void ReadFromStringStream(TRulesReader& reader) = 0;
    virtual void WriteToStringStream(TRulesWriter& writer) const = 0;
    virtual void Compile(TRuleCodeEmitter& target) const = 0;
    virtual void SplitCaption();
    virtual void UpdateMiddleStr() = 0;
    // The item's dialog, modally; mrOk or mrCancel.
    virtual int CallDialog() = 0;
    virtual QString GetDescription() const;

    // A deep copy: the same class with the same values (checked as after
    // reading them in), then this item's flags and phrase parts. Caption,
    // pixels and mark are not copied.
    std::unique_ptr<TCallHandlingCondition> Clone() const;

protected:
    // A new item of exactly this class holding this item's values.
    virtual std::unique_ptr<TCallHandlingCondition> CloneValues() const = 0;
    // After values were copied in.
    virtual void Loaded() {}
};

// Base of the triggers.
class TCallHandlingEvent : public TCallHandlingCondition
{
};

class TBusyEvent final : public TCallHandlingEvent
{
public:
    void CreateWithCaption(const QString& caption) override;
    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TNoAnswerEvent final : public TCallHandlingEvent
{
public:
    int32_t RingsLong = 5; // seconds

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TAnyCallEvent final : public TCallHandlingEvent
{
public:
    void CreateWithCaption(const QString& caption) override;
    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TPresenceRule final : public TCallHandlingCondition
{
public:
    Client_Presence Presence = Client_Avaliable;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
    // A presence outside 0..10 becomes Available.
    void Loaded() override;
};

class TCallFromRule final : public TCallHandlingCondition
{
public:
    QStringList ListFrom;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TDateSpanRule final : public TCallHandlingCondition
{
public:
    TDateSpanList DateSpans;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TTimeFrameRule final : public TCallHandlingCondition
{
public:
    TTimeFrameList TimeFrames;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TWeekDaysRule final : public TCallHandlingCondition
{
public:
    TWeekDaysSet Days = 0;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class THolidaysRule final : public TCallHandlingCondition
{
public:
    void CreateWithCaption(const QString& caption) override;
    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TLocationRule final : public TCallHandlingCondition
{
public:
    // A system id of the PBX group, and that system's name.
    int32_t LocationID = 0;
    QString LocationName;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

// Not in the rule text's keyword table and in no default list: a rule
// never holds one.
class TCallWaitingEvent final : public TCallHandlingEvent
{
public:
    int32_t MaxCalls = 2;

    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

class TCallHandlingAction : public TCallHandlingCondition
{
public:
    // A CallHandlingRuleCommand: 1 forward to ForwardDestination, 2 to
    // voice mail, 3 reject.
    int32_t ActionType = 0;
    QString ForwardDestination;

    // Checked as well: a rule always has its action.
    void CreateWithCaption(const QString& caption) override;
    void ReadFromStringStream(TRulesReader& reader) override;
    void WriteToStringStream(TRulesWriter& writer) const override;
    void Compile(TRuleCodeEmitter& target) const override;
    void UpdateMiddleStr() override;
    int CallDialog() override;

protected:
    std::unique_ptr<TCallHandlingCondition> CloneValues() const override;
};

// The name of the PBX group's system with that id, "Unknown" when none has
// it.
QString GetLocationName(const TQVGroups& systems, int32_t id);
QString GetLocationName(int32_t id);

// An owning list of rule items. Once filled with the defaults it holds one
// item of each kind in a fixed order; the rule's items are the checked ones.
class TConditionList final
{
public:
    TConditionList() = default;
    TConditionList(const TConditionList&) = delete;
    TConditionList& operator=(const TConditionList&) = delete;
    TConditionList(TConditionList&&) = default;
    TConditionList& operator=(TConditionList&&) = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    TCallHandlingCondition* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Add(std::unique_ptr<TCallHandlingCondition> item);
    void Clear();

    // The first item of exactly the class of the given one, or -1.
    int IndexOfClass(const TCallHandlingCondition& item) const;
    // The first action, or null.
    TCallHandlingAction* GetAction() const;
    // Appends the eleven default items, captions split.
    void CreateDefaults();
    // Position of the "any incoming call" default of the last
    // CreateDefaults, -1 before.
    int AnyCallIndex() const { return FAnyCallIndex; }
    // Puts the read items into their default positions (filling this list
    // with the defaults first when it is empty); the read list is left
    // with what was not taken.
    void MergeRead(TConditionList& read);
    // Appends a deep copy of every item of the source.
    void CopyFrom(const TConditionList& source);
    // The checked items' descriptions joined by ", ".
    QString GetDescription() const;

    // The rule text (RulesStream.cpp). ReadRule reads the three sections
    // from the reader's position: a reader error is shown in the error
    // dialog and ends reading normally, with false; any other error passes
    // out. Either way the items read before it stay.
    bool ReadRule(TRulesReader& reader);
    void WriteRule(TRulesWriter& writer) const;

private:
    std::vector<std::unique_ptr<TCallHandlingCondition>> FItems;
    int FAnyCallIndex = -1;
};

// The keyword table of the rule text: rows 0..9, in this order.
struct TCall_Handling_Condition_Class
{
    const char* Keyword;
    std::unique_ptr<TCallHandlingCondition> (*Create)();
};
const std::vector<TCall_Handling_Condition_Class>& ConditionClasses();
// The keyword of exactly the item's class; empty when it has none.
QString ConditionKeyword(const TCallHandlingCondition& item);

struct TCall_Handling_Action_Record
{
    const char* Keyword;
    int32_t ActionType;
};
const std::vector<TCall_Handling_Action_Record>& ActionKeywords();
