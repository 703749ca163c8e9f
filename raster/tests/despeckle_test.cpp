// Despeckle: argument checks, the neighbour rule and its ties, and regions far
// larger and deeper than any call stack would allow.

#include <algorithm>

#include "foundation/text_exception.h"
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

TEST(Despeckle, CancelStopsAfterTheRow) {
    std::vector<BYTE> pixels = {5, 9, 9, 9, 9, 9, 5, 9, 9};
    ScriptedSink sink(0);
    CDespeckle despeckle(&sink);
    despeckle.Run(pixels.data(), 3, 3, 8, 256, 1);
    EXPECT_STREQ(despeckle.GetErrorText().GetText(), "Operation canceled!");
    EXPECT_EQ(pixels, (std::vector<BYTE>{9, 9, 9, 9, 9, 9, 5, 9, 9}));
    EXPECT_EQ(sink.begins, 1);
    EXPECT_EQ(sink.ends, 1);
}

}  // namespace
