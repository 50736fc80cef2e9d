#include "QuickVoiceMail.h"

#include "HyperStaticText.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"
#include "UserMainStatusLine.h"
#include "PlainToolTip.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace quick_voice_mail
{
struct TTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserMainTickers)
};

constexpr int ExpandedHeight = 62;
constexpr int CollapsedHeight = 31;
constexpr int LineTop = 39;
// Symbols where the symbol fonts had "t", "u" (list closed, open), "9",
// ":" (previous, next), "4" and "<" (play, playing).
const QString ListClosed = QStringLiteral("\u25BE");
const QString ListOpen = QStringLiteral("\u25B4");
const QString PrevSign = QStringLiteral("\u25C0");
const QString NextSign = QStringLiteral("\u25B6");
const QString PlaySign = QStringLiteral("\u25BA");
const QString PlayingSign = QStringLiteral("\u23F8");

THyperStaticText* NewQuickLink(const QString& name, const QString& caption, QWidget* parent)
{
    THyperStaticText* link = NewStatusLink(caption, parent);
    link->setObjectName(name);
    return link;
}

// Keeps a label at a distance from the right edge of its panel.
class TQuickRightAnchor final : public QObject
{
public:
    TQuickRightAnchor(QWidget* child, int top, int right, int width)
        : QObject(child), FChild(child), FTop(top), FRight(right), FWidth(width)
    {
        child->parentWidget()->installEventFilter(this);
        Place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            Place();
        return false;
    }

private:
    void Place() { FChild->setGeometry(FChild->parentWidget()->width() - FRight, FTop, FWidth, 17); }

    QWidget* FChild;
    int FTop;
    int FRight;
    int FWidth;
};

QString MessageLineText(const TVoiceMessageSummary& summary)
{
    const QDateTime received = DateTimeToQDateTime(summary.Received);
    const QString when = QLocale().toString(received.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         QLocale().toString(received.time(), QLocale::ShortFormat);
    return QStringLiteral("%1, %2").arg(summary.CallerText, when);
}
} // namespace quick_voice_mail

