#pragma once

// The SRTP transform of the call's packets (RFC 3711 with the peers'
// variations): AES-128 counter mode, a 4-octet keystream prefix written to
// the tag field before the payload is encrypted, and a 4-octet TMMHv2 tag
// computed without the roll-over counter. The SRTCP transform on top of it
// lives in SRTP_Context.

#include <cstddef>
#include <cstdint>

#include "AES_CM.h"
#include "SRTP_Replay_Window.h"
#include "TMMHv2.h"

namespace KP
{

// Statuses, libsrtp2's numbering.
enum SRTP_Status : int
{
    SRTP_OK = 0,
    SRTP_BAD_PARAM = 2, // a packet too long, too short or malformed: untouched
    SRTP_ALLOC_FAIL = 3,
    SRTP_AUTH_FAIL = 7,
    SRTP_CIPHER_FAIL = 8,
    SRTP_REPLAY_FAIL = 9,
    SRTP_KEY_EXPIRED = 15, // the SRTCP index would leave 16 bits
};

// Service flags.
constexpr std::uint32_t SRTP_SERVICE_ENCRYPT = 1;
constexpr std::uint32_t SRTP_SERVICE_AUTH = 2;

constexpr int SRTP_SESSION_KEY_LENGTH = 16;
constexpr int SRTP_SESSION_SALT_LENGTH = 14;
constexpr int SRTP_AUTH_KEY_LENGTH = 94;
constexpr int SRTP_TAG_LENGTH = 4;

// RFC 3711 section 4.3 with key derivation rate 0: `length` octets of the
// AES counter-mode PRF under the master key, counter (label << 48 XOR
// master salt) << 16.
int srtp_derive_key(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                    std::uint32_t label, std::uint8_t* out, std::size_t length);

// One direction of one protocol.
struct srtp_ctx_t
{
    std::uint32_t flags = 0;
    int tag_length = 0;
    AES_CM cipher;             // with the session key and salt
    tmmhv2_t* auth = nullptr;  // null without authentication
    SRTP_Replay_Window window; // RTP only
    ~srtp_ctx_t();
};

// Cipher key length 16 or 0, authentication key length 94 or 0 and tag
// length 4 or 0, as the flags say; anything else is 2.
int srtp_alloc(srtp_ctx_t** out, int cipher_key_length, int auth_key_length, int tag_length,
               std::uint32_t flags);
void srtp_release(srtp_ctx_t* ctx);
// labels: encryption key, authentication key, salt.
int srtp_init_aes_128_prf_ex(srtp_ctx_t* ctx, const std::uint8_t* master_key,
                             const std::uint8_t* master_salt, const std::uint32_t labels[3]);

// In place on a buffer with room for the tag; *length grows or shrinks by
// the tag. Outgoing indexes must move forward; incoming ones pass the
// replay window.
int srtp_protect_rtp(srtp_ctx_t* ctx, std::uint8_t* packet, std::size_t* length);
int srtp_unprotect_rtp(srtp_ctx_t* ctx, std::uint8_t* packet, std::size_t* length);

} // namespace KP
