// Operations of the contract that later work builds: each reports
// Sdf_en_notImplementedError and changes nothing, so that callers compile
// and link against the final interface today.

#include "Internal.h"

using sdf::fail;

#define SDF_NOT_BUILT return fail(err, Sdf_en_notImplementedError)

Sdf_ty_retVal sdf_ivk_uaReinvite(Sdf_st_callObject*, Sdf_st_mediaParams*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaMuteCall(Sdf_st_callObject*, Sdf_ty_slist*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaMakeRegister(Sdf_st_callObject*, const Sdf_ty_s8bit*, Sdf_ty_slist*,
                                     Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_fn_uaMakeAddrSpecFromConstituents(SipAddrSpec**, const Sdf_ty_s8bit*, Sdf_ty_u16bit,
                                                    const Sdf_ty_s8bit*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaChangeRequestURI(Sdf_st_callObject*, SipAddrSpec*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaAddExtraHeaders(Sdf_st_callObject*, Sdf_st_overlapTransInfo*,
                                        Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaMoveHeaderListByCorrelation(Sdf_st_callObject*, Sdf_st_overlapTransInfo*,
                                                    const Sdf_ty_s8bit*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaFillDefaultSdpInMsgBodyList(Sdf_st_callObject*, Sdf_ty_slist*,
                                                    Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaMatchMedia(Sdf_st_callObject*, SipMessage*, Sdf_ty_slist*, SdpMessage**,
                                   Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaStoreSdpBodyAsSessionSdp(Sdf_st_callObject*, SdpMessage*,
                                                 Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaSetSdpInTransaction(Sdf_st_transaction*, SdpMessage*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaFormSdpMedia(SdpMedia**, const Sdf_ty_s8bit*, Sdf_ty_u16bit, const Sdf_ty_s8bit*,
                                     const Sdf_ty_s8bit*, Sdf_ty_slist*, Sdf_st_error* err) { SDF_NOT_BUILT; }

Sdf_ty_retVal sdf_ivk_uaGetAuthParams(Sdf_st_callObject*, Sdf_st_overlapTransInfo*, Sdf_ty_slist*,
                                      Sdf_st_error* err) { SDF_NOT_BUILT; }
void sdf_ivk_uaFreeAuthParams(Sdf_ty_pvoid) {}
Sdf_ty_retVal sdf_ivk_uaInitUacAuthInfo(Sdf_st_uacAuthInfo**, const Sdf_ty_s8bit*, const Sdf_ty_s8bit*,
                                        Sdf_st_error* err) { SDF_NOT_BUILT; }
void sdf_ivk_uaFreeUacAuthInfo(Sdf_ty_pvoid) {}
Sdf_ty_retVal sdf_ivk_uaFormRequestWithAuthorization(const Sdf_ty_s8bit*, Sdf_st_callObject*,
                                                     Sdf_st_overlapTransInfo*, Sdf_ty_slist*,
                                                     Sdf_ty_slist*, Sdf_st_error* err) { SDF_NOT_BUILT; }
