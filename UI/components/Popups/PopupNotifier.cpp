/*
 * Shows small frameless notification windows that stack up from the taskbar's edge, fade or slide
 * in, wait for their timeout and go out again. The notifier creates a form, hands it the settings
 * in Setup, puts it in its list and then calls ShowAt, which needs the list to find a free place.
 * A form has one timer whose role goes from showing to waiting to hiding. Closing ends in Finish,
 * which tells the notifier; that takes the form off the list and lets the others move up in small
 * steps. Screen, timers and links are reached through IPopupDesktop, so another one can be put in.
 */
#include "PopupNotifier.h"

#include "AssertionFailed.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace
{
constexpr const char* POPUPNOTIFIER_MODULE = "PopupNotifier";
constexpr int ANIMATION_INTERVAL_MS = 25;
constexpr int BORDER_WIDTH = 2;
// Growing to fit the content stops here, in pixels. A popup that was configured larger keeps its
// size.
constexpr int SIZE_LIMIT = 400;
constexpr int GROWTH_STEP = 25;
constexpr int COMMAND_HEIGHT = 32;

// Right and bottom as the work area's exclusive edges.
int RightOf(const QRect& r)
{
    // QRect::right() is one less: for x 0 and width 800 it gives 799, this gives 800.
    return r.x() + r.width();
}

int BottomOf(const QRect& r)
{
    return r.y() + r.height();
}

void CheckEdge(int edge)
{
    // Relies on tbeLeft being the smallest and tbeBottom the largest of the edge values.
    QV_ASSERT(edge >= tbeLeft && edge <= tbeBottom, POPUPNOTIFIER_MODULE);
}

// MulDiv: a * b / c rounded to the nearest, halves away from zero; -1 when
// c is 0.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // Multiplied in 64 bits, as the product of two ints may not fit an int. Rounding is done on
    // magnitudes and the sign put back afterwards: 1 * -3 / 2 is (3 + 1) / 2 = 2, so -2.
    const long long product = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (std::llabs(product) + half) / std::llabs(static_cast<long long>(c));
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// Popup texts come with CR LF line ends.
QString DisplayText(const QString& text)
{
    QString shown = text;
    // The pair goes first; replacing lone CRs first would turn one line end into two.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

constexpr int TEXT_FLAGS = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;

QSize WrappedSize(const QFontMetrics& metrics, int width, const QString& text)
{
    if (text.isEmpty())
        return QSize(0, 0);
    // The height is practically unlimited, so the result tells how much the wrapped text needs. A
    // single word too long to wrap can make it wider than the width asked for, which callers have
    // to check.
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), INT_MAX / 2), TEXT_FLAGS, text).size();
}

// The longest start of the text that, followed by an ellipsis, fits the
// area when wrapped.
QString ElideToArea(const QFontMetrics& metrics, const QSize& area, const QString& text)
{
    const QString ellipsis(QChar(0x2026));
    auto fits = [&](qsizetype count) {
        const QSize size = WrappedSize(metrics, area.width(), text.left(count) + ellipsis);
        return size.width() <= area.width() && size.height() <= area.height();
    };
    qsizetype low = 0;
    qsizetype high = text.size();
    // Binary search for the largest count that fits. The middle is rounded up: with low 4 and high
    // 5 it is 5, while rounding down would give 4 again and loop for ever. A count of 0 is not
    // tested, so if nothing fits the ellipsis alone is returned.
    while (low < high)
    {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(middle))
            low = middle;
        else
            high = middle - 1;
    }
    return text.left(low) + ellipsis;
}

// A QTimer behind the popup timer interface. It keeps firing until stopped, so a handler that
// wants one shot has to call Stop.
class TQtPopupTimer final : public IPopupTimer
{
public:
    TQtPopupTimer()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (OnTimer)
                OnTimer();
        });
    }
    void Start(int intervalMs) override { FTimer.start(intervalMs); }
    void Stop() override { FTimer.stop(); }
    bool IsActive() const override { return FTimer.isActive(); }
    int Interval() const override { return FTimer.interval(); }

private:
    QTimer FTimer;
};

TPopupDesktop GQtDesktop;
// Null means the Qt desktop above.
IPopupDesktop* GDesktop = nullptr;
} // namespace

// ---- desktop ------------------------------------------------------------------

int TaskbarEdgeFromGeometry(const QRect& screen, const QRect& available)
{
    // The taskbar is taken to be where the available area falls short of the screen. A screen from
    // y 0 with an available area from y 40 gives tbeTop. Left, top and right are tried in this
    // order; bottom is also the answer when both areas are equal.
    if (available.left() > screen.left())
        return tbeLeft;
    if (available.top() > screen.top())
        return tbeTop;
    if (available.right() < screen.right())
        return tbeRight;
    return tbeBottom;
}

QRect TPopupDesktop::WorkArea() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen a made-up area keeps the placing arithmetic going.
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

int TPopupDesktop::TaskbarEdge() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return tbeBottom;
    return TaskbarEdgeFromGeometry(screen->geometry(), screen->availableGeometry());
}

bool TPopupDesktop::CanFade() const
{
    const QString platform = QGuiApplication::platformName();
    // Window opacity is used on these platforms; on others a popup slides in or appears at once.
    return platform == QLatin1String("xcb") || platform == QLatin1String("windows") ||
           platform == QLatin1String("cocoa");
}

