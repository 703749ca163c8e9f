#include "foundation/aligned_rect.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace QOR {

namespace {

// Truncation toward zero that stays defined for sizes of 0 (infinite or NaN
// ratios) and results beyond the int range.
int32_t TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// One axis before the aspect step: start and extent of the placed side.
// place 0: at the low edge, 1: centred, 2: at the high edge.
void PlaceSide(int64_t low, int64_t high, int64_t imageSize, int place, bool fill, int64_t* start, int64_t* extent) {
    if (fill) {
        *start = low;
        *extent = high - low + 1;
        return;
    }
    int64_t free = (high - low) - (imageSize - 1);
    *start = place == 0 ? low : place == 1 ? low + free / 2 : low + free;
    *extent = imageSize;
}

// Shrinks one side to newSize, keeping its place: the adjusted edge lies newSize
// away from the fixed one.
void AdjustSide(double* start, double* end, int64_t extent, double newSize, int place) {
    if (place == 0) {
        *end = *start + newSize;
    } else if (place == 2) {
        *start = *end - newSize;
    } else {
        // The half of an odd extent keeps its fraction: 800 x 600 fitted into 81
        // rows spans 10..69, not 9..70.
        *start = *start + static_cast<double>(extent) / 2 - newSize / 2;
        *end = *end - static_cast<double>(extent) / 2 + newSize / 2;
    }
}

}  // namespace

void RectInit(RECT* rect, int left, int top, int right, int bottom) {
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
}

void NormalizeRectdYUp(RECTD* rect) {
    if (rect->left > rect->right) std::swap(rect->left, rect->right);
    if (rect->bottom > rect->top) std::swap(rect->top, rect->bottom);
}

void ComputeAlignedRect(RECT* out, const RECT* bounds, const int size[2], int alignment, int keepAspect,
                        int fillWidth, int fillHeight) {
    const int w = size[0];
    const int h = size[1];
    const int column = alignment / 3;
    const int row = alignment % 3;
    int64_t x, width, y, height;
    PlaceSide(bounds->left, bounds->right, w, column, fillWidth != 0, &x, &width);
    PlaceSide(bounds->top, bounds->bottom, h, row, fillHeight != 0, &y, &height);
    double x1 = static_cast<double>(x);
    double y1 = static_cast<double>(y);
    double x2 = static_cast<double>(x + width - 1);
    double y2 = static_cast<double>(y + height - 1);
    if (keepAspect) {
        double hRatio = static_cast<double>(width) / w;
        double vRatio = static_cast<double>(height) / h;
        bool adjustHeight;
        if (fillWidth && !fillHeight) adjustHeight = true;
        else if (fillHeight && !fillWidth) adjustHeight = false;
        else adjustHeight = vRatio > hRatio;
        if (adjustHeight) AdjustSide(&y1, &y2, height, hRatio * h, row);
        else AdjustSide(&x1, &x2, width, vRatio * w, column);
    }
    out->left = TruncateToInt(x1);
    out->top = TruncateToInt(y1);
    out->right = TruncateToInt(x2);
    out->bottom = TruncateToInt(y2);
}

}  // namespace QOR
