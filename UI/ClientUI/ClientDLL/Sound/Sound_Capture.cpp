#include "Sound_Capture.h"

#include <cstring>

#include "Audio_Backend.h"
#include "Audio_Stream.h"
#include "Capture_Lock.h"
#include "ESL_Assert.h"
#include "Sound_Backend.h"

Sound_Capture::Sound_Capture() : event_(false) {}

Sound_Capture::~Sound_Capture() = default;

HRESULT Sound_Capture::is_format_supported(const GUID* device, const WAVEFORMATEX* format)
{
    if (!format)
        return E_INVALIDARG;
    Audio_Backend& backend = Sound_Backend();
    Audio_Stream_Params params;
    if (!Sound_Capture_Device(backend, device, params.device))
        return DSERR_NODRIVER;
    if (!Sound_Format(*format, params.format))
        return DSERR_BADFORMAT;
    params.direction = Audio_Direction::capture;
    params.buffer_bytes = format->nAvgBytesPerSec;
    std::unique_ptr<Audio_Stream> buffer;
    return Sound_Result(backend.open(params, buffer));
}

HRESULT Sound_Capture::init(const GUID* device)
{
    device_id_ = device ? *device : GUID{};
    for (Position& position : positions_)
        position = Position{};
    buffer_size_ = 0;
    unit_ = 0;
    backend_ = nullptr;
    Audio_Backend& backend = Sound_Backend();
    if (!Sound_Capture_Device(backend, device, device_))
    {
        ESL_Debug_Printf("Sound_Capture::init: no capture device with this id\n");
        return DSERR_NODRIVER;
    }
    backend_ = &backend;
    return S_OK;
}

void Sound_Capture::set_format(const WAVEFORMATEX& format)
{
    format_ = format;
}

HRESULT Sound_Capture::create_buffer()
{
    if (!backend_)
        return E_FAIL;
    buffer_.reset();
    Audio_Stream_Params params;
    if (format_.nBlockAlign == 0 || !Sound_Format(format_, params.format))
        return DSERR_BADFORMAT;
    DWORD unit = format_.nAvgBytesPerSec / 8;
    if (unit < 1024)
        unit = 1024;
    unit -= unit % format_.nBlockAlign;
    unit_ = unit;
    buffer_size_ = notification_count * unit;
    params.direction = Audio_Direction::capture;
    params.device = device_;
    params.buffer_bytes = buffer_size_;
    for (int i = 0; i < notification_count; ++i)
    {
        positions_[i] = Position{unit * i + unit - 1, event_.handle()};
        params.notifications.push_back(Audio_Notification{positions_[i].offset, positions_[i].event});
    }
    const int opened = backend_->open(params, buffer_);
    if (opened < 0)
        return Sound_Result(opened);
    next_offset_ = 0;
    return S_OK;
}

HRESULT Sound_Capture::start()
{
    const HRESULT created = create_buffer();
    if (FAILED(created))
        return created;
    const int started = buffer_->start();
    if (started < 0)
        return Sound_Result(started);
    recording_ = true;
    return S_OK;
}

HRESULT Sound_Capture::stop()
{
    if (buffer_)
        buffer_->stop();
    recording_ = false;
    return S_OK;
}

HRESULT Sound_Capture::fini()
{
    stop();
    buffer_.reset();
    backend_ = nullptr;
    return S_OK;
}

HRESULT Sound_Capture::ready(DWORD& bytes) const
{
    bytes = 0;
    if (!buffer_ || unit_ == 0)
        return E_FAIL;
    const DWORD read_position = buffer_->position();
    LONG amount = static_cast<LONG>(read_position) - static_cast<LONG>(next_offset_);
    if (amount < 0)
        amount += static_cast<LONG>(buffer_size_);
    bytes = static_cast<DWORD>(amount) - static_cast<DWORD>(amount) % unit_;
    return S_OK;
}

LONG Sound_Capture::peak()
{
    DWORD bytes = 0;
    if (FAILED(ready(bytes)) || bytes == 0)
        return 0;
    const Capture_Lock lock(buffer_.get(), next_offset_, bytes);
    if (FAILED(lock.result()))
        return 0;
    // Each part holds whole samples: units and the buffer are whole blocks.
    LONG loudest = 0;
    const auto scan = [&loudest](const unsigned char* p, DWORD n) {
        for (DWORD i = 0; i + 1 < n; i += 2)
        {
            LONG magnitude = static_cast<int16_t>(p[i] | p[i + 1] << 8);
            magnitude = magnitude < 0 ? -magnitude : magnitude;
            if (magnitude > 32767)
                magnitude = 32767;
            if (magnitude > loudest)
                loudest = magnitude;
        }
    };
    scan(lock.part1(), lock.length1());
    scan(lock.part2(), lock.length2());
    return loudest;
}

DWORD Sound_Capture::captured_data(void* out, DWORD size)
{
    DWORD bytes = 0;
    if (FAILED(ready(bytes)) || bytes == 0)
        return 0;
    if (bytes > size)
        return bytes;
    const Capture_Lock lock(buffer_.get(), next_offset_, bytes);
    if (FAILED(lock.result()))
        return 0;
    std::memcpy(out, lock.part1(), lock.length1());
    std::memcpy(static_cast<unsigned char*>(out) + lock.length1(), lock.part2(), lock.length2());
    return bytes;
}
