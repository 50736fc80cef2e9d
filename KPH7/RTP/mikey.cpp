/*
 * Agrees on SRTP keys with a peer through a MIKEY Diffie-Hellman exchange carried as base64 text.
 * The initiator calls create_request and passes the answer to decode; the responder passes the
 * request to decode and then calls create_response. Both sides run derive_keys, which turns the
 * shared secret, the CSB ID and the RAND octets into the TEK and the salt, so these members must
 * keep their values between the calls. Parsing errors are thrown as Exception and end in decode,
 * which wipes the keys and sets Failed.
 */
#include "mikey.h"

#include <mhash.h>
#include <string.h>

#include <vector>

#include "Base64.h"
#include "ESL_Assert.h"
#include "KP_Buffer.h"
#include "KP_Debug_Groups.h"

namespace
{

// RFC 3830 section 6 payload types and section 6.1 data types.
constexpr ESL_UINT8 PT_LAST = 0;
constexpr ESL_UINT8 PT_DH = 3;
constexpr ESL_UINT8 PT_T = 5;
constexpr ESL_UINT8 PT_ID = 6;
constexpr ESL_UINT8 PT_SP = 10;
constexpr ESL_UINT8 PT_RAND = 11;
constexpr ESL_UINT8 DT_DH_INIT = 4;
constexpr ESL_UINT8 DT_DH_RESP = 5;
constexpr ESL_UINT8 DT_ERROR = 6;

constexpr ESL_UINT8 MIKEY_VERSION = 1;
constexpr ESL_UINT8 TS_TYPE_NTP = 0;
constexpr ESL_UINT8 ID_TYPE_NAI = 0;
constexpr ESL_UINT8 DH_GROUP_0 = 0;
constexpr int RAND_SIZE = 16;
// The length field of an ID payload is one octet, so a buffer of this size holds every NAI that
// can be received.
constexpr int MAX_NAI = 255;
constexpr int POLICY_CAPACITY = 256;

// RFC 3830 section 4.1.3: the TEK and salting-key constants.
constexpr ESL_UINT32 TEK_CONSTANT = 0x2AD01C64;
constexpr ESL_UINT32 SALT_CONSTANT = 0x39A2C14B;

// Seconds from 1900 (NTP) to 1970 (POSIX).
constexpr ESL_UINT32 NTP_EPOCH_OFFSET = 2208988800u;

// The SRTP policy we offer, as (RFC 3830 section 6.10.1 parameter type,
// value) pairs of one octet each, the values peers expect. A peer's policy
// is skipped: the media always runs with these.
constexpr ESL_UINT8 SRTP_POLICY[][2] = {
    {0, 1}, {1, 16}, {2, 1}, {3, 94}, {4, 14}, {5, 0}, {7, 1}, {8, 1}, {10, 1}, {11, 4}, {12, 4},
};

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

ESL_String location(const char* file, int line)
{
    ESL_String text;
    text.format("(%s:%d)", base_name(file), line);
    return text;
}

// A lower-case hexadecimal text of a big integer, for the log.
std::string hex(const KP::BigInt& value)
{
    // mpz_sizeinbase counts the digits only; the 2 more are for a sign and the NUL. The text is
    // then cut at the NUL that mpz_get_str wrote.
    std::string text(mpz_sizeinbase(value.get(), 16) + 2, '\0');
    mpz_get_str(text.data(), 16, value.get());
    text.resize(strlen(text.c_str()));
    return text;
}

} // namespace

#define MIKEY_FAIL(code, ...)                                                                                     \
    do                                                                                                             \
    {                                                                                                              \
        ESL_String failure_text_;                                                                                  \
        failure_text_.format(__VA_ARGS__);                                                                         \
        throw MIKEY_SA::Exception(code, failure_text_);                                                            \
    } while (0)

// A reader that refuses to run past the received octets: every field is
// there whole or the message fails with "unexpected end of message", so no
// field keeps a value from an earlier message.
class MIKEY_SA::Reader
{
public:
    // left_ is counted beside the position of reader_ itself, so each method has to pass need()
    // exactly the octets it then consumes.
    Reader(const unsigned char* data, ESL_INT32 length) : reader_(data, length), left_(length) {}

