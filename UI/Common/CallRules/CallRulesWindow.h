#pragma once

// TfrmCallRules: the user's call-handling rules in their order, each with
// its enabled box and description; new, modify, delete, up and down, and a
// filter by office location. Changes stay in Rules until ApplyChanges
// sends them to the PBX. It has no frame of its own: the preferences
// dialog embeds it, or it is shown on its own. User-interface thread only.

#include "CallRule.h"

#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class TFrameRuleDescription;

class TfrmCallRules final : public QWidget
{
public:
    explicit TfrmCallRules(QWidget* parent = nullptr);
    ~TfrmCallRules() override;

    // Where the rules come from and go to: the PBX unless replaced.
    std::function<void(TCallRuleList&)> Loader = LoadRules;
    std::function<void(TCallRuleList&)> Saver = SaveRules;
    // The caption's user; the logged-in user's login name by default.
    std::function<QString()> LoginName;

    bool IsModified() const { return FModified; }
    // Saves what changed; false when the user cancelled the save.
    bool ApplyChanges();
    std::function<void()> OnModified;

    // Loads the rules and fills the window; the first show does it.
    void FormShow();

    void aNewExecute();
    void aEditExecute();
    void aDeleteExecute();
    void aUpExecute();
    void aDownExecute();
    // The PBX group changed: locations rebuilt, rules of a vanished one
    // disabled.
    void QVGroupsChanged();
    void LanguageChanged();
    void SelectLocation(int index);

    TCallRuleList Rules;
    struct TSystemEntry
    {
        QString Name;
        int32_t Id = 0;
    };
    QVector<TSystemEntry> Systems;

    QListWidget* lbRules = nullptr;
    QComboBox* cmLocations = nullptr;
    QWidget* LocationPad = nullptr;
    TFrameRuleDescription* Description = nullptr;
    QAction* aNew = nullptr;
    QAction* aEdit = nullptr;
    QAction* aDelete = nullptr;
    QAction* aUp = nullptr;
    QAction* aDown = nullptr;

    // The rule of a line, and the line's text as drawn.
    TCallRule* RuleOfLine(int row) const;
    QString LineText(int row) const;
    int32_t SelectedLocationId() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Notified(uint32_t id, intptr_t param, void* data);
    void BuildLocations();
    void BuildLines();
    void Synchronise();
    void SetModified();
    void UpdateActions();
    void SelectionChanged();
    void Exchange(int row, int otherRow);
    void DescriptionChanged();
    void SetTexts();
    int LiveRuleCount() const;

    bool FModified = false;
    bool FShown = false;
    bool FBuilding = false;
    QLabel* FLocationLabel = nullptr;
    QPushButton* FButtons[5] = {};
};
