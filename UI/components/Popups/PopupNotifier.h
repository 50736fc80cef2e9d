#pragma once

// Small notification windows (popups) in the corner of the screen next to
// the taskbar. TPopupNotifier creates each popup (a TPopupNotifierForm or a
// class derived from it), stacks them away from the taskbar, animates their
// appearance and disappearance, closes them after a time-out and reports
// clicks on them and on their command labels. A popup is known by a text
// key, its notifier id: a popup shown with the id of an open one takes its
// place.
//
// Appearance: fading by window opacity where the platform offers it (see
// TPopupDesktop::CanFade), else sliding out of the taskbar edge. All
// animation runs on 25 ms timers of the user-interface thread; timers, the
// work area and the taskbar edge come from an IPopupDesktop so tests drive
// them by hand.
//
// User-interface thread only. The notifier owns its fonts and list; the
// popups are windows owned by the notifier's owner widget (top-level
// windows without one) and are freed when they close; whatever is still
// open when the notifier goes is freed with it.

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QPainter;
class TPopupNotifier;

// ---- what the notifier needs of the desktop --------------------------------

// A timer of the user-interface thread; repeats until stopped.
class IPopupTimer
{
public:
    virtual ~IPopupTimer() = default;
    virtual void Start(int intervalMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    virtual int Interval() const = 0;

    std::function<void()> OnTimer;
};

// Taskbar edges.
enum TTaskbarEdge : int
{
    tbeLeft = 0,
    tbeTop = 1,
    tbeRight = 2,
    tbeBottom = 3
};

class IPopupDesktop
{
public:
    virtual ~IPopupDesktop() = default;
    // The screen without the taskbar, in screen pixels.
    virtual QRect WorkArea() const = 0;
    virtual int TaskbarEdge() const = 0;
    // Windows of the platform can be made partly transparent.
    virtual bool CanFade() const = 0;
    virtual std::unique_ptr<IPopupTimer> NewTimer() = 0;
    // The shell's default action for an address.
    virtual void OpenURL(const QString& url) = 0;
};

// The primary screen of the Qt platform.
class TPopupDesktop final : public IPopupDesktop
{
public:
    QRect WorkArea() const override;
    int TaskbarEdge() const override;
    // True on the platforms whose windows take an opacity (X11 with a
    // compositing manager, Windows, macOS); false offscreen, on Wayland and
    // the others, where popups slide.
    bool CanFade() const override;
    std::unique_ptr<IPopupTimer> NewTimer() override;
    void OpenURL(const QString& url) override;
};

// The taskbar edge a screen's available area leaves: the side where the
// available area falls short of the whole screen; 3 (bottom) when it does
// not.
int TaskbarEdgeFromGeometry(const QRect& screen, const QRect& available);

// The desktop that notifiers created from now on use; null restores the
// Qt screen. Returns the previous one (null for the built-in).
IPopupDesktop* SetPopupDesktop(IPopupDesktop* desktop);
IPopupDesktop& PopupDesktop();

// ---- parts of a popup ----------------------------------------------------

enum TOrientation : int
{
    mbHorizontal = 0,
    mbVertical = 1
};

// Captions of a popup's command labels.
using TCommands = QStringList;

// The picture on a popup; the popup owns its provider.
class IImageProvider
{
public:
    virtual ~IImageProvider() = default;
    virtual void GetSize(int& width, int& height) = 0;
    virtual void Draw(QPainter& canvas, const QRect& rect) = 0;
};

// Channel colour steps of the background gradient: index 1 gives the
// first colour, index = steps the second; each channel modulo 256.
QColor GradientColor(const QColor& first, const QColor& second, int steps, int index);

// A label that reports the mouse entering and leaving it, clicks (left
// button pressed and released over it) and every button release.
class TMouseLabel final : public QLabel
{
public:
    explicit TMouseLabel(QWidget* parent);

    std::function<void(QObject* sender)> OnMouseEnter;
    std::function<void(QObject* sender)> OnMouseLeave;
    std::function<void(QObject* sender)> OnClick;
    std::function<void(QObject* sender, Qt::MouseButton button)> OnMouseUp;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
};

// A paint box: its owner paints it; every button release is reported.
class TPopupPaintBox final : public QWidget
{
public:
    explicit TPopupPaintBox(QWidget* parent) : QWidget(parent) {}

