#pragma once
// Rectangle records of the library's interfaces: four edges, never origin and
// extent. The integer one has 32-bit signed edges. SIZE is a plain extent.

#include <cstdint>

namespace QOR::Platform {

struct RECT {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// A width and height pair (cx across, cy down).
struct SIZE {
    int32_t cx = 0;
    int32_t cy = 0;
};

// The double-precision twin of RECT.
struct RECTD {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

}  // namespace QOR::Platform
