#pragma once
// Small JBIG streams: one whose header announces any size (one layer, the given
// planes, stripes of 128 rows) over a few bytes of coded data, and blank pages.

#include <cstdint>
#include <string>

#include "codecs/jbig_codec.h"
#include "codecs/tests/codec_test_support.h"

namespace QOR::CodecTest {

inline std::string JbigAnnouncing(uint32_t width, uint32_t height, int planes) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string bytes = {0, 0, static_cast<char>(planes), 0};
    bytes += be32(width) + be32(height) + be32(128);
    bytes += std::string{8, 0, 3, 0x1C};
    bytes += std::string(200, '\0') + "\xFF\x02";
    return bytes;
}

// A header of width x height with the given differential layers and stripes of
// stripeRows rows at the lowest resolution, then only the marker ending each
// stripe: the library decodes every stripe from no data at all.
inline std::string JbigEmptyStripes(uint32_t width, uint32_t height, int layers, uint32_t stripeRows) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string bytes = {0, static_cast<char>(layers), 1, 0};
    bytes += be32(width) + be32(height) + be32(stripeRows);
    bytes += std::string{8, 0, 3, 0x1C};
    const uint32_t lowest = ((height - 1) >> layers) + 1;
    const uint32_t stripes = (lowest + stripeRows - 1) / stripeRows * static_cast<uint32_t>(layers + 1);
    for (uint32_t i = 0; i < stripes; ++i) bytes += "\xFF\x02";
    return bytes;
}

// A white page of width x height through our encoder: a few hundred bytes.
inline std::string BlankJbig(int width, int height) {
    CQORImg image;
    image.Create(width, height, 1);
    image.GetPalette().SetWhiteBlack();
    std::string bytes;
    EncodeWith<CJBIGEncoder>(image, &bytes);
    return bytes;
}

}  // namespace QOR::CodecTest
