#pragma once

// Fixed-size types and atomic helpers of the foundation library.

#include <stdint.h>

typedef uint8_t ESL_UINT8;
typedef int8_t ESL_INT8;
typedef uint16_t ESL_UINT16;
typedef int16_t ESL_INT16;
typedef uint32_t ESL_UINT32;
typedef int32_t ESL_INT32;
typedef uint64_t ESL_UINT64;
typedef int64_t ESL_INT64;

// printf-style format checking for entry points whose format the compiler
// understands (fmt and first are 1-based argument positions; count `this`).
#define ESL_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))

// Locked operations on 32-bit words, full barriers as on the original.
inline ESL_INT32 ESL_Atomic_Increment(volatile ESL_INT32* p)
{
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline ESL_INT32 ESL_Atomic_Decrement(volatile ESL_INT32* p)
{
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline ESL_UINT32 ESL_Atomic_Increment(volatile ESL_UINT32* p)
{
    return __atomic_add_fetch(p, 1u, __ATOMIC_SEQ_CST);
}
inline ESL_UINT32 ESL_Atomic_Decrement(volatile ESL_UINT32* p)
{
    return __atomic_sub_fetch(p, 1u, __ATOMIC_SEQ_CST);
}
template <class T> inline T* ESL_Atomic_Read(T* const volatile* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
inline ESL_UINT32 ESL_Atomic_Read(const volatile ESL_UINT32* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
inline ESL_INT32 ESL_Atomic_Read(const volatile ESL_INT32* p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T> inline T ESL_Atomic_Exchange(T volatile* p, T value)
{
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
