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
