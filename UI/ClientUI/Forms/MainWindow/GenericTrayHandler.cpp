#include "GenericTrayHandler.h"
#include "PlainToolTip.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QWidget>

namespace
{
class TQtTrayIconBackend final : public ITrayIconBackend
{
public:
    TQtTrayIconBackend()
    {
        // No context menu is given to Qt: the handler decides whether the
        // menu opens.
        QObject::connect(&FTray, &QSystemTrayIcon::activated, &FTray,
                         [this](QSystemTrayIcon::ActivationReason reason) { Report(reason); });
    }

    void SetListener(IListener* listener) override { FListener = listener; }
    bool IsAvailable() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    bool Add(const QIcon& icon, const QString& tip) override
    {
        FTray.setIcon(icon);
        FTray.setToolTip(PlainToolTip(tip));
        FTray.show();
        return QSystemTrayIcon::isSystemTrayAvailable();
    }

    bool Remove() override
    {
        FTray.hide();
        return true;
    }

    bool ModifyIcon(const QIcon& icon) override
    {
        FTray.setIcon(icon);
        return true;
    }

    bool ModifyTip(const QString& tip) override
    {
        FTray.setToolTip(PlainToolTip(tip));
        return true;
    }

    QPoint CursorPos() override { return QCursor::pos(); }

    void PopupMenu(QMenu* menu, const QPoint& position) override { menu->popup(position); }

private:
    void Report(QSystemTrayIcon::ActivationReason reason)
    {
        if (FListener == nullptr)
            return;
        switch (reason)
        {
        case QSystemTrayIcon::Trigger:
            FListener->TrayMouseMessage(WM_LBUTTONDOWN);
            break;
        case QSystemTrayIcon::DoubleClick:
            FListener->TrayMouseMessage(WM_LBUTTONDBLCLK);
            break;
        case QSystemTrayIcon::Context:
            FListener->TrayMouseMessage(WM_RBUTTONUP);
            break;
        case QSystemTrayIcon::MiddleClick:
            FListener->TrayMouseMessage(WM_MBUTTONDOWN);
            break;
        default:
            break;
        }
    }

    QSystemTrayIcon FTray;
    IListener* FListener = nullptr;
};
} // namespace

std::unique_ptr<ITrayIconBackend> CreateQtTrayIconBackend()
{
    return std::make_unique<TQtTrayIconBackend>();
}

namespace
{
TTrayIconBackendMaker GTrayIconBackendMaker;
} // namespace

TTrayIconBackendMaker SetTrayIconBackendMaker(TTrayIconBackendMaker maker)
{
    TTrayIconBackendMaker previous = std::move(GTrayIconBackendMaker);
    GTrayIconBackendMaker = std::move(maker);
    return previous;
}

std::unique_ptr<ITrayIconBackend> CreateTrayIconBackend()
{
    return GTrayIconBackendMaker ? GTrayIconBackendMaker() : CreateQtTrayIconBackend();
}

QString CutTrayTip(const QString& text)
{
    if (text.size() <= TRAY_TIP_MAX_LENGTH)
        return text;
    qsizetype length = TRAY_TIP_MAX_LENGTH;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

TGenericTrayHandler::TGenericTrayHandler(UINT callbackMessage, QMenu* popupMenu, const QIcon& icon,
                                         std::unique_ptr<ITrayIconBackend> backend)
    : FBackend(std::move(backend)), FCallbackMessage(callbackMessage), FPopupMenu(popupMenu), FIcon(icon)
{
    FBackend->SetListener(this);
    FShown = true;
    AddIcon();
}

TGenericTrayHandler::~TGenericTrayHandler()
{
    RemoveIcon();
    FBackend->SetListener(nullptr);
}

void TGenericTrayHandler::AddIcon()
{
    if (!FShown)
        return;
    FLastTip.clear();
    FBackend->Add(FIcon, FTip);
}

void TGenericTrayHandler::RemoveIcon()
{
    if (!FShown)
        return;
    FBackend->Remove();
    FLastTip.clear();
    FShown = false;
}

void TGenericTrayHandler::SetIcon(const QIcon& icon)
{
    if (!FShown)
        return;
    FIcon = icon;
    FBackend->ModifyIcon(FIcon);
}

void TGenericTrayHandler::SetTip(const QString& text)
{
    if (!FShown || text == FLastTip)
        return;
    FTip = CutTrayTip(text);
    FBackend->ModifyTip(FTip);
    FLastTip = text;
}

void TGenericTrayHandler::ShowPopupMenu()
{
    if (FPopupMenu.isNull())
        return;
    const QPoint cursor = FBackend->CursorPos();
    // A grab left over from a window would swallow the menu's clicks.
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    // Qt's popup closes by itself when the user clicks elsewhere, which the
    // foreground juggling around the menu achieved on the original shell.
    FBackend->PopupMenu(FPopupMenu.data(), cursor);
}

void TGenericTrayHandler::BringWindowToFront(QWidget* window, bool restore)
{
    if (window == nullptr)
        return;
    if (window->isEnabled())
    {
        window->raise();
        window->activateWindow();
    }
    if (restore && window->isVisible())
    {
        if (!window->isMaximized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->setFocus();
    }
}

void TGenericTrayHandler::TrayMouseMessage(UINT mouseMessage)
{
    LRESULT result = 0;
    if (mouseMessage >= WM_MOUSEMOVE && mouseMessage <= WM_MBUTTONDBLCLK && OnMouseMessage)
        OnMouseMessage(this, FBackend->CursorPos(), mouseMessage, 0, result);
    if (result == 0 && (mouseMessage == WM_RBUTTONUP || mouseMessage == WM_CONTEXTMENU))
        ShowPopupMenu();
}

void TGenericTrayHandler::TrayCreated()
{
    AddIcon();
}