    ESL_UINT8 u8(const char* file, int line)
    {
        ESL_UINT8 value = 0;
        need(1, file, line);
        reader_.readU8(value);
        return value;
    }
    ESL_UINT16 u16(const char* file, int line)
    {
        ESL_UINT16 value = 0;
        need(2, file, line);
        reader_.readU16(value);
        return value;
    }
    ESL_UINT32 u32(const char* file, int line)
    {
        ESL_UINT32 value = 0;
        need(4, file, line);
        reader_.readU32(value);
        return value;
    }
    void octets(void* out, ESL_INT32 n, const char* file, int line)
    {
        need(n, file, line);
        reader_.read(out, n);
    }
    void skip(ESL_INT32 n, const char* file, int line)
    {
        need(n, file, line);
        reader_.skip(n);
    }

private:
    void need(ESL_INT32 n, const char* file, int line)
    {
        if (n > left_)
            throw Exception(-2, ESL_String("unexpected end of message ") + location(file, line));
        left_ -= n;
    }

    KP::BufferReader reader_;
    ESL_INT32 left_;
};

// Macros and not functions, because __FILE__ and __LINE__ must expand at the call: the log then
// names the field at which a message ended.
#define R_U8(r) (r).u8(__FILE__, __LINE__)
#define R_U16(r) (r).u16(__FILE__, __LINE__)
#define R_U32(r) (r).u32(__FILE__, __LINE__)
#define R_OCTETS(r, out, n) (r).octets((out), (n), __FILE__, __LINE__)
#define R_SKIP(r, n) (r).skip((n), __FILE__, __LINE__)

// For microseconds below 10^6 no product or sum of the fraction exceeds 32 bits. Half a second,
// 500000, gives 2147000000 + 483642 = 2147483642, 6 short of the exact 2^31.
void ToNtpTimestamp(const KP::TimeValue& now, ESL_UINT32& seconds, ESL_UINT32& fraction)
{
    const ESL_UINT32 us = (ESL_UINT32)now.tv_usec;
    seconds = (ESL_UINT32)now.tv_sec + NTP_EPOCH_OFFSET;
    // 2^32 / 10^6 = 4294.967296 ~ 4294 + 1981 / 2048.
    fraction = us * 4294u + ((us * 1981u) >> 11);
}

MIKEY_SA::MIKEY_SA() : KLog(KP::GetDebugGroup(KP::DG_mikey)), dh_(KP::MODP_1536) {}

MIKEY_SA::~MIKEY_SA()
{
    forget_keys();
}

// Both key getters return null once the lengths are 0, and create_response refuses without
// answerable_. explicit_bzero is used because the compiler may drop a memset of memory that is not
// read again.
void MIKEY_SA::forget_keys()
{
    explicit_bzero(tek_, sizeof tek_);
    explicit_bzero(salt_, sizeof salt_);
    tek_len_ = 0;
    salt_len_ = 0;
    answerable_ = false;
}

bool MIKEY_SA::init(const char* nai)
{
    own_nai_ = nai ? nai : "";
    MIKEY_SA::reset(); // this association's own state, also under a stand-in

    return true;
}

// Starts a new association: the random CSB ID makes a late response to an earlier request fail the
// comparison in process_response. create_response must not call this, as it needs the CSB ID and
// the answerable_ mark that process_request stored.
void MIKEY_SA::reset()
{
    state_ = Idle;
    KP::RandomBytes(&csb_id_, sizeof csb_id_);
    cs_id_ = 0;
    forget_keys();
    rand_len_ = 0;
}

const char* MIKEY_SA::error_text(int code)
{
    switch (code)
    {
    case -2:
        return "Internal error";
    case -1:
        return "Invalid state";
    case 0:
        return "No Error";
    case 1:
        return "Authetication failure";
    case 2:
        return "Invalid timestamp";
    case 3:
    case 4:
        return "PRF function not supported";
    case 5:
        return "Encryption algorithm not supported";
    case 6:
        return "Hash algorithm not supported";
    case 7:
        return "DH group not supported";
    case 8:
        return "ID not supported";
    case 9:
        return "Certificate not supported";
    case 10:
        return "SP type not supported";
    case 11:
        return "SP parameters not supported";
    default:
        return "Unknown error";
    }
}

