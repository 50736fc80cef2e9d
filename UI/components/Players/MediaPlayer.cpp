/*
 * Builds a row of three tool buttons over a wave player and keeps playback moving with a timer.
 * Clicks pass through Click to the same public operations that the owner calls. Those that can
 * change the mode end in UpdateTimer, which ties the timer to the playing mode, and the timer's
 * ticks come back through Service, where the end of a playback is noticed and reported.
 */
#include "MediaPlayer.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QTimer>
#include <QToolButton>

namespace
{
constexpr int MediaPlayerServiceIntervalMs = 20;

struct TButtonLook
{
    const char* Name;
    const char* Icon; // freedesktop icon name
    const char* Hint;
};
// Indexed by TMPBtnType, so the order must stay play, pause, stop. The hints are just marked for
// translation here; the constructor translates them.
constexpr TButtonLook Looks[3] = {
    {"Play", "media-playback-start", QT_TRANSLATE_NOOP("TMediaPlayer", "Play")},
    {"Pause", "media-playback-pause", QT_TRANSLATE_NOOP("TMediaPlayer", "Pause")},
    {"Stop", "media-playback-stop", QT_TRANSLATE_NOOP("TMediaPlayer", "Stop")},
};
} // namespace

TMediaPlayer::TMediaPlayer(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MediaPlayer"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < 3; ++i)
    {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(Looks[i].Name));
        button->setIcon(QIcon::fromTheme(QString::fromLatin1(Looks[i].Icon)));
        button->setToolTip(tr(Looks[i].Hint));
        connect(button, &QToolButton::clicked, this, [this, i] { Click(static_cast<TMPBtnType>(i)); });
        layout->addWidget(button);
        FButtons[i] = button;
    }
    FTimer = new QTimer(this);
    FTimer->setObjectName(QStringLiteral("ServiceTimer"));
    FTimer->setInterval(MediaPlayerServiceIntervalMs);
    connect(FTimer, &QTimer::timeout, this, &TMediaPlayer::Service);
    UpdateButtons();
}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::Open()
{
    // If this throws, UpdateTimer is skipped; a timer left running by an earlier playback is
    // stopped by its next tick through Service.
    FPlayer.Open(FileName);
    UpdateTimer();
}

void TMediaPlayer::Close()
{
    FPlayer.Close();
    UpdateTimer();
}

void TMediaPlayer::Play()
{
    FPlayer.Play();
    UpdateTimer();
}

void TMediaPlayer::Pause()
{
    FPlayer.Pause();
    UpdateTimer();
}

void TMediaPlayer::Stop()
{
    FPlayer.Stop();
    UpdateTimer();
}

int64_t TMediaPlayer::Position()
{
    return FPlayer.Position();
}

void TMediaPlayer::SetPosition(int64_t ms)
{
    FPlayer.SetPosition(ms);
}

void TMediaPlayer::SetEnabledButtons(TButtonSet buttons)
{
    FEnabled = buttons;
    UpdateButtons();
}

void TMediaPlayer::SetVisibleButtons(TButtonSet buttons)
{
    FVisible = buttons;
    UpdateButtons();
}

void TMediaPlayer::Service()
{
    const bool ended = FPlayer.Service();
    // Runs before the handler, so a handler that calls Play starts the timer again and nothing
    // stops it afterwards.
    UpdateTimer();
    if (ended && Notify)
    {
        // Cleared before the call, so that the handler can set it again for the next end.
        Notify = false;
        if (OnNotify)
            OnNotify(this);
    }
}

void TMediaPlayer::UpdateTimer()
{
    if (FPlayer.Mode() == mpPlaying)
    {
        // Starting an active timer would begin its interval anew and delay the next tick.
        if (!FTimer->isActive())
            FTimer->start();
    }
    else
        FTimer->stop();
}

void TMediaPlayer::UpdateButtons()
{
    for (int i = 0; i < 3; ++i)
    {
        // The shift binds tighter than the mask: a set of 5 shows play and stop and hides pause.
        FButtons[i]->setVisible((FVisible & 1u << i) != 0);
        FButtons[i]->setEnabled((FEnabled & 1u << i) != 0);
    }
}

void TMediaPlayer::Click(TMPBtnType button)
{
    if ((FEnabled & 1u << button) == 0)
        return;
    // A failure of the device has nowhere to go from a button: the player
    // stays as it was.
    try
    {
        switch (button)
        {
        case btPlay: Play(); break;
        case btPause: Pause(); break;
        case btStop: Stop(); break;
        }
    }
    catch (const EMediaPlayerError&)
    {
    }
}
