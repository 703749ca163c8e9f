#include "generator/picture_cost.h"

#include <algorithm>

#include "codecs/icc_session.h"
#include "codecs/png_decoder.h"
#include "foundation/checked_math.h"

namespace QOR {

namespace {

// Sums of products of sizes a header gave: a header may claim 2^31 x 2^31 pixels,
// whose bytes pass what 64 bits hold. Once a step passes it, the total stays
// unknown.
class CCheckedBytes {
public:
    CCheckedBytes& Add(int64_t bytes) {
        valid_ = valid_ && CheckedAdd(total_, bytes, &total_);
        return *this;
    }
    bool IsValid() const { return valid_; }
    int64_t Get() const { return total_; }

private:
    int64_t total_ = 0;
    bool valid_ = true;
};

// Bytes of width x height pixels of bits each, rows padded to 4 bytes as the
// container keeps them; -1 when that passes what 64 bits hold.
int64_t PixelBytes(int64_t width, int64_t height, int bits) {
    int64_t rowBits = 0, bytes = 0;
    if (!CheckedMultiply(width, bits, &rowBits) || !CheckedMultiply((rowBits + 31) / 32 * 4, height, &bytes)) return -1;
    return bytes;
}

}  // namespace

int64_t PictureWorkCostOf(int width, int height, int bitsPerPixel, int denominator, int turned) {
    const int64_t w = (static_cast<int64_t>(width) + denominator - 1) / denominator;
    const int64_t h = (static_cast<int64_t>(height) + denominator - 1) / denominator;
    // Two sides of at most 2^31 multiply within 64 bits.
    const int64_t pixels = w * h;
    // 32 bits and more carry an alpha channel, kept as a mask of a byte a pixel.
    const bool alpha = bitsPerPixel == 32 || bitsPerPixel == 64;
    const int colourBits = alpha ? bitsPerPixel * 3 / 4 : std::min(bitsPerPixel, 48);
    const int64_t colour = PixelBytes(w, h, colourBits), wide = PixelBytes(w, h, 24);
    if (colour < 0 || wide < 0) return kPictureTooLarge;
    CCheckedBytes loaded;
    loaded.Add(colour).Add(alpha ? pixels : 0);
    // The block averages before the filter: at most a quarter of the picture.
    const int64_t averaged = wide / 4;
    CCheckedBytes cost;
    cost.Add(loaded.Get()).Add(turned ? loaded.Get() : 0);
    if (colourBits == 24 && !alpha) {
        // Reduced straight from the loaded picture.
        cost.Add(averaged);
    } else {
        // A copy, widened to 24 bits beside it, a mask for transparent palette
        // entries, and the averages.
        cost.Add(loaded.Get()).Add(wide).Add(pixels).Add(averaged);
    }
    return loaded.IsValid() && cost.IsValid() ? cost.Get() : kPictureTooLarge;
}

int64_t PictureProbeCost(int64_t fileBytes, qorImgFormat format, int64_t pngProfileBytes) {
    const int64_t profile = format == qorImgFormatPng ? std::max(fileBytes, pngProfileBytes) : fileBytes;
    CCheckedBytes cost;
    cost.Add(fileBytes);
    for (int copy = 0; copy < 4; ++copy) cost.Add(profile);
    return cost.IsValid() ? cost.Get() : INT64_MAX;
}

int64_t PictureWorkCost(const CPictureProbe& probe) {
    if (probe.reader == CPictureProbe::kNoReader || probe.headerRefused || probe.tooLarge) return 0;
    if (probe.reader != CPictureProbe::kBuiltIn || !probe.sized) return kUnknownPictureCost;
    const int turned = probe.orientation >= 2 && probe.orientation <= 8 ? 1 : 0;
    const int denominator = probe.jpegScale != 0 ? probe.jpegScale : 1;
    const int64_t picture = PictureWorkCostOf(probe.width, probe.height, probe.bitsPerPixel, denominator, turned);
    // An embedded profile: the decoder's copy, the image's, and what LittleCMS may
    // hold while it converts the picture to sRGB.
    CCheckedBytes cost;
    cost.Add(probe.fileBytes).Add(probe.decoderBytes).Add(picture).Add(kOutputBytes);
    if (probe.profileBytes > 0)
        cost.Add(probe.profileBytes).Add(probe.profileBytes).Add(IccConversionBytes(probe.profileBytes));
    // A GIF that is copied is read whole and may be written again, laid over white.
    if (probe.format == qorImgFormatGif) cost.Add(probe.fileBytes).Add(probe.fileBytes);
    return picture != kPictureTooLarge && cost.IsValid() ? cost.Get() : kPictureTooLarge;
}

}  // namespace QOR
