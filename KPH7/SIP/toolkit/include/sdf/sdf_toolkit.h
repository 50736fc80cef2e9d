#pragma once

// The whole toolkit interface. What each family header says about
// ownership and threads holds; sdf_types.h states the common rules.

#include "sdf/sdf_types.h"
#include "sdf/sdf_list.h"
#include "sdf/sdf_hash.h"
#include "sdf/sdf_message.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_body.h"
#include "sdf/sdf_sdp.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_initdata.h"
#include "sdf/sdf_lifecycle.h"
#include "sdf/sdf_transaction.h"
#include "sdf/sdf_receiving.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_auth.h"
#include "sdf/sdf_socket.h"
#include "sdf/sdf_callbacks.h"
