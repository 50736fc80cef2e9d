#include "CallRulesWindow.h"

#include "AppNotifications.h"
#include "CallRuleHost.h"
#include "CallRuleDialogs.h"
#include "CallRulesEditor.h"
#include "ClientConnect.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QVGroups.h"
#include "RuleDescription.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
struct TRulesTexts
{
    Q_DECLARE_TR_FUNCTIONS(CallRulesWindow)
};

constexpr int MaxRules = 16;
constexpr int RuleRole = Qt::UserRole + 1;
constexpr int32_t AllLocationsId = -2;
constexpr uint32_t RulesWindowNotifications[] = {KM_QV_GROUPS_CHANGED, KM_LANGUAGE_CHANGED};

bool HasCheckedNoAnswer(const TCallRule& rule)
{
    for (int index = 0; index < rule.Conditions.Count(); ++index)
        if (auto* item = dynamic_cast<TNoAnswerEvent*>(rule.Conditions.GetItem(index)); item != nullptr && item->Checked)
            return true;
    return false;
}

QIcon LocationPicture()
{
    return QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
}

// The parts of a rule line: "%2d. ", the location picture, the name in
// bold and " [description]".
class TRuleLineDelegate final : public QStyledItemDelegate
{
public:
    explicit TRuleLineDelegate(TfrmCallRules* window) : QStyledItemDelegate(window), FWindow(window) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem check = option;
        initStyleOption(&check, index);
        const TCallRule* rule = FWindow->RuleOfLine(index.row());
        check.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &check, painter);
        if (rule == nullptr)
            return;
        const QRect textRect =
            QApplication::style()->subElementRect(QStyle::SE_ItemViewItemText, &check, check.widget);
        painter->save();
        painter->setPen(check.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
        QFont font = option.font;
        int x = textRect.left();
        const auto draw = [&](const QString& text, bool bold) {
            font.setBold(bold);
            painter->setFont(font);
            painter->drawText(QRect(x, textRect.top(), textRect.right() - x, textRect.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, text);
            x += QFontMetrics(font).horizontalAdvance(text);
        };
        draw(QStringLiteral("%1. ").arg(index.row() + 1, 2), false);
        const int side = std::min(16, textRect.height());
        // A rule read only part-way keeps its stored text until edited.
        if (rule->PartlyRead())
        {
            QApplication::style()
                ->standardIcon(QStyle::SP_MessageBoxWarning)
                .paint(painter, QRect(x, textRect.top() + (textRect.height() - side) / 2, side, side));
            x += side + 2;
        }
        if (HasLocation(*rule))
        {
            LocationPicture().paint(painter, QRect(x, textRect.top() + (textRect.height() - side) / 2, side, side));
            x += side + 2;
        }
        draw(rule->Name, true);
        draw(QStringLiteral(" [") + rule->Conditions.GetDescription() + QStringLiteral("]"), false);
        painter->restore();
    }

private:
    TfrmCallRules* FWindow;
};
} // namespace

