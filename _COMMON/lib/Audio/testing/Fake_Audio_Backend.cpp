/*
 * An audio backend for tests in which time passes only when advance is called. Advancing feeds
 * capture streams from a preset source and collects what playback streams put out, so a test can
 * compare exact bytes. Opened streams are listed by plain pointer and remove themselves when
 * destroyed, which means the backend must outlive them. One mutex guards the list, the source, the
 * collected bytes and the settings.
 */
#include "Fake_Audio_Backend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "Audio_Stream.h"

// Moves only when the backend's clock is advanced.
class Fake_Audio_Stream final : public Audio_Stream
{
public:
    Fake_Audio_Stream(Fake_Audio_Backend& backend, const Audio_Stream_Params& params)
        : Audio_Stream(params), backend_(backend)
    {
    }
    // Taken off the list while the ring still exists, so an advance on another thread can't reach
    // a half-destroyed stream.
    ~Fake_Audio_Stream() override { backend_.forget(this); }

    int start() override
    {
        running_ = true;
        return 0;
    }
    void stop() override
    {
        // Under the backend's lock, so no advance is still moving the ring.
        std::lock_guard<std::mutex> lock(backend_.mutex_);
        running_ = false;
    }
    bool running() const override { return running_; }

    // Opens the base class's transfer to the backend, which calls it with its lock held.
    void move(void* bytes, uint32_t n) { transfer(bytes, n); }
    // Raises the underrun count without moving the ring, so a test can report an underrun at any
    // position.
    void ran_dry() { count_underrun(); }

private:
    Fake_Audio_Backend& backend_;
    std::atomic<bool> running_{false};
};

Fake_Audio_Backend::Fake_Audio_Backend() = default;

Fake_Audio_Backend::~Fake_Audio_Backend() = default;

std::vector<Audio_Device> Fake_Audio_Backend::capture_devices()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

int Fake_Audio_Backend::open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream)
{
    // The parameters are recorded before the checks, so last_params also shows those of a refused
    // open.
    std::lock_guard<std::mutex> lock(mutex_);
    (params.direction == Audio_Direction::capture ? last_capture_ : last_playback_) = params;
    if (refusal_ != 0)
        return refusal_;
    // An empty name means the default device and passes; other names must be in the list, for
    // playback as well as capture.
    if (!params.device.empty() &&
        std::none_of(devices_.begin(), devices_.end(),
                     [&](const Audio_Device& device) { return device.name == params.device; }))
        return -ENOENT;
    // A zero frame is refused before it is used as a divisor.
    const uint32_t frame = params.format.block_align();
    if (params.format.rate == 0 || frame == 0 || (params.format.bits != 8 && params.format.bits != 16) ||
        params.buffer_bytes == 0 || params.buffer_bytes % frame != 0)
        return -EINVAL;
    auto created = std::make_unique<Fake_Audio_Stream>(*this, params);
    streams_.push_back(created.get());
    stream = std::move(created);
    return 0;
}

void Fake_Audio_Backend::set_capture_devices(std::vector<Audio_Device> devices)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_ = std::move(devices);
}

void Fake_Audio_Backend::refuse_open(int error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refusal_ = error;
}

void Fake_Audio_Backend::set_capture_source(std::vector<unsigned char> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    source_ = std::move(bytes);
    // A new source is read from its start, whatever was used of the old one.
    source_used_ = 0;
}

void Fake_Audio_Backend::advance(uint32_t bytes)
{
    // Each call takes the mutex itself, so it must not be held here: std::mutex can't be locked
    // twice by one thread.
    advance(Audio_Direction::capture, bytes);
    advance(Audio_Direction::playback, bytes);
}

void Fake_Audio_Backend::underrun(Audio_Direction direction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Fake_Audio_Stream* stream : streams_)
        if (stream->running() && stream->direction() == direction)
            stream->ran_dry();
}

void Fake_Audio_Backend::advance(Audio_Direction direction, uint32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Fake_Audio_Stream* stream : streams_)
    {
        if (!stream->running() || stream->direction() != direction)
            continue;
        // Starts as zeros, so capture past the end of the source delivers silence.
        std::vector<unsigned char> device(bytes, 0);
        if (stream->direction() == Audio_Direction::capture)
        {
            // With 10 source bytes left and 12 asked for, 10 are copied and the last two stay
            // zero. With none left, take is 0.
            const size_t take = std::min<size_t>(bytes, source_.size() - source_used_);
            std::copy_n(source_.begin() + static_cast<std::ptrdiff_t>(source_used_), take, device.begin());
            // The source is shared: bytes given to one capture stream are not given to the next
            // one.
            source_used_ += take;
            stream->move(device.data(), bytes);
        }
        else
        {
            // The stream fills the block with the volume applied, so it can be collected only
            // afterwards.
            stream->move(device.data(), bytes);
            // Appended, never cleared here: tests find a later pass at its offset from the first
            // byte played. Several playback streams would follow one another, not mix.
            played_.insert(played_.end(), device.begin(), device.end());
        }
    }
}

std::vector<unsigned char> Fake_Audio_Backend::played() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

Audio_Stream_Params Fake_Audio_Backend::last_params(Audio_Direction direction) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return direction == Audio_Direction::capture ? last_capture_ : last_playback_;
}

int Fake_Audio_Backend::open_streams() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(streams_.size());
}

Audio_Stream* Fake_Audio_Backend::stream(Audio_Direction direction) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Searched from the back, so the stream opened last wins. The pointer isn't owning and holds
    // only as long as its owner keeps the stream.
    for (auto it = streams_.rbegin(); it != streams_.rend(); ++it)
        if ((*it)->direction() == direction)
            return *it;
    return nullptr;
}

void Fake_Audio_Backend::forget(Fake_Audio_Stream* stream)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}
