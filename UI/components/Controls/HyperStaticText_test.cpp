/*
 * Tests how THyperStaticText reacts to hovering, disabling, layout settings and keys, by sending
 * Qt events straight to the label and reading back its state or a grabbed picture. The fixture
 * builds a fresh window and label for each test and gives the label a hover font that differs only
 * by an underline, so the font in use shows whether hovering took effect. The enter and leave
 * callbacks append to a shared list, which lets a test check their order and number as well as
 * their occurrence.
 */
#include "HyperStaticText.h"

#include "QtTestApplication.h"

#include <QImage>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Sends a buttonless move at (2, 2) in the widget's own coordinates. sendEvent delivers before it
// returns, so the caller can check the label at once, wherever the real cursor is.
void MoveOver(QWidget* widget)
{
    const QPointF at(2, 2);
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void Leave(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// Looks for an exact match, so blended pixels at the edges of antialiased glyphs do not count, and
// an empty image gives false. Alpha plays no part, since a QColor built from a pixel value is
// opaque.
bool HasColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}

class HyperStaticTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A QWidget cannot be constructed before the application object exists, so this comes
        // first.
        EnsureTestApplication();
        Window = std::make_unique<QWidget>();
        Window->resize(300, 100);
        // The window owns the label as its child and deletes it; tests must not delete it through
        // the raw pointer.
        Label = new THyperStaticText(QStringLiteral("Bind to..."), Window.get());
        Label->setGeometry(10, 10, 200, 30);
        QFont hover = Label->font();
        hover.setUnderline(true);
        Label->SetHoverFont(hover);
        Label->OnMouseEnter = [this](QObject* sender) {
            EXPECT_EQ(sender, Label);
            Events << QStringLiteral("enter");
        };
        Label->OnMouseLeave = [this](QObject*) { Events << QStringLiteral("leave"); };
    }

    std::unique_ptr<QWidget> Window;
    THyperStaticText* Label = nullptr;
    QStringList Events;
};
} // namespace

TEST_F(HyperStaticTextTest, StartsWithItsDefaults)
{
    EXPECT_TRUE(Label->HotLink());
    EXPECT_EQ(Label->InMemoryPaint(), mpNone);
    EXPECT_FALSE(Label->WordWrap());
    EXPECT_EQ(Label->Layout(), tlTop);
    EXPECT_FALSE(Label->Transparent());
    EXPECT_TRUE(Label->ShowAccelChar());
    EXPECT_FALSE(Label->Hovering());
}

