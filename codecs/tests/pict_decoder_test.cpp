// The Macintosh picture decoder: the opcode walk of versions 1 and 2, bit maps,
// pixel maps and direct pixels, and ImageMagick's and netpbm's pictures.

#include <gtest/gtest.h>

#include "codecs/pict_decoder.h"
#include "codecs/packbits.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/psd_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

TEST(PictDecoder, VersionOneBitMapBehindDrawingOpcodes) {
    // 70 x 2: rows of 10 bytes, packed. Text and region opcodes come first.
    const int width = 70, height = 2, rowBytes = 10;
    std::vector<std::vector<BYTE>> rows = {std::vector<BYTE>(10, 0xF0), std::vector<BYTE>(10, 0x00)};
    // Byte 9 holds the bits of x = 72 to 79, which lie beyond the width of 70. These set bits are
    // row padding and must not show up as pixels or widen the image.
    rows[1][9] = 0x81;
    std::string pict = PictStart(1, width, height);
    // Version 1 opcodes are single bytes. A region's size word counts itself, so 10 means the 2
    // bytes of the size and the 8 of the rectangle. The paintRgn below has 4 bytes more and gives
    // 14, and the polygon gives 12 in the same way. A walk that misjudged one of these lengths
    // would take data for the next opcode.
    pict += std::string("\x01", 1) + Be16(10) + Rect(0, 0, height, width);          // clip
    pict += std::string("\x28", 1) + Be32(0) + "\x05" + "hello";                    // LongText
    pict += std::string("\x2B", 1) + "\x01\x02" + "\x02" + "hi";                    // DHDVText
    pict += std::string("\x81", 1) + Be16(14) + Rect(0, 0, 5, 5) + Be32(0x12345678);  // paintRgn
    pict += std::string("\x71", 1) + Be16(12) + Rect(0, 0, 1, 1) + Be16(0);        // paintPoly
    pict += std::string("\xA0", 1) + Be16(7);                                       // ShortComment
    // The row bytes come without the 0x8000 flag, which makes this a bit map. Its bounds start at
    // (3, 4) rather than at zero, so the size has to come from the differences of the edges.
    pict += std::string("\x98", 1) + Be16(rowBytes) + Rect(3, 4, 3 + height, 4 + width) + Rect(0, 0, 2, 70) +
            Rect(0, 0, 2, 70) + Be16(0) + PictRows(rows, rowBytes) + "\xFF";
    CQORImg image;
    const Outcome outcome = DecodeWith<CPICTDecoder>(pict, image);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    ASSERT_EQ(image.GetWidth(), width);
    ASSERT_EQ(image.GetHeight(), height);
    // Bits run from the high end of each byte: x = 65 is in byte 8, shifted right by 6. Each bit
    // becomes one palette index of the 8-bit image.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(image.GetPixelIndex(x, y), (rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1);
    RGBQUAD white{}, black{};
    image.GetPalette().GetEntry(0, white);
    image.GetPalette().GetEntry(1, black);
    EXPECT_EQ(white.rgbRed + white.rgbGreen + white.rgbBlue, 3 * 255);
    EXPECT_EQ(black.rgbRed + black.rgbGreen + black.rgbBlue, 0);
    EXPECT_EQ(PropertyText(image, "TYPE"), "Macintosh PICT");
    EXPECT_EQ(PropertyText(image, "WIDTH"), "70");
    // A bit map has no depth or resolution fields, unlike a pixel map, so both properties report
    // 0.
    EXPECT_EQ(PropertyText(image, "COLORDEPTH"), "0");
    EXPECT_EQ(PropertyText(image, "DPIX"), "0inch");
}

