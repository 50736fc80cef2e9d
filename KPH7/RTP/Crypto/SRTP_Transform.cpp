#include "SRTP_Transform.h"

#include <cstring>
#include <new>

namespace KP
{

namespace
{

// Fixed header, CSRC list and header extension: what stays in clear. 0
// when the packet is too short for what its header announces.
std::size_t rtp_header_length(const std::uint8_t* packet, std::size_t length)
{
    if (length < 12)
        return 0;
    std::size_t header = 12 + 4 * std::size_t{packet[0] & 0x0Fu};
    if ((packet[0] & 0x10u) != 0)
    {
        if (length < header + 4)
            return 0;
        header += 4 + 4 * (std::size_t{packet[header + 2]} << 8 | packet[header + 3]);
    }
    return header <= length ? header : 0;
}

// RFC 3711 section 4.1.1: salt XOR SSRC << 64 XOR index << 16; AES_CM adds
// the salt.
void rtp_iv(const std::uint8_t* packet, std::uint64_t index, std::uint8_t iv[16])
{
    std::memset(iv, 0, 16);
    std::memcpy(iv + 4, packet + 8, 4);
    for (int i = 0; i < 6; ++i)
        iv[8 + i] = static_cast<std::uint8_t>(index >> (40 - 8 * i));
}

// The keystream prefix: its octets go to the tag field, which TMMHv2 then
// overwrites; what matters to the peers is that the payload keystream
// starts 4 octets later.
int skip_prefix(srtp_ctx_t* ctx, std::uint8_t* tag_field)
{
    std::memset(tag_field, 0, SRTP_TAG_LENGTH);
    return ctx->cipher.apply(tag_field, SRTP_TAG_LENGTH);
}

} // namespace

srtp_ctx_t::~srtp_ctx_t() { tmmhv2_dealloc(auth); }

int srtp_derive_key(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                    std::uint32_t label, std::uint8_t* out, std::size_t length)
{
    AES_CM prf;
    int s = prf.init(master_key, master_salt);
    if (s != 0)
        return s;
    // The label lands in octet 7 of the salt (bits 48 to 55 of the 112).
    std::uint8_t iv[16] = {};
    iv[7] = static_cast<std::uint8_t>(label);
    if ((s = prf.set_iv(iv)) != 0)
        return s;
    std::memset(out, 0, length);
    return prf.apply(out, length);
}

int srtp_alloc(srtp_ctx_t** out, int cipher_key_length, int auth_key_length, int tag_length,
               std::uint32_t flags)
{
    *out = nullptr;
    const bool encrypt = (flags & SRTP_SERVICE_ENCRYPT) != 0;
    const bool auth = (flags & SRTP_SERVICE_AUTH) != 0;
    if (cipher_key_length != (encrypt ? SRTP_SESSION_KEY_LENGTH : 0) ||
        auth_key_length != (auth ? SRTP_AUTH_KEY_LENGTH : 0) ||
        tag_length != (auth ? SRTP_TAG_LENGTH : 0) || (flags & ~3u) != 0)
        return SRTP_BAD_PARAM;
    srtp_ctx_t* ctx = new (std::nothrow) srtp_ctx_t;
    if (ctx == nullptr)
        return SRTP_ALLOC_FAIL;
    ctx->flags = flags;
    ctx->tag_length = tag_length;
    if (auth)
    {
        int s = tmmhv2_alloc(&ctx->auth, auth_key_length, tag_length);
        if (s != 0)
        {
            delete ctx;
            return s;
        }
    }
    *out = ctx;
    return SRTP_OK;
}

void srtp_release(srtp_ctx_t* ctx) { delete ctx; }

int srtp_init_aes_128_prf_ex(srtp_ctx_t* ctx, const std::uint8_t* master_key,
                             const std::uint8_t* master_salt, const std::uint32_t labels[3])
{
    std::uint8_t key[SRTP_SESSION_KEY_LENGTH];
    std::uint8_t salt[SRTP_SESSION_SALT_LENGTH];
    std::uint8_t auth_key[SRTP_AUTH_KEY_LENGTH];
    int s = srtp_derive_key(master_key, master_salt, labels[0], key, sizeof key);
    if (s == 0)
        s = srtp_derive_key(master_key, master_salt, labels[2], salt, sizeof salt);
    // Without encryption the cipher still runs (the prefix of an
    // authenticated packet), but nothing is XORed into the payload.
    if (s == 0)
        s = ctx->cipher.init(key, salt);
    if (s == 0 && ctx->auth != nullptr)
    {
        s = srtp_derive_key(master_key, master_salt, labels[1], auth_key, sizeof auth_key);
        if (s == 0)
            s = tmmhv2_init(ctx->auth, auth_key, sizeof auth_key);
    }
    explicit_bzero(key, sizeof key);
    explicit_bzero(salt, sizeof salt);
    explicit_bzero(auth_key, sizeof auth_key);
    return s;
}

int srtp_protect_rtp(srtp_ctx_t* ctx, std::uint8_t* packet, std::size_t* length)
{
    const std::size_t header = rtp_header_length(packet, *length);
    if (header == 0)
        return SRTP_BAD_PARAM;
    const std::uint16_t seq = static_cast<std::uint16_t>(packet[2] << 8 | packet[3]);
    const std::uint64_t index = ctx->window.estimate(seq);
    if (!ctx->window.advances(index))
        return SRTP_REPLAY_FAIL;

    std::uint8_t iv[16];
    rtp_iv(packet, index, iv);
    int s = ctx->cipher.set_iv(iv);
    if (s != 0)
        return SRTP_CIPHER_FAIL;
    std::uint8_t* tag = packet + *length;
    if (ctx->auth != nullptr && (s = skip_prefix(ctx, tag)) != 0)
        return s;
    if ((ctx->flags & SRTP_SERVICE_ENCRYPT) != 0 &&
        (s = ctx->cipher.apply(packet + header, *length - header)) != 0)
        return s;
    if (ctx->auth != nullptr)
    {
        // RFC 3711 appends the ROC to the authenticated portion; the peers do not.
        if ((s = tmmhv2_compute(ctx->auth, packet, *length, tag)) != 0)
            return s;
        *length += SRTP_TAG_LENGTH;
    }
    ctx->window.add(index);
    return SRTP_OK;
}

int srtp_unprotect_rtp(srtp_ctx_t* ctx, std::uint8_t* packet, std::size_t* length)
{
    if (*length < static_cast<std::size_t>(ctx->tag_length))
        return SRTP_BAD_PARAM;
    const std::size_t body = *length - static_cast<std::size_t>(ctx->tag_length);
    const std::size_t header = rtp_header_length(packet, body);
    if (header == 0)
        return SRTP_BAD_PARAM;
    const std::uint16_t seq = static_cast<std::uint16_t>(packet[2] << 8 | packet[3]);
    const std::uint64_t index = ctx->window.estimate(seq);
    if (!ctx->window.check(index))
        return SRTP_REPLAY_FAIL;

    std::uint8_t iv[16];
    rtp_iv(packet, index, iv);
    if (ctx->cipher.set_iv(iv) != 0)
        return SRTP_CIPHER_FAIL;
    int s;
    if (ctx->auth != nullptr)
    {
        std::uint8_t prefix[SRTP_TAG_LENGTH];
        if ((s = skip_prefix(ctx, prefix)) != 0)
            return s;
        std::uint8_t computed[SRTP_TAG_LENGTH];
        if (tmmhv2_compute(ctx->auth, packet, body, computed) != 0)
            return SRTP_AUTH_FAIL;
        // Constant time: a tag is a secret until it matches.
        std::uint8_t diff = 0;
        for (int i = 0; i < SRTP_TAG_LENGTH; ++i)
            diff |= static_cast<std::uint8_t>(computed[i] ^ packet[body + static_cast<std::size_t>(i)]);
        if (diff != 0)
            return SRTP_AUTH_FAIL;
    }
    ctx->window.add(index);
    if ((ctx->flags & SRTP_SERVICE_ENCRYPT) != 0 &&
        (s = ctx->cipher.apply(packet + header, body - header)) != 0)
        return s;
    *length = body;
    return SRTP_OK;
}

} // namespace KP
