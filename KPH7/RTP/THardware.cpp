/*
 * Moves mu-law audio between the engine and 16-bit sound devices and corrects for device clocks
 * that run off 8000 Hz. Switching on opens capture and playback, resets the counters and queues
 * one frame of silence; after that, recording drains the capture buffer through a small holding
 * array, and playing expands each byte to a stereo frame for the stream. Both directions count the
 * device's samples, and the record call turns those counts into rates, which then decide where
 * samples are skipped or repeated. The transfers and the switching share this state under one
 * monitor. The process-wide holder picks the device backend and must outlive its users.
 */
#include "THardware.h"

#include <string.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "Alsa_Backend.h"
#include "DSCaptureBuffer.h"
#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "G711.h"
#include "KP_Debug_Groups.h"
#include "Room_Loopback_Backend.h"
#include "SoundStream.h"
#include "qvplatform/win_kernel.h"

namespace
{

constexpr ESL_INT32 kNominalRate = 8000;
// Rates are taken over more than two seconds because audio arrives in blocks: one 160-sample frame
// more or less at the edge of a 2 s window already moves the result by 80 samples/s.
constexpr int64_t kMeasurePeriod = 2000000;   // us
constexpr uint32_t kChunk = 640;               // one 20 ms frame, stereo 16-bit
constexpr uint32_t kChunks = 20;
// One second of mu-law; send_to_stream cuts a longer request to this.
constexpr int kMaxSend = 8000;

// Built on steady_clock, so setting the wall clock cannot make a measured interval jump or turn
// negative.
class SystemClock final : public TAudioClock
{
public:
    int64_t Microseconds() override
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

TAudioClock& TAudioClock::System()
{
    static SystemClock clock;
    return clock;
}

// Full is recognised by write standing one slot behind read, so one slot stays empty and the
// 640-byte ring holds at most 639. A push to a full ring returns false and changes nothing.
bool TAlsaHardware::Fifo::push(unsigned char b)
{
    const int next = (write + 1) % static_cast<int>(sizeof bytes);
    if (next == read)
        return false;
    bytes[write] = b;
    write = next;
    ++size;
    return true;
}

// Does not check for an empty ring: the caller must look at size first, as PlayPacket does, or the
// indices and the size go out of step.
unsigned char TAlsaHardware::Fifo::pop()
{
    const unsigned char b = bytes[read];
    read = (read + 1) % static_cast<int>(sizeof bytes);
    --size;
    return b;
}

TAlsaHardware::TAlsaHardware(Audio_Backend& backend, TAudioClock& clock)
    : KP::KLog(KP::GetDebugGroup(KP::DG_Hardware)), backend_(backend), clock_(clock),
      record_event_(CreateEventA(nullptr, FALSE, FALSE, nullptr))
{
    memset(silence_, kUlawSilence, sizeof silence_);
}

// The devices are closed before the event, because the capture buffer was given the event's handle
// and must not outlive it.
TAlsaHardware::~TAlsaHardware()
{
    {
        Guard guard(*this);
        close_devices();
    }
    if (record_event_)
        CloseHandle(record_event_);
}

void TAlsaHardware::SetFailureReport(TAudioFailureReport* report)
{
    Guard guard(*this);
    failure_ = report;
}

// The first call sets the zero point, with a negative first_time_ meaning not set yet. For
// example, 1234567 us after it gives 1 second and 234 milliseconds.
void TAlsaHardware::time_of_day(unsigned& seconds, unsigned& milliseconds)
{
    const int64_t now = clock_.Microseconds();
    if (first_time_ < 0)
        first_time_ = now;
    const int64_t since = now - first_time_;
    seconds = static_cast<unsigned>(since / 1000000);
    milliseconds = static_cast<unsigned>(since / 1000 % 1000);
}

int TAlsaHardware::GetPlayStatus()
{
    Guard guard(*this);
    return underflow_ ? 3 : 0;
}

void TAlsaHardware::CodecVol(int device, int volume)
{
    Guard guard(*this);
    // volume_ has five entries, so the device number is checked before it is used as an index. A
    // refused call leaves the stored volumes as they were.
    if (device < 0 || device > 4)
    {
        error("CodecSelect No %d out of rage\n", device);
        return;
    }
    if (volume < 0 || volume >= 21)
    {
        error("CodecSelect No %d out of range\n", device);
        return;
    }
    diag("CodecVol %d %d\n", device, volume);
    volume_[device] = volume;
}

int TAlsaHardware::GetAudioPath()
{
    Guard guard(*this);
    return device_;
}

ESL_INT32 TAlsaHardware::GetCodecVol()
{
    Guard guard(*this);
    return volume_[device_];
}

ESL_INT16 TAlsaHardware::GetOutputLevel()
{
    Guard guard(*this);
    return static_cast<ESL_INT16>(volume_[device_]);
}

TAlsaHardware::Adaptation TAlsaHardware::GetAdaptation()
{
    Guard guard(*this);
    Adaptation a = counts_;
    // A timer's rate starts at 8000 and survives a reconnect, so valid, not the rate itself, tells
    // whether a measurement stands behind it.
    a.rx_rate = rx_.valid ? rx_.rate : 0;
    a.tx_rate = tx_.valid ? tx_.rate : 0;
    return a;
}

// Asking for the present state does nothing. Switching on resets all transfer state before the
// devices open, so no old samples or rates leak into the new connection.
void TAlsaHardware::AudioConnect(bool on, bool rate_adaptation)
{
    Guard guard(*this);
    if (on == connected_)
        return;
    info("*** AudioConnect %s\n", on ? "ON" : "OFF");
    if (on)
    {
        adaptation_ = rate_adaptation && adaptable_;
        // With both rates invalid, samples pass unadapted until measure accepts a new rate for
        // their direction.
        rx_.valid = tx_.valid = false;
        StartPath();
        const int64_t now = clock_.Microseconds();
        capture_count_ = capture_position_ = 0;
        rx_counter_ = 0;
        rx_.samples = 0;
        rx_.start = now;
        fifo_.clear();
        tx_counter_ = 0;
        tx_.samples = 0;
        tx_.start = now;
        counts_ = Adaptation();
        underflow_ = false;
        open_devices();
        // Queues a frame of silence before the stream starts, so that playback has something to
        // play until the first real packet. PlayPacket takes the monitor again on this thread, so
        // the monitor has to be recursive.
        PlayPacket(silence_, kAudioFrame);
        if (stream_)
            stream_->play();
    }
    else
        close_devices();
    // Set last: if open_devices throws, the state stays off and a later call can try again.
    connected_ = on;
}

// Called with the monitor held. A capture failure is logged and playback goes on without it; a
// playback failure either throws or is reported, depending on whether the engine has started.
void TAlsaHardware::open_devices()
{
    // The first hardware device; else the sound system's default.
    const std::vector<Audio_Device> devices = backend_.capture_devices();
    capture_buffer_ = std::make_unique<DSCaptureBuffer>(backend_, devices.empty() ? std::string() : devices[0].name);
    capture_buffer_->set_format(Audio_Format{8000, 1, 16});
    // A frame of 16-bit samples. The audio thread sleeps until the time
    // the buffer gives (RecordDue), so its clock need not set the event
    // too; a backend that moves by itself does.
    capture_buffer_->set_notification(record_event_, 2 * kAudioFrame, false);
    const int captured = capture_buffer_->start();
    if (captured != 0)
        error("Audio: capture on \"%s\" failed (%d)\n", capture_buffer_->device().c_str(), captured);
    capturing_ = captured == 0;

    const int result = SoundStream::create(backend_, "", Audio_Format{8000, 2, 16}, kChunk, kChunks, stream_);
    if (result != 0)
    {
        error("Audio: no playback stream (%d)\n", result);
        // During start-up, or with nobody to report to, the half-open capture is closed and the
        // caller gets the exception. Once the engine runs, the failure is reported instead,
        // capture stays open, and send_to_stream returns 0 for want of a stream.
        if (!failure_ || !failure_->EngineStarted())
        {
            close_devices();
            throw ESL_Exception("NoSound");
        }
        failure_->ReportAudioFailure();
        return;
    }
    stream_->set_volume(0);
}

// May be called with nothing open. capturing_ goes false along with the buffer, since RecordDue
// and RecordPacket use the buffer whenever it is true.
void TAlsaHardware::close_devices()
{
    stream_.reset();
    capturing_ = false;
    if (capture_buffer_)
        capture_buffer_->stop();
    capture_buffer_.reset();
}

std::optional<std::chrono::steady_clock::time_point> TAlsaHardware::RecordDue()
{
    Guard guard(*this);
    if (!capturing_)
        return std::nullopt;
    const std::optional<std::chrono::steady_clock::time_point> due = capture_buffer_->notification_due();
    // Captured samples not handed out yet (the rate adaptation moves a
    // frame's end within a period) are there now.
    if (due && capture_position_ < capture_count_)
        return std::chrono::steady_clock::now();
    return due;
}

// Fills the buffer from capture_, refilling that from the device when it runs out, and stops early
// once the device has no more. Samples left in capture_ are kept for the next call, so the result
// may be anything from 0 to count.
int TAlsaHardware::RecordPacket(unsigned char* buffer, int count)
{
    Guard guard(*this);
    if (!capturing_)
        return 0;
    int delivered = 0;
    while (delivered < count)
    {
        if (capture_position_ >= capture_count_)
        {
            // The device's little-endian samples straight into the
            // samples coded, in one pass.
            ESL_INT16 linear[sizeof capture_];
            const uint32_t got = capture_buffer_->read(linear, sizeof linear);
            const int samples = static_cast<int>(got / 2);
            if constexpr (std::endian::native != std::endian::little)
                for (int i = 0; i < samples; ++i)
                {
                    const auto* bytes = reinterpret_cast<const unsigned char*>(linear + i);
                    linear[i] = static_cast<ESL_INT16>(bytes[0] | (bytes[1] << 8));
                }
            G711::Encode(G711::kUlaw, linear, capture_, samples);
            capture_count_ = samples;
            capture_position_ = 0;
            if (samples == 0)
                break;
            // Counts what the device delivered, before any skip or repeat, so that the adaptation
            // does not alter the rate it is steered by.
            rx_.samples += samples;
        }
        const unsigned char sample = capture_[capture_position_++];
        if (!adaptation_ || !rx_.valid)
        {
            buffer[delivered++] = sample;
            continue;
        }
        // Spreads the corrections evenly. At a rate of 8040, d is 40 and the phase falls below 40
        // when the counter reaches 201, 402 and so on, so every 201st sample is dropped. At 7960
        // the counter hits at 199, 398 and so on, and those samples are doubled. At exactly 8000
        // neither branch is taken.
        const ESL_INT32 rate = rx_.rate;
        const ESL_INT32 d = rate - kNominalRate;
        if (++rx_counter_ > rate)
            rx_counter_ = 0;
        const int64_t phase = static_cast<int64_t>(rx_counter_) * (d < 0 ? -d : d) % rate;
        if (d > 0 && phase < d)
        {
            debug("*** Rx:Sample skipped at %d\n", rx_counter_);
            ++counts_.rx_dropped;
            continue;
        }
        buffer[delivered++] = sample;
        // The repeat needs room in the buffer: when the hit falls on the last byte asked for, it
        // is left out.
        if (d < 0 && phase < -d && delivered < count)
        {
            debug("*** Rx:Sample added at %d\n", rx_counter_);
            buffer[delivered++] = sample;
            ++counts_.rx_added;
        }
    }
    if (debugging())
    {
        unsigned seconds, milliseconds;
        time_of_day(seconds, milliseconds);
        debug("*** Rx:%3u.%03u -- %d bytes read\n", seconds, milliseconds, delivered);
    }
    const int64_t now = clock_.Microseconds();
    // Both directions are measured here, so the playback rate is updated only while capture is
    // running.
    measure(rx_, "Rx", now);
    measure(tx_, "Tx", now);
    received_bytes_ += delivered;
    return delivered;
}

// Turns the count since timer.start into samples per second and opens a new window, whether or not
// the rate is accepted.
void TAlsaHardware::measure(RateTimer& timer, const char* direction, int64_t now)
{
    const int64_t elapsed = now - timer.start;
    if (elapsed <= kMeasurePeriod)
        return;
    const ESL_INT32 rate = static_cast<ESL_INT32>(timer.samples * 1000000 / elapsed);
    const ESL_INT32 off = rate > kNominalRate ? rate - kNominalRate : kNominalRate - rate;
    // Rates 400 or more away from 8000 are taken for stalls or bursts, not drift: 8399 is
    // accepted, 8400 is not. A rejected rate leaves the previous one in use. Accepted rates
    // therefore lie between 7601 and 8399, which also keeps RecordPacket's modulo from dividing by
    // zero.
    if (off * 100 >= 40000)
        info("*** Ave.%s rate is %d bytes/sec !\n", direction, rate);
    else
    {
        timer.rate = rate;
        timer.valid = true;
        diag("*** Ave.%s rate is %d bytes/sec\n", direction, rate);
    }
    timer.samples = 0;
    timer.start = now;
}

// Without a valid rate the packet goes straight to the stream. With one, it passes through the
// FIFO, which gathers whole packets again after skips and additions, so a call may send nothing or
// more than one packet.
int TAlsaHardware::PlayPacket(const unsigned char* bytes, int count)
{
    Guard guard(*this);
    int sent = 0;
    if (!adaptation_ || !tx_.valid)
        sent = send_to_stream(bytes, count);
    else
    {
        // The sign is the reverse of the recording side: a slow device must be given fewer
        // samples. At a rate of 7960, d is 40 and every 200th sample is skipped; at 8040 one is
        // added at every 200th.
        const ESL_INT32 d = kNominalRate - tx_.rate;
        const ESL_INT32 magnitude = d < 0 ? -d : d;
        for (int k = 0; k < count; ++k)
        {
            if (++tx_counter_ > kNominalRate)
                tx_counter_ = 0;
            const bool hit = static_cast<int64_t>(tx_counter_) * magnitude % kNominalRate < magnitude;
            if (d > 0 && hit)
            {
                debug("*** Tx:Sample skipped at %d\n", tx_counter_);
                ++counts_.tx_skipped;
                continue;
            }
            if (d < 0 && hit)
            {
                debug("*** Tx:Sample added at %d\n", tx_counter_);
                ++counts_.tx_added;
                // Between this sample and its neighbour: after the first
                // sample of the packet, before any later one.
                const unsigned char other = k == 0 ? (count > 1 ? bytes[1] : bytes[0]) : bytes[k - 1];
                // Mu-law codes are not linear, so the two samples are decoded before they are
                // averaged.
                const unsigned char average = G711::Encode(
                    G711::kUlaw, (G711::Decode(G711::kUlaw, bytes[k]) + G711::Decode(G711::kUlaw, other)) / 2);
                if (k == 0)
                {
                    fifo_.push(bytes[k]);
                    fifo_.push(average);
                }
                else
                {
                    fifo_.push(average);
                    fifo_.push(bytes[k]);
                }
                continue;
            }
            fifo_.push(bytes[k]);   // a full FIFO drops it
        }
        unsigned char out[640];
        // Sends packets of the caller's size and leaves the rest for the next call: after one skip
        // in 160, 159 bytes wait. The test for a positive count keeps a zero count from looping
        // forever.
        while (count > 0 && count <= static_cast<int>(sizeof out) && fifo_.size >= count)
        {
            for (int i = 0; i < count; ++i)
                out[i] = fifo_.pop();
            sent += send_to_stream(out, count);
        }
    }
    if (debugging())
    {
        unsigned seconds, milliseconds;
        time_of_day(seconds, milliseconds);
        debug("*** Tx:%3u.%03u -- %d bytes played\n", seconds, milliseconds, sent);
    }
    played_bytes_ += sent;
    return sent;
}

// Expands the bytes to stereo in pieces of 160, which make 640 bytes each. The result counts
// mu-law bytes of the pieces written without error.
int TAlsaHardware::send_to_stream(const unsigned char* bytes, int count)
{
    if (!stream_)
        return 0;
    if (count > kMaxSend)
        count = kMaxSend;
    unsigned char stereo[kChunk];
    const int per_chunk = static_cast<int>(kChunk / 4);
    int sent = 0;
    for (int at = 0; at < count; at += per_chunk)
    {
        const int n = count - at < per_chunk ? count - at : per_chunk;
        ESL_INT16 linear[kChunk / 4];
        G711::Decode(G711::kUlaw, bytes + at, linear, n);
        for (int i = 0; i < n; ++i)
        {
            const ESL_UINT16 s = static_cast<ESL_UINT16>(linear[i]);
            // Each sample goes out low byte first, the same value on the left and right channels.
            stereo[4 * i] = stereo[4 * i + 2] = static_cast<unsigned char>(s);
            stereo[4 * i + 1] = stereo[4 * i + 3] = static_cast<unsigned char>(s >> 8);
        }
        uint32_t played = 0;
        const int result = stream_->write(stereo, static_cast<uint32_t>(4 * n), played);
        // Counts frames of four bytes that the stream took, even if the write reports an error, as
        // the basis of the playback rate.
        tx_.samples += played / 4;
        underflow_ = stream_->underflow();
        if (result != 0)
        {
            error("*!* Tx:PlayPacket error 0x%x\n", static_cast<unsigned>(result));
            // A failed piece is lost, but the pieces after it are still tried.
            continue;
        }
        sent += n;
    }
    return sent;
}

// THardware ------------------------------------------------------------------

THardware::THardware() = default;

// The implementation goes first, because it holds a reference to the backend and closes its
// devices when destroyed.
THardware::~THardware()
{
    implementation_.reset();
    backend_.reset();
}

THardware* THardware::Instance() { return ESL_Singleton<THardware>::instance(); }

// Does nothing when an implementation is already there, including one put in by Install. The room
// loopback is chosen only if the variable is set, not empty and can be parsed; otherwise ALSA is
// used.
void THardware::Start()
{
    if (implementation_)
        return;
    // End-to-end tests of the echo canceller: a loopback through a
    // synthesised room instead of the sound card.
    Room_Loopback_Backend::Room room;
    const char* room_text = std::getenv("QV_AUDIO_ROOM");
    if (room_text && *room_text && Room_Loopback_Backend::Parse(room_text, room))
    {
        backend_ = std::make_unique<Room_Loopback_Backend>(room);
        auto hardware = std::make_unique<TAlsaHardware>(*backend_, TAudioClock::System());
        // Has to be called before the move below, as the abstract interface does not offer it.
        hardware->DisableRateAdaptation();
        implementation_ = std::move(hardware);
        KP::KLog(KP::GetDebugGroup(KP::DG_Hardware)).info("Hardware driver started on a test room loopback\n");
        return;
    }
    backend_ = std::make_unique<Alsa_Backend>();
    // The backend keeps its device list while the devices stay the same:
    // listed now, the first call's media start finds it made.
    backend_->capture_devices();
    implementation_ = std::make_unique<TAlsaHardware>(*backend_, TAudioClock::System());
    KP::KLog(KP::GetDebugGroup(KP::DG_Hardware)).info("Hardware driver started in ALSA mode\n");
}

// Replaces and destroys any earlier implementation. backend_ is left alone, so it is still alive
// while the old implementation closes its devices.
void THardware::Install(std::unique_ptr<TAbstractHardware> implementation)
{
    implementation_ = std::move(implementation);
}