TQuickVoiceMail::TQuickVoiceMail(QWidget* panel, THyperStaticText* tickerText,
                                 std::function<IVoicemailServices&()> services, TMediaPlayer* player)
    : FPanel(panel), FTickerText(tickerText), FServices(std::move(services)), FPlayer(player)
{
    using namespace quick_voice_mail;
    FShowList = NewQuickLink(QStringLiteral("ShowVQuickListText"), ListClosed, FPanel);
    FShowList->setAlignment(Qt::AlignCenter);
    new TQuickRightAnchor(FShowList, 8, 24, 24);
    FShowList->OnClick = [this](QObject*) { ToggleList(); };

    auto* bevel = new QFrame(FPanel);
    bevel->setObjectName(QStringLiteral("Bevel9"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(0, 30, 4000, 2);

    FTypeBox = new TUserMainPaintBox(FPanel);
    FTypeBox->setObjectName(QStringLiteral("QuickVMTypePaintBox"));
    FTypeBox->setGeometry(10, 35, 20, 20);
    FTypeBox->OnPaint = [this](QPainter& painter, const QRect& rect)
    {
        if (FHasCurrent)
            DrawVoicemailFlagImage(&painter, rect, FSummary.Urgent ? 1 : FSummary.Private ? 2 : 0);
    };
    FMessage = NewQuickLink(QStringLiteral("QuickAccessVMMessageText"), QString(), FPanel);
    FMessage->move(40, LineTop);
    FMessage->OnClick = [this](QObject*)
    {
        PreparePopup();
        FPopup->popup(FMessage->mapToGlobal(QPoint(0, FMessage->height())));
    };
    FPrevText = NewQuickLink(QStringLiteral("QuickAccessVMPrevText"), PrevSign, FPanel);
    FNextText = NewQuickLink(QStringLiteral("QuickAccessVMNextText"), NextSign, FPanel);
    FPlayText = NewQuickLink(QStringLiteral("QuickAccessVMPlayText"), PlaySign, FPanel);
    // At 251, 267 and 282 of the 300-pixel design width.
    new TQuickRightAnchor(FPrevText, LineTop, 49, 17);
    new TQuickRightAnchor(FNextText, LineTop, 33, 17);
    new TQuickRightAnchor(FPlayText, LineTop, 18, 17);

    const auto action = [this](const char* name, const QString& caption)
    {
        auto* act = new QAction(caption, FPanel);
        act->setObjectName(QLatin1String(name));
        return act;
    };
    FPlay = action("actQuickVMPlay", TTexts::tr("Play"));
    FStop = action("actQuickVMStop", TTexts::tr("Stop"));
    FPrev = action("actQuickVMPrev", TTexts::tr("Previous"));
    FNext = action("actQuickVMNext", TTexts::tr("Next"));
    FSave = action("actQuickVMSave", TTexts::tr("Save"));
    FDelete = action("actQuickVMDelete", TTexts::tr("Delete"));
    FAddToAddressBook = action("actQuickVMAddToAddressBook", TTexts::tr("Add to A&ddress Book"));
    FCallback = action("actQuickVMCallback", TTexts::tr("&Call Back"));
    connect(FPlay, &QAction::triggered, this, [this] { Play(); });
    connect(FStop, &QAction::triggered, this, [this] { Stop(); });
    connect(FPrev, &QAction::triggered, this, [this] { Step(+1); });
    connect(FNext, &QAction::triggered, this, [this] { Step(-1); });
    connect(FSave, &QAction::triggered, this, [this] { Save(); });
    connect(FDelete, &QAction::triggered, this, [this] { Delete(); });
    connect(FAddToAddressBook, &QAction::triggered, this, [this] { AddToAddressBook(); });
    connect(FCallback, &QAction::triggered, this, [this] { CallBack(); });
    FPrevText->OnClick = [this](QObject*) { FPrev->trigger(); };
    FNextText->OnClick = [this](QObject*) { FNext->trigger(); };
    FPlayText->OnClick = [this](QObject*) { FPlay->trigger(); };

    FPopup = new QMenu(FPanel);
    FPopup->setObjectName(QStringLiteral("QuickVMPopup"));
    FPopup->addAction(FPlay);
    FPopup->addAction(FStop);
    FPopup->addAction(FPrev);
    FPopup->addAction(FNext);
    FPopup->addSeparator();
    FPopup->addAction(FSave);
    FPopup->addSeparator();
    FPopup->addAction(FDelete);
    FPopup->addSeparator();
    FPopup->addAction(FAddToAddressBook);
    FPopup->addAction(FCallback);
    connect(FPopup, &QMenu::aboutToShow, this, [this] { PreparePopup(); });
    if (FTickerText != nullptr)
    {
        FTickerText->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(FTickerText, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { FPopup->popup(FTickerText->mapToGlobal(at)); });
    }
    FMessage->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FMessage, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FPopup->popup(FMessage->mapToGlobal(at)); });

    if (FPlayer != nullptr)
        FPlayer->OnNotify = [this](TMediaPlayer*) { PlayerNotify(); };
}

TQuickVoiceMail::~TQuickVoiceMail()
{
    if (FPlayer != nullptr)
        FPlayer->OnNotify = nullptr;
}

int TQuickVoiceMail::PanelHeight() const
{
    return FExpanded ? quick_voice_mail::ExpandedHeight : quick_voice_mail::CollapsedHeight;
}

bool TQuickVoiceMail::Playing() const
{
    return FPlayer != nullptr && FPlayer->Mode() == mpPlaying;
}

void TQuickVoiceMail::ShowError(const QString& text)
{
    if (OnError)
        OnError(text);
    else
        ::ShowError(text);
}

void TQuickVoiceMail::CopySummary()
{
    TVoiceMessageSummary summary;
    if (FHasCurrent && FServices().FindMessage(FCurrent, summary))
        FSummary = summary;
}