std::unique_ptr<IPopupTimer> TPopupDesktop::NewTimer()
{
    return std::make_unique<TQtPopupTimer>();
}

void TPopupDesktop::OpenURL(const QString& url)
{
    QDesktopServices::openUrl(QUrl(url));
}

IPopupDesktop* SetPopupDesktop(IPopupDesktop* desktop)
{
    // The caller gets the previous desktop to put back later and keeps ownership of the one passed
    // in. A notifier takes its desktop when it is constructed, so a change here does not reach
    // notifiers that already exist.
    IPopupDesktop* previous = GDesktop;
    GDesktop = desktop;
    return previous;
}

IPopupDesktop& PopupDesktop()
{
    return GDesktop != nullptr ? *GDesktop : GQtDesktop;
}

QColor GradientColor(const QColor& first, const QColor& second, int steps, int index)
{
    // The index counts from 1, which gives the first colour, up to steps, which gives the second.
    // From 0 to 100 in 5 steps, index 2 gives 0 + 1 * 100 / 4 = 25. There must be at least 2
    // steps, or the divisor is 0.
    auto channel = [&](int a, int b) { return (a + MulDiv(index - 1, b - a, steps - 1)) & 0xFF; };
    return QColor(channel(first.red(), second.red()), channel(first.green(), second.green()),
                  channel(first.blue(), second.blue()));
}

// ---- labels and paint boxes ---------------------------------------------------------

TMouseLabel::TMouseLabel(QWidget* parent) : QLabel(parent)
{
    // No accelerator characters, no markup.
    setTextFormat(Qt::PlainText);
}

void TMouseLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TMouseLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TMouseLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        FPressed = true;
}

void TMouseLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A click needs the left button pressed on this label and released inside it.
    const bool click = event->button() == Qt::LeftButton && FPressed &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        FPressed = false;
    // The handler may close the popup. That deletes the form later, from the event loop, so the
    // label is still there for OnMouseUp.
    if (click && OnClick)
        OnClick(this);
    if (OnMouseUp)
        OnMouseUp(this, event->button());
}

void TPopupPaintBox::paintEvent(QPaintEvent*)
{
    if (!OnPaint)
        return;
    QPainter painter(this);
    OnPaint(painter, rect());
}

void TPopupPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button counts, and where it is released does not matter.
    if (OnMouseUp)
        OnMouseUp(this, event->button());
}

// ---- the popup ---------------------------------------------------------------------

TPopupNotifierForm::TPopupNotifierForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      FpnlBorder(new QWidget(this)), FimgGradient(new TPopupPaintBox(FpnlBorder)),
      FimgIcon(new TPopupPaintBox(FpnlBorder)), FlblTitle(new TMouseLabel(FpnlBorder)),
      FlblText(new TMouseLabel(FpnlBorder))
{
    setObjectName(QStringLiteral("PopupNotifierForm"));
    // Together with the window flag and the focus policy this keeps a popup from taking the
    // keyboard away from the window the user works in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    FpnlBorder->setObjectName(QStringLiteral("pnlBorder"));
    FpnlBorder->setAutoFillBackground(true);

    FimgGradient->setObjectName(QStringLiteral("imgGradient"));
    // The gradient is drawn beforehand into an image by PaintGradient; painting just copies it.
    FimgGradient->OnPaint = [this](QPainter& painter, const QRect&) { painter.drawImage(0, 0, FGradient); };
    FimgGradient->OnMouseUp = [this](QObject* sender, Qt::MouseButton button) { CloseWndMouseUp(sender, button); };

    FimgIcon->setObjectName(QStringLiteral("imgIcon"));
    // No size until ShowAt has asked the image provider, and LayoutContent reads width 0 as no
    // icon.
    FimgIcon->setGeometry(8, 8, 0, 0);
    FimgIcon->OnPaint = [this](QPainter& painter, const QRect& rect) { PaintImageIcon(painter, rect); };
    FimgIcon->OnMouseUp = [this](QObject* sender, Qt::MouseButton button) { CloseWndMouseUp(sender, button); };

    FlblTitle->setObjectName(QStringLiteral("lblTitle"));
    FlblTitle->move(8, 6);
    FlblTitle->OnMouseUp = [this](QObject* sender, Qt::MouseButton button) { CloseWndMouseUp(sender, button); };

    FlblText->setObjectName(QStringLiteral("lblText"));
    FlblText->move(9, 49);
    FlblText->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    FlblText->setWordWrap(true);
    FlblText->OnMouseEnter = [this](QObject* sender) { lblTextMouseEnter(sender); };
    FlblText->OnMouseLeave = [this](QObject* sender) { lblTextMouseLeave(sender); };
    FlblText->OnClick = [this](QObject* sender) { lblTextClick(sender); };
    // The text splits the buttons: a left click goes through OnClick, a right one through here.
    // The icon, title and background close the popup on any button.
    FlblText->OnMouseUp = [this](QObject* sender, Qt::MouseButton button) { lblTextMouseUp(sender, button); };
}

TPopupNotifierForm::~TPopupNotifierForm()
{
    // A closed form waits in FClosed for its deletion. It takes itself out here, so that the
    // notifier's destructor does not delete it again. FNotifier is null when that destructor is
    // the one deleting.
    if (FNotifier != nullptr)
    {
        auto& closed = FNotifier->FClosed;
        closed.erase(std::remove(closed.begin(), closed.end(), this), closed.end());
    }
}

