// Units, packed DIB arithmetic, the keyed blits and the stretching device kernels.

#include "raster/gdi_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/system_colors.h"
#include "platform/tests/drawing_canvas.h"
#include "raster/img_util.h"

namespace QOR {
namespace {

using Platform::TestCanvas;
namespace P = Platform;

// Runs the helpers on rectangles, headers and pixel rows built in memory and compares exact
// numbers and colours. The drawing tests paint on a TestCanvas, whose untouched pixels read white,
// so a white pixel shows that nothing landed there and a count of coloured pixels gives the
// covered area. The kernels called through CImgUtil return 1 or 0 and leave an error text and code
// in that object. One object serves several calls in a test, so text and code are read right after
// the call they belong to.
struct UnitCase {
    int unit;
    int dpi;
    RECT in;
    RECT out;
};

TEST(GdiHelpers, RectanglesConvertToDevicePixelsByUnit) {
    // Results round to the nearest pixel: 10 mm is 1000 hundredths, 96 * 1000 / 2540 = 37.8,
    // giving 38, and 20 mm gives 75.6, so 76; truncation would yield 37 and 75. In the 1/75 inch
    // row, 5 units are 96 twips and 150 * 96 / 1440 = 10.
    const UnitCase cases[] = {
        {3, 96, {1, 1, 3, 2}, {96, 96, 288, 192}},        // inches
        {1, 150, {5, 0, 5, 0}, {10, 0, 10, 0}},           // 1/75 inch: 96 twips, MulDiv(150, 96, 1440)
        {4, 96, {10, 0, 20, 0}, {38, 0, 76, 0}},          // millimetres: MulDiv(96, 1000, 2540)
        {0, 96, {1, 2, 3, 4}, {1, 2, 3, 4}},              // unknown codes copy
        {12, 96, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {5, 96, {-7, 2, 3000, 4}, {-7, 2, 3000, 4}},      // pixels
        {6, 72, {10, 10, 20, 30}, {10, 10, 20, 30}},      // points at 72 dpi
        {8, 2540, {5, 6, 7, 9}, {5, 6, 7, 9}},            // 0.01 mm at 2540 dpi
    };
    for (const UnitCase& c : cases) {
        RECT out;
        // One dpi goes in for both resolution arguments, so each case expects the same scale
        // across and down.
        ConvertRectToPixelsAtDpi(&out, &c.in, c.unit, c.dpi, c.dpi);
        EXPECT_EQ(out.left, c.out.left) << "unit " << c.unit;
        EXPECT_EQ(out.top, c.out.top) << "unit " << c.unit;
        EXPECT_EQ(out.right, c.out.right) << "unit " << c.unit;
        EXPECT_EQ(out.bottom, c.out.bottom) << "unit " << c.unit;
    }
    // Unit 5 copies even without a device.
    RECT in{1, 2, 3, 4}, out;
    ConvertRectToPixels(&out, &in, 5, nullptr);
    EXPECT_EQ(out.right, 3);
    // A printer at 300 dpi: one inch is 300 of its pixels.
    HDC printer = P::CreatePrinterDC(10, 10, 300);
    RECT inch{0, 0, 1, 1};
    ConvertRectToPixels(&out, &inch, 3, printer);
    EXPECT_EQ(out.right, 300);
    P::DeleteDC(printer);
}

TEST(GdiHelpers, DibArithmetic) {
    // A row is rounded up to whole 4-byte groups: 1 bit takes 4 bytes, 100 * 24 bits are exactly
    // 300 bytes, and 33 bits spill into a second group, giving 8.
    EXPECT_EQ(GetDibStride(1, 1), 4);
    EXPECT_EQ(GetDibStride(100, 24), 300);
    EXPECT_EQ(GetDibStride(33, 1), 8);
    // Beyond an int: no stride instead of a wrapped one.
    EXPECT_EQ(GetDibStride(INT32_MAX, 32), 0);

    // Big enough for the largest layout below, 124 + 1024 = 1148 bytes. The vector is never
    // resized, so the header pointer into it stays valid while different headers are written over
    // the same bytes.
    std::vector<BYTE> block(2048, 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    *header = BITMAPINFOHEADER{40, 4, -2, 1, 8, P::BI_RGB, 0, 0, 0, 0, 0};
    // With biClrUsed 0 the table is full size for the depth: 2^8 entries of 4 bytes are 1024.
    // Setting it to 16 shrinks the table to 64 bytes and moves the rows forward to offset 104.
    EXPECT_EQ(GetDibColorTableSize(header), 1024);
    header->biClrUsed = 16;
    EXPECT_EQ(GetDibColorTableSize(header), 64);
    EXPECT_EQ(GetDibBitsPointer(header), block.data() + 40 + 64);
    // The stored height is -2, the mark of a top-down bitmap; size arithmetic needs the row count
    // without the sign.
    EXPECT_EQ(GetAbsHeight(header), 2);
    // 24 bits with bit fields: the three masks lie before the rows.
    *header = BITMAPINFOHEADER{40, 4, 2, 1, 32, P::BI_BITFIELDS, 0, 0, 0, 0, 0};
    // 40 header bytes plus three 4-byte masks make 52. A 32-bit picture with biClrUsed 0 adds no
    // colour table.
    EXPECT_EQ(GetDibBitsPointer(header), block.data() + 52);
    // A core header: 16-bit bit count at offset 10, three bytes per entry.
    std::fill(block.begin(), block.end(), 0);
    // Setting the low byte is enough, because the fill left the higher bytes of these
    // little-endian fields zero. 4 bits give 16 entries, and 16 * 3 = 48.
    block[0] = 12;
    block[10] = 4;
    EXPECT_EQ(GetDibColorTableSize(header), 48);
    // A V5 header (124 bytes) with 8 bits is an info header, not a core one.
    *header = BITMAPINFOHEADER{124, 4, 2, 1, 8, P::BI_RGB, 0, 0, 0, 0, 0};
    EXPECT_EQ(GetDibColorCount(header), 256);
    EXPECT_EQ(GetDibBitsPointer(header), block.data() + 124 + 1024);

    // The block holds a header and no rows: height and row length come from the header alone. The
    // lock is released before the helpers are handed the handle.
    HGLOBAL dib = P::GlobalAlloc(P::GPTR, 40);
    *static_cast<BITMAPINFOHEADER*>(P::GlobalLock(dib)) = BITMAPINFOHEADER{40, 33, -7, 1, 1, 0, 0, 0, 0, 0, 0};
    P::GlobalUnlock(dib);
    EXPECT_EQ(GetDibHeight(dib), 7);
    EXPECT_EQ(GetDibRowBytes(dib), 8);
    P::GlobalFree(dib);
    EXPECT_EQ(GetDibHeight(nullptr), 0);
}

TEST(GdiHelpers, SystemFaceColour) {
    COleColor colour;
    colour.FromSystemColor(15);
    // The high bit marks the value as a system colour index rather than an RGB colour, and 15 sits
    // in the low byte. The result field holds the colour that index resolves to.
    EXPECT_EQ(colour.value, 0x8000000Fu);
    EXPECT_EQ(colour.result, P::GetSysColor(15));
}

// A canvas whose pixels are red except a blue key colour on the diagonal.
void PaintKeyed(TestCanvas& source) {
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) P::SetPixel(source.dc, x, y, x == y ? P::RGB(0, 0, 255) : P::RGB(255, 0, 0));
}

TEST(GdiHelpers, MaskedBlitsKeepTheDestinationUnderTheKey) {
    TestCanvas source(10, 10), target(20, 20);
    PaintKeyed(source);
    // The right and bottom edges are inclusive here, unlike the usual RECT: 0 to 9 covers 10
    // pixels. That is why 100 - 10 key pixels = 90 are red; exclusive edges would give 81 - 9 =
    // 72.
    RECT box{0, 0, 9, 9};
    MaskedStretchBlt(target.dc, source.dc, nullptr, &box, &box, P::RGB(0, 0, 255), P::COLORONCOLOR);
    EXPECT_EQ(target.Count(P::RGB(255, 0, 0)), 90);
    EXPECT_EQ(target.At(3, 3), P::RGB(255, 255, 255));
    EXPECT_EQ(target.At(10, 0), P::RGB(255, 255, 255));

    // Without clearing, red left by the previous blit would be counted again.
    target.Clear();
    MaskedBlt(target.dc, source.dc, static_cast<P::HBITMAP>(P::GetCurrentObject(source.dc, P::OBJ_BITMAP)), 5, 6,
              P::RGB(0, 0, 255));
    EXPECT_EQ(target.Count(P::RGB(255, 0, 0)), 90);
    // (5, 6) receives source pixel (0, 0), which is the key and leaves white; (6, 6) receives (1,
    // 0), which is red; (4, 6) lies just left of the copy.
    EXPECT_EQ(target.At(5, 6), P::RGB(255, 255, 255));
    EXPECT_EQ(target.At(6, 6), P::RGB(255, 0, 0));
    EXPECT_EQ(target.At(4, 6), P::RGB(255, 255, 255));

    // Stretched twice: each source pixel covers 2 x 2, key pixels still show through.
    target.Clear();
    RECT to{0, 0, 19, 19};
    // COLORONCOLOR does not blend neighbours, so exact colours can be counted: 90 red pixels * 4 =
    // 360. Target (3, 3) comes from source (1, 1), a key pixel.
    MaskedStretchBlt(target.dc, source.dc, nullptr, &to, &box, P::RGB(0, 0, 255), P::COLORONCOLOR);
    EXPECT_EQ(target.Count(P::RGB(255, 0, 0)), 360);
    EXPECT_EQ(target.At(3, 3), P::RGB(255, 255, 255));
}

// 24-bit rows where every pixel tells its position: red x * 10, green y * 10.
std::vector<BYTE> PositionRows(int width, int height) {
    // Rows are packed without padding and bytes run red, green, blue, not in the blue-first order
    // of a DIB. The constant 7 is no multiple of 10, so swapped channels show up. Positions must
    // stay below 26, or x * 10 no longer fits a byte.
    std::vector<BYTE> rows(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = &rows[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<BYTE>(x * 10);
            p[1] = static_cast<BYTE>(y * 10);
            p[2] = 7;
        }
    return rows;
}

TEST(DeviceKernels, StretchDrawTakesTheSourceRectangleFromTheTop) {
    std::vector<BYTE> rows = PositionRows(8, 6);
    TestCanvas canvas(20, 20);
    CImgUtil util;
    // Source {2, 1, 3, 2} doubled onto (4, 4).
    ASSERT_EQ(util.StretchDraw24(canvas.dc, 4, 4, 6, 4, rows.data(), 8, 6, 2, 1, 3, 2), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(canvas.At(4 + x, 4 + y), P::RGB((2 + x / 2) * 10, (1 + y / 2) * 10, 7)) << x << "," << y;
    EXPECT_EQ(canvas.At(3, 4), P::RGB(255, 255, 255));
    EXPECT_EQ(canvas.At(10, 4), P::RGB(255, 255, 255));

    EXPECT_EQ(util.StretchDraw24(canvas.dc, 0, 0, 1, 1, nullptr, 8, 6, 0, 0, 1, 1), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
}

TEST(DeviceKernels, BlitDrawCopiesAPartUnscaled) {
    std::vector<BYTE> rows = PositionRows(8, 6);
    TestCanvas canvas(10, 10);
    CImgUtil util;
    // Source columns 3 to 6 of the last two rows land at (1, 2), so that pixel must read (30, 40,
    // 7). The count of 8 = 4 * 2 then proves that nothing outside the part was painted.
    ASSERT_EQ(util.BlitDraw24(canvas.dc, rows.data(), 8, 6, 1, 2, 3, 4, 4, 2, nullptr), 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.At(1 + x, 2 + y), P::RGB((3 + x) * 10, (4 + y) * 10, 7));
    EXPECT_EQ(canvas.CountNot(P::RGB(255, 255, 255)), 8);

    EXPECT_EQ(util.BlitBitmap(canvas.dc, nullptr, 0, 0, 0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
    RGBQUAD two[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    EXPECT_EQ(util.BlitDraw1(canvas.dc, rows.data(), 8, 6, 1, nullptr, 0, 0, 0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
    // The refusal has to come before any palette lookup: the palette holds 2 entries, while 8-bit
    // pixels may index 256.
    EXPECT_EQ(util.BlitDraw8(nullptr, rows.data(), 8, 6, two, 0, 0, 0, 0, 1, 1, nullptr), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
}

TEST(DeviceKernels, DevicesWithoutTheCapabilityRefuse) {
    std::vector<BYTE> rows = PositionRows(4, 4);
    TestCanvas canvas(4, 4);
    // Blitting without stretching is allowed here, and the stretching kernels must refuse. The
    // 24-bit one reports through code 126 with empty text, the 8-bit one through a text.
    P::SetDCRasterCaps(canvas.dc, P::RC_BITBLT);
    CImgUtil util;
    EXPECT_EQ(util.StretchDraw24(canvas.dc, 0, 0, 4, 4, rows.data(), 4, 4, 0, 0, 4, 4), 0);
    EXPECT_EQ(util.GetErrorCode(), 126);
    EXPECT_STREQ(util.GetErrorText().GetText(), "");
    RGBQUAD palette[256] = {};
    EXPECT_EQ(util.StretchDraw8(canvas.dc, 0, 0, 4, 4, rows.data(), 4, 4, palette, 0, 0, 4, 4), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Device does not support this operation!");
    // The reverse case: a device that offers only DIB stretching does not get an unscaled blit
    // through it. The final count confirms that no refused call painted anything.
    P::SetDCRasterCaps(canvas.dc, P::RC_STRETCHDIB);
    EXPECT_EQ(util.BlitDraw24(canvas.dc, rows.data(), 4, 4, 0, 0, 0, 0, 4, 4, nullptr), 0);
    EXPECT_EQ(util.GetErrorCode(), 126);
    EXPECT_EQ(canvas.CountNot(P::RGB(255, 255, 255)), 0);
}

TEST(DeviceKernels, PalettedStretchDraws) {
    RGBQUAD palette[256] = {};
    // RGBQUAD stores blue first, so entry i is blue i and red 255 - i: index 0 shows pure red and
    // index 250 shows (5, 0, 250).
    for (int i = 0; i < 256; ++i) palette[i] = RGBQUAD{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
    std::vector<BYTE> indexes = {0, 50, 100, 150, 200, 250};  // 3 x 2
    TestCanvas canvas(6, 4);
    CImgUtil util;
    ASSERT_EQ(util.StretchDraw8(canvas.dc, 0, 0, 6, 4, indexes.data(), 3, 2, palette, 0, 0, 3, 2), 1);
    EXPECT_EQ(canvas.At(0, 0), P::RGB(255, 0, 0));
    EXPECT_EQ(canvas.At(5, 3), P::RGB(5, 0, 250));
    EXPECT_EQ(util.StretchDraw8(canvas.dc, 0, 0, 6, 4, indexes.data(), 3, 2, nullptr, 0, 0, 3, 2), 0);
    EXPECT_STREQ(util.GetErrorText().GetText(), "BADPARAM");

    RGBQUAD two[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    // The highest bit is the leftmost pixel: 0xA0 begins 101 and 0x40 begins 010. Each row takes
    // one byte, with no padding to 4.
    std::vector<BYTE> bits = {0xA0, 0x40};  // 3 x 2: row 0 white, black, white; row 1 black, white, black
    ASSERT_EQ(util.StretchDraw1(canvas.dc, 0, 0, 3, 2, bits.data(), 3, 2, two, 0, 0, 3, 2), 1);
    const COLORREF white = P::RGB(255, 255, 255), black = 0;
    const COLORREF expected[2][3] = {{white, black, white}, {black, white, black}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(canvas.At(x, y), expected[y][x]) << x << "," << y;
}

}  // namespace
}  // namespace QOR
