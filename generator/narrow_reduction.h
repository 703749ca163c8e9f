#pragma once
// The gallery's reduction of pictures of 1, 8 (palette or grey) and 16 bits without
// widening them to 24 bits whole: each row is widened through a table of the colour
// of every value a pixel can hold, laid over white, and averaged into the sharp
// reduction's box stage at once; a 1-bit picture without a mask is not widened at
// all, its boxes count set bits. A blank 11000 x 11000 page then costs its 15 MB of
// 1-bit rows and a few rows of 24 bits, not the 363 MB of its 24-bit picture.

#include "image/qor_img.h"
#include "platform/types.h"

namespace QOR {

// Whether ReduceNarrow takes a picture of image's layout: 1 bit, 8 bits of palette
// indexes or grey levels, or 16 bits.
bool IsNarrowLayout(const CQORImg& image);

// Reduces image (a layout IsNarrowLayout takes) to width x height 24-bit pixels in
// destination, as ReduceSharp does with extentX x extentY: the same bytes as
// ConvertBitDepth(24), laying the picture over white and ReduceSharp of the whole
// picture give. The picture is laid over white by its mask or, without one, by
// indexAlpha (the alpha of each of 256 palette indexes; null when opaque).
// Failures throw CTextException (the kernels' texts).
void ReduceNarrow(const CQORImg& image, const BYTE* indexAlpha, double extentX, double extentY, BYTE* destination,
                  int width, int height);

}  // namespace QOR
