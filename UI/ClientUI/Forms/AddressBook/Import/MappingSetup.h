#pragma once

// The mapping page's frame of the address-book import: the importable
// properties with their expressions in an editable grid (sgMap: a row per
// property, column 0 the name, column 1 the expression; only column 1 can
// be selected) beside the source file's field names (sgSource). A field
// name dragged onto the property grid is inserted as "<name>" into the
// expression under the pointer, after the token there (on a property name:
// at the start). In sample mode the grid shows, in grey and read-only, the
// expressions' values for one record of the file.
//
// The environment and the sample source belong to the wizard and outlive
// the frame's use of them. User-interface thread only.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QMimeData;
class QSplitter;
class QTableWidget;
class TImportSource;
class TMappingEnv;

class TMappingSetup final : public QWidget
{
public:
    // The drag's data type: the field name as UTF-8.
    static const char* const FieldMimeType;

    explicit TMappingSetup(QWidget* parent = nullptr);
    ~TMappingSetup() override;

    // The environment holds at least one property (an assertion failure
    // otherwise); the current cell becomes the first expression.
    void Load(TMappingEnv& environment);
    // Ends editing and copies the expressions into the environment.
    void StoreEdits();

    bool InSampleMode() const { return FSampleSource != nullptr; }
    // Stores the edits and validates them (the environment's error reaches
    // the caller; sample mode stays off then), then shows the source's first
    // record; editing is off meanwhile.
    void EnterSampleMode(TImportSource& source);
    void LeaveSampleMode();
    // These need sample mode (an assertion failure otherwise). Prior on the
    // first record and Next after the last leave it.
    void SampleFirst();
    void SamplePrior();
    void SampleNext();
    void SampleLast();

    QString MapCaption() const;
    void SetMapCaption(const QString& caption);
    QString SourceCaption() const;
    void SetSourceCaption(const QString& caption);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int width);

    // What a cell of the property grid shows: the expression, or in sample
    // mode its value for the sample record (an expression that fails shows
    // its error).
    QString DisplayText(int row) const;
    // The field-name drag: the row under the pointer and the 1-based
    // insertion position (0 at the start), or -1 rows when the drop would
    // not be accepted. Grid viewport coordinates.
    int DropRow() const { return FDropRow; }
    int InsertPosition() const { return FInsertPosition; }
    // Starts a drag of the source grid's current field; tests replace how
    // the drag runs (the default runs QDrag).
    using TDragRunner = std::function<void(QMimeData* data)>;
    void SetDragRunner(TDragRunner runner) { FDragRunner = std::move(runner); }
    static QMimeData* NewFieldMimeData(const QString& fieldName);

    QTableWidget* sgMap = nullptr;
    QTableWidget* sgSource = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TMapDelegate;
    friend class TMapDelegate;

    void EndEditing();
    void ShowSampleRecord();
    void SetEditing(bool on);
    void LayoutGrids();
    void StartFieldDrag(int row);
    // Accepts (true) and notes the drop row and position, or refuses.
    bool DragOver(const QPoint& position, const QMimeData* data);
    void Drop(const QPoint& position, const QMimeData* data);
    void DragEnded();
    QString CellText(int row) const;
    // The names column as wide as its caption and its names in bold.
    void FitNamesColumn();

    TMappingEnv* FEnvironment = nullptr;
    TImportSource* FSampleSource = nullptr;
    QStringList FSampleValues;
    int FDropRow = -1;
    int FInsertPosition = 0;
    int FBorderWidth = 4;
    bool FLoading = false;
    // The names column was sized other than by the layout (the user's
    // mouse): Load no longer fits it to its names.
    bool FNamesSized = false;
    TDragRunner FDragRunner;
    QSplitter* FSplitter = nullptr;
    QWidget* pnMap = nullptr;
    QWidget* pnSource = nullptr;
};
