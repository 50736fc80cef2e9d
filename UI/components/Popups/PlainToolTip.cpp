#include "PlainToolTip.h"

#include <QTextDocument>

QString PlainToolTip(const QString& text)
{
    // Ordinary text stays as it is, so it wraps and looks as before.
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}
