#include "AES_CM.h"

#include <srtp2/cipher.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

// Exported by libsrtp2 but declared only in headers it does not install.
extern "C" {
extern const srtp_cipher_type_t srtp_aes_icm_128;
}

namespace KP
{

void srtp_library_init()
{
    static std::once_flag once;
    std::call_once(once, [] { srtp_init(); });
}

AES_CM::~AES_CM()
{
    if (cipher_ != nullptr)
        srtp_cipher_dealloc(cipher_);
}

int AES_CM::init(const std::uint8_t* key, const std::uint8_t* salt)
{
    srtp_library_init();
    if (cipher_ == nullptr)
    {
        srtp_err_status_t s =
            srtp_cipher_type_alloc(&srtp_aes_icm_128, &cipher_, SRTP_AES_ICM_128_KEY_LEN_WSALT, 0);
        if (s != srtp_err_status_ok)
        {
            cipher_ = nullptr;
            return s;
        }
    }
    std::uint8_t material[SRTP_AES_ICM_128_KEY_LEN_WSALT];
    std::memcpy(material, key, 16);
    std::memcpy(material + 16, salt, 14);
    srtp_err_status_t s = srtp_cipher_init(cipher_, material);
    explicit_bzero(material, sizeof material);
    return s;
}

int AES_CM::set_iv(const std::uint8_t* iv)
{
    if (cipher_ == nullptr)
        return srtp_err_status_cipher_fail;
    std::uint8_t copy[16];
    std::memcpy(copy, iv, 16);
    return srtp_cipher_set_iv(cipher_, copy, srtp_direction_encrypt) == srtp_err_status_ok
               ? 0
               : srtp_err_status_cipher_fail;
}

int AES_CM::apply(std::uint8_t* data, std::size_t length)
{
    if (length == 0)
        return 0;
    uint32_t n = static_cast<uint32_t>(length);
    return srtp_cipher_encrypt(cipher_, data, &n);
}

} // namespace KP