TEST(PictDecoder, DirectPixelsOfThreeAndFourComponents) {
    const int height = 3;
    for (int width : {5, 70}) {
        for (int components : {3, 4}) {
            SCOPED_TRACE(std::to_string(width) + " wide, components " + std::to_string(components));
            std::vector<BYTE> rgb(static_cast<size_t>(width * height * 3));
            // The values run 0, 2, 4, 7 and so on, wrapping at 256, so that neighbouring channels
            // and pixels differ and a swapped plane or a shifted row changes the result.
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<BYTE>(i * 7 / 3);
            // The count width follows the stored row bytes (4 per pixel): one byte
            // for 5 pixels, two for 70.
            const std::string pict = Direct32(rgb, width, height, components, 4 * width);
            CQORImg image;
            const Outcome outcome = DecodeWith<CPICTDecoder>(pict, image);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            EXPECT_EQ(image.GetBitsPerPixel(), 24);
            // The same bytes are expected for three and four components: the extra component is
            // read past and does not reach the 24-bit image.
            EXPECT_EQ(RgbPixels(image), rgb);
            EXPECT_EQ(PropertyText(image, "CHANNELS"), std::to_string(components));
            EXPECT_EQ(PropertyText(image, "DPIX"), "72inch");
            EXPECT_EQ(image.GetDpiX(), 72);
            CImgFileInfo info;
            ASSERT_TRUE(InfoWith<CPICTDecoder>(pict, &info).Succeeded());
            EXPECT_EQ(info.width, width);
            EXPECT_EQ(info.bitsPerPixel, 24);
        }
    }
}

TEST(PictDecoder, SixteenBitPixelsAndCommentPadding) {
    // 4 x 1 of 16-bit pixels behind a LongComment of 3 bytes (a pad byte follows).
    std::string pict = PictStart(2, 4, 1) + Be16(0xA1) + Be16(100) + Be16(3) + "abc" + '\0';
    // The comment's data is 2 + 2 + 3 = 7 bytes, and the pad byte brings the next opcode back to
    // an even offset, as version 2 requires. In this opcode 0x8000 marks a pixel map, and 8 is the
    // row length: 4 pixels of 2 bytes.
    pict += Be16(0x9A) + Be32(0xFF) + Be16(0x8000 | 8) + Rect(0, 0, 1, 4) + PixMapFields(3, 16, 3, 5) + Rect(0, 0, 1, 4) +
            Rect(0, 0, 1, 4) + Be16(0);
    // A run of three 0x7FFF pixels and a literal 0x001F (blue).
    pict += std::string("\x06\xFE\x7F\xFF\x00\x00\x1F", 7) + Be16(0xFF);
    CQORImg image;
    const Outcome outcome = DecodeWith<CPICTDecoder>(pict, image);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    // The packed row starts with its count of 6 bytes. 0xFE is -2, a run of 3 units, and 0x00 is
    // one literal unit. The units are whole 16-bit pixels, not bytes, which gives 3 + 1 = 4
    // pixels. Each 5-bit component of 31 widens to 255.
    EXPECT_EQ(RgbPixels(image), (std::vector<BYTE>{255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255}));
}

TEST(PictDecoder, PixelMapWithColourTable) {
    const int width = 9, height = 2, rowBytes = 10;
    std::vector<RGBQUAD> table(300);
    // RGBQUAD lists blue first, so entry i has blue i, green 2i and red 3i, each modulo 256. Entry
    // 255 is therefore red 253, green 254, blue 255, which tells a wrong channel order apart.
    for (size_t i = 0; i < table.size(); ++i) table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i), 0};
    // Each row has 9 pixels and one padding byte. The first row uses index 255, the last entry
    // that is kept, and the second is a single run.
    std::vector<std::vector<BYTE>> rows = {{0, 1, 2, 3, 4, 5, 6, 7, 255, 0}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
    // The colour table stands between the pixel map fields and the two rectangles. This opcode has
    // no base address in front of the row bytes, while the direct one, 0x9A, does.
    auto picture = [&](const std::string& colorTable) {
        return PictStart(2, width, height) + Be16(0x98) + Be16(0x8000 | rowBytes) + Rect(0, 0, height, width) +
               PixMapFields(0, 8, 1, 8) + colorTable + Rect(0, 0, height, width) + Rect(0, 0, height, width) + Be16(0) +
               PictRows(rows, rowBytes) + Be16(0xFF);
    };
    // A table of 300 entries keeps the first 256.
    CQORImg image;
    const Outcome outcome = DecodeWith<CPICTDecoder>(picture(ColorTable(table)), image);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    ASSERT_EQ(image.GetBitsPerPixel(), 8);
    std::vector<BYTE> expected;
    for (const auto& row : rows)
        for (int x = 0; x < width; ++x) {
            // Stopping at the width leaves out the tenth byte of each row.
            const RGBQUAD& e = table[row[static_cast<size_t>(x)]];
            expected.insert(expected.end(), {e.rgbRed, e.rgbGreen, e.rgbBlue});
        }
    EXPECT_EQ(RgbPixels(image), expected);
    EXPECT_EQ(PropertyText(image, "COLORDEPTH"), "8");

    // An entry whose value lies beyond the table.
    std::string bad = ColorTable({RGBQUAD{1, 2, 3, 0}, RGBQUAD{4, 5, 6, 0}});
    // The table begins with 8 bytes of header, and each entry takes 8 bytes with its value first.
    // Offset 16 is thus the value of the second entry, and 2 is out of range for a table whose
    // values are 0 and 1.
    bad.replace(8 + 8, 2, Be16(2));
    CQORImg refused;
    EXPECT_EQ(DecodeWith<CPICTDecoder>(picture(bad), refused).text, "pixel value greater than colour table size.");
}

