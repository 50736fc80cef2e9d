#pragma once

// KP::MediaPool: the five media (RTP port base + 2i, RTCP port + 1) that
// the RTP manager hands out, once per listener for the manager's life. A
// handle is (index, validity hash); every use must present the hash drawn
// at allocation. Its own mutex; taken inside the manager's lock.

#include <mutex>

#include "ESL_Config.h"
#include "ESL_Pointer_Queue.h"

namespace KP
{

class MediaPool
{
public:
    static constexpr int Size = 5;
    static constexpr ESL_UINT16 DefaultBase = 20000;

    struct Handle
    {
        int index;
        ESL_UINT32 hash;
    };
    struct Media
    {
        ESL_UINT16 rtp_port;
        ESL_UINT16 rtcp_port;
        ESL_UINT32 hash;
        bool in_use;
    };

    MediaPool();

    // Throws ESL_Exception "not enough media" when all are handed out.
    Handle Allocate();
    // Throws ESL_Exception for a handle that is out of range, not handed
    // out or of another hash.
    Media Lookup(const Handle& handle);
    void SetBasePort(ESL_UINT16 base);
    int InUse();

private:
    std::mutex mutex_;
    Media media_[Size];
    int indices_[Size];
    ESL_Pointer_Queue free_{Size};
    int in_use_ = 0;
};

} // namespace KP
