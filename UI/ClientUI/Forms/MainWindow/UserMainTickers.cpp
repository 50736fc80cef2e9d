/*
 * Builds and drives two notices, missed calls and new voice mail, inside three panels that the
 * caller supplies. The constructor creates the links, picture and separator and forwards clicks to
 * the public callbacks. After that, a new count comes in through one of the two update methods,
 * which stores it, refreshes that notice's text and visibility, and ends in UpdateTickers. That
 * step works out the outer panel's height and visibility from both stored counts. The quick-access
 * part also leads there when its height changes.
 */
#include "UserMainTickers.h"

#include "QVUserGraphicRes.h"
#include "QuickVoiceMail.h"
#include "UserMainStatusLine.h"

#include <QCoreApplication>
#include <QFrame>
#include <QPainter>
#include <QResizeEvent>

namespace
{
struct TUserMainTickersTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserMainTickers)
};

constexpr int MissedTickerHeight = 32;

// A bold link needs its own hover font, copied from the bold one and underlined, so that hovering
// keeps the weight.
THyperStaticText* NewTickerLink(const QString& name, const QString& caption, bool bold, QWidget* parent)
{
    THyperStaticText* link = NewStatusLink(caption, parent);
    link->setObjectName(name);
    if (bold)
    {
        QFont font = link->font();
        font.setBold(true);
        link->setFont(font);
        QFont hover = font;
        hover.setUnderline(true);
        link->SetHoverFont(hover);
    }
    return link;
}

// Keeps a child at the right edge of its panel.
class TRightAnchor final : public QObject
{
public:
    // The anchor is a QObject child of the widget it places, so it is deleted with it and needs no
    // other owner. It filters the parent's events, so the child must already have a parent here.
    TRightAnchor(QWidget* child, int top, int width) : QObject(child), FChild(child), FTop(top), FWidth(width)
    {
        child->parentWidget()->installEventFilter(this);
        Place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Place();
        // Returning false lets the panel handle its own resize as well.
        return false;
    }

private:
    // With a panel 300 pixels wide and a width of 24, the child starts at x = 276.
    void Place() { FChild->setGeometry(FChild->parentWidget()->width() - FWidth, FTop, FWidth, 17); }

    QWidget* FChild;
    int FTop;
    int FWidth;
};
} // namespace

QString MissedCallsTickerText(int count)
{
    // The number is put in after translation, so a translated sentence may place %d wherever it
    // needs. A count of 0 gives "0 missed calls", which stays unseen because
    // UpdateMissedCallsTicker hides the panel then.
    return count == 1 ? TUserMainTickersTexts::tr("1 missed call")
                      : TUserMainTickersTexts::tr("%d missed calls").replace(QLatin1String("%d"), QString::number(count));
}

QString VoiceMailTickerText(int count)
{
    if (count <= 0)
        return QString();
    return count == 1 ? TUserMainTickersTexts::tr("You have a new voice message")
                      : TUserMainTickersTexts::tr("You have %d new voice messages")
                            .replace(QLatin1String("%d"), QString::number(count));
}

