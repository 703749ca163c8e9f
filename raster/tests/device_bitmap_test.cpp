/*
 * Checks how CImgUtil moves pictures between packed red, green, blue rows, DIB blocks and device
 * bitmaps, and that CScreenDC releases a DC it took itself but leaves one it was given. The
 * conversions to bitmaps start from seeded random rows and are read back through BitmapRows, which
 * asks GDI directly, so a mistake in CImgUtil cannot cancel itself out on the return trip.
 * Refusals show as a null result with a numeric code or a text. Returned blocks and rows are freed
 * with GlobalFree, bitmaps and palettes with DeleteObject, and some tests compare the live GDI
 * object count before and after to find leaks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/drawing/gdi.h"
#include "platform/tests/drawing_canvas.h"
#include "raster/img_util.h"
#include "raster/screen_dc.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;
using namespace QOR::Platform;

namespace {

// The bitmap's pixels as top-down red, green, blue rows (and the fourth bytes).
std::vector<BYTE> BitmapRows(HBITMAP bitmap, int width, int height, std::vector<BYTE>* fourth = nullptr) {
    BITMAPINFO info{};
    // The negative height asks GDI for the top row first. At 32 bits a row is width * 4 bytes,
    // already a multiple of four, so the buffer has no padding to step over.
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bgra(static_cast<size_t>(width) * height * 4);
    // GetDIBits returns the number of rows it copied. A fatal ASSERT cannot be used in a function
    // that returns a value, so a short copy is recorded and the rows are still returned.
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, static_cast<unsigned>(height), bgra.data(), &info, DIB_RGB_COLORS),
              height);
    std::vector<BYTE> rgb;
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // GDI stores blue first; bytes 10, 20, 30, x become 30, 20, 10. The fourth byte goes to
        // its own vector, appended, so the caller passes an empty one.
        rgb.insert(rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
        if (fourth) fourth->push_back(bgra[i + 3]);
    }
    return rgb;
}

BITMAP SizeOf(HBITMAP bitmap) {
    // Zeroed first, so a handle that GetObjectA cannot describe gives size 0 x 0 and fails the
    // size checks.
    BITMAP b{};
    GetObjectA(bitmap, sizeof b, &b);
    return b;
}

// The colours of indexed rows through a palette, as red, green, blue rows.
std::vector<BYTE> Expand(const std::vector<BYTE>& indexes, const RGBQUAD* palette) {
    std::vector<BYTE> rgb;
    // Indexes are not checked against the palette; the 256 entries used here cover whatever a byte
    // can hold.
    for (BYTE i : indexes) rgb.insert(rgb.end(), {palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue});
    return rgb;
}

std::vector<RGBQUAD> RandomPalette(int n, uint32_t seed) {
    std::vector<BYTE> b = RandomBytes(static_cast<size_t>(n) * 4, seed);
    std::vector<RGBQUAD> p(static_cast<size_t>(n));
    // RGBQUAD holds blue, green, red, reserved. Four random bytes are drawn for an entry but the
    // last is dropped, so the reserved byte stays 0.
    for (int i = 0; i < n; ++i) p[i] = RGBQUAD{b[4 * i], b[4 * i + 1], b[4 * i + 2], 0};
    return p;
}

}  // namespace

TEST(DeviceBitmap, RowsBecomeBitmapInBothModes) {
    // Seven 3-byte pixels take 21 bytes, which a DIB pads to 24, so confusing packed and padded
    // rows shifts the picture from the second row on. The unequal sides expose swapped width and
    // height.
    const int w = 7, h = 5;
    const std::vector<BYTE> rgb = RandomBytes(w * h * 3, 1);
    const std::vector<BYTE> rgba = RandomBytes(w * h * 4, 2);
    for (int section : {1, 0}) {
        CImgUtil util;
        util.SetUseDibSection(section);
        // Taken inside the loop, so each mode must give back what it created by itself.
        const int before = GetLiveGdiObjectCount();
        HBITMAP b24 = util.CreateBitmap(rgb.data(), w, h, 0, nullptr, nullptr);
        ASSERT_NE(b24, nullptr) << section << " code " << util.GetErrorCode();
        EXPECT_EQ(util.GetErrorCode(), 0);
        EXPECT_EQ(SizeOf(b24).bmWidth, w);
        EXPECT_EQ(SizeOf(b24).bmHeight, h);
        EXPECT_EQ(BitmapRows(b24, w, h), rgb) << section;
        HBITMAP b32 = util.CreateBitmap(rgba.data(), w, h, 1, nullptr, nullptr);
        ASSERT_NE(b32, nullptr);
        std::vector<BYTE> alpha;
        std::vector<BYTE> colours = BitmapRows(b32, w, h, &alpha);
        // Four source bytes face three colour bytes: pixel 2 compares colours[6..8] with
        // rgba[8..10].
        for (int i = 0; i < w * h; ++i) {
            ASSERT_EQ(colours[3 * i], rgba[4 * i]) << i;
            ASSERT_EQ(colours[3 * i + 1], rgba[4 * i + 1]) << i;
            ASSERT_EQ(colours[3 * i + 2], rgba[4 * i + 2]) << i;
            // The section keeps each pixel's alpha.
            if (section) ASSERT_EQ(alpha[i], rgba[4 * i + 3]) << i;
        }
        DeleteObject(b24);
        DeleteObject(b32);
        EXPECT_EQ(GetLiveGdiObjectCount(), before);
    }
}

TEST(DeviceBitmap, NoRowsIsCode105WithoutGdiWork) {
    CImgUtil util;
    const int before = GetLiveGdiObjectCount();
    // The size is valid, so the null rows are the one reason to refuse.
    EXPECT_EQ(util.CreateBitmap(nullptr, 4, 4, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 105);
    EXPECT_EQ(GetLiveGdiObjectCount(), before);
}

// Every depth the writers make, turned into a device bitmap, shows the colours of
// the rows it came from.
TEST(DeviceBitmap, DibOfEveryDepthBecomesBitmap) {
    // Nine pixels leave padding at each depth: 2 bytes of 1-bit pixels stored in 4, 5 in 8, 9 in
    // 12, 27 in 28 and 54 in 56.
    const int w = 9, h = 4;
    const std::vector<RGBQUAD> palette = RandomPalette(256, 3);
    std::vector<BYTE> indexes = RandomBytes(w * h, 4);
    std::vector<BYTE> rgb = RandomBytes(w * h * 3, 5);
    std::vector<BYTE> rgb48 = RandomBytes(w * h * 6, 6);
    for (int section : {1, 0}) {
        CImgUtil util;
        util.SetUseDibSection(section);
        // Holds a DIB, owned by the test until it is freed below, and the colours its bitmap must
        // show.
        struct Case {
            int bits;
            HGLOBAL dib;
            std::vector<BYTE> expected;
        };
        std::vector<Case> cases;
        for (int bits : {1, 4, 8}) {
            std::vector<BYTE> limited = indexes;
            // Keeps indexes inside the table of 1 << bits colours: at 4 bits the mask is 15, so
            // 0xA7 becomes 7.
            for (BYTE& v : limited) v = static_cast<BYTE>(v & ((1 << bits) - 1));
            cases.push_back({bits, util.CreatePalettedDib(limited.data(), w, h, 1 << bits, bits, palette.data(), 96, 96),
                             Expand(limited, palette.data())});
        }
        cases.push_back({24, util.CreateDib24(rgb.data(), w, h, 0, 96, 96), rgb});
        std::vector<BYTE> high;
        // Samples are 16-bit with the low byte first, so the odd bytes are the high halves. The
        // 216 source bytes give 108, which is what an 8-bit reading of the bitmap shows.
        for (size_t i = 1; i < rgb48.size(); i += 2) high.push_back(rgb48[i]);
        cases.push_back({48, util.CreateDib48(rgb48.data(), w, h, 96, 96), high});
        for (Case& c : cases) {
            ASSERT_NE(c.dib, nullptr) << c.bits;
            HBITMAP bitmap = util.DibToBitmap(c.dib, nullptr, nullptr);
            ASSERT_NE(bitmap, nullptr) << c.bits << " code " << util.GetErrorCode();
            EXPECT_EQ(BitmapRows(bitmap, w, h), c.expected) << c.bits << " section " << section;
            DeleteObject(bitmap);
            GlobalFree(c.dib);
        }
    }
}

TEST(DeviceBitmap, DeviceWithoutDibSupportIsRefused) {
    CImgUtil util;
    const BYTE pixel[3] = {1, 2, 3};
    HGLOBAL dib = util.CreateDib24(pixel, 1, 1, 0, 96, 96);
    HDC dc = CreateCompatibleDC(nullptr);
    // Clears one capability and keeps the rest, so the refusals below can be traced to it.
    SetDCRasterCaps(dc, kDefaultRasterCaps & ~RC_DI_BITMAP);
    EXPECT_EQ(util.DibToBitmap(dib, nullptr, dc), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 126);
    // Starts at -1 so that the zero expected after the refusal must have been written by the call.
    int w = -1, h = -1;
    // The same DIB converts without the limited DC, which shows that the DC caused the first
    // refusal, and supplies the bitmap for the next calls.
    HBITMAP bitmap = util.DibToBitmap(dib, nullptr, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(util.FromBitmapWithDC(nullptr, bitmap, &w, &h, dc, nullptr), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 126);
    EXPECT_EQ(w, 0);
    // A null DC has no capabilities at all.
    EXPECT_EQ(util.FromBitmapWithDC(nullptr, bitmap, &w, &h, nullptr, nullptr), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 126);
    // This failure is told by its code alone; a caller that looks at the text sees nothing.
    EXPECT_STREQ(util.GetErrorText().GetText(), "");
    DeleteObject(bitmap);
    DeleteDC(dc);
    GlobalFree(dib);
}

TEST(DeviceBitmap, PaletteFromColourTable) {
    CImgUtil util;
    // One entry more than the limit, so the oversized request still points at memory that exists.
    const std::vector<RGBQUAD> quads = RandomPalette(257, 7);
    EXPECT_EQ(util.CreatePaletteFromRgbQuads(quads.data(), 257), nullptr);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    EXPECT_EQ(util.CreatePaletteFromRgbQuads(quads.data(), 0), nullptr);
    HPALETTE palette = util.CreatePaletteFromRgbQuads(quads.data(), 256);
    ASSERT_NE(palette, nullptr);
    PALETTEENTRY entries[256];
    ASSERT_EQ(GetPaletteEntries(palette, 0, 256, entries), 256u);
    // Compared field by field because PALETTEENTRY starts with red and RGBQUAD with blue; a plain
    // byte comparison would not match.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(entries[i].peRed, quads[i].rgbRed);
        EXPECT_EQ(entries[i].peGreen, quads[i].rgbGreen);
        EXPECT_EQ(entries[i].peBlue, quads[i].rgbBlue);
        EXPECT_EQ(entries[i].peFlags, 0);
    }
    DeleteObject(palette);
}

TEST(DeviceBitmap, BitmapReadBackAsRows) {
    const int w = 6, h = 3;
    const std::vector<BYTE> rgb = RandomBytes(w * h * 3, 8);
    CImgUtil util;
    HBITMAP bitmap = util.CreateBitmap(rgb.data(), w, h, 0, nullptr, nullptr);
    ASSERT_NE(bitmap, nullptr);
    int rw = 0, rh = 0;
    BYTE* rows = util.FromBitmap(nullptr, bitmap, &rw, &rh, nullptr);
    ASSERT_NE(rows, nullptr) << util.GetErrorText().GetText() << util.GetErrorCode();
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    // The rows come back packed, 18 bytes each and 54 in total, although a 24-bit DIB would store
    // 20 for each.
    EXPECT_EQ(std::vector<BYTE>(rows, rows + rgb.size()), rgb);
    GlobalFree(rows);
    // Three is not a DIB depth, while 0 below is accepted and gives 32 bits for this bitmap.
    HGLOBAL dib = util.BitmapToDib(bitmap, 3, nullptr);
    EXPECT_EQ(dib, nullptr);
    EXPECT_EQ(util.GetErrorCode(), 117);
    dib = util.BitmapToDib(bitmap, 0, nullptr);
    ASSERT_NE(dib, nullptr);
    auto* header = static_cast<BITMAPINFOHEADER*>(dib);
    EXPECT_EQ(header->biBitCount, 32);
    // 40 + 4 * 6 * 3 = 112 bytes: no colour table or masks stand between header and pixels.
    EXPECT_EQ(GlobalSize(dib), 40u + 4u * w * h);
    GlobalFree(dib);
    DeleteObject(bitmap);
}

TEST(DeviceBitmap, AreaOfDeviceContextCaptured) {
    TestCanvas canvas(20, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Right and bottom are exclusive: columns 5 to 7 and rows 2 to 3 are painted.
    RECT r{5, 2, 8, 4};
    FillRect(canvas.dc, &r, red);
    DeleteObject(red);
    CImgUtil util;
    const int before = GetLiveGdiObjectCount();
    // Captures columns 4 to 8 and rows 1 to 4, so the rectangle lands at columns 1 to 3 and rows 1
    // to 2 of the result, with an unpainted rim around it.
    BYTE* rows = util.FromDC(nullptr, canvas.dc, 4, 1, 5, 4);
    ASSERT_NE(rows, nullptr) << util.GetErrorCode();
    EXPECT_EQ(GetLiveGdiObjectCount(), before);
    std::string picture;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const BYTE* p = rows + (y * 5 + x) * 3;
            // A colour that is neither red nor has full red and green becomes '?', so a wrong
            // channel order shows in the failure message.
            picture += p[0] == 255 && p[1] == 0 && p[2] == 0 ? '#' : p[0] == 255 && p[1] == 255 ? '.' : '?';
        }
        picture += '\n';
    }
    EXPECT_EQ(picture, ".....\n.###.\n.###.\n.....\n");
    GlobalFree(rows);

    EXPECT_EQ(util.FromDC(nullptr, canvas.dc, 0, 0, 0, 10), nullptr);
    EXPECT_STREQ(util.GetErrorText().GetText(), "Invalid Parameter!");
    HDC printer = CreatePrinterDC(50, 50, 300);
    SetDCRasterCaps(printer, kDefaultRasterCaps & ~RC_BITBLT);
    EXPECT_EQ(util.FromDC(nullptr, printer, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(util.GetErrorCode(), 126);
    DeleteDC(printer);
}

TEST(DeviceBitmap, ScreenDcReleasedOnlyWhenTaken) {
    HDC memory = CreateCompatibleDC(nullptr);
    {
        // A DC passed in stays the caller's: it must outlive the object and is deleted at the end
        // of the test.
        CScreenDC held(memory);
        EXPECT_EQ(held.Get(), memory);
        EXPECT_EQ(held.IsOwned(), 0);
    }
    EXPECT_TRUE(IsLiveDC(memory));
    HDC screen = nullptr;
    {
        CScreenDC taken;
        // The handle is copied out so that it can be tested after the destructor has run.
        screen = taken.Get();
        EXPECT_EQ(taken.IsOwned(), 1);
        EXPECT_TRUE(IsLiveDC(screen));
    }
    EXPECT_FALSE(IsLiveDC(screen));
    DeleteDC(memory);
}
