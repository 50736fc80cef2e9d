#pragma once

// Reads the data chunk of a WAVE file of one known format. The constructor
// reads and checks everything up to the data chunk, in this order, each
// failure an ESL_Exception with its text:
//   "wav-file RIFF header corrupted"        first chunk is not RIFF
//   "header id %u is wrong"                 next chunk is not "fmt "
//   "unable to use wav format tag %d"       format tag, then
//   "unable to use samples rate %u Hz"      sample rate, then
//   "unable to use stereo wav"              any channel count but the code's, then
//   "unable to use %d bits per sample"      bits per sample
//   "chunk size %u too long"                a chunk to skip over 1024 bytes
// The RIFF size, form type, byte rate and block align are not checked.
// Chunks between fmt and data (and the rest of a longer fmt chunk) are
// skipped, with the pad byte that follows an odd-sized chunk.
//
// The stream belongs to the caller and must outlive the reader.

#include "ESL_Config.h"
#include "Wav_Format.h"

class Wav_Stream;

class Wav_Reader final
{
public:
    static constexpr ESL_UINT32 max_skip = 1024;

    // code: WAV_CODE_PCM or WAV_CODE_MULAW ("unknown conversion %d" else).
    Wav_Reader(Wav_Stream& stream, int code);
    // Any format: only the chunk checks apply; the caller judges format().
    explicit Wav_Reader(Wav_Stream& stream);

    const Wav_Format& format() const { return format_; }

    // The data chunk's size as far as the stream holds it.
    ESL_UINT32 data_size() const { return data_size_; }
    // The size its header gives.
    ESL_UINT32 announced_size() const { return announced_size_; }
    // Bytes of the announced size not yet read.
    ESL_UINT32 left() const { return left_; }

    // min(n, left()) bytes of the data chunk into buffer; their count. A
    // stream shorter than its data chunk gives the bytes it holds first
    // (a shorter count), then raises "fread cannot read %u bytes".
    ESL_UINT32 read(void* buffer, ESL_UINT32 n);

    Wav_Reader(const Wav_Reader&) = delete;
    Wav_Reader& operator=(const Wav_Reader&) = delete;

private:
    // Up to the data chunk; expected null: no format checks.
    void open(const Wav_Format* expected);
    void skip(ESL_UINT32 size);

    Wav_Stream& stream_;
    Wav_Format format_;
    ESL_UINT32 data_size_ = 0;
    ESL_UINT32 announced_size_ = 0;
    ESL_UINT32 left_ = 0;
    ESL_UINT32 held_left_ = 0; // of data_size_
};
