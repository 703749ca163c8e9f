// The one reader of DIB pixels: direct colour through bit-field masks, read alike
// by the drawing layer's DIB transfers, and run-length data expanded to indexes.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dib_pixels.h"
#include "platform/tests/drawing_canvas.h"

using namespace QOR;
using namespace QOR::Platform;

namespace {

struct Layout {
    const char* name;
    int bits;
    std::vector<uint32_t> masks;  // red, green, blue; none for the layout's own
    std::vector<uint8_t> row;     // two pixels
    uint32_t first, second;       // 0x00RRGGBB
};

const std::vector<Layout> kLayouts = {
    {"16-bit 5-5-5", 16, {}, {0x10, 0x42, 0x00, 0x7C}, 0x848484, 0xFF0000},
    {"16-bit 5-6-5", 16, {0xF800, 0x07E0, 0x001F}, {0x10, 0x84, 0x1F, 0x00}, 0x848284, 0x0000FF},
    {"16-bit 4-4-4", 16, {0x0F00, 0x00F0, 0x000F}, {0x80, 0x08, 0xF0, 0x00}, 0x888800, 0x00FF00},
    {"24-bit", 24, {}, {0x01, 0x02, 0x03, 0xFF, 0x00, 0x80}, 0x030201, 0x8000FF},
    {"32-bit", 32, {}, {0x01, 0x02, 0x03, 0x00, 0xFF, 0x00, 0x80, 0x00}, 0x030201, 0x8000FF},
    {"32-bit, red in the low byte", 32, {0x000000FF, 0x0000FF00, 0x00FF0000},
     {0x01, 0x02, 0x03, 0x00, 0xFF, 0x00, 0x80, 0x00}, 0x010203, 0xFF0080},
    {"32-bit, 10-10-10", 32, {0x3FF00000, 0x000FFC00, 0x000003FF},
     {0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, 0x0000FF, 0xFF0000},
};

}  // namespace

TEST(DibPixels, RowsOfEveryLayoutReadThroughTheirMasks) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        CDibRowReader reader(l.bits, DibChannelMasks(l.bits, l.masks.empty() ? nullptr : l.masks.data()));
        EXPECT_EQ(reader.Pixel(l.row.data(), 0), l.first);
        EXPECT_EQ(reader.Pixel(l.row.data(), 1), l.second);
        uint8_t rgb[6];
        reader.Read(l.row.data(), 2, rgb);
        EXPECT_EQ((rgb[0] << 16 | rgb[1] << 8 | rgb[2]), static_cast<int>(l.first));
        EXPECT_EQ((rgb[3] << 16 | rgb[4] << 8 | rgb[5]), static_cast<int>(l.second));
    }
}

// The drawing layer's DIB transfers read the same colours (a 5-6-5 mid-grey drew
// dark blue, a 32-bit DIB with red in its low byte red and blue exchanged).
TEST(DibPixels, DrawingLayerDrawsDibsThroughTheirMasks) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        std::vector<uint8_t> info(40 + 12, 0);
        BITMAPINFOHEADER h{40, 2, -1, 1, static_cast<uint16_t>(l.bits), l.masks.empty() ? BI_RGB : BI_BITFIELDS,
                           0, 0, 0, 0, 0};
        std::memcpy(info.data(), &h, 40);
        if (!l.masks.empty()) std::memcpy(info.data() + 40, l.masks.data(), 12);
        std::vector<uint8_t> row = l.row;
        row.resize((row.size() + 3) / 4 * 4, 0);
        TestCanvas canvas(4, 2);
        ASSERT_EQ(StretchDIBits(canvas.dc, 0, 0, 4, 2, 0, 0, 2, 1, row.data(),
                                reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
                  1);
        auto rgb = [](COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); };
        EXPECT_EQ(rgb(canvas.At(0, 0)), l.first);
        EXPECT_EQ(rgb(canvas.At(3, 1)), l.second);
    }
}

// Run-length data: runs, absolute runs (padded to words), deltas, ends of lines
// and of the bitmap; pixels past a row's end are dropped, and data that runs
// above the first row stops there.
TEST(DibPixels, RunLengthDataExpandsToIndexes) {
    struct Case {
        const char* name;
        bool four;
        std::vector<uint8_t> data;
        std::vector<uint8_t> indexes;  // 4 x 3, top row first
        DibRleEnd end;
    } cases[] = {
        {"RLE8 runs and lines", false, {4, 1, 0, 0, 2, 2, 0, 0, 0, 3, 5, 6, 7, 0, 0, 1},
         {5, 6, 7, 0, 2, 2, 0, 0, 1, 1, 1, 1}, DibRleEnd::Complete},
        {"RLE8 delta", false, {0, 2, 1, 1, 2, 9, 0, 1}, {0, 0, 0, 0, 0, 9, 9, 0, 0, 0, 0, 0}, DibRleEnd::Complete},
        {"RLE8 past the row's end", false, {6, 3, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3}, DibRleEnd::Complete},
        {"RLE8 above the first row", false, {0, 0, 0, 0, 1, 4, 0, 0, 1, 5},
         {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, DibRleEnd::AboveFirstRow},
        {"RLE4 runs and absolute nibbles", true, {4, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1},
         {0, 0, 0, 0, 3, 4, 5, 0, 1, 2, 1, 2}, DibRleEnd::Complete},
        {"cut inside an absolute run", false, {0, 4, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 0, 0}, DibRleEnd::Complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> indexes(12, 0);
        EXPECT_EQ(ExpandDibRle(c.data.data(), c.data.size(), c.four, 4, 3, indexes.data()), c.end);
        EXPECT_EQ(indexes, c.indexes);
    }
}
