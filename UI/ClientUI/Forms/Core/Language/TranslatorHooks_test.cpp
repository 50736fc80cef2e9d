/*
 * Checks the symbol-font test, the restriction flag built on it and the hover look given to
 * hyperlink labels. The labels are plain QLabels carrying the two hover properties, since the code
 * under test looks at properties and not at the widget's class.
 */
#include "TranslatorHooks.h"

#include "QVUserColorScheme.h"
#include "QtTestApplication.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QWidget>

namespace
{
// A hyperlink label as the translator sees it: a label with the two hover
// properties.
QLabel* HyperLabel(QWidget* parent, const QString& family)
{
    auto* label = new QLabel(QStringLiteral("link"), parent);
    label->setProperty("HoverFont", QFont());
    label->setProperty("HoverColor", QColor());
    // An empty family keeps the default font. The size 9 is checked again later to show that the
    // hover font is a full copy.
    if (!family.isEmpty())
        label->setFont(QFont(family, 9));
    return label;
}
} // namespace

TEST(TranslatorHooks, SymbolFontsAreTheFacesOfPictures)
{
    EnsureTestApplication();
    // The lower-case "wingdings" is deliberate: family names are compared without regard to case.
    for (const char* family : {"Marlett", "wingdings", "Webdings", "Symbol", "Wingdings 3"})
        EXPECT_TRUE(IsSymbolFont(QFont(QLatin1String(family)))) << family;
    // These names must give false even where the font is not installed, because an empty list of
    // writing systems does not count as symbolic.
    for (const char* family : {"Tahoma", "MS Shell Dlg", "DejaVu Sans"})
        EXPECT_FALSE(IsSymbolFont(QFont(QLatin1String(family)))) << family;
}

TEST(TranslatorHooks, OnlySymbolFontControlsAreRestricted)
{
    EnsureTestApplication();
    QLabel glyph;
    glyph.setFont(QFont(QStringLiteral("Marlett")));
    QLabel text;
    text.setFont(QFont(QStringLiteral("Tahoma")));
    bool restrict = false;
    RestrictSymbolCharsetControls(&text, restrict);
    EXPECT_FALSE(restrict);
    RestrictSymbolCharsetControls(&glyph, restrict);
    EXPECT_TRUE(restrict);
    // A restriction the translator set already stays.
    RestrictSymbolCharsetControls(&text, restrict);
    EXPECT_TRUE(restrict);
    RestrictSymbolCharsetControls(nullptr, restrict);
    EXPECT_TRUE(restrict);
}

TEST(TranslatorHooks, HyperlinkLabelsAtAnyDepthGetTheirHoverLook)
{
    EnsureTestApplication();
    // The window lives on the stack and deletes its children at the end of the test.
    QWidget window;
    // Puts one label two levels down, so the test fails if only direct children are styled.
    auto* inner = new QWidget(&window);
    QLabel* word = HyperLabel(inner, QStringLiteral("Tahoma"));
    QLabel* glyph = HyperLabel(&window, QStringLiteral("Marlett"));
    auto* plain = new QLabel(QStringLiteral("plain"), &window);
    LocalizeHyperTexts(&window, nullptr);

    const QFont wordHover = word->property("HoverFont").value<QFont>();
    EXPECT_TRUE(wordHover.underline());
    EXPECT_EQ(wordHover.family(), word->font().family());
    EXPECT_EQ(wordHover.pointSize(), 9);
    EXPECT_EQ(word->property("HoverColor").value<QColor>(), LinkColor);

    const QFont glyphHover = glyph->property("HoverFont").value<QFont>();
    EXPECT_FALSE(glyphHover.underline());
    EXPECT_EQ(glyphHover.family(), QStringLiteral("Marlett"));
    EXPECT_EQ(glyph->property("HoverColor").value<QColor>(), LinkColor);

    // A plain label must not gain the property, or the next walk would take it for a hyperlink.
    EXPECT_FALSE(plain->property("HoverFont").isValid());
    LocalizeHyperTexts(nullptr, nullptr);
}
