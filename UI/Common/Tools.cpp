#include "Tools.h"

#include "AssertionFailed.h"

#include "qvplatform/win_messages.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

#ifndef QV_PRODUCT_VERSION
#define QV_PRODUCT_VERSION "2.0.23"
#endif

namespace
{
constexpr const char* ToolsModule = "Tools";

class TSystemWholeSecondClock final : public IWholeSecondClock
{
public:
    int MillisecondOfSecond() override { return QTime::currentTime().msec(); }
    void SleepMs(int milliseconds) override { QThread::msleep(static_cast<unsigned long>(milliseconds)); }
};

TSystemWholeSecondClock GSystemClock;
} // namespace

// ---- timer ------------------------------------------------------------------

int WholeSecondDelayMs(int millisecondOfSecond)
{
    return millisecondOfSecond > 50 ? 1000 - millisecondOfSecond : 0;
}

TStartTimerInWholeSecondThread::TStartTimerInWholeSecondThread(QTimer* timer, IWholeSecondClock* clock)
    : FClock(clock != nullptr ? clock : &GSystemClock)
{
    // The end of the wait reaches the timer through a connection whose
    // context is the timer itself: queued to the timer's thread, and gone
    // with the timer, so the waiting thread never touches it.
    connect(this, &QThread::finished, timer, [timer] { timer->start(); });
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TStartTimerInWholeSecondThread::run()
{
    const int delay = WholeSecondDelayMs(FClock->MillisecondOfSecond());
    if (delay > 0)
        FClock->SleepMs(delay);
}

// ---- broadcast --------------------------------------------------------------

void BroadcastToTopLevelWindows(const TMessage& message, bool send)
{
    // The snapshot is taken first so a window that a handler creates or
    // destroys does not disturb the list; each window is reached once.
    std::vector<HWND> windows;
    QvEnumProcessWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* list = reinterpret_cast<std::vector<HWND>*>(context);
            if (std::find(list->begin(), list->end(), window) == list->end())
                list->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows)
    {
        if (send)
            SendMessageA(window, message.Msg, message.WParam, message.LParam);
        else
            PostMessageA(window, message.Msg, message.WParam, message.LParam);
    }
}

// ---- menus ------------------------------------------------------------------

namespace
{
void PlaceAfter(QMenu* parent, QAction* item, QAction* anchor)
{
    const QList<QAction*> actions = parent->actions();
    const qsizetype at = anchor != nullptr ? actions.indexOf(anchor) : -1;
    if (at < 0 || at + 1 >= actions.size())
        parent->addAction(item);
    else
        parent->insertAction(actions[at + 1], item);
}
} // namespace

QAction* InsertActionMenuItem(QMenu* parent, const QString& caption, QAction* action, QAction* anchor)
{
    auto* item = new QAction(caption, parent);
    if (action != nullptr)
        QObject::connect(item, &QAction::triggered, action, &QAction::trigger);
    PlaceAfter(parent, item, anchor);
    return item;
}

QAction* InsertMenuItem(QMenu* parent, const QString& caption, QAction* anchor, std::function<void()> onClick)
{
    auto* item = new QAction(caption, parent);
    if (onClick)
        QObject::connect(item, &QAction::triggered, parent, [onClick]() { onClick(); });
    PlaceAfter(parent, item, anchor);
    return item;
}

// ---- placement and layouts ----------------------------------------------------

QString FormPlacementToStr(const TFormPlacement& placement)
{
    if (placement.WindowState != 0)
        return QString::number(placement.WindowState);
    const QRect& b = placement.Bounds;
    return QStringLiteral("%1,%2,%3,%4").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
}

namespace
{
int StateOf(const QWidget* form)
{
    const Qt::WindowStates state = form->windowState();
    if (state & Qt::WindowMinimized)
        return 1;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return 2;
    return 0;
}

TFormPlacement PlacementOf(const QWidget* form)
{
    TFormPlacement placement;
    placement.WindowState = StateOf(form);
    placement.Bounds = QRect(form->x(), form->y(), form->width(), form->height());
    placement.Sizeable = form->minimumSize() != form->maximumSize();
    return placement;
}

int NumberOr(const QString& item, int fallback)
{
    bool ok = false;
    const int value = item.trimmed().toInt(&ok);
    return ok ? value : fallback;
}
} // namespace

QString FormPlacementToStr(const QWidget* form)
{
    return FormPlacementToStr(PlacementOf(form));
}

