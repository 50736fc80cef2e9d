#pragma once

// The index strip beside the contacts table: flat push buttons labelled
// with single letters or letter ranges ("a-d", "efg") and, first, a "123"
// button. The 26 letters are shared among as many buttons as fit. A click
// raises OnButtonClick and makes the attached table jump to the first card
// whose sort value starts with one of the button's characters.
// User-interface thread only.

#include "RBContactsTable.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

enum TRBCTBarAlignment : int
{
    baHorizontal = 0,
    baVertical = 1
};

class TRBCTButtonsBar final : public QWidget
{
public:
    explicit TRBCTButtonsBar(QWidget* parent = nullptr);

    static constexpr int MaxButtons = 27;

    TRBCTBarAlignment BarAlignment() const { return FBarAlignment; }
    void SetBarAlignment(TRBCTBarAlignment value);
    int ButtonWidth() const { return FButtonWidth; }
    void SetButtonWidth(int value); // below 6 becomes 6
    int ButtonHeight() const { return FButtonHeight; }
    void SetButtonHeight(int value); // below 6 becomes 6
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value); // negative becomes 0
    QColor ButtonColor() const { return FButtonColor; }
    void SetButtonColor(const QColor& value);
    bool Show123Button() const { return FShow123Button; }
    void SetShow123Button(bool value);
    // Guarded: a freed table leaves it null.
    TRBContactsTable* ContactsTable() const { return FContactsTable; }
    void SetContactsTable(TRBContactsTable* value) { FContactsTable = value; }

    std::function<void(TRBCTButtonsBar*, int buttonIndex, const QString& buttonCaption)> OnButtonClick;

    // "123": the digits; else the first to the last character of the caption
    // in upper case and the same range in lower case.
    static TRBCharSet GetButtonChars(const QString& caption);

    int ButtonCount() const { return FButtonCount; }
    QRect ButtonRect(int index) const { return FButtons.at(index).Rect; }
    QString ButtonCaption(int index) const { return FButtons.at(index).Caption; }
    // The button under the point, -1 for none.
    int ButtonAt(const QPoint& point) const;

    void Relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct TButton
    {
        QRect Rect;
        QString Caption;
    };

    void DrawButton(QPainter& painter, int index, bool pressed);
    void Refresh();

    bool FTracking = false;
    bool FPressedLook = false;
    int FTrackedButton = -1;
    std::array<TButton, MaxButtons> FButtons;
    int FButtonCount = 0;
    TRBCTBarAlignment FBarAlignment = baVertical;
    int FButtonWidth = 30;
    int FButtonHeight = 20;
    int FBorderWidth = 5;
    QColor FButtonColor;
    bool FShow123Button = true;
    QPointer<TRBContactsTable> FContactsTable;
};
