#pragma once

// RTP_Buffer: the jitter buffer of one RTP session. The receiver pushes
// accepted datagrams (on the RTP manager's thread or the audio thread);
// the reader pops them in RTP sequence order (serial-number arithmetic,
// so 65535 comes before 0).
// Holds at most capacity + 1 packets; the reader decides when one is due
// (RTP_Receiver). Count, Push, Pop and Recycle take the buffer's own
// monitor. A packet the reader gives back (Recycle) holds a later Push's
// datagram, so that a call's stream costs no allocation per packet.

#include <vector>

#include "ESL_Config.h"
#include "KP_Monitor.h"

struct RTP_Packet
{
    RTP_Packet(const unsigned char* datagram, int length);
    ~RTP_Packet();
    RTP_Packet(const RTP_Packet&) = delete;
    RTP_Packet& operator=(const RTP_Packet&) = delete;

    // Holds another datagram instead, in its storage when that is enough.
    void Assign(const unsigned char* datagram, int length);

    unsigned char* data = nullptr; // a copy of the whole datagram, header included
    int length = 0;
    ESL_UINT16 seq = 0;
    ESL_UINT32 timestamp = 0;

private:
    int capacity_ = 0; // of data
};

class RTP_Buffer : public KP::Monitor
{
public:
    static constexpr int DefaultCapacity = 50;

    explicit RTP_Buffer(int capacity = DefaultCapacity);
    ~RTP_Buffer() override;

    // False (nothing stored) when more than the capacity is held already.
    // The datagram holds at least the 12-octet fixed header.
    bool Push(const unsigned char* datagram, int length);
    int Count();
    // The packet with the lowest sequence number, now the caller's; null
    // when empty.
    RTP_Packet* Pop();

    // The read decision for one 20 ms frame: the top packet when more than
    // the start threshold are queued (the threshold then drops to 0), else
    // null and the threshold goes back to 4, so that audio starts, and
    // resumes after an underrun, only with five packets in hand.
    RTP_Packet* TakeDue();
    int StartThreshold() const { return threshold_; }

    // A packet of Pop or TakeDue given back when the reader is done with
    // it; null is ignored.
    void Recycle(RTP_Packet* packet);
    // Gives a taken packet back at the end of its holder's scope.
    struct Recycler
    {
        RTP_Buffer* buffer;
        void operator()(RTP_Packet* packet) const { buffer->Recycle(packet); }
    };

private:
    static constexpr int kStartThreshold = 4;
    static constexpr size_t kSpares = 4; // a frame takes one or two

    RTP_Packet* pop_locked();

    int capacity_;
    int threshold_ = kStartThreshold; // touched by the reader only
    std::vector<RTP_Packet*> heap_;
    std::vector<RTP_Packet*> spares_; // given back, for the next pushes
};
