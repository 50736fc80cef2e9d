#pragma once

// Plays one wave file (TWaveFile) on a playback stream of the audio device
// layer, the engine behind the media player control and the event sounds.
//
// The player keeps its own pace: the position is the time its clock says
// playback has run (from where it started, less pauses), up to the length;
// every Service call hands the stream what it can take next and ends the
// playback once the position reaches the length. Positions and the length
// are in milliseconds.
//
// Modes: not ready (nothing open), stopped, playing, paused. Open reads the
// whole file and stops at position 0; Play plays from the position (from 0
// again once it is at the end); Pause keeps the position and lets the
// device go; Stop does the same in the stopped mode; Close forgets the
// file. Open and Play raise EMediaPlayerError, with the player unchanged
// but for a failed Open closing it.
//
// Threads: the owner's; the clock and backend must outlive the player.

#include "WaveFile.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <stdexcept>

class Audio_Backend;
class SoundStream;

class EMediaPlayerError final : public std::runtime_error
{
public:
    explicit EMediaPlayerError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Milliseconds of a steady clock.
class IMediaClock
{
public:
    virtual int64_t NowMs() = 0;

protected:
    ~IMediaClock() = default;
};

enum TMPModes : int
{
    mpNotReady = 0,
    mpStopped = 1,
    mpPlaying = 2,
    mpPaused = 3,
};

// What players take when they are made: the device layer's ALSA backend and
// the steady clock unless a test set others (not owned; null: the defaults).
Audio_Backend& MediaAudioBackend();
Audio_Backend* SetMediaAudioBackend(Audio_Backend* backend);
IMediaClock& MediaClock();
IMediaClock* SetMediaClock(IMediaClock* clock);

class TWavePlayer final
{
public:
    TWavePlayer();
    ~TWavePlayer();

    void Open(const QString& fileName);
    void Close();
    void Play();
    void Pause();
    void Stop();

    TMPModes Mode() const { return FMode; }
    int64_t Position();
    // Stopped or paused: the next Play starts there; playing: playback goes
    // on from there. Limited to 0 .. Length.
    void SetPosition(int64_t ms);
    int64_t Length() const;
    const TWaveSamples& Wave() const { return FWave; }

    // Moves playback on; true when it reached the end in this call (the
    // player is then stopped at the length).
    bool Service();

    TWavePlayer(const TWavePlayer&) = delete;
    TWavePlayer& operator=(const TWavePlayer&) = delete;

private:
    void StartStream();
    // Hands the stream what it takes of the samples from FNextFrame on.
    void Feed();

    Audio_Backend& FBackend;
    IMediaClock& FClock;
    TWaveSamples FWave;
    TMPModes FMode = mpNotReady;
    std::unique_ptr<SoundStream> FStream;
    int64_t FBasePosition = 0; // where the current run began, or the kept position
    int64_t FRunStart = 0;     // the clock when the current run began
    uint64_t FNextFrame = 0;   // the next frame to hand the stream
};