TfrmCallRules::TfrmCallRules(QWidget* parent) : QWidget(parent)
{
    InstallProgramCallRuleDialogs();
    LoginName = [] {
        const TClientConnection& connection = TClientConnection::Instance();
        return connection.IsLoggedIn() ? connection.LoginName() : QString();
    };
    auto* layout = new QVBoxLayout(this);
    LocationPad = new QWidget(this);
    auto* pad = new QHBoxLayout(LocationPad);
    pad->setContentsMargins(0, 0, 0, 0);
    FLocationLabel = new QLabel(LocationPad);
    cmLocations = new QComboBox(LocationPad);
    cmLocations->setMinimumWidth(160);
    pad->addWidget(FLocationLabel);
    pad->addWidget(cmLocations);
    pad->addStretch();
    layout->addWidget(LocationPad);
    auto* middle = new QHBoxLayout;
    lbRules = new QListWidget(this);
    lbRules->setItemDelegate(new TRuleLineDelegate(this));
    lbRules->setContextMenuPolicy(Qt::CustomContextMenu);
    middle->addWidget(lbRules, 1);
    auto* buttons = new QVBoxLayout;
    aNew = new QAction(this);
    aNew->setShortcut(Qt::Key_Insert);
    aEdit = new QAction(this);
    aEdit->setShortcut(Qt::Key_Return);
    aDelete = new QAction(this);
    aDelete->setShortcut(Qt::Key_Delete);
    aUp = new QAction(this);
    aDown = new QAction(this);
    QAction* actions[] = {aNew, aEdit, aDelete, aUp, aDown};
    for (int index = 0; index < 5; ++index)
    {
        // The keys act on the rule list; Enter in the description opens a
        // value's dialog instead.
        actions[index]->setShortcutContext(Qt::WidgetShortcut);
        lbRules->addAction(actions[index]);
        FButtons[index] = new QPushButton(this);
        buttons->addWidget(FButtons[index]);
        QAction* action = actions[index];
        QObject::connect(FButtons[index], &QPushButton::clicked, action, &QAction::trigger);
        QObject::connect(action, &QAction::changed, FButtons[index], [this, index, action] {
            FButtons[index]->setText(action->text());
            FButtons[index]->setEnabled(action->isEnabled());
        });
    }
    buttons->addStretch();
    middle->addLayout(buttons);
    layout->addLayout(middle, 1);
    Description = new TFrameRuleDescription(this);
    layout->addWidget(Description);
    QObject::connect(aNew, &QAction::triggered, this, [this] { aNewExecute(); });
    QObject::connect(aEdit, &QAction::triggered, this, [this] { aEditExecute(); });
    QObject::connect(aDelete, &QAction::triggered, this, [this] { aDeleteExecute(); });
    QObject::connect(aUp, &QAction::triggered, this, [this] { aUpExecute(); });
    QObject::connect(aDown, &QAction::triggered, this, [this] { aDownExecute(); });
    QObject::connect(lbRules, &QListWidget::itemDoubleClicked, this, [this] { aEditExecute(); });
    QObject::connect(lbRules, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
    QObject::connect(lbRules, &QListWidget::itemChanged, this, [this] {
        if (!FBuilding)
            Synchronise();
    });
    QObject::connect(lbRules, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(aNew);
        menu.addAction(aEdit);
        menu.addAction(aDelete);
        menu.addSeparator();
        menu.addAction(aUp);
        menu.addAction(aDown);
        menu.exec(lbRules->mapToGlobal(at));
    });
    QObject::connect(cmLocations, &QComboBox::activated, this, [this](int index) { SelectLocation(index); });
    Description->OnChange = [this] { DescriptionChanged(); };
    SetTexts();
    LocationPad->setVisible(CallRuleSystems().Count() >= 2);
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (const uint32_t id : RulesWindowNotifications)
        centre.AddObserver(id, NotificationHandler<&TfrmCallRules::Notified>(this));
    UpdateActions();
}

TfrmCallRules::~TfrmCallRules()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (const uint32_t id : RulesWindowNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TfrmCallRules::Notified>(this));
}

void TfrmCallRules::Notified(uint32_t id, intptr_t, void*)
{
    if (id == KM_QV_GROUPS_CHANGED)
        QVGroupsChanged();
    else if (id == KM_LANGUAGE_CHANGED)
        LanguageChanged();
}

void TfrmCallRules::SetTexts()
{
    FLocationLabel->setText(TRulesTexts::tr("Show rules for location"));
    aNew->setText(TRulesTexts::tr("&New..."));
    aEdit->setText(TRulesTexts::tr("&Modify..."));
    aDelete->setText(TRulesTexts::tr("&Delete"));
    aUp->setText(TRulesTexts::tr("&Up"));
    aDown->setText(TRulesTexts::tr("D&own"));
}

void TfrmCallRules::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FShown)
        FormShow();
}

void TfrmCallRules::FormShow()
{
    FShown = true;
    BuildLocations();
    const TQVGroups& systems = CallRuleSystems();
    for (int index = 1; index < Systems.size(); ++index)
        if (systems.IsLocalSystem(Systems.at(index).Id))
        {
            cmLocations->setCurrentIndex(index);
            break;
        }
    Loader(Rules);
    BuildLines();
    setWindowTitle(TRulesTexts::tr("Call Handling Rules") + QStringLiteral(": ") + (LoginName ? LoginName() : QString()));
    if (lbRules->count() > 0)
        lbRules->setCurrentRow(0);
    SelectionChanged();
}

