#pragma once

// The capture singleton of the SND_* capture family: capture (Sound_Capture)
// into a WAVE file of format code 0 (8000 Hz mono 16-bit PCM) through
// Wav_Writer. The caller sets exactly that capture format.
//
// Threads: as Sound_Capture.

#include <memory>

#include "Sound_Capture.h"

class Wav_File;
class Wav_Writer;

class Sound_Recorder final : public Sound_Capture
{
public:
    Sound_Recorder();
    // Ends a recording's writer (completing the file), then the file.
    ~Sound_Recorder() override;

    static Sound_Recorder& instance();

    // Starts capture and the file. A file that cannot be created clears
    // the recording flag and fails with E_FAIL (the reason on the debugger
    // output); the buffer may still run, the caller stops it.
    HRESULT start_record(const char* file);
    // Appends the ready units to the file: 0, S_FALSE without buffer,
    // writer or data, or the failure (E_FAIL for a failed write).
    HRESULT record();
    // Stops the buffer, records the last units, completes the file.
    HRESULT stop() override;

private:
    void drop_file();

    std::unique_ptr<Wav_File> file_;
    std::unique_ptr<Wav_Writer> writer_; // on file_, so it goes first
};
