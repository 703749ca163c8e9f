// The predictors of PDF's Flate and LZW data: PNG rows filtered by libpng itself
// (every filter type, 1 to 16 bits, 1, 3 and 4 colours) come back as the rows
// given to it; the TIFF predictor on samples of every size; damaged data keeps
// what it gave.

#include "codecs/pdf/pdf_predictor.h"

#include <png.h>
#include <zlib.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tests/test_helpers.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;

namespace {

using Bytes = std::vector<unsigned char>;

void AppendTo(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// The rows as libpng filters them: each row's filter type byte and its filtered
// bytes (the IDAT data of a PNG of the rows, inflated).
Bytes PngFilteredRows(const Bytes& rows, int width, int height, int colors, int bits, int filters) {
    std::string file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &file, AppendTo, nullptr);
    const int type = colors == 1 ? PNG_COLOR_TYPE_GRAY : colors == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, filters);
    png_write_info(png, info);
    const size_t rowBytes = (static_cast<size_t>(width) * colors * bits + 7) / 8;
    for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rows.data() + y * rowBytes));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);

    std::string idat;
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length = static_cast<unsigned char>(file[at]) << 24 | static_cast<unsigned char>(file[at + 1]) << 16 |
                                static_cast<unsigned char>(file[at + 2]) << 8 | static_cast<unsigned char>(file[at + 3]);
        if (file.compare(at + 4, 4, "IDAT") == 0) idat += file.substr(at + 8, length);
        at += 12 + length;
    }
    Bytes filtered((rowBytes + 1) * static_cast<size_t>(height));
    uLongf size = static_cast<uLongf>(filtered.size());
    EXPECT_EQ(uncompress(filtered.data(), &size, reinterpret_cast<const Bytef*>(idat.data()),
                         static_cast<uLong>(idat.size())),
              Z_OK);
    filtered.resize(size);
    return filtered;
}

Bytes Undone(const Bytes& data, int predictor, int colors, int bits, int columns) {
    CPdfPredictorLayout layout;
    layout.predictor = predictor;
    layout.colors = colors;
    layout.bits = bits;
    layout.columns = columns;
    return UndoPdfPredictor(data.data(), data.size(), layout);
}

}  // namespace

TEST(PdfPredictor, PngRowsOfEveryDepthAndColourCount) {
    struct Layout {
        int colors, bits;
    } layouts[] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}, {1, 16}, {3, 8}, {3, 16}, {4, 8}, {4, 16}};
    std::mt19937 random(11);
    for (const Layout& l : layouts) {
        for (int width : {1, 13}) {
            const int height = 7;
            const size_t rowBytes = (static_cast<size_t>(width) * l.colors * l.bits + 7) / 8;
            Bytes rows(rowBytes * height);
            // Smooth runs and noise, so every filter has work to do; unused low bits
            // of a row's last byte stay 0, as libpng leaves them.
            for (size_t i = 0; i < rows.size(); ++i) rows[i] = i % 5 < 3 ? static_cast<unsigned char>(i * 3) : random();
            const int usedBits = (width * l.colors * l.bits) % 8;
            for (int y = 0; usedBits != 0 && y < height; ++y) rows[(y + 1) * rowBytes - 1] &= 0xFF << (8 - usedBits);
            for (int filters : {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH,
                                PNG_ALL_FILTERS}) {
                SCOPED_TRACE(std::to_string(l.colors) + " colours, " + std::to_string(l.bits) + " bits, width " +
                             std::to_string(width) + ", filters " + std::to_string(filters));
                const Bytes filtered = PngFilteredRows(rows, width, height, l.colors, l.bits, filters);
                ASSERT_EQ(filtered.size(), (rowBytes + 1) * height);
                for (int predictor : {10, 15}) EXPECT_EQ(Undone(filtered, predictor, l.colors, l.bits, width), rows);
            }
        }
    }
}

