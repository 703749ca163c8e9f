// Despeckle: argument checks, the neighbour rule and its ties, and regions far
// larger and deeper than any call stack would allow.

#include <algorithm>
#include <chrono>
#include <ctime>

#include "foundation/text_exception.h"
#include "platform/tests/cost_in_child.h"
#include "raster/despeckle.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;

namespace {

std::string RunError(int bits, int tolerance, int size) {
    BYTE pixels[3] = {};
    CDespeckle despeckle;
    try {
        despeckle.Run(pixels, 1, 1, bits, tolerance, size);
    } catch (const CTextException& e) {
        return e.GetText();
    }
    return "";
}

TEST(Despeckle, ArgumentChecksInOrder) {
    EXPECT_EQ(RunError(8, 0, 0), "Invalid speckle size!");
    EXPECT_EQ(RunError(8, 0, 1), "Tolerance value ranges from 1 to 256!");
    EXPECT_EQ(RunError(8, 257, 1), "Tolerance value ranges from 1 to 256!");
    EXPECT_EQ(RunError(16, 5, 1), "Invalid colordepth!");
    EXPECT_EQ(RunError(8, 256, 1), "");
}

struct RowCase {
    std::vector<BYTE> in, out;
    int tolerance, size;
};

TEST(Despeckle, SmallRegionsTakeTheNearestNeighbour) {
    const RowCase cases[] = {
        {{12, 12, 12, 10, 10, 11, 11, 11}, {12, 12, 12, 11, 11, 11, 11, 11}, 5, 2},
        {{9, 9, 9, 10, 10, 11, 11, 11}, {9, 9, 9, 9, 9, 11, 11, 11}, 5, 2},  // tie: the left end first
        {{9, 9, 9, 20, 20, 11, 11, 11}, {9, 9, 9, 20, 20, 11, 11, 11}, 5, 2},  // beyond the tolerance
        {{7, 7, 7, 7}, {7, 7, 7, 7}, 256, 10},                                 // no neighbour at all
    };
    for (const RowCase& c : cases) {
        std::vector<BYTE> pixels = c.in;
        CDespeckle despeckle;
        despeckle.Run(pixels.data(), static_cast<int>(pixels.size()), 1, 8, c.tolerance, c.size);
        EXPECT_EQ(pixels, c.out);
    }
}

TEST(Despeckle, TwentyFourBitToleranceAndDiagonals) {
    for (int tolerance : {256, 100}) {
        std::vector<BYTE> pixels(3 * 3 * 3, 255);
        pixels[4 * 3] = pixels[4 * 3 + 1] = pixels[4 * 3 + 2] = 0;
        CDespeckle despeckle;
        despeckle.Run(pixels.data(), 3, 3, 24, tolerance, 1);
        EXPECT_EQ(pixels[4 * 3], tolerance == 256 ? 255 : 0);
    }
    // Two black pixels touching at a corner are two regions of one pixel each.
    std::vector<BYTE> grey = {0, 200, 200, 0};
    CDespeckle despeckle;
    despeckle.Run(grey.data(), 2, 2, 8, 256, 1);
    EXPECT_EQ(grey, (std::vector<BYTE>{200, 200, 200, 200}));
}

// A one-pixel-wide column 10,000 rows high between two wider ones.
TEST(Despeckle, DeepThinRegionIsCountedWhole) {
    const int width = 5, height = 10000;
    std::vector<BYTE> pixels(size_t(width) * height, 200);
    for (int y = 0; y < height; ++y) pixels[size_t(y) * width + 2] = 10;
    CDespeckle despeckle;
    // Larger than the speckle size when counted whole: it stays.
    despeckle.Run(pixels.data(), width, height, 8, 256, 9999);
    for (int y = 0; y < height; ++y) ASSERT_EQ(pixels[size_t(y) * width + 2], 10) << y;
    // Within the size: the whole column goes, to the bottom.
    despeckle.Run(pixels.data(), width, height, 8, 256, 10000);
    for (int y = 0; y < height; ++y) ASSERT_EQ(pixels[size_t(y) * width + 2], 200) << y;
}

// A column of 400 rows with a speckle size of 350: a walk limited to 300 levels
// would count less than 350 and recolour the whole column.
TEST(Despeckle, RegionDeeperThanThreeHundredRowsIsNotASpeckle) {
    const int width = 5, height = 400;
    std::vector<BYTE> pixels(size_t(width) * height, 200);
    for (int y = 0; y < height; ++y) pixels[size_t(y) * width + 2] = 10;
    CDespeckle despeckle;
    despeckle.Run(pixels.data(), width, height, 8, 256, 350);
    for (int y = 0; y < height; ++y) ASSERT_EQ(pixels[size_t(y) * width + 2], 10) << y;
}

TEST(Despeckle, LargeCheckerboardAndFlatPicture) {
    const int width = 4000, height = 3000;
    std::vector<BYTE> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = (x + y) % 2 ? 255 : 0;
    const std::vector<BYTE> board = pixels;
    CDespeckle despeckle;
    // Twelve million regions of one pixel, each searched; none is near enough.
    despeckle.Run(pixels.data(), width, height, 8, 100, 1);
    EXPECT_TRUE(pixels == board);
    // A flat picture is one region of twelve million pixels without a neighbour.
    std::fill(pixels.begin(), pixels.end(), 77);
    despeckle.Run(pixels.data(), width, height, 8, 256, width * height);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 77), int64_t(width) * height);
}

