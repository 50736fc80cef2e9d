/*
 * Checks the divider's defaults, its corrections of bad values, the arithmetic of the line and the
 * pixels it paints. Positions are compared with fixed numbers where the test sets the label's
 * width itself, and otherwise only relative to each other, because text widths depend on the font.
 * The last test puts the heading into a real layout and shows the form, so that the size hints
 * take effect.
 */
#include "QVDivider.h"

#include "QtTestApplication.h"

#include <QImage>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(QVDivider, StartsWithItsDefaultsAndTheNameAsCaption)
{
    EnsureTestApplication();
    TQVDivider divider(nullptr, QStringLiteral("GeneralDivider"));
    EXPECT_EQ(divider.CaptionLabel()->objectName(), QStringLiteral("CaptionLabel"));
    EXPECT_EQ(divider.CaptionLabel()->text(), QStringLiteral("GeneralDivider"));
    EXPECT_EQ(divider.LeftMargin(), 10);
    EXPECT_EQ(divider.TopMargin(), 10);
    EXPECT_EQ(divider.RightMargin(), 10);
    EXPECT_EQ(divider.LabelLineSpacing(), 10);
    EXPECT_EQ(divider.LineStyle(), bsLowered);
    EXPECT_EQ(divider.LineHeight(), 1);
    EXPECT_EQ(divider.LineMarginType(), lmtFromLabelEnd);
    // Shows that the constructor has already placed the label at its default margins, with no
    // setter called.
    EXPECT_EQ(divider.CaptionLabel()->pos(), QPoint(10, 10));
}

TEST(QVDivider, MarginsKeepTheirRules)
{
    EnsureTestApplication();
    TQVDivider divider;
    divider.SetLeftMargin(-3);
    divider.SetTopMargin(-1);
    divider.SetRightMargin(0);
    divider.SetLabelLineSpacing(-5);
    divider.SetLineHeight(0);
    EXPECT_EQ(divider.LeftMargin(), 0);
    EXPECT_EQ(divider.TopMargin(), 0);
    EXPECT_EQ(divider.RightMargin(), 1);
    EXPECT_EQ(divider.LabelLineSpacing(), 1);
    EXPECT_EQ(divider.LineHeight(), 1);
    // The label must stand at the corrected margins, not at the negative ones passed in.
    EXPECT_EQ(divider.CaptionLabel()->pos(), QPoint(0, 0));
}

TEST(QVDivider, TheLineStaysAt119AcrossTheMarginSwitch)
{
    EnsureTestApplication();
    TQVDivider divider;
    divider.resize(300, 30);
    divider.SetLeftMargin(6);
    divider.SetLabelLineSpacing(6);
    // Sets the width directly, bypassing SetCaption, so the numbers do not depend on the font: 6 +
    // 6 + 107 = 119.
    divider.CaptionLabel()->resize(107, divider.CaptionLabel()->height());
    EXPECT_EQ(divider.LineStart(), 119);
    divider.SetLineMarginType(lmtFromLabelBegin);
    // The spacing takes over the label's width, 6 + 107 = 113, and the start stays at 6 + 113 =
    // 119.
    EXPECT_EQ(divider.LabelLineSpacing(), 113);
    EXPECT_EQ(divider.LineStart(), 119);
    divider.SetLineMarginType(lmtFromLabelEnd);
    EXPECT_EQ(divider.LabelLineSpacing(), 6);
    EXPECT_EQ(divider.LineStart(), 119);
    // The width of 300 less the default right margin of 10; the margin type has no part in it.
    EXPECT_EQ(divider.LineEnd(), 290);
}

TEST(QVDivider, ALongerCaptionMovesTheLineAndANarrowDividerDrawsNone)
{
    EnsureTestApplication();
    TQVDivider divider;
    divider.resize(400, 30);
    divider.CaptionLabel()->SetCaption(QStringLiteral("Short"));
    const int shortStart = divider.LineStart();
    divider.CaptionLabel()->SetCaption(QStringLiteral("A much longer caption"));
    EXPECT_GT(divider.LineStart(), shortStart);
    EXPECT_TRUE(divider.HasLine());

    QPalette palette = divider.palette();
    palette.setColor(QPalette::Dark, QColor(255, 0, 0));
    palette.setColor(QPalette::Light, QColor(0, 0, 255));
    palette.setColor(QPalette::Window, QColor(255, 255, 255));
    divider.setPalette(palette);
    // Without this the divider's own white window colour would not be filled in behind the line.
    divider.setAutoFillBackground(true);
    // Lowered: the shadow on top, the highlight under it.
    const QImage picture = divider.grab().toImage();
    const int y = divider.LineTop();
    // Five pixels past the start is well inside the line, clear of its ends.
    EXPECT_EQ(QColor(picture.pixel(divider.LineStart() + 5, y)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(picture.pixel(divider.LineStart() + 5, y + 1)), QColor(0, 0, 255));

    // The end becomes start + 5 - 10, five pixels before the start, so no line is left to draw.
    divider.resize(divider.LineStart() + 5, 30);
    EXPECT_FALSE(divider.HasLine());
}

TEST(QVDivider, InALayoutAFormsHeadingKeepsItsLabelWholeAndDrawsTheLineToTheEdge)
{
    EnsureTestApplication();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    layout->setContentsMargins(0, 0, 0, 0);
    TQVDivider* divider = NewCaptionDivider(&form, QStringLiteral("OptionsDivider"), QStringLiteral("Import options"));
    layout->addWidget(divider);
    // Takes up the spare height of the form, so the divider is not stretched over it.
    layout->addStretch(1);
    form.resize(300, 200);
    // Showing the form makes the layout run; before that the divider has not been given its final
    // size.
    form.show();
    EXPECT_EQ(divider->objectName(), QStringLiteral("OptionsDivider"));
    EXPECT_EQ(divider->CaptionLabel()->text(), QStringLiteral("Import options"));
    EXPECT_EQ(divider->CaptionLabel()->pos(), QPoint(0, 0));
    EXPECT_GE(divider->height(), divider->CaptionLabel()->height());
    // One pixel of tolerance above the label's hint; more would mean that the layout had stretched
    // the heading.
    EXPECT_LE(divider->height(), divider->CaptionLabel()->sizeHint().height() + 1);
    EXPECT_EQ(divider->width(), 300);
    EXPECT_EQ(divider->LineEnd(), 290);
    EXPECT_TRUE(divider->HasLine());
}
