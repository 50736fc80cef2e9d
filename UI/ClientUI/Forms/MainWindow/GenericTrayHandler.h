#pragma once

// One icon in the desktop's notification area, kept there for its owner:
// added when the handler is made, put back when the tray restarts, its
// picture and tip changed on request; mouse activity on it is reported to
// the owner, and a right click opens the handler's popup menu unless the
// owner's mouse event asks otherwise.
//
// The tray itself is reached through ITrayIconBackend: QSystemTrayIcon in
// the program (CreateQtTrayIconBackend), a recording fake in tests
// (testing/FakeTrayIconBackend.h). Clicks arrive as the mouse messages the owner's
// logic is written against (WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, ...).
//
// User-interface thread only. The handler owns its backend; the popup menu
// is only referenced and may go before the handler.

#include "qvplatform/win_types.h"

#include <QIcon>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// Mouse messages of the tray callback (the platform's numbers).
#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007Bu
#endif
#ifndef WM_MOUSEMOVE
#define WM_MOUSEMOVE 0x0200u
#endif
#ifndef WM_LBUTTONDOWN
#define WM_LBUTTONDOWN 0x0201u
#endif
#ifndef WM_LBUTTONUP
#define WM_LBUTTONUP 0x0202u
#endif
#ifndef WM_LBUTTONDBLCLK
#define WM_LBUTTONDBLCLK 0x0203u
#endif
#ifndef WM_RBUTTONDOWN
#define WM_RBUTTONDOWN 0x0204u
#endif
#ifndef WM_RBUTTONUP
#define WM_RBUTTONUP 0x0205u
#endif
#ifndef WM_RBUTTONDBLCLK
#define WM_RBUTTONDBLCLK 0x0206u
#endif
#ifndef WM_MBUTTONDOWN
#define WM_MBUTTONDOWN 0x0207u
#endif
#ifndef WM_MBUTTONUP
#define WM_MBUTTONUP 0x0208u
#endif
#ifndef WM_MBUTTONDBLCLK
#define WM_MBUTTONDBLCLK 0x0209u
#endif

// The longest tip the tray keeps, in characters.
constexpr int TRAY_TIP_MAX_LENGTH = 63;

// What the handler needs of a tray. Calls mirror the shell's add, delete
// and modify of one icon; each returns whether the tray took it.
class ITrayIconBackend
{
public:
    // Told of activity on the icon, on the user-interface thread.
    class IListener
    {
    public:
        // One of the mouse messages above (or WM_CONTEXTMENU).
        virtual void TrayMouseMessage(UINT mouseMessage) = 0;
        // The tray came (back): a shown icon must be added again.
        virtual void TrayCreated() = 0;

    protected:
        ~IListener() = default;
    };

    virtual ~ITrayIconBackend() = default;

    virtual void SetListener(IListener* listener) = 0;
    // The desktop has a tray to show the icon in (now).
    virtual bool IsAvailable() = 0;
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    virtual bool Remove() = 0;
    virtual bool ModifyIcon(const QIcon& icon) = 0;
    virtual bool ModifyTip(const QString& tip) = 0;
    // The mouse cursor in screen coordinates.
    virtual QPoint CursorPos() = 0;
    // Pops the menu up at the position; returns at once.
    virtual void PopupMenu(QMenu* menu, const QPoint& position) = 0;
};

// The tray of the desktop through QSystemTrayIcon. Qt re-adds the icon by
// itself when the tray restarts, so TrayCreated is never reported. Single
// clicks report WM_LBUTTONDOWN, double clicks WM_LBUTTONDBLCLK, the context
// request WM_RBUTTONUP, the middle button WM_MBUTTONDOWN.
std::unique_ptr<ITrayIconBackend> CreateQtTrayIconBackend();
// The tray the main window uses: the desktop's, unless a maker was set (a
// test that runs the whole program plays a tray of its own). Setting an
// empty maker restores the desktop's; the previous maker is returned.
using TTrayIconBackendMaker = std::function<std::unique_ptr<ITrayIconBackend>()>;
TTrayIconBackendMaker SetTrayIconBackendMaker(TTrayIconBackendMaker maker);
std::unique_ptr<ITrayIconBackend> CreateTrayIconBackend();

// The tip as the tray keeps it: at most TRAY_TIP_MAX_LENGTH characters,
// never ending in half a surrogate pair.
QString CutTrayTip(const QString& text);

class TGenericTrayHandler final : private ITrayIconBackend::IListener
{
public:
    // Raised for every mouse message on the icon (WM_MOUSEMOVE to
    // WM_MBUTTONDBLCLK) with the cursor position and icon id 0; a non-zero
    // result keeps the default right-click menu closed.
    using TMouseEvent = std::function<void(TGenericTrayHandler* sender, const QPoint& cursor, UINT mouseMessage,
                                           UINT iconId, LRESULT& result)>;

    // Adds the icon (empty tip) at once. The callback message is the number
    // the owner chose for the icon's reports (kept for the owner; the
    // backend reports directly).
    TGenericTrayHandler(UINT callbackMessage, QMenu* popupMenu, const QIcon& icon,
                        std::unique_ptr<ITrayIconBackend> backend);
    // Removes the icon when shown.
    ~TGenericTrayHandler();

    TGenericTrayHandler(const TGenericTrayHandler&) = delete;
    TGenericTrayHandler& operator=(const TGenericTrayHandler&) = delete;

    // When shown: adds the icon with its current picture and tip and
    // forgets the last tip set.
    void AddIcon();
    // When shown: deletes the icon, forgets the last tip, marks it not shown.
    void RemoveIcon();
    // When shown.
    void SetIcon(const QIcon& icon);
    // When shown and the text differs from the last one set; the tray gets
    // CutTrayTip of it.
    void SetTip(const QString& text);
    // With a menu: releases any mouse grab and pops the menu up at the cursor.
    void ShowPopupMenu();

    // When the window is enabled it is raised and activated; with restore, a
    // visible window that is not maximised is restored from minimised and
    // given the focus.
    static void BringWindowToFront(QWidget* window, bool restore);

    bool Shown() const { return FShown; }
    // The backend's tray is there to hide the program in.
    bool TrayAvailable() const { return FBackend->IsAvailable(); }
    UINT CallbackMessage() const { return FCallbackMessage; }
    QMenu* PopupMenu() const { return FPopupMenu.data(); }
    // The tip as the tray has it.
    const QString& Tip() const { return FTip; }
    // The picture the tray was last given.
    const QIcon& Icon() const { return FIcon; }

    TMouseEvent OnMouseMessage;

private:
    void TrayMouseMessage(UINT mouseMessage) override;
    void TrayCreated() override;

    std::unique_ptr<ITrayIconBackend> FBackend;
    UINT FCallbackMessage;
    QPointer<QMenu> FPopupMenu;
    QIcon FIcon;
    QString FTip;
    QString FLastTip;
    bool FShown = false;
};
