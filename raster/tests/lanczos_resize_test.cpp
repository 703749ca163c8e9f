// The Lanczos-3 resampling against a straightforward double-precision version and
// against ImageMagick's Lanczos resize; constant pictures, pixel-centre alignment
// and the sharp reduction's box stage.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text_exception.h"
#include "raster/img_util.h"
#include "raster/lanczos_resize.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

double Sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// The weights of one side as the definition gives them: per destination pixel, a
// weight for every source pixel (taps beyond the borders left out), summing to 1.
std::vector<std::vector<double>> ReferenceWeights(int sourceSize, double extent, int destinationSize) {
    const double ratio = extent / destinationSize, stretch = std::max(1.0, ratio);
    std::vector<std::vector<double>> weights(destinationSize, std::vector<double>(sourceSize, 0.0));
    for (int i = 0; i < destinationSize; ++i) {
        const double centre = (i + 0.5) * ratio - 0.5;  // in source pixel indexes
        double sum = 0;
        for (int j = static_cast<int>(centre - 3 * stretch) - 1; j <= static_cast<int>(centre + 3 * stretch) + 1; ++j) {
            const double t = (j - centre) / stretch;
            if (std::fabs(t) >= 3 || j < 0 || j >= sourceSize) continue;
            const double w = Sinc(t) * Sinc(t / 3);
            weights[i][j] += w;
            sum += w;
        }
        for (double& w : weights[i]) w /= sum;
    }
    return weights;
}

// Every destination value summed over every source pixel in double precision.
std::vector<BYTE> ReferenceResize(const std::vector<BYTE>& source, int sw, int sh, int bpp, int dw, int dh,
                                  double ex = 0, double ey = 0) {
    const auto wx = ReferenceWeights(sw, ex == 0 ? sw : ex, dw), wy = ReferenceWeights(sh, ey == 0 ? sh : ey, dh);
    std::vector<BYTE> out(static_cast<size_t>(dw) * dh * bpp);
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < bpp; ++c) {
                double v = 0;
                for (int j = 0; j < sh; ++j) {
                    if (wy[y][j] == 0) continue;
                    for (int i = 0; i < sw; ++i)
                        v += wy[y][j] * wx[x][i] * source[(static_cast<size_t>(j) * sw + i) * bpp + c];
                }
                out[(static_cast<size_t>(y) * dw + x) * bpp + c] =
                    static_cast<BYTE>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
            }
    return out;
}

std::vector<BYTE> Resize(const std::vector<BYTE>& source, int sw, int sh, int bpp, int dw, int dh, double ex = 0,
                         double ey = 0) {
    std::vector<BYTE> out(static_cast<size_t>(dw) * dh * bpp, 0xCD);
    ResizeLanczos3(source.data(), sw, sh, bpp, out.data(), dw, dh, ex, ey);
    return out;
}

// A picture of smooth shapes and some noise, as a photo has them.
std::vector<BYTE> PhotoLike(int width, int height, int bpp, uint32_t seed) {
    std::vector<BYTE> noise = RandomBytes(static_cast<size_t>(width) * height * bpp, seed);
    std::vector<BYTE> out(noise.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bpp; ++c) {
                const size_t k = (static_cast<size_t>(y) * width + x) * bpp + c;
                const double v = 128 + 90 * std::sin(x * 0.07 * (c + 1) + y * 0.05) * std::cos(y * 0.031 * (c + 2)) +
                                 (noise[k] - 128) * 0.15;
                out[k] = static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
            }
    return out;
}

}  // namespace

