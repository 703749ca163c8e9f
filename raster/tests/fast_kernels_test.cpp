// The fast kernels of the gallery road against straightforward versions written
// from their definitions: the same bytes on random pictures.

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/global_memory.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

// Bilinear resize, every step as defined: both source rows interpolated anew for
// each destination row, positions clamped, the vertical result truncated.
std::vector<BYTE> ReferenceBilinear(const std::vector<BYTE>& source, unsigned sw, unsigned sh,
                                    unsigned dw, unsigned dh, unsigned bpp) {
    std::vector<BYTE> out(static_cast<size_t>(dw) * dh * bpp);
    // The horizontal pass stays in double; rounding here would change the bytes that the final
    // truncation yields.
    std::vector<double> row0(static_cast<size_t>(dw) * bpp), row1(row0.size());
    const double columnScale = static_cast<double>(sw) / dw;
    const double rowScale = static_cast<double>(sh) / dh;
    auto horizontal = [&](unsigned sourceRow, std::vector<double>& row) {
        const BYTE* in = &source[static_cast<size_t>(sourceRow) * sw * bpp];
        for (unsigned j = 0; j < dw; ++j) {
            double x = j * columnScale;
            // Enlarging can step past the last column: from 97 to 200 columns, j = 199 gives
            // 96.515, which is clamped to 96. Then x0 and x1 are both 96 and the second weight is
            // 0.
            x = std::min(x, static_cast<double>(sw - 1));
            x = std::max(x, 0.0);
            const unsigned x0 = static_cast<unsigned>(x);
            const unsigned x1 = std::min(x0 + 1, sw - 1);
            for (unsigned c = 0; c < bpp; ++c)
                row[j * bpp + c] = in[x0 * bpp + c] * (x0 + 1 - x) + in[x1 * bpp + c] * (x - x0);
        }
    };
    for (unsigned i = 0; i < dh; ++i) {
        double y = i * rowScale;
        y = std::min(y, static_cast<double>(sh - 1));
        y = std::max(y, 0.0);
        const unsigned y0 = static_cast<unsigned>(y);
        const unsigned y1 = std::min(y0 + 1, sh - 1);
        horizontal(y0, row0);
        horizontal(y1, row1);
        // The weights add up to 1, and the cast to int drops the fraction, so 99.9 becomes 99.
        // Because the test wants equal bytes, even a tiny difference in the double arithmetic can
        // show when a value lies next to a whole number.
        for (size_t k = 0; k < row0.size(); ++k)
            out[i * row0.size() + k] =
                static_cast<BYTE>(static_cast<int>(row0[k] * (y0 + 1 - y) + row1[k] * (y - y0)));
    }
    return out;
}

TEST(FastKernels, BilinearResizeEqualsTheReference) {
    struct Size {
        unsigned sw, sh, dw, dh, bpp;
    };
    // The sizes mix shrinking, enlarging, equal size and 1, 3 and 4 bytes per pixel. From 61 to
    // 150 rows, destination rows 0, 1 and 2 all lie between source rows 0 and 1; a 1 x 1 source
    // must fill the whole result with its pixel.
    const Size sizes[] = {
        {400, 300, 60, 45, 3},  {400, 300, 8, 6, 3},   {97, 61, 200, 150, 3}, {97, 61, 97, 61, 3},
        {33, 17, 50, 9, 3},     {1, 1, 7, 5, 3},       {64, 48, 63, 47, 3},   {50, 40, 19, 77, 1},
        {50, 40, 71, 23, 4},    {7, 300, 7, 299, 3},   {300, 2, 299, 3, 3},   {640, 480, 633, 477, 3},
    };
    uint32_t seed = 1;
    for (const Size& s : sizes) {
        std::vector<BYTE> source = RandomBytes(static_cast<size_t>(s.sw) * s.sh * s.bpp, seed++);
        std::vector<BYTE> ours(static_cast<size_t>(s.dw) * s.dh * s.bpp);
        CImgUtil util;
        ASSERT_EQ(util.ResizeBilinear24(source.data(), s.sw, s.sh, ours.data(), s.dw, s.dh, s.bpp), 1);
        EXPECT_EQ(ours, ReferenceBilinear(source, s.sw, s.sh, s.dw, s.dh, s.bpp))
            << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " bpp " << s.bpp;
    }
}

TEST(FastKernels, PaletteExpansionEqualsTheReference) {
    // With 256 entries every byte is a valid index, with 255 only the value 255 falls outside, and
    // with 0 the whole result must be black.
    for (int count : {256, 255, 17, 1, 0}) {
        for (int width : {1, 3, 4, 5, 101}) {
            const int height = 7;
            std::vector<BYTE> source = RandomBytes(static_cast<size_t>(width) * height, width + count);
            std::vector<BYTE> paletteBytes = RandomBytes(1024, 99);
            // One entry is kept even for count 0, so that palette.data() points at real storage
            // while the call is still told 0.
            std::vector<RGBQUAD> palette(std::max(count, 1));
            memcpy(palette.data(), paletteBytes.data(), palette.size() * 4);
            std::vector<BYTE> expected(static_cast<size_t>(width) * height * 3, 0);
            // Indexes at or beyond count keep the zeros set above: with count 17, index 20 gives
            // 0, 0, 0.
            for (size_t i = 0; i < source.size(); ++i)
                if (source[i] < count) {
                    // RGBQUAD holds blue first, whereas the expected pixel starts with red, so the
                    // fields are copied by name.
                    expected[3 * i] = palette[source[i]].rgbRed;
                    expected[3 * i + 1] = palette[source[i]].rgbGreen;
                    expected[3 * i + 2] = palette[source[i]].rgbBlue;
                }
            CImgUtil util;
            BYTE* ours = nullptr;
            ASSERT_EQ(util.Convert8To24(source.data(), &ours, width, height, count, palette.data()), 1);
            // EXPECT rather than ASSERT lets a mismatch go on to the GlobalFree below, which
            // releases the buffer that Convert8To24 handed out through ours.
            EXPECT_EQ(std::vector<BYTE>(ours, ours + expected.size()), expected)
                << "count " << count << " width " << width;
            Platform::GlobalFree(ours);
        }
    }
}

}  // namespace
