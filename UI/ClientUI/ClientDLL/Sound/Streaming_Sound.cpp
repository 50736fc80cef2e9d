#include "Streaming_Sound.h"

#include <vector>

#include "Audio_Backend.h"
#include "Audio_Stream.h"
#include "ESL_Assert.h"
#include "ESL_Exception.h"
#include "Sound_Backend.h"
#include "Wave_Source.h"

Streaming_Sound::Streaming_Sound(std::unique_ptr<Wave_Source> source, DWORD unit)
    : source_(std::move(source)), unit_(unit),
      silence_byte_(static_cast<unsigned char>(source_->format().bits_per_sample == 8 ? 0x80 : 0))
{
}

Streaming_Sound::~Streaming_Sound() = default;

HRESULT Streaming_Sound::create(Audio_Backend& backend, std::unique_ptr<Wave_Source> source, DWORD unit, int units,
                                HANDLE event, std::unique_ptr<Streaming_Sound>& sound)
{
    Audio_Stream_Params params;
    params.direction = Audio_Direction::playback;
    params.format.rate = source->format().sample_rate;
    params.format.channels = source->format().channels;
    params.format.bits = source->format().bits_per_sample;
    params.buffer_bytes = unit * static_cast<DWORD>(units);
    for (int i = 0; i < units; ++i)
        params.notifications.push_back(Audio_Notification{unit * static_cast<DWORD>(i) + unit - 1, event});
    std::unique_ptr<Streaming_Sound> created(new Streaming_Sound(std::move(source), unit));
    const int opened = backend.open(params, created->buffer_);
    if (opened < 0)
        return Sound_Result(opened);
    sound = std::move(created);
    return S_OK;
}

HRESULT Streaming_Sound::reset()
{
    try
    {
        source_->rewind();
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Printf("Streaming_Sound::reset: %s\n", e.what());
        return E_FAIL;
    }
    buffer_->set_position(0);
    last_play_position_ = 0;
    next_write_offset_ = 0;
    play_progress_ = 0;
    silence_began_ = false;
    done_ = false;
    return S_OK;
}

bool Streaming_Sound::fill_region(DWORD offset, DWORD n, bool repeat)
{
    std::vector<unsigned char> bytes(n, silence_byte_);
    DWORD filled = 0;
    try
    {
        while (filled < n && !silence_began_)
        {
            const DWORD got = source_->read(bytes.data() + filled, n - filled);
            filled += got;
            if (filled == n)
                break;
            if (repeat && source_->size() > 0)
                source_->rewind();
            else
                silence_began_ = true;
        }
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Printf("Streaming_Sound: %s\n", e.what());
        return false;
    }
    buffer_->write(offset, bytes.data(), n);
    return true;
}

HRESULT Streaming_Sound::fill(bool repeat)
{
    return fill_region(0, buffer_->size(), repeat) ? S_OK : E_FAIL;
}

HRESULT Streaming_Sound::play()
{
    done_ = false;
    const int started = buffer_->start();
    return started < 0 ? Sound_Result(started) : S_OK;
}

void Streaming_Sound::stop()
{
    buffer_->stop();
}

HRESULT Streaming_Sound::handle_notification(bool looped)
{
    const DWORD size = buffer_->size();
    const DWORD position = buffer_->position();
    play_progress_ += (position + size - last_play_position_) % size;
    last_play_position_ = position;

    if (silence_began_ && play_progress_ >= source_->size())
    {
        buffer_->stop();
        done_ = true;
        return S_OK;
    }
    // Every whole unit behind the play position is played: refill it.
    while ((position + size - next_write_offset_) % size >= unit_)
    {
        if (!fill_region(next_write_offset_, unit_, looped))
            return E_FAIL;
        next_write_offset_ = (next_write_offset_ + unit_) % size;
    }
    return S_OK;
}

bool Streaming_Sound::playing() const
{
    return buffer_->running();
}

DWORD Streaming_Sound::source_size() const
{
    return source_->size();
}

void Streaming_Sound::set_volume(LONG volume)
{
    buffer_->set_volume(volume);
}

LONG Streaming_Sound::volume() const
{
    return buffer_->volume();
}
