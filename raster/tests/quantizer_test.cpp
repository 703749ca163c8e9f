#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/img_util.h"
#include "raster/quantize/color_quantizer_1pass.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

std::string Text(const CImgUtil& util) { return util.GetErrorText().GetText(); }

// A 24-bit picture of width x height pixels all of one colour.
std::vector<BYTE> Flat(int width, int height, BYTE r, BYTE g, BYTE b) {
    std::vector<BYTE> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    return pixels;
}

// ---- Two-pass quantiser ----------------------------------------------------------

TEST(QuantizeColors2Pass, ColourCountLimitsAndTexts) {
    std::vector<BYTE> source = Flat(4, 4, 10, 20, 30);
    std::vector<BYTE> out(16);
    RGBQUAD palette[256] = {};
    int count = -1;
    CImgUtil util;
    EXPECT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, 4, 4, &count, palette, 0, 1), 0);
    EXPECT_EQ(Text(util), "Error 2-pass quantizer!Cannot quantize to fewer than 2 colors\n");
    EXPECT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, 4, 4, &count, palette, 0, 257), 0);
    EXPECT_EQ(Text(util), "Error 2-pass quantizer!Cannot quantize to more than 256 colors\n");
    EXPECT_EQ(count, -1);  // nothing handed out on failure
    EXPECT_EQ(util.QuantizeColors2Pass(source.data(), 8, out.data(), 8, 4, 4, &count, palette, 0, 16), 0);
    EXPECT_EQ(Text(util), "2-pass quantizer only works in 3-component color space!");
    EXPECT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 16, 4, 4, &count, palette, 0, 16), 0);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
}

TEST(QuantizeColors2Pass, TenColoursStayExactAndCount256) {
    // Ten colours, four of them in histogram cells whose centres differ from them.
    const BYTE colors[10][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},    {0, 0, 255},
                                {255, 255, 0}, {0, 255, 255}, {255, 0, 255},  {255, 255, 255},
                                {128, 64, 32}, {32, 128, 200}};
    std::vector<BYTE> source;
    for (int i = 0; i < 40; ++i) source.insert(source.end(), colors[i % 10], colors[i % 10] + 3);
    std::vector<BYTE> out(40);
    RGBQUAD palette[256];
    memset(palette, 0x55, sizeof(palette));
    int count = 0;
    CImgUtil util;
    ASSERT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, 8, 5, &count, palette, 0, 256), 1);
    EXPECT_EQ(count, 256);
    // The colours in the order they first appear, each pixel mapped to its own.
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(out[i], i % 10);
        const RGBQUAD& e = palette[out[i]];
        EXPECT_EQ(e.rgbRed, colors[i % 10][0]);
        EXPECT_EQ(e.rgbGreen, colors[i % 10][1]);
        EXPECT_EQ(e.rgbBlue, colors[i % 10][2]);
    }
    // Entries beyond the colours are black; the reserved bytes stay as the caller set them.
    for (int i = 10; i < 256; ++i) {
        EXPECT_EQ(palette[i].rgbRed + palette[i].rgbGreen + palette[i].rgbBlue, 0);
        EXPECT_EQ(palette[i].rgbReserved, 0x55);
    }
}

TEST(QuantizeColors2Pass, FewColoursStayExactManyAreReduced) {
    // n distinct random colours (each pixel one of them) reduced to `colors`: up to
    // `colors` distinct ones every pixel keeps its colour, with any dithering; one
    // more and the median cut's cell centres come back.
    struct Case {
        int distinct, colors, dither;
        bool exact;
    } cases[] = {
        {1, 2, 0, true},     {2, 2, 0, true},     {2, 2, 2, true},    {3, 2, 0, false},  {16, 16, 1, true},
        {17, 16, 0, false},  {200, 256, 0, true}, {256, 256, 2, true}, {256, 256, 0, true}, {257, 256, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.distinct) + " colours to " + std::to_string(c.colors) + ", dither " +
                     std::to_string(c.dither));
        const std::vector<BYTE> table = RandomBytes(3 * static_cast<size_t>(c.distinct), c.distinct);
        const int width = 37, height = 29;
        std::vector<BYTE> source;
        for (int i = 0; i < width * height; ++i) {
            // Every colour appears; the rest in a scattered order.
            const int k = i < c.distinct ? i : (i * 7919) % c.distinct;
            source.insert(source.end(), table.begin() + 3 * k, table.begin() + 3 * k + 3);
        }
        std::vector<BYTE> out(static_cast<size_t>(width) * height);
        RGBQUAD palette[256] = {};
        int count = 0;
        CImgUtil util;
        ASSERT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, width, height, &count, palette, c.dither,
                                           c.colors),
                  1);
        EXPECT_EQ(count, c.colors);
        int moved = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const RGBQUAD& e = palette[out[i]];
            moved += e.rgbRed != source[3 * i] || e.rgbGreen != source[3 * i + 1] || e.rgbBlue != source[3 * i + 2];
        }
        EXPECT_EQ(moved == 0, c.exact) << moved << " pixels moved";
    }
}