// Reductions, enlargements and mixed cases, 1 to 4 bytes per pixel, partial extents:
// single-precision sums may differ from the exact value in the last rounding only.
TEST(LanczosResize, EqualsTheDoublePrecisionDefinition) {
    struct Case {
        int sw, sh, bpp, dw, dh;
        double ex, ey;
    };
    const Case cases[] = {
        {97, 61, 3, 40, 25, 0, 0},   {60, 40, 3, 59, 39, 0, 0},  {33, 17, 1, 80, 50, 0, 0},  {50, 40, 4, 17, 40, 0, 0},
        {41, 29, 2, 41, 29, 0, 0},   {7, 300, 3, 3, 31, 0, 0},   {300, 2, 3, 31, 1, 0, 0},   {1, 1, 3, 3, 2, 0, 0},
        {84, 63, 3, 80, 60, 83.3, 62.5}, {120, 90, 3, 7, 5, 0, 0},
    };
    uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " bpp " << c.bpp << " to " << c.dw << "x" << c.dh);
        const std::vector<BYTE> source = RandomBytes(static_cast<size_t>(c.sw) * c.sh * c.bpp, seed++);
        const std::vector<BYTE> expected = ReferenceResize(source, c.sw, c.sh, c.bpp, c.dw, c.dh, c.ex, c.ey);
        const std::vector<BYTE> ours = Resize(source, c.sw, c.sh, c.bpp, c.dw, c.dh, c.ex, c.ey);
        size_t off = 0;
        for (size_t k = 0; k < ours.size(); ++k) {
            ASSERT_LE(std::abs(ours[k] - expected[k]), 1) << "at byte " << k;
            off += ours[k] != expected[k];
        }
        EXPECT_LE(off * 100, ours.size()) << off << " values off by one";
    }
}

TEST(LanczosResize, AConstantPictureStaysConstant) {
    for (auto [sw, sh, dw, dh] : {std::array{640, 480, 80, 60}, std::array{100, 7, 600, 1}, std::array{5, 5, 17, 3},
                                  std::array{1, 1, 1, 1}, std::array{2000, 10, 80, 1}}) {
        for (BYTE value : {BYTE{0}, BYTE{1}, BYTE{127}, BYTE{254}, BYTE{255}}) {
            const std::vector<BYTE> source(static_cast<size_t>(sw) * sh * 3, value);
            std::vector<BYTE> out(static_cast<size_t>(dw) * dh * 3, 0xCD);
            ReduceSharp(source.data(), sw, sh, 3, out.data(), dw, dh);
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](BYTE b) { return b == value; }))
                << sw << "x" << sh << " to " << dw << "x" << dh << " of " << int(value);
        }
    }
}

// A ramp v = 4x + 2 halved: destination pixel i stands for source pixels 2i and
// 2i + 1, whose centre 2i + 0.5 has the value 8i + 4. A half-pixel shift would be
// off by 2 or 4. Away from the borders a symmetric filter keeps a ramp exactly.
// Mirroring the source mirrors the result: neither side is favoured.
TEST(LanczosResize, PixelCentresAreAligned) {
    const int sw = 64, dw = 32;
    std::vector<BYTE> ramp(sw);
    for (int x = 0; x < sw; ++x) ramp[x] = static_cast<BYTE>(4 * x + 2);
    const std::vector<BYTE> out = Resize(ramp, sw, 1, 1, dw, 1);
    for (int i = 4; i < dw - 4; ++i) EXPECT_NEAR(out[i], 8 * i + 4, 1) << "at " << i;

    // A reduction by 19.2 through the box stage: factor 3, then 19.2 / 3.
    const int bw = 250, bh = 2, rw = 13;
    std::vector<BYTE> wide(static_cast<size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) wide[y * bw + x] = static_cast<BYTE>(x + 5);
    std::vector<BYTE> reduced(rw * 1);
    ReduceSharp(wide.data(), bw, bh, 1, reduced.data(), rw, 1);
    for (int i = 3; i < rw - 3; ++i) EXPECT_NEAR(reduced[i], (i + 0.5) * bw / rw - 0.5 + 5, 1) << "at " << i;

    const int w = 90, h = 70;
    const std::vector<BYTE> photo = PhotoLike(w, h, 3, 5);
    std::vector<BYTE> mirrored(photo.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) mirrored[(y * w + (w - 1 - x)) * 3 + c] = photo[(y * w + x) * 3 + c];
    const int ow = 37, oh = 29;
    std::vector<BYTE> a(ow * oh * 3), b(ow * oh * 3);
    ReduceSharp(photo.data(), w, h, 3, a.data(), ow, oh);
    ReduceSharp(mirrored.data(), w, h, 3, b.data(), ow, oh);
    int worst = 0;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(a[(y * ow + x) * 3 + c] - b[(y * ow + (ow - 1 - x)) * 3 + c]));
    EXPECT_LE(worst, 1);
}

