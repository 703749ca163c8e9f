/*
 * Converts sizes to and from the 7-bit groups of a WBMP header.
 */
#include "codecs/wbmp_format.h"

#include <cstdint>

namespace QOR {

bool ReadWbmpInteger(const unsigned char* data, int size, int* at, int32_t* value) {
    int64_t sum = 0;
    for (int n = 0; n < kWbmpMaxIntegerBytes && *at < size; ++n) {
        const unsigned char b = data[(*at)++];
        sum = sum << 7 | (b & 0x7F);
        // Tested after each byte, so sum stays below 2^31 before a shift and cannot overflow 64
        // bits. On failure *value is untouched, but *at has already moved.
        if (sum > INT32_MAX) return false;
        if ((b & 0x80) == 0) {
            *value = static_cast<int32_t>(sum);
            return true;
        }
    }
    return false;
}

void AppendWbmpInteger(std::string& out, int32_t value) {
    char groups[kWbmpMaxIntegerBytes];
    int count = 0;
    // Groups are collected lowest first and written in reverse: 200 gives 72 and 1, written as
    // 0x81 0x48. Negative values are written as 0.
    uint32_t rest = static_cast<uint32_t>(value < 0 ? 0 : value);
    do {
        groups[count++] = static_cast<char>(rest & 0x7F);
        rest >>= 7;
    } while (rest != 0);
    while (count > 1) out += static_cast<char>(groups[--count] | 0x80);
    out += groups[0];
}

}  // namespace QOR
