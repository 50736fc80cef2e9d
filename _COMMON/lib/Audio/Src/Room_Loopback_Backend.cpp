/*
 * Simulates a room at 8000 Hz: what running playback streams play returns to running capture
 * streams, delayed and convolved with a decaying noise response. A thread in Loop wakes about
 * every millisecond, works out from the steady clock how many frames are due, and moves all
 * streams by that many, loudspeakers before microphones. One mutex covers the stream list and each
 * tick. Streams join the list in open and leave it in their destructor, which uses the loop, so
 * they must be destroyed before the backend.
 */
#include "Room_Loopback_Backend.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Audio_Stream.h"

namespace
{

constexpr uint32_t kRate = 8000;
constexpr auto kTick = std::chrono::milliseconds(1);

class Room_Stream;

} // namespace

// The clock, the room and the open streams.
class Room_Loopback_Backend::Loop
{
public:
    explicit Loop(const Room& room);
    ~Loop();

    void add(Room_Stream* stream);
    void forget(Room_Stream* stream);
    std::mutex& mutex() { return mutex_; }

private:
    void run();
    void move(uint64_t frames);
    double echo(uint64_t t) const;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    // Not owned: the callers of open own the streams, and forget removes a pointer before its
    // stream is gone.
    std::vector<Room_Stream*> streams_;
    // The delay, in frames, before the first value of the response applies.
    uint32_t bulk_;
    std::vector<double> response_;
    std::vector<double> played_;   // a ring of what the room heard
    uint64_t now_ = 0;             // frames since the start
    std::thread thread_;
};

namespace
{

class Room_Stream final : public Audio_Stream
{
public:
    Room_Stream(Room_Loopback_Backend::Loop& loop, const Audio_Stream_Params& params)
        : Audio_Stream(params), loop_(loop)
    {
    }
    // Runs before the base class is destroyed and waits for a tick in progress, so no tick meets a
    // stream without its ring.
    ~Room_Stream() override { loop_.forget(this); }

    int start() override
    {
        // An atomic flag needs no lock here: the next tick simply finds the stream running.
        running_ = true;
        return 0;
    }
    void stop() override
    {
        // Under the loop's lock: once it returns no tick moves the ring.
        std::lock_guard<std::mutex> lock(loop_.mutex());
        running_ = false;
    }
    bool running() const override { return running_; }

    void move(void* bytes, uint32_t n) { transfer(bytes, n); }

private:
    Room_Loopback_Backend::Loop& loop_;
    std::atomic<bool> running_{false};
};

} // namespace

Room_Loopback_Backend::Loop::Loop(const Room& room)
    : bulk_(static_cast<uint32_t>(std::max(0, room.bulk_ms)) * kRate / 1000)
{
    // 5 ms is 40 frames. At least one is kept, so the energy sum and the ring have something to
    // work on.
    const uint32_t length = std::max<uint32_t>(1, static_cast<uint32_t>(std::max(1, room.length_ms)) * kRate / 1000);
    response_.resize(length);
    uint32_t seed = 99;
    double energy = 0;
    for (uint32_t k = 0; k < length; ++k)
    {
        double sum = 0;
        for (int i = 0; i < 4; ++i)
        {
            // Unsigned arithmetic wraps by definition, and the fixed seed gives the same room on
            // each run.
            seed = seed * 1664525u + 1013904223u;
            // Each term lies in -1 to 1; adding four of them favours values near zero over the
            // extremes.
            sum += static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
        }
        // The envelope falls from 1 to about 0.135 halfway and 0.018 at the end.
        response_[k] = sum * std::exp(-4.0 * k / length);
        energy += response_[k] * response_[k];
    }
    // Dividing by the root of the energy makes the squares sum to 1; the gain then scales that,
    // with -6 dB giving a factor of about 0.5.
    const double gain = std::pow(10.0, room.gain_db / 20) / std::sqrt(energy);
    for (double& h : response_)
        h *= gain;
    // The echo looks back at most bulk_ + length - 1 frames and a tick adds at most 800, so the
    // extra second keeps needed frames from being overwritten.
    played_.assign(bulk_ + length + kRate, 0.0);
    // Started last, since run uses the fields set above.
    thread_ = std::thread([this] { run(); });
}

Room_Loopback_Backend::Loop::~Loop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the thread can't miss it between testing the flag and going to
        // sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Room_Loopback_Backend::Loop::add(Room_Stream* stream)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(stream);
}

void Room_Loopback_Backend::Loop::forget(Room_Stream* stream)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

double Room_Loopback_Backend::Loop::echo(uint64_t t) const
{
    double sum = 0;
    const uint64_t size = played_.size();
    for (size_t k = 0; k < response_.size(); ++k)
    {
        const uint64_t back = bulk_ + k;
        // Nothing was played before frame 0, and the unsigned t - back would wrap around.
        if (back > t)
            break;
        sum += response_[k] * played_[(t - back) % size];
    }
    return sum;
}

