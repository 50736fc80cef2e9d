#include "NetworkEvent.h"

#include <stdio.h>
#include <string.h>

namespace
{

ESL_UINT8* copy_data(const void* data, ESL_INT32 length)
{
    if (!data || length <= 0)
        return nullptr;
    ESL_UINT8* copy = new ESL_UINT8[(size_t)length];
    memcpy(copy, data, (size_t)length);
    return copy;
}

char* copy_text(const char* text)
{
    const size_t size = strlen(text) + 1;
    char* copy = new char[size];
    memcpy(copy, text, size);
    return copy;
}

} // namespace

NetworkEvent::NetworkEvent(const void* data, ESL_INT32 length, ESL_INT32 channel, ESL_UINT32 source_address,
                           ESL_UINT16 local_port, ESL_UINT16 source_port, ESL_INT32 value)
    : KPEvent(KP_Network_Event), data_(copy_data(data, length)), length_(data_ ? length : 0), channel_(channel),
      source_address_(nullptr), local_port_(local_port), source_port_(source_port), value_(value)
{
    // Network order: the first byte in memory is the first of the text.
    ESL_UINT8 bytes[4];
    memcpy(bytes, &source_address, 4);
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    source_address_ = copy_text(text);
}

NetworkEvent::NetworkEvent(const NetworkEvent& other)
    : KPEvent(KP_Network_Event), data_(copy_data(other.data_, other.length_)), length_(other.length_),
      channel_(other.channel_), source_address_(copy_text(other.source_address_)),
      local_port_(other.local_port_), source_port_(other.source_port_), value_(other.value_)
{
}

NetworkEvent::~NetworkEvent()
{
    delete[] data_;
    delete[] source_address_;
}
