// Grey-level kernels: a 24-bit picture turned grey in place, and 8-bit grey levels
// from 24-, 8- and 1-bit pictures.

#include <cstring>

#include "raster/img_util.h"
#include "raster/kernel_support.h"

namespace QOR {

namespace {

// The channel products of the grey level, one table per channel: the sum of three
// table entries is the same double as the products computed per pixel.
struct GreyWeights {
    GreyWeights() {
        for (int i = 0; i < 256; ++i) {
            red[i] = 0.299 * i;
            green[i] = 0.587 * i;
            blue[i] = 0.114 * i;
        }
    }
    double red[256], green[256], blue[256];
};
const GreyWeights kGrey;

// The grey level of a 24-bit pixel: the 0.1 keeps an exact grey at its own level.
inline BYTE PixelGrey(const BYTE* p) {
    return static_cast<BYTE>(static_cast<int>(kGrey.red[p[0]] + kGrey.green[p[1]] + kGrey.blue[p[2]] + 0.1));
}

inline BYTE EntryGrey(const RGBQUAD& e) {
    return static_cast<BYTE>(static_cast<int>(kGrey.red[e.rgbRed] + kGrey.green[e.rgbGreen] + kGrey.blue[e.rgbBlue]));
}

}  // namespace

int CImgUtil::Grayscale24(BYTE* pixels, int width, int height) {
    errorText = "";
    if (pixels == nullptr || width <= 0 || height <= 0 || !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i, pixels += 3) pixels[0] = pixels[1] = pixels[2] = PixelGrey(pixels);
    return 1;
}

int CImgUtil::ToGray8From24(const BYTE* source, int width, int height, BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0 ||
        !FitsImageBuffer(SizeProduct(width, 3), height))
        return Fail(kInvalidParameter);
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, source += 3) destination[x] = PixelGrey(source);
        destination += width;
        if (!report.Row(y, height)) break;
    }
    return 1;
}

int CImgUtil::ToGray8From8(BYTE* pixels, int width, int height, int paletteCount, const RGBQUAD* palette) {
    errorText = "";
    if (pixels == nullptr || palette == nullptr || paletteCount < 256 || width <= 0 || height <= 0 ||
        !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    BYTE levels[256];
    for (int i = 0; i < 256; ++i) levels[i] = EntryGrey(palette[i]);
    CRowProgress report(*this);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixels[x] = levels[pixels[x]];
        pixels += width;
        if (!report.Row(y, height)) break;
    }
    return 1;
}

int CImgUtil::ToGray8From1(const BYTE* source, int width, int height, int paletteCount, const RGBQUAD* palette,
                           BYTE* destination) {
    errorText = "";
    if (source == nullptr || destination == nullptr || palette == nullptr || paletteCount < 2 || width <= 0 ||
        height <= 0 || !FitsImageBuffer(width, height))
        return Fail(kInvalidParameter);
    const BYTE levels[2] = {EntryGrey(palette[0]), EntryGrey(palette[1])};
    // The eight output bytes of every source byte.
    BYTE patterns[256][8];
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k) patterns[b][k] = levels[(b >> (7 - k)) & 1];
    const size_t stride = RowBytes1Bit(width);
    const int whole = width / 8;
    const int rest = width % 8;
    CRowProgress report(*this);
    for (int y = 0, quiet = 0; y < height; ++y, source += stride, destination += width) {
        for (int i = 0; i < whole; ++i) memcpy(destination + 8 * i, patterns[source[i]], 8);
        if (rest != 0) memcpy(destination + 8 * whole, patterns[source[whole]], static_cast<size_t>(rest));
        // Every twentieth row, starting with the first, goes unreported.
        if (quiet != 0 && !report.Row(y, height)) break;
        if (++quiet == 20) quiet = 0;
    }
    return 1;
}

}  // namespace QOR
