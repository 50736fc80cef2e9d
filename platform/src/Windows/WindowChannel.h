#pragma once

// Private: how a process reaches the windows it published from another
// process: a UNIX stream socket per process (WindowDirectory.h names it),
// one connection per request.
//
// Wire format (native byte order; both ends run on one machine):
//   request, 40 bytes: u32 magic 0x31575651 ("QVW1"), u32 kind (1 post,
//     2 send, 3 bring forward), u32 window (handle in the owning process),
//     u32 message, u64 wParam, i64 lParam, i32 show command (kind 3), u32 0
//   reply, 16 bytes: u32 magic, u32 error (0 for success, else the
//     GetLastError code of the failure), i64 result (kind 2)
// The owning process answers a post or a bring-forward request once it is
// queued or carried out, a send once the window procedure has returned. A
// requester that stops waiting closes the connection; a send not yet
// started is then withdrawn.
//
// The socket has mode 0600 in the private folder, and the listener still
// checks every peer's user (SO_PEERCRED) and closes connections of any
// other user unread; the requester checks in turn that the socket belongs
// to the expected process of its own user.

#include "qvplatform/win_messages.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qvwindow
{

enum class RequestKind : uint32_t
{
    post = 1,
    send = 2,
    bring_forward = 3,
};

struct WireRequest
{
    uint32_t magic;
    uint32_t kind;
    uint32_t window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    int32_t show_command;
    uint32_t reserved;
};
static_assert(sizeof(WireRequest) == 40);

struct WireReply
{
    uint32_t magic;
    uint32_t error;
    int64_t result;
};
static_assert(sizeof(WireReply) == 16);

constexpr uint32_t k_wire_magic = 0x31575651u;

// Whether a peer of the given user may talk to a process of own_user.
// Exported for the library's own tests only.
QVPLATFORM_API bool peer_allowed(uid_t peer_user, uid_t own_user);

// The requester's side. Connects to the socket of process pid, sends the
// request and waits for the reply until timeout_ms passes (INFINITE: no
// limit). While waiting for a send (and not with SMTO_BLOCK in flags) the
// calling thread handles messages sent to it, as a local send does. False
// with the last error set: ERROR_INVALID_WINDOW_HANDLE (the process or its
// window is gone), ERROR_TIMEOUT, ERROR_ACCESS_DENIED (the socket is not
// the expected process's), or the error the owning process answered.
bool request_remote(const std::string& socket_path, int32_t pid, const WireRequest& request, UINT flags,
                    DWORD timeout_ms, LRESULT* result);

// The owner's side: starts the listening thread on the socket path once
// per process (later calls do nothing). False when the socket cannot be
// made; the process's windows are then not reachable from others.
bool start_listener(const std::string& socket_path);

// Carries out a bring-forward request for one of this process's windows
// through the installed handler (Foreground.cpp). False with the last
// error set when there is none or the window is not top-level.
bool carry_out_bring_forward(HWND window, int show_command);

} // namespace qvwindow
