#pragma once

// A Wav_Stream over a byte vector, for WAVE data that never touches the
// disk (tests, hostile-input runs). Reads past the end fail like a short
// file ("fread cannot read %d bytes"); writes grow the vector. Header only.

#include <cstdint>
#include <cstring>
#include <vector>

#include "ESL_Exception.h"
#include "Wav_Stream.h"

class Wav_Memory_Stream final : public Wav_Stream
{
public:
    Wav_Memory_Stream() = default;
    explicit Wav_Memory_Stream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<unsigned char>& bytes() const { return bytes_; }

    void read(void* buffer, ESL_UINT32 n) override
    {
        if (n > bytes_.size() - position_)
            throw ESL_Exception("fread cannot read %u bytes", static_cast<unsigned>(n));
        if (n != 0)
            std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
    }
    void write(const void* buffer, ESL_UINT32 n) override
    {
        if (position_ + n > bytes_.size())
            bytes_.resize(position_ + n);
        if (n != 0)
            std::memcpy(bytes_.data() + position_, buffer, n);
        position_ += n;
    }
    void flush() override {}
    void seek(ESL_UINT32 position) override
    {
        if (position > bytes_.size())
            throw ESL_Exception("fseek error");
        position_ = position;
    }
    ESL_UINT32 tell() override { return static_cast<ESL_UINT32>(position_); }
    ESL_UINT32 size() override
    {
        return bytes_.size() >= UINT32_MAX ? UINT32_MAX : static_cast<ESL_UINT32>(bytes_.size());
    }

private:
    std::vector<unsigned char> bytes_;
    size_t position_ = 0;
};
