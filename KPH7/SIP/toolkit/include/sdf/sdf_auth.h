#pragma once

// Authentication (RFC 3261 22, Digest RFC 2617) of this side's requests.
//
// Digest with MD5 or MD5-sess, with qop "auth" or without qop. A challenge
// of any other scheme is refused with Sdf_en_authSchemeNotSupported and
// nothing is formed: Basic would send the password in the clear (RFC 3261
// 22.1). qop "auth-int" alone, and other algorithms, give
// Sdf_en_notSupportedError. The cnonce is 16 random octets of the kernel;
// nc counts the answers to each nonce within the call.
//
// Secrets: the password lives only in Sdf_st_uacAuthInfo and the
// Authorization lines computed from it; the toolkit never writes it to a
// trace. The engine frees the records after use.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_transaction.h"

// One challenge of a 401/407 (scheme first, then its parameters as a
// list of "name=value" texts). Counted.
typedef struct Sdf_st_authenticationParams
{
    Sdf_ty_s8bit* pScheme;
    Sdf_ty_slist slParams; // Sdf_ty_s8bit*, quotes of quoted values removed
    // SipHdrTypeWwwAuthenticate (answered with Authorization) or
    // SipHdrTypeProxyAuthenticate (Proxy-Authorization).
    en_HeaderType dHeaderType;
    Sdf_ty_u32bit dRefCount;
} Sdf_st_authenticationParams;

// Credentials for the challenges. Counted.
typedef struct Sdf_st_uacAuthInfo
{
    Sdf_ty_s8bit* pUserName;
    Sdf_ty_s8bit* pPassword;
    Sdf_ty_u32bit dRefCount;
} Sdf_st_uacAuthInfo;

// The challenges of the last response of a transaction: appends
// Sdf_st_authenticationParams* to challenges (released with
// sdf_ivk_uaFreeAuthParams).
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaGetAuthParams(Sdf_st_callObject* call,
                                                   Sdf_st_overlapTransInfo* overlap,
                                                   Sdf_ty_slist* challenges, Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeAuthParams(Sdf_ty_pvoid params);
// Copies user name and password.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaInitUacAuthInfo(Sdf_st_uacAuthInfo** info,
                                                     const Sdf_ty_s8bit* userName,
                                                     const Sdf_ty_s8bit* password,
                                                     Sdf_st_error* err);
SDF_EXTERN_C void sdf_ivk_uaFreeUacAuthInfo(Sdf_ty_pvoid info);
// Forms the request again with the Authorization or Proxy-Authorization
// headers computed from the challenges and the credentials (lists of
// Sdf_st_uacAuthInfo*, in the order of the challenges): a new CSeq, the
// same Call-ID and From tag, the headers moved into the transaction
// (sdf_ivk_uaMoveHeaderListByCorrelation) in place of formed ones of
// their type, and the transaction's body list.
SDF_EXTERN_C Sdf_ty_retVal sdf_ivk_uaFormRequestWithAuthorization(const Sdf_ty_s8bit* method,
                                                                  Sdf_st_callObject* call,
                                                                  Sdf_st_overlapTransInfo* overlap,
                                                                  Sdf_ty_slist* challenges,
                                                                  Sdf_ty_slist* credentials,
                                                                  Sdf_st_error* err);