TEST(QuantizeColors2Pass, HistogramCountersSaturate) {
    // 70,000 pixels in red cell 0 and 65,999 in red cell 1 both count 65,535, so the
    // box holding the two averages their centres 4 and 12 to red 8 (wrapped
    // counters would give 5). One white pixel takes the second box.
    std::vector<BYTE> source = Flat(1000, 136, 0, 0, 0);
    for (size_t i = 70000; i < 135999; ++i) source[i * 3] = 8;
    std::fill(source.end() - 3, source.end(), 255);
    std::vector<BYTE> out(1000 * 136);
    RGBQUAD palette[256] = {};
    int count = 0;
    CImgUtil util;
    ASSERT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, 1000, 136, &count, palette, 0, 2), 1);
    EXPECT_EQ(palette[0].rgbRed, 8);
    EXPECT_EQ(palette[0].rgbGreen, 2);
    EXPECT_EQ(palette[1].rgbRed, 252);
}

TEST(QuantizeColors2Pass, DitherModesOneAndTwoAgreeAndOthersMeanNone) {
    std::vector<BYTE> source = RandomBytes(23 * 11 * 3, 9);
    auto run = [&](int dither, RGBQUAD* palette) {
        std::vector<BYTE> out(23 * 11);
        int count = 0;
        CImgUtil util;
        EXPECT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, 23, 11, &count, palette, dither, 16), 1);
        return out;
    };
    RGBQUAD p0[256] = {}, p1[256] = {}, p2[256] = {}, p7[256] = {};
    std::vector<BYTE> none = run(0, p0), one = run(1, p1), two = run(2, p2), seven = run(7, p7);
    EXPECT_EQ(one, two);
    EXPECT_EQ(seven, none);
    EXPECT_NE(one, none);
    EXPECT_EQ(0, memcmp(p0, p2, 16 * sizeof(RGBQUAD)));  // the palette does not depend on dithering
}

TEST(QuantizeColors2Pass, DitheringKeepsTheMeanOfAFlatArea) {
    // Bands of black, grey 20 and grey 48 reduced to two colours: the first is the
    // mean of the black and grey-20 cells (green 4), the second grey 48's cell.
    // Plain mapping paints the grey-20 band with the first colour; error diffusion
    // (limited to +-32, so the colours must be near) mixes both around 20.
    std::vector<BYTE> source = Flat(64, 64, 0, 0, 0);
    std::vector<BYTE> band = Flat(64, 8, 20, 20, 20);
    std::vector<BYTE> light = Flat(64, 64, 48, 48, 48);
    source.insert(source.end(), band.begin(), band.end());
    source.insert(source.end(), light.begin(), light.end());
    for (int dither : {0, 2}) {
        std::vector<BYTE> out(64 * 136);
        RGBQUAD palette[256] = {};
        int count = 0;
        CImgUtil util;
        ASSERT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 8, 64, 136, &count, palette, dither, 2), 1);
        EXPECT_EQ(palette[0].rgbGreen, 4);
        EXPECT_EQ(palette[1].rgbGreen, 50);
        double sum = 0;
        for (int i = 64 * 64; i < 64 * 72; ++i) sum += palette[out[i]].rgbGreen;
        if (dither == 0) {
            EXPECT_EQ(sum / 512, 4.0);
        } else {
            EXPECT_NEAR(sum / 512, 20.0, 2.0);
        }
    }
}

