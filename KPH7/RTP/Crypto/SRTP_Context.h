#pragma once

// The four protection contexts of an encrypted call, one per direction and
// protocol, built from the 16-octet master key and 14-octet master salt of
// the key exchange. Each packet is copied into the context's working buffer
// and transformed there; the caller's packet is never changed, and `out`
// stays valid until the next call on the same context. One thread at a time
// per context; contexts share nothing.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ESL_Exception.h"
#include "KP_Log.h"
#include "SRTP_Transform.h"

namespace KP
{

class SRTP_Exception : public ESL_Exception
{
public:
    explicit SRTP_Exception(const std::string& what) { set_message(ESL_String(what.c_str())); }
};

// Key derivation labels (RFC 3711 section 4.3.1): encryption key,
// authentication key, salt.
extern const std::uint32_t SRTP_LABELS[3];
extern const std::uint32_t SRTCP_LABELS[3];

class SRTP_Context : public KLog
{
public:
    // Longest packet accepted before protection; the buffer keeps room for
    // the SRTCP trailer and a tag.
    static constexpr std::size_t MAX_PACKET = 2048;
    static constexpr std::size_t BUFFER_SIZE = 2056;

    ~SRTP_Context() override;
    SRTP_Context(const SRTP_Context&) = delete;
    SRTP_Context& operator=(const SRTP_Context&) = delete;

protected:
    SRTP_Context();
    // Throws SRTP_Exception.
    void init(const std::uint8_t* master_key, const std::uint8_t* master_salt, std::uint32_t flags,
              const std::uint32_t labels[3]);
    // Copies the packet into the buffer; false (nothing copied) for one
    // longer than MAX_PACKET.
    bool load(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
              std::size_t& out_length);

    srtp_ctx_t* ctx_ = nullptr;
    std::uint8_t buffer_[BUFFER_SIZE];
};

class SRTP_Encryptor final : public SRTP_Context
{
public:
    SRTP_Encryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt, std::uint32_t flags);
    int protect(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                std::size_t& out_length);

private:
    bool first_packet_;
};

class SRTP_Decryptor final : public SRTP_Context
{
public:
    SRTP_Decryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt, std::uint32_t flags);
    int unprotect(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                  std::size_t& out_length);

private:
    bool first_packet_;
};

// SRTCP: RTCP packet (first 8 octets in clear) | E flag and 31-bit index |
// tag. Only the low 16 bits of the index enter the IV, which is why the
// encryptor stops after index 65535 (SRTP_KEY_EXPIRED) rather than repeat
// a keystream.
class SRTCP_Encryptor final : public SRTP_Context
{
public:
    static constexpr std::uint32_t LAST_INDEX = 65535;

    SRTCP_Encryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt, std::uint32_t flags);
    int srtcp_protect(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                      std::size_t& out_length);

    std::uint32_t index() const { return index_; }

private:
    std::uint32_t index_;
    bool expired_logged_ = false;
};

class SRTCP_Decryptor final : public SRTP_Context
{
public:
    SRTCP_Decryptor(const std::uint8_t* master_key, const std::uint8_t* master_salt, std::uint32_t flags);
    int srtcp_unprotect(const std::uint8_t* packet, std::size_t length, const std::uint8_t*& out,
                        std::size_t& out_length);

    std::uint32_t index() const { return index_; }

private:
    std::uint32_t index_;
};

} // namespace KP
