#pragma once
// Pictures of the drop-shadow tests: a flat 24-bit object and an 8-bit mask with
// one rectangle of 255, read back pixel by pixel.

#include <vector>

#include "imageedit/tests/image_edit_test_support.h"

namespace ImageEditTests {

struct Box {
    int left, top, width, height;
    bool Contains(int x, int y) const { return x >= left && x < left + width && y >= top && y < top + height; }
};

// width x height, every pixel the colour (red in the low byte).
inline void FillColour(IQORImageEditSp* edit, int width, int height, COLORREF colour) {
    ASSERT_EQ(edit->Create(width, height, 24), 1);
    BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
    for (int i = 0; i < width * height; ++i, p += 3) {
        p[0] = static_cast<BYTE>(colour & 0xFF);
        p[1] = static_cast<BYTE>((colour >> 8) & 0xFF);
        p[2] = static_cast<BYTE>((colour >> 16) & 0xFF);
    }
}

// An 8-bit width x height mask, 255 inside the box and 0 elsewhere.
inline void FillMask(IQORImageEditSp* edit, int width, int height, const Box& box) {
    ASSERT_EQ(edit->Create(width, height, 8), 1);
    BYTE* p = static_cast<BYTE*>(edit->GetImageMemory());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[y * width + x] = box.Contains(x, y) ? 255 : 0;
}

inline int Grey(IQORImageEditSp* edit, int x, int y) {
    return static_cast<const BYTE*>(edit->GetImageMemory())[y * edit->GetWidthBytes() + x];
}

// The pixel as a colour (red in the low byte).
inline COLORREF Colour(IQORImageEditSp* edit, int x, int y) {
    const BYTE* p = static_cast<const BYTE*>(edit->GetImageMemory()) + y * edit->GetWidthBytes() + 3 * x;
    return static_cast<COLORREF>(p[0] | (p[1] << 8) | (p[2] << 16));
}

// The box holding every non-zero value of an 8-bit image; width 0 when none.
inline Box Bounds(IQORImageEditSp* edit) {
    int left = edit->GetWidth(), top = edit->GetHeight(), right = -1, bottom = -1;
    for (int y = 0; y < edit->GetHeight(); ++y)
        for (int x = 0; x < edit->GetWidth(); ++x)
            if (Grey(edit, x, y) != 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    if (right < 0) return {0, 0, 0, 0};
    return {left, top, right - left + 1, bottom - top + 1};
}

inline bool operator==(const Box& a, const Box& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

inline std::ostream& operator<<(std::ostream& out, const Box& b) {
    return out << "(" << b.left << ", " << b.top << ", " << b.width << " x " << b.height << ")";
}

}  // namespace ImageEditTests
