#include "SRTP_Context.h"

#include <cstdio>
#include <cstring>

#include "KP_Debug_Groups.h"

namespace KP
{

const std::uint32_t SRTP_LABELS[3] = {0, 1, 2};
const std::uint32_t SRTCP_LABELS[3] = {3, 4, 5};

namespace
{

constexpr std::size_t RTCP_MIN = 12; // header word, sender SSRC and one more word
constexpr std::size_t TRAILER = 4;
constexpr std::uint32_t E_FLAG = 0x80000000u;

std::uint32_t read32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void write32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// RFC 3711 section 4.1.1 with the SRTCP index, of which the peers put only
// bits 0 to 15 into octets 12 and 13.
void srtcp_iv(const std::uint8_t* packet, std::uint32_t index, std::uint8_t iv[16])
{
    std::memset(iv, 0, 16);
    std::memcpy(iv + 4, packet + 4, 4);
    iv[12] = static_cast<std::uint8_t>(index >> 8);
    iv[13] = static_cast<std::uint8_t>(index);
}

} // namespace

SRTP_Context::SRTP_Context() : KLog(GetDebugGroup(DG_srtp)) {}

SRTP_Context::~SRTP_Context()
{
    srtp_release(ctx_);
    explicit_bzero(buffer_, sizeof buffer_);
}

void SRTP_Context::init(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                        std::uint32_t flags, const std::uint32_t labels[3])
{
    const bool encrypt = (flags & SRTP_SERVICE_ENCRYPT) != 0;
    const bool auth = (flags & SRTP_SERVICE_AUTH) != 0;
    char text[96];
    int s = srtp_alloc(&ctx_, encrypt ? SRTP_SESSION_KEY_LENGTH : 0, auth ? SRTP_AUTH_KEY_LENGTH : 0,
                       auth ? SRTP_TAG_LENGTH : 0, flags);
    if (s != 0)
    {
        std::snprintf(text, sizeof text, "SRTP_Context: srtp_alloc failed with code %d", s);
        throw SRTP_Exception(text);
    }
    s = srtp_init_aes_128_prf_ex(ctx_, master_key, master_salt, labels);
    if (s != 0)
    {
        srtp_release(ctx_);
        ctx_ = nullptr;
        std::snprintf(text, sizeof text, "SRTP_Context:  srtp_init_aes_128_prf_ex failed with code %d", s);
        throw SRTP_Exception(text);
    }
}

bool SRTP_Context::load(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                        std::size_t& out_length)
{
    if (length > MAX_PACKET)
        return false;
    std::memcpy(buffer_, packet, length);
    out = buffer_;
    out_length = length;
    return true;
}

// The first packet through an RTP context moves the replay record to just
// before its sequence number, so a stream may start anywhere.
SRTP_Encryptor::SRTP_Encryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                               std::uint32_t flags)
{
    init(master_key, master_salt, flags, SRTP_LABELS);
    first_packet_ = true;
}

int SRTP_Encryptor::protect(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                            std::size_t& out_length)
{
    if (length < 12 || !load(packet, length, out, out_length))
        return SRTP_BAD_PARAM;
    if (first_packet_)
    {
        first_packet_ = false;
        const std::uint16_t s = static_cast<std::uint16_t>(packet[2] << 8 | packet[3]);
        if (s != 0)
            ctx_->window.add(s - 1u);
    }
    return srtp_protect_rtp(ctx_, buffer_, &out_length);
}

SRTP_Decryptor::SRTP_Decryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                               std::uint32_t flags)
{
    init(master_key, master_salt, flags, SRTP_LABELS);
    first_packet_ = true;
}

int SRTP_Decryptor::unprotect(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                              std::size_t& out_length)
{
    if (length < 12 || !load(packet, length, out, out_length))
        return SRTP_BAD_PARAM;
    if (first_packet_)
    {
        first_packet_ = false;
        const std::uint16_t s = static_cast<std::uint16_t>(packet[2] << 8 | packet[3]);
        if (s != 0)
            ctx_->window.add(s - 1u);
    }
    return srtp_unprotect_rtp(ctx_, buffer_, &out_length);
}

SRTCP_Encryptor::SRTCP_Encryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                                 std::uint32_t flags)
{
    init(master_key, master_salt, flags, SRTCP_LABELS);
    index_ = 0;
}

