#pragma once

// The one thing a notification servant does with a received record: move
// it into a clone (an XRPC block of its own, see XRPC_Move_Into_Clone) and
// post the clone to the client program's receiver window as the LPARAM of
// message, wParam 0. From a successful post on, the clone is the client
// program's, which frees it with the record's exported _Free_Clone.
//
// The received record is left all zero bytes, so the skeleton's free pass
// over its argument frees nothing. When the post fails (no receiver, a
// receiver that is gone, a full queue) the clone is freed here with
// free_clone, as nobody else will ever see it. An allocation failure raises
// ESL_Out_Of_Memory and posts nothing.
//
// Any thread; the servants call it on the notification channel's thread.

#include "IPC_Runtime.h"
#include "SendMessage2Main.h"

template <class T> bool Post_Clone(UINT message, T* record, void (*free_clone)(T*))
{
    T* clone = XRPC_Move_Into_Clone(record);
    if (SendMessage2Main(message, reinterpret_cast<LPARAM>(clone), 0))
        return true;
    free_clone(clone);
    return false;
}
