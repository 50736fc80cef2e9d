#include "KP_MediaPool.h"

#include "ESL_Exception.h"
#include "KP_Utils.h"

namespace KP
{

MediaPool::MediaPool()
{
    for (int i = 0; i < Size; ++i)
    {
        media_[i] = {static_cast<ESL_UINT16>(DefaultBase + 2 * i), static_cast<ESL_UINT16>(DefaultBase + 2 * i + 1),
                     0, false};
        indices_[i] = i;
        free_.push(&indices_[i]);
    }
}

MediaPool::Handle MediaPool::Allocate()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (free_.empty())
        throw ESL_Exception("not enough media");
    int index = *static_cast<int*>(free_.pop());
    ESL_UINT32 hash = 0;
    RandomBytes(&hash, sizeof hash);
    media_[index].hash = hash;
    media_[index].in_use = true;
    ++in_use_;
    return {index, hash};
}

MediaPool::Media MediaPool::Lookup(const Handle& handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle.index < 0 || handle.index >= Size)
        throw ESL_Exception("out of bound media %d (total %d)", handle.index, Size);
    const Media& m = media_[handle.index];
    if (!m.in_use)
        throw ESL_Exception("media %d does not allocated", handle.index);
    if (m.hash != handle.hash)
        throw ESL_Exception("media %d not valid [hash 0x%x, expected 0x%x]", handle.index, handle.hash, m.hash);
    return m;
}

void MediaPool::SetBasePort(ESL_UINT16 base)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < Size; ++i)
    {
        media_[i].rtp_port = static_cast<ESL_UINT16>(base + 2 * i);
        media_[i].rtcp_port = static_cast<ESL_UINT16>(base + 2 * i + 1);
    }
}

int MediaPool::InUse()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return in_use_;
}

} // namespace KP