// Must run before ShowAt, which needs the notifier, the timer and the target size. Most settings
// are copied, so later changes to the notifier leave this popup as it is.
void TPopupNotifierForm::Setup(TPopupNotifier& notifier, int taskbarEdge, const QString& text, int timeOut,
                               const TCommands& commands, std::unique_ptr<IImageProvider> imageProvider,
                               const QString& notifierId)
{
    FNotifier = &notifier;
    FTimer = notifier.Desktop().NewTimer();
    FTimer->OnTimer = [this] { OnTimer(); };
    FTaskbarEdge = taskbarEdge;
    FTargetWidth = notifier.Width;
    FTargetHeight = notifier.Height;
    FFade = notifier.Desktop().CanFade();
    // A fading popup starts out invisible.
    FAlpha = FFade ? 0 : 255;
    FText = text;
    FURL = notifier.URL;
    FTitle = notifier.Title;
    FTimeOut = timeOut;
    FAllowScroll = notifier.AllowScroll;
    FAllowHyperlink = notifier.AllowHyperlink;
    FScrollSpeed = notifier.ScrollSpeed();
    // The three fonts are pointers into the notifier, not copies, so the notifier has to outlive
    // their use.
    FFont = &notifier.Font;
    FHoverFont = &notifier.HoverFont;
    FTitleFont = &notifier.TitleFont;
    FOnClick = notifier.OnClick;
    FOnURLClick = notifier.OnURLClick;
    FTextCursor = notifier.TextCursor;
    FGradientColor1 = notifier.GradientColor1;
    FGradientColor2 = notifier.GradientColor2;
    FGradientOrientation = notifier.GradientOrientation;
    FImageProvider = std::move(imageProvider);
    FNotifierId = notifierId;

    FlblTitle->setText(FTitle);
    FlblText->setText(DisplayText(FText));
    FlblText->setFont(*FFont);
    FlblTitle->setFont(*FTitleFont);
    for (const QString& caption : commands)
    {
        auto* label = new TMouseLabel(FpnlBorder);
        // Numbered before the label is added, so the first one is Command1.
        label->setObjectName(QStringLiteral("Command%1").arg(FCommandLabels.size() + 1));
        label->setText(caption);
        label->setAlignment(Qt::AlignCenter);
        // A copy, as underlining must not reach the notifier's own font.
        QFont font = *FFont;
        font.setUnderline(true);
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
        label->resize(label->width(), COMMAND_HEIGHT);
        label->OnMouseEnter = [this](QObject* sender) { CommandMouseEnter(sender); };
        label->OnMouseLeave = [this](QObject* sender) { CommandMouseLeave(sender); };
        label->OnClick = [this](QObject* sender) { CommandClick(sender); };
        FCommandLabels.push_back(label);
    }
}

// Measures the content at the present size, then either grows the window by one step and starts
// again or places everything and returns. It does not shrink the window. Growth goes in a
// direction that has not reached SIZE_LIMIT, so the loop ends; what still does not fit then is cut
// with an ellipsis.
void TPopupNotifierForm::LayoutContent()
{
    const int b = BORDER_WIDTH;
    for (;;)
    {
        const int clientWidth = width();
        const int clientHeight = height();
        FpnlBorder->setGeometry(0, 0, clientWidth, clientHeight);
        FimgGradient->setGeometry(b, b, clientWidth - 2 * b, clientHeight - 2 * b);
        const int iconWidth = FimgIcon->width();
        const int iconHeight = FimgIcon->height();

        // Without an icon the title starts at 0 + 2 + 8 = 10, with one 32 pixels wide at 40 + 10 =
        // 50.
        const int titleLeft = (iconWidth > 0 ? iconWidth + 8 : 0) + b + 8;
        const int titleAreaWidth = clientWidth - titleLeft - 6;
        const int textLeft = b + 6;
        const int textAreaWidth = clientWidth - (b + 6) - b - 6;
        const int textTop = std::max(iconHeight + 8, 24) + b;
        // With no commands their strip goes to the text. A popup 120 high without an icon has its
        // text top at 26, which leaves 120 - 26 - 2 - 38 = 54 for the text with commands and 86
        // without.
        const int textAreaHeight =
            clientHeight - textTop - b - 38 + (FCommandLabels.empty() ? COMMAND_HEIGHT : 0);

        const QFontMetrics titleMetrics(FlblTitle->font());
        const int titleWidth = titleMetrics.horizontalAdvance(FTitle);
        const QString shownText = DisplayText(FText);
        const QFontMetrics textMetrics(FlblText->font());
        const QSize textSize = WrappedSize(textMetrics, textAreaWidth, shownText);

        const bool wideLimit = clientWidth >= SIZE_LIMIT;
        const bool highLimit = clientHeight >= SIZE_LIMIT;
        auto widen = [&] { resize(std::min(clientWidth + GROWTH_STEP, SIZE_LIMIT), clientHeight); };
        auto heighten = [&] { resize(clientWidth, std::min(clientHeight + GROWTH_STEP, SIZE_LIMIT)); };

        if (titleWidth > titleAreaWidth && !wideLimit)
        {
            widen();
            continue;
        }
        if (textSize.height() > textAreaHeight && !(wideLimit && highLimit))
        {
            // Grow where it helps; at the limit in that direction the other
            // one is tried.
            if ((textSize.width() < textAreaWidth && !highLimit) || wideLimit)
                heighten();
            else
                widen();
            continue;
        }
        // Reached when the height fits but a word that cannot wrap sticks out at the side.
        if (textSize.width() > textAreaWidth && !wideLimit)
        {
            widen();
            continue;
        }

        // Placing: the title in its line, the text centred in its area and
        // cut to it, the commands side by side under the text.
        FlblTitle->setGeometry(titleLeft, 6, std::max(0, titleAreaWidth), titleMetrics.height());
        // Elided from FTitle and not from the label's own text, which an earlier pass may have cut
        // already. The text below starts from FText for the same reason.
        FlblTitle->setText(titleMetrics.elidedText(FTitle, Qt::ElideRight, std::max(0, titleAreaWidth)));
        const QSize area(std::max(0, textAreaWidth), std::max(0, textAreaHeight));
        QSize shownSize = textSize;
        QString shown = shownText;
        if (textSize.width() > area.width() || textSize.height() > area.height())
        {
            shown = ElideToArea(textMetrics, area, shownText);
            shownSize = WrappedSize(textMetrics, area.width(), shown);
        }
        // Even the ellipsis alone can be larger than a tiny area.
        shownSize = shownSize.boundedTo(area);
        FlblText->setText(shown);
        const int left = textLeft + std::max(0, (area.width() - shownSize.width()) / 2);
        const int top = textTop + std::max(0, (area.height() - shownSize.height()) / 2);
        FlblText->setGeometry(left, top, shownSize.width(), shownSize.height());

        if (!FCommandLabels.empty())
        {
            const int count = static_cast<int>(FCommandLabels.size());
            // Whole pixels: 184 shared by 3 commands gives 61 each and leaves one unused at the
            // right.
            const int commandWidth = area.width() / count;
            const int textBottom = top + shownSize.height();
            // The commands take over what the centred text leaves free below it. With an area of
            // 54 from 26 and text 20 high, the text ends at 63, 17 are free, and the commands are
            // 49 high from 69 in a popup of 120.
            const int freeSpace = std::max(0, textTop + area.height() - textBottom);
            const int commandHeight = freeSpace + COMMAND_HEIGHT;
            const int commandTop = clientHeight - b - commandHeight;
            for (int i = 0; i < count; ++i)
                FCommandLabels[static_cast<size_t>(i)]->setGeometry(textLeft + i * commandWidth, commandTop,
                                                                    commandWidth, commandHeight);
        }
        return;
    }
}

