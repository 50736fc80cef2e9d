#pragma once

// An edit-and-list combo box that remembers what was entered in it. The
// drop-down list shows the most recently used entries; while the user
// types, a borderless pop-up under the edit part lists every remembered
// entry that begins with the typed text, and a click on one puts it into
// the edit part. The pop-up has a triangular grip to resize it.
//
// User-interface thread only. The combo box owns its container; the pop-up
// is created on first use with the combo box's parent window as its owner.

#include <QComboBox>
#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;
class QListWidgetItem;

// The remembered texts: a sorted list (case-insensitive, locale-aware, no
// duplicates) and the same texts most recently used first.
class THistoryContainer final
{
public:
    THistoryContainer() = default;

    // A text already present (case-insensitive) moves to the front of the
    // recent list in the new spelling, the sorted list keeps the old one. A
    // new text, with the recent list full, first drops the oldest text.
    void Add(const QString& text);
    // The texts that begin with prefix (case-insensitive), in sorted order.
    void GetMatches(QStringList& strings, const QString& prefix) const;
    int Count() const { return static_cast<int>(FSorted.size()); }

    int MaxHistoryItems() const { return FMaxHistoryItems; }
    void SetMaxHistoryItems(int value) { FMaxHistoryItems = value; }
    const QStringList& Sorted() const { return FSorted; }
    const QStringList& Recent() const { return FRecent; }

private:
    int SortedIndexOf(const QString& text) const;
    void InsertSorted(const QString& text);
    void RemoveFromSorted(const QString& text);

    QStringList FSorted;
    QStringList FRecent;
    int FMaxHistoryItems = 500;
};

// The triangular grip of the pop-up, 16 x 16 pixels. While the left button
// is held every mouse move reports the offset from the press position.
class TResizeCorner final : public QWidget
{
    Q_OBJECT

public:
    using TMoveEvent = std::function<void(QObject* sender, int deltaX, int deltaY)>;

    explicit TResizeCorner(QWidget* parent);

    void SetOnMove(TMoveEvent handler) { FOnMove = std::move(handler); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPolygon Triangle() const;

    QPoint FPressPosition;
    bool FCaptured = false;
    TMoveEvent FOnMove;
};

class THistoryCombo;

// The pop-up that lists the matches of the typed text.
class THistoryPopupBox final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ItemHeight = 13;

    THistoryPopupBox(QWidget* owner, THistoryCombo* combo);

    QListWidget* ListBox() const { return FListBox; }
    TResizeCorner* Grip() const { return FGrip; }
    // Replaces the listed texts.
    void SetItems(const QStringList& items);
    // Places the pop-up under the combo box (above it when the screen has
    // no room below, and inside the screen's available area) and shows it
    // without taking the focus; nothing when it is visible already.
    void ShowUnderCombo();

public slots:
    void ListBoxClick(QListWidgetItem* item);
    void ApplicationStateChanged(Qt::ApplicationState state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void FormResize();
    void GripMove(QObject* sender, int deltaX, int deltaY);

    THistoryCombo* FCombo;
    QListWidget* FListBox = nullptr;
    TResizeCorner* FGrip = nullptr;
};

class THistoryCombo final : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(int MaxHistoryItems READ MaxHistoryItems WRITE SetMaxHistoryItems)
    Q_PROPERTY(int MaxComboItems READ MaxComboItems WRITE SetMaxComboItems)
    Q_PROPERTY(bool AutoComplete READ AutoComplete WRITE SetAutoComplete)

public:
    explicit THistoryCombo(QWidget* parent = nullptr);
    ~THistoryCombo() override;

    int MaxHistoryItems() const { return FContainer.MaxHistoryItems(); }
    void SetMaxHistoryItems(int value) { FContainer.SetMaxHistoryItems(value); }
    int MaxComboItems() const { return FMaxComboItems; }
    void SetMaxComboItems(int value) { FMaxComboItems = value; }
    bool AutoComplete() const { return FAutoComplete; }
    void SetAutoComplete(bool value);

    // Nothing for an empty text; else remembers it and refills the drop-down
    // list with the most recent MaxComboItems texts.
    void AddToHistory(const QString& text);
    void HideHistoryPopup();
    bool IsHistoryPopupVisible() const;

    const THistoryContainer& Container() const { return FContainer; }
    // Null until the pop-up was first needed.
    THistoryPopupBox* HistoryPopup() const { return FPopup; }

    void showPopup() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    // Esc while the pop-up is open closes the pop-up only: the key never
    // reaches the dialog (whose Esc is Cancel).
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    // Only the user's edits: programmatic texts and selections from the
    // drop-down list never open the pop-up.
    void EditTextEdited(const QString& text);

private:
    THistoryPopupBox* Popup();

    THistoryContainer FContainer;
    THistoryPopupBox* FPopup = nullptr;
    int FMaxComboItems = 50;
    bool FAutoComplete = false;
};
