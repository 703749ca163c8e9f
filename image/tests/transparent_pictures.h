#pragma once
// Small pictures with transparency as files, made by the tests: a GIF with or
// without a transparent index, PNGs of any colour type with or without tRNS, and
// the alpha each pixel has by its format.

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/png_test_support.h"

namespace QOR::CodecTest {

// A file and the alpha its format gives each pixel (empty: opaque throughout).
struct Made {
    std::string bytes;
    std::vector<BYTE> alpha;
};

// A GIF of one frame: 8 colours, indexes at random, transparent index `transparent`
// when flagged in the frame's control block.
inline Made Gif(bool flagged, int transparent) {
    const int width = 7, height = 5;
    const std::vector<BYTE> colours = RandomBytes(3 * 8, 5);
    std::vector<BYTE> indexes = RandomBytes(width * height, 6);
    for (BYTE& i : indexes) i &= 7;
    Made made;
    made.bytes = "GIF89a" + Le16(width) + Le16(height) + "\x82" + std::string(2, '\0') +
                 std::string(colours.begin(), colours.end());
    made.bytes += std::string("\x21\xF9\x04", 3) + static_cast<char>(flagged ? 1 : 0) + Le16(0) +
                  static_cast<char>(transparent) + '\0';
    made.bytes += ',' + Le16(0) + Le16(0) + Le16(width) + Le16(height) + '\0' +
                  EncodeGifData(1, indexes, width, height, 8) + ';';
    if (flagged)
        for (BYTE i : indexes) made.alpha.push_back(i == transparent ? 0 : 255);
    return made;
}

// A PNG of colour type and depth with random samples; tRNS of paletteAlpha, or of
// the first pixel's grey level or colour with transparentColour; the alpha per
// pixel from it.
inline Made Png(int colorType, int bitDepth, const std::vector<png_byte>& paletteAlpha, bool transparentColour,
         uint32_t seed) {
    PngPicture p = RandomPngPicture(9, 6, colorType, bitDepth, seed);
    p.paletteAlpha = paletteAlpha;
    p.transparentColour = transparentColour;
    Made made{WritePng(p), {}};
    const int pixels = p.width * p.height;
    const size_t channels = static_cast<size_t>(p.Channels());
    for (int i = 0; i < pixels; ++i) {
        const int sample = p.samples[static_cast<size_t>(i) * channels];
        if (colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
            made.alpha.push_back(static_cast<BYTE>(p.samples[static_cast<size_t>(i) * 4 + 3]));
        } else if (!paletteAlpha.empty()) {
            made.alpha.push_back(static_cast<size_t>(sample) < paletteAlpha.size() ? paletteAlpha[sample] : 255);
        } else if (transparentColour) {
            const auto pixel = p.samples.begin() + static_cast<std::ptrdiff_t>(i * channels);
            made.alpha.push_back(std::equal(pixel, pixel + static_cast<std::ptrdiff_t>(channels), p.samples.begin()) ? 0 : 255);
        }
    }
    return made;
}

}  // namespace QOR::CodecTest