// The sharp reduction is the area average by floor(source / (6 x destination))
// followed by the resampling over the part of a pixel the last block stands for;
// one-pixel stripes and checks, which no smaller picture can hold, become an even
// grey; only the outermost two pixels, whose filter loses taps beyond the border,
// stray (as ImageMagick's do: 109 and 131 for the stripes).
TEST(LanczosResize, ReduceSharpAveragesWholeBlocksFirst) {
    const int sw = 1800, sh = 1060, dw = 60, dh = 40;  // factors 5 and 4, extents 360 and 265
    const std::vector<BYTE> source = PhotoLike(sw, sh, 3, 9);
    const int bw = (sw + 4) / 5, bh = (sh + 3) / 4;
    std::vector<BYTE> boxed(static_cast<size_t>(bw) * bh * 3);
    CImgUtil util;
    ASSERT_EQ(util.ReduceByArea(source.data(), sw, sh, 3, 5, 4, boxed.data()), 1);
    const std::vector<BYTE> expected = Resize(boxed, bw, bh, 3, dw, dh, sw / 5.0, sh / 4.0);
    std::vector<BYTE> ours(expected.size());
    ReduceSharp(source.data(), sw, sh, 3, ours.data(), dw, dh);
    EXPECT_EQ(ours, expected);

    for (int pattern = 0; pattern < 3; ++pattern) {
        const int w = 1440, h = 960;
        std::vector<BYTE> fine(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) fine[y * w + x] = ((pattern == 0 ? x : pattern == 1 ? y : x + y) & 1) ? 255 : 0;
        for (auto [ow, oh] : {std::pair{600, 400}, std::pair{80, 53}}) {
            std::vector<BYTE> out(static_cast<size_t>(ow) * oh);
            ReduceSharp(fine.data(), w, h, 1, out.data(), ow, oh);
            int low = 255, high = 0, outerLow = 255, outerHigh = 0;
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    const int v = out[static_cast<size_t>(y) * ow + x];
                    const bool outer = x < 2 || y < 2 || x >= ow - 2 || y >= oh - 2;
                    (outer ? outerLow : low) = std::min(outer ? outerLow : low, v);
                    (outer ? outerHigh : high) = std::max(outer ? outerHigh : high, v);
                }
            EXPECT_GE(low, 125) << pattern << " at " << ow;
            EXPECT_LE(high, 130) << pattern << " at " << ow;
            EXPECT_GE(outerLow, 105) << pattern << " at " << ow;
            EXPECT_LE(outerHigh, 150) << pattern << " at " << ow;
        }
    }
}

// The reductions made a row at a time (from rows, from 1-bit rows) and from the
// whole source give the bytes of the two steps done whole: the box average by
// floor(extent / (6 x destination)) held whole, then the filter. Boxes on both
// sides, on one, none, a side that grows, and outputs of one row or column.
TEST(LanczosResize, RowByRowReductionsGiveTheBytesOfTheWholeSteps) {
    struct Case {
        int sw, sh, bpp, dw, dh;
    };
    const Case cases[] = {
        {1200, 900, 3, 40, 30}, {1203, 611, 3, 80, 41}, {1203, 80, 3, 50, 40}, {300, 200, 3, 120, 90},
        {2000, 10, 3, 80, 20},  {97, 1500, 1, 9, 20},   {640, 480, 4, 600, 1}, {5, 700, 2, 1, 30},
        {1, 1, 3, 1, 1},
    };
    uint32_t seed = 41;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " bpp " << c.bpp << " to " << c.dw << "x" << c.dh);
        const size_t bitRowBytes = (static_cast<size_t>(c.sw) + 7) / 8;
        const std::vector<BYTE> bits = RandomBytes(bitRowBytes * c.sh, seed++);
        const std::vector<BYTE> colours = RandomBytes(2 * c.bpp, seed++);
        const std::vector<BYTE> source = WidenBits(bits, c.sw, c.sh, colours.data(), c.bpp);
        const int fx = std::max(1, c.sw / (6 * c.dw)), fy = std::max(1, c.sh / (6 * c.dh));
        std::vector<BYTE> expected;
        if (fx == 1 && fy == 1) {
            expected = Resize(source, c.sw, c.sh, c.bpp, c.dw, c.dh);
        } else {
            const int bw = (c.sw + fx - 1) / fx, bh = (c.sh + fy - 1) / fy;
            std::vector<BYTE> boxed(static_cast<size_t>(bw) * bh * c.bpp);
            CImgUtil util;
            ASSERT_EQ(util.ReduceByArea(source.data(), c.sw, c.sh, c.bpp, fx, fy, boxed.data()), 1);
            expected = Resize(boxed, bw, bh, c.bpp, c.dw, c.dh, std::min<double>(bw, double(c.sw) / fx),
                              std::min<double>(bh, double(c.sh) / fy));
        }
        const size_t rowBytes = static_cast<size_t>(c.sw) * c.bpp;
        std::vector<BYTE> whole(expected.size()), rows(expected.size()), fromBits(expected.size());
        ReduceSharp(source.data(), c.sw, c.sh, c.bpp, whole.data(), c.dw, c.dh);
        int next = 0;
        ReduceSharpFromRows(
            [&](int y, BYTE* row) {
                ASSERT_EQ(y, next++);
                std::copy_n(source.data() + y * rowBytes, rowBytes, row);
            },
            c.sw, c.sh, c.bpp, rows.data(), c.dw, c.dh);
        next = 0;
        ReduceSharpFromBits(
            [&](int y) {
                EXPECT_EQ(y, next++);
                return bits.data() + y * bitRowBytes;
            },
            c.sw, c.sh, colours.data(), c.bpp, fromBits.data(), c.dw, c.dh);
        EXPECT_EQ(whole, expected);
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(fromBits, expected);
    }
}