void TPopupNotifierForm::ShowAt(const QRect* oldRect)
{
    // While this is set, ClosePopup just notes the wish to close. Finishing in the middle of
    // placing would hide the popup before show() below brings it back.
    FPlacing = true;
    resize(FTargetWidth, FTargetHeight);
    FlblText->setCursor(FTextCursor);
    // Large enough for the hovered text too.
    FlblText->setFont(*FHoverFont);
    // The size reached with the hover font stays when the ordinary font returns, as the layout
    // does not shrink, so hovering later finds room.
    LayoutContent();
    FlblText->setFont(*FFont);
    LayoutContent();
    FlblTitle->setFont(*FTitleFont);
    LayoutContent();
    int iconWidth = 0;
    int iconHeight = 0;
    if (FImageProvider)
        FImageProvider->GetSize(iconWidth, iconHeight);
    // The icon moves the title and the text, so one more layout follows. A negative size from the
    // provider counts as none.
    FimgIcon->setGeometry(8, 8, std::max(0, iconWidth), std::max(0, iconHeight));
    LayoutContent();
    // The size is settled here and must be known before GetNextPosition, which places by it.
    FTargetWidth = width();
    FTargetHeight = height();

    CheckEdge(FTaskbarEdge);
    const QRect work = FNotifier->Desktop().WorkArea();
    const int m = FNotifier->PopupMarge;
    QPoint at;
    if (oldRect == nullptr)
        at = FNotifier->GetNextPosition(*this);
    else
    {
        // Takes over the place of the popup it replaces. One at least as high keeps the lower
        // edge: old top 500 and height 100, new height 125, gives 600 - 125 = 475. A lower one
        // keeps the old top.
        const int topAsEdge0 = FTargetHeight >= oldRect->height() ? BottomOf(*oldRect) - FTargetHeight : oldRect->y();
        switch (FTaskbarEdge)
        {
        case tbeLeft: at = QPoint(oldRect->x(), topAsEdge0); break;
        case tbeTop: at = QPoint(RightOf(work) - FTargetWidth - m, oldRect->y()); break;
        case tbeRight: at = QPoint(RightOf(*oldRect) - FTargetWidth, topAsEdge0); break;
        default: at = QPoint(RightOf(work) - FTargetWidth - m, topAsEdge0); break;
        }
    }
    move(at);
    // Where the popup stands when fully open; while it slides, the window's own position may
    // differ.
    FPlacement = at;

    // Done at full size, before sliding cuts the window down to one pixel; the image is not drawn
    // again as the window grows.
    PaintGradient();
    QPalette palette = FpnlBorder->palette();
    palette.setColor(QPalette::Window, FGradientColor1);
    FpnlBorder->setPalette(palette);

    if (FFade)
    {
        // Set before show(), so the popup does not flash up at full strength.
        setWindowOpacity(FAlpha / 255.0);
        StartTimer(trShow, ANIMATION_INTERVAL_MS);
    }
    else if (FAllowScroll)
    {
        // Starts as a strip one pixel thick on the taskbar's side. For right and bottom that is
        // the far side of the placement, and the timer then moves the origin back as the strip
        // grows.
        switch (FTaskbarEdge)
        {
        case tbeLeft: setGeometry(at.x(), at.y(), 1, FTargetHeight); break;
        case tbeTop: setGeometry(at.x(), at.y(), FTargetWidth, 1); break;
        case tbeRight: setGeometry(at.x() + FTargetWidth, at.y(), 1, FTargetHeight); break;
        default: setGeometry(at.x(), at.y() + FTargetHeight, FTargetWidth, 1); break;
        }
        StartTimer(trShow, ANIMATION_INTERVAL_MS);
    }
    else
    {
        // Neither fading nor sliding: fully shown at once, so the waiting time starts here. A
        // timeout of -1 keeps the popup until something closes it; other values are seconds.
        FStage = psShown;
        if (FTimeOut != -1)
            StartTimer(trExit, FTimeOut * 1000);
    }
    if (FStage == psCreated)
        FStage = psAppearing;
    show();
    FPlacing = false;
    // A close asked for during placing is carried out now. An exception from the close handler
    // ends here, so ShowPopup can go on to arrange the list.
    if (FClosing)
    {
        try
        {
            Finish();
        }
        catch (...)
        {
        }
    }
}

