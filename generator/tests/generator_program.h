// What the generator's end-to-end tests share: where the built program is, and
// one pixel of a picture as ImageMagick reads it.

#pragma once

#include <array>
#include <string>

#include "platform/tests/outside_tools.h"

namespace GeneratorTest {

inline const std::string kProgram = std::string(TINDRAVEL_BINARY_DIR) + "/bin/tindravel";

// One pixel of a picture as red, green, blue ({-1, -1, -1} when it cannot be
// read); flattened onto white first when asked (ImageMagick's answer to what a
// transparent picture looks like on white).
inline std::array<int, 3> PixelAt(const std::string& path, int x, int y, bool flatten = false) {
    const std::string raw = OutputOf("convert '" + path + "'" + (flatten ? " -background white -flatten" : "") +
                                   " -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) +
                                   " -depth 8 rgb:- 2>/dev/null");
    if (raw.size() != 3) return {-1, -1, -1};
    return {static_cast<unsigned char>(raw[0]), static_cast<unsigned char>(raw[1]),
            static_cast<unsigned char>(raw[2])};
}

}  // namespace GeneratorTest
