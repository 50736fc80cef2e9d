#pragma once

// The log of the SIP utilities' free functions: the session manager's
// debug group "SIP".

#include "KP_Log.h"

KP::KLog& SipUtilsLog();
