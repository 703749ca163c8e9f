#include "generator/picture_cost.h"

#include <algorithm>

namespace QOR {

namespace {

// Bytes of width x height pixels of bits each, rows padded to 4 bytes as the
// container keeps them.
int64_t PixelBytes(int64_t width, int64_t height, int bits) { return (width * bits + 31) / 32 * 4 * height; }

}  // namespace

int64_t PictureWorkCostOf(int width, int height, int bitsPerPixel, int denominator, int turned) {
    const int64_t w = (static_cast<int64_t>(width) + denominator - 1) / denominator;
    const int64_t h = (static_cast<int64_t>(height) + denominator - 1) / denominator;
    const int64_t pixels = w * h;
    // 32 bits and more carry an alpha channel, kept as a mask of a byte a pixel.
    const bool alpha = bitsPerPixel == 32 || bitsPerPixel == 64;
    const int colourBits = alpha ? bitsPerPixel * 3 / 4 : std::min(bitsPerPixel, 48);
    const int64_t loaded = PixelBytes(w, h, colourBits) + (alpha ? pixels : 0);
    const int64_t wide = PixelBytes(w, h, 24);
    // The block averages before the filter: at most a quarter of the picture.
    const int64_t averaged = wide / 4;
    int64_t cost = loaded + (turned ? loaded : 0);
    if (colourBits == 24 && !alpha) {
        // Reduced straight from the loaded picture.
        cost += averaged;
    } else {
        // A copy, widened to 24 bits beside it, a mask for transparent palette
        // entries, and the averages.
        cost += loaded + wide + pixels + averaged;
    }
    return cost;
}

int64_t PictureWorkCost(const CPictureProbe& probe) {
    if (probe.reader == CPictureProbe::kNoReader || probe.headerRefused) return 0;
    if (probe.reader != CPictureProbe::kBuiltIn || !probe.sized) return kUnknownPictureCost;
    const int turned = probe.orientation >= 2 && probe.orientation <= 8 ? 1 : 0;
    const int denominator = probe.jpegScale != 0 ? probe.jpegScale : 1;
    return probe.fileBytes + probe.decoderBytes +
           PictureWorkCostOf(probe.width, probe.height, probe.bitsPerPixel, denominator, turned);
}

}  // namespace QOR
