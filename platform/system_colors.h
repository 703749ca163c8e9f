#pragma once
// The colours of the desktop's display elements, as drawing code asks for them by
// index. There is no desktop theme here: the values are those of the standard
// light scheme.

#include <cstdint>

namespace QOR::Platform {

// Faces of buttons and other three-dimensional elements.
constexpr int COLOR_3DFACE = 15;

// The element's colour as 0x00BBGGRR; 0 (black) for an index not listed.
uint32_t GetSysColor(int index);

}  // namespace QOR::Platform
