/*
 * Decides whether a font draws pictures rather than letters, and uses that answer both to keep
 * controls out of translation and to style hyperlink labels. LocalizeHyperTexts walks the widget
 * tree through Localize, which works from each label's current font, so a repeated call follows
 * font changes.
 */
#include "TranslatorHooks.h"

#include "QVUserColorScheme.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QVariant>
#include <QWidget>

namespace
{
bool IsHyperlinkLabel(const QWidget* widget)
{
    // An unset property gives an invalid QVariant, while even a default QFont is valid, so setting
    // the property is enough to mark a label.
    return widget->property("HoverFont").isValid();
}

void Localize(QWidget* widget)
{
    if (IsHyperlinkLabel(widget))
    {
        QFont hover = widget->font();
        if (!IsSymbolFont(hover))
            hover.setUnderline(true);
        widget->setProperty("HoverFont", hover);
        widget->setProperty("HoverColor", LinkColor);
    }
    // The recursion reaches the deeper levels. A full search here would visit the same widgets
    // again at each level.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        Localize(child);
}
} // namespace

bool IsSymbolFont(const QFont& font)
{
    const QString family = font.family();
    for (const char* symbolic : {"Marlett", "Symbol", "Webdings", "Wingdings", "Wingdings 2", "Wingdings 3"})
        if (family.compare(QLatin1String(symbolic), Qt::CaseInsensitive) == 0)
            return true;
    // The list must hold the symbol system alone. A family that also covers Latin is a text font,
    // and so is an unknown family with an empty list.
    const QList<QFontDatabase::WritingSystem> systems = QFontDatabase::writingSystems(family);
    return !systems.isEmpty() && systems == QList<QFontDatabase::WritingSystem>{QFontDatabase::Symbol};
}

void RestrictSymbolCharsetControls(const QWidget* control, bool& restrict)
{
    if (control != nullptr && IsSymbolFont(control->font()))
        restrict = true;
}

void LocalizeHyperTexts(QWidget* control, const TQVDictionary*)
{
    if (control != nullptr)
        Localize(control);
}