// Both ways through the picture: the walk stops after the first row, where the
// first pixel's speckle took 9; the region graph's road hears the cancel at its
// first report, while it labels the regions, before any pixel changed.
TEST(Despeckle, CancelStopsAfterTheRow) {
    const struct {
        int size;
        std::vector<BYTE> out;
    } cases[] = {{1, {9, 9, 9, 9, 9, 9, 5, 9, 9}}, {2000, {5, 9, 9, 9, 9, 9, 5, 9, 9}}};
    for (const auto& c : cases) {
        std::vector<BYTE> pixels = {5, 9, 9, 9, 9, 9, 5, 9, 9};
        ScriptedSink sink(0);
        CDespeckle despeckle(&sink);
        despeckle.Run(pixels.data(), 3, 3, 8, 256, c.size);
        EXPECT_STREQ(despeckle.GetErrorText().GetText(), "Operation canceled!");
        EXPECT_EQ(pixels, c.out) << c.size;
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.ends, 1);
    }
}

// FNV-1a of the bytes.
uint64_t Fingerprint(const std::vector<BYTE>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (BYTE b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// Noise of `levels` values per channel (spread over 0..255), seeded.
std::vector<BYTE> Noise(int width, int height, int bits, int levels, uint32_t seed) {
    std::vector<BYTE> pixels = RandomBytes(size_t(width) * height * (bits / 8), seed);
    for (BYTE& b : pixels) b = static_cast<BYTE>(b % levels * (255 / (levels - 1)));
    return pixels;
}

// Noisy pictures of every kind: the results are those of the walk that counts
// every region whole (fingerprints taken with it), though counting now stops
// once a region passes the speckle size.
TEST(Despeckle, SameResultsAsCountingRegionsWhole) {
    const struct {
        int width, height, bits, levels, tolerance, size;
        uint64_t fingerprint;
    } cases[] = {
        {300, 200, 8, 2, 256, 100, 0x01b67acec6f47dc9ull},
        {300, 200, 8, 2, 256, 5, 0xfce3ffe8d3afc7f8ull},
        {300, 200, 8, 2, 100, 20, 0x6ff134ba38ce6187ull},
        {257, 131, 8, 3, 256, 40, 0xfa402e8401efea8full},
        {257, 131, 8, 3, 128, 3, 0x402556b23a958f47ull},
        {200, 150, 8, 4, 90, 300, 0xad4fd06e1b050c0eull},
        {120, 90, 24, 2, 256, 60, 0xa182e2955c3ef0e8ull},
        {120, 90, 24, 3, 200, 7, 0x8469bd383584179cull},
        {64, 700, 8, 2, 256, 1000, 0x628b1d4bb73e4f25ull},
        {700, 64, 24, 2, 150, 30, 0x896b5d5648b60b4cull},
        // Speckle sizes past the walked ones: the region graph, the same results.
        {300, 200, 8, 2, 256, 60000, 0x949de5ba5704a645ull},
        {257, 131, 8, 3, 256, 5000, 0x503346ef30dd7d49ull},
        {200, 150, 8, 4, 90, 30000, 0x29abf09f312ee59aull},
        {200, 150, 8, 12, 256, 30000, 0xb7c0ca46af747ae5ull},
        {230, 170, 8, 40, 256, 39100, 0x4668c402fc34a655ull},
        {120, 90, 24, 2, 256, 10800, 0xae5a4b2abf2c7825ull},
        {150, 100, 24, 3, 200, 2000, 0x1cdcac429d3b9459ull},
        {64, 700, 8, 2, 256, 44800, 0x44ca2811e277b625ull},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        std::vector<BYTE> pixels = Noise(c.width, c.height, c.bits, c.levels, seed++);
        CDespeckle despeckle;
        despeckle.Run(pixels.data(), c.width, c.height, c.bits, c.tolerance, c.size);
        EXPECT_EQ(Fingerprint(pixels), c.fingerprint) << c.width << "x" << c.height << " " << c.bits << " bits, size "
                                                      << c.size;
    }
}

// Two-level noise of a megapixel at speckle size 100: regions merge as their
// speckles are recoloured, and none is counted past the speckle size.
TEST(Despeckle, NoiseAtALargeSpeckleSizeStaysCheap) {
    const int width = 1200, height = 1000;
    std::vector<BYTE> pixels = Noise(width, height, 8, 2, 99);
    const Testing::ChildCost cost = Testing::CostInChildWithin([&](Testing::ChildReport& report) {
        CDespeckle despeckle;
        despeckle.Run(pixels.data(), width, height, 8, 256, 100);
        report.values[0] = static_cast<int64_t>(std::count(pixels.begin(), pixels.end(), 0));
    }, 1.0, 100, std::chrono::seconds(60));
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_CHEAP(cost, 1.0, 100);
}

// Speckle sizes of the whole picture, where every region is a speckle and
// recoloured speckles join into regions that grow over the picture: two-level
// noise, and a grey gradient with noise (equally near neighbours on both sides,
// decided by the walk). Walking every joined region again took about ten times
// these bounds.
TEST(Despeckle, RegionsJoinedOverThePictureAreNotWalkedAgain) {
    const struct {
        int side;
        bool gradient;
        double seconds;
        int64_t megabytes;
    } cases[] = {{1500, false, 1.2, 130}, {500, true, 0.8, 60}};
    for (const auto& c : cases) {
        std::vector<BYTE> pixels = Noise(c.side, c.side, 8, c.gradient ? 256 : 2, 7);
        if (c.gradient)
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<BYTE>(std::min(255, int(200 * (i % c.side) / c.side) + pixels[i] % 24));
        const Testing::ChildCost cost = Testing::CostInChildWithin([&](Testing::ChildReport& report) {
            CDespeckle despeckle;
            despeckle.Run(pixels.data(), c.side, c.side, 8, 256, c.side * c.side);
            report.values[0] = static_cast<int64_t>(std::count(pixels.begin(), pixels.end(), pixels[0]));
        }, c.seconds, c.megabytes, std::chrono::seconds(60));
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, c.seconds, c.megabytes) << " " << c.side << (c.gradient ? " gradient" : " noise");
    }
}

// The large-speckle road hears a cancel while it labels the regions, long before
// its graph is built: the first report comes within a small part of the run's
// time, and a cancel there leaves the pixels as they were. Its reports climb from
// 0 to 1.
TEST(Despeckle, LargeSpeckleRoadReportsAndCancelsWhileLabelling) {
    const int side = 1000;
    const std::vector<BYTE> noise = Noise(side, side, 8, 4, 5);
    // Processor time, so that a busy machine taking the processor away mid-run
    // weighs on neither measure.
    auto seconds = [] { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; };
    std::vector<BYTE> pixels = noise;
    ScriptedSink whole;
    CDespeckle full(&whole);
    double start = seconds();
    full.Run(pixels.data(), side, side, 8, 256, 5000);
    const double fullSeconds = seconds() - start;
    ASSERT_FALSE(whole.fractions.empty());
    EXPECT_TRUE(std::is_sorted(whole.fractions.begin(), whole.fractions.end()));
    EXPECT_GE(whole.fractions.front(), 0.0);
    EXPECT_LE(whole.fractions.back(), 1.0);
    EXPECT_NE(pixels, noise);

    pixels = noise;
    ScriptedSink cancelling(0);
    CDespeckle canceled(&cancelling);
    start = seconds();
    canceled.Run(pixels.data(), side, side, 8, 256, 5000);
    const double cancelSeconds = seconds() - start;
    EXPECT_STREQ(canceled.GetErrorText().GetText(), "Operation canceled!");
    EXPECT_EQ(pixels, noise);
    EXPECT_LT(cancelSeconds, fullSeconds / 4) << fullSeconds;
    EXPECT_EQ(cancelling.ends, 1);
}

}  // namespace