// Writes the value right-aligned with zeros in front, as mpz_export leaves out leading zeros.
// 0x1234 has 13 bits, so bytes is 2 and the two octets land at offsets 190 and 191.
void MIKEY_SA::write_padded(const KP::BigInt& value, unsigned char out[DH_VALUE_SIZE])
{
    memset(out, 0, DH_VALUE_SIZE);
    const size_t bytes = (mpz_sizeinbase(value.get(), 2) + 7) / 8;
    if (mpz_sgn(value.get()) == 0 || bytes > (size_t)DH_VALUE_SIZE)
        return; // 0, or no 1536-bit value: all zero (never a valid public value)
    size_t count = 0;
    mpz_export(out + DH_VALUE_SIZE - bytes, &count, 1, 1, 1, 0, value.get());
}

// Drops leading 32-bit words that are zero and fills up with zeros at the end. With only the top
// word zero, octets 4-191 move to 0-187 and 188-191 become zero; a zero octet within a non-zero
// word stays. mikey_prf needs this form of the TGK, while the messages carry the padded one.
void MIKEY_SA::write_word_shifted(const KP::BigInt& value, unsigned char out[DH_VALUE_SIZE])
{
    unsigned char padded[DH_VALUE_SIZE];
    write_padded(value, padded);
    int first = 0; // first octet of the most significant non-zero word
    while (first < DH_VALUE_SIZE && padded[first] == 0 && padded[first + 1] == 0 && padded[first + 2] == 0 &&
           padded[first + 3] == 0)
        first += 4;
    memset(out, 0, DH_VALUE_SIZE);
    memcpy(out, padded + first, (size_t)(DH_VALUE_SIZE - first));
    // The value may be the TGK, so the copy on the stack is wiped.
    explicit_bzero(padded, sizeof padded);
}

// Each part of a message names the type of the payload after it, hence PT_T in the header. The CSB
// ID is the initiator's in both directions: create_response sends back what process_request read.
void MIKEY_SA::write_header(KP::BufferWriter& out, ESL_UINT8 data_type, ESL_UINT32 ssrc, ESL_UINT32 roc)
{
    out.writeU8(MIKEY_VERSION).writeU8(data_type).writeU8(PT_T).writeU8(0); // V flag 0, PRF 0
    out.writeU32(csb_id_);
    // Where RFC 3830 has #CS, the CS ID map type and per CS a policy number,
    // SSRC and ROC, this header carries 0 and 1, then SSRC and ROC.
    out.writeU8(0).writeU8(1);
    out.writeU32(ssrc).writeU32(roc);
}

void MIKEY_SA::write_id(KP::BufferWriter& out, ESL_UINT8 next, const char* nai, int length)
{
    if (length > MAX_NAI)
        length = MAX_NAI;
    out.writeU8(next).writeU8(ID_TYPE_NAI).writeU8((ESL_UINT8)length);
    out.write(nai, length);
}

// The value takes its full 192 octets even with leading zeros, because the payload has no length
// field and the receiving side reads a fixed DH_VALUE_SIZE.
void MIKEY_SA::write_dh(KP::BufferWriter& out, ESL_UINT8 next, const KP::BigInt& value)
{
    unsigned char field[DH_VALUE_SIZE];
    write_padded(value, field);
    out.writeU8(next).writeU8(DH_GROUP_0);
    out.write(field, DH_VALUE_SIZE);
    out.writeU8(0); // Kv: no key validity
}

int MIKEY_SA::encode(const unsigned char* message, ESL_INT32 length, ESL_String& text, const char* caller)
{
    // Room for twice the message: the base64 text, its line feed and NUL.
    std::vector<char> out((size_t)length * 2 + 8);
    if (KP::base64_encode(message, (size_t)length, out.data(), out.size(), 16000) != 0)
    {
        state_ = Failed;
        error("MIKEY_SA::%s(): encoding error", caller);
        return -1;
    }
    text = KP::TrimRight(out.data(), "\r\n ");
    return 0;
}