void TQuickVoiceMail::Update()
{
    const TVoiceMessageKeys keys = FServices().GetNewMessageKeys();
    if (!FHasCurrent || !keys.contains(FCurrent))
    {
        FHasCurrent = !keys.isEmpty();
        FCurrent = FHasCurrent ? keys.first() : 0;
    }
    const bool atEnd = FHasCurrent && keys.last() == FCurrent;
    const bool atStart = FHasCurrent && keys.first() == FCurrent;

    TVoiceMessageSummary summary;
    if (FHasCurrent && FServices().FindMessage(FCurrent, summary))
    {
        FSummary = summary;
        const QString text = quick_voice_mail::MessageLineText(summary);
        FMessage->setText(text);
        FMessage->adjustSize();
        if (FTickerText != nullptr)
            FTickerText->setToolTip(PlainToolTip(text));
    }
    else
    {
        FHasCurrent = false;
        FCurrent = 0;
        FSummary = TVoiceMessageSummary{};
        FExpanded = false;
        FMessage->setText(QString());
        if (FTickerText != nullptr)
            FTickerText->setToolTip(QString());
    }
    FShowList->setText(FExpanded ? quick_voice_mail::ListOpen : quick_voice_mail::ListClosed);
    const int height = PanelHeight();
    const bool resized = FPanel->height() != height;
    FPanel->setFixedHeight(height);

    FPrev->setEnabled(FHasCurrent && !atEnd);
    FNext->setEnabled(FHasCurrent && !atStart);
    FPrevText->setEnabled(FPrev->isEnabled());
    FNextText->setEnabled(FNext->isEnabled());
    FPlay->setVisible(!Playing());
    FStop->setVisible(!FPlay->isVisible());
    FTypeBox->update();
    if (resized && OnHeightChanged)
        OnHeightChanged();
}

void TQuickVoiceMail::Step(int delta)
{
    const TVoiceMessageKeys keys = FServices().GetNewMessageKeys();
    const int position = FHasCurrent ? static_cast<int>(keys.indexOf(FCurrent)) : -1;
    if (position >= 0)
    {
        FCurrent = keys[std::clamp(position + delta, 0, static_cast<int>(keys.size()) - 1)];
    }
    else
    {
        FHasCurrent = !keys.isEmpty();
        FCurrent = FHasCurrent ? keys.first() : 0;
    }
    CopySummary();
    const bool wasPlaying = Playing();
    Update();
    // Playback goes on with the new message.
    if (wasPlaying)
    {
        FStop->trigger();
        FPlay->trigger();
    }
}

void TQuickVoiceMail::Stop()
{
    FPlayText->setText(quick_voice_mail::PlaySign);
    if (FPlayer != nullptr)
        FServices().StopPlayer(*FPlayer, true);
    Update();
}

void TQuickVoiceMail::ToggleList()
{
    if (FExpanded)
        Stop();
    FExpanded = !FExpanded;
    Update();
}

void TQuickVoiceMail::Play()
{
    if (Playing())
    {
        Stop();
        return;
    }
    if (!FHasCurrent || FPlayer == nullptr)
        return;
    if (FServices().PlayMessage(*FPlayer, FCurrent))
    {
        FPlayer->Play();
        if (Playing())
            FPlayText->setText(quick_voice_mail::PlayingSign);
    }
    Update();
}

void TQuickVoiceMail::Delete()
{
    Stop();
    if (!FHasCurrent)
        return;
    QString error;
    if (!FServices().DeleteMessages({FCurrent}, error))
        ShowError(error);
    Update();
}

void TQuickVoiceMail::Save()
{
    Stop();
    if (!FHasCurrent)
        return;
    QString error;
    // Kept: no longer new in its box.
    if (!FServices().MarkMessages({FCurrent}, 0, error))
        ShowError(error);
    Update();
}

void TQuickVoiceMail::AddToAddressBook()
{
    if (!FHasCurrent || FSummary.HasCallerEntity)
        return;
    if (OnAddToAddressBook)
        OnAddToAddressBook(FSummary.CallerName, FSummary.CallBackNumber);
}

void TQuickVoiceMail::CallBack()
{
    if (!FHasCurrent || FSummary.CallerName.isEmpty())
        return;
    if (OnCallBack)
    {
        const QWidget* below = FTickerText != nullptr ? static_cast<QWidget*>(FTickerText) : FPanel;
        OnCallBack(FSummary.CallerName, below->mapToGlobal(QPoint(0, below->height() + 2)));
    }
}

void TQuickVoiceMail::PlayerNotify()
{
    if (Playing())
        FPlayText->setText(quick_voice_mail::PlayingSign);
    else
        Stop();
    if (FPlayer != nullptr)
        FPlayer->Notify = true;
}

void TQuickVoiceMail::Tick()
{
    if (FPlayer != nullptr && !Playing() && !FPlayer->FileName.isEmpty())
        Stop();
}

void TQuickVoiceMail::PreparePopup()
{
    FAddToAddressBook->setVisible(FHasCurrent && !FSummary.HasCallerEntity);
    FCallback->setVisible(FHasCurrent && !FSummary.CallerName.isEmpty());
}