TEST(PictDecoder, PicturesWithoutPixelsAndDamagedOnes) {
    // Opcode 0x0C00 is the version 2 header with 24 bytes of data, and 0x31 paints a rectangle.
    // Both must be stepped over before the end opcode is found.
    const std::string vectors2 = PictStart(2, 4, 4) + Be16(0x0C00) + std::string(24, '\0') + Be16(0x31) +
                                 Rect(0, 0, 2, 2) + Be16(0xFF);
    const std::string vectors1 = PictStart(1, 4, 4) + "\x31" + Rect(0, 0, 2, 2) + "\xFF";
    const std::string quickTime = PictStart(2, 4, 4) + Be16(0x8200) + Be32(0);
    std::string noVersion = PictStart(1, 4, 4);
    // 512 bytes of file header, 2 of size and 8 of frame put the version opcode at 522. In version
    // 2 it takes two bytes and is followed by 0x02 and 0xFF, so offset 525 is that 0xFF.
    noVersion[522] = '\x12';
    std::string badVersion = PictStart(2, 4, 4);
    badVersion[525] = '\x00';
    const std::string direct = Direct32(std::vector<BYTE>(300, 1), 10, 10, 3, 40);
    // A row whose runs reach past it is cut at its end.
    std::string overrun = PictStart(1, 16, 1) + "\x98" + Be16(8) + Rect(0, 0, 1, 16) + Rect(0, 0, 1, 16) +
                          Rect(0, 0, 1, 16) + Be16(0) + std::string("\x04\x81\xAA\x05\x01\x02\x03\x04\x05\x06", 10) + "\xFF";
    // Code -1 belongs to the overrunning row, which is cut rather than refused. An empty text
    // means that the message is not compared.
    const struct {
        const char* name;
        std::string bytes;
        int code;
        std::string text;
    } cases[] = {
        {"vectors, version 2", vectors2, 0, "PICT contained only vector data!\n"},
        {"vectors, version 1", vectors1, 0, "PICT contained only vector data!\n"},
        {"compressed QuickTime", quickTime, 10, "Decoder error: Invalid Size!"},
        {"no version opcode", noVersion, 0, "Error decoding PICT: Version number missing."},
        {"version 2 without 0xFF", badVersion, 0, "Error decoding PICT: Illegal version number."},
        {"too short", std::string(300, '\0'), 11, "End of file reached while decoding.\n"},
        {"run past the row", overrun, -1, ""},
        {"cut in the rows", direct.substr(0, direct.size() - 12), 11, ""},
        {"end opcode 0xFFFF", PictStart(2, 4, 4) + Be16(0xFFFF), 0, "PICT contained only vector data!\n"},
    };
    // Each in a child process, held to the bound of a small hostile file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) { return DecodeWith<CPICTDecoder>(c.bytes, image); });
        EXPECT_DECODE_CHEAP(decode);
        EXPECT_EQ(decode.outcome.code, c.code) << decode.outcome.text;
        if (!c.text.empty()) {
            EXPECT_EQ(decode.outcome.text, c.text);
        }
    }
    // Vector-only pictures are not detected as pictures.
    CQORImg image;
    CDataSource source;
    source.OpenMemory(vectors2.data(), static_cast<int>(vectors2.size()));
    CPICTDecoder probe;
    EXPECT_EQ(probe.CanDecode(&image, source), 0);
}

