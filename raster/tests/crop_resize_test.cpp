/*
 * Checks the cropping and resizing functions of CImgUtil, which write into a buffer the caller
 * provides and return 1 or 0, leaving an error text or code behind. Small pictures with results
 * worked out by hand fix the rounding rules, which differ between the functions. The smooth 8-bit
 * resize is also compared with a slow reference that searches the palette for each mixed colour.
 * The last two tests cover progress reports with cancelling, and arguments that must be refused
 * before memory is touched.
 */
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using RasterTest::ScriptedSink;

namespace {

std::string Text(const CImgUtil& util) { return util.GetErrorText().GetText(); }

// ---- Crop -------------------------------------------------------------------------

TEST(Crop, CopiesTheRectangle) {
    // 4 x 3 picture, 1 byte per pixel, value = 10 * row + column.
    std::vector<BYTE> source(12);
    // Each value names its place, so 21 in a result can only come from row 2, column 1.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) source[y * 4 + x] = static_cast<BYTE>(10 * y + x);
    std::vector<BYTE> out(4, 0xEE);
    CImgUtil util;
    ASSERT_EQ(util.Crop(source.data(), out.data(), 4, 3, 1, 1, 1, 2, 2), 1);
    EXPECT_EQ(out, (std::vector<BYTE>{11, 12, 21, 22}));

    // 3 bytes per pixel: the last column of the last row.
    std::vector<BYTE> rgb = RasterTest::RandomBytes(4 * 3 * 3, 7);
    BYTE pixel[3];
    // The pixel starts at byte (2 * 4 + 3) * 3 = 33 and ends with the last byte of the source, so
    // one step too far would leave the buffer.
    ASSERT_EQ(util.Crop(rgb.data(), pixel, 4, 3, 3, 3, 2, 1, 1), 1);
    EXPECT_EQ(0, memcmp(pixel, &rgb[(2 * 4 + 3) * 3], 3));
}

struct CropCase {
    unsigned x, y, width, height;
    int result;
};

TEST(Crop, RectangleChecks) {
    // An empty rectangle is accepted only if its corner lies inside: 0 x 0 at 1,1 passes, while x
    // = 4 in a picture 4 wide is refused even with width 0. In the wrapping case 1 + 0xFFFFFFFF is
    // 0 in 32 bits, so a test of that sum against the width would let it through.
    const CropCase cases[] = {
        {0, 0, 4, 3, 1},           {3, 2, 1, 1, 1},   {1, 1, 0, 0, 1},  // empty copies nothing
        {4, 0, 0, 1, 0},           {0, 3, 1, 0, 0},   {1, 0, 4, 1, 0},
        {0, 1, 1, 3, 0},           {0, 0, 5, 1, 0},   {0, 0, 1, 4, 0},
        {1, 0, 0xFFFFFFFFu, 1, 0}, // x + width wraps in 32 bits
        {0, 1, 1, 0xFFFFFFFFu, 0},
    };
    std::vector<BYTE> source(12, 1);
    for (const CropCase& c : cases) {
        std::vector<BYTE> out(16, 0xEE);
        CImgUtil util;
        EXPECT_EQ(util.Crop(source.data(), out.data(), 4, 3, 1, c.x, c.y, c.width, c.height),
                  c.result)
            << c.x << "," << c.y << " " << c.width << "x" << c.height;
        EXPECT_EQ(Text(util), c.result ? "" : "Invalid Parameter!");
        // A refused call and an empty crop must both leave the fill bytes alone. This has to be
        // checked before Crop1Bit, which writes to the same buffer.
        if (c.result == 0 || c.width * c.height == 0) {
            EXPECT_EQ(out, std::vector<BYTE>(16, 0xEE));  // nothing written
        }
        // The 1-bit crop must accept and refuse the same rectangles.
        EXPECT_EQ(util.Crop1Bit(source.data(), out.data(), 4, 3, c.x, c.y, c.width, c.height),
                  c.result);
    }
    CImgUtil util;
    EXPECT_EQ(util.Crop(nullptr, source.data(), 4, 3, 1, 0, 0, 1, 1), 0);
    // Source and destination may not be the same buffer.
    EXPECT_EQ(util.Crop(source.data(), source.data(), 4, 3, 1, 0, 0, 1, 1), 0);
    EXPECT_EQ(Text(util), "Invalid Parameter!");
}

TEST(Crop1Bit, ShiftsBitsAndKeepsPadding) {
    // 12 x 2 picture: rows 0b10110011 0b1010xxxx and 0b01001100 0b0101xxxx.
    const BYTE source[4] = {0xB3, 0xA0, 0x4C, 0x50};
    // The last bit of the first byte is set beforehand because seven columns leave it unused, and
    // the crop must keep it. The second byte lies past the row and must not change.
    BYTE out[2] = {0x01, 0xFF};
    CImgUtil util;
    // Columns 3..9 of row 1: 0 1 1 0 0 0 1 -> 0110001 then the kept padding bit 1.
    ASSERT_EQ(util.Crop1Bit(source, out, 12, 2, 3, 1, 7, 1), 1);
    // The seven pixels 0110001 and the kept 1 give 01100011 = 0x63. They span two source bytes, so
    // the bits have to be shifted.
    EXPECT_EQ(out[0], 0x63);
    EXPECT_EQ(out[1], 0xFF);
}

// ---- Resize -----------------------------------------------------------------------

TEST(ResizeBilinear24, HalvingTakesEveryOtherPixel) {
    const BYTE source[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    BYTE out[6] = {};
    CImgUtil util;
    ASSERT_EQ(util.ResizeBilinear24(source, 4, 1, out, 2, 1, 3), 1);
    // The step is 4 / 2 = 2, so the positions are 0 and 2, both whole. The neighbours get weight
    // 0: pixels are dropped, not averaged.
    const BYTE expected[6] = {10, 20, 30, 70, 80, 90};
    EXPECT_EQ(0, memcmp(out, expected, 6));
}

TEST(ResizeBilinear24, EnlargingTruncatesAndRepeatsTheEdge) {
    // 2 x 2, one channel: 0 255 / 255 0.
    const BYTE source[4] = {0, 255, 255, 0};
    BYTE out[16] = {};
    CImgUtil util;
    ASSERT_EQ(util.ResizeBilinear24(source, 2, 2, out, 4, 4, 1), 1);
    // Positions 0, 0.5, 1, 1 (1.5 clamps): a half-way mix of 0 and 255 is 127.
    const BYTE expected[16] = {0,   127, 255, 255,  //
                               127, 127, 127, 127,  //
                               255, 127, 0,   0,    //
                               255, 127, 0,   0};
    // The second value of the second row takes a quarter of each of the four pixels: 510 / 4 =
    // 127.5, cut to 127.
    EXPECT_EQ(0, memcmp(out, expected, 16));
}

// With a step of 1 the positions are whole and the weights are 1 and 0, so truncating must not
// lower any byte.
TEST(ResizeBilinear24, SameSizeReproducesTheSource) {
    std::vector<BYTE> source = RasterTest::RandomBytes(17 * 9 * 3, 3);
    std::vector<BYTE> out(source.size());
    CImgUtil util;
    ASSERT_EQ(util.ResizeBilinear24(source.data(), 17, 9, out.data(), 17, 9, 3), 1);
    EXPECT_EQ(out, source);
}

TEST(ResizeNearest, PicksTruncatedPositions) {
    const BYTE source[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
    BYTE out[12] = {};
    CImgUtil util;
    ASSERT_EQ(util.ResizeNearest(source, 3, 2, 1, out, 4, 3), 1);
    // Columns 0, 0.75, 1.5, 2.25 -> 0 0 1 2; rows 0, 0.67, 1.33 -> 0 0 1.
    const BYTE expected[12] = {1, 1, 2, 3, 1, 1, 2, 3, 4, 4, 5, 6};
    EXPECT_EQ(0, memcmp(out, expected, 12));
}

TEST(Resize1Bit, ExactHalfGoesRight) {
    // 3 x 1: bits 1 0 1 -> 2 x 1 takes columns 0 and 2.
    const BYTE source[1] = {0xA0};
    BYTE out[1] = {};
    CImgUtil util;
    // Resize1Bit takes the destination size first and the source size second, the reverse of
    // ResizeBilinear24. The step is 1.5, so the second pixel lies halfway between columns 1 and 2;
    // taking column 1 would give 0x80.
    ASSERT_EQ(util.Resize1Bit(2, 1, 3, 1, source, out), 1);
    EXPECT_EQ(out[0], 0xC0);
    // 1 0 0 -> column 2 is 0.
    const BYTE other[1] = {0x80};
    // The output still holds 0xC0 from the call before, so the second bit has to be cleared and
    // not just left unset.
    ASSERT_EQ(util.Resize1Bit(2, 1, 3, 1, other, out), 1);
    EXPECT_EQ(out[0], 0x80);
}

TEST(Resize1Bit, RowsAndPaddingBits) {
    // 8 x 3 -> 10 x 2: row positions 0 and 1.5; at 1.5 the weight of row 1 is
    // exactly one half, which keeps row 1.
    const BYTE source[3] = {0xFF, 0x00, 0x0F};
    BYTE out[4] = {};
    CImgUtil util;
    ASSERT_EQ(util.Resize1Bit(10, 2, 8, 3, source, out), 1);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xC0);  // two more set bits, padding bits zero
    // Had the half gone down to row 2, the bits of 0x0F would show here. Rows and columns
    // therefore treat an exact half differently.
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(out[3], 0x00);
}

TEST(Resize1Bit, BadArgumentsLeaveCode105AndNoText) {
    const BYTE source[2] = {};
    BYTE out[2] = {};
    CImgUtil util;
    // This function reports bad arguments through the code alone, so a caller that looks only at
    // the text would miss the failure.
    EXPECT_EQ(util.Resize1Bit(2, 1, 3, 1, nullptr, out), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
    EXPECT_EQ(Text(util), "");
    EXPECT_EQ(util.Resize1Bit(0, 1, 3, 1, source, out), 0);
    EXPECT_EQ(util.Resize1Bit(2, 1, 3, 1, out, out), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
    EXPECT_EQ(util.Resize1Bit(2, 1, 3, 1, source, out), 1);
    // A call that succeeds resets the code left by the refused ones.
    EXPECT_EQ(util.GetErrorCode(), 0);
}

TEST(ResizeSmooth8, BlackAndWhiteStaysInThePalette) {
    const RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // Alternating columns, 6 x 2.
    const BYTE source[12] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    BYTE out[20] = {};
    CImgUtil util;
    // Here too the destination size comes first. The output holds palette indexes, so with two
    // entries nothing above 1 may appear.
    ASSERT_EQ(util.ResizeSmooth8(5, 4, 6, 2, source, 2, palette, out), 1);
    for (BYTE b : out) EXPECT_LE(b, 1);
    // A half-way grey of 127 maps to black.
    const BYTE pair[2] = {0, 1};
    // Prefilled with 9, which is no valid index, so each of the four has to be written.
    BYTE grey[4] = {9, 9, 9, 9};
    ASSERT_EQ(util.ResizeSmooth8(4, 1, 2, 1, pair, 2, palette, grey), 1);
    // Grey 127 is 127 away from black but 128 from white, so the mixed pixel goes to entry 0.
    const BYTE expected[4] = {0, 0, 1, 1};  // positions 0, 0.5, 1, 1
    EXPECT_EQ(0, memcmp(grey, expected, 4));
}

TEST(ResizeSmooth8, IndexesBeyondTheCountReadAsBlack) {
    // A two-entry palette and indexes up to 255: no read past the two entries.
    RGBQUAD* palette = new RGBQUAD[2]{{0, 0, 0, 0}, {255, 255, 255, 0}};
    const BYTE source[4] = {1, 200, 255, 1};
    BYTE out[4] = {};
    CImgUtil util;
    // Source and destination have the same size, so no colours are mixed and only the palette
    // lookup counts. Indexes 200 and 255 read as black, which is entry 0.
    ASSERT_EQ(util.ResizeSmooth8(4, 1, 4, 1, source, 2, palette, out), 1);
    const BYTE expected[4] = {1, 0, 0, 1};
    EXPECT_EQ(0, memcmp(out, expected, 4));
    delete[] palette;
}

// The smooth 8-bit resize as first written: both source rows of every destination
// row passed anew, the whole palette searched for every mixed colour.
std::vector<BYTE> ResizeSmooth8BySearch(unsigned dw, unsigned dh, unsigned sw, unsigned sh, const BYTE* source,
                                        unsigned count, const RGBQUAD* palette) {
    // The entries past the count stay zero, so source bytes beyond the palette read as black. A
    // count above 256 is cut, because a byte cannot address more.
    RGBQUAD entries[256] = {};
    for (unsigned i = 0; i < std::min(count, 256u); ++i) entries[i] = palette[i];
    count = std::min(count, 256u);
    // The difference of two bytes runs from -255 to 255, which is 511 values.
    int table[511];
    int* squares = nullptr;
    CImgUtil::BuildSquareTable(&squares, table);
    // Mixes each channel by the two weights, cuts the result to a whole number and returns the
    // index of the closest entry. Cutting before the search matters: half of 255 is searched for
    // as 127.
    auto nearest = [&](const RGBQUAD& a, const RGBQUAD& b, double w0, double w1) {
        return CImgUtil::FindNearestPaletteIndex(static_cast<unsigned char>(static_cast<int>(a.rgbRed * w0 + b.rgbRed * w1)),
                                                 static_cast<unsigned char>(static_cast<int>(a.rgbGreen * w0 + b.rgbGreen * w1)),
                                                 static_cast<unsigned char>(static_cast<int>(a.rgbBlue * w0 + b.rgbBlue * w1)),
                                                 squares, entries, count);
    };
    // Holds a position at the last pixel: with size 2, 1.5 becomes 1.
    auto clamp = [](double p, unsigned size) { return std::max(std::min(p, double(size - 1)), 0.0); };
    const double xs = double(sw) / double(dw), ys = double(sh) / double(dh);
    std::vector<BYTE> out(size_t(dw) * dh), row0(dw), row1(dw);
    // Shrinks or stretches one source row to the destination width and stores palette indexes, not
    // colours. The vertical step then mixes colours already matched to the palette, so mixing all
    // four neighbours at once would give other bytes.
    auto pass = [&](unsigned sy, std::vector<BYTE>& row) {
        for (unsigned j = 0; j < dw; ++j) {
            const double x = clamp(j * xs, sw);
            // At the last pixel x1 equals x0, and since the position is whole there the weights
            // are 1 and 0. For 2 pixels made into 4, position 0.5 gives 0.5 and 0.5.
            const unsigned x0 = unsigned(x), x1 = std::min(x0 + 1, sw - 1);
            row[j] = nearest(entries[source[size_t(sy) * sw + x0]], entries[source[size_t(sy) * sw + x1]],
                             (x0 + 1) - x, x - x0);
        }
    };
    for (unsigned i = 0; i < dh; ++i) {
        const double y = clamp(i * ys, sh);
        const unsigned y0 = unsigned(y), y1 = std::min(y0 + 1, sh - 1);
        pass(y0, row0);
        pass(y1, row1);
        for (unsigned j = 0; j < dw; ++j)
            out[size_t(i) * dw + j] = nearest(entries[row0[j]], entries[row1[j]], (y0 + 1) - y, y - y0);
    }
    return out;
}

// Random pictures under the grey ramp, a grey ramp cut short, random palettes
// of few and many entries (with repeated entries, so ties), enlarged and reduced:
// the same bytes as the search over the palette. The lattice palettes (channels
// multiples of 16, some entries repeated) mixed half and half give colours
// exactly between two entries, so ties everywhere; the edge palettes put entries
// on the first and last values of the search's 16-value cells. Whole-number
// enlargements put every other (or third, fourth) pixel on a source pixel; a
// hundredfold one gives weights next to 0 that still mix.
TEST(ResizeSmooth8, SameBytesAsSearchingThePalette) {
    std::mt19937 rng(93);
    enum Kind { kGreyRamp, kShortRamp, kRandom, kRepeated, kLattice, kCellEdges };
    struct Case {
        Kind kind;
        unsigned count, sw, sh, dw, dh;
    };
    // Includes a source of one pixel, a palette of one entry and a palette of 300, more than an
    // index can reach.
    const Case cases[] = {{kGreyRamp, 256, 37, 23, 80, 61},  {kGreyRamp, 256, 64, 48, 17, 9},
                          {kShortRamp, 200, 31, 17, 70, 40}, {kRandom, 256, 41, 29, 97, 71},
                          {kRandom, 256, 90, 70, 33, 25},    {kRandom, 16, 23, 19, 60, 60},
                          {kRandom, 2, 12, 12, 31, 7},       {kRepeated, 256, 29, 31, 64, 64},
                          {kRandom, 256, 1, 1, 40, 30},      {kRandom, 300, 50, 1, 7, 20},
                          {kRandom, 1, 9, 9, 20, 20},        {kRepeated, 100, 60, 40, 23, 90},
                          {kLattice, 256, 30, 20, 60, 40},   {kLattice, 200, 25, 25, 100, 75},
                          {kLattice, 37, 40, 30, 80, 60},    {kCellEdges, 256, 33, 21, 99, 63},
                          {kCellEdges, 90, 31, 17, 62, 51},  {kCellEdges, 256, 64, 48, 150, 110},
                          {kCellEdges, 160, 50, 50, 100, 100}, {kCellEdges, 256, 80, 60, 37, 29},
                          {kRandom, 256, 30, 20, 60, 40},    {kShortRamp, 200, 3, 2, 301, 7}};
    const BYTE edges[] = {0, 15, 16, 31, 32, 63, 64, 127, 128, 239, 240, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.count << " entries, " << c.sw << " x "
                                        << c.sh << " -> " << c.dw << " x " << c.dh);
        // Exactly as long as the count, so there are no spare entries behind it.
        std::vector<RGBQUAD> palette(c.count);
        for (unsigned i = 0; i < c.count; ++i) {
            const BYTE v = static_cast<BYTE>(i);
            switch (c.kind) {
            case kGreyRamp:
            case kShortRamp: palette[i] = {v, v, v, 0}; break;
            // Braced initialisers are evaluated from left to right, so the fixed seed gives the
            // same palette with each compiler.
            case kRandom: palette[i] = {BYTE(rng()), BYTE(rng()), BYTE(rng()), 0}; break;
            // The masks leave 4, 2 and 8 values per channel, 64 colours in all, so palettes of 100
            // or 256 entries must contain repeats.
            case kRepeated: palette[i] = {BYTE(rng() & 0xC0), BYTE(rng() & 0x80), BYTE(rng() & 0xE0), 0}; break;
            case kLattice:
                // Each fifth entry copies an earlier one. The first such i is 4, so the remainder
                // is not taken by zero.
                palette[i] = i % 5 == 4 ? palette[rng() % i] : RGBQUAD{BYTE(rng() & 0xF0), BYTE(rng() & 0xF0), BYTE(rng() & 0xF0), 0};
                break;
            case kCellEdges: palette[i] = {edges[rng() % 12], edges[rng() % 12], edges[rng() % 12], 0}; break;
            }
        }
        // The bytes are not limited to the count, so with the small palettes many pixels take the
        // path for indexes beyond it.
        const std::vector<BYTE> source = RasterTest::RandomBytes(size_t(c.sw) * c.sh, c.sw * 7 + c.dh);
        const std::vector<BYTE> expected =
            ResizeSmooth8BySearch(c.dw, c.dh, c.sw, c.sh, source.data(), c.count, palette.data());
        std::vector<BYTE> out(size_t(c.dw) * c.dh, 0);
        CImgUtil util;
        ASSERT_EQ(util.ResizeSmooth8(c.dw, c.dh, c.sw, c.sh, source.data(), c.count, palette.data(), out.data()), 1);
        EXPECT_EQ(out, expected);
    }
}

// ---- Progress and cancel ------------------------------------------------------------

TEST(ResizeProgress, ReportsEveryRowAndCancelsAfterTheFirst) {
    std::vector<BYTE> source = RasterTest::RandomBytes(8 * 8 * 3, 11);
    {
        ScriptedSink sink;
        CImgUtil util(&sink);
        std::vector<BYTE> out(4 * 4 * 3);
        ASSERT_EQ(util.ResizeBilinear24(source.data(), 8, 8, out.data(), 4, 4, 3), 1);
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, 1);
        // Progress is reported before each of the four rows, as row / 4, so the last report is
        // 0.75 and not 1.
        EXPECT_EQ(sink.fractions, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
    }
    using Kernel = int (*)(CImgUtil&, const BYTE*, BYTE*);
    // Each kernel writes four rows of 12 bytes: 4 pixels of 3 bytes, 12 indexes or 96 bits. One
    // check of the output therefore serves them all.
    const Kernel kernels[] = {
        [](CImgUtil& u, const BYTE* s, BYTE* d) { return u.ResizeBilinear24(s, 8, 8, d, 4, 4, 3); },
        [](CImgUtil& u, const BYTE* s, BYTE* d) { return u.ResizeNearest(s, 8, 8, 3, d, 4, 4); },
        [](CImgUtil& u, const BYTE* s, BYTE* d) {
            // Indexes of 2 and more read as black, which is closest to entry 1, so the first row
            // gets bytes other than zero and can be told from an unwritten one.
            static const RGBQUAD grey[2] = {{200, 200, 200, 0}, {1, 1, 1, 0}};
            return u.ResizeSmooth8(12, 4, 8, 8, s, 2, grey, d);
        },
        [](CImgUtil& u, const BYTE* s, BYTE* d) { return u.Resize1Bit(96, 4, 64, 8, s, d); },
    };
    for (Kernel kernel : kernels) {
        ScriptedSink sink(0);
        CImgUtil util(&sink);
        std::vector<BYTE> out(4 * 4 * 3, 0);
        // A cancelled resize still returns 1. Only the error text tells the caller that the
        // picture is incomplete.
        ASSERT_EQ(kernel(util, source.data(), out.data()), 1);
        EXPECT_EQ(Text(util), "Operation canceled!");
        EXPECT_EQ(sink.fractions.size(), 1u);
        // The sink gets its end call after a cancel as well.
        EXPECT_EQ(sink.ends, 1);
        // Exactly one row written: the remaining three rows stay zero.
        EXPECT_EQ(std::vector<BYTE>(out.begin() + 12, out.end()), std::vector<BYTE>(36, 0));
        EXPECT_NE(std::vector<BYTE>(out.begin(), out.begin() + 12), std::vector<BYTE>(12, 0));
    }
}

// ---- Damaged arguments --------------------------------------------------------------

TEST(ResizeArguments, RefusedWithoutTouchingMemory) {
    // Serves as source and destination in the calls below. Its four different values let one
    // number show that nothing was overwritten.
    BYTE guard[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        int (*call)(CImgUtil&, BYTE*);
        const char* text;
    };
    const Case cases[] = {
        {"null source", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(nullptr, 1, 1, g, 1, 1, 3); },
         "Invalid Parameter!"},
        {"null destination", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(g, 1, 1, nullptr, 1, 1, 3); },
         "Invalid Parameter!"},
        {"zero width", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(g, 0, 1, g, 1, 1, 3); },
         "Invalid Parameter!"},
        {"zero bytes per pixel", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(g, 1, 1, g + 1, 1, 1, 0); },
         "Invalid Parameter!"},
        {"negative width as unsigned", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(g, 1, 1, g, static_cast<unsigned>(-5), 1, 3); },
         "Invalid Parameter!"},
        {"huge destination", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(g, 1, 1, g, 70000, 70000, 3); },
         "Invalid Parameter!"},
        // The destination could exist (2.1e9 bytes), the row buffers of doubles cannot.
        {"huge scratch", [](CImgUtil& u, BYTE* g) { return u.ResizeBilinear24(g, 1, 1, g, 700000000, 1, 3); },
         "Out of memory!"},
        {"huge source", [](CImgUtil& u, BYTE* g) { return u.ResizeNearest(g, 0xFFFFFFFFu, 2, 1, g, 1, 1); },
         "Invalid Parameter!"},
        {"nearest zero height", [](CImgUtil& u, BYTE* g) { return u.ResizeNearest(g, 1, 1, 1, g, 1, 0); },
         "Invalid Parameter!"},
        {"smooth8 null palette", [](CImgUtil& u, BYTE* g) { return u.ResizeSmooth8(1, 1, 1, 1, g, 1, nullptr, g + 1); },
         "Invalid Parameter!"},
        {"smooth8 same buffer", [](CImgUtil& u, BYTE* g) {
             static const RGBQUAD p[1] = {};
             return u.ResizeSmooth8(1, 1, 1, 1, g, 1, p, g);
         },
         "Invalid Parameter!"},
        {"smooth8 huge", [](CImgUtil& u, BYTE* g) {
             static const RGBQUAD p[1] = {};
             // One past the largest signed 32-bit value. The destination is g + 1, so the call is
             // not refused for using one buffer twice.
             return u.ResizeSmooth8(0x80000000u, 1, 1, 1, g, 1, p, g + 1);
         },
         "Invalid Parameter!"},
    };
    for (const Case& c : cases) {
        CImgUtil util;
        EXPECT_EQ(c.call(util, guard), 0) << c.name;
        EXPECT_EQ(Text(util), c.text) << c.name;
        // Gives each byte its own decimal digit: 1 + 20 + 300 + 4000 = 4321.
        EXPECT_EQ(guard[0] + guard[1] * 10 + guard[2] * 100 + guard[3] * 1000, 4321) << c.name;
    }
}

}  // namespace
