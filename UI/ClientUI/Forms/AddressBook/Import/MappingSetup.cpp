#include "MappingSetup.h"

#include "AssertionFailed.h"
#include "CSVImportSource.h"
#include "MappingInterpreter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

const char* const TMappingSetup::FieldMimeType = "application/x-qv-import-field";

namespace
{
constexpr const char* MappingSetupModule = "MappingSetup";
constexpr int MappingPanelMinimum = 100;


// The grid whose cell editor can be ended from outside.
class TMappingGrid final : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;
    void EndEditing()
    {
        if (state() != QAbstractItemView::EditingState)
            return;
        // The editors are the viewport's own children.
        for (QWidget* editor : viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (editor->isVisible())
            {
                commitData(editor);
                closeEditor(editor, QAbstractItemDelegate::NoHint);
            }
    }
};

QTableWidget* NewMappingGrid(const char* name, int columns, QWidget* parent)
{
    auto* grid = new TMappingGrid(0, columns, parent);
    grid->setObjectName(QLatin1String(name));
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setSectionsClickable(false);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setWordWrap(false);
    return grid;
}
} // namespace

// The property grid's cells: names bold, sample values grey, the caret of
// a drag under way.
class TMappingSetup::TMapDelegate final : public QStyledItemDelegate
{
public:
    explicit TMapDelegate(TMappingSetup& frame) : QStyledItemDelegate(&frame), FFrame(frame) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const bool expression = index.column() == 1;
        if (expression)
            item.text = FFrame.DisplayText(index.row());
        item.font.setWeight(expression ? QFont::Normal : QFont::Bold);
        item.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        item.textElideMode = Qt::ElideRight;
        if (expression && FFrame.InSampleMode())
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::HighlightedText})
                item.palette.setColor(role, item.palette.color(QPalette::Disabled, QPalette::Text));
        const QWidget* view = option.widget;
        QStyle* style = view != nullptr ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);
        if (expression && index.row() == FFrame.FDropRow)
        {
            const QString text = FFrame.CellText(index.row());
            const int before = std::clamp(FFrame.FInsertPosition - 1, 0, static_cast<int>(text.size()));
            const QFontMetrics metrics(item.font);
            const int x = option.rect.left() + 2 + metrics.horizontalAdvance(text.left(before));
            painter->fillRect(QRect(x, option.rect.top() + 1, 2, option.rect.height() - 3),
                              item.palette.color(QPalette::Mid));
        }
    }

private:
    TMappingSetup& FFrame;
};

TMappingSetup::TMappingSetup(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MappingSetup"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setObjectName(QStringLiteral("Splitter"));
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter);

    pnMap = new QWidget(FSplitter);
    pnMap->setObjectName(QStringLiteral("pnMap"));
    pnMap->setMinimumWidth(MappingPanelMinimum);
    auto* mapLayout = new QVBoxLayout(pnMap);
    sgMap = NewMappingGrid("sgMap", 2, pnMap);
    sgMap->setItemDelegate(new TMapDelegate(*this));
    sgMap->setHorizontalHeaderItem(1, new QTableWidgetItem(QCoreApplication::translate("TMappingSetup", "Property Source")));
    sgMap->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    sgMap->viewport()->setAcceptDrops(true);
    sgMap->viewport()->installEventFilter(this);
    mapLayout->addWidget(sgMap);

    pnSource = new QWidget(FSplitter);
    pnSource->setObjectName(QStringLiteral("pnSource"));
    pnSource->setMinimumWidth(MappingPanelMinimum);
    auto* sourceLayout = new QVBoxLayout(pnSource);
    sgSource = NewMappingGrid("sgSource", 1, pnSource);
    sgSource->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSource->viewport()->installEventFilter(this);
    sourceLayout->addWidget(sgSource);

    FSplitter->setStretchFactor(0, 3);
    FSplitter->setStretchFactor(1, 2);
    SetBorderWidth(FBorderWidth);
    SetEditing(true);
    connect(sgMap->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section != 0)
            return;
        FNamesSized = FNamesSized || !FLoading;
        LayoutGrids();
    });
    connect(sgMap, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Only the expressions can be selected.
        if (column == 0 && row >= 0)
            sgMap->setCurrentCell(row, 1);
    });
}

TMappingSetup::~TMappingSetup() = default;

QString TMappingSetup::MapCaption() const
{
    const QTableWidgetItem* item = sgMap->horizontalHeaderItem(0);
    return item != nullptr ? item->text() : QString();
}

void TMappingSetup::SetMapCaption(const QString& caption)
{
    sgMap->setHorizontalHeaderItem(0, new QTableWidgetItem(caption));
}

QString TMappingSetup::SourceCaption() const
{
    const QTableWidgetItem* item = sgSource->horizontalHeaderItem(0);
    return item != nullptr ? item->text() : QString();
}

