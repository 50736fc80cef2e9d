#include "MessageDialogs.h"

#include "ClientLibrary.h"
#include "QVUserThemeIcons.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace
{
std::mutex GRunnerMutex;
TMessageDialogRunner GRunner; // guarded by GRunnerMutex

struct TButtonMap
{
    TMsgDlgButtons Button;
    QMessageBox::StandardButton Standard;
    int Result;
};

const TButtonMap Buttons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAll, QMessageBox::NoButton, mrAll}, // Qt has no such standard button
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
};

QString MessageDialogsCaption(TMsgDlgType kind)
{
    switch (kind)
    {
    case mtWarning:
        return QApplication::translate("MessageDialogs", "Warning");
    case mtError:
        return QApplication::translate("MessageDialogs", "Error");
    case mtInformation:
        return QApplication::translate("MessageDialogs", "Information");
    case mtConfirmation:
        return QApplication::translate("MessageDialogs", "Confirm");
    }
    return QString();
}

QMessageBox::Icon Icon(TMsgDlgType kind)
{
    switch (kind)
    {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

int RunQtDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    // On the heap and watched: the active window it is parented to (a
    // popup that times out, say) may go while the box is open, taking the
    // box with it.
    QPointer<QMessageBox> guarded =
        new QMessageBox(Icon(kind), MessageDialogsCaption(kind), text, QMessageBox::NoButton, QApplication::activeWindow());
    QMessageBox& box = *guarded;
    // The texts name files, users and what the PBX answered: never markup.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("MessageDialog"));
    // The desktop's picture of the kind, as the system's own dialogs show it.
    const QIcon themed = ThemedPictureIcon(TPictureGroup::MessageBox, kind);
    if (!themed.isNull())
    {
        const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        box.setIconPixmap(themed.pixmap(QSize(side, side), box.devicePixelRatio()));
    }
    // No border icons: the dialog is left through its buttons only.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QAbstractButton* escape = nullptr;
    for (const TButtonMap& map : Buttons)
        if ((buttons & map.Button) != 0)
        {
            QAbstractButton* button =
                map.Standard != QMessageBox::NoButton
                    ? box.addButton(map.Standard)
                    : box.addButton(QApplication::translate("MessageDialogs", "&All"), QMessageBox::AcceptRole);
            button->setProperty("ModalResult", map.Result);
            if (map.Button == mbCancel || (map.Button == mbNo && escape == nullptr) ||
                (map.Button == mbOK && escape == nullptr))
                escape = button;
        }
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok)->setProperty("ModalResult", mrOk);
    if (escape != nullptr)
        box.setEscapeButton(escape);
    box.exec();
    if (guarded.isNull())
        return mrCancel;
    const std::unique_ptr<QMessageBox> done(guarded.data());
    QAbstractButton* clicked = done->clickedButton();
    if (clicked == nullptr)
        return mrCancel;
    return clicked->property("ModalResult").toInt();
}

// Restores the override cursor on every way out.
class TDefaultCursorScope final
{
public:
    TDefaultCursorScope() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~TDefaultCursorScope() { QApplication::restoreOverrideCursor(); }
    TDefaultCursorScope(const TDefaultCursorScope&) = delete;
    TDefaultCursorScope& operator=(const TDefaultCursorScope&) = delete;
};
} // namespace

int DCXModeDialogResult(TMsgDlgButtons buttons)
{
    if ((buttons & mbYes) != 0)
        return mrYes;
    if ((buttons & mbOK) != 0)
        return mrOk;
    if ((buttons & mbAll) != 0)
        return mrAll;
    if ((buttons & mbYesToAll) != 0)
        return mrYesToAll;
    return mrCancel;
}

int ShowMessageDialog(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    int32_t companionValue = 0;
    if (ClientLibrary().CMN_Is_DCX_Mode(&companionValue))
        return DCXModeDialogResult(buttons);
    TMessageDialogRunner runner;
    {
        std::lock_guard<std::mutex> lock(GRunnerMutex);
        runner = GRunner;
    }
    TDefaultCursorScope cursor;
    if (runner)
        return runner(text, kind, buttons);
    return RunQtDialog(text, kind, buttons);
}

int ShowInformation(const QString& text, bool withCancel)
{
    return ShowMessageDialog(text, mtInformation, withCancel ? (mbOK | mbCancel) : mbOK);
}

int ShowError(const QString& text)
{
    return ShowMessageDialog(text, mtError, mbOK);
}

int ShowWarning(const QString& text)
{
    return ShowMessageDialog(text, mtWarning, mbOK);
}

int AskWarningYesNo(const QString& text)
{
    return ShowMessageDialog(text, mtWarning, mbYes | mbNo);
}

int AskConfirmation(const QString& text, bool withCancel)
{
    return ShowMessageDialog(text, mtConfirmation, withCancel ? (mbYes | mbNo | mbCancel) : (mbYes | mbNo));
}

TMessageDialogRunner SetMessageDialogRunner(TMessageDialogRunner runner)
{
    std::lock_guard<std::mutex> lock(GRunnerMutex);
    TMessageDialogRunner previous = std::move(GRunner);
    GRunner = std::move(runner);
    return previous;
}

// ---- the hint window ------------------------------------------------------------------------

namespace
{
// As the platform's hint window: the hint goes after 2.5 s, is drawn below
// the pointer's picture, animates for 100 ms, and only when hints do not
// follow each other quickly and the text is short.
constexpr int HintHidePauseMs = 2500;
constexpr int PointerHeight = 20;
constexpr int AnimationMs = 100;
constexpr int64_t QuickSuccessionMs = 250;
constexpr int LongTextLength = 100;

int64_t SinceSystemStart()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<TQVUserHintFilter> GFilter;
} // namespace