TEST(QuantizeColors2Pass, TwentyFourBitDestinationRows) {
    // One index at the start of each destination row of 3 x width bytes.
    std::vector<BYTE> source = Flat(2, 2, 255, 255, 255);
    std::vector<BYTE> out(12, 0xEE);
    RGBQUAD palette[256] = {};
    int count = 0;
    CImgUtil util;
    ASSERT_EQ(util.QuantizeColors2Pass(source.data(), 24, out.data(), 24, 2, 2, &count, palette, 0, 2), 1);
    const BYTE expected[12] = {0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(0, memcmp(out.data(), expected, 12));
}

// ---- One-pass quantiser ----------------------------------------------------------

TEST(QuantizeColors1Pass, ColourCubeOf252) {
    // Pure red, pure green, pure blue, white.
    const BYTE source[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    BYTE out[4] = {};
    RGBQUAD palette[256] = {};
    int count = 0;
    CImgUtil util;
    ASSERT_EQ(util.QuantizeColors1Pass(source, 24, out, 8, 4, 1, &count, palette, 0, 256), 1);
    EXPECT_EQ(count, 252);
    EXPECT_EQ(out[0], 6 * 36);   // red level 6 of 7
    EXPECT_EQ(out[1], 5 * 6);    // green level 5 of 6
    EXPECT_EQ(out[2], 5);
    EXPECT_EQ(out[3], 251);
    // Levels: red 0, 43, 85, 128, 170, 213, 255; green and blue 0, 51, ..., 255.
    EXPECT_EQ(palette[36].rgbRed, 43);
    EXPECT_EQ(palette[3 * 36].rgbRed, 128);
    EXPECT_EQ(palette[6].rgbGreen, 51);
    EXPECT_EQ(palette[2].rgbBlue, 102);
    EXPECT_EQ(palette[251].rgbRed, 255);
    EXPECT_EQ(palette[251].rgbGreen, 255);
    EXPECT_EQ(palette[251].rgbBlue, 255);
}

TEST(QuantizeColors1Pass, LevelChoice) {
    struct Case {
        int components, colors, l0, l1, l2, total;
    };
    const Case cases[] = {{3, 256, 7, 6, 6, 252}, {3, 16, 4, 2, 2, 16}, {3, 8, 2, 2, 2, 8},
                          {1, 256, 256, 0, 0, 256}, {1, 7, 7, 0, 0, 7}};
    for (const Case& c : cases) {
        CColorQuantizer1Pass q;
        q.components = c.components;
        q.desiredColors = c.colors;
        q.width = 1;
        q.Init();
        EXPECT_EQ(q.GetLevels(0), c.l0) << c.colors;
        if (c.components == 3) {
            EXPECT_EQ(q.GetLevels(1), c.l1) << c.colors;
            EXPECT_EQ(q.GetLevels(2), c.l2) << c.colors;
        }
        EXPECT_EQ(q.GetActualColors(), c.total) << c.colors;
    }
}

TEST(QuantizeColors1Pass, ErrorsAndRefusedComponentCounts) {
    const BYTE source[3] = {1, 2, 3};
    BYTE out[3] = {};
    RGBQUAD palette[256] = {};
    int count = -1;
    CImgUtil util;
    EXPECT_EQ(util.QuantizeColors1Pass(source, 24, out, 8, 1, 1, &count, palette, 0, 7), 0);
    EXPECT_EQ(Text(util), "Error 1-pass quantizer!Cannot quantize to fewer than 8 colors\n");
    EXPECT_EQ(util.QuantizeColors1Pass(source, 24, out, 8, 1, 1, &count, palette, 0, 300), 0);
    EXPECT_EQ(Text(util), "Error 1-pass quantizer!Cannot quantize to more than 256 colors\n");
    // A depth without components would never find its levels: refused.
    for (int bits : {1, 16, 32, 48}) {
        EXPECT_EQ(util.QuantizeColors1Pass(source, bits, out, 8, 1, 1, &count, palette, 0, 256), 0);
        EXPECT_EQ(Text(util), "Invalid Parameter!");
    }
    EXPECT_EQ(count, -1);
}

TEST(QuantizeColors1Pass, GreySourceGivesGreyEntries) {
    const BYTE source[4] = {0, 100, 200, 255};
    BYTE out[4] = {};
    RGBQUAD palette[256] = {};
    int count = 0;
    CImgUtil util;
    ASSERT_EQ(util.QuantizeColors1Pass(source, 8, out, 8, 4, 1, &count, palette, 0, 4), 1);
    EXPECT_EQ(count, 4);
    const BYTE levels[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(palette[i].rgbRed, levels[i]);
        EXPECT_EQ(palette[i].rgbGreen, levels[i]);
        EXPECT_EQ(palette[i].rgbBlue, levels[i]);
    }
    const BYTE expected[4] = {0, 1, 2, 3};
    EXPECT_EQ(0, memcmp(out, expected, 4));
}

TEST(QuantizeColors1Pass, OrderedDitherOfFlatGrey) {
    const int width = 40, height = 20;
    std::vector<BYTE> source = Flat(width, height, 128, 128, 128);
    std::vector<BYTE> out(width * height);
    RGBQUAD palette[256] = {};
    int count = 0;
    CImgUtil util;
    ASSERT_EQ(util.QuantizeColors1Pass(source.data(), 24, out.data(), 8, width, height, &count, palette, 1, 256), 1);
    std::set<int> greens, blues;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RGBQUAD& e = palette[out[y * width + x]];
            EXPECT_EQ(e.rgbRed, 128);
            greens.insert(e.rgbGreen);
            blues.insert(e.rgbBlue);
            // The pattern repeats every 16 pixels across and down.
            if (x >= 16) {
                EXPECT_EQ(out[y * width + x], out[y * width + x - 16]);
            }
            if (y >= 16) {
                EXPECT_EQ(out[y * width + x], out[(y - 16) * width + x]);
            }
        }
    EXPECT_EQ(greens, (std::set<int>{102, 153}));
    EXPECT_EQ(blues, (std::set<int>{102, 153}));
    // The first cell of the matrix (value 0) pushes up: 128 + 21 -> level 153.
    EXPECT_EQ(palette[out[0]].rgbGreen, 153);
}

TEST(QuantizeColors1Pass, ModeThreeIsNoDitherAndFloydSteinbergKeepsTheMean) {
    std::vector<BYTE> source = Flat(32, 32, 120, 120, 120);
    auto run = [&](int dither) {
        std::vector<BYTE> out(32 * 32);
        RGBQUAD palette[256] = {};
        int count = 0;
        CImgUtil util;
        EXPECT_EQ(util.QuantizeColors1Pass(source.data(), 24, out.data(), 8, 32, 32, &count, palette, dither, 8), 1);
        double sum = 0;
        for (BYTE index : out) sum += palette[index].rgbRed;
        return std::make_pair(out, sum / out.size());
    };
    EXPECT_EQ(run(3).first, run(0).first);
    EXPECT_EQ(run(0).second, 0.0);  // 120 is nearer to 0 than to 255
    EXPECT_NEAR(run(2).second, 120.0, 4.0);
}

// An uncompressed 8-bit BMP: indexes top-down and the 256 palette entries.
bool ReadBmp8(const std::string& path, int* width, int* height, std::vector<BYTE>* indexes,
              std::vector<RGBQUAD>* palette) {
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 54 + 1024 || file[0] != 'B' || file[1] != 'M') return false;
    auto get32 = [&](size_t at) {
        return static_cast<int>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    const int offset = get32(10);
    *width = get32(18);
    *height = get32(22);
    if (file[28] != 8 || *width <= 0 || *height <= 0) return false;
    const int stride = (*width + 3) & ~3;
    if (file.size() < static_cast<size_t>(offset) + static_cast<size_t>(stride) * *height) return false;
    palette->resize(256);
    memcpy(palette->data(), &file[14 + get32(14)], 1024);
    indexes->resize(static_cast<size_t>(*width) * *height);
    for (int y = 0; y < *height; ++y)
        memcpy(&(*indexes)[static_cast<size_t>(y) * *width],
               &file[offset + static_cast<size_t>(*height - 1 - y) * stride], *width);
    return true;
}

// A JPEG file of a colourful picture in the folder, and its decoded pixels.
PortableMap MakeDecodedJpeg(const TempFolder& folder) {
    PortableMap picture;
    picture.width = 71;
    picture.height = 53;
    std::vector<BYTE> noise = RandomBytes(71 * 53 * 3, 77);
    for (int y = 0; y < 53; ++y)
        for (int x = 0; x < 71; ++x) {
            picture.pixels.push_back(static_cast<BYTE>(x * 3 + noise[(y * 71 + x) * 3] % 16));
            picture.pixels.push_back(static_cast<BYTE>(y * 4 + noise[(y * 71 + x) * 3 + 1] % 32));
            picture.pixels.push_back(static_cast<BYTE>((x * y) & 0xFF));
        }
    EXPECT_TRUE(WritePortableMap(folder.File("in.ppm"), picture));
    EXPECT_TRUE(RunCommand("cjpeg -quality 90 " + folder.File("in.ppm") + " > " + folder.File("in.jpg")));
    EXPECT_TRUE(RunCommand("djpeg -ppm " + folder.File("in.jpg") + " > " + folder.File("rgb.ppm")));
    PortableMap rgb;
    EXPECT_TRUE(ReadPortableMap(folder.File("rgb.ppm"), &rgb));
    return rgb;
}

// Runs djpeg's quantiser on the folder's JPEG file and ours on its decoded pixels;
// both must give the same indexes and palette.
void ExpectSameAsDjpeg(const TempFolder& folder, const PortableMap& rgb, const std::string& options,
                       bool twoPass, int colors, int ditherMode) {
    const std::string bmp = folder.File("q.bmp");
    ASSERT_TRUE(RunCommand("djpeg -colors " + std::to_string(colors) + " " + options + " -bmp " +
                           folder.File("in.jpg") + " > " + bmp));
    int width = 0, height = 0;
    std::vector<BYTE> theirs;
    std::vector<RGBQUAD> theirPalette;
    ASSERT_TRUE(ReadBmp8(bmp, &width, &height, &theirs, &theirPalette));
    ASSERT_EQ(width, rgb.width);
    std::vector<BYTE> ours(theirs.size());
    RGBQUAD ourPalette[256] = {};
    int count = 0;
    CImgUtil util;
    const int result =
        twoPass ? util.QuantizeColors2Pass(rgb.pixels.data(), 24, ours.data(), 8, width, height,
                                           &count, ourPalette, ditherMode, colors)
                : util.QuantizeColors1Pass(rgb.pixels.data(), 24, ours.data(), 8, width, height,
                                           &count, ourPalette, ditherMode, colors);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(ours, theirs) << colors << " colours, " << options;
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ourPalette[i].rgbRed, theirPalette[i].rgbRed) << i;
        EXPECT_EQ(ourPalette[i].rgbGreen, theirPalette[i].rgbGreen) << i;
        EXPECT_EQ(ourPalette[i].rgbBlue, theirPalette[i].rgbBlue) << i;
    }
}

