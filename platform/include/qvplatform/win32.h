#pragma once

// Everything the system library offers, for code written against it.

#include "qvplatform/win_types.h"
#include "qvplatform/win_errors.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_registry.h"
#include "qvplatform/win_messages.h"
#include "qvplatform/win_clipboard.h"
