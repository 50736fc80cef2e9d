#pragma once

// The media player control: play, pause and stop buttons over a
// TWavePlayer, for the voicemail players and the sound test of the
// preferences. The owner sets FileName and calls Open, Play, Pause, Stop
// and Close (EMediaPlayerError on failure, WavePlayer.h); positions and the
// length are in milliseconds.
//
// The buttons run the same operations. Which buttons show and which are
// enabled is the owner's to set (the control does not enable them by
// itself); a button's click while it is disabled does nothing.
//
// OnNotify: with Notify set, the end of a playback clears Notify and calls
// OnNotify once; the owner sets Notify again to hear of the next end.
//
// User-interface thread only. A 20 ms timer moves playback on while it
// plays; Service does the same for a test that drives the clock.

#include "WavePlayer.h"

#include <QWidget>

#include <functional>

class QTimer;
class QToolButton;

enum TMPBtnType : int
{
    btPlay = 0,
    btPause = 1,
    btStop = 2,
};
using TButtonSet = unsigned; // bits 1 << TMPBtnType

class TMediaPlayer final : public QWidget
{
    Q_OBJECT

public:
    explicit TMediaPlayer(QWidget* parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName;
    bool Notify = false;
    std::function<void(TMediaPlayer* sender)> OnNotify;

    void Open();
    void Close();
    void Play();
    void Pause();
    void Stop();

    TMPModes Mode() const { return FPlayer.Mode(); }
    int64_t Position();
    void SetPosition(int64_t ms);
    int64_t Length() const { return FPlayer.Length(); }

    TButtonSet EnabledButtons() const { return FEnabled; }
    void SetEnabledButtons(TButtonSet buttons);
    TButtonSet VisibleButtons() const { return FVisible; }
    void SetVisibleButtons(TButtonSet buttons);

    // One step of the playback timer.
    void Service();

private:
    void UpdateTimer();
    void UpdateButtons();
    void Click(TMPBtnType button);

    TWavePlayer FPlayer;
    QTimer* FTimer = nullptr;
    QToolButton* FButtons[3] = {};
    TButtonSet FEnabled = 1u << btPlay | 1u << btPause | 1u << btStop;
    TButtonSet FVisible = 1u << btPlay | 1u << btPause | 1u << btStop;
};