// ImageMagick's Lanczos filter (the same windowed sinc, stretched on reduction, the
// taps beyond the borders left out) as the outside reference, borders included.
TEST(LanczosResize, MatchesImageMagicksLanczos) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    PortableMap in{'6', 301, 203, PhotoLike(301, 203, 3, 21)};
    ASSERT_TRUE(WritePortableMap(folder.File("in.ppm"), in));
    for (auto [dw, dh] : {std::pair{120, 81}, std::pair{80, 54}, std::pair{290, 196}, std::pair{400, 270}}) {
        SCOPED_TRACE(testing::Message() << dw << "x" << dh);
        const std::string out = folder.File("out.ppm");
        ASSERT_TRUE(RunCommand("convert " + folder.File("in.ppm") + " -filter Lanczos -resize " + std::to_string(dw) +
                               "x" + std::to_string(dh) + "! -depth 8 " + out));
        PortableMap theirs;
        ASSERT_TRUE(ReadPortableMap(out, &theirs));
        const std::vector<BYTE> ours = Resize(in.pixels, in.width, in.height, 3, dw, dh);
        ASSERT_EQ(theirs.pixels.size(), ours.size());
        int worst = 0;
        for (size_t k = 0; k < ours.size(); ++k) worst = std::max(worst, std::abs(ours[k] - theirs.pixels[k]));
        EXPECT_LE(worst, 1);
    }
}

TEST(LanczosResize, BadParametersAreRefused) {
    std::vector<BYTE> pixels(64 * 3), out(64 * 3);
    const auto refused = [](auto call) {
        try {
            call();
        } catch (const CTextException& e) {
            return std::string(e.GetText()) == "Invalid Parameter!";
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { ResizeLanczos3(nullptr, 8, 8, 3, out.data(), 4, 4); }));
    EXPECT_TRUE(refused([&] { ResizeLanczos3(pixels.data(), 8, 8, 3, nullptr, 4, 4); }));
    EXPECT_TRUE(refused([&] { ResizeLanczos3(pixels.data(), 0, 8, 3, out.data(), 4, 4); }));
    EXPECT_TRUE(refused([&] { ResizeLanczos3(pixels.data(), 8, 8, 5, out.data(), 4, 4); }));
    EXPECT_TRUE(refused([&] { ResizeLanczos3(pixels.data(), 8, 8, 3, out.data(), 4, -1); }));
    EXPECT_TRUE(refused([&] { ResizeLanczos3(pixels.data(), 8, 8, 3, pixels.data() + 3, 4, 4); }));
    EXPECT_TRUE(refused([&] { ResizeLanczos3(pixels.data(), 8, 8, 3, out.data(), 4, 4, 8.5, 0); }));
    EXPECT_TRUE(refused([&] { ReduceSharp(pixels.data(), 8, 8, 3, out.data(), 0, 4); }));
    EXPECT_TRUE(refused([&] { ReduceSharp(pixels.data(), 100000, 100000, 3, out.data(), 4, 4); }));
    std::vector<BYTE> large(64 * 64);
    EXPECT_TRUE(refused([&] { ReduceSharp(large.data(), 64, 64, 1, large.data() + 64, 2, 2); }));
}
