#pragma once

// QV_SANITIZER_BUILD is 1 in a build under AddressSanitizer or
// ThreadSanitizer, whichever compiler made it: GCC says so by the
// __SANITIZE_*__ macros, clang only through __has_feature. Tests that
// bound times, dump cores or run out of descriptors ask this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SANITIZER_BUILD 1
#endif
#endif
#ifndef QV_SANITIZER_BUILD
#define QV_SANITIZER_BUILD 0
#endif
