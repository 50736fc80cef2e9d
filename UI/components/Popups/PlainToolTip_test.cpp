/*
 * Checks that text passed through PlainToolTip is read by the user exactly as it was written, even
 * when it looks like markup, and that a party name label is set to plain text.
 */
#include "PlainToolTip.h"

#include "HyperStaticText.h"
#include "QtTestApplication.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace
{
// What a rich-text renderer makes of the text: the characters shown.
QString Shown(const QString& text)
{
    QTextDocument document;
    // Chooses between rich and plain as a tool tip does, so unescaped tags would vanish from the
    // result and fail the comparison.
    if (Qt::mightBeRichText(text))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText();
}

TEST(PlainToolTip, NamesThatLookLikeMarkupShowAsTheyStandAndOrdinaryOnesStayAsTheyAre)
{
    EnsureTestApplication();
    const QString cases[] = {
        QStringLiteral("<b>Bob</b> calls"),
        QStringLiteral("<img src=\"/etc/passwd\"> Carol"),
        QStringLiteral("<qt>x</qt>\nsecond line"),
        QStringLiteral("a < b & c > d"),
    };
    for (const QString& text : cases)
    {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Shown(PlainToolTip(text)), text);
    }
    EXPECT_EQ(PlainToolTip(QStringLiteral("Bob Smith (202)")), QStringLiteral("Bob Smith (202)"));
}

TEST(PlainToolTip, PartyNameLabelsShowPlainText)
{
    EnsureTestApplication();
    // Given a name with bold tags, the label must not guess the format from the text.
    THyperStaticText label(QStringLiteral("<b>Bob</b>"), nullptr);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}
} // namespace
