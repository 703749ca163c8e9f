#pragma once
// The millisecond tick count that load and save times are measured with.

#include <cstdint>

namespace QOR::Platform {

// Milliseconds since an arbitrary fixed point (a monotonic clock, so changes of
// the wall clock do not disturb it); wraps around after about 49.7 days, and the
// difference of two readings taken as uint32_t stays right across the wrap.
uint32_t GetTickCount();

}  // namespace QOR::Platform
