#pragma once

// Visibility of the system library's entry points; everything else in the
// build is compiled with hidden visibility.
#define QVPLATFORM_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#else
#define QV_EXTERN_C
#endif
