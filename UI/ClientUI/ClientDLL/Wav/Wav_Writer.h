#pragma once

// Writes a WAVE file of one known format: the 44-byte header at creation,
// with placeholder sizes and a placeholder data chunk header ("data", 0),
// then the data as it comes. finish() fills in the RIFF and data sizes; the
// destructor finishes a writer that was not finished, so the file is a
// valid WAVE file of what was written on every path, errors included. An
// error inside that late finish is swallowed: the error that ended the
// work is the one to report. Call finish() where its own errors matter.
//
// The stream belongs to the caller, must outlive the writer and is closed
// by its owner afterwards.

#include "ESL_Config.h"

class Wav_Stream;

class Wav_Writer final
{
public:
    static constexpr ESL_UINT32 header_size = 44;

    // code: WAV_CODE_PCM or WAV_CODE_MULAW ("unknown conversion %d" else,
    // before anything is written).
    Wav_Writer(Wav_Stream& stream, int code);
    ~Wav_Writer();

    void write(const void* buffer, ESL_UINT32 n);
    ESL_UINT32 written() const { return written_; }

    // Flush, RIFF header {"RIFF", written + 36}, flush, data header
    // {"data", written}, flush. Once only; later calls do nothing.
    void finish();

    Wav_Writer(const Wav_Writer&) = delete;
    Wav_Writer& operator=(const Wav_Writer&) = delete;

private:
    Wav_Stream& stream_;
    ESL_UINT32 written_ = 0;
    ESL_UINT32 data_header_position_ = 0;
    bool finished_ = false;
};
