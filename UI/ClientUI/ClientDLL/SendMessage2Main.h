#pragma once

// The one way by which any thread of the library reaches the client
// program: a window message posted (never sent) to the receiver window
// given to UDLL_SetMessageReceiver.
//
// Any thread may call it. A failed post (no receiver set, a receiver that
// is gone, a full queue) writes one debugger line and answers false; the
// message was then not queued, so whatever lParam points to still belongs
// to the caller, who frees it.

#include "qvplatform/win_types.h"

// Note the order: lParam before wParam.
bool SendMessage2Main(UINT message, LPARAM lParam, WPARAM wParam);
