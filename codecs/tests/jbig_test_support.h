#pragma once
// Small JBIG streams: one whose header announces any size (one layer, the given
// planes, stripes of 128 rows) over a few bytes of coded data, and blank pages.

#include <cstdint>
#include <string>

#include "codecs/jbig_codec.h"
#include "codecs/tests/codec_test_support.h"

namespace QOR::CodecTest {

// The 20-byte header of a stream of width x height with the given differential
// layers and planes and stripes of stripeRows rows at the lowest resolution,
// with MX 8, MY 0, order 3 and the given options (by default 0x1C: typical and
// deterministic prediction on, as every writer's default).
inline std::string JbigHeader(uint32_t width, uint32_t height, int layers, int planes, uint32_t stripeRows,
                              int options = 0x1C) {
    std::string bytes = {0, static_cast<char>(layers), static_cast<char>(planes), 0};
    bytes += Be32(width) + Be32(height) + Be32(stripeRows);
    bytes += std::string{8, 0, 3, static_cast<char>(options)};
    return bytes;
}

inline std::string JbigAnnouncing(uint32_t width, uint32_t height, int planes) {
    std::string bytes = JbigHeader(width, height, 0, planes, 128);
    bytes += std::string(200, '\0') + "\xFF\x02";
    return bytes;
}

// A header of width x height with the given differential layers, planes and
// options and stripes of stripeRows rows at the lowest resolution, then only the
// marker ending each stripe (SDNORM, or SDRST with reset): the library decodes
// every stripe from no data at all.
inline std::string JbigEmptyStripes(uint32_t width, uint32_t height, int layers, uint32_t stripeRows, int planes = 1,
                                    int options = 0x1C, bool reset = false) {
    std::string bytes = JbigHeader(width, height, layers, planes, stripeRows, options);
    const uint32_t lowest = ((height - 1) >> layers) + 1;
    const uint32_t stripes = (lowest + stripeRows - 1) / stripeRows * static_cast<uint32_t>(layers + 1) * static_cast<uint32_t>(planes);
    for (uint32_t i = 0; i < stripes; ++i) bytes += reset ? "\xFF\x03" : "\xFF\x02";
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
