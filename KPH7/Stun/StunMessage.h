#pragma once

// Classic STUN (RFC 3489) messages in decoded form, and the result of NAT
// discovery. Addresses and ports in these records are in host byte order.

#include <stdint.h>

namespace KP
{

// Message types (RFC 3489 11.1).
constexpr uint16_t kStunBindRequest = 0x0001;
constexpr uint16_t kStunBindResponse = 0x0101;
constexpr uint16_t kStunBindErrorResponse = 0x0111;
constexpr uint16_t kStunSharedSecretRequest = 0x0002;
constexpr uint16_t kStunSharedSecretResponse = 0x0102;
constexpr uint16_t kStunSharedSecretErrorResponse = 0x0112;

// Attribute types (RFC 3489 11.2).
constexpr uint16_t kStunMappedAddress = 1;
constexpr uint16_t kStunResponseAddress = 2;
constexpr uint16_t kStunChangeRequest = 3;
constexpr uint16_t kStunSourceAddress = 4;
constexpr uint16_t kStunChangedAddress = 5;
constexpr uint16_t kStunUsername = 6;
constexpr uint16_t kStunPassword = 7;
constexpr uint16_t kStunMessageIntegrity = 8;
constexpr uint16_t kStunErrorCode = 9;
constexpr uint16_t kStunUnknownAttributes = 10;
constexpr uint16_t kStunReflectedFrom = 11;
// XOR-MAPPED-ADDRESS (RFC 5389 15.2): what current servers send, often
// alone; its port and address are XORed with the first 32 bits of the
// transaction id (the magic cookie of an RFC 5389 message).
constexpr uint16_t kStunXorMappedAddress = 0x0020;

// CHANGE-REQUEST flags.
constexpr uint32_t kStunChangeIp = 0x04;
constexpr uint32_t kStunChangePort = 0x02;

struct StunAddress
{
    uint16_t port;
    uint32_t address;
};

struct StunAddressAttribute
{
    uint8_t pad;
    uint8_t family;
    StunAddress ipv4;
};

struct StunText
{
    char value[256];
    uint16_t length;
};

struct StunErrorCodeAttribute
{
    uint16_t pad;
    uint8_t error_class;
    uint8_t number;
    char reason[256];
    uint16_t reason_length;
};

struct StunUnknownAttributes
{
    uint16_t types[4];
    uint16_t count;
};

struct StunMessageHeader
{
    uint16_t type;
    uint16_t length; // the octets after the 20-octet header
    uint8_t id[16];
};

// Cleared to zero before it is filled. MESSAGE-INTEGRITY has no field: it
// is neither encoded nor accepted.
struct StunMessage
{
    StunMessageHeader header;
    bool has_mapped_address;
    StunAddressAttribute mapped_address;
    bool has_response_address;
    StunAddressAttribute response_address;
    bool has_change_request;
    uint32_t change_request;
    bool has_source_address;
    StunAddressAttribute source_address;
    bool has_changed_address;
    StunAddressAttribute changed_address;
    bool has_username;
    StunText username;
    bool has_password;
    StunText password;
    bool has_error_code;
    StunErrorCodeAttribute error_code;
    bool has_unknown_attributes;
    StunUnknownAttributes unknown_attributes;
    bool has_reflected_from;
    StunAddressAttribute reflected_from;
    // Decoded: the XOR taken off again.
    bool has_xor_mapped_address;
    StunAddressAttribute xor_mapped_address;
};

// The mapped address a response gives: XOR-MAPPED-ADDRESS when present (a
// NAT that rewrites addresses in payloads leaves it alone), else
// MAPPED-ADDRESS; zeros when it has neither.
inline StunAddress MappedAddressOf(const StunMessage& message)
{
    if (message.has_xor_mapped_address)
        return message.xor_mapped_address.ipv4;
    return message.mapped_address.ipv4;
}

enum StunNatType
{
    StunTypeUnknown = 0,
    StunTypeOpen = 1,
    StunTypeConeNat = 2,
    StunTypeRestrictedNat = 3,
    StunTypePortRestrictedNat = 4,
    StunTypeSymNat = 5,
    StunTypeSymFirewall = 6,
    StunTypeBlocked = 7 // never produced: a silent server gives StunTypeUnknown
};

} // namespace KP