// The order is T, RAND, ID, SP, DH, and process_request accepts no other. The timestamp, the RAND
// octets and the private key stay in the members until the response comes, when process_response
// compares the first and derives the keys with the others.
int MIKEY_SA::create_request(ESL_UINT32 ssrc, ESL_UINT32 roc, ESL_String& text)
{
    diag("create_request: begin");
    reset();
    KP::TimeValue now;
    KP::GetTimeOfDay(&now);
    ToNtpTimestamp(now, ts_sec_, ts_frac_);

    if (!dh_.generate_key(own_private_, own_public_))
    {
        state_ = Failed;
        error("create_request: no Diffie-Hellman key");
        return -1;
    }

    MikeyBuffer buffer(MESSAGE_CAPACITY);
    KP::BufferWriter out(buffer.data(), buffer.capacity());
    write_header(out, DT_DH_INIT, ssrc, roc);
    diag("create_request: csb_id=%d", (int)csb_id_);
    diag("create_request: ssrc=%d", (int)ssrc);
    diag("create_request: roc=%d", (int)roc);

    out.writeU8(PT_RAND).writeU8(TS_TYPE_NTP).writeU32(ts_sec_).writeU32(ts_frac_);

    rand_len_ = RAND_SIZE;
    KP::RandomBytes(rand_, RAND_SIZE);
    out.writeU8(PT_ID).writeU8((ESL_UINT8)rand_len_);
    out.write(rand_, rand_len_);

    write_id(out, PT_SP, own_nai_.c_str(), (int)own_nai_.length());

    // The parameters go to a buffer of their own first, because their total length, 11 times 3 =
    // 33 octets, precedes them in the payload.
    MikeyBuffer policy(POLICY_CAPACITY);
    KP::BufferWriter params(policy.data(), policy.capacity());
    for (const auto& p : SRTP_POLICY)
        params.writeU8(p[0]).writeU8(1).writeU8(p[1]);
    out.writeU8(PT_DH).writeU8(1).writeU8(0); // policy number 1, SRTP
    out.writeU16((ESL_UINT16)params.position());
    out.write(policy.data(), params.position());

    write_dh(out, PT_LAST, own_public_);
    diag("create_request: our_pub_exp=%s", hex(own_public_).c_str());

    if (encode(buffer.data(), out.position(), text, "create_request") != 0)
        return -1;
    state_ = RequestSent;
    diag("create_request: end");
    return 0;
}

// The keys already exist when this runs, as process_request derived them; what remains is to send
// the peer our public value. The CSB ID and the timestamp go back unchanged because the initiator
// compares both. The order T, ID, ID, DH, DH is what process_response expects.
int MIKEY_SA::create_response(ESL_UINT32 ssrc, ESL_UINT32 roc, ESL_String& text)
{
    diag("create_response: begin");
    // Only the keys of an I-message read completely can be answered: a
    // response without them would claim keys this side does not have.
    if (!answerable_)
    {
        state_ = Failed;
        error("create_response: no request to answer");
        return -1;
    }
    MikeyBuffer buffer(MESSAGE_CAPACITY);
    KP::BufferWriter out(buffer.data(), buffer.capacity());
    write_header(out, DT_DH_RESP, ssrc, roc);
    out.writeU8(PT_ID).writeU8(TS_TYPE_NTP).writeU32(ts_sec_).writeU32(ts_frac_);
    write_id(out, PT_ID, own_nai_.c_str(), (int)own_nai_.length());
    write_id(out, PT_DH, peer_nai_.data(), (int)peer_nai_.size());
    write_dh(out, PT_DH, own_public_);
    write_dh(out, PT_LAST, peer_public_);
    diag("create_response: our_pub_exp=%s", hex(own_public_).c_str());
    diag("create_response: peer_pub_exp=%s", hex(peer_public_).c_str());

    if (encode(buffer.data(), out.position(), text, "create_response") != 0)
        return -1;
    state_ = Established;
    diag("create_response: end");
    return 0;
}