TEST_F(HyperStaticTextTest, HoveringSwitchesToTheHoverFontOnceAndBackOnLeaving)
{
    EXPECT_FALSE(Label->PaintFont().underline());
    MoveOver(Label);
    // The second move arrives while the label already hovers and must not add another enter, hence
    // the single one in the list below.
    MoveOver(Label);
    EXPECT_TRUE(Label->Hovering());
    EXPECT_TRUE(Label->PaintFont().underline());
    Leave(Label);
    EXPECT_FALSE(Label->PaintFont().underline());
    EXPECT_EQ(Events, (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
}

TEST_F(HyperStaticTextTest, WithoutHotLinkNothingChanges)
{
    Label->SetHotLink(false);
    MoveOver(Label);
    EXPECT_FALSE(Label->Hovering());
    EXPECT_FALSE(Label->PaintFont().underline());
    Leave(Label);
    EXPECT_TRUE(Events.isEmpty());
}

TEST_F(HyperStaticTextTest, ADisabledLabelDrawsInTheButtonShadowColourEvenHovered)
{
    QPalette palette = Label->palette();
    // Setting a role without naming a colour group sets it for all groups, so the disabled label
    // finds the same red.
    palette.setColor(QPalette::Dark, QColor(255, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    Label->setPalette(palette);
    Label->SetHoverColor(QColor(0, 0, 255));
    Label->SetColor(QColor(255, 255, 255));
    // Larger glyphs have strokes thick enough to leave fully covered pixels, which the exact match
    // in HasColour needs. The hover font was copied from the smaller font in SetUp, so it is
    // replaced as well.
    QFont big = Label->font();
    big.setPixelSize(20);
    Label->setFont(big);
    Label->SetHoverFont(big);
    MoveOver(Label);
    EXPECT_EQ(Label->PaintColor(), QColor(0, 0, 255));
    EXPECT_TRUE(HasColour(Label->grab().toImage(), QColor(0, 0, 255)));
    // No leave is sent first: the label is disabled while still hovered, and red must win over the
    // hover blue.
    Label->setEnabled(false);
    EXPECT_EQ(Label->PaintColor(), QColor(255, 0, 0));
    const QImage picture = Label->grab().toImage();
    EXPECT_TRUE(HasColour(picture, QColor(255, 0, 0)));
    EXPECT_FALSE(HasColour(picture, QColor(0, 0, 255)));
}

TEST_F(HyperStaticTextTest, ALongRightAlignedCentredLineEndsInAnEllipsis)
{
    Label->setText(QStringLiteral("A caption far too long for a label of two hundred pixels, surely"));
    Label->setAlignment(Qt::AlignRight);
    Label->SetLayout(tlCenter);
    // The label is 200 pixels wide, too narrow for this text. The ending is the single character
    // U+2026, not three dots.
    EXPECT_TRUE(Label->PaintedText().endsWith(QChar(0x2026))) << Label->PaintedText().toStdString();
    const int flags = Label->PaintFlags();
    EXPECT_TRUE(flags & Qt::AlignRight);
    EXPECT_TRUE(flags & Qt::AlignVCenter);
    EXPECT_TRUE(flags & Qt::TextSingleLine);
    // Word-wrapped, the whole text stays.
    Label->SetWordWrap(true);
    EXPECT_EQ(Label->PaintedText(), Label->text());
    EXPECT_TRUE(Label->PaintFlags() & Qt::TextWordWrap);
    // Mirrored for right-to-left.
    Label->SetWordWrap(false);
    // Right alignment is relative to the layout direction, so the flags turn to left although the
    // alignment set above stays as it was.
    Label->setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(Label->PaintFlags() & Qt::AlignLeft);
}

TEST_F(HyperStaticTextTest, WithoutAccelCharsTheAmpersandIsPlain)
{
    Label->setText(QStringLiteral("A&B"));
    EXPECT_TRUE(Label->PaintFlags() & Qt::TextShowMnemonic);
    Label->SetShowAccelChar(false);
    EXPECT_FALSE(Label->PaintFlags() & Qt::TextShowMnemonic);
    EXPECT_EQ(Label->PaintedText(), QStringLiteral("A&&B"));
}

TEST_F(HyperStaticTextTest, InMemoryPaintingDrawsTheSamePicture)
{
    Label->SetColor(QColor(255, 255, 255));
    // Both pictures are brought to one format, because images of different formats never compare
    // equal.
    const QImage direct = Label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Label->SetInMemoryPaint(mpInMemory);
    // The attribute promises Qt that the widget paints all its pixels itself, so Qt does not clear
    // the background first.
    EXPECT_TRUE(Label->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_EQ(Label->grab().toImage().convertToFormat(QImage::Format_RGB32), direct);
}

// Taking Tab focus makes Enter and Space a click; without it, or with a
// modifier held, keys do nothing.
TEST_F(HyperStaticTextTest, EnterAndSpaceClickALinkThatTakesTabFocus)
{
    int clicks = 0;
    Label->OnClick = [&](QObject*) { ++clicks; };
    // Goes straight to the label, so no real keyboard focus is needed; the focus policy makes the
    // difference between the first press and the later ones.
    const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(Label, &event);
    };
    press(Qt::Key_Return);
    EXPECT_EQ(clicks, 0);
    Label->setFocusPolicy(Qt::TabFocus);
    press(Qt::Key_Return);
    // Enter on the keypad arrives with KeypadModifier, which must not count as a held modifier.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    press(Qt::Key_Space);
    EXPECT_EQ(clicks, 3);
    press(Qt::Key_Return, Qt::ControlModifier);
    press(Qt::Key_A);
    EXPECT_EQ(clicks, 3);
}