    std::function<void(QPainter& painter, const QRect& rect)> OnPaint;
    std::function<void(QObject* sender, Qt::MouseButton button)> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// ---- the popup -------------------------------------------------------------

class TPopupNotifierForm : public QWidget
{
    Q_OBJECT

public:
    // The notifier creates popups through the meta-object of their class:
    // classes derived from it declare the same invokable constructor.
    Q_INVOKABLE explicit TPopupNotifierForm(QWidget* owner);
    ~TPopupNotifierForm() override;

    // What the popup is doing.
    enum TStage : int
    {
        psCreated,
        psAppearing, // show timer
        psShown,     // exit timer, or none with time-out -1
        psDisappearing, // hide timer
        psClosed
    };

    const QString& NotifierId() const { return FNotifierId; }
    int TaskbarEdge() const { return FTaskbarEdge; }
    // The place at the end of placing.
    QPoint Placement() const { return FPlacement; }
    int TargetWidth() const { return FTargetWidth; }
    // Where the popup stands when not animated: its placement and size.
    QRect SettledRect() const { return QRect(FPlacement, QSize(FTargetWidth, FTargetHeight)); }
    int TargetHeight() const { return FTargetHeight; }
    bool Fading() const { return FFade; }
    // 0 transparent to 255 opaque.
    int AlphaValue() const { return FAlpha; }
    int TimeOut() const { return FTimeOut; }
    TStage Stage() const { return FStage; }
    bool Closing() const { return FClosing; }
    const QString& Text() const { return FText; }
    // The popup's timer (show, exit and hide timer in turn).
    IPopupTimer& Timer() const { return *FTimer; }

    TMouseLabel* lblTitle() const { return FlblTitle; }
    TMouseLabel* lblText() const { return FlblText; }
    const std::vector<TMouseLabel*>& CommandLabels() const { return FCommandLabels; }
    QWidget* pnlBorder() const { return FpnlBorder; }
    TPopupPaintBox* imgGradient() const { return FimgGradient; }
    TPopupPaintBox* imgIcon() const { return FimgIcon; }

    // Closes the popup at any stage (at once, or right after placing when
    // closed while being placed); it is freed later from the event loop.
    void ClosePopup();

    // Lays out title, text and command labels, growing the window by 25
    // pixels a step up to 400 while they do not fit; at the limit the text
    // is cut with an end ellipsis inside its area.
    void LayoutContent();

    // The handlers, public for the tests.
    void lblTextMouseEnter(QObject* sender);
    void lblTextMouseLeave(QObject* sender);
    void lblTextClick(QObject* sender);
    void lblTextMouseUp(QObject* sender, Qt::MouseButton button);
    void CommandMouseEnter(QObject* sender);
    void CommandMouseLeave(QObject* sender);
    void CommandClick(QObject* sender);
    void CloseWndMouseUp(QObject* sender, Qt::MouseButton button);
    void PaintImageIcon(QPainter& painter, const QRect& rect);
    void tmrScrollTimer();
    void tmrExitTimer();
    void tmrscrollDownTimer();

private:
    friend class TPopupNotifier;

    enum TTimerRole
    {
        trNone,
        trShow,
        trExit,
        trHide
    };

    struct TTextFit
    {
        QSize Size;
        QString Shown;
    };

    // Before placing: everything the notifier copies into the popup.
    void Setup(TPopupNotifier& notifier, int taskbarEdge, const QString& text, int timeOut,
               const TCommands& commands, std::unique_ptr<IImageProvider> imageProvider,
               const QString& notifierId);
    // Places and shows the popup: at the next position, or in the place of
    // the replaced popup's screen rectangle.
    void ShowAt(const QRect* oldRect);
    void PaintGradient();
    void StartTimer(TTimerRole role, int intervalMs);
    void OnTimer();
    void Finish(); // the notifier forgets the popup; freed later

    TPopupNotifier* FNotifier = nullptr;
    QString FNotifierId;
    int FTaskbarEdge = tbeBottom;
    int FTargetWidth = 0;
    int FTargetHeight = 0;
    bool FFade = false;
    int FAlpha = 255;
    QString FText;
    QString FURL;
    QString FTitle;
    int FTimeOut = 10;
    bool FAllowScroll = true;
    bool FAllowHyperlink = true;
    int FScrollSpeed = 15;
    const QFont* FFont = nullptr;
    const QFont* FHoverFont = nullptr;
    const QFont* FTitleFont = nullptr;
    std::function<void(QObject* sender)> FOnClick;
    std::function<void(QObject* sender, const QString& url)> FOnURLClick;
    QCursor FTextCursor;
    QColor FGradientColor1;
    QColor FGradientColor2;
    TOrientation FGradientOrientation = mbVertical;
    std::unique_ptr<IImageProvider> FImageProvider;
    QPoint FPlacement;
    bool FHover = false;
    bool FClosing = false;
    bool FPlacing = false;
    TStage FStage = psCreated;
    TTimerRole FTimerRole = trNone;
    std::unique_ptr<IPopupTimer> FTimer;
    QImage FGradient;