TEST(PdfPredictor, TiffPredictorOnSamplesOfEverySize) {
    struct Case {
        int colors, bits, columns;
        Bytes in, out;
    } cases[] = {
        {3, 8, 2, {10, 20, 30, 1, 2, 3}, {10, 20, 30, 11, 22, 33}},
        {1, 8, 3, {250, 10, 1, 5, 5, 5}, {250, 4, 5, 5, 10, 15}},  // two rows, sums wrap
        {1, 16, 2, {0x01, 0x00, 0x00, 0xFF}, {0x01, 0x00, 0x01, 0xFF}},
        {2, 16, 2, {0xFF, 0xFF, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, {0xFF, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00, 0x04}},
        {1, 4, 4, {0x12, 0x3F}, {0x13, 0x65}},
        {1, 2, 4, {0x6C}, {0x7A}},
        {1, 1, 8, {0xB0}, {0xDF}},
        {3, 4, 2, {0x12, 0x31, 0x11}, {0x12, 0x32, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.colors) + " colours, " + std::to_string(c.bits) + " bits");
        EXPECT_EQ(Undone(c.in, 2, c.colors, c.bits, c.columns), c.out);
    }
}

TEST(PdfPredictor, DamagedDataAndRefusedLayouts) {
    // Rows of 2 bytes: "up" rows add the row above; a last row cut short is decoded
    // as far as it goes; an unknown filter type ends the data.
    EXPECT_EQ(Undone({0, 1, 2, 2, 1, 1, 2, 5}, 15, 1, 8, 2), (Bytes{1, 2, 2, 3, 7}));
    EXPECT_EQ(Undone({0, 1, 2, 9, 1, 1, 0, 5, 5}, 12, 1, 8, 2), (Bytes{1, 2}));
    EXPECT_EQ(Undone({}, 15, 1, 8, 2), Bytes{});
    EXPECT_EQ(Undone({1, 2, 3}, 1, 7, 7, 0), (Bytes{1, 2, 3}));  // no predictor: nothing checked
    EXPECT_EQ(MessageOf([] { Undone({1}, 3, 1, 8, 1); }), "Unsupported predictor value 3!");
    EXPECT_EQ(MessageOf([] { Undone({1}, 16, 1, 8, 1); }), "Unsupported predictor value 16!");
    for (const auto& [colors, bits, columns] : std::vector<std::tuple<int, int, int>>{
             {0, 8, 1}, {33, 8, 1}, {1, 3, 1}, {1, 32, 1}, {1, 8, 0}, {32, 16, 2000000000}}) {
        EXPECT_EQ(MessageOf([&] { Undone({0, 1}, 15, colors, bits, columns); }), "Invalid predictor parameters!");
    }
}

// Rows the parameters announce longer than the data cost what the data holds:
// a row of a gigabyte over a few bytes is those bytes (within a second and 100 MB,
// measured in a child), and a filter type byte that ends the data begins no row.
TEST(PdfPredictor, RowsLongerThanTheDataCostOnlyTheData) {
    const Bytes few = {2, 1, 2, 3, 4, 5};
    for (int predictor : {12, 15}) {
        SCOPED_TRACE(predictor);
        const QOR::Testing::ChildCost cost = QOR::Testing::CostInChildWithin([&](QOR::Testing::ChildReport& report) {
            const Bytes out = Undone(few, predictor, 1, 8, 1 << 30);
            report.values[0] = static_cast<int64_t>(out.size());
            report.values[1] = out.empty() ? -1 : out.back();
        }, 1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.values[0], 5);
        EXPECT_EQ(cost.report.values[1], 5);
    }
    // Only filter type bytes, or data ending right after one: the rows before it.
    EXPECT_EQ(Undone({2}, 12, 1, 8, 4), Bytes{});
    EXPECT_EQ(Undone({4}, 12, 3, 8, 1 << 20), Bytes{});
    EXPECT_EQ(Undone({0, 1, 2, 2}, 12, 1, 8, 2), (Bytes{1, 2}));
}
