/*
 * Joins the monotonic clock's seconds and nanoseconds into 64-bit milliseconds, then keeps the low
 * 32 bits.
 */
#include "platform/clock.h"

#include <ctime>

namespace QOR::Platform {

uint32_t GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(milliseconds);
}

}  // namespace QOR::Platform
