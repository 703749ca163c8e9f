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

// Points and sizes, and the float twin of RECT.
struct POINT {
    int32_t x = 0;
    int32_t y = 0;
};

struct POINTF {
    float x = 0;
    float y = 0;
};

struct SIZEF {
    float cx = 0;
    float cy = 0;
};

struct RECTF {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct POINTD {
    double x = 0;
    double y = 0;
};

struct SIZED {
    double cx = 0;
    double cy = 0;
};

}  // namespace QOR::Platform