// Returns -1 when the message is refused and 0 otherwise. An unknown message type also gives 0 and
// leaves state and keys as they were, so 0 alone does not mean that keys exist.
int MIKEY_SA::decode(const char* mikey_msg)
{
    try
    {
        if (!mikey_msg)
            throw Exception(-2, "no message");
        // Never more octets than characters.
        const size_t size = strlen(mikey_msg);
        std::vector<unsigned char> message(size > 0 ? size : 1);
        const int length = KP::base64_decode(mikey_msg, message.data(), message.size());
        if (length < 0)
            throw Exception(-2, "Base64: decoding error");
        if (length < 2)
            throw Exception(-2, ESL_String("unexpected end of message ") + location(__FILE__, __LINE__));
        if (message[0] != MIKEY_VERSION)
            MIKEY_FAIL(-2, "Unsupported MIKEY version of message: %d", message[0]);
        switch (message[1])
        {
        case DT_DH_INIT:
            process_request(message.data() + 2, length - 2);
            break;
        case DT_DH_RESP:
            process_response(message.data() + 2, length - 2);
            break;
        case DT_ERROR:
            throw Exception(-2, "Received Error response message");
        default:
            error("Ignore message type %d", message[1]);
            return 0;
        }
    }
    catch (const Exception& e)
    {
        error("Error=%d(%s) %s", (int)e.code(), error_text(e.code()), e.text().c_str());
        // A message refused halfway must not leave the keys of an earlier exchange readable: from
        // here on the getters return null.
        forget_keys();
        state_ = Failed;
        return -1;
    }
    return 0;
}

// A request is refused with -1 while our own waits for its response; in any other state it
// replaces what was agreed before.
void MIKEY_SA::process_request(const unsigned char* data, ESL_INT32 length)
{
    diag("process_request: begin");
    if (state_ == RequestSent)
        throw Exception(-1, location(__FILE__, __LINE__));
    // Wiped before parsing, so that an error further down leaves nothing for create_response to
    // answer with.
    forget_keys();
    Reader r(data, length);

    // HDR
    ESL_UINT8 next = R_U8(r);
    if (next != PT_T)
        MIKEY_FAIL(-2, "process_request: invalid next payload: PT_T != %d", next);
    const ESL_UINT8 prf = R_U8(r);
    if (prf != 0)
        MIKEY_FAIL(-2, "process_request: unsupported PRF: %d", prf);
    // The initiator's CSB ID replaces ours: it goes into the label of mikey_prf and into the
    // response, and has to be equal on both sides.
    csb_id_ = R_U32(r);
    R_SKIP(r, 2);
    const ESL_UINT32 ssrc = R_U32(r);
    const ESL_UINT32 roc = R_U32(r);
    diag("process_request: csb_id=%d", (int)csb_id_);
    diag("process_request: ssrc=%d", (int)ssrc);
    diag("process_request: roc=%d", (int)roc);

    // T
    next = R_U8(r);
    if (next != PT_RAND)
        MIKEY_FAIL(-2, "process_request: invalid next payload: PT_RAND != %d", next);
    R_SKIP(r, 1);
    ts_sec_ = R_U32(r);
    ts_frac_ = R_U32(r);

    // RAND
    next = R_U8(r);
    if (next != PT_ID)
        MIKEY_FAIL(-2, "process_request: invalid next payload: PT_ID != %d", next);
    // The length stays 0 until all RAND octets are read, since mikey_prf takes rand_len_ octets of
    // rand_.
    rand_len_ = 0;
    const ESL_UINT8 rand_len = R_U8(r);
    R_OCTETS(r, rand_, rand_len);
    rand_len_ = rand_len;

    // ID
    next = R_U8(r);
    if (next != PT_SP)
        MIKEY_FAIL(-2, "process_request: invalid next payload: PT_SP != %d", next);
    R_SKIP(r, 1);
    const ESL_UINT8 nai_len = R_U8(r);
    char nai[MAX_NAI];
    R_OCTETS(r, nai, nai_len);
    peer_nai_.assign(nai, nai_len);
    diag("peer nai: %s", peer_nai_.c_str());

    // SP: skipped whole; the media runs our policy whatever a peer offers.
    next = R_U8(r);
    if (next != PT_DH)
        MIKEY_FAIL(-2, "process_request: invalid next payload: PT_DH != %d", next);
    R_SKIP(r, 2);
    const ESL_UINT16 params = R_U16(r);
    R_SKIP(r, params);

    // DH
    R_SKIP(r, 2);
    unsigned char field[DH_VALUE_SIZE];
    R_OCTETS(r, field, DH_VALUE_SIZE);
    mpz_import(peer_public_.get(), DH_VALUE_SIZE, 1, 1, 1, 0, field);
    R_SKIP(r, 1);
    diag("process_request: peer_pub_exp=%s", hex(peer_public_).c_str());

    // Each request read this far gets a new key pair, so a message that breaks off earlier does
    // not cost the computation.
    if (!dh_.generate_key(own_private_, own_public_))
        throw Exception(-2, "process_request: no Diffie-Hellman key");
    diag("process_request: our_pub_exp=%s", hex(own_public_).c_str());
    if (!dh_.compute_key(peer_public_, own_private_, tgk_))
        throw Exception(-2, "process_request: invalid DH public value");
    // Has to come after csb_id_, rand_ and tgk_ are set, as all three go into the keys.
    // answerable_ follows, so it stands only for complete keys.
    derive_keys();
    answerable_ = true;
    state_ = Established;
    diag("process_request: end");
}