// The median cut follows the JPEG library's two-pass quantiser, so djpeg's
// reduction of a decoded picture is an oracle for ours (from 8 colours up, its
// lower limit), plain and with Floyd-Steinberg dithering.
TEST(QuantizeColors2Pass, EqualsDjpegsTwoPassQuantiser) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "cjpeg and djpeg are not installed";
    TempFolder folder;
    const PortableMap rgb = MakeDecodedJpeg(folder);
    for (int colors : {8, 16, 64, 256}) {
        ExpectSameAsDjpeg(folder, rgb, "-dither none", true, colors, 0);
        ExpectSameAsDjpeg(folder, rgb, "-dither fs", true, colors, 2);
    }
}

// The one-pass cube matches the JPEG library's when no component gains a level
// beyond the cube root (it adds levels in another component order).
TEST(QuantizeColors1Pass, EqualsDjpegsOnePassQuantiserOnEvenCubes) {
    if (!HaveTool("cjpeg") || !HaveTool("djpeg")) GTEST_SKIP() << "cjpeg and djpeg are not installed";
    TempFolder folder;
    const PortableMap rgb = MakeDecodedJpeg(folder);
    for (int colors : {8, 27, 125, 216}) {
        ExpectSameAsDjpeg(folder, rgb, "-onepass -dither none", false, colors, 0);
        ExpectSameAsDjpeg(folder, rgb, "-onepass -dither ordered", false, colors, 1);
        ExpectSameAsDjpeg(folder, rgb, "-onepass -dither fs", false, colors, 2);
    }
}

}  // namespace