void TPopupNotifierForm::PaintGradient()
{
    const int b = BORDER_WIDTH;
    // At least one pixel each way, since nothing can be painted on an empty image.
    const int w = std::max(1, FpnlBorder->width() - 2 * b);
    const int h = std::max(1, FpnlBorder->height());
    FGradient = QImage(w, h, QImage::Format_RGB32);
    QPainter painter(&FGradient);
    if (FGradientOrientation == mbVertical)
        for (int y = 0; y < h; ++y)
        {
            // One step more than there are lines, so the divisor in GradientColor is at least 1
            // even for a single line. The last line stops one step short of the second colour.
            painter.setPen(GradientColor(FGradientColor1, FGradientColor2, h + 1, y + 1));
            painter.drawLine(0, y, w - 1, y);
        }
    else
        for (int x = 0; x < w; ++x)
        {
            painter.setPen(GradientColor(FGradientColor1, FGradientColor2, w + 1, x + 1));
            painter.drawLine(x, 0, x, h - 1);
        }
    FimgGradient->update();
}

// One timer serves showing, waiting and hiding; the role decides what OnTimer calls. Setting it
// together with the restart keeps a tick from reaching the wrong handler.
void TPopupNotifierForm::StartTimer(TTimerRole role, int intervalMs)
{
    FTimerRole = role;
    FTimer->Stop();
    FTimer->Start(intervalMs);
}

void TPopupNotifierForm::OnTimer()
{
    switch (FTimerRole)
    {
    case trShow: tmrScrollTimer(); break;
    case trExit: tmrExitTimer(); break;
    case trHide: tmrscrollDownTimer(); break;
    case trNone: FTimer->Stop(); break;
    }
}

void TPopupNotifierForm::tmrScrollTimer()
{
    if (FClosing)
    {
        Finish();
        return;
    }
    CheckEdge(FTaskbarEdge);
    bool done = false;
    if (FFade)
    {
        // With speed 10 the opacity goes 10, 20 up to 250 and is then set to 255: 26 ticks of 25
        // ms, about 650 ms.
        if (FAlpha + FScrollSpeed < 255)
            FAlpha += FScrollSpeed;
        else
        {
            FAlpha = 255;
            done = true;
        }
        setWindowOpacity(FAlpha / 255.0);
    }
    else
    {
        const QRect r = geometry();
        const int speed = FScrollSpeed;
        switch (FTaskbarEdge)
        {
        case tbeLeft:
            setGeometry(r.x(), r.y(), std::min(r.width() + speed, FTargetWidth), r.height());
            done = width() >= FTargetWidth;
            break;
        case tbeTop:
            setGeometry(r.x(), r.y(), r.width(), std::min(r.height() + speed, FTargetHeight));
            done = height() >= FTargetHeight;
            break;
        case tbeRight:
        {
            // Grows to the left: the origin moves by as much as the width gains, which keeps the
            // right edge in place. The bottom case does the same upwards.
            const int grown = std::min(r.width() + speed, FTargetWidth);
            setGeometry(r.x() - (grown - r.width()), r.y(), grown, r.height());
            done = grown >= FTargetWidth;
            break;
        }
        default:
        {
            const int grown = std::min(r.height() + speed, FTargetHeight);
            setGeometry(r.x(), r.y() - (grown - r.height()), r.width(), grown);
            done = grown >= FTargetHeight;
            break;
        }
        }
        if (done)
        {
            // Growing from the one-pixel strip ends one pixel off. With placement 100 and width
            // 200 the strip starts at 300 and arrives at 300 - 199 = 101, so the exact place is
            // set once more.
            if (FTaskbarEdge == tbeRight || FTaskbarEdge == tbeBottom)
                setGeometry(FPlacement.x(), FPlacement.y(), FTargetWidth, FTargetHeight);
            else
                resize(FTargetWidth, FTargetHeight);
        }
    }
    if (!done)
        return;
    FStage = psShown;
    FTimer->Stop();
    FTimerRole = trNone;
    // The timer stays stopped for a popup without a timeout.
    if (FTimeOut != -1)
        StartTimer(trExit, FTimeOut * 1000);
}

