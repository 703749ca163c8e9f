/*
 * Converts single rows to and from header-byte runs, keeping no state between calls; the reader
 * checks each run against the input and output left before copying it.
 */
#include "codecs/psd_packbits.h"

#include <cstring>

namespace QOR::PsdPackBits {

bool UnpackRow(const BYTE* in, int inLength, BYTE* out, int outUnits, int stride, int unitBytes, int* produced) {
    int at = 0;
    int units = 0;
    bool ok = true;
    while (at < inLength) {
        const int n = static_cast<signed char>(in[at++]);
        if (n == -128) continue;
        const int count = n >= 0 ? n + 1 : 1 - n;
        const int needed = n >= 0 ? count * unitBytes : unitBytes;
        // Both limits are tested before the copy, so a run that does not fit writes nothing and
        // units counts whole runs only.
        if (needed > inLength - at || count > outUnits - units) {
            ok = false;
            break;
        }
        for (int i = 0; i < count; ++i, ++units) {
            memcpy(out + static_cast<size_t>(units) * static_cast<size_t>(stride), in + at, static_cast<size_t>(unitBytes));
            if (n >= 0) at += unitBytes;
        }
        if (n < 0) at += unitBytes;
    }
    if (produced != nullptr) *produced = units;
    return ok;
}

std::string PackRow(const BYTE* row, int length) {
    std::string out;
    int i = 0;
    while (i < length) {
        int run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            // A run of 3 gives -2 and the longest, 128, gives -127, so the no-operation header
            // -128 is never written.
            out += static_cast<char>(1 - run);
            out += static_cast<char>(row[i]);
            i += run;
            continue;
        }
        // A literal run ends where a repeat of 3 begins.
        int literal = 0;
        // The run at i was shorter than 3, so at least one byte is taken and the outer loop moves
        // on.
        while (i + literal < length && literal < 128) {
            const int j = i + literal;
            if (j + 2 < length && row[j] == row[j + 1] && row[j] == row[j + 2]) break;
            ++literal;
        }
        out += static_cast<char>(literal - 1);
        out.append(reinterpret_cast<const char*>(row + i), static_cast<size_t>(literal));
        i += literal;
    }
    return out;
}

}  // namespace QOR::PsdPackBits
