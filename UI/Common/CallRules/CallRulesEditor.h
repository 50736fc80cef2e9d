#pragma once

// TfrmCallRulesEditor: a rule's name, its events and conditions as check
// lists and its description with clickable values. The item list belongs
// to the caller; the editor changes the items' Checked and Marked and,
// through the description, their values. User-interface thread only.

#include <QDialog>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TConditionList;
class TFrameRuleDescription;

class TfrmCallRulesEditor final : public QDialog
{
public:
    explicit TfrmCallRulesEditor(QWidget* parent = nullptr);

    // The items edited (an empty list gets the defaults), not owned.
    TConditionList* RuleItems = nullptr;
    // The PBX group has more than one system: the location is offered.
    bool ShowLocation = false;

    QLineEdit* edName = nullptr;
    QListWidget* lbEvents = nullptr;
    QListWidget* lbConditions = nullptr;
    TFrameRuleDescription* Description = nullptr;
    QPushButton* OkButton = nullptr;

    // Fills the lists from RuleItems; before the editor is shown.
    void FormShow();
    // OK pressed: closes with Accepted unless the rule is incomplete.
    void OkClick();

private:
    void EventsChanged();
    void ConditionsChanged();
    void UpdateOk();

    bool FFilling = false;
};
