#pragma once

// Starting and closing the toolkit, its settings, and the services the
// engine supplies to it.
//
// sdf_ivk_uaInitToolkit is called once, before any other operation that
// forms, sends or times messages, from the engine's start-up thread;
// sdf_ivk_uaCloseToolkit once at shut-down after every call object is
// gone. Message decoding, SDP, lists, hash tables and init data need no
// start (tests use them without).
//
// Services: the toolkit calls them on the thread of the operation that
// needs them (forming and sending: the caller's; retransmissions and
// time-outs: the SIP timer thread, from inside the timer callback that
// StartSipTimer was given). Used from the transaction and forming
// operations onwards (sdf_transaction.h, sdf_forming.h).

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_types.h"

typedef struct Sdf_st_txnKey Sdf_st_txnKey;
typedef struct Sdf_st_txnContext Sdf_st_txnContext;

// A timer's handler, called once when it fires with the key and context
// it was started with.
typedef Sdf_ty_bool (*Sdf_ty_timerHandler)(Sdf_st_txnKey* key, Sdf_st_txnContext* context);

typedef struct Sdf_st_toolkitServices
{
    // SendToNetwork: puts one datagram on the wire; transportFlags carry
    // SDF_TRANSPORT_FLAG_UDP. 1 sent, 0 not sent (error record filled).
    Sdf_ty_retVal (*sendToNetwork)(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                                   Sdf_st_transportAddr* destination,
                                   Sdf_ty_u8bit transportFlags, Sdf_st_error* err);
    // StartSipTimer: one-shot timer of duration milliseconds. The service
    // takes a reference to key and context for the running timer and gives
    // them back when the timer fires or stops. False for a key already
    // running (nothing taken).
    Sdf_ty_bool (*startTimer)(Sdf_ty_u32bit duration, Sdf_ty_u8bit flag,
                              Sdf_ty_timerHandler handler, Sdf_st_txnContext* context,
                              Sdf_st_txnKey* key, Sdf_st_error* err);
    // StopSipTimer: stops the timer of key and hands its key and context
    // references to the caller (who gives them back); false with
    // Sdf_en_noExistError when it is not running (fired already).
    Sdf_ty_bool (*stopTimer)(Sdf_st_txnKey* key, Sdf_st_txnKey** stoppedKey,
                             Sdf_st_txnContext** stoppedContext, Sdf_st_error* err);
    // ResendToNetwork: the final time-out of a transaction after its last
    // retransmission. The service owns the event context (its pData is the
    // call's application data) and frees it with sdf_ivk_uaFreeEventContext.
    void (*resendToNetwork)(Sdf_st_eventContext* context);
    // DecodeBodyHook: may replace a body's bytes before they are parsed;
    // 0 keeps them, 1 takes *decoded / *decodedLength (a new block of the
    // toolkit's memory) instead. May be null.
    int (*decodeBodyHook)(Sdf_ty_pvoid parseContext, const Sdf_ty_s8bit* body,
                          Sdf_ty_u32bit length, Sdf_ty_s8bit** decoded,
                          Sdf_ty_u32bit* decodedLength);
} Sdf_st_toolkitServices;

// Stores the services (copied; the engine's functions must stay valid
// until close). Fails with Sdf_en_invalidParamError without sendToNetwork,
// startTimer or stopTimer, and when the toolkit runs already.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitToolkit(const Sdf_st_toolkitServices* services,
                                                 Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaCloseToolkit(void);
SDF_EXTERN_C Sdf_ty_bool sdf_ivk_uaIsToolkitRunning(void);
// The services stored (null before start and after close).
SDF_EXTERN_C const Sdf_st_toolkitServices* sdf_ivk_uaGetToolkitServices(void);

// Settings made before start. The trace level (0-7) is stored; error and
// statistics levels are refused with Sdf_en_notSupportedError: this toolkit
// keeps no traces or statistics of its own beyond the level.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetTraceLevel(Sdf_ty_u32bit level, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_u32bit sdf_ivk_uaGetTraceLevel(void);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetErrorLevel(Sdf_ty_u32bit level, Sdf_st_error* err);
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetStatsLevel(Sdf_ty_u32bit level, Sdf_st_error* err);

// How often a request is retransmitted at most before its time-out
// (the engine passes its configured counts minus one): INVITE, others.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaSetRetransCount(Sdf_ty_u32bit inviteCount,
                                                     Sdf_ty_u32bit nonInviteCount,
                                                     Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaGetRetransCount(Sdf_ty_u32bit* inviteCount,
                                            Sdf_ty_u32bit* nonInviteCount);

// The toolkit's mutex for the engine's timer service: re-entrant, because a
// timer handler that runs under the timer lock stops timers, which takes
// the same lock. Initialised before use, destroyed after the last.
typedef struct Sdf_st_mutex
{
    Sdf_ty_pvoid pImpl;
} Sdf_st_mutex;
SDF_EXTERN_C Sdf_ty_retVal sdf_fn_uaInitMutex(Sdf_st_mutex* mutex, Sdf_st_error* err);
SDF_EXTERN_C void sdf_fn_uaLockMutex(Sdf_st_mutex* mutex);
SDF_EXTERN_C void sdf_fn_uaUnlockMutex(Sdf_st_mutex* mutex);
SDF_EXTERN_C void sdf_fn_uaDestroyMutex(Sdf_st_mutex* mutex);
// Sleeps seconds and microseconds (in milliseconds); no cancellation point.
SDF_EXTERN_C void sdf_fn_uaSleep(Sdf_ty_u32bit seconds, Sdf_ty_u32bit microseconds);
