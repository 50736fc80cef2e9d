/*
 * Joins a ring of audio bytes to a device: the owner reads and writes the ring at byte offsets,
 * while a backend moves the device side with the transfer methods. Both end in one move, where the
 * direction decides whether device bytes enter the ring or leave it. The volume scales the bytes
 * just taken out for playback, so the ring itself keeps what was written.
 */
#include "Audio_Stream.h"

#include <cmath>

#include "Audio_Ring.h"

Audio_Stream::Audio_Stream(const Audio_Stream_Params& params)
    : direction_(params.direction), format_(params.format),
      ring_(std::make_unique<Audio_Ring>(params.buffer_bytes, params.notifications))
{
}

Audio_Stream::~Audio_Stream() = default;

uint32_t Audio_Stream::size() const
{
    return ring_->size();
}

uint32_t Audio_Stream::position() const
{
    return ring_->position();
}

void Audio_Stream::set_position(uint32_t offset)
{
    ring_->set_position(offset);
}

void Audio_Stream::read(uint32_t offset, void* out, uint32_t n) const
{
    ring_->read(offset, out, n);
}

void Audio_Stream::write(uint32_t offset, const void* in, uint32_t n)
{
    ring_->write(offset, in, n);
}

void Audio_Stream::set_volume(int32_t volume)
{
    // Held to -10000..0, so -20000 becomes -10000 and 5 becomes 0. The gain in move therefore
    // never exceeds 1 and a scaled sample can't overflow.
    volume_.store(volume < -10000 ? -10000 : volume > 0 ? 0 : volume);
}

void Audio_Stream::transfer(void* device_bytes, uint32_t n)
{
    move(device_bytes, n, true);
}

void Audio_Stream::transfer_quietly(void* device_bytes, uint32_t n)
{
    move(device_bytes, n, false);
}

void Audio_Stream::arm_notifications(uint32_t n, std::chrono::steady_clock::time_point at)
{
    ring_->arm_passed(n, at);
}

void Audio_Stream::move(void* device_bytes, uint32_t n, bool signal)
{
    if (direction_ == Audio_Direction::capture)
    {
        ring_->deliver(device_bytes, n, signal);
        return;
    }
    ring_->drain(device_bytes, n, signal);
    // Loaded once, so one gain holds for the whole block even if the volume is set meanwhile.
    const int32_t volume = volume_.load();
    if (volume == 0)
        return;
    // Hundredths of a decibel: amplitude factor 10^(volume / 2000).
    const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
    unsigned char* bytes = static_cast<unsigned char*>(device_bytes);
    if (format_.bits == 16)
    {
        // Little-endian pairs: E8 03 is 1000, and at -602 it becomes 500. An odd last byte stays
        // unscaled.
        for (uint32_t i = 0; i + 1 < n; i += 2)
        {
            const int16_t sample = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
            const uint16_t scaled = static_cast<uint16_t>(static_cast<int16_t>(std::lround(sample * gain)));
            bytes[i] = static_cast<unsigned char>(scaled);
            bytes[i + 1] = static_cast<unsigned char>(scaled >> 8);
        }
    }
    else
    {
        // 8-bit samples are unsigned around 128: at half gain 228 becomes 178 and 28 becomes 78.
        for (uint32_t i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(128 + std::lround((bytes[i] - 128) * gain));
    }
}