// A length counts the data bytes after the opcode, without padding: 0x60 has 12, a rectangle of 8
// and two angles of 2. A length of -1 marks opcodes whose size has to be read from the data
// itself.
TEST(PictDecoder, OpcodeTableLengths) {
    EXPECT_STREQ(g_PictOpcodes[0x98].name, "PackBitsRect");
    EXPECT_STREQ(g_PictOpcodes[0x44].name, "fillRRrect");
    EXPECT_STREQ(g_PictOpcodes[0x9B].description, "reserved for Apple use");
    const struct {
        int opcode, length;
    } rows[] = {{0x00, 0}, {0x04, 1}, {0x11, 1}, {0x03, 2}, {0xA0, 2}, {0x0C, 4}, {0x6F, 4}, {0x1A, 6},
                {0x22, 6}, {0x02, 8}, {0x57, 8}, {0x60, 12}, {0x24, -1}, {0x2F, -1}, {0x97, -1}, {0x9F, -1}};
    for (const auto& r : rows) EXPECT_EQ(g_PictOpcodes[r.opcode].length, r.length) << r.opcode;
}

// Pictures written by ImageMagick (direct 32-bit pixels) and netpbm's ppmtopict
// (8-bit pixel maps with a colour table) decode to ImageMagick's pixels.
TEST(PictOutside, PicturesOfImageMagickAndNetpbm) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    // The widths fall on both sides of the 250 row bytes above which a packed row has a two-byte
    // count. Direct rows of 41 pixels take 164 bytes and those of 70 take 280, while palette rows
    // take one byte per pixel, 41 and 300.
    const struct {
        const char* name;
        int width, height;
        const char* writer;  // "magick" or "ppmtopict"
    } cases[] = {
        {"narrow", 41, 23, "magick"}, {"two-byte counts", 70, 9, "magick"}, {"wide", 333, 5, "magick"},
        {"palette", 41, 23, "ppmtopict"}, {"palette, two-byte counts", 300, 7, "ppmtopict"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool netpbm = std::string(c.writer) == "ppmtopict";
        // Without ppmtopict only its own cases are dropped, and the ImageMagick ones still run.
        if (netpbm && !HaveTool("ppmtopict")) continue;
        PortableMap map = PhotoLike(c.width, c.height, static_cast<uint32_t>(c.width));
        // Keeping the top two bits leaves 4 levels per channel, so at most 4 x 4 x 4 = 64 colours.
        // A value of 0x9F becomes 0x80. The map is changed before it is written, so it stays the
        // reference for the last comparison.
        if (netpbm) {
            // Few colours, as ppmtopict takes at most 256.
            for (BYTE& v : map.pixels) v = static_cast<BYTE>(v & 0xC0);
        }
        const std::string ppm = folder.File("in.ppm"), pict = folder.File("out.pict");
        ASSERT_TRUE(WritePortableMap(ppm, map));
        ASSERT_TRUE(RunCommand(netpbm ? "ppmtopict '" + ppm + "' > '" + pict + "' 2>/dev/null"
                                      : "convert '" + ppm + "' 'PICT:" + pict + "'"));
        CQORImg image;
        const Outcome outcome = DecodeWith<CPICTDecoder>(ReadFile(pict), image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        PortableMap theirs;
        ASSERT_TRUE(DecodeWithImageMagick("PICT:" + pict, &theirs, folder));
        EXPECT_EQ(RgbPixels(image), theirs.pixels);
        // Both writers store these pixels without loss, so the source must come back as well. This
        // would catch an error that both decoders share.
        EXPECT_EQ(RgbPixels(image), map.pixels);
    }
}
