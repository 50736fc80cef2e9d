#include "WindowOpeningSize.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace window_opening_size
{
// Qt's separator before the program's name in an X11 or Wayland caption.
const QString NameSeparator = QString::fromUtf8(" \xE2\x80\x94 ");
// The window icon and the minimise, maximise and close buttons, and the
// margins between them: six squares of the bar's height.
constexpr int TitleBarSquares = 6;
// What a window manager's frame adds to the width.
constexpr int FrameAllowance = 16;
} // namespace window_opening_size

int CaptionFitWidth(const QWidget& window)
{
    using namespace window_opening_size;
    QString caption = window.windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty() && !caption.endsWith(name))
        caption += caption.isEmpty() ? name : NameSeparator + name;
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int barHeight = metrics.height() + 8;
    return metrics.horizontalAdvance(caption) + TitleBarSquares * barHeight;
}

void WidenWithinScreen(QWidget& window, int width)
{
    using namespace window_opening_size;
    const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr)
        width = std::min(width, screen->availableGeometry().width() - FrameAllowance);
    // A window never shown nor sized opens at its size hint.
    const bool sized = window.isVisible() || window.testAttribute(Qt::WA_Resized);
    const QSize current = sized ? window.size() : window.sizeHint().expandedTo(window.minimumSize());
    if (width > current.width())
        window.resize(width, current.height());
}