void TPopupNotifierForm::tmrExitTimer()
{
    FTimer->Stop();
    FStage = psDisappearing;
    StartTimer(trHide, ANIMATION_INTERVAL_MS);
}

void TPopupNotifierForm::tmrscrollDownTimer()
{
    CheckEdge(FTaskbarEdge);
    if (FFade)
    {
        // Compared before subtracting, so the opacity does not drop to zero or below. From 255 at
        // speed 10 it reaches 5 after 25 ticks, and the next one closes the popup.
        if (FScrollSpeed < FAlpha)
        {
            FAlpha -= FScrollSpeed;
            setWindowOpacity(FAlpha / 255.0);
        }
        else
            ClosePopup();
        return;
    }
    // Without fading the popup shrinks away, also when AllowScroll is off and it had appeared at
    // once.
    const QRect r = geometry();
    const int speed = FScrollSpeed;
    const bool horizontal = FTaskbarEdge == tbeLeft || FTaskbarEdge == tbeRight;
    const int remaining = (horizontal ? r.width() : r.height()) - speed;
    // Closes instead of setting an empty size: 100 pixels at speed 10 last nine steps, and the
    // tenth tick closes.
    if (remaining <= 0)
    {
        ClosePopup();
        return;
    }
    switch (FTaskbarEdge)
    {
    case tbeLeft: setGeometry(r.x(), r.y(), remaining, r.height()); break;
    case tbeTop: setGeometry(r.x(), r.y(), r.width(), remaining); break;
    // The origin follows the shrinking so that the side at the taskbar stays where it is.
    case tbeRight: setGeometry(r.x() + speed, r.y(), remaining, r.height()); break;
    default: setGeometry(r.x(), r.y() + speed, r.width(), remaining); break;
    }
}

void TPopupNotifierForm::ClosePopup()
{
    if (FStage == psClosed)
        return;
    FClosing = true;
    if (FPlacing)
        return; // closes right after placing
    Finish();
}

void TPopupNotifierForm::Finish()
{
    if (FStage == psClosed)
        return;
    // Set first: hide() and the notifier's handler may lead back to ClosePopup, which then returns
    // at once.
    FStage = psClosed;
    if (FTimer)
        FTimer->Stop();
    FTimerRole = trNone;
    hide();
    if (FNotifier != nullptr)
        FNotifier->PopupClosed(this);
    // Not deleted directly, as the call often comes from a mouse event of one of the form's own
    // labels.
    deleteLater();
}

void TPopupNotifierForm::lblTextMouseEnter(QObject*)
{
    if (!FAllowHyperlink)
        return;
    FHover = true;
    // The other font changes how the text wraps, so it is measured and centred again.
    FlblText->setFont(*FHoverFont);
    LayoutContent();
}

void TPopupNotifierForm::lblTextMouseLeave(QObject*)
{
    if (!FAllowHyperlink)
        return;
    FHover = false;
    FlblText->setFont(*FFont);
    LayoutContent();
}

void TPopupNotifierForm::lblTextClick(QObject*)
{
    // With a hyperlink the click reports and opens the URL, and FOnClick is not called. Either way
    // the handler runs before the popup closes.
    if (FAllowHyperlink)
    {
        if (FOnURLClick)
            FOnURLClick(this, FURL);
        if (FNotifier != nullptr)
            FNotifier->Desktop().OpenURL(FURL);
        ClosePopup();
    }
    else
    {
        if (FOnClick)
            FOnClick(this);
        ClosePopup();
    }
}

void TPopupNotifierForm::lblTextMouseUp(QObject* sender, Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        CloseWndMouseUp(sender, button);
}

void TPopupNotifierForm::CommandMouseEnter(QObject* sender)
{
    if (auto* label = qobject_cast<QWidget*>(sender))
        label->setFont(*FHoverFont);
}

void TPopupNotifierForm::CommandMouseLeave(QObject* sender)
{
    if (auto* label = qobject_cast<QWidget*>(sender))
    {
        QFont font = *FFont;
        font.setUnderline(true);
        label->setFont(font);
    }
}

// The caption itself tells the handler which command was meant, so captions in one popup should
// differ. The popup stays open unless the handler closes it.
void TPopupNotifierForm::CommandClick(QObject* sender)
{
    auto* label = dynamic_cast<TMouseLabel*>(sender);
    if (label != nullptr && FNotifier != nullptr)
        FNotifier->RaiseCommand(FNotifierId, label->text());
}

void TPopupNotifierForm::CloseWndMouseUp(QObject*, Qt::MouseButton)
{
    // Closes first, so the handler gets a form that is hidden and off the list but still exists
    // until the event loop deletes it.
    ClosePopup();
    if (FOnClick)
        FOnClick(this);
}

void TPopupNotifierForm::PaintImageIcon(QPainter& painter, const QRect& rect)
{
    if (FImageProvider)
        FImageProvider->Draw(painter, rect);
}

// ---- the notifier ----------------------------------------------------------------------

TPopupNotifier::TPopupNotifier(QWidget* owner)
    : FOwner(owner), FDesktop(PopupDesktop()), FCollapseTimer(FDesktop.NewTimer())
{
    HoverFont.setUnderline(true);
    TitleFont.setBold(true);
    FCollapseTimer->OnTimer = [this] { CollapseTimerTimer(); };
}