TQVUserHintWindow::TQVUserHintWindow(TClock clock)
    : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      FClock(clock ? std::move(clock) : TClock(&SinceSystemStart))
{
    setObjectName(QStringLiteral("QVUserHintWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setPalette(QToolTip::palette());
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMargin(1);
    // Hints that look like markup come escaped (PlainToolTip.h).
    setTextFormat(Qt::AutoText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

namespace
{
// The extent of a hint's text in font, wrapped at maxWidth.
QSize HintTextSize(const QFont& font, const QString& text, int maxWidth)
{
    if (!Qt::mightBeRichText(text))
        return QFontMetrics(font).boundingRect(QRect(0, 0, maxWidth, 10000), Qt::TextWordWrap, text).size();
    QTextDocument document;
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    document.setHtml(text);
    document.setTextWidth(std::min<qreal>(document.idealWidth(), maxWidth));
    return document.size().toSize();
}
} // namespace

void TQVUserHintWindow::SetHintText(const QString& text)
{
    setText(text);
    if (FActivating)
        return;
    resize(HintTextSize(font(), text, 10000) + QSize(6, 4));
}

QRect TQVUserHintWindow::CalcHintRect(const QString& text, const QPoint& pointerPos) const
{
    const QScreen* screen = QGuiApplication::screenAt(pointerPos);
    const int maxWidth = screen ? screen->availableGeometry().width() : 10000;
    return QRect(pointerPos + QPoint(0, PointerHeight), HintTextSize(font(), text, maxWidth) + QSize(6, 2));
}

bool TQVUserHintWindow::ShouldAnimate(const QString& text) const
{
    const bool systemAnimates =
        QApplication::isEffectEnabled(Qt::UI_AnimateTooltip) || QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
    const bool quickSuccession = FActivated && FClock() - FActivationTime <= QuickSuccessionMs;
    return systemAnimates && !quickSuccession && text.size() < LongTextLength;
}

void TQVUserHintWindow::ActivateHint(QRect rect, const QString& text)
{
    FActivating = true;
    SetHintText(text);
    rect.setBottom(rect.bottom() + 4);
    // On the screen the hint starts on, moved in where it runs over.
    const QScreen* screen = QGuiApplication::screenAt(rect.topLeft());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr)
    {
        const QRect desktop = screen->availableGeometry();
        if (rect.right() > desktop.right())
            rect.moveRight(desktop.right());
        if (rect.bottom() > desktop.bottom())
            rect.moveBottom(desktop.bottom());
        if (rect.left() < desktop.left())
            rect.moveLeft(desktop.left());
        if (rect.top() < desktop.top())
            rect.moveTop(desktop.top());
    }
    setGeometry(rect);
    FAnimated = ShouldAnimate(text);
    if (FAnimated)
    {
        if (QApplication::isEffectEnabled(Qt::UI_FadeTooltip))
        {
            auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
            fade->setDuration(AnimationMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
        else
        {
            // Away from the pointer: a hint below it grows downwards, one
            // above it upwards.
            const bool below = rect.top() >= QCursor::pos().y();
            QRect start = rect;
            if (below)
                start.setBottom(rect.top());
            else
                start.setTop(rect.bottom());
            auto* slide = new QPropertyAnimation(this, "geometry", this);
            slide->setDuration(AnimationMs);
            slide->setStartValue(start);
            slide->setEndValue(rect);
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    else
        setWindowOpacity(1.0);
    show();
    raise();
    FActivating = false;
    FActivated = true;
    FActivationTime = FClock();
}

TQVUserHintFilter::TQVUserHintFilter(TQVUserHintWindow::TClock clock)
    : FWindow(new TQVUserHintWindow(std::move(clock))), FHidePause(new QTimer(this))
{
    FHidePause->setSingleShot(true);
    FHidePause->setInterval(HintHidePauseMs);
    connect(FHidePause, &QTimer::timeout, this, &TQVUserHintFilter::Hide);
}

TQVUserHintFilter::~TQVUserHintFilter()
{
    delete FWindow;
}

void TQVUserHintFilter::Hide()
{
    FHidePause->stop();
    FControl = nullptr;
    FWindow->hide();
}

bool TQVUserHintFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type())
    {
    case QEvent::ToolTip:
    {
        auto* control = qobject_cast<QWidget*>(watched);
        if (control == nullptr || control->toolTip().isEmpty())
            return false; // the control's own hints (items) or none
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = control->toolTip();
        FControl = control;
        FWindow->ActivateHint(FWindow->CalcHintRect(text, help->globalPos()), text);
        FHidePause->start();
        return true;
    }
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::FocusOut:
        if (FWindow->isVisible() && watched == FControl)
            Hide();
        return false;
    // Any key or button, wherever it goes, ends the hint.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ApplicationDeactivate:
        if (FWindow->isVisible())
            Hide();
        return false;
    default:
        return false;
    }
}

void InstallQVUserHintWindow()
{
    if (GFilter || qApp == nullptr)
        return;
    GFilter = std::make_unique<TQVUserHintFilter>();
    qApp->installEventFilter(GFilter.get());
}

void RemoveQVUserHintWindow()
{
    if (!GFilter)
        return;
    if (qApp != nullptr)
        qApp->removeEventFilter(GFilter.get());
    GFilter.reset();
}

TQVUserHintFilter* QVUserHintFilter()
{
    return GFilter.get();
}