int TfrmCallRules::LiveRuleCount() const
{
    int count = 0;
    for (int index = 0; index < Rules.Count(); ++index)
        count += Rules.GetItem(index)->IsDeleted ? 0 : 1;
    return count;
}

void TfrmCallRules::BuildLocations()
{
    Systems.clear();
    cmLocations->clear();
    Systems.append({TRulesTexts::tr("All Locations"), AllLocationsId});
    const TQVGroups& systems = CallRuleSystems();
    for (int index = 0; index < systems.Count(); ++index)
        Systems.append({systems.GetSystem(index).Name, systems.GetSystem(index).Number});
    for (const TSystemEntry& entry : Systems)
        cmLocations->addItem(entry.Name, entry.Id);
    LocationPad->setVisible(systems.Count() >= 2);
    cmLocations->setCurrentIndex(0);
}

int32_t TfrmCallRules::SelectedLocationId() const
{
    const int index = cmLocations->currentIndex();
    if (index <= 0 || index >= Systems.size())
        return -1;
    return Systems.at(index).Id;
}

TCallRule* TfrmCallRules::RuleOfLine(int row) const
{
    const QListWidgetItem* line = lbRules->item(row);
    return line == nullptr ? nullptr : static_cast<TCallRule*>(line->data(RuleRole).value<void*>());
}

QString TfrmCallRules::LineText(int row) const
{
    const TCallRule* rule = RuleOfLine(row);
    if (rule == nullptr)
        return QString();
    return QStringLiteral("%1. ").arg(row + 1, 2) + rule->Name + QStringLiteral(" [") +
           rule->Conditions.GetDescription() + QStringLiteral("]");
}

void TfrmCallRules::BuildLines()
{
    const TCallRule* selected = RuleOfLine(lbRules->currentRow());
    FBuilding = true;
    lbRules->clear();
    const int32_t location = SelectedLocationId();
    int selectedRow = -1;
    for (int index = 0; index < Rules.Count(); ++index)
    {
        TCallRule* rule = Rules.GetItem(index);
        if (rule->IsDeleted || !MatchesLocation(*rule, location))
            continue;
        auto* line = new QListWidgetItem(rule->Name, lbRules);
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(rule->Enabled ? Qt::Checked : Qt::Unchecked);
        line->setData(RuleRole, QVariant::fromValue(static_cast<void*>(rule)));
        if (rule == selected)
            selectedRow = lbRules->count() - 1;
    }
    FBuilding = false;
    if (lbRules->count() > 0)
        lbRules->setCurrentRow(selectedRow >= 0 ? selectedRow : 0);
    SelectionChanged();
}

void TfrmCallRules::Synchronise()
{
    bool changed = false;
    for (int row = 0; row < lbRules->count(); ++row)
    {
        TCallRule* rule = RuleOfLine(row);
        const bool enabled = lbRules->item(row)->checkState() == Qt::Checked;
        if (rule != nullptr && rule->Enabled != enabled)
        {
            rule->Enabled = enabled;
            rule->IsModified = true;
            changed = true;
        }
    }
    // The order the PBX evaluates in: the rules' places, deleted ones left
    // out.
    int number = 0;
    for (int index = 0; index < Rules.Count(); ++index)
    {
        TCallRule* rule = Rules.GetItem(index);
        if (rule->IsDeleted)
            continue;
        if (rule->Number != number)
        {
            rule->Number = number;
            rule->IsModified = true;
            changed = true;
        }
        ++number;
    }
    if (changed)
        SetModified();
}

void TfrmCallRules::SetModified()
{
    const bool was = FModified;
    FModified = true;
    if (!was && OnModified)
        OnModified();
}

void TfrmCallRules::SelectionChanged()
{
    TCallRule* rule = RuleOfLine(lbRules->currentRow());
    if (rule == nullptr)
        Description->ShowText(TRulesTexts::tr("No description available"));
    else
        Description->SetRuleItems(&rule->Conditions);
    UpdateActions();
}

