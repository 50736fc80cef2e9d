#include "Audio_Ring.h"

#include <cstring>

#include "qvplatform/win_kernel.h"

namespace
{

// The offsets within the ring, so that a pass needs no division per event.
std::vector<Audio_Notification> within(uint32_t size, std::vector<Audio_Notification> notifications)
{
    if (size > 0)
        for (Audio_Notification& notification : notifications)
            notification.offset %= size;
    return notifications;
}

} // namespace

Audio_Ring::Audio_Ring(uint32_t size, std::vector<Audio_Notification> notifications)
    : bytes_(size), notifications_(within(size, std::move(notifications)))
{
}

uint32_t Audio_Ring::position() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return position_;
}

void Audio_Ring::set_position(uint32_t offset)
{
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = bytes_.empty() ? 0 : offset % size();
}

void Audio_Ring::read(uint32_t offset, void* out, uint32_t n) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    copy_out(offset, static_cast<unsigned char*>(out), n);
}

void Audio_Ring::write(uint32_t offset, const void* in, uint32_t n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    copy_in(offset, static_cast<const unsigned char*>(in), n);
}

void Audio_Ring::deliver(const void* in, uint32_t n, bool signal)
{
    Passed_Events events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copy_in(position_, static_cast<const unsigned char*>(in), n);
        if (signal)
            passed(n, events);
        advance(n);
    }
    events.signal();
}

void Audio_Ring::drain(void* out, uint32_t n, bool signal)
{
    Passed_Events events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copy_out(position_, static_cast<unsigned char*>(out), n);
        if (signal)
            passed(n, events);
        advance(n);
    }
    events.signal();
}

void Audio_Ring::arm_passed(uint32_t n, std::chrono::steady_clock::time_point at)
{
    Passed_Events events;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        passed(n, events);
    }
    events.set_at(at);
}

void Audio_Ring::copy_out(uint32_t offset, unsigned char* out, uint32_t n) const
{
    const uint32_t ring = size();
    if (ring == 0)
        return;
    offset %= ring;
    while (n > 0)
    {
        const uint32_t part = n < ring - offset ? n : ring - offset;
        std::memcpy(out, bytes_.data() + offset, part);
        out += part;
        n -= part;
        offset = (offset + part) % ring;
    }
}

void Audio_Ring::copy_in(uint32_t offset, const unsigned char* in, uint32_t n)
{
    const uint32_t ring = size();
    if (ring == 0)
        return;
    offset %= ring;
    while (n > 0)
    {
        const uint32_t part = n < ring - offset ? n : ring - offset;
        std::memcpy(bytes_.data() + offset, in, part);
        in += part;
        n -= part;
        offset = (offset + part) % ring;
    }
}

void Audio_Ring::passed(uint32_t n, Passed_Events& events) const
{
    const uint32_t ring = size();
    if (ring == 0)
        return;
    for (const Audio_Notification& notification : notifications_)
    {
        // Passed when it lies in [position, position + n), cyclically.
        const uint32_t offset = notification.offset;
        const uint32_t distance = offset >= position_ ? offset - position_ : offset + ring - position_;
        if (n >= ring || distance < n)
            events.add(notification.event);
    }
}

void Audio_Ring::advance(uint32_t n)
{
    const uint32_t ring = size();
    if (ring == 0)
        return;
    position_ = static_cast<uint32_t>((static_cast<uint64_t>(position_) + n) % ring);
}

void Audio_Ring::Passed_Events::add(HANDLE event)
{
    if (!event)
        return;
    if (count_ < in_place)
        first_[count_++] = event;
    else
        more_.push_back(event);
}

void Audio_Ring::Passed_Events::signal() const
{
    for (size_t i = 0; i < count_; ++i)
        SetEvent(first_[i]);
    for (HANDLE event : more_)
        SetEvent(event);
}

void Audio_Ring::Passed_Events::set_at(std::chrono::steady_clock::time_point at) const
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    // 0 would cancel; the clock's epoch is the boot, long past.
    const ULONGLONG when = ns > 0 ? static_cast<ULONGLONG>(ns) : 1;
    for (size_t i = 0; i < count_; ++i)
        QvSetEventAt(first_[i], when);
    for (HANDLE event : more_)
        QvSetEventAt(event, when);
}