void TMappingSetup::SetSourceCaption(const QString& caption)
{
    sgSource->setHorizontalHeaderItem(0, new QTableWidgetItem(caption));
}

void TMappingSetup::SetBorderWidth(int width)
{
    FBorderWidth = width;
    for (QWidget* panel : {pnMap, pnSource})
        panel->layout()->setContentsMargins(width, width, width, width);
    LayoutGrids();
}

void TMappingSetup::Load(TMappingEnv& environment)
{
    QV_ASSERT(!environment.PropertyNames.isEmpty(), MappingSetupModule);
    FEnvironment = &environment;
    FSampleSource = nullptr;
    SetEditing(true);
    sgMap->setRowCount(static_cast<int>(environment.PropertyNames.size()));
    for (int row = 0; row < sgMap->rowCount(); ++row)
    {
        auto* name = new QTableWidgetItem(environment.PropertyNames[row]);
        name->setFlags(Qt::ItemIsEnabled);
        sgMap->setItem(row, 0, name);
        auto* expression = new QTableWidgetItem(row < environment.Expressions.size() ? environment.Expressions[row]
                                                                                      : QString());
        expression->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        sgMap->setItem(row, 1, expression);
    }
    sgMap->setCurrentCell(0, 1);
    sgSource->setRowCount(static_cast<int>(environment.SourceFieldNames.size()));
    for (int row = 0; row < sgSource->rowCount(); ++row)
    {
        auto* field = new QTableWidgetItem(environment.SourceFieldNames[row]);
        field->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sgSource->setItem(row, 0, field);
    }
    FDropRow = -1;
    if (!FNamesSized)
        FitNamesColumn();
    LayoutGrids();
}

void TMappingSetup::FitNamesColumn()
{
    const QStyle* style = sgMap->style();
    // A cell's text has the focus frame's margin and a pixel each side; a
    // caption the header's margins.
    const int cellRoom = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, sgMap) + 1) + 4;
    const int captionRoom = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, sgMap->horizontalHeader()) + 4;
    QFont bold = sgMap->font();
    bold.setWeight(QFont::Bold);
    const QFontMetrics names(bold);
    int width = QFontMetrics(sgMap->horizontalHeader()->font()).horizontalAdvance(MapCaption()) + captionRoom;
    for (int row = 0; row < sgMap->rowCount(); ++row)
        if (const QTableWidgetItem* name = sgMap->item(row, 0))
            width = std::max(width, names.horizontalAdvance(name->text()) + cellRoom);
    // The layout keeps it within half the grid.
    FLoading = true;
    sgMap->setColumnWidth(0, std::max(width, sgMap->columnWidth(0)));
    FLoading = false;
}

void TMappingSetup::EndEditing()
{
    static_cast<TMappingGrid*>(sgMap)->EndEditing();
}

QString TMappingSetup::CellText(int row) const
{
    const QTableWidgetItem* item = sgMap->item(row, 1);
    return item != nullptr ? item->text() : QString();
}

void TMappingSetup::StoreEdits()
{
    EndEditing();
    if (FEnvironment == nullptr)
        return;
    for (int row = 0; row < sgMap->rowCount() && row < FEnvironment->Expressions.size(); ++row)
        FEnvironment->Expressions[row] = CellText(row);
}

QString TMappingSetup::DisplayText(int row) const
{
    const QString text = CellText(row);
    if (!InSampleMode() || FEnvironment == nullptr)
        return text;
    try
    {
        return FEnvironment->Interpreter.Evaluate(text);
    }
    catch (const EQVMappingError& error)
    {
        return error.Message();
    }
}

// ---- sample mode ---------------------------------------------------------------------------

void TMappingSetup::SetEditing(bool on)
{
    sgMap->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked
                              : QAbstractItemView::NoEditTriggers);
}

void TMappingSetup::EnterSampleMode(TImportSource& source)
{
    QV_ASSERT(FEnvironment != nullptr, MappingSetupModule);
    StoreEdits();
    FEnvironment->Validate();
    FEnvironment->Interpreter.SetFieldNames(FEnvironment->SourceFieldNames);
    FSampleSource = &source;
    source.First();
    ShowSampleRecord();
    SetEditing(false);
}

void TMappingSetup::LeaveSampleMode()
{
    FSampleSource = nullptr;
    SetEditing(true);
    sgMap->viewport()->update();
}

void TMappingSetup::ShowSampleRecord()
{
    FSampleSource->GetCurrentRecord(FSampleValues);
    FEnvironment->Interpreter.SetValues(FSampleValues);
    sgMap->viewport()->update();
}

