#pragma once

// MIKEY_SA: the MIKEY security association of one call line, in
// Diffie-Hellman mode (RFC 3830 data types DH init and DH resp, no
// signatures). The offering side builds the I-message with
// create_request, the answering side reads it with decode (which derives
// the keys) and answers with create_response; decode of that R-message
// derives the same keys on the offering side. The messages travel as one
// base64 line in the SDP ("keymgmt-data"); the TEK (16 octets) and salt
// (14 octets) become the SRTP master key and salt.
//
// Where the layout differs from RFC 3830: the common header carries the
// two octets 0 and 1 in place of the crypto-session count and map type and
// one SSRC and ROC; an ID payload has a one-octet length; the key
// derivation is this system's (mikey_prf below), which peers compute too.
//
// Everything a peer sends is checked against what arrived: a message that
// stops early fails, nothing past its end is read. The TGK, TEK and salt
// never go to the log. The operations are virtual so that session tests
// can stand in an association of their own. One thread at a time (the
// thread driving the line's session); no lock.

#include <string>

#include "DH.h"
#include "ESL_Config.h"
#include "ESL_Exception.h"
#include "ESL_String.h"
#include "KP_Log.h"
#include "KP_Utils.h"

namespace KP
{
class BufferWriter;
}

// An owned buffer of fixed capacity for a message being written; writes
// that do not fit are cut off (BufferWriter), so writers check positions.
class MikeyBuffer final
{
public:
    explicit MikeyBuffer(ESL_INT32 capacity) : data_(new unsigned char[(size_t)capacity]()), capacity_(capacity) {}
    ~MikeyBuffer() { delete[] data_; }
    MikeyBuffer(const MikeyBuffer&) = delete;
    MikeyBuffer& operator=(const MikeyBuffer&) = delete;

    unsigned char* data() { return data_; }
    ESL_INT32 capacity() const { return capacity_; }

private:
    unsigned char* data_;
    ESL_INT32 capacity_;
};

// NTP form of a time of day: seconds since 1900 and the fraction of a
// second in units of 2^-32 (microseconds * 4294.967296, in integers).
void ToNtpTimestamp(const KP::TimeValue& now, ESL_UINT32& seconds, ESL_UINT32& fraction);

class MIKEY_SA : public KP::KLog
{
public:
    enum State
    {
        Idle = 0,
        RequestSent = 1,
        Established = 2,
        Failed = 3
    };

    // -1 wrong state, -2 every other failure.
    class Exception : public ESL_Exception
    {
    public:
        Exception(ESL_INT32 code, const ESL_String& text) : code_(code) { set_message(text); }
        ESL_INT32 code() const { return code_; }
        const ESL_String& text() const { return message(); }

    private:
        ESL_INT32 code_;
    };

    // Payload sizes and limits of the wire format.
    static constexpr int DH_VALUE_SIZE = 192; // one 1536-bit value
    static constexpr int TEK_SIZE = 16;
    static constexpr int SALT_SIZE = 14;
    static constexpr int MESSAGE_CAPACITY = 4096;

    MIKEY_SA();
    ~MIKEY_SA() override;
    MIKEY_SA(const MIKEY_SA&) = delete;
    MIKEY_SA& operator=(const MIKEY_SA&) = delete;

    // The own identity (NAI, "<device id>@<local address>"; at most 255
    // octets go on the wire), then reset. True.
    virtual bool init(const char* nai);
    // Idle, a new random CSB ID, no keys, no RAND.
    virtual void reset();
    // The I-message (with a reset first) or the R-message to the I-message
    // last read, for the SSRC and ROC of our stream, as base64 text in
    // `text`: 0, or -1 (state Failed, `text` unchanged).
    virtual int create_request(ESL_UINT32 ssrc, ESL_UINT32 roc, ESL_String& text);
    virtual int create_response(ESL_UINT32 ssrc, ESL_UINT32 roc, ESL_String& text);
    // A received base64 message: 0 when read (or of a data type that is
    // ignored), -1 when it failed (state Failed, reason logged).
    virtual int decode(const char* mikey_msg);

    // Null, and length 0, until the keys are derived.
    virtual const unsigned char* get_tek() const;
    virtual const unsigned char* get_salt() const;
    virtual int get_tek_len() const;
    virtual int get_salt_len() const;
    virtual int get_state() const;

    bool is_established() const { return get_state() == Established; }
    bool is_idle() const { return get_state() == Idle; }

    const ESL_String& own_nai() const { return own_nai_; }
    // The far end's identity as it came (may hold any octets).
    const std::string& peer_nai() const { return peer_nai_; }
    ESL_UINT32 get_csb_id() const { return csb_id_; }

    static const char* error_text(int code);

    // The two layouts of a DH value in its 192 octets: padded, the
    // big-endian number with leading zero octets (what goes on the wire);
    // word-shifted, its big-endian 32-bit words from the most significant
    // non-zero word on, zero octets after them (what the key derivation
    // takes the TGK as, on both sides, as peers compute it).
    static void write_padded(const KP::BigInt& value, unsigned char out[DH_VALUE_SIZE]);
    static void write_word_shifted(const KP::BigInt& value, unsigned char out[DH_VALUE_SIZE]);

private:
    class Reader;

    // The message after its version and data-type octets.
    void process_request(const unsigned char* data, ESL_INT32 length);
    void process_response(const unsigned char* data, ESL_INT32 length);
    // `length` (at most 20) octets for the constant, from the TGK.
    void mikey_prf(unsigned char* out, int length, ESL_UINT32 constant);
    void derive_keys();
    int encode(const unsigned char* message, ESL_INT32 length, ESL_String& text, const char* caller);
    void write_header(KP::BufferWriter& out, ESL_UINT8 data_type, ESL_UINT32 ssrc, ESL_UINT32 roc);
    void write_id(KP::BufferWriter& out, ESL_UINT8 next, const char* nai, int length);
    void write_dh(KP::BufferWriter& out, ESL_UINT8 next, const KP::BigInt& value);
    void forget_keys();

    KP::DH dh_;
    ESL_INT32 state_ = Idle;
    ESL_UINT32 csb_id_ = 0;
    ESL_UINT8 cs_id_ = 0;
    unsigned char tek_[TEK_SIZE] = {};
    ESL_INT32 tek_len_ = 0;
    unsigned char salt_[SALT_SIZE] = {};
    ESL_INT32 salt_len_ = 0;
    unsigned char rand_[256] = {};
    ESL_INT32 rand_len_ = 0;
    ESL_UINT32 ts_sec_ = 0;
    ESL_UINT32 ts_frac_ = 0;
    ESL_String own_nai_;
    std::string peer_nai_;
    KP::BigInt own_private_;
    KP::BigInt own_public_;
    KP::BigInt peer_public_;
    KP::BigInt tgk_;
    // An I-message was read completely and its keys derived: the state an
    // R-message can be built from.
    bool answerable_ = false;
};
