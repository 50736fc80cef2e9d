#pragma once

// AES-128 in counter mode (RFC 3711 section 4.1.1) on libsrtp2's cipher:
// the counter is the 14-octet salt, padded with two zero octets, XORed
// with each IV; the keystream runs on across calls until the next IV.

#include <cstddef>
#include <cstdint>

struct srtp_cipher_t;

namespace KP
{

class AES_CM
{
public:
    AES_CM() = default;
    ~AES_CM();
    AES_CM(const AES_CM&) = delete;
    AES_CM& operator=(const AES_CM&) = delete;

    // key: 16 octets, salt: 14. 0 or the library's status.
    int init(const std::uint8_t* key, const std::uint8_t* salt);
    // iv: 16 octets. 0, or 8 (cipher failure) when it cannot be set.
    int set_iv(const std::uint8_t* iv);
    // XORs the next `length` keystream octets into `data`.
    int apply(std::uint8_t* data, std::size_t length);

private:
    srtp_cipher_t* cipher_ = nullptr;
};

// libsrtp2's crypto kernel, set up once per process before any cipher.
void srtp_library_init();

} // namespace KP
