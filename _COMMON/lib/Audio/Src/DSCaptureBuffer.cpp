/*
 * Captures into a ring of one second that the caller empties by polling. Format and notification
 * must be set before start, which copies them into the stream's parameters. Each read calls
 * service first, as the owner paces the stream, then copies whole blocks lying between its own
 * read position and the device's, without waiting for more.
 */
#include "DSCaptureBuffer.h"

#include "Audio_Backend.h"
#include "Audio_Stream.h"

DSCaptureBuffer::DSCaptureBuffer(Audio_Backend& backend, std::string device)
    : backend_(backend), device_(std::move(device))
{
}

DSCaptureBuffer::~DSCaptureBuffer() { stop(); }

void DSCaptureBuffer::set_format(const Audio_Format& format) { format_ = format; }

void DSCaptureBuffer::set_notification(HANDLE event, uint32_t bytes, bool clock)
{
    event_ = event;
    event_bytes_ = bytes;
    clock_sets_event_ = clock;
}

int DSCaptureBuffer::start()
{
    // Also makes start a restart: the old stream is gone before the new one is opened.
    stop();
    Audio_Stream_Params params;
    params.direction = Audio_Direction::capture;
    params.device = device_;
    params.format = format_;
    // For 8000 Hz 16-bit mono this is 16000 bytes; pieces of 320 then give 50 notifications, at
    // offsets 319 to 15999.
    params.buffer_bytes = format_.bytes_per_second();
    // The reader keeps its own pace, so it moves the device side too.
    params.paced_by_owner = true;
    params.clock_sets_events = clock_sets_event_;
    // At the last byte of each piece: the piece is then whole.
    if (event_ && event_bytes_ > 0)
        for (uint32_t end = event_bytes_; end <= params.buffer_bytes; end += event_bytes_)
            params.notifications.push_back(Audio_Notification{end - 1, event_});
    // Kept local until it runs, so a failed open or start leaves stream_ empty and read returns 0.
    std::unique_ptr<Audio_Stream> stream;
    int result = backend_.open(params, stream);
    if (result != 0)
        return result;
    result = stream->start();
    if (result != 0)
        return result;
    stream_ = std::move(stream);
    read_position_ = stream_->position();
    return 0;
}

uint32_t DSCaptureBuffer::read(void* buffer, uint32_t bytes)
{
    if (!stream_)
        return 0;
    stream_->service();
    const uint32_t size = stream_->size();
    const uint32_t block = format_.block_align() ? format_.block_align() : 1;
    const uint32_t position = stream_->position();
    // The distance around the ring: with a size of 16000, position 100 and read position 15900
    // give 200.
    uint32_t ready = (position + size - read_position_) % size;
    ready -= ready % block;
    uint32_t n = bytes < ready ? bytes : ready;
    // A request for 7 bytes with 10 ready and blocks of 2 yields 6; the rest waits for the next
    // read.
    n -= n % block;
    if (n == 0)
        return 0;
    stream_->read(read_position_, buffer, n);
    read_position_ = (read_position_ + n) % size;
    return n;
}

std::optional<std::chrono::steady_clock::time_point> DSCaptureBuffer::notification_due() const
{
    if (!stream_ || !event_)
        return std::nullopt;
    return stream_->events_due();
}

void DSCaptureBuffer::stop()
{
    if (!stream_)
        return;
    stream_->stop();
    stream_.reset();
    read_position_ = 0;
}