// Accepted only after create_request, whose private key is still in own_private_. The CSB ID and
// the timestamp tie the response to that request: a value that differs ends the exchange.
void MIKEY_SA::process_response(const unsigned char* data, ESL_INT32 length)
{
    diag("process_response: begin");
    if (state_ != RequestSent)
        throw Exception(-1, location(__FILE__, __LINE__));
    Reader r(data, length);

    // HDR
    ESL_UINT8 next = R_U8(r);
    if (next != PT_T)
        MIKEY_FAIL(-2, "process_response: invalid next payload: PT_T != %d", next);
    const ESL_UINT8 prf = R_U8(r);
    if (prf != 0)
        MIKEY_FAIL(-2, "process_response: unsupported PRF: %d", prf);
    const ESL_UINT32 csb_id = R_U32(r);
    if (csb_id != csb_id_)
        MIKEY_FAIL(-2, "process_response: invalid CSB ID: %d", (int)csb_id);
    R_SKIP(r, 2 + 4 + 4);

    // T
    next = R_U8(r);
    if (next != PT_ID)
        MIKEY_FAIL(-2, "process_response: invalid next payload: PT_ID != %d", next);
    R_SKIP(r, 1);
    const ESL_UINT32 ts_sec = R_U32(r);
    const ESL_UINT32 ts_frac = R_U32(r);
    if (ts_sec != ts_sec_ || ts_frac != ts_frac_)
        throw Exception(-2, "process_response: invalid timestamp");

    // ID of the responder
    next = R_U8(r);
    if (next != PT_ID)
        MIKEY_FAIL(-2, "process_response: invalid next payload: PT_ID != %d", next);
    R_SKIP(r, 1);
    const ESL_UINT8 nai_len = R_U8(r);
    char nai[MAX_NAI];
    R_OCTETS(r, nai, nai_len);
    peer_nai_.assign(nai, nai_len);
    diag("peer nai: %s", peer_nai_.c_str());

    // ID of the initiator, echoed: skipped.
    next = R_U8(r);
    if (next != PT_DH)
        MIKEY_FAIL(-2, "process_response: invalid next payload: PT_DH != %d", next);
    R_SKIP(r, 1);
    // The inner R_U8 reads the length octet first, and skip then passes over that many.
    R_SKIP(r, R_U8(r));

    // DH of the responder; the echoed DH of the initiator is not read.
    next = R_U8(r);
    if (next != PT_DH)
        MIKEY_FAIL(-2, "process_response: invalid next payload: PT_DH != %d", next);
    const ESL_UINT8 group = R_U8(r);
    if (group != DH_GROUP_0)
        MIKEY_FAIL(-2, "process_response: unsupported dh group: %d", group);
    unsigned char field[DH_VALUE_SIZE];
    R_OCTETS(r, field, DH_VALUE_SIZE);
    mpz_import(peer_public_.get(), DH_VALUE_SIZE, 1, 1, 1, 0, field);
    R_SKIP(r, 1);
    diag("process_response: peer_pub_exp=%s", hex(peer_public_).c_str());

    if (!dh_.compute_key(peer_public_, own_private_, tgk_))
        throw Exception(-2, "process_response: invalid DH public value");
    derive_keys();
    state_ = Established;
    diag("process_response: end");
}

