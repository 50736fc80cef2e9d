#pragma once

// Capture from a sound device into a looping buffer of 16 notification
// units: the SND_* capture family's base (Sound_Recorder adds the file).
//
// unit = max(average bytes a second / 8, 1024) rounded down to the block
// alignment; buffer = 16 units; the event is signalled as each unit fills
// (positions unit x i + unit - 1). Data is only ever taken in whole units,
// from the next capture offset up to the buffer's read position.
//
// Threads: no lock of its own. The owner starts and stops; its capture
// worker asks the peak and records between those calls, in that order
// (the worker stops itself). Only the device thread runs beside it, behind
// the buffer's own lock (Audio_Stream.h).

#include <memory>
#include <string>

#include "ESL_Event.h"
#include "qvplatform/win_sound.h"

class Audio_Backend;
class Audio_Stream;

class Sound_Capture
{
public:
    static constexpr int notification_count = 16;

    Sound_Capture();
    virtual ~Sound_Capture();

    // The test on a temporary buffer of one second; 0 when the device takes
    // the format. A device that cannot be opened fails.
    static HRESULT is_format_supported(const GUID* device, const WAVEFORMATEX* format);

    // Takes the device (null: the default one); clears the notification
    // table and sizes. DSERR_NODRIVER when no device has the id.
    HRESULT init(const GUID* device);
    void set_format(const WAVEFORMATEX& format);
    // A new buffer, running; sets the recording flag.
    HRESULT start();
    virtual HRESULT stop();
    // Stop, then drop the buffer and the device.
    HRESULT fini();

    HANDLE notification_event() const { return event_.handle(); }
    // The loudest sample of the ready data, 0 to 32767 (-32768 counts as
    // 32767); 0 when nothing is ready. Nothing is consumed.
    LONG peak();
    // Copies the ready data without consuming it; the number of ready bytes
    // (nothing copied when that exceeds size); 0 without buffer or data.
    DWORD captured_data(void* buffer, DWORD size);

    bool recording() const { return recording_; }
    DWORD unit() const { return unit_; }
    DWORD buffer_size() const { return buffer_size_; }
    DWORD next_offset() const { return next_offset_; }
    DWORD notification_offset(int i) const { return positions_[i].offset; }

    Sound_Capture(const Sound_Capture&) = delete;
    Sound_Capture& operator=(const Sound_Capture&) = delete;

protected:
    // The ready amount in whole units; fails without buffer.
    HRESULT ready(DWORD& bytes) const;
    void advance(DWORD bytes) { next_offset_ = (next_offset_ + bytes) % buffer_size_; }
    Audio_Stream* buffer() const { return buffer_.get(); }
    void set_recording(bool on) { recording_ = on; }

private:
    HRESULT create_buffer();

    struct Position
    {
        DWORD offset = 0;
        HANDLE event = nullptr;
    };

    // Before the buffer, which signals it until it goes.
    ESL_Event event_;
    GUID device_id_{};
    Audio_Backend* backend_ = nullptr; // the "capture object": set while initialised
    std::string device_;
    std::unique_ptr<Audio_Stream> buffer_;
    bool recording_ = false;
    WAVEFORMATEX format_{};
    Position positions_[notification_count + 1];
    DWORD buffer_size_ = 0;
    DWORD next_offset_ = 0;
    DWORD unit_ = 0;
};