void Room_Loopback_Backend::Loop::move(uint64_t frames)
{
    // What the loudspeakers play this tick, then what the microphones hear
    // of it (a bulk delay of 0 hears a sample at once).
    const uint64_t start = now_;
    // These slots still hold frames from an earlier lap, and the streams below add to them rather
    // than overwrite.
    for (uint64_t t = start; t < start + frames; ++t)
        played_[t % played_.size()] = 0.0;
    std::vector<unsigned char> bytes;
    for (Room_Stream* stream : streams_)
    {
        if (!stream->running() || stream->direction() != Audio_Direction::playback)
            continue;
        const uint32_t align = stream->format().block_align();
        bytes.assign(frames * align, 0);
        stream->move(bytes.data(), static_cast<uint32_t>(bytes.size()));
        for (uint64_t i = 0; i < frames; ++i)
        {
            // Only the first channel reaches the room: in 16-bit stereo the frame is 4 bytes and
            // bytes 2 and 3 are passed over.
            int16_t sample;
            std::memcpy(&sample, &bytes[i * align], sizeof sample);
            // Several loudspeakers add up and may exceed 1.0; the limit is applied to what the
            // microphones hear.
            played_[(start + i) % played_.size()] += sample / 32768.0;
        }
    }
    std::vector<int16_t> heard(frames);
    for (uint64_t i = 0; i < frames; ++i)
    {
        const double v = std::round(echo(start + i) * 32768.0);
        // Clamped before the cast, as a double outside the range of int16_t has no defined
        // conversion.
        heard[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    for (Room_Stream* stream : streams_)
    {
        if (!stream->running() || stream->direction() != Audio_Direction::capture)
            continue;
        const uint32_t align = stream->format().block_align();
        const uint32_t channels = stream->format().channels;
        bytes.assign(frames * align, 0);
        // Each channel of a microphone gets the same sample.
        for (uint64_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                std::memcpy(&bytes[i * align + c * 2], &heard[i], sizeof(int16_t));
        stream->move(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    now_ += frames;
}

void Room_Loopback_Backend::Loop::run()
{
    const auto begin = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_)
    {
        // The wait releases the mutex, which lets open, stop and a stream's destructor in between
        // ticks.
        wake_.wait_for(lock, kTick, [this] { return stopping_; });
        if (stopping_)
            break;
        const auto elapsed = std::chrono::steady_clock::now() - begin;
        // Counted from the beginning, not per tick, so late wake-ups don't add up: after 2500
        // microseconds 20 frames are due in total.
        const uint64_t due =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) * kRate / 1000000;
        // At most 800 frames in one go; after a long stall the remainder follows over the next
        // ticks.
        if (due > now_)
            move(std::min<uint64_t>(due - now_, kRate / 10));
    }
}

bool Room_Loopback_Backend::Parse(const std::string& text, Room& room)
{
    Room parsed;
    char end = 0;
    // The trailing %c catches leftovers: "0:40:-6x" converts four items and is refused, as is
    // "30:40" with two.
    if (std::sscanf(text.c_str(), "%d:%d:%lf%c", &parsed.bulk_ms, &parsed.length_ms, &parsed.gain_db, &end) != 3)
        return false;
    if (parsed.bulk_ms < 0 || parsed.bulk_ms > 1000 || parsed.length_ms < 1 || parsed.length_ms > 1000)
        return false;
    // The caller's room is changed only once the whole text has been accepted.
    room = parsed;
    return true;
}

Room_Loopback_Backend::Room_Loopback_Backend(const Room& room) : loop_(std::make_unique<Loop>(room)) {}

Room_Loopback_Backend::~Room_Loopback_Backend() = default;

std::vector<Audio_Device> Room_Loopback_Backend::capture_devices()
{
    return {{"room", "The test room's microphone"}};
}

int Room_Loopback_Backend::open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream)
{
    if (!params.device.empty() && params.device != "room")
        return -ENOENT;
    const uint32_t frame = params.format.block_align();
    // The frame is tested for zero before it is used as a divisor; whole frames in the buffer keep
    // a frame from straddling the ring's end.
    if (params.format.rate != kRate || params.format.bits != 16 || frame == 0 || params.buffer_bytes == 0 ||
        params.buffer_bytes % frame != 0)
        return -EINVAL;
    auto created = std::make_unique<Room_Stream>(*loop_, params);
    loop_->add(created.get());
    // If the caller's pointer still held a stream of this backend, its destructor takes the loop's
    // mutex here, which add has already released.
    stream = std::move(created);
    return 0;
}
