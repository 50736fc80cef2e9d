#pragma once

// TFrameRuleDescription: a rule shown as sentences, headings ("Apply this
// rule", "When", "And when", "Action") and one line per checked item,
// whose value part is a link that opens the item's dialog. The items are
// the caller's; the frame sets their pixel positions for hit-testing.
// User-interface thread only.

#include <QListWidget>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class TCallHandlingCondition;
class TConditionList;

class TRuleDescriptionList;

class TFrameRuleDescription final : public QWidget
{
public:
    explicit TFrameRuleDescription(QWidget* parent = nullptr);

    // The items shown (null: none), not owned.
    void SetRuleItems(TConditionList* items);
    TConditionList* RuleItems() const { return FRuleItems; }
    // Shows a text in place of a rule ("No description available").
    void ShowText(const QString& text);

    void Rebuild();
    void RedrawLine(int index);
    // Opens the hot line's dialog.
    void Activate();

    int HotIndex() const { return FHotIndex; }
    void SetHotIndex(int index);
    int LineCount() const;
    // Null for a heading or a text.
    TCallHandlingCondition* LineItem(int index) const;
    QString LineText(int index) const;
    // Lays a line out: the item's Indent, MiddleLeft and MiddleRight, and
    // the prefix as drawn ("or ..." and "and ..." forms).
    QString LayOutLine(int index) const;
    // The next or previous line with a value part (line 0 never), or -1.
    int NextValueLine(int from, int step) const;

    QListWidget* lbDescription() const;
    QTimer MouseTimer;
    // After a value was edited.
    std::function<void()> OnChange;

private:
    friend class TRuleDescriptionList;
    friend class TRuleDescriptionDelegate;
    void MouseMoved(const QPoint& at);
    void MousePressed(const QPoint& at);
    void Entered();
    bool KeyPressed(int key);
    void MouseTimerTimer();

    QLabel* FTitle = nullptr;
    TRuleDescriptionList* FList = nullptr;
    TConditionList* FRuleItems = nullptr;
    int FHotIndex = -1;
};