TPopupNotifier::~TPopupNotifier()
{
    // Makes PopupClosed do nothing while the notifier is being taken down.
    FDestroying = true;
    FCollapseTimer->Stop();
    std::vector<TPopupNotifierForm*> popups;
    for (auto& entry : FPopups)
        popups.push_back(entry.second);
    // Forms still listed and forms waiting for their deferred deletion both go now, as they hold
    // pointers to the notifier's fonts. The lists are cleared first and FNotifier set to null, so
    // a form's destructor does not reach back into them.
    popups.insert(popups.end(), FClosed.begin(), FClosed.end());
    FPopups.clear();
    FClosed.clear();
    for (TPopupNotifierForm* popup : popups)
    {
        popup->FNotifier = nullptr;
        delete popup;
    }
}

void TPopupNotifier::SetScrollSpeed(int value)
{
    // Other values are ignored and the earlier speed stays. At 0 the animations would not move and
    // so would not end.
    if (value >= 1 && value <= 50)
        FScrollSpeed = value;
}

QString TPopupNotifier::ShowPopup(TPopupNotifierFormClass formClass, const QString& text,
                                  std::unique_ptr<IImageProvider> imageProvider, int timeOut,
                                  const TCommands& commands, const QString& notifierId)
{
    if (formClass == nullptr)
        formClass = &TPopupNotifierForm::staticMetaObject;
    QV_ASSERT(formClass->inherits(&TPopupNotifierForm::staticMetaObject), POPUPNOTIFIER_MODULE);
    // Creates a form of the given class through its meta object, which needs an invokable
    // constructor taking a QWidget pointer. Without one the result is null and the assertion below
    // is raised.
    QObject* created = formClass->newInstance(Q_ARG(QWidget*, FOwner));
    auto* popup = qobject_cast<TPopupNotifierForm*>(created);
    if (popup == nullptr)
    {
        delete created;
        RaiseAssertionFailed(POPUPNOTIFIER_MODULE, __LINE__);
    }
    popup->hide();
    const int edge = FDesktop.TaskbarEdge();
    popup->Setup(*this, edge, text, timeOut, commands, std::move(imageProvider), notifierId);

    // A popup of the same id gives up its place, without a close event.
    std::optional<QRect> oldRect;
    const int existing = IndexOf(notifierId);
    if (existing >= 0)
    {
        TPopupNotifierForm* old = FPopups[static_cast<size_t>(existing)].second;
        oldRect = old->SettledRect();
        // Taken off the list before it closes: PopupClosed then finds no entry holding this form
        // and raises no OnCloseNotifier. Its rectangle was read before that.
        FPopups.erase(FPopups.begin() + existing);
        old->ClosePopup();
    }
    // Added before ShowAt, as GetNextPosition expects the new popup to be the last entry.
    FPopups.emplace_back(notifierId, popup);
    popup->ShowAt(oldRect ? &*oldRect : nullptr);
    ArrangePopups();
    return notifierId;
}

int TPopupNotifier::IndexOf(const QString& notifierId) const
{
    for (size_t i = 0; i < FPopups.size(); ++i)
        if (FPopups[i].first == notifierId)
            return static_cast<int>(i);
    return -1;
}

bool TPopupNotifier::IsPopupShown(const QString& notifierId) const
{
    return IndexOf(notifierId) >= 0;
}

void TPopupNotifier::ClosePopup(const QString& notifierId)
{
    const int index = IndexOf(notifierId);
    if (index >= 0)
        FPopups[static_cast<size_t>(index)].second->ClosePopup();
}

// The popup to place must be the last entry, as the one before it is taken as its neighbour. At
// the bottom of a work area 1920 by 1040, with a margin of 10, a first popup of 200 by 100 goes to
// 1710, 930 and the next one to y 930 - 10 - 100 = 820. With the taskbar at the left or right the
// popups stand side by side.
QPoint TPopupNotifier::GetNextPosition(const TPopupNotifierForm& popup) const
{
    const QRect w = FDesktop.WorkArea();
    const int m = PopupMarge;
    const int width = popup.TargetWidth();
    const int height = popup.TargetHeight();
    CheckEdge(popup.TaskbarEdge());
    if (FPopups.size() > 1)
    {
        const QRect previous = FPopups[FPopups.size() - 2].second->SettledRect();
        switch (popup.TaskbarEdge())
        {
        case tbeLeft: return QPoint(RightOf(previous) + m, BottomOf(w) - height - m);
        case tbeTop: return QPoint(RightOf(w) - width - m, BottomOf(previous) + m);
        case tbeRight: return QPoint(previous.x() - m - width, BottomOf(w) - height - m);
        default: return QPoint(RightOf(w) - width - m, previous.y() - m - height);
        }
    }
    // Right and bottom share the first place, the lower right corner.
    switch (popup.TaskbarEdge())
    {
    case tbeLeft: return QPoint(w.x() + m, BottomOf(w) - height - m);
    case tbeTop: return QPoint(RightOf(w) - width - m, w.y() + m);
    default: return QPoint(RightOf(w) - width - m, BottomOf(w) - height - m);
    }
}