TFormPlacement ApplyPlacementText(const QString& text, const TFormPlacement& current, const TPlacementScreen& screen)
{
    const QStringList items = CommaTextToStrings(text);
    TFormPlacement result = current;
    if (items.size() == 1)
    {
        const int state = NumberOr(items[0], current.WindowState);
        if (state >= 0 && state <= 2)
            result.WindowState = state;
        return result;
    }
    if (items.size() <= 3)
        return result;
    int left = NumberOr(items[0], current.Bounds.x());
    int top = NumberOr(items[1], current.Bounds.y());
    int width = current.Bounds.width();
    int height = current.Bounds.height();
    if (current.Sizeable)
    {
        width = NumberOr(items[2], width);
        height = NumberOr(items[3], height);
    }
    const QRect& area = screen.WorkArea;
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    if (left < area.x())
        left = area.x();
    if (top < area.y())
        top = area.y();
    if (left >= areaRight - screen.VerticalScrollBarWidth)
        left = std::max(0, areaRight - width);
    if (top >= areaBottom - screen.HorizontalScrollBarHeight)
        top = std::max(0, areaBottom - height);
    // A placement stored on a larger screen, or at a smaller scale (the
    // units are device-independent pixels, so a scale of 2 halves the
    // screen), must not open the window partly outside this one: a sizeable
    // form shrinks to the work area, and every form moves inside it as far
    // as its size allows.
    if (current.Sizeable && !area.isEmpty())
    {
        width = std::max(1, std::min(width, area.width()));
        height = std::max(1, std::min(height, area.height()));
    }
    if (!area.isEmpty())
    {
        left = std::max(area.x(), std::min(left, areaRight - width));
        top = std::max(area.y(), std::min(top, areaBottom - height));
    }
    result.Bounds = QRect(left, top, width, height);
    return result;
}

void RestoreFormPlacement(const QString& text, QWidget* form)
{
    if (form == nullptr)
        return;
    const TFormPlacement current = PlacementOf(form);
    TPlacementScreen screen;
    QScreen* on = form->screen() != nullptr ? form->screen() : QGuiApplication::primaryScreen();
    if (on != nullptr)
        screen.WorkArea = on->availableGeometry();
    const QStyle* style = form->style();
    screen.VerticalScrollBarWidth = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    screen.HorizontalScrollBarHeight = style->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The size is the form's without its frame, the position the frame's:
    // the area a form's own size may take is smaller by what the frame adds.
    const QSize frame = form->frameGeometry().size() - form->size();
    screen.WorkArea.setSize(screen.WorkArea.size() - frame.expandedTo(QSize(0, 0)));
    const TFormPlacement wanted = ApplyPlacementText(text, current, screen);
    if (wanted.WindowState != current.WindowState)
    {
        static const Qt::WindowState States[] = {Qt::WindowNoState, Qt::WindowMinimized, Qt::WindowMaximized};
        form->setWindowState(States[wanted.WindowState]);
    }
    if (wanted.Bounds != current.Bounds)
    {
        form->move(wanted.Bounds.topLeft());
        if (wanted.Bounds.size() != current.Bounds.size())
            form->resize(wanted.Bounds.size());
    }
}

QString HeaderWidthsToStr(const QHeaderView* header)
{
    QStringList widths;
    for (int i = 0; i < header->count(); ++i)
        widths << QString::number(header->sectionSize(i));
    return widths.join(u',');
}

void RestoreHeaderWidths(const QString& text, QHeaderView* header)
{
    const QStringList items = CommaTextToStrings(text);
    for (int i = 0; i < items.size() && i < header->count(); ++i)
        header->resizeSection(i, NumberOr(items[i], header->sectionSize(i)));
}

// ---- forms and windows --------------------------------------------------------

QWidget* FindFormByName(const QString& name)
{
    const QWidgetList forms = QApplication::topLevelWidgets();
    for (QWidget* form : forms)
        if (form->objectName() == name)
            return form;
    return nullptr;
}

void CheckCreatedFormName(QWidget* form, const QString& name)
{
    QV_ASSERT(form != nullptr && form->objectName() == name, ToolsModule);
}

