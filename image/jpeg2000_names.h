#pragma once

#include <strings.h>

#include <cstring>

namespace QOR {

// Whether the JPEG 2000 library writes a file of this name as a raw codestream
// (named .j2k, .j2c or .jpc, in any case), which has no box for a resolution or a
// profile, rather than as a JP2 file. The library and the save rule that warns of
// what a codestream leaves out both ask this, so they never disagree.
inline bool IsJpeg2000CodestreamName(const char* fileName) {
    const char* dot = fileName != nullptr ? std::strrchr(fileName, '.') : nullptr;
    return dot != nullptr &&
           (strcasecmp(dot, ".j2k") == 0 || strcasecmp(dot, ".j2c") == 0 || strcasecmp(dot, ".jpc") == 0);
}

}  // namespace QOR
