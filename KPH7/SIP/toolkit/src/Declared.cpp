// Operations of the contract that later work builds: each reports
// Sdf_en_notImplementedError and changes nothing, so that callers compile
// and link against the final interface today.

#include "Internal.h"

using sdf::fail;

#define SDF_NOT_BUILT return fail(err, Sdf_en_notImplementedError)

Sdf_ty_retVal sdf_ivk_uaReinvite(Sdf_st_callObject*, Sdf_st_mediaParams*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaMuteCall(Sdf_st_callObject*, Sdf_ty_slist*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaFillDefaultSdpInMsgBodyList(Sdf_st_callObject*, Sdf_ty_slist*,
                                                    Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaMatchMedia(Sdf_st_callObject*, SipMessage*, Sdf_ty_slist*, SdpMessage**,
                                   Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaStoreSdpBodyAsSessionSdp(Sdf_st_callObject*, SdpMessage*,
                                                 Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaSetSdpInTransaction(Sdf_st_transaction*, SdpMessage*, Sdf_st_error* err) { SDF_NOT_BUILT; }
Sdf_ty_retVal sdf_ivk_uaFormSdpMedia(SdpMedia**, const Sdf_ty_s8bit*, Sdf_ty_u16bit, const Sdf_ty_s8bit*,
                                     const Sdf_ty_s8bit*, Sdf_ty_slist*, Sdf_st_error* err) { SDF_NOT_BUILT; }