void ShowAndActivateForm(QWidget* form, bool activate)
{
    if (form == nullptr)
        return;
    form->show();
    if (!form->isEnabled())
        return;
    form->raise();
    if (!activate)
        return;
    if (form->windowState() & Qt::WindowMinimized)
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    form->activateWindow();
    // As a form takes the focus: its control that last had it, else the
    // first one in tab order. Focusing the window widget itself would
    // leave the keys the user types with no control to receive them.
    QWidget* inner = form->focusWidget();
    for (QWidget* next = form->nextInFocusChain(); (inner == nullptr || inner == form) && next != form;
         next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) != 0 && next->isEnabled() && next->isVisibleTo(form) &&
            next->window() == form)
            inner = next;
    (inner != nullptr ? inner : form)->setFocus(Qt::ActiveWindowFocusReason);
}

void ActivateForm(QWidget* form)
{
    ShowAndActivateForm(form, true);
}

void RestoreAppAndShowForm(QWidget* form)
{
    if (QWidget* active = QApplication::activeWindow())
        if (active->isMinimized())
            active->showNormal();
    ActivateForm(form);
    if (form != nullptr)
        form->raise();
}

bool IsModalFormActive()
{
    return QApplication::activeModalWidget() != nullptr;
}

void BringOwnerFormToFront(QWidget* control)
{
    if (control == nullptr)
        return;
    QWidget* top = control->window();
    if (top != nullptr)
        top->raise();
}

bool CloseCommonDialog(QDialog* dialog)
{
    if (dialog == nullptr || !dialog->isVisible())
        return true;
    QCoreApplication::postEvent(dialog, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    return true;
}

void SetEnabledRecursive(QWidget* control, bool enabled)
{
    if (control == nullptr)
        return;
    control->setEnabled(enabled);
    const QList<QWidget*> children = control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        SetEnabledRecursive(child, enabled);
}

void ResetFocus()
{
    try
    {
        QPointer<QWidget> focused = QApplication::focusWidget();
        {
            QWidget throwAway;
            throwAway.setFocus();
        }
        if (!focused.isNull())
            focused->setFocus();
    }
    catch (...)
    {
    }
}

void DisableRedraw(QWidget* control)
{
    if (control != nullptr)
        control->setUpdatesEnabled(false);
}

void EnableRedraw(QWidget* control)
{
    if (control == nullptr)
        return;
    control->setUpdatesEnabled(true);
    control->update();
}

void FlashWindowUntilForeground(QWidget* window, int count)
{
    if (window == nullptr || window->isActiveWindow())
        return;
    QApplication::alert(window, count > 0 ? count * 500 : 0);
}

bool FlashTaskbarUntilForeground(QWidget* window)
{
    if (window == nullptr || window->isActiveWindow())
        return false;
    QApplication::alert(window, 0);
    return true;
}

QWidget* EmbedCallRulesForm(QWidget* preferencesForm, QWidget* panel, const std::function<QWidget*(QWidget*)>& factory)
{
    QWidget* form = factory(preferencesForm);
    form->setParent(panel, Qt::Widget | Qt::FramelessWindowHint);
    form->setGeometry(0, 0, panel->width(), panel->height());
    form->show();
    return form;
}

// ---- text and input -------------------------------------------------------------

bool IsKeyDown(int virtualKey)
{
    switch (virtualKey)
    {
    case 1:
        return QGuiApplication::mouseButtons() & Qt::LeftButton;
    case 2:
        return QGuiApplication::mouseButtons() & Qt::RightButton;
    case 4:
        return QGuiApplication::mouseButtons() & Qt::MiddleButton;
    case 16:
        return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    case 17:
        return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    case 18:
        return QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier;
    default:
        return false;
    }
}

bool KeyStateIsDown(int16_t state)
{
    return (static_cast<uint16_t>(state) & 0x8000u) != 0;
}

bool KeyStateWasPressed(int16_t state)
{
    return (state & 1) != 0;
}

bool IsTextChar(QChar c)
{
    return c.isLetterOrNumber() || c.isSpace() || c.isPunct() || c.isSymbol();
}

QString ReplaceCharsInSet(const QString& text, const QString& set, QChar replacement)
{
    QString result = text;
    for (QChar& c : result)
        if (c.unicode() < 128 && set.contains(c))
            c = replacement;
    qsizetype start = 0;
    while (start < result.size() && result[start] == u' ')
        ++start;
    return result.mid(start);
}

namespace
{
// The character after a single "&" ("&&" stands for "&"), or a null QChar.
QChar HotkeyOf(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i)
        if (caption[i] == u'&')
        {
            if (caption[i + 1] == u'&')
            {
                ++i;
                continue;
            }
            return caption[i + 1];
        }
    return QChar();
}

bool IsAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
} // namespace

