/*
 * Checks the packed DIBs that CImgUtil builds from top-down pixel rows: a 40-byte header, a colour
 * table where the depth needs one, then rows stored bottom-up and padded to four bytes. Most tests
 * copy the header out of the returned block, compare the bytes behind it with hand-worked values
 * and release the block with GlobalFree, since the caller owns it. The last test puts a BMP file
 * header in front of the blocks and lets ImageMagick decode them, so the layout is also judged by
 * an independent reader. Bit packing and refused arguments are covered as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "platform/bitmap_info.h"
#include "raster/img_util.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::RasterTest;
using Platform::BITMAPINFOHEADER;
using Platform::HGLOBAL;

namespace {

// The handle is used directly as the address of the block. The header is copied out, so the result
// stays valid after the block is freed.
BITMAPINFOHEADER HeaderOf(HGLOBAL dib) {
    BITMAPINFOHEADER h;
    memcpy(&h, dib, sizeof(h));
    return h;
}

// Wraps a packed DIB in a BMP file header and writes it.
void WriteBmp(const std::string& path, HGLOBAL dib, int tableEntries) {
    // The table size comes from the caller because the header does not always tell it: monochrome
    // DIBs leave biClrUsed at 0 and still carry two entries.
    BITMAPINFOHEADER h = HeaderOf(dib);
    // The pixel rows follow the 14-byte file header, the 40-byte info header and the table: 54
    // without a table, 62 with 2 entries, 1078 with 256.
    uint32_t offset = 14 + 40 + 4 * static_cast<uint32_t>(tableEntries);
    // Relies on biSizeImage being filled in; with a 0 there the file would end before its pixels.
    uint32_t fileSize = offset + h.biSizeImage;
    unsigned char fileHeader[14] = {'B', 'M'};
    // BMP fields are little-endian and these two are unaligned, so the bytes are copied from the
    // integers, which suits a little-endian host.
    memcpy(fileHeader + 2, &fileSize, 4);
    memcpy(fileHeader + 10, &offset, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(fileHeader), 14);
    out.write(static_cast<const char*>(dib), fileSize - 14);
}

// The picture ImageMagick decodes from a BMP file, as top-down RGB rows.
bool DecodeWithImageMagick(const TempFolder& folder, HGLOBAL dib, int tableEntries, PortableMap* map) {
    // The names are fixed, so each call overwrites the files of the one before it in the same
    // folder.
    std::string bmp = folder.File("dib.bmp"), ppm = folder.File("dib.ppm");
    WriteBmp(bmp, dib, tableEntries);
    // TrueColor forces a colour map even if the picture happens to be all grey; the kind '6'
    // checked next depends on it.
    if (!RunCommand("convert '" + bmp + "' -depth 8 -type TrueColor 'ppm:" + ppm + "' 2>/dev/null")) return false;
    return ReadPortableMap(ppm, map) && map->kind == '6';
}

}  // namespace

// The value is dpi / 0.0254 cut to an integer, plus one. 300 dpi is 11811.02 and becomes 11812,
// where rounding to nearest would give 11811, and 0 dpi becomes 1.
TEST(PackedDib, ResolutionRoundsUpToPixelsPerMetre) {
    CImgUtil util;
    const BYTE pixel[3] = {1, 2, 3};
    struct Case {
        int dpi;
        int32_t ppm;
    } cases[] = {{96, 3780}, {300, 11812}, {0, 1}, {72, 2835}};
    for (const Case& c : cases) {
        HGLOBAL dib = util.CreateDib24(pixel, 1, 1, 0, c.dpi, c.dpi);
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(HeaderOf(dib).biXPelsPerMeter, c.ppm) << c.dpi;
        EXPECT_EQ(HeaderOf(dib).biYPelsPerMeter, c.ppm) << c.dpi;
        Platform::GlobalFree(dib);
    }
}

TEST(PackedDib, TwentyFourBitRowsBottomUpBlueFirstPadded) {
    CImgUtil util;
    // 1 x 2: top red, bottom blue.
    const BYTE rows[6] = {255, 0, 0, 0, 0, 255};
    HGLOBAL dib = util.CreateDib24(rows, 1, 2, 0, 96, 96);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h = HeaderOf(dib);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 1);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    // One pixel takes 3 bytes and is padded to 4, and there are two rows.
    EXPECT_EQ(h.biSizeImage, 8u);
    EXPECT_EQ(Platform::GlobalSize(dib), 48u);
    const BYTE* p = static_cast<const BYTE*>(dib) + 40;
    // The bottom row comes first: blue as 255, 0, 0 and a padding zero, then red as 0, 0, 255 and
    // its padding.
    const BYTE expected[8] = {255, 0, 0, 0, 0, 0, 255, 0};
    EXPECT_EQ(memcmp(p, expected, 8), 0);
    EXPECT_EQ(util.GetErrorCode(), 0);
    Platform::GlobalFree(dib);

    const BYTE rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The fourth argument, 1, says that the rows carry alpha. Red and blue change places, alpha
    // stays last, and rows of four-byte pixels need no padding.
    dib = util.CreateDib24(rgba, 1, 2, 1, 96, 96);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(HeaderOf(dib).biBitCount, 32);
    const BYTE expected32[8] = {7, 6, 5, 8, 3, 2, 1, 4};
    EXPECT_EQ(memcmp(static_cast<const BYTE*>(dib) + 40, expected32, 8), 0);
    Platform::GlobalFree(dib);
}

TEST(PackedDib, FortyEightBitSamplesKeepTheirBytes) {
    CImgUtil util;
    const BYTE rows[6] = {0x11, 0x12, 0x21, 0x22, 0x31, 0x32};
    HGLOBAL dib = util.CreateDib48(rows, 1, 1, 96, 96);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(HeaderOf(dib).biBitCount, 48);
    EXPECT_EQ(HeaderOf(dib).biSizeImage, 8u);
    // The three samples are reversed to blue, green, red, but the two bytes inside each sample
    // keep their order. The 6 bytes are padded to 8.
    const BYTE expected[8] = {0x31, 0x32, 0x21, 0x22, 0x11, 0x12, 0, 0};
    EXPECT_EQ(memcmp(static_cast<const BYTE*>(dib) + 40, expected, 8), 0);
    Platform::GlobalFree(dib);
}

// Values are packed from the highest bit down: 1, 2 and 3 in three bits each are 001 010 011, that
// is 0x29 and 0x80. The buffer starts as 0xFF to prove that the unused bits at the end are
// cleared.
TEST(PackedDib, PackValueBits) {
    CImgUtil util;
    const BYTE values[3] = {1, 2, 3};
    BYTE out[2] = {0xFF, 0xFF};
    EXPECT_EQ(util.PackValueBits(values, 3, 1, out, 3), 1);
    EXPECT_EQ(out[0], 0x29);
    EXPECT_EQ(out[1], 0x80);
    const BYTE many[10] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 1};
    BYTE bits[2] = {};
    // Rows are not aligned to bytes. The second row of five values begins in the sixth bit of the
    // first byte, so ten values fill 0xB2 and the top two bits of 0xC0.
    EXPECT_EQ(util.PackValueBits(many, 5, 2, bits, 1), 1);
    EXPECT_EQ(bits[0], 0xB2);
    EXPECT_EQ(bits[1], 0xC0);
    // Nine bits do not fit a one-byte value. The call returns 0 and the reason, 105, is in the
    // error code.
    EXPECT_EQ(util.PackValueBits(values, 3, 1, out, 9), 0);
    EXPECT_EQ(util.GetErrorCode(), 105);
    EXPECT_EQ(util.PackValueBits(nullptr, 3, 1, out, 1), 0);
}

TEST(PackedDib, WritersRefuseBadArguments) {
    CImgUtil util;
    const BYTE row[16] = {};
    const RGBQUAD palette[2] = {};
    struct Case {
        // Each call is wrapped so that it runs inside the loop, where its error text can be read
        // before the next call replaces it.
        std::function<HGLOBAL()> write;
        const char* message;
    } cases[] = {
        {[&] { return util.CreateDib24(nullptr, 1, 1, 0, 96, 96); }, "Invalid Parameter!"},
        {[&] { return util.CreateDib24(row, 0, 1, 0, 96, 96); }, "Invalid Parameter!"},
        {[&] { return util.CreateDib48(row, 1, -1, 96, 96); }, "Invalid Parameter!"},
        {[&] { return util.CreateDib24(row, 40000, 40000, 1, 96, 96); }, "Out of memory!"},
        {[&] { return util.CreatePalettedDib(row, 4, 1, 256, 8, nullptr, 96, 96); }, "No palette available!"},
        {[&] { return util.CreatePalettedDib(row, 4, 1, 257, 8, palette, 96, 96); }, "Invalid Parameter!"},
        {[&] { return util.CreatePalettedDib(row, 4, 1, 2, 9, palette, 96, 96); }, "Invalid Parameter!"},
        {[&] { return util.CreateMonochromeDib(row, 8, 1, 1, nullptr, 96, 96); }, "No palette available!"},
        {[&] { return util.CreateMonochromeDib(row, 8, 1, 5, palette, 96, 96); }, "Invalid Parameter!"},
    };
    // The 16-byte row is enough even for the 40000 x 40000 case, as the request, 6.4 billion bytes
    // of pixels, is refused before any are read.
    for (const Case& c : cases) {
        EXPECT_EQ(c.write(), nullptr) << c.message;
        EXPECT_STREQ(util.GetErrorText().GetText(), c.message);
    }
    BYTE destination[8];
    // This function returns the error code itself. Two pixels need 6 bytes, so a destination row
    // of 5 is too short.
    EXPECT_EQ(util.RgbRowsToDib24(row, destination, 2, 1, 5), 105);
    EXPECT_EQ(util.RgbRowsToDib24(row, nullptr, 1, 1, 4), 105);
}

TEST(PackedDib, PalettedAndMonochromeLayouts) {
    CImgUtil util;
    RGBQUAD palette[256] = {};
    palette[5] = RGBQUAD{10, 20, 30, 0};
    const BYTE indexes[6] = {5, 1, 2, 3, 4, 5};  // 3 x 2
    HGLOBAL dib = util.CreatePalettedDib(indexes, 3, 2, 256, 8, palette, 96, 96);
    ASSERT_NE(dib, nullptr);
    BITMAPINFOHEADER h = HeaderOf(dib);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 256u);
    EXPECT_EQ(h.biSizeImage, 8u);
    const BYTE* table = static_cast<const BYTE*>(dib) + 40;
    // An RGBQUAD is stored blue, green, red, reserved, so the red of entry 5 is byte 22 of the
    // table.
    EXPECT_EQ(table[4 * 5 + 2], 30);
    // 256 entries of four bytes come before the rows.
    const BYTE* rows = table + 1024;
    const BYTE expected[8] = {3, 4, 5, 0, 5, 1, 2, 0};
    EXPECT_EQ(memcmp(rows, expected, 8), 0);
    Platform::GlobalFree(dib);

    const BYTE bits[4] = {0xF0, 0x80, 0x0F, 0x00};  // 9 x 2, two bytes a row
    RGBQUAD bw[2] = {RGBQUAD{0, 0, 0, 255}, RGBQUAD{255, 255, 255, 255}};
    dib = util.CreateMonochromeDib(bits, 9, 2, 2, bw, 96, 96);
    ASSERT_NE(dib, nullptr);
    h = HeaderOf(dib);
    EXPECT_EQ(h.biBitCount, 1);
    // For one bit per pixel a count of 0 stands for the full two entries, so the table is still
    // there and the rows start at 40 + 8 = 48.
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(Platform::GlobalSize(dib), 48u + 8u);
    const BYTE* mono = static_cast<const BYTE*>(dib) + 48;
    // The two-byte rows swap places and are each padded to four bytes; the bits inside them are
    // unchanged.
    const BYTE expectedMono[8] = {0x0F, 0x00, 0, 0, 0xF0, 0x80, 0, 0};
    EXPECT_EQ(memcmp(mono, expectedMono, 8), 0);
    Platform::GlobalFree(dib);
}

TEST(PackedDib, ImageMagickDecodesTheWrittenDibs) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    CImgUtil util;
    // An odd width makes every format need padding: 39 bytes grow to 40, 13 to 16 and 2 to 4.
    const int width = 13, height = 7;

    std::vector<BYTE> rgb = RandomBytes(3 * width * height, 11);
    HGLOBAL dib = util.CreateDib24(rgb.data(), width, height, 0, 300, 300);
    PortableMap decoded;
    ASSERT_TRUE(DecodeWithImageMagick(folder, dib, 0, &decoded));
    EXPECT_EQ(decoded.width, width);
    EXPECT_EQ(decoded.height, height);
    EXPECT_EQ(decoded.pixels, rgb);
    Platform::GlobalFree(dib);

    std::vector<BYTE> indexes = RandomBytes(width * height, 12);
    std::vector<BYTE> paletteBytes = RandomBytes(1024, 13);
    // The reserved byte of each entry is random too and must not affect the decoded colours.
    const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(paletteBytes.data());
    dib = util.CreatePalettedDib(indexes.data(), width, height, 256, 8, palette, 96, 96);
    ASSERT_TRUE(DecodeWithImageMagick(folder, dib, 256, &decoded));
    std::vector<BYTE> expected;
    for (BYTE i : indexes) {
        expected.push_back(palette[i].rgbRed);
        expected.push_back(palette[i].rgbGreen);
        expected.push_back(palette[i].rgbBlue);
    }
    EXPECT_EQ(decoded.pixels, expected);
    Platform::GlobalFree(dib);

    // Thirteen pixels take two bytes, so the last three bits of each row are random and belong to
    // no pixel.
    std::vector<BYTE> bits = RandomBytes(2 * height, 14);
    RGBQUAD two[2] = {RGBQUAD{0, 0, 200, 0}, RGBQUAD{50, 60, 70, 0}};
    dib = util.CreateMonochromeDib(bits.data(), width, height, 2, two, 96, 96);
    ASSERT_TRUE(DecodeWithImageMagick(folder, dib, 2, &decoded));
    expected.clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The highest bit is the leftmost pixel: x = 8 reads bit 7 of the row's second byte.
            const RGBQUAD& e = two[(bits[2 * y + x / 8] >> (7 - x % 8)) & 1];
            expected.insert(expected.end(), {e.rgbRed, e.rgbGreen, e.rgbBlue});
        }
    EXPECT_EQ(decoded.pixels, expected);
    Platform::GlobalFree(dib);
}