    QWidget* FpnlBorder;
    TPopupPaintBox* FimgGradient;
    TPopupPaintBox* FimgIcon;
    TMouseLabel* FlblTitle;
    TMouseLabel* FlblText;
    std::vector<TMouseLabel*> FCommandLabels;
};

// The class of a popup: TPopupNotifierForm's meta-object or a derived one's.
using TPopupNotifierFormClass = const QMetaObject*;

// ---- the notifier --------------------------------------------------------------

class TPopupNotifier : public QObject
{
public:
    // owner: the owner of the popups (null: top-level windows).
    explicit TPopupNotifier(QWidget* owner = nullptr);
    ~TPopupNotifier() override;

    TPopupNotifier(const TPopupNotifier&) = delete;
    TPopupNotifier& operator=(const TPopupNotifier&) = delete;

    // Shows a popup of the class (null: TPopupNotifierForm) with the text,
    // picture (owned by the popup from now on), time-out in seconds (-1:
    // until clicked or closed) and command captions, under the id; a popup
    // of the same id is replaced. Returns the popup's id.
    QString ShowPopup(TPopupNotifierFormClass formClass, const QString& text,
                      std::unique_ptr<IImageProvider> imageProvider, int timeOut,
                      const TCommands& commands, const QString& notifierId);
    bool IsPopupShown(const QString& notifierId) const;
    void ClosePopup(const QString& notifierId);
    int PopupCount() const { return static_cast<int>(FPopups.size()); }
    // In stacking order (nearest to the taskbar first with CascadePopups).
    TPopupNotifierForm* GetPopup(int index) const { return FPopups.at(static_cast<size_t>(index)).second; }
    // Where the popup goes next to the others (the one before the last in
    // the list is its neighbour).
    QPoint GetNextPosition(const TPopupNotifierForm& popup) const;
    // Re-places the popups when the taskbar moved, then sorts them.
    void ArrangePopups();
    // Closes the ranks after a popup went; runs on the collapse timer.
    void CollapseTimerTimer();
    IPopupTimer& CollapseTimer() const { return *FCollapseTimer; }
    IPopupDesktop& Desktop() const { return FDesktop; }
    QWidget* Owner() const { return FOwner; }

    // ---- properties ----
    QString URL;
    int TimeOut = 10; // seconds
    int Width = 175;
    int Height = 175;
    bool AllowScroll = true;
    bool AllowHyperlink = true;
    QColor GradientColor1 = QColor(0, 102, 204);
    QColor GradientColor2 = QColor(255, 255, 255);
    TOrientation GradientOrientation = mbVertical;
    QFont Font;
    QFont HoverFont;
    QFont TitleFont;
    QString Title;
    QCursor TextCursor;
    int PopupMarge = 5;
    bool CascadePopups = true;
    // 1 to 50 pixels or alpha steps per tick; other values are ignored.
    int ScrollSpeed() const { return FScrollSpeed; }
    void SetScrollSpeed(int value);

    // ---- events ----
    // Sender: the popup.
    std::function<void(QObject* sender)> OnClick;
    std::function<void(QObject* sender, const QString& url)> OnURLClick;
    // Sender: the notifier.
    std::function<void(QObject* sender, const QString& notifierId, const QString& command)> OnCommand;
    std::function<void(QObject* sender, const QString& notifierId)> OnCloseNotifier;

private:
    friend class TPopupNotifierForm;

    // The popup's close handler.
    void PopupClosed(TPopupNotifierForm* popup);
    void RaiseCommand(const QString& notifierId, const QString& command);
    int IndexOf(const QString& notifierId) const;

    QWidget* FOwner;
    IPopupDesktop& FDesktop;
    int FScrollSpeed = 15;
    std::vector<std::pair<QString, TPopupNotifierForm*>> FPopups;
    // Closed popups whose freeing the event loop has still to do; freed
    // with the notifier when it goes first.
    std::vector<TPopupNotifierForm*> FClosed;
    std::unique_ptr<IPopupTimer> FCollapseTimer;
    bool FDestroying = false;
};