void AddAccelerators(QStringList& strings)
{
    QString used; // upper case
    for (const QString& s : strings)
    {
        const QChar key = HotkeyOf(s);
        if (!key.isNull())
            used += key.toUpper();
    }
    for (QString& s : strings)
    {
        if (!HotkeyOf(s).isNull())
            continue;
        for (qsizetype i = 0; i < s.size(); ++i)
        {
            const QChar c = s[i];
            if (IsAsciiAlphanumeric(c) && !used.contains(c.toUpper()))
            {
                used += c.toUpper();
                s.insert(i, u'&');
                break;
            }
        }
    }
}

TDateTime SecondsToDateTime(uint32_t seconds)
{
    return seconds / 86400.0;
}

TSplitSeconds SplitSeconds(uint32_t seconds)
{
    return TSplitSeconds{seconds / 3600, seconds / 60 % 60, seconds % 60};
}

int PostInc(int& value)
{
    return value++;
}

// ---- comma text ---------------------------------------------------------------------

QStringList CommaTextToStrings(const QString& text, QChar quote)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto blank = [&](qsizetype at) { return at < n && text[at].unicode() <= u' '; };
    while (blank(i))
        ++i;
    while (i < n)
    {
        QString item;
        if (text[i] == quote)
        {
            ++i;
            while (i < n)
            {
                if (text[i] == quote)
                {
                    if (i + 1 < n && text[i + 1] == quote)
                    {
                        item += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        }
        else
        {
            const qsizetype start = i;
            while (i < n && text[i].unicode() > u' ' && text[i] != u',')
                ++i;
            item = text.mid(start, i - start);
        }
        items << item;
        while (blank(i))
            ++i;
        if (i < n && text[i] == u',')
        {
            do
                ++i;
            while (blank(i));
        }
    }
    return items;
}

QString StringsToCommaText(const QStringList& strings, QChar quote)
{
    QStringList out;
    for (const QString& s : strings)
    {
        bool quoted = s.isEmpty();
        for (QChar c : s)
            if (c.unicode() <= u' ' || c == quote || c == u',')
                quoted = true;
        out << (quoted ? quote + QString(s).replace(quote, QString(2, quote)) + quote : s);
    }
    return out.join(u',');
}

// ---- files of the installation ------------------------------------------------------

QString GetProgramFileName()
{
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString GetProgramFolder()
{
    return QFileInfo(GetProgramFileName()).absolutePath() + u'/';
}

QString GetFileVersionValue(const QString& file, const QString& key)
{
    if (key == QLatin1String("ProductVersion") && QFileInfo(file) == QFileInfo(GetProgramFileName()))
        return QStringLiteral(QV_PRODUCT_VERSION);
    return QStringLiteral("N/A");
}

QString GetProductVersion()
{
    return GetFileVersionValue(GetProgramFileName(), QStringLiteral("ProductVersion"));
}

QString GetHelpFileName()
{
    return GetProgramFolder() + QStringLiteral("../Help/") + QStringLiteral("QVUser.hlp");
}

QString GetUserManualFileName()
{
    return GetProgramFolder() + QStringLiteral("../Manual/") + QStringLiteral("QVOR_Users_Manual.pdf");
}

// ---- address-book XML vocabulary -------------------------------------------------------

const QString AB_XML_ADDRESS_BOOK = QStringLiteral("AddressBook");
const QString AB_XML_VOCABULARY = QStringLiteral("Vocabluary");
const QString AB_XML_BOOK = QStringLiteral("Book");
const QString AB_XML_ENTRY = QStringLiteral("Entry");
const QString AB_XML_ENTRIES = QStringLiteral("Entries");
const QString AB_XML_TITLE = QStringLiteral("title");
const QString AB_XML_ID = QStringLiteral("id");
const QString AB_XML_GROUP_ID = QStringLiteral("group_id");
const QString AB_XML_SPEED_DIAL = QStringLiteral("speed_dial");
const QString ENTITY_KIND_CLIENT_ID = QStringLiteral("client_id");
const QString ENTITY_KIND_GROUP_ID = QStringLiteral("group_id");
const QString ENTITY_KIND_SPEED_DIAL_ID = QStringLiteral("speed_dial_id");