int SRTCP_Encryptor::srtcp_protect(const std::uint8_t* packet, std::size_t length,
                                   const std::uint8_t*& out, std::size_t& out_length)
{
    if (length < RTCP_MIN || !load(packet, length, out, out_length))
        return SRTP_BAD_PARAM;
    if (index_ > LAST_INDEX)
    {
        // The next index would reuse the keystream of index - 65536.
        if (!expired_logged_)
        {
            expired_logged_ = true;
            warning("srtcp_protect: index space used up, reports are no longer sent");
        }
        return SRTP_KEY_EXPIRED;
    }
    std::uint8_t* p = buffer_;
    const std::size_t L = length;
    debug("srtcp_protect: ssrc = %u", read32(p + 4));
    const std::uint32_t index = index_ & 0x7FFFFFFFu;

    std::uint8_t iv[16];
    srtcp_iv(p, index, iv);
    int s = ctx_->cipher.set_iv(iv);
    if (s != 0)
        return s;
    debug("srtcp_protect: hdr->length = %u", unsigned{p[2]} << 8 | p[3]);
    debug("srtcp_protect: pkt_octet_len = %u", static_cast<unsigned>(L));

    write32(p + L, index);
    debug("srtcp_protect: index = %u", index);
    std::uint8_t* tag = p + L + TRAILER;
    if (ctx_->auth != nullptr)
    {
        std::memset(tag, 0, SRTP_TAG_LENGTH);
        if ((s = ctx_->cipher.apply(tag, SRTP_TAG_LENGTH)) != 0)
            return s;
    }
    if ((ctx_->flags & SRTP_SERVICE_ENCRYPT) != 0)
    {
        s = ctx_->cipher.apply(p + 8, L - 8);
        debug("srtcp_protect: enc_octet_len = %u", static_cast<unsigned>(L - 8));
        write32(p + L, index | E_FLAG);
        if (s != 0)
            return s;
    }
    if (ctx_->auth != nullptr)
    {
        if ((s = tmmhv2_compute(ctx_->auth, p, L + TRAILER, tag)) != 0)
            return s;
        out_length += SRTP_TAG_LENGTH;
    }
    out_length += TRAILER;
    debug("srtcp_protect: pkt_octet_len = %u", static_cast<unsigned>(out_length));
    ++index_;
    return SRTP_OK;
}

SRTCP_Decryptor::SRTCP_Decryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt,
                                 std::uint32_t flags)
{
    init(master_key, master_salt, flags, SRTCP_LABELS);
    index_ = 0;
}

int SRTCP_Decryptor::srtcp_unprotect(const std::uint8_t* packet, std::size_t length,
                                     const std::uint8_t*& out, std::size_t& out_length)
{
    const std::size_t tag_length = static_cast<std::size_t>(ctx_->tag_length);
    if (length < RTCP_MIN + TRAILER + tag_length || !load(packet, length, out, out_length))
        return SRTP_BAD_PARAM;
    std::uint8_t* p = buffer_;
    const std::size_t L = length;
    debug("srtcp_unprotect: pkt_octet_len = %u", static_cast<unsigned>(L));
    debug("srtcp_unprotect: ssrc = %u", read32(p + 4));
    const std::size_t trailer_at = L - TRAILER - tag_length;
    // The E flag is not looked at: the flags say what the peer did.
    const std::uint32_t index = read32(p + trailer_at) & 0x7FFFFFFFu;
    debug("srtcp_unprotect: hdr->length = %u", unsigned{p[2]} << 8 | p[3]);
    debug("srtcp_unprotect: index = %u", index);

    std::uint8_t iv[16];
    srtcp_iv(p, index, iv);
    if (ctx_->cipher.set_iv(iv) != 0)
        return SRTP_CIPHER_FAIL;
    int s;
    if (ctx_->auth != nullptr)
    {
        std::uint8_t computed[SRTP_TAG_LENGTH] = {};
        if ((s = ctx_->cipher.apply(computed, SRTP_TAG_LENGTH)) != 0)
            return s;
        if (tmmhv2_compute(ctx_->auth, p, L - SRTP_TAG_LENGTH, computed) != 0)
            return SRTP_AUTH_FAIL;
        std::uint8_t diff = 0;
        for (std::size_t i = 0; i < SRTP_TAG_LENGTH; ++i)
            diff |= static_cast<std::uint8_t>(computed[i] ^ p[L - SRTP_TAG_LENGTH + i]);
        if (diff != 0)
            return SRTP_AUTH_FAIL;
        out_length -= SRTP_TAG_LENGTH;
    }
    out_length -= TRAILER;
    index_ = index;
    if ((ctx_->flags & SRTP_SERVICE_ENCRYPT) != 0)
    {
        s = ctx_->cipher.apply(p + 8, out_length - 8);
        debug("srtcp_unprotect: enc_octet_len = %u", static_cast<unsigned>(out_length - 8));
        if (s != 0)
            return s;
    }
    return SRTP_OK;
}

} // namespace KP
