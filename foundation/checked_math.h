#pragma once
// Arithmetic on sizes taken from files and callers: a result that passes what
// int64_t holds is reported instead of wrapping (which would be undefined).

#include <cstdint>

namespace QOR {

// *result = a * b; false (and *result unspecified) when that passes int64_t.
inline bool CheckedMultiply(int64_t a, int64_t b, int64_t* result) { return !__builtin_mul_overflow(a, b, result); }

// *result = a + b; false (and *result unspecified) when that passes int64_t.
inline bool CheckedAdd(int64_t a, int64_t b, int64_t* result) { return !__builtin_add_overflow(a, b, result); }

}  // namespace QOR
