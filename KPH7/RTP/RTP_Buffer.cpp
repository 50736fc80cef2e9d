#include "RTP_Buffer.h"

#include <string.h>

#include <algorithm>

namespace
{

// Heap order: the top is the packet that comes first in serial order.
bool later(const RTP_Packet* a, const RTP_Packet* b)
{
    return static_cast<ESL_INT16>(static_cast<ESL_UINT16>(b->seq - a->seq)) < 0;
}

} // namespace

RTP_Packet::RTP_Packet(const unsigned char* datagram, int length_) { Assign(datagram, length_); }

RTP_Packet::~RTP_Packet() { delete[] data; }

void RTP_Packet::Assign(const unsigned char* datagram, int length_)
{
    if (length_ > capacity_)
    {
        delete[] data;
        data = new unsigned char[static_cast<size_t>(length_)];
        capacity_ = length_;
    }
    memcpy(data, datagram, static_cast<size_t>(length_));
    length = length_;
    seq = static_cast<ESL_UINT16>((datagram[2] << 8) | datagram[3]);
    timestamp = (static_cast<ESL_UINT32>(datagram[4]) << 24) | (static_cast<ESL_UINT32>(datagram[5]) << 16) |
                (static_cast<ESL_UINT32>(datagram[6]) << 8) | datagram[7];
}

RTP_Buffer::RTP_Buffer(int capacity) : capacity_(capacity)
{
    heap_.reserve(static_cast<size_t>(capacity_ > 0 ? capacity_ + 1 : 1));
    spares_.reserve(kSpares);
}

RTP_Buffer::~RTP_Buffer()
{
    for (RTP_Packet* packet : heap_)
        delete packet;
    for (RTP_Packet* packet : spares_)
        delete packet;
}

bool RTP_Buffer::Push(const unsigned char* datagram, int length)
{
    Guard guard(*this);
    if (static_cast<int>(heap_.size()) > capacity_)
        return false;
    if (spares_.empty())
        heap_.push_back(new RTP_Packet(datagram, length));
    else
    {
        heap_.push_back(spares_.back());
        spares_.pop_back();
        heap_.back()->Assign(datagram, length);
    }
    std::push_heap(heap_.begin(), heap_.end(), later);
    return true;
}

int RTP_Buffer::Count()
{
    Guard guard(*this);
    return static_cast<int>(heap_.size());
}

RTP_Packet* RTP_Buffer::pop_locked()
{
    if (heap_.empty())
        return nullptr;
    std::pop_heap(heap_.begin(), heap_.end(), later);
    RTP_Packet* top = heap_.back();
    heap_.pop_back();
    return top;
}

RTP_Packet* RTP_Buffer::Pop()
{
    Guard guard(*this);
    return pop_locked();
}

RTP_Packet* RTP_Buffer::TakeDue()
{
    // One look under the lock: the count and the top of the same moment.
    Guard guard(*this);
    if (static_cast<int>(heap_.size()) > threshold_)
    {
        threshold_ = 0;
        return pop_locked();
    }
    threshold_ = kStartThreshold;
    return nullptr;
}

void RTP_Buffer::Recycle(RTP_Packet* packet)
{
    if (!packet)
        return;
    Guard guard(*this);
    if (spares_.size() < kSpares)
        spares_.push_back(packet);
    else
        delete packet;
}