void TMappingSetup::SampleFirst()
{
    QV_ASSERT(InSampleMode(), MappingSetupModule);
    FSampleSource->First();
    ShowSampleRecord();
}

void TMappingSetup::SamplePrior()
{
    QV_ASSERT(InSampleMode(), MappingSetupModule);
    if (FSampleSource->RecordIndex() <= 1)
    {
        LeaveSampleMode();
        return;
    }
    FSampleSource->Prior();
    ShowSampleRecord();
}

void TMappingSetup::SampleNext()
{
    QV_ASSERT(InSampleMode(), MappingSetupModule);
    if (FSampleSource->EndOfData())
    {
        LeaveSampleMode();
        return;
    }
    FSampleSource->Next();
    ShowSampleRecord();
}

void TMappingSetup::SampleLast()
{
    QV_ASSERT(InSampleMode(), MappingSetupModule);
    FSampleSource->Last();
    ShowSampleRecord();
}

// ---- the field drag ------------------------------------------------------------------------

QMimeData* TMappingSetup::NewFieldMimeData(const QString& fieldName)
{
    auto* data = new QMimeData;
    data->setData(QLatin1String(FieldMimeType), fieldName.toUtf8());
    return data;
}

bool TMappingSetup::eventFilter(QObject* watched, QEvent* event)
{
    // Events come while the grids are being made.
    if (sgMap == nullptr || sgSource == nullptr)
        return QWidget::eventFilter(watched, event);
    if (watched == sgSource->viewport() && event->type() == QEvent::MouseButtonPress)
    {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int row = sgSource->rowAt(mouse->position().toPoint().y());
        if (mouse->button() == Qt::LeftButton && row >= 0 && !InSampleMode())
        {
            sgSource->setCurrentCell(row, 0);
            StartFieldDrag(row);
            return true;
        }
        return false;
    }
    if (watched != sgMap->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (DragOver(drag->position().toPoint(), drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave: DragEnded(); return true;
    case QEvent::Drop:
    {
        auto* drop = static_cast<QDropEvent*>(event);
        Drop(drop->position().toPoint(), drop->mimeData());
        drop->acceptProposedAction();
        DragEnded();
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void TMappingSetup::StartFieldDrag(int row)
{
    EndEditing();
    sgMap->viewport()->update();
    QMimeData* data = NewFieldMimeData(sgSource->item(row, 0)->text());
    if (FDragRunner)
        FDragRunner(data);
    else
    {
        auto* drag = new QDrag(sgSource);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }
    DragEnded();
}

bool TMappingSetup::DragOver(const QPoint& position, const QMimeData* data)
{
    const int row = sgMap->rowAt(position.y());
    if (data == nullptr || !data->hasFormat(QLatin1String(FieldMimeType)) || row < 0 || InSampleMode())
    {
        if (FDropRow >= 0)
            DragEnded();
        return false;
    }
    FDropRow = row;
    FInsertPosition = 0;
    if (sgMap->columnAt(position.x()) == 1)
    {
        const QString text = CellText(row);
        const int x = std::max(0, position.x() - sgMap->columnViewportPosition(1));
        try
        {
            FInsertPosition = TMappingEnv::InsertPositionAt(text, x, sgMap->fontMetrics());
        }
        catch (const EQVMappingError&)
        {
            FInsertPosition = static_cast<int>(text.size()) + 1;
        }
    }
    sgMap->viewport()->update();
    return true;
}

void TMappingSetup::Drop(const QPoint& position, const QMimeData* data)
{
    if (!DragOver(position, data))
        return;
    const QTableWidgetItem* field = sgSource->currentItem();
    const QString name =
        field != nullptr ? field->text() : QString::fromUtf8(data->data(QLatin1String(FieldMimeType)));
    QTableWidgetItem* expression = sgMap->item(FDropRow, 1);
    QString text = expression->text();
    text.insert(std::clamp(FInsertPosition - 1, 0, static_cast<int>(text.size())), TMappingEnv::FieldReference(name));
    expression->setText(text);
}

void TMappingSetup::DragEnded()
{
    FDropRow = -1;
    sgMap->viewport()->update();
}

// ---- layout --------------------------------------------------------------------------------

void TMappingSetup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutGrids();
}

void TMappingSetup::LayoutGrids()
{
    if (FLoading)
        return;
    FLoading = true;
    // The expressions take what the names leave, unless the names would
    // take more than half.
    const int data = sgMap->viewport()->width();
    const int half = data / 2;
    if (half > 0 && half < sgMap->columnWidth(0))
        sgMap->setColumnWidth(0, half);
    else if (sgMap->columnWidth(0) < sgMap->verticalHeader()->defaultSectionSize())
        sgMap->setColumnWidth(0, sgMap->verticalHeader()->defaultSectionSize());
    FLoading = false;
}
