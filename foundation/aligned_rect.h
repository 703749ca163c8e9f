#pragma once
// Rectangle helpers: filling a rectangle, normalising a y-up double rectangle,
// and placing an image of a given size inside bounds.

#include "platform/rect.h"

namespace QOR {

using Platform::RECT;
using Platform::RECTD;

void RectInit(RECT* rect, int left, int top, int right, int bottom);
// Orders the edges for a y axis pointing up: left <= right, top >= bottom.
void NormalizeRectdYUp(RECTD* rect);

// Places an image of size[0] x size[1] inside bounds (edges inclusive).
// alignment 0..8: alignment / 3 picks left, centre, right; alignment % 3 top,
// middle, bottom. fillWidth / fillHeight stretch that side over the bounds;
// keepAspect then shrinks the other side (or, without a single fill flag, the
// side with the larger ratio) to the image's proportions. The shrunk edge lies
// newSize away from the fixed edge (one pixel more than the size); the caller's
// fitted sizes depend on that.
void ComputeAlignedRect(RECT* out, const RECT* bounds, const int size[2], int alignment, int keepAspect,
                        int fillWidth, int fillHeight);

}  // namespace QOR
