/*
 * Swaps a forwarding handler into Qt for an object's lifetime and then puts the previous one back,
 * so overlapping objects must end in reverse order of construction.
 */
#include "QtMessageRouting.h"

#include "QVUserGlobals.h"

#include <QString>

namespace
{
void RouteMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Qt names uncategorised messages "default", which gets no prefix; "qt.qpa.test" becomes
    // "qt.qpa.test: " before the text.
    const bool ownCategory = context.category != nullptr && qstrcmp(context.category, "default") != 0;
    DebugPrint(QStringLiteral("qt"), TQtMessageRouting::Level(type),
               ownCategory ? QString::fromUtf8(context.category) + QStringLiteral(": ") + message : message);
}
} // namespace

TQtMessageRouting::TQtMessageRouting() : FPrevious(qInstallMessageHandler(&RouteMessage)) {}

TQtMessageRouting::~TQtMessageRouting()
{
    qInstallMessageHandler(FPrevious);
}

int TQtMessageRouting::Level(QtMsgType type)
{
    return type == QtCriticalMsg || type == QtFatalMsg ? 0 : 2;
}
