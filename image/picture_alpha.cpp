/*
 * Works out per-pixel transparency from what the picture carries. AlphaPlaneOf takes the first
 * source that applies, and for 1- and 8-bit pictures it looks each pixel's index up in the table
 * PaletteAlphaOf fills from the image's properties. Both return false when there is nothing to
 * apply, so callers can treat the picture as opaque.
 */
#include "image/picture_alpha.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace QOR {

bool PaletteAlphaOf(const CQORImg& image, BYTE (&alpha)[256]) {
    const CNameVariantPairs& properties = image.GetProperties();
    std::fill(std::begin(alpha), std::end(alpha), BYTE{255});
    const std::string frameKey = "TRANSPARENTCOLOR" + std::to_string(image.GetFrameIndex());
    if (properties.Contains(frameKey)) {
        const qlong index = properties.Get(frameKey).GetLong();
        // The frame's own key settles the matter: with an index outside 0..255, PALETTEALPHA is
        // not tried and the table stays fully opaque.
        if (index < 0 || index > 255) return false;
        alpha[index] = 0;
        return true;
    }
    if (properties.Contains("PALETTEALPHA")) {
        const CArraySimple<unsigned char> bytes = properties.Get("PALETTEALPHA").GetBytes();
        const int count = std::min(bytes.GetSize(), 256);
        if (count <= 0) return false;
        std::copy(bytes.GetData(), bytes.GetData() + count, alpha);
        return true;
    }
    return false;
}

bool AlphaPlaneOf(const CQORImg& image, std::vector<BYTE>& alpha) {
    alpha.clear();
    const int width = image.GetWidth(), height = image.GetHeight();
    const int bits = image.GetBitsPerPixel();
    if (width <= 0 || height <= 0 || image.GetImageMemory() == nullptr) return false;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A mask of another size is passed over, and the pixels or palette decide instead.
    if (image.HasMask() && image.GetMask() != nullptr && static_cast<size_t>(image.GetMaskSize()) == pixels) {
        alpha.assign(image.GetMask(), image.GetMask() + pixels);
    } else if (bits == qorBpp32) {
        alpha.resize(pixels);
        BYTE* out = alpha.data();
        for (int y = 0; y < height; ++y) {
            const BYTE* row = image.GetLine(y);
            for (int x = 0; x < width; ++x) *out++ = row[4 * x + 3];
        }
    } else if (bits == qorBpp1 || bits == qorBpp8) {
        BYTE table[256];
        if (!PaletteAlphaOf(image, table)) return false;
        alpha.resize(pixels);
        BYTE* out = alpha.data();
        for (int y = 0; y < height; ++y) {
            const BYTE* row = image.GetLine(y);
            // At 1 bit the leftmost pixel is the highest bit: x = 10 reads row[1] shifted right by
            // 5.
            for (int x = 0; x < width; ++x) *out++ = table[bits == qorBpp8 ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1];
        }
    }
    // An empty plane passes this test too, so depths without a branch above also return false.
    if (std::all_of(alpha.begin(), alpha.end(), [](BYTE a) { return a == 255; })) alpha.clear();
    return !alpha.empty();
}

}  // namespace QOR
