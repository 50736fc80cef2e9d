#pragma once

// NetworkEvent: one datagram received by the SIP network thread, for the
// SIP message decoder. The event keeps its own copies of the data and of
// the sender's address text.

#include "KPEvent.h"

class NetworkEvent final : public KPEvent
{
public:
    // source_address: IPv4, network byte order; ports in host order.
    // channel: -1 from the network thread; value: handed to the decoder.
    NetworkEvent(const void* data, ESL_INT32 length, ESL_INT32 channel, ESL_UINT32 source_address,
                 ESL_UINT16 local_port, ESL_UINT16 source_port, ESL_INT32 value);
    NetworkEvent(const NetworkEvent& other);
    ~NetworkEvent() override;

    NetworkEvent& operator=(const NetworkEvent&) = delete;

    const ESL_UINT8* GetData() const { return data_; }   // null when empty
    ESL_INT32 GetLength() const { return length_; }
    ESL_INT32 GetChannel() const { return channel_; }
    const char* GetSourceAddress() const { return source_address_; }   // dotted
    ESL_UINT16 GetLocalPort() const { return local_port_; }
    ESL_UINT16 GetSourcePort() const { return source_port_; }
    ESL_INT32 GetValue() const { return value_; }

private:
    ESL_UINT8* data_;
    ESL_INT32 length_;
    ESL_INT32 channel_;
    char* source_address_;
    ESL_UINT16 local_port_;
    ESL_UINT16 source_port_;
    ESL_INT32 value_;
};
