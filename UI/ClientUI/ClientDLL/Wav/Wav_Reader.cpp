#include "Wav_Reader.h"

#include "ESL_Exception.h"
#include "Wav_Format.h"
#include "Wav_Stream.h"

Wav_Reader::Wav_Reader(Wav_Stream& stream, int code) : stream_(stream)
{
    const Wav_Format expected = Wav_Format::of_code(code);
    open(&expected);
}

Wav_Reader::Wav_Reader(Wav_Stream& stream) : stream_(stream)
{
    open(nullptr);
}

void Wav_Reader::open(const Wav_Format* expected)
{
    Wav_Chunk_Header riff;
    riff.read(stream_);
    if (riff.id != WAV_ID_RIFF)
        throw ESL_Exception("wav-file RIFF header corrupted");
    unsigned char form_type[4];
    stream_.read(form_type, sizeof form_type);

    Wav_Format& format = format_;
    format.read(stream_);
    if (format.header.id != WAV_ID_FMT)
        throw ESL_Exception("header id %u is wrong", static_cast<unsigned>(format.header.id));
    if (expected && format.format_tag != expected->format_tag)
        throw ESL_Exception("unable to use wav format tag %d", format.format_tag);
    if (expected && format.sample_rate != expected->sample_rate)
        throw ESL_Exception("unable to use samples rate %u Hz", static_cast<unsigned>(format.sample_rate));
    if (expected && format.channels != expected->channels)
        throw ESL_Exception("unable to use stereo wav");
    if (expected && format.bits_per_sample != expected->bits_per_sample)
        throw ESL_Exception("unable to use %d bits per sample", format.bits_per_sample);
    if (format.header.size > Wav_Format::body_size)
        skip(format.header.size - Wav_Format::body_size);

    for (;;)
    {
        Wav_Chunk_Header chunk;
        chunk.read(stream_);
        if (chunk.id == WAV_ID_DATA)
        {
            // A size written before the recording ended (or a hostile one)
            // may promise more than the file holds: the size tells only
            // what is there.
            const ESL_UINT32 end = stream_.size();
            const ESL_UINT32 at = stream_.tell();
            const ESL_UINT32 held = end > at ? end - at : 0;
            announced_size_ = chunk.size;
            left_ = chunk.size;
            data_size_ = chunk.size < held ? chunk.size : held;
            held_left_ = data_size_;
            return;
        }
        skip(chunk.size);
    }
}

void Wav_Reader::skip(ESL_UINT32 size)
{
    if (size > max_skip)
        throw ESL_Exception("chunk size %u too long", static_cast<unsigned>(size));
    // RIFF pads a chunk of odd size to an even length.
    unsigned char discard[max_skip + 1];
    stream_.read(discard, size + (size & 1));
}

ESL_UINT32 Wav_Reader::read(void* buffer, ESL_UINT32 n)
{
    ESL_UINT32 count = n < left_ ? n : left_;
    // The bytes that are there first; the failure only once they are used.
    if (count > held_left_ && held_left_ > 0)
        count = held_left_;
    stream_.read(buffer, count);
    left_ -= count;
    held_left_ -= count < held_left_ ? count : held_left_;
    return count;
}
