#include "Wav_Writer.h"

#include "Wav_Format.h"
#include "Wav_Stream.h"

namespace
{
// RIFF size = everything after the RIFF header: "WAVE", the fmt chunk and
// the data chunk's header, then the data.
const ESL_UINT32 riff_overhead = 4 + Wav_Chunk_Header::size_on_disk + Wav_Format::body_size +
                                 Wav_Chunk_Header::size_on_disk;
} // namespace

Wav_Writer::Wav_Writer(Wav_Stream& stream, int code) : stream_(stream)
{
    const Wav_Format format = Wav_Format::of_code(code);
    Wav_Chunk_Header{WAV_ID_RIFF, 0}.write(stream_);
    const unsigned char wave[4] = {'W', 'A', 'V', 'E'};
    stream_.write(wave, sizeof wave);
    format.write(stream_);
    data_header_position_ = stream_.tell();
    Wav_Chunk_Header{WAV_ID_DATA, 0}.write(stream_);
}

Wav_Writer::~Wav_Writer()
{
    try
    {
        finish();
    }
    catch (...)
    {
        // Only reached on an error path; that error is the one reported.
    }
}

void Wav_Writer::write(const void* buffer, ESL_UINT32 n)
{
    stream_.write(buffer, n);
    written_ += n;
}

void Wav_Writer::finish()
{
    if (finished_)
        return;
    finished_ = true;
    stream_.flush();
    stream_.seek(0);
    Wav_Chunk_Header{WAV_ID_RIFF, written_ + riff_overhead}.write(stream_);
    stream_.flush();
    stream_.seek(data_header_position_);
    Wav_Chunk_Header{WAV_ID_DATA, written_}.write(stream_);
    // A late write error would otherwise surface only in the owner's close.
    stream_.flush();
}