TUserMainTickers::TUserMainTickers(QWidget* tickerPanel, QWidget* missedPanel, QWidget* voiceMailPanel,
                                   std::function<IVoicemailServices&()> services, TMediaPlayer* player)
    : FTicker(tickerPanel), FMissed(missedPanel), FVoiceMail(voiceMailPanel)
{
    FMissedImage = new TUserMainPaintBox(FMissed);
    FMissedImage->setObjectName(QStringLiteral("MissedCallsTickerImage"));
    FMissedImage->setGeometry(6, 2, 28, 26);
    FMissedImage->setCursor(Qt::PointingHandCursor);
    FMissedImage->OnPaint = [](QPainter& painter, const QRect& rect)
    {
        const QRect image(rect.left() + (rect.width() - GetCallLogImageWidth()) / 2,
                          rect.top() + (rect.height() - GetCallLogImageHeight()) / 2, GetCallLogImageWidth(),
                          GetCallLogImageHeight());
        DrawCallLogVioletImage(&painter, image, 1);
    };
    // The callback is looked up at the click, not now, so the owner can set or replace it after
    // construction; an unset one makes the click do nothing.
    FMissedImage->OnClick = [this]
    {
        if (OnShowCallLog)
            OnShowCallLog();
    };
    FMissedText = NewTickerLink(QStringLiteral("MissedCallsTickerText"), TUserMainTickersTexts::tr("You have missed call"), true,
                                FMissed);
    FMissedText->move(40, 8);
    FMissedText->OnClick = [this](QObject*)
    {
        if (OnShowCallLog)
            OnShowCallLog();
    };
    // A cross where the symbol font had its "b".
    FDismissText = NewTickerLink(QStringLiteral("DismissMissedCallsTickerText"), QStringLiteral("\u2715"), false,
                                 FMissed);
    FDismissText->setToolTip(TUserMainTickersTexts::tr("Dismiss"));
    FDismissText->setAlignment(Qt::AlignCenter);
    new TRightAnchor(FDismissText, 8, 24);
    FDismissText->OnClick = [this](QObject*)
    {
        if (OnDismissMissedCalls)
            OnDismissMissedCalls();
    };
    FMissedBevel = new QFrame(FMissed);
    FMissedBevel->setObjectName(QStringLiteral("MissedCallsTickerBevel"));
    FMissedBevel->setFrameShape(QFrame::HLine);
    FMissedBevel->setFrameShadow(QFrame::Sunken);
    // The line is far wider than the panel, which clips it, so it needs no resizing. It fills rows
    // 30 and 31, the last two of the 32-pixel ticker.
    FMissedBevel->setGeometry(0, 30, 4000, 2);

    FVoiceMailText = NewTickerLink(QStringLiteral("VMTickerText"), TUserMainTickersTexts::tr("You have %d new voice messages"),
                                   true, FVoiceMail);
    FVoiceMailText->move(40, 8);
    FVoiceMailText->OnClick = [this](QObject*)
    {
        if (OnShowVoiceMail)
            OnShowVoiceMail();
    };

    // This comes after the link is made, because the quick-access part is given the link as well
    // as the panel.
    FQuick = std::make_unique<TQuickVoiceMail>(FVoiceMail, FVoiceMailText, std::move(services), player);
    FQuick->OnHeightChanged = [this] { UpdateTickers(); };

    FMissed->hide();
    FVoiceMail->hide();
    FTicker->hide();
}

// Defined here, where TQuickVoiceMail is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
TUserMainTickers::~TUserMainTickers() = default;

void TUserMainTickers::UpdateMissedCallsTicker(int count)
{
    FMissedCount = count;
    FMissed->setVisible(count > 0);
    FMissedText->setText(MissedCallsTickerText(count));
    FMissedText->adjustSize();
    UpdateTickers();
}

void TUserMainTickers::UpdateVoiceMailTicker(int count)
{
    FVoiceMailCount = count;
    FVoiceMailText->setText(VoiceMailTickerText(count));
    FVoiceMailText->adjustSize();
    FVoiceMail->setVisible(count > 0);
    // The quick-access part is updated before the heights are added up, since UpdateTickers reads
    // the voice-mail panel's height.
    FQuick->Update();
    UpdateTickers();
}

void TUserMainTickers::UpdateTickers()
{
    // The counts decide, not isVisible(), which is false for a child as long as its parent or
    // window is hidden.
    const bool missed = FMissedCount > 0;
    const bool voiceMail = FVoiceMailCount > 0;
    int height = 0;
    if (missed)
        height += MissedTickerHeight;
    if (voiceMail)
        height += FVoiceMail->height();
    // The separator is needed only between two tickers, so a single one shows without it.
    FMissedBevel->setVisible(missed && voiceMail);
    // With 2 missed calls and a voice-mail panel 62 pixels high, the height is 32 + 62 = 94.
    FTicker->setFixedHeight(height);
    FTicker->setVisible(missed || voiceMail);
}
