/*
 * Plays data through a ring filled with silence at first, one chunk at most per write. Each write
 * services the stream, learns from its position what was played, refills a lead of two chunks with
 * silence if the writer fell behind, and then adds the data. The played and written totals count
 * bytes since play, which resets them, and their remainders by the ring's size give the offsets.
 */
#include "SoundStream.h"

#include <vector>

#include "Audio_Backend.h"
#include "Audio_Stream.h"

int SoundStream::create(Audio_Backend& backend, const std::string& device, const Audio_Format& format,
                        uint32_t chunk_bytes, uint32_t chunks, std::unique_ptr<SoundStream>& stream)
{
    // Cleared first, so a refused create leaves the caller with null.
    stream.reset();
    if (chunk_bytes == 0 || chunks < 4)
        return -22;   // EINVAL: two chunks ahead need room
    Audio_Stream_Params params;
    params.direction = Audio_Direction::playback;
    params.device = device;
    params.format = format;
    params.buffer_bytes = chunk_bytes * chunks;
    // The writer keeps its own pace, so it moves the device side too.
    params.paced_by_owner = true;
    std::unique_ptr<Audio_Stream> audio;
    const int result = backend.open(params, audio);
    if (result != 0)
        return result;
    stream.reset(new SoundStream(std::move(audio), chunk_bytes, chunks));
    return 0;
}

SoundStream::SoundStream(std::unique_ptr<Audio_Stream> stream, uint32_t chunk_bytes, uint32_t chunks)
    : stream_(std::move(stream)), chunk_(chunk_bytes), size_(chunk_bytes * chunks)
{
    // Silence until the first writes arrive.
    const std::vector<unsigned char> silence(size_, 0);
    stream_->write(0, silence.data(), size_);
}

SoundStream::~SoundStream() { stream_->stop(); }

void SoundStream::set_volume(int32_t volume) { stream_->set_volume(volume); }

int SoundStream::play()
{
    last_play_ = stream_->position();
    played_total_ = 0;
    written_total_ = 0;
    device_underruns_ = stream_->underruns();
    underflow_ = false;
    return stream_->running() ? 0 : stream_->start();
}

int SoundStream::write(const void* data, uint32_t bytes, uint32_t& played)
{
    stream_->service();
    const uint32_t position = stream_->position();
    // With a ring of 12800, going from 12160 to 640 counts as 1280. Writes must come more often
    // than once per lap, since a full lap looks like 0.
    played = (position + size_ - last_play_) % size_;
    last_play_ = position;
    played_total_ += played;

    const uint32_t underruns = stream_->underruns();
    // Compared with the count at the last write, so an old underrun isn't reported twice.
    underflow_ = underruns != device_underruns_;
    device_underruns_ = underruns;

    // Two chunks ahead of the device at least; what it played while this
    // buffer was behind was stale, and the gap is filled with silence.
    const uint64_t lead = 2ull * chunk_;
    if (written_total_ < played_total_ + lead)
    {
        if (written_total_ < played_total_)
            underflow_ = true;
        // With chunks of 640, 1920 written and 1280 played, silence covers 1920 to 2559 and the
        // data goes to 2560. Bytes already played are skipped.
        uint64_t gap_start = written_total_ > played_total_ ? written_total_ : played_total_;
        const std::vector<unsigned char> silence(chunk_, 0);
        for (; gap_start < played_total_ + lead; gap_start += chunk_)
        {
            const uint64_t n = played_total_ + lead - gap_start < chunk_ ? played_total_ + lead - gap_start : chunk_;
            stream_->write(static_cast<uint32_t>(gap_start % size_), silence.data(), static_cast<uint32_t>(n));
        }
        written_total_ = played_total_ + lead;
    }

    const uint32_t n = bytes < chunk_ ? bytes : chunk_;
    // One chunk stays free: 20 chunks of 640 give a limit of 12160, so 17 writes fit after the
    // lead of 1280. On kFull none of the data is taken.
    if (written_total_ + n > played_total_ + size_ - chunk_)
        return kFull;
    stream_->write(static_cast<uint32_t>(written_total_ % size_), data, n);
    written_total_ += n;
    return 0;
}
