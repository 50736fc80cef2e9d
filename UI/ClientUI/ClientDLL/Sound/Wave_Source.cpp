#include "Wave_Source.h"

#include <cstdint>

#include "ESL_Exception.h"
#include "Stream_Region_Reader.h"
#include "Wav_File.h"
#include "Wav_Reader.h"
#include "Wav_Stream.h"

namespace
{

// The Wav_Stream over a region: all-or-nothing reads as the WAVE reader
// expects, seeks through the region's rules, no writing.
class Region_Wav_Stream final : public Wav_Stream
{
public:
    explicit Region_Wav_Stream(const Wave_Region& region) : reader_(region.stream, region.start, region.end)
    {
        if (reader_.open() < 0)
            throw ESL_Exception("unable to play %s", "a stream region");
    }

    void read(void* buffer, ESL_UINT32 n) override
    {
        if (reader_.read(buffer, static_cast<int32_t>(n)) != static_cast<int32_t>(n))
            throw ESL_Exception("fread cannot read %u bytes", static_cast<unsigned>(n));
    }
    void write(const void* buffer, ESL_UINT32 n) override
    {
        if (reader_.write(buffer, static_cast<int32_t>(n)) < 0)
            throw ESL_Exception("fwrite error");
    }
    void flush() override {}
    void seek(ESL_UINT32 position) override
    {
        if (reader_.seek(static_cast<int32_t>(position), Stream_Region_Reader::from_start) !=
            static_cast<int32_t>(position))
            throw ESL_Exception("fseek error");
    }
    ESL_UINT32 tell() override { return reader_.disk_offset(); }
    // The region's own reads say where it ends.
    ESL_UINT32 size() override { return UINT32_MAX; }

private:
    Stream_Region_Reader reader_;
};

} // namespace

Wave_Source::Wave_Source(const char* name, const Wave_Region* region)
{
    if (Stream_Region_Selected(name))
    {
        if (!region)
            throw ESL_Exception("unable to play %s", name);
        stream_ = std::make_unique<Region_Wav_Stream>(*region);
    }
    else
    {
        stream_ = std::make_unique<Wav_File>(name, Wav_File::Mode::read);
    }
    reader_ = std::make_unique<Wav_Reader>(*stream_);
    const Wav_Format& f = reader_->format();
    if (f.format_tag != 1)
        throw ESL_Exception("unable to use wav format tag %d", f.format_tag);
    if (f.channels != 1)
        throw ESL_Exception("unable to use stereo wav");
    if (f.bits_per_sample != 8 && f.bits_per_sample != 16)
        throw ESL_Exception("unable to use %d bits per sample", f.bits_per_sample);
    if (f.sample_rate == 0)
        throw ESL_Exception("unable to use samples rate %d Hz", 0);
}

Wave_Source::~Wave_Source() = default;

const Wav_Format& Wave_Source::format() const
{
    return reader_->format();
}

ESL_UINT32 Wave_Source::size() const
{
    return reader_->data_size();
}

ESL_UINT32 Wave_Source::read(void* buffer, ESL_UINT32 n)
{
    return reader_->read(buffer, n);
}

void Wave_Source::rewind()
{
    reader_.reset();
    stream_->seek(0);
    reader_ = std::make_unique<Wav_Reader>(*stream_);
}
