/*
 * Plays a decoded wave by the clock, with the audio stream fed alongside. Play, and SetPosition
 * during playback, go through StartStream, which opens a new stream at the base position and fills
 * it; Service then tops it up until the clock says the length is reached. FBasePosition and
 * FRunStart give the position, while FNextFrame counts what has been handed over and so usually
 * runs ahead of it.
 */
#include "WavePlayer.h"

#include "Alsa_Backend.h"
#include "Audio_Format.h"
#include "SoundStream.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <utility>

namespace
{
class TSteadyMediaClock final : public IMediaClock
{
public:
    int64_t NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

Audio_Backend* GBackend = nullptr;
IMediaClock* GWavePlayerClock = nullptr;

// 20 ms a chunk, 16 of them: the stream holds 320 ms, enough to ride out a
// user-interface thread that is busy for a moment.
constexpr uint32_t ChunksPerSecond = 50;
constexpr uint32_t Chunks = 16;
} // namespace

Audio_Backend& MediaAudioBackend()
{
    static Alsa_Backend alsa;
    return GBackend != nullptr ? *GBackend : alsa;
}

Audio_Backend* SetMediaAudioBackend(Audio_Backend* backend)
{
    // Returns the previous backend so that a caller can put it back. Existing players keep the one
    // they were made with.
    return std::exchange(GBackend, backend);
}

IMediaClock& MediaClock()
{
    static TSteadyMediaClock steady;
    return GWavePlayerClock != nullptr ? *GWavePlayerClock : steady;
}

IMediaClock* SetMediaClock(IMediaClock* clock)
{
    return std::exchange(GWavePlayerClock, clock);
}

TWavePlayer::TWavePlayer() : FBackend(MediaAudioBackend()), FClock(MediaClock()) {}

// Defined here because destroying FStream needs the full SoundStream type, which the header just
// declares.
TWavePlayer::~TWavePlayer() = default;

void TWavePlayer::Open(const QString& fileName)
{
    // Closing first means that a failed read leaves nothing open.
    Close();
    TWaveSamples wave;
    QString error;
    if (!TWaveFile::Read(fileName, wave, error))
        throw EMediaPlayerError(QCoreApplication::translate("TMediaPlayer", "Cannot open \"%1\": %2").arg(fileName, error));
    FWave = std::move(wave);
    FMode = mpStopped;
}

void TWavePlayer::Close()
{
    FStream.reset();
    FWave = TWaveSamples();
    FMode = mpNotReady;
    FBasePosition = 0;
    FNextFrame = 0;
}

void TWavePlayer::Play()
{
    if (FMode == mpNotReady)
        throw EMediaPlayerError(QCoreApplication::translate("TMediaPlayer", "No sound is open"));
    if (FMode == mpPlaying)
        return;
    // For a wave without frames the length is 0, so playback starts and the first Service call
    // ends it.
    if (FBasePosition >= Length())
        FBasePosition = 0;
    // The mode changes after this succeeds; if it throws, the player stays stopped or paused.
    StartStream();
    FMode = mpPlaying;
}

void TWavePlayer::Pause()
{
    if (FMode != mpPlaying)
        return;
    // Must come before the mode changes: outside mpPlaying, Position returns the old base and the
    // time played would be lost.
    FBasePosition = Position();
    FStream.reset();
    FMode = mpPaused;
}

void TWavePlayer::Stop()
{
    if (FMode == mpNotReady)
        return;
    FBasePosition = Position();
    // Also releases a stream that Service left to play out after the end.
    FStream.reset();
    FMode = mpStopped;
}

int64_t TWavePlayer::Position()
{
    if (FMode != mpPlaying)
        return FBasePosition;
    // With a base of 1500, a run start of 10000 and a clock at 10250, the position is 1750. The
    // lower bound keeps a clock that steps back from moving it before the base.
    return std::min(Length(), FBasePosition + std::max<int64_t>(0, FClock.NowMs() - FRunStart));
}

void TWavePlayer::SetPosition(int64_t ms)
{
    FBasePosition = std::clamp<int64_t>(ms, 0, Length());
    // The old stream still holds sound from the old place, so a new one is started.
    if (FMode == mpPlaying)
        StartStream();
}

int64_t TWavePlayer::Length() const
{
    return FWave.LengthMs();
}

bool TWavePlayer::Service()
{
    if (FMode != mpPlaying)
        return false;
    Feed();
    if (Position() < Length())
        return false;
    // The stream stays until the next operation, so that the device plays
    // out what it holds.
    FBasePosition = Length();
    FMode = mpStopped;
    return true;
}

void TWavePlayer::StartStream()
{
    FStream.reset();
    Audio_Format format;
    format.rate = FWave.Rate;
    format.channels = FWave.Channels;
    format.bits = 16;
    const uint32_t frameBytes = format.block_align();
    // About 20 ms, rounded down to whole frames: 16-bit mono at 11025 Hz has 22050 bytes a second,
    // which gives 441 and then 440. Below 50 Hz the division yields 0, and the maximum raises it
    // to one frame.
    const uint32_t chunk = std::max(frameBytes, format.bytes_per_second() / ChunksPerSecond / frameBytes * frameBytes);
    // Held locally until it plays, so a failure frees it and FStream stays empty.
    std::unique_ptr<SoundStream> stream;
    int result = SoundStream::create(FBackend, std::string(), format, chunk, Chunks, stream);
    if (result == 0)
        result = stream->play();
    if (result != 0)
        throw EMediaPlayerError(QCoreApplication::translate("TMediaPlayer", "The sound device cannot play (error %1)").arg(result));
    FStream = std::move(stream);
    FRunStart = FClock.NowMs();
    // Multiplies in 64 bits before dividing, to keep the precision: 1500 ms at 44100 Hz is frame
    // 66150.
    FNextFrame = static_cast<uint64_t>(FBasePosition) * FWave.Rate / 1000;
    Feed();
}

void TWavePlayer::Feed()
{
    if (!FStream)
        return;
    const uint64_t frames = FWave.Frames();
    const uint32_t frameBytes = FWave.Channels * 2u;
    static const int16_t Nothing = 0;
    for (;;)
    {
        uint32_t played = 0;
        if (FNextFrame >= frames)
        {
            // All handed over: the stream still needs its writes to move
            // on, and plays silence after the sound.
            FStream->write(&Nothing, 0, played);
            return;
        }
        const uint64_t left = (frames - FNextFrame) * frameBytes;
        // The minimum is taken in 64 bits before narrowing; the last write may be shorter than a
        // chunk.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, FStream->chunk_bytes()));
        if (FStream->write(FWave.Samples.data() + FNextFrame * FWave.Channels, n, played) != 0)
            return; // full for now, or a device error that ends with the clock
        // Advances after an accepted write, so a refused chunk is offered again at the next
        // Service call.
        FNextFrame += n / frameBytes;
    }
}
