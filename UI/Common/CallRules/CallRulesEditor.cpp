#include "CallRulesEditor.h"

#include "CallHandlingCondition.h"
#include "CallRule.h"
#include "CallRuleHost.h"
#include "RuleDescription.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace
{
struct TEditorTexts
{
    Q_DECLARE_TR_FUNCTIONS(CallRulesEditor)
};

constexpr int EditorItemRole = Qt::UserRole + 1;

TCallHandlingCondition* ItemOfLine(const QListWidgetItem* line)
{
    return static_cast<TCallHandlingCondition*>(line->data(EditorItemRole).value<void*>());
}
} // namespace

TfrmCallRulesEditor::TfrmCallRulesEditor(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(TEditorTexts::tr("Call Rule Editor"));
    setMinimumSize(450, 474);
    auto* outer = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    outer->addWidget(picture);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(TEditorTexts::tr("Rule"), this));
    edName = new QLineEdit(this);
    edName->setMaxLength(31);
    nameRow->addWidget(edName);
    column->addLayout(nameRow);
    column->addWidget(new QLabel(TEditorTexts::tr("Check events triggering the rule:"), this));
    lbEvents = new QListWidget(this);
    column->addWidget(lbEvents);
    column->addWidget(new QLabel(TEditorTexts::tr("Check conditions you want to apply to this rule:"), this));
    lbConditions = new QListWidget(this);
    column->addWidget(lbConditions);
    Description = new TFrameRuleDescription(this);
    column->addWidget(Description, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = new QPushButton(TEditorTexts::tr("OK"), this);
    OkButton->setDefault(true);
    auto* cancel = new QPushButton(TEditorTexts::tr("Cancel"), this);
    buttons->addWidget(OkButton);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
    QObject::connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(edName, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    QObject::connect(lbEvents, &QListWidget::itemChanged, this, [this] { EventsChanged(); });
    QObject::connect(lbConditions, &QListWidget::itemChanged, this, [this] { ConditionsChanged(); });
}

void TfrmCallRulesEditor::FormShow()
{
    if (RuleItems == nullptr)
        return;
    if (RuleItems->Count() == 0)
        RuleItems->CreateDefaults();
    FFilling = true;
    lbEvents->clear();
    lbConditions->clear();
    const QString eventLabels[] = {TEditorTexts::tr("When I am using the phone"), TEditorTexts::tr("No answer"),
                                   TEditorTexts::tr("Any incoming call")};
    const QString conditionLabels[] = {TEditorTexts::tr("My presence"),     TEditorTexts::tr("Call from..."),
                                       TEditorTexts::tr("Date range"),      TEditorTexts::tr("Time of the day"),
                                       TEditorTexts::tr("On days of week"), TEditorTexts::tr("Holidays"),
                                       TEditorTexts::tr("My location is...")};
    const auto add = [](QListWidget* list, const QString& label, TCallHandlingCondition* item) {
        auto* line = new QListWidgetItem(label, list);
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(item->Checked ? Qt::Checked : Qt::Unchecked);
        line->setData(EditorItemRole, QVariant::fromValue(static_cast<void*>(item)));
    };
    for (int position = 0; position < 3 && position < RuleItems->Count(); ++position)
        add(lbEvents, eventLabels[position], RuleItems->GetItem(position));
    for (int position = 3; position < 10 && position < RuleItems->Count(); ++position)
    {
        TCallHandlingCondition* item = RuleItems->GetItem(position);
        if (dynamic_cast<TLocationRule*>(item) != nullptr && !item->Checked && !ShowLocation)
            continue;
        add(lbConditions, conditionLabels[position - 3], item);
    }
    FFilling = false;
    Description->SetRuleItems(RuleItems);
    UpdateOk();
    EventsChanged();
}

void TfrmCallRulesEditor::UpdateOk()
{
    OkButton->setEnabled(!edName->text().trimmed().isEmpty());
}

void TfrmCallRulesEditor::EventsChanged()
{
    if (FFilling || RuleItems == nullptr)
        return;
    FFilling = true;
    // "Any incoming call" stands for the events before it.
    bool anyCall = false;
    for (int row = lbEvents->count() - 1; row >= 0; --row)
    {
        QListWidgetItem* line = lbEvents->item(row);
        const bool isAnyCall = dynamic_cast<TAnyCallEvent*>(ItemOfLine(line)) != nullptr;
        if (!isAnyCall)
        {
            const Qt::ItemFlags flags = line->flags();
            line->setFlags(anyCall ? flags & ~Qt::ItemIsEnabled : flags | Qt::ItemIsEnabled);
        }
        if (isAnyCall)
            anyCall = line->checkState() == Qt::Checked;
    }
    for (int row = 0; row < lbEvents->count(); ++row)
    {
        QListWidgetItem* line = lbEvents->item(row);
        ItemOfLine(line)->Checked = line->checkState() == Qt::Checked && (line->flags() & Qt::ItemIsEnabled);
    }
    FFilling = false;
    Description->Rebuild();
}

void TfrmCallRulesEditor::ConditionsChanged()
{
    if (FFilling || RuleItems == nullptr)
        return;
    for (int row = 0; row < lbConditions->count(); ++row)
    {
        QListWidgetItem* line = lbConditions->item(row);
        ItemOfLine(line)->Checked = line->checkState() == Qt::Checked;
    }
    Description->Rebuild();
}

void TfrmCallRulesEditor::OkClick()
{
    if (RuleItems == nullptr)
        return;
    bool incomplete = false;
    bool anyEvent = false;
    for (int index = 0; index < RuleItems->Count(); ++index)
    {
        TCallHandlingCondition* item = RuleItems->GetItem(index);
        if (item->Checked && item->NeedsValue)
        {
            item->Marked = true;
            incomplete = true;
        }
        anyEvent = anyEvent || (item->Checked && dynamic_cast<TCallHandlingEvent*>(item) != nullptr);
    }
    if (incomplete)
    {
        Description->lbDescription()->viewport()->update();
        CallRuleMessages().ShowError(
            TEditorTexts::tr("Incomplete rule specification! \rPlease, provide values for all marked parameters."));
        return;
    }
    if (!anyEvent)
    {
        CallRuleMessages().ShowError(
            TEditorTexts::tr("The rule description has to have at least one event defined!\rPlease, complete rule description"));
        return;
    }
    const QString overflow = RuleRecordOverflow(edName->text(), *RuleItems);
    if (!overflow.isEmpty())
    {
        CallRuleMessages().ShowError(
            FormatDialogText(TEditorTexts::tr("The rule is too long to be stored on the PBX: %1"), overflow));
        return;
    }
    accept();
}
