#pragma once

// For the call-rule tests: a recorder of the messages the rules would show
// (with the answers to give), fake item dialogs, a fixed locale and a
// builder of item lists. Header only.

#include "CallHandlingCondition.h"
#include "CallRuleHost.h"
#include "MessageDialogs.h"
#include "QVGroups.h"
#include "QtTestApplication.h"

#include <QLocale>
#include <QString>

#include <deque>
#include <vector>

class TRecordedCallRuleMessages final : public ICallRuleMessages
{
public:
    std::vector<QString> Errors;
    std::vector<QString> Questions;
    std::vector<QString> Warnings;
    // Answers to the questions in order; mrNo once they run out.
    std::deque<int> Answers;

    void ShowError(const QString& text) override { Errors.push_back(text); }
    void ShowWarning(const QString& text) override { Warnings.push_back(text); }
    int AskWarningYesNo(const QString& text) override
    {
        Questions.push_back(text);
        if (Answers.empty())
            return mrNo;
        const int answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

// Installs the recorder and an empty group of systems for a test's
// lifetime, in the en_US locale.
class TCallRulesTestScope
{
public:
    TRecordedCallRuleMessages Messages;

    TCallRulesTestScope()
    {
        EnsureTestApplication();
        FLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        FPrevious = SetCallRuleMessages(&Messages);
        FPreviousSystems = SetCallRuleSystems(&FSystems);
    }
    ~TCallRulesTestScope()
    {
        SetCallRuleSystems(FPreviousSystems);
        SetCallRuleMessages(FPrevious);
        QLocale::setDefault(FLocale);
    }
    TCallRulesTestScope(const TCallRulesTestScope&) = delete;
    TCallRulesTestScope& operator=(const TCallRulesTestScope&) = delete;

private:
    ICallRuleMessages* FPrevious = nullptr;
    TQVGroups FSystems;
    const TQVGroups* FPreviousSystems = nullptr;
    QLocale FLocale;
};

// The default list with the given item of each class checked in its
// place (classes not given stay unchecked defaults).
template <class T> T& CheckDefaultItem(TConditionList& list)
{
    for (int index = 0; index < list.Count(); ++index)
        if (auto* item = dynamic_cast<T*>(list.GetItem(index)))
        {
            item->Checked = true;
            item->NeedsValue = false;
            return *item;
        }
    throw std::logic_error("no such default item");
}
