#include "AboutBox.h"

#include "MessageDialogs.h"
#include "QVUserGraphicRes.h"
#include "Tools.h"

#include <QCoreApplication>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPicture>
#include <QPushButton>

#include <memory>

namespace
{
TUrlOpener& UrlOpener()
{
    static TUrlOpener opener;
    return opener;
}

// Restores the default cursor on every way out.
class TBusyCursorScope final
{
public:
    TBusyCursorScope() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursorScope() { QApplication::restoreOverrideCursor(); }
    TBusyCursorScope(const TBusyCursorScope&) = delete;
    TBusyCursorScope& operator=(const TBusyCursorScope&) = delete;
};

// The texts this module translates, in one context of the translation files.
struct TAboutBoxTexts
{
    Q_DECLARE_TR_FUNCTIONS(TAboutBox)
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& bounds, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(bounds);
    if (bold)
    {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}
} // namespace

QString GetKovrinWebSiteAddress()
{
    return QStringLiteral("https://www.kovrin.example/");
}

TUrlOpener SetUrlOpener(TUrlOpener opener)
{
    TUrlOpener previous = std::move(UrlOpener());
    UrlOpener() = std::move(opener);
    return previous;
}

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    // Dialog border, fixed size, not scaled.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(500, 245);
    InitGenericClientWindowBehaviour(FBehaviour, this);
    setWindowTitle(TAboutBoxTexts::tr("About %1").arg(QStringLiteral("QVOR User")));

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("SplashImageBevel"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(7, 7, 302, 230);
    auto* splash = new QLabel(this);
    splash->setObjectName(QStringLiteral("SplashImage"));
    splash->setGeometry(8, 8, 300, 228);
    splash->setAlignment(Qt::AlignCenter);
    if (const QPicture* logo = GetLogoPicture())
        splash->setPicture(*logo);

    MakeLabel(this, "CompanyTitle", TAboutBoxTexts::tr("Kovrin"), QRect(320, 8, 172, 18), true);
    QLabel* title =
        MakeLabel(this, "ApplicationTitle", TAboutBoxTexts::tr("Client User Interface"), QRect(320, 30, 172, 36), true);
    title->setWordWrap(true);
    MakeLabel(this, "Version", TAboutBoxTexts::tr("Version %1").arg(GetProductVersion()), QRect(320, 72, 172, 18), false);

    FKovrinURL = MakeLabel(this, "KovrinURL", GetKovrinWebSiteAddress(), QRect(320, 100, 172, 18), false);
    FKovrinURL->setCursor(Qt::PointingHandCursor);
    QFont urlFont = FKovrinURL->font();
    urlFont.setUnderline(true);
    FKovrinURL->setFont(urlFont);
    FKovrinURL->setAttribute(Qt::WA_Hover);
    FKovrinURL->installEventFilter(this);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("Bevel1"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(320, 196, 172, 2);

    auto* ok = new QPushButton(TAboutBoxTexts::tr("OK"), this);
    ok->setObjectName(QStringLiteral("bOK"));
    ok->setGeometry(417, 208, 75, 25);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this]() { done(mrOk); });
}

void TAboutBox::reject()
{
    done(mrOk);
}

void TAboutBox::SetUrlHover(bool hot)
{
    QPalette palette = FKovrinURL->palette();
    palette.setColor(QPalette::WindowText, hot ? QColor(Qt::blue) : this->palette().color(QPalette::WindowText));
    FKovrinURL->setPalette(palette);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FKovrinURL)
    {
        switch (event->type())
        {
        case QEvent::HoverEnter:
            SetUrlHover(true);
            break;
        case QEvent::HoverLeave:
            SetUrlHover(false);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            {
                KovrinURLClick();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutBox::KovrinURLClick()
{
    TBusyCursorScope busy;
    const QUrl url(FKovrinURL->text());
    if (UrlOpener())
        UrlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

void ShowAboutBox()
{
    auto box = std::make_unique<TAboutBox>(nullptr);
    box->exec();
}