void TfrmCallRules::UpdateActions()
{
    const int row = lbRules->currentRow();
    const bool selected = RuleOfLine(row) != nullptr;
    aEdit->setEnabled(selected);
    aDelete->setEnabled(selected);
    aUp->setEnabled(selected && row > 0);
    aDown->setEnabled(selected && row < lbRules->count() - 1);
    for (int index = 0; index < 5; ++index)
    {
        QAction* actions[] = {aNew, aEdit, aDelete, aUp, aDown};
        FButtons[index]->setText(actions[index]->text());
        FButtons[index]->setEnabled(actions[index]->isEnabled());
    }
}

void TfrmCallRules::aNewExecute()
{
    if (LiveRuleCount() >= MaxRules)
    {
        CallRuleMessages().ShowError(
            TRulesTexts::tr("You exceeded maximum number (%1) of Call Handling Rules per user!").arg(MaxRules));
        return;
    }
    auto items = std::make_unique<TConditionList>();
    TfrmCallRulesEditor editor(this);
    editor.RuleItems = items.get();
    editor.ShowLocation = CallRuleSystems().Count() > 1;
    editor.edName->setText(TRulesTexts::tr("New rule") + QString::number(LiveRuleCount() + 1));
    editor.FormShow();
    if (RunCallRuleDialog(editor) != mrOk)
        return;
    auto rule = std::make_unique<TCallRule>();
    rule->Name = editor.edName->text().trimmed();
    rule->Conditions = std::move(*items);
    rule->IsNew = true;
    rule->Enabled = true;
    TCallRule* added = rule.get();
    Rules.Add(std::move(rule));
    BuildLines();
    for (int row = 0; row < lbRules->count(); ++row)
        if (RuleOfLine(row) == added)
            lbRules->setCurrentRow(row);
    SelectionChanged();
    lbRules->setFocus();
    SetModified();
    Synchronise();
}

void TfrmCallRules::aEditExecute()
{
    const int row = lbRules->currentRow();
    TCallRule* rule = RuleOfLine(row);
    if (rule == nullptr)
        return;
    auto copy = std::make_unique<TConditionList>();
    copy->CopyFrom(rule->Conditions);
    TfrmCallRulesEditor editor(this);
    editor.RuleItems = copy.get();
    editor.ShowLocation = CallRuleSystems().Count() > 1;
    editor.edName->setText(rule->Name);
    editor.FormShow();
    const int result = RunCallRuleDialog(editor);
    // The description showed the rule's own items again.
    Description->SetRuleItems(&rule->Conditions);
    if (result != mrOk)
        return;
    rule->Name = editor.edName->text().trimmed();
    rule->Conditions = std::move(*copy);
    rule->ItemsEdited();
    rule->IsModified = true;
    SetModified();
    // An unconditional no-answer rule goes last, where it cannot hide
    // the others.
    if (rule->Enabled && HasCheckedNoAnswer(*rule))
        Rules.MoveToEnd(Rules.IndexOf(rule));
    BuildLines();
    Synchronise();
    lbRules->viewport()->update();
}

void TfrmCallRules::aDeleteExecute()
{
    const int row = lbRules->currentRow();
    TCallRule* rule = RuleOfLine(row);
    if (rule == nullptr)
        return;
    rule->IsDeleted = true;
    SetModified();
    FBuilding = true;
    delete lbRules->takeItem(row);
    FBuilding = false;
    if (lbRules->count() > 0)
        lbRules->setCurrentRow(std::min(row, lbRules->count() - 1));
    lbRules->setFocus();
    SelectionChanged();
}

