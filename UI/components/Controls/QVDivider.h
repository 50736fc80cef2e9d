#pragma once

// A section heading: a caption label followed by an etched horizontal
// line. The label (TCaptionLabel, "CaptionLabel") belongs to the divider;
// changing its caption moves the start of the line. User-interface thread
// only.

#include <QFrame>
#include <QLabel>
#include <QString>

class TQVDivider;

enum TLineMarginType : int
{
    lmtFromLabelBegin = 0,
    lmtFromLabelEnd = 1
};

enum TBevelStyle : int
{
    bsLowered = 0,
    bsRaised = 1
};

class TCaptionLabel final : public QLabel
{
public:
    explicit TCaptionLabel(TQVDivider* divider);

    // Sets the text, sizes the label to it and re-places it.
    void SetCaption(const QString& caption);

private:
    TQVDivider* FDivider;
};

class TQVDivider : public QFrame
{
public:
    // name: the divider's name, the label's first caption.
    explicit TQVDivider(QWidget* parent = nullptr, const QString& name = QString());

    TCaptionLabel* CaptionLabel() const { return FCaptionLabel; }

    int LeftMargin() const { return FLeftMargin; }
    void SetLeftMargin(int value);     // negative becomes 0
    int TopMargin() const { return FTopMargin; }
    void SetTopMargin(int value);      // negative becomes 0
    int RightMargin() const { return FRightMargin; }
    void SetRightMargin(int value);    // 0 or less becomes 1
    int LabelLineSpacing() const { return FLabelLineSpacing; }
    void SetLabelLineSpacing(int value); // 0 or less becomes 1
    TBevelStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TBevelStyle value);
    int LineHeight() const { return FLineHeight; }
    void SetLineHeight(int value);     // 0 or less becomes 1
    TLineMarginType LineMarginType() const { return FLineMarginType; }
    // Keeps the line where it is by moving the spacing by the label's width.
    void SetLineMarginType(TLineMarginType value);

    // The label to its margins.
    void PlaceCaptionLabel();

    // The line: from its start to its end (exclusive), its top and height.
    int LineStart() const;
    int LineEnd() const;
    int LineTop() const;
    bool HasLine() const { return LineStart() < LineEnd(); }

    // In a layout: high enough for the label below its top margin, wide
    // enough for the label after its left margin.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void AdjustLineSpacing(TLineMarginType from, TLineMarginType to);

    TCaptionLabel* FCaptionLabel;
    int FLeftMargin = 10;
    int FTopMargin = 10;
    int FRightMargin = 10;
    int FLabelLineSpacing = 10;
    TBevelStyle FLineStyle = bsLowered;
    int FLineHeight = 1;
    TLineMarginType FLineMarginType = lmtFromLabelEnd;
};

// A section heading of a form laid out by a layout: the label at the
// layout's left edge and top, the line after it.
TQVDivider* NewCaptionDivider(QWidget* parent, const QString& name, const QString& caption);
