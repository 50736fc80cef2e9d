#pragma once

// Basic types of the SIP toolkit: results, the error record with its codes,
// options of decoding and sending, call states, and the toolkit's memory.
//
// The toolkit is a C interface over our own SIP message model (parsed with
// osipparser2, which no public header names). It has no thread of its own:
// every operation runs on its caller's thread, and every callback of
// sdf_callbacks.h runs on the thread of the operation that triggers it.
//
// Ownership, the same everywhere in the toolkit:
// - Objects marked "counted" carry a reference count. Init* and Get* that
//   hand out such an object give the caller one reference; the matching
//   Free* gives it back and destroys the object with its last reference.
//   Reference operations are thread-safe.
// - "Borrowed" results point into an object the caller already holds and
//   stay valid only while that object lives and is not changed.
// - Texts marked "new" are allocated with sdf_memget and freed by the caller
//   with sdf_memfree.
// - A failed operation gives nothing and takes nothing: out arguments are
//   left alone, references the caller passed stay the caller's.
// - Changing a counted object's contents is not synchronised by the object
//   (except for reference counts): a call object's parts are changed only
//   while holding the call object's lock, or by the only holder.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define SDF_EXTERN_C extern "C"
#else
#define SDF_EXTERN_C
#endif

typedef char Sdf_ty_s8bit;
typedef uint8_t Sdf_ty_u8bit;
typedef uint16_t Sdf_ty_u16bit;
typedef int32_t Sdf_ty_s32bit;
typedef uint32_t Sdf_ty_u32bit;
typedef void* Sdf_ty_pvoid;
typedef int Sdf_ty_socketId;

typedef enum
{
    Sdf_co_false = 0,
    Sdf_co_true = 1
} Sdf_ty_bool;

// Result of most operations: 1 success, 0 failure with the reason in the
// error record.
typedef enum
{
    Sdf_co_fail = 0,
    Sdf_co_success = 1
} Sdf_ty_retVal;

// Error codes of the error record. The numbers the engine compares are
// fixed; the others are this toolkit's own.
typedef enum
{
    Sdf_en_noMemoryError = 2002,         // an allocation failed
    Sdf_en_noExistError = 2012,          // the element, part or timer is not there
    Sdf_en_noUaError = 2016,             // no error
    Sdf_en_notSipUrlError = 2023,        // a URL in From or Contact that is not sip: or sips:
    Sdf_en_mediaMatchFailed = 2039,      // offered media match none of the profile's
    Sdf_en_methodNotAllowed = 2044,      // method not supported; a 405 is formed
    Sdf_en_unsupportedExtension = 2045,  // a Require option not supported; a 420 is formed
    Sdf_en_viaTransportMismatch = 2065,  // topmost Via names another transport than arrival
    Sdf_en_cseqOutOfRange = 2066,        // CSeq number of a new request above 2^31 - 1
    Sdf_en_invalidParamError = 2101,     // a null or out-of-range argument
    Sdf_en_parserError = 2102,           // malformed text
    Sdf_en_hashFullError = 2103,         // the table holds its maximum of elements
    Sdf_en_duplicateKeyError = 2104,     // the key is in the table already
    Sdf_en_notSupportedError = 2105,     // this toolkit does not offer the setting or form
    Sdf_en_notImplementedError = 2106,   // declared operation not built yet
    Sdf_en_entropyError = 2107,          // no random octets for an identifier
    Sdf_en_socketError = 2108,           // a socket call failed (stkErrCode: Winsock code)
    Sdf_en_transactionBusy = 2109,       // the previous transaction is not completed
    Sdf_en_authSchemeNotSupported = 2110 // a challenge of a scheme other than Digest
} Sdf_ty_errorCode;

// The error record handed to every operation and callback; its first field
// is the toolkit error code.
typedef struct Sdf_st_error
{
    Sdf_ty_errorCode errCode;
    Sdf_ty_s32bit stkErrCode; // the parser's own code where it gave one, else 0
} Sdf_st_error;

// Options of sdf_ivk_uaDecodeMessage (0x20 is what the engine passes) and
// of sdf_ivk_uaSendCallToPeer / sip_formMessage (0x41).
typedef Sdf_ty_u32bit Sdf_ty_options;
#define SDF_OPT_FULLFORM 0x01u       // header names in full (no compact forms)
#define SDF_OPT_NOTIMERHANDLING 0x20u // decoding leaves retransmission timers alone
#define SDF_OPT_CLEN 0x40u           // Content-Length computed from the bodies

// States of a call object (its common info's dCallState). The engine sets
// Sdf_en_idle before resending, Sdf_en_callEstablished before a new
// transaction on a subscription, Sdf_en_finalFailureReceived before an ACK.
typedef enum
{
    Sdf_en_idle = 1,
    Sdf_en_inviteSent = 2,
    Sdf_en_inviteReceived = 3,
    Sdf_en_provisionalRespSent = 4,
    Sdf_en_provisionalRespReceived = 5,
    Sdf_en_finalSuccessSent = 6,
    Sdf_en_finalSuccessReceived = 7,
    Sdf_en_callEstablished = 8,
    Sdf_en_finalFailureSent = 9,
    Sdf_en_finalFailureReceived = 10,
    Sdf_en_reInviteSent = 11,
    Sdf_en_reInviteReceived = 12,
    Sdf_en_byeSent = 13,
    Sdf_en_byeReceived = 14,
    Sdf_en_callTerminated = 15
} Sdf_ty_state;

// Transports of transport info and event contexts.
typedef enum
{
    Sdf_en_protoUdp = 0,
    Sdf_en_protoTcp = 1
} Sdf_ty_protocol;

// The transport flag the network-send service receives: 2 marks UDP.
#define SDF_TRANSPORT_FLAG_UDP 0x02u
#define SDF_TRANSPORT_FLAG_TCP 0x04u

// The toolkit's memory: allocations of texts and records handed across the
// interface. sdf_memget clears the block; sdf_memfree ignores null.
SDF_EXTERN_C void* sdf_memget(size_t size);
SDF_EXTERN_C void sdf_memfree(void* block);
// A new copy of a zero-terminated text; null gives null.
SDF_EXTERN_C Sdf_ty_s8bit* sdf_strdup(const Sdf_ty_s8bit* text);
