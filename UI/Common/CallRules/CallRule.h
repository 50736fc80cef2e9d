#pragma once

// The user's call-handling rules as the PBX keeps them: TCallRule (one
// rule: name, order, enabled flag, the PBX's id, its items) and
// TCallRuleList, loaded from and saved to the PBX through the client
// connection. User-interface thread only; the requests are synchronous.

#include "CallHandlingCondition.h"
#include "QVTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct CallHandlingRuleInfo;
struct CallHandlingRule;

class TCallRule final
{
public:
    // The null id until the PBX added the rule.
    TInt64Id RuleID;
    QString Name;
    bool Enabled = false;
    // Position in the user's list from 0, the order the PBX evaluates in.
    int Number = -1;
    // The forwarding address, set from the action when the rule is sent.
    QString Address;
    TInt64Id Addressee;
    TConditionList Conditions;
    bool IsNew = false;
    bool IsDeleted = false;
    bool IsModified = false;

    TCallRule() = default;
    TCallRule(const TCallRule&) = delete;
    TCallRule& operator=(const TCallRule&) = delete;

    // The text as the PBX gave it, and whether reading it stopped part-way:
    // such a rule keeps that text on the PBX (renumbering or enabling it
    // sends the stored text) until its items are edited.
    const QString& StoredText() const { return FStoredText; }
    bool PartlyRead() const { return FPartlyRead; }
    void SetStoredText(const QString& text, bool partlyRead);
    // The user changed the rule's items: from now on the text is written
    // from them.
    void ItemsEdited() { FPartlyRead = false; }
    // The text to store: the items written, or the stored text of a rule
    // read part-way.
    QString RuleText() const;

private:
    QString FStoredText;
    bool FPartlyRead = false;
};

class TCallRuleList final
{
public:
    int Count() const { return static_cast<int>(FRules.size()); }
    TCallRule* GetItem(int index) const { return FRules.at(static_cast<size_t>(index)).get(); }
    void Add(std::unique_ptr<TCallRule> rule);
    void Clear();
    // Stable, by Number ascending.
    void SortByNumber();
    // Frees every rule marked deleted.
    void RemoveDeleted();
    // -1 for a rule not in the list.
    int IndexOf(const TCallRule* rule) const;
    void Exchange(int index, int otherIndex);
    void MoveToEnd(int index);

private:
    std::vector<std::unique_ptr<TCallRule>> FRules;
};

// The texts an outgoing record points at, alive as long as the record is
// used.
struct TRuleRecordTexts
{
    QByteArray Name;
    QByteArray Text;
    QByteArray Address;
};

// Clears the list and fills it from the PBX, asking about rules of an old
// version or a broken text; a failed request shows its error and leaves the
// list empty.
void LoadRules(TCallRuleList& rules);
// Sends every pending change, each failure reported in the error dialog,
// then drops the deleted rules.
void SaveRules(TCallRuleList& rules);
// The outgoing record of a rule; the rule's Address becomes its action's
// destination.
void FillRecord(TCallRule& rule, CallHandlingRuleInfo& record, TRuleRecordTexts& texts);
void FillRecord(TCallRule& rule, CallHandlingRule& record, TRuleRecordTexts& texts);
// True for the id -1, for a rule without a checked location and for one
// whose first checked location has the id.
bool MatchesLocation(const TCallRule& rule, int32_t locationId);
bool HasLocation(const TCallRule& rule);
// Whether the rule's text reads back to the same items: a value that the
// text cannot carry (a double quote in a string, a caller entry that needs
// quoting) makes it differ.
bool RuleTextReadsBack(const TCallRule& rule);
// The rule record's bounds in UTF-8 bytes: name, text, forwarding address.
inline constexpr int RuleNameRecordBytes = 32;
inline constexpr int RuleTextRecordBytes = 4096;
inline constexpr int RuleAddressRecordBytes = 256;
// Why a rule of that name and items does not fit its record (the message
// for the user), or empty when it fits.
QString RuleRecordOverflow(const QString& name, const TConditionList& conditions);
