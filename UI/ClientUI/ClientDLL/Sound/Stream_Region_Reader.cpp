#include "Stream_Region_Reader.h"

#include <cctype>
#include <cstring>

#include "Sound_Stream.h"

bool Stream_Region_Selected(const char* name)
{
    if (!name)
        return false;
    const char* plus = std::strchr(name, '+');
    if (!plus)
        return false;
    const char* dot = plus;
    while (dot > name && dot[-1] != '.')
        --dot;
    if (dot == name)
        return false;
    // The extension's first four characters, upper case, blank-padded.
    uint32_t fourcc = 0;
    for (int i = 0; i < 4; ++i)
    {
        const char c = dot + i < plus ? static_cast<char>(std::toupper(static_cast<unsigned char>(dot[i]))) : ' ';
        fourcc |= static_cast<uint32_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return fourcc == Stream_Region_Fourcc;
}

Stream_Region_Reader::Stream_Region_Reader(Sound_Stream* stream, uint32_t start, uint32_t end)
    : stream_(stream), start_(start), end_(end < start ? start : end)
{
}

uint32_t Stream_Region_Reader::position() const
{
    const int64_t position = stream_->position();
    return position < 0 || position > UINT32_MAX ? 0 : static_cast<uint32_t>(position);
}

uint32_t Stream_Region_Reader::clamp(int64_t target) const
{
    if (target <= start_)
        return start_;
    if (target > end_)
        return end_;
    return static_cast<uint32_t>(target);
}

int32_t Stream_Region_Reader::open()
{
    if (!stream_ || !stream_->seek(start_))
        return -1;
    disk_offset_ = 0;
    return 0;
}

int32_t Stream_Region_Reader::close()
{
    return stream_ ? 0 : -1;
}

int32_t Stream_Region_Reader::read(void* buffer, int32_t n)
{
    if (!stream_ || n < 0)
        return -1;
    const uint32_t at = position();
    uint32_t count = static_cast<uint32_t>(n);
    if (static_cast<uint64_t>(at) + count > end_)
        count = at < end_ ? end_ - at : 0;
    const int64_t got = stream_->read(buffer, count);
    if (got < 0)
        return -1;
    disk_offset_ = position() - start_;
    return static_cast<int32_t>(got);
}

int32_t Stream_Region_Reader::seek(int32_t offset, int origin)
{
    if (!stream_)
        return -1;
    const uint32_t at = position();
    uint32_t target;
    switch (origin)
    {
    case from_start:
        target = clamp(static_cast<int64_t>(start_) + offset);
        break;
    case from_current:
        target = clamp(static_cast<int64_t>(at) + offset);
        break;
    case from_end:
        target = clamp(static_cast<int64_t>(end_) - offset);
        break;
    default:
        target = at;
        break;
    }
    if (!stream_->seek(target))
        return -1;
    disk_offset_ = target - start_;
    return static_cast<int32_t>(disk_offset_);
}

int32_t Stream_Region_Reader::write(const void*, int32_t)
{
    return -1;
}
