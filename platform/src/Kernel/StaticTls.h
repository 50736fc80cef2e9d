#pragma once

// Private: the thread variables that every socket operation and every wait
// reads (last error, thread id, cancel event) sit in the thread's static
// TLS. With the default model of a shared library each read is a call to
// __tls_get_addr, several per socket operation on each side of a remote
// call. This library is linked by every program and so loaded at start,
// where static TLS is always there; a library loaded at run time on top of
// it takes its few bytes from the surplus the C library keeps for that.
#define QV_STATIC_TLS __attribute__((tls_model("initial-exec")))
