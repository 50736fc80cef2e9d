#include "HistoryCombos.h"

#include "AssertionFailed.h"

#include <QApplication>
#include <QCollator>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace
{
int CompareTexts(const QString& a, const QString& b)
{
    static const QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    const int result = collator.compare(a, b);
    // The collation may rank texts equal that differ only in letter case;
    // the sorted list refuses those as duplicates, as intended.
    return result;
}
} // namespace

// ---- THistoryContainer --------------------------------------------------------

int THistoryContainer::SortedIndexOf(const QString& text) const
{
    for (int i = 0; i < FSorted.size(); ++i)
        if (FSorted.at(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void THistoryContainer::InsertSorted(const QString& text)
{
    const auto position = std::lower_bound(FSorted.begin(), FSorted.end(), text,
                                           [](const QString& a, const QString& b) { return CompareTexts(a, b) < 0; });
    FSorted.insert(position, text);
}

void THistoryContainer::RemoveFromSorted(const QString& text)
{
    const int index = SortedIndexOf(text);
    if (index >= 0)
        FSorted.removeAt(index);
}

void THistoryContainer::Add(const QString& text)
{
    const int recentIndex = [&] {
        for (int i = 0; i < FRecent.size(); ++i)
            if (FRecent.at(i).compare(text, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }();
    if (recentIndex >= 0)
    {
        FRecent.removeAt(recentIndex);
        FRecent.insert(0, text);
    }
    else
    {
        if (FRecent.size() >= FMaxHistoryItems && !FRecent.isEmpty())
        {
            RemoveFromSorted(FRecent.last());
            FRecent.removeLast();
        }
        InsertSorted(text);
        FRecent.insert(0, text);
    }
    QV_ASSERT(FSorted.size() == FRecent.size(), "HistoryCombos");
}

void THistoryContainer::GetMatches(QStringList& strings, const QString& prefix) const
{
    // Filtering by the prefix itself rather than by a range up to
    // prefix + U+00FF: collations rank that character beside 'y', which
    // would lose every match that continues with 'z'.
    strings.clear();
    for (const QString& text : FSorted)
        if (text.startsWith(prefix, Qt::CaseInsensitive))
            strings.append(text);
}

// ---- TResizeCorner ----------------------------------------------------------------

TResizeCorner::TResizeCorner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ResizeCorner"));
    resize(16, 16);
    setCursor(Qt::SizeFDiagCursor);
    setMask(QRegion(Triangle()));
}

QPolygon TResizeCorner::Triangle() const
{
    const int w = width();
    const int h = height();
    return QPolygon({QPoint(0, h - 1), QPoint(w - 1, 0), QPoint(w - 1, h - 1)});
}

void TResizeCorner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setMask(QRegion(Triangle()));
}

void TResizeCorner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawPolygon(Triangle());
    for (int x = 1; x < w; x += 4)
    {
        painter.setPen(QColor(0xC0, 0xC0, 0xC0));
        painter.drawLine(x, h, w, x);
        painter.setPen(Qt::white);
        painter.drawLine(x + 1, h, w, x + 1);
    }
}

void TResizeCorner::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    FCaptured = true;
    FPressPosition = event->position().toPoint();
    grabMouse();
}

void TResizeCorner::mouseMoveEvent(QMouseEvent* event)
{
    if (!FCaptured)
        return;
    const QPoint delta = event->position().toPoint() - FPressPosition;
    if (FOnMove)
        FOnMove(this, delta.x(), delta.y());
}

void TResizeCorner::mouseReleaseEvent(QMouseEvent* event)
{
    if (FCaptured && event->button() == Qt::LeftButton)
    {
        FCaptured = false;
        releaseMouse();
    }
}

// ---- THistoryPopupBox --------------------------------------------------------------

THistoryPopupBox::THistoryPopupBox(QWidget* owner, THistoryCombo* combo)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      FCombo(combo)
{
    setObjectName(QStringLiteral("HistoryPopupBox"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The black background shows as a one-pixel frame around the list.
    setAutoFillBackground(true);
    QPalette framed = palette();
    framed.setColor(QPalette::Window, Qt::black);
    setPalette(framed);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    FListBox = new QListWidget(this);
    FListBox->setObjectName(QStringLiteral("ListBox"));
    FListBox->setFrameShape(QFrame::NoFrame);
    FListBox->setFocusPolicy(Qt::NoFocus);
    FListBox->setUniformItemSizes(true);
    FListBox->setGeometry(1, 1, 289, 135);
    connect(FListBox, &QListWidget::itemClicked, this, &THistoryPopupBox::ListBoxClick);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &THistoryPopupBox::ApplicationStateChanged);

    resize(291, 137);
    FormCreate();
}

void THistoryPopupBox::FormCreate()
{
    FGrip = new TResizeCorner(this);
    FGrip->raise();
    FGrip->SetOnMove([this](QObject* sender, int dx, int dy) { GripMove(sender, dx, dy); });
    const int scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setMinimumSize(scrollBarWidth, scrollBarWidth);
    FormResize();
}

void THistoryPopupBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void THistoryPopupBox::FormResize()
{
    if (FGrip)
        FGrip->move(width() - FGrip->width(), height() - FGrip->height());
    if (FListBox)
        FListBox->setGeometry(1, 1, std::max(0, width() - 2), std::max(0, height() - 2));
}

void THistoryPopupBox::GripMove(QObject*, int deltaX, int deltaY)
{
    resize(width() + deltaX, height() + deltaY);
}

void THistoryPopupBox::SetItems(const QStringList& items)
{
    FListBox->setUpdatesEnabled(false);
    FListBox->clear();
    for (const QString& text : items)
    {
        auto* item = new QListWidgetItem(text, FListBox);
        item->setSizeHint(QSize(-1, ItemHeight));
    }
    FListBox->setUpdatesEnabled(true);
}

void THistoryPopupBox::ShowUnderCombo()
{
    if (isVisible())
        return;
    QLineEdit* edit = FCombo->lineEdit();
    const int start = edit ? edit->selectionStart() : -1;
    const int length = edit ? edit->selectionLength() : 0;
    const int cursor = edit ? edit->cursorPosition() : 0;

    const int rows = std::max(1, std::min(FListBox->count(), FCombo->maxVisibleItems()));
    const QSize size(FCombo->width(), rows * ItemHeight + 4);
    const QPoint below = FCombo->mapToGlobal(QPoint(0, FCombo->height()));
    QPoint at = below;
    if (const QScreen* screen = FCombo->screen())
    {
        const QRect area = screen->availableGeometry();
        const QPoint above = FCombo->mapToGlobal(QPoint(0, 0)) - QPoint(0, size.height());
        if (below.y() + size.height() > area.bottom() + 1 && above.y() >= area.top())
            at = above;
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    move(at);
    resize(size);
    show();

    FCombo->setFocus();
    if (edit)
    {
        if (start >= 0 && length > 0)
            edit->setSelection(start, length);
        else
            edit->setCursorPosition(cursor);
    }
}

void THistoryPopupBox::ListBoxClick(QListWidgetItem* item)
{
    if (!item)
        return;
    FCombo->setEditText(item->text());
    FCombo->setFocus();
    if (QLineEdit* edit = FCombo->lineEdit())
    {
        edit->deselect();
        edit->end(false);
    }
    hide();
}

void THistoryPopupBox::ApplicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive)
        hide();
}

// ---- THistoryCombo -------------------------------------------------------------------

THistoryCombo::THistoryCombo(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    SetAutoComplete(false);
    connect(lineEdit(), &QLineEdit::textEdited, this, &THistoryCombo::EditTextEdited);
}

THistoryCombo::~THistoryCombo()
{
    // The pop-up belongs to the owner window but serves only this combo box.
    delete FPopup;
}

void THistoryCombo::SetAutoComplete(bool value)
{
    FAutoComplete = value;
    if (!value)
        setCompleter(nullptr);
}

THistoryPopupBox* THistoryCombo::Popup()
{
    if (!FPopup)
        FPopup = new THistoryPopupBox(window() == this ? nullptr : window(), this);
    return FPopup;
}

void THistoryCombo::AddToHistory(const QString& text)
{
    if (text.isEmpty())
        return;
    FContainer.Add(text);
    const QString edited = currentText();
    const bool signalsWereBlocked = blockSignals(true);
    clear();
    const int count = std::min(FContainer.Count(), FMaxComboItems);
    for (int i = 0; i < count; ++i)
        addItem(FContainer.Recent().at(i));
    setCurrentIndex(-1);
    setEditText(edited);
    blockSignals(signalsWereBlocked);
}

void THistoryCombo::HideHistoryPopup()
{
    if (FPopup)
        FPopup->hide();
}

bool THistoryCombo::IsHistoryPopupVisible() const
{
    return FPopup && FPopup->isVisible();
}

void THistoryCombo::EditTextEdited(const QString& text)
{
    if (text.isEmpty())
        return HideHistoryPopup();
    QStringList matches;
    FContainer.GetMatches(matches, text);
    if (matches.isEmpty() || (matches.size() == 1 && matches.first() == text))
        return HideHistoryPopup();
    THistoryPopupBox* popup = Popup();
    popup->SetItems(matches);
    popup->ShowUnderCombo();
}

void THistoryCombo::showPopup()
{
    HideHistoryPopup();
    QComboBox::showPopup();
}

void THistoryCombo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && IsHistoryPopupVisible())
    {
        HideHistoryPopup();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void THistoryCombo::focusOutEvent(QFocusEvent* event)
{
    HideHistoryPopup();
    QComboBox::focusOutEvent(event);
}