// Fills out with key_len octets derived from the TGK. The constant is the only input that differs
// between the TEK and the salt, so it alone keeps them apart.
void MIKEY_SA::mikey_prf(unsigned char* out, int key_len, ESL_UINT32 constant)
{
    // result has 20 octets, the length of a SHA-1 hash, and the memcpy at the end must not read
    // beyond them.
    ESL_ASSERT_MEM(mhash_get_block_size(MHASH_SHA1) >= (unsigned)key_len);

    // Label: constant || CS ID || CSB ID || RAND.
    unsigned char label[4 + 1 + 4 + sizeof rand_];
    KP::BufferWriter w(label, (ESL_INT32)sizeof label);
    w.writeU32(constant).writeU8(cs_id_).writeU32(csb_id_);
    w.write(rand_, rand_len_);
    const ESL_INT32 label_len = w.position();
    std::string text;
    for (ESL_INT32 i = 0; i < label_len; ++i)
    {
        static const char digits[] = "0123456789abcdef";
        text += digits[label[i] >> 4];
        text += digits[label[i] & 0xF];
    }
    diag("mikey_prf: LABEL=%s", text.c_str());

    unsigned char inkey[DH_VALUE_SIZE];
    write_word_shifted(tgk_, inkey);
    // Not the P-function of RFC 3830 section 4.1.2: the label is the HMAC
    // key, the TGK's three 512-bit blocks the messages, their HMACs
    // XORed. Peers derive their keys this way.
    unsigned char result[20] = {};
    for (int i = 0; i < 3; ++i)
    {
        unsigned char mac[20];
        // The context is made anew for each block, as mhash_hmac_deinit ends it. The blocks start
        // at offsets 0, 64 and 128 of the 192 octets.
        MHASH td = mhash_hmac_init(MHASH_SHA1, label, (int)label_len, mhash_get_hash_pblock(MHASH_SHA1));
        ESL_ASSERT_MEM(td != MHASH_FAILED);
        mhash(td, inkey + 64 * i, 64);
        mhash_hmac_deinit(td, mac);
        for (int k = 0; k < 20; ++k)
            result[k] ^= mac[k];
        explicit_bzero(mac, sizeof mac);
    }
    memcpy(out, result, (size_t)key_len);
    explicit_bzero(result, sizeof result);
    explicit_bzero(inkey, sizeof inkey);
}

// Needs tgk_, csb_id_ and rand_ from the same exchange. The lengths set here make the getters
// return the keys.
void MIKEY_SA::derive_keys()
{
    tek_len_ = TEK_SIZE;
    mikey_prf(tek_, TEK_SIZE, TEK_CONSTANT);
    salt_len_ = SALT_SIZE;
    mikey_prf(salt_, SALT_SIZE, SALT_CONSTANT);
}

// Points into this object: the octets are zeroed by the next forget_keys, which for instance
// create_request, a new request or a failed message triggers, so a caller who needs the key longer
// must copy it.
const unsigned char* MIKEY_SA::get_tek() const
{
    return tek_len_ ? tek_ : nullptr;
}

const unsigned char* MIKEY_SA::get_salt() const
{
    return salt_len_ ? salt_ : nullptr;
}

int MIKEY_SA::get_tek_len() const
{
    return tek_len_;
}

int MIKEY_SA::get_salt_len() const
{
    return salt_len_;
}

// The initiator reaches Established in process_response, the responder already in process_request,
// before its response has been created.
int MIKEY_SA::get_state() const
{
    return state_;
}