void TfrmCallRules::Exchange(int row, int otherRow)
{
    TCallRule* rule = RuleOfLine(row);
    TCallRule* other = RuleOfLine(otherRow);
    if (rule == nullptr || other == nullptr)
        return;
    const int index = Rules.IndexOf(rule);
    const int otherIndex = Rules.IndexOf(other);
    // Live rules strictly between them are hidden by the filter.
    bool hiddenBetween = false;
    for (int between = std::min(index, otherIndex) + 1; between < std::max(index, otherIndex); ++between)
        hiddenBetween = hiddenBetween || !Rules.GetItem(between)->IsDeleted;
    Rules.Exchange(index, otherIndex);
    FBuilding = true;
    QListWidgetItem* first = lbRules->takeItem(std::max(row, otherRow));
    QListWidgetItem* second = lbRules->takeItem(std::min(row, otherRow));
    lbRules->insertItem(std::min(row, otherRow), first);
    lbRules->insertItem(std::max(row, otherRow), second);
    FBuilding = false;
    lbRules->setCurrentRow(otherRow);
    SetModified();
    Synchronise();
    SelectionChanged();
    if (hiddenBetween && (!HasLocation(*rule) || !HasLocation(*other)))
        CallRuleMessages().ShowWarning(TRulesTexts::tr(
            "You just changed order of rules that are currently hidden with location filter.\rPlease check changes in \"All Locations\" mode!"));
}

void TfrmCallRules::aUpExecute()
{
    const int row = lbRules->currentRow();
    if (row > 0)
        Exchange(row, row - 1);
}

void TfrmCallRules::aDownExecute()
{
    const int row = lbRules->currentRow();
    if (row >= 0 && row + 1 < lbRules->count())
        Exchange(row, row + 1);
}

void TfrmCallRules::DescriptionChanged()
{
    if (TCallRule* rule = RuleOfLine(lbRules->currentRow()))
    {
        rule->IsModified = true;
        rule->ItemsEdited();
    }
    SetModified();
    lbRules->viewport()->update();
}

void TfrmCallRules::SelectLocation(int index)
{
    Synchronise();
    cmLocations->setCurrentIndex(index);
    BuildLines();
    lbRules->viewport()->update();
}

bool TfrmCallRules::ApplyChanges()
{
    Synchronise();
    for (int index = 0; index < Rules.Count(); ++index)
    {
        const TCallRule* rule = Rules.GetItem(index);
        if (rule->IsDeleted || !rule->Enabled || !HasCheckedNoAnswer(*rule))
            continue;
        bool hidesOthers = false;
        for (int other = 0; other < Rules.Count(); ++other)
        {
            const TCallRule* later = Rules.GetItem(other);
            hidesOthers = hidesOthers || (!later->IsDeleted && later->Enabled && later->Number > rule->Number);
        }
        if (hidesOthers &&
            CallRuleMessages().AskWarningYesNo(
                TRulesTexts::tr("Unconditional rule \"No Answer\" in \"%1\" will prevent conditional rules below it from being executed!\rDo you want to proceed and save this rule?")
                    .arg(rule->Name)) != mrYes)
            return false;
        break;
    }
    Saver(Rules);
    FModified = false;
    BuildLines();
    return true;
}

void TfrmCallRules::QVGroupsChanged()
{
    Synchronise();
    const int32_t selected = SelectedLocationId();
    BuildLocations();
    for (int index = 1; index < Systems.size(); ++index)
        if (Systems.at(index).Id == selected)
            cmLocations->setCurrentIndex(index);
    bool disabled = false;
    for (int index = 0; index < Rules.Count(); ++index)
    {
        TCallRule* rule = Rules.GetItem(index);
        for (int position = 0; position < rule->Conditions.Count(); ++position)
        {
            auto* location = dynamic_cast<TLocationRule*>(rule->Conditions.GetItem(position));
            if (location == nullptr || !location->Checked)
                continue;
            const bool listed = std::any_of(Systems.begin() + 1, Systems.end(),
                                            [location](const TSystemEntry& entry) { return entry.Id == location->LocationID; });
            if (listed)
                continue;
            rule->Enabled = false;
            location->Checked = false;
            rule->IsModified = true;
            rule->ItemsEdited();
            disabled = true;
        }
    }
    if (disabled)
    {
        SetModified();
        CallRuleMessages().ShowWarning(TRulesTexts::tr(
            "Changes in QV Groups were detected. Some rules were disabled accordingly.\rPlease check location related rules before applying changes!"));
    }
    BuildLines();
    lbRules->viewport()->update();
}

void TfrmCallRules::LanguageChanged()
{
    SetTexts();
    UpdateActions();
    if (TCallRule* rule = RuleOfLine(lbRules->currentRow()))
        Description->SetRuleItems(&rule->Conditions);
    else
        Description->ShowText(TRulesTexts::tr("No description available"));
}