void TPopupNotifier::ArrangePopups()
{
    const int edge = FDesktop.TaskbarEdge();
    CheckEdge(edge);
    const bool moved = std::any_of(FPopups.begin(), FPopups.end(),
                                   [edge](const auto& entry) { return entry.second->TaskbarEdge() != edge; });
    if (moved)
    {
        std::vector<std::pair<QString, TPopupNotifierForm*>> popups;
        // The taskbar has moved, so the popups are placed anew. The list is emptied and filled one
        // by one, because GetNextPosition looks at the last two entries and should see those
        // already placed.
        popups.swap(FPopups);
        for (auto& entry : popups)
        {
            FPopups.push_back(entry);
            TPopupNotifierForm* popup = entry.second;
            popup->FTaskbarEdge = edge;
            const QPoint at = GetNextPosition(*popup);
            popup->move(at);
            popup->FPlacement = at;
        }
    }
    if (!CascadePopups)
        return;
    // Puts the list in order of distance from the taskbar's side. CollapseTimerTimer measures from
    // one entry to the next and so needs neighbours in the list to be neighbours on the screen; a
    // popup that took over an old place was added at the end.
    std::stable_sort(FPopups.begin(), FPopups.end(), [](const auto& a, const auto& b) {
        const TPopupNotifierForm* p = a.second;
        const TPopupNotifierForm* q = b.second;
        if (p->TaskbarEdge() != q->TaskbarEdge())
            return false;
        switch (p->TaskbarEdge())
        {
        case tbeLeft: return p->Placement().x() < q->Placement().x();
        case tbeTop: return p->Placement().y() < q->Placement().y();
        case tbeRight: return p->Placement().x() > q->Placement().x();
        default: return p->Placement().y() > q->Placement().y();
        }
    });
}

// Moves the popups one step towards the taskbar's side where a closed one left a gap. An entry is
// measured against the one before it, which has already moved in this tick, so a whole row moves
// up together.
void TPopupNotifier::CollapseTimerTimer()
{
    FCollapseTimer->Stop();
    const int edge = FDesktop.TaskbarEdge();
    CheckEdge(edge);
    const QRect w = FDesktop.WorkArea();
    const int m = PopupMarge;
    const int speed = FScrollSpeed;
    bool again = false;
    const TPopupNotifierForm* previous = nullptr;
    for (auto& entry : FPopups)
    {
        TPopupNotifierForm* popup = entry.second;
        if (popup->TaskbarEdge() != edge)
            continue;
        const QRect r = popup->SettledRect();
        int gap = 0;
        if (previous != nullptr)
        {
            const QRect p = previous->SettledRect();
            switch (edge)
            {
            case tbeLeft: gap = r.x() - RightOf(p); break;
            case tbeTop: gap = r.y() - BottomOf(p); break;
            case tbeRight: gap = p.x() - RightOf(r); break;
            default: gap = p.y() - BottomOf(r); break;
            }
        }
        else
        {
            switch (edge)
            {
            case tbeLeft: gap = r.x() - w.x(); break;
            case tbeTop: gap = r.y() - w.y(); break;
            case tbeRight: gap = RightOf(w) - RightOf(r); break;
            default: gap = BottomOf(w) - BottomOf(r); break;
            }
        }
        // The margin belongs between popups and does not count as a gap. Overlapping popups give a
        // negative value and stay where they are.
        gap = std::max(0, gap - m);
        if (gap > 0)
        {
            // The last step is cut to the gap. A gap of 110 at speed 10 takes 11 ticks; in the
            // last one the gap is no longer above the speed, so no further tick is asked for.
            const int step = std::min(gap, speed);
            QPoint delta;
            switch (edge)
            {
            case tbeLeft: delta = QPoint(-step, 0); break;
            case tbeTop: delta = QPoint(0, -step); break;
            case tbeRight: delta = QPoint(step, 0); break;
            default: delta = QPoint(0, step); break;
            }
            popup->move(popup->pos() + delta);
            // Window and placement move together, so a popup that is still sliding in ends at the
            // new place.
            popup->FPlacement += delta;
            if (gap > speed)
                again = true;
        }
        previous = popup;
    }
    if (again)
        FCollapseTimer->Start(ANIMATION_INTERVAL_MS);
}

void TPopupNotifier::PopupClosed(TPopupNotifierForm* popup)
{
    if (FDestroying)
        return;
    // Remembered until its deferred deletion, in case the notifier is destroyed before that.
    FClosed.push_back(popup);
    const int index = IndexOf(popup->NotifierId());
    // The form is compared as well as the id: a replaced popup has the same id as its successor,
    // which must stay in the list.
    if (index >= 0 && FPopups[static_cast<size_t>(index)].second == popup)
    {
        // The popup is still listed while the handler runs, so IsPopupShown gives true for its id.
        if (OnCloseNotifier)
            OnCloseNotifier(this, popup->NotifierId());
        // The handler may have changed the list.
        const int now = IndexOf(popup->NotifierId());
        if (now >= 0 && FPopups[static_cast<size_t>(now)].second == popup)
            FPopups.erase(FPopups.begin() + now);
        ArrangePopups();
    }
    // Also started for a replaced popup, since its successor may be smaller and leave a gap.
    FCollapseTimer->Start(ANIMATION_INTERVAL_MS);
}

void TPopupNotifier::RaiseCommand(const QString& notifierId, const QString& command)
{
    if (OnCommand)
        OnCommand(this, notifierId, command);
}
