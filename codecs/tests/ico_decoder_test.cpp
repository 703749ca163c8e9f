// The icon and cursor decoder: icons drawn on white as netpbm and ImageMagick see
// them, entries of every depth and PNG entries, the choice of entry, cursors, and
// damaged files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/ico_decoder.h"
#include "codecs/png_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/png_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The trailing newline is part of the text. DamagedFiles expects this for files that stop short,
// whereas kInvalid stands for entries whose bytes can be read but contradict their own header.
const std::string kEndOfFile = "End of file reached while decoding.\n";
const std::string kInvalid = "Decoder error: Decoding Icon: Invalid Icondata.";

// Rows of both the colour data and the mask fill whole 32-bit words. 13 pixels of 8 bits are 104
// bits: (104 + 31) / 32 = 4 words, so 16 bytes. 3 pixels of 1 bit still take 4 bytes.
int RowBytes(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// An entry's bitmap: a 40-byte header (height doubled), the colour table, the
// XOR rows and the AND rows, both bottom-up. xorPixel gives a pixel's bytes
// (index or blue, green, red[, alpha]); andBit whether a pixel is transparent.
template <typename XorPixel, typename AndBit>
std::string IconBitmap(int width, int height, int bits, const std::string& table, XorPixel xorPixel, AndBit andBit) {
    // The fields add up to 40 bytes: size, width and doubled height (12), planes and bit count
    // (4), then six zero words, the first of which is the compression. DamagedFiles patches this
    // header by position: size at 0, width at 4, planes at 12, bit count at 14, compression at 16.
    std::string b = Le32(40) + Le32(width) + Le32(2 * height) + Le16(1) + Le16(bits) + Le32(0) + Le32(0) + Le32(0) +
                    Le32(0) + Le32(0) + Le32(0) + table;
    for (int y = height - 1; y >= 0; --y) {
        // Starting from zero bytes both clears the padding and lets the narrow depths below OR
        // their pixels in.
        std::string row(RowBytes(width, bits), '\0');
        for (int x = 0; x < width; ++x) {
            const std::string p = xorPixel(x, y);
            if (bits < 8) {
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, pixel 0 is
                // shifted by 4 and pixel 1 by 0, so the indexes 5 and 0 pack to 0x50.
                row[x * bits / 8] |= static_cast<char>(p[0] << (8 - bits - x * bits % 8));
            } else {
                // As many bytes are replaced as p holds, so the row keeps its padded length. At 32
                // bits pixel 1 starts at byte 4.
                row.replace(static_cast<size_t>(x) * bits / 8, p.size(), p);
            }
        }
        b += row;
    }
    for (int y = height - 1; y >= 0; --y) {
        // The mask is padded by its own depth of 1 bit, not by that of the colours: a 13-pixel row
        // has 16 colour bytes at 8 bits but only 4 mask bytes.
        std::string row(RowBytes(width, 1), '\0');
        for (int x = 0; x < width; ++x) {
            if (andBit(x, y)) row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
        b += row;
    }
    return b;
}

// An icon (type 1) or cursor (type 2) file of the entries' data.
std::string IconFile(const std::vector<std::string>& entries, int type = 1) {
    std::string head = Le16(0) + Le16(type) + Le16(static_cast<uint32_t>(entries.size()));
    std::string data;
    // The first entry's data follows the 6-byte file header and one 16-byte directory record for
    // each entry: at 22 with one entry, at 38 with two. The loop then moves on by each entry's
    // size, so the data must be appended in the same order.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const std::string& e : entries) {
        // The directory's size and bits, as other readers use them (ours reads the entry's own header).
        const bool png = e.compare(0, 4, "\x89PNG") == 0;
        // The cast keeps bytes from 0x80 up from turning negative before they are shifted and
        // joined. A bitmap entry needs at least 15 bytes and a PNG entry 24, since the indexes are
        // not checked; the shortest entry used here has 20 bytes and is a bitmap.
        auto byteAt = [&](size_t at) { return static_cast<unsigned char>(e[at]); };
        // PNG stores its width big-endian, the bitmap header little-endian; only the low 16 bits
        // are taken from either.
        const int width = png ? byteAt(18) << 8 | byteAt(19) : byteAt(4) | byteAt(5) << 8;
        // The bitmap header counts the XOR and AND rows together, so a picture of 6 rows says 12
        // and has to be halved.
        const int height = png ? byteAt(22) << 8 | byteAt(23) : (byteAt(8) | byteAt(9) << 8) / 2;
        const int bits = png ? 32 : byteAt(14);
        // Each side has a single byte in the directory, so 256 is written as 0, which is how the
        // icon format spells 256.
        head += std::string{static_cast<char>(width & 0xFF), static_cast<char>(height & 0xFF), 0, 0};
        // With the four bytes above this completes the 16-byte record. In the first record the
        // data size lands at file offset 14 and the data offset at 18, which is where DamagedFiles
        // overwrites them.
        head += Le16(1) + Le16(bits) + Le32(static_cast<uint32_t>(e.size())) + Le32(offset);
        offset += static_cast<uint32_t>(e.size());
        data += e;
    }
    return head + data;
}

// An 8-bit entry: palette colour i is (i, 2i, 255 - i); pixels x + 3y; the
// pixels with (x + y) % 3 == 0 transparent (AND 1, XOR index 0 = black).
std::string PalettedEntry(int width, int height) {
    std::string table;
    // The table is stored blue, green, red, zero. Index 100 is thus 155, 200, 100 in the file, and
    // from index 128 on the green value wraps around in its byte.
    for (int i = 0; i < 256; ++i) table += std::string{static_cast<char>(255 - i), static_cast<char>(2 * i), static_cast<char>(i), 0};
    // Transparent pixels use index 0, and the drawing XORs the colour onto the background. Black
    // leaves white as it is; the loop's blue of 255 would have turned it yellow.
    table.replace(0, 4, 4, '\0');  // index 0 black
    // Indexes stay small for the sizes used: 13 x 6 reaches 12 + 3 * 5 = 27. Index 0 from the
    // formula occurs just at the corner (0, 0), which is transparent anyway.
    return IconBitmap(
        width, height, 8, table,
        [](int x, int y) { return std::string(1, (x + y) % 3 == 0 ? '\0' : static_cast<char>(x + 3 * y)); },
        [](int x, int y) { return (x + y) % 3 == 0; });
}

// The expected drawing of PalettedEntry on white.
std::vector<BYTE> PalettedOnWhite(int width, int height) {
    std::vector<BYTE> out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = x + 3 * y;
            if ((x + y) % 3 == 0) {
                out.insert(out.end(), {255, 255, 255});
            } else {
                // The red, green, blue order is the reverse of the table's. Pixel (1, 0) has index
                // 1 and is expected as 1, 2, 254.
                out.insert(out.end(), {BYTE(i), BYTE(2 * i), BYTE(255 - i)});
            }
        }
    }
    return out;
}

// A picture with its alpha laid over white by netpbm: winicontopam's RGBA output.
std::vector<BYTE> WinicontopamOnWhite(const std::string& icon, const TempFolder& folder) {
    const std::string pam = folder.File("icon.pam"), rgb = folder.File("rgb.ppm"), alpha = folder.File("alpha.pgm");
    // The first command makes one RGBA file, the other two split it into a colour map and an
    // opacity map. When one of them fails the result is empty, so a caller comparing it with real
    // pixels sees a mismatch.
    if (!RunCommand("winicontopam " + icon + " > " + pam + " 2>/dev/null") ||
        !RunCommand("pamchannel -infile " + pam + " -tupletype RGB 0 1 2 2>/dev/null | pamtopnm > " + rgb + " 2>/dev/null") ||
        !RunCommand("pamchannel -infile " + pam + " -tupletype GRAYSCALE 3 2>/dev/null | pamtopnm > " + alpha + " 2>/dev/null")) {
        return {};
    }
    PortableMap colour, opacity;
    if (!ReadPortableMap(rgb, &colour) || !ReadPortableMap(alpha, &opacity)) return {};
    std::vector<BYTE> out(colour.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) {
        // The opacity map has one sample per pixel and the colour map three, hence the division.
        const int a = opacity.pixels[i / 3];
        // Adding 127 before the division rounds to the nearest value. Colour 0 at opacity 128
        // gives (0 + 32385 + 127) / 255 = 127, and opacity 0 gives 255 whatever the colour.
        out[i] = static_cast<BYTE>((colour.pixels[i] * a + 255 * (255 - a) + 127) / 255);
    }
    return out;
}

TEST(IconDecoder, IconsDrawnOnWhiteAsTheOutsideDecodersSeeThem) {
    TempFolder folder;
    CImgFileInfo info;
    // A width of 13 needs padding in the colour rows (13 to 16 bytes) and in the mask rows (2 to 4
    // bytes), so wrong row sizes on either side shift the picture.
    const std::string icon = IconFile({PalettedEntry(13, 6)});
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CIconDecoder>(icon, image).Succeeded());
    // Decoding flattens the entry onto white: the result has 24 bits and no mask, although the
    // entry is paletted with transparent pixels.
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.GetMask(), nullptr);
    EXPECT_EQ(PixelsOf(image), PalettedOnWhite(13, 6));
    ASSERT_TRUE(InfoWith<CIconDecoder>(icon, &info).Succeeded());
    // The information read keeps the entry's own depth, unlike the decoded image, and gives the
    // real height of 6 instead of the header's 12.
    EXPECT_EQ(info.bitsPerPixel, 8);
    EXPECT_EQ(info.height, 6);
    const std::string file = folder.File("ours.ico");
    WriteFileBytes(file, icon);
    // The outside tools are optional. The comparison with PalettedOnWhite above has already
    // checked the pixels without them.
    if (HaveTool("winicontopam")) {
        EXPECT_EQ(WinicontopamOnWhite(file, folder), PixelsOf(image));
    }
    if (HaveTool("convert")) {
        const std::string ppm = folder.File("flat.ppm");
        PortableMap flat;
        ASSERT_TRUE(RunCommand("convert " + file + " -background white -flatten -depth 8 ppm:" + ppm + " 2>/dev/null"));
        ASSERT_TRUE(ReadPortableMap(ppm, &flat));
        EXPECT_EQ(flat.pixels, PixelsOf(image));
    }
}

TEST(IconDecoder, IconsOfTheOutsideEncodersDecodeToTheirPixels) {
    if (!HaveTool("convert") || !HaveTool("winicontopam")) GTEST_SKIP() << "ImageMagick or netpbm is not installed";
    TempFolder folder;
    const PortableMap picture = PhotoLike(24, 16, 350);
    const std::string ppm = folder.File("in.ppm");
    ASSERT_TRUE(WritePortableMap(ppm, picture));
    // Opaque pictures, and one with soft alpha stored as PNG (256 wide).
    struct ToolCase {
        // The output path is appended directly to the command, so each one ends where a file name
        // can follow: with the ico: prefix or with a redirection.
        std::string command;
        // Set for pictures that are neither resized nor given an alpha ramp, so that the source
        // pixels themselves must come back. The others can be compared with netpbm's result alone.
        bool exact;
    } cases[] = {
        {"convert " + ppm + " ico:", true},
        {"convert " + ppm + " -alpha on -channel A -fx 'i/w' ico:", false},
        {"convert " + ppm + " -resize 256x256! -alpha on -channel A -fx 'j/h' ico:", false},
        {"pamtowinicon " + ppm + " >", true},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string file = folder.File("tool.ico");
        ASSERT_TRUE(RunCommand(c.command + file + " 2>/dev/null"));
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, ReadFileBytes(file), qorImgFormatIco), "");
        const std::vector<BYTE> expected = WinicontopamOnWhite(file, folder);
        if (c.exact) {
            EXPECT_EQ(PixelsOf(image), picture.pixels);
        }
        // One step of difference is allowed for rounding when soft alpha is laid over white.
        EXPECT_LE(MaxDifference(PixelsOf(image), expected), 1);
    }
}

TEST(IconDecoder, PngEntriesAndEveryBitmapDepth) {
    CQORImg source;
    FillFromMap(source, PhotoLike(9, 5, 351));
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 45);
    // One alpha byte for each of the 9 x 5 pixels, from 0 to 44 * 5 = 220, so the values fit a
    // byte and nearly all pixels need real blending.
    for (int i = 0; i < 45; ++i) static_cast<BYTE*>(mask)[i] = static_cast<BYTE>(i * 5);
    ASSERT_TRUE(source.AttachMask(mask, 45));
    // PNG colour type 6 is RGB with alpha, so the mask travels inside the entry.
    source.SetPngColorType(6);
    std::string png;
    ASSERT_TRUE(EncodeWith<CPNGEncoder>(source, &png).Succeeded());
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile({png}), image).Succeeded());
    std::vector<BYTE> expected = PixelsOf(source);
    for (size_t i = 0; i < expected.size(); ++i) {
        const int a = source.GetMask()[i / 3];
        // The same rounding as in WinicontopamOnWhite, here exact because no outside tool is
        // involved.
        expected[i] = static_cast<BYTE>((expected[i] * a + 255 * (255 - a) + 127) / 255);
    }
    EXPECT_EQ(PixelsOf(image), expected);
    CImgFileInfo info;
    ASSERT_TRUE(InfoWith<CIconDecoder>(IconFile({png}), &info).Succeeded());
    EXPECT_EQ(info.width, 9);
    EXPECT_EQ(info.bitsPerPixel, 24);

    // A palette PNG entry: its tRNS alpha per index, indexes past it opaque.
    PngPicture paletted = RandomPngPicture(6, 3, PNG_COLOR_TYPE_PALETTE, 8, 353);
    paletted.paletteAlpha = {0, 128};
    // Puts both indexes that have an alpha of their own into the picture, so that the transparent
    // and the half-opaque case occur whatever the random samples are.
    paletted.samples[0] = 0, paletted.samples[1] = 1;
    ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile({WritePng(paletted)}), image).Succeeded());
    std::vector<BYTE> onWhite;
    for (int index : paletted.samples) {
        const int a = index == 0 ? 0 : index == 1 ? 128 : 255;
        const png_color& c = paletted.palette[static_cast<size_t>(index)];
        for (int v : {c.red, c.green, c.blue}) onWhite.push_back(static_cast<BYTE>((v * a + 255 * (255 - a) + 127) / 255));
    }
    EXPECT_EQ(PixelsOf(image), onWhite);

    // 1, 4 and 24 bits; 32 bits with alpha laid over white, without (all 0) by the AND mask.
    const std::string table1 = std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);
    const std::string one = IconBitmap(3, 1, 1, table1, [](int x, int) { return std::string(1, x == 1); },
                                       [](int x, int) { return x == 2; });
    ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile({one}), image).Succeeded());
    EXPECT_EQ(PixelsOf(image), std::vector<BYTE>({255, 0, 0, 0, 0, 255, 0, 255, 255}));  // red ^ white = cyan
    std::string table4(64, '\0');
    // The first byte of entry 5 is its blue, so index 5 is expected as 0, 0, 0x40.
    table4[4 * 5] = '\x40';
    const std::string four = IconBitmap(2, 1, 4, table4, [](int x, int) { return std::string(1, x == 0 ? 5 : 0); },
                                        [](int, int) { return false; });
    ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile({four}), image).Succeeded());
    EXPECT_EQ(PixelsOf(image), std::vector<BYTE>({0, 0, 0x40, 0, 0, 0}));
    // The mask marks both pixels transparent, yet the result follows the alpha bytes. Pixel 1 is
    // red at alpha 128 and gives 255, 127, 127 on white.
    const std::string alpha = IconBitmap(2, 1, 32, "", [](int x, int) { return x ? std::string("\x00\x00\xFF\x80", 4) : std::string("\x10\x20\x30\xFF", 4); },
                                         [](int, int) { return true; });
    ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile({alpha}), image).Succeeded());
    EXPECT_EQ(PixelsOf(image), std::vector<BYTE>({0x30, 0x20, 0x10, 255, 127, 127}));
    // With all alpha bytes 0 the mask decides. Pixel 0 is drawn as it is; pixel 1 is XORed with
    // white, so 0x30, 0x20, 0x10 become 0xCF, 0xDF, 0xEF.
    const std::string noAlpha = IconBitmap(2, 1, 32, "", [](int, int) { return std::string("\x10\x20\x30\x00", 4); },
                                           [](int x, int) { return x == 1; });
    ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile({noAlpha}), image).Succeeded());
    EXPECT_EQ(PixelsOf(image), std::vector<BYTE>({0x30, 0x20, 0x10, 0xCF, 0xDF, 0xEF}));
}

TEST(IconDecoder, EntryChoiceCursorsAndProperties) {
    // Up to 8 bits the colour table has 4 bytes for each of its 2^bits colours, 1024 bytes at 8
    // bits; deeper entries have none. All pixels are zero because the tests look just at size and
    // depth.
    auto entry = [](int size, int bits) {
        return IconBitmap(size, size, bits, bits <= 8 ? std::string(4 << bits, '\0') : "",
                          [bits](int, int) { return std::string(bits < 8 ? 1 : bits / 8, '\0'); },
                          [](int, int) { return false; });
    };
    struct Choice {
        std::vector<std::string> entries;
        int width;
    } choices[] = {
        {{entry(16, 32), entry(32, 8)}, 16},  // the wider entry has fewer colour bits
        {{entry(16, 8), entry(32, 8)}, 32},
        {{entry(32, 8), entry(16, 8)}, 32},
        {{entry(16, 4), entry(16, 24), entry(8, 24)}, 16},
    };
    // Depth counts before width: 16 pixels at 32 bits win over 32 pixels at 8 bits. At equal depth
    // the wider entry wins, whichever of the two comes first in the file.
    for (const Choice& c : choices) {
        CQORImg image;
        ASSERT_TRUE(DecodeWith<CIconDecoder>(IconFile(c.entries), image).Succeeded());
        EXPECT_EQ(image.GetWidth(), c.width);
        EXPECT_EQ(PropertyText(image, "WIDTH"), std::to_string(c.width));
        EXPECT_EQ(PropertyText(image, "TYPE"), "Windows Icon files (ICO)");
    }
    const std::string cursor = IconFile({entry(8, 8)}, 2);
    CQORImg image;
    ASSERT_EQ(LoadBytes(image, cursor, qorImgFormatCur), "");
    EXPECT_EQ(PropertyText(image, "TYPE"), "Windows Cursor files (CUR)");
    EXPECT_EQ(PropertyText(image, "COLORDEPTH"), "8");
    // Icons and cursors differ here in nothing but the type word of the file header, and each
    // decoder refuses the other's type with code 1.
    const Outcome asIcon = DecodeWith<CIconDecoder>(cursor, image);
    EXPECT_EQ(asIcon.code, 1);
    EXPECT_EQ(asIcon.text, "Decoder error: Icon decoder: This isn't an Icon.");
    EXPECT_EQ(DecodeWith<CCursorDecoder>(IconFile({entry(8, 8)}), image).text,
              "Decoder error: Cursor decoder: This isn't a Cursor.");
}

TEST(IconDecoder, DamagedFiles) {
    // This entry has 40 header bytes, 1024 of colour table, 4 rows of 8 colour bytes and 4 rows of
    // 4 mask bytes: 1112 in all. The variants below each change one thing in it.
    const std::string good = PalettedEntry(5, 4);
    std::string smallHeader = good;
    smallHeader[0] = 12;
    std::string compressed = good;
    compressed[16] = 1;
    std::string wide = good;
    wide.replace(4, 4, Le32(100000));
    const std::string file = IconFile({good});
    std::string farOffset = file;
    farOffset.replace(18, 4, Le32(0x7FFFFF00));
    // 44799 planes of 63222 bits: the colour bits compared between entries pass int.
    const std::string manyPlanes = IconFile({good.substr(0, 12) + Le16(44799) + Le16(63222) + good.substr(16, 24)});
    std::string longSize = file;
    // Just one byte more than the file holds, the smallest excess a reader has to notice.
    longSize.replace(14, 4, Le32(static_cast<uint32_t>(good.size() + 1)));
    // Where the cut is made decides the error. Cutting the finished file leaves the directory's
    // size too large and gives end of file. Cutting the entry before IconFile sees it keeps the
    // directory truthful, so the entry's own header is found to ask for too much. The 65535
    // announced entries would need 1048560 directory bytes, and 64 follow.
    ExpectDecodeOutcomes<CIconDecoder>({
        {"good", file, kDecodesToAPicture, ""},
        {"empty", "", 11, kEndOfFile},
        {"no entries", IconFile({}), 2, "Decoder error: Decoding Icon: Illegal Icon."},
        {"reserved 1", "\x01" + file.substr(1), 1, "Decoder error: Icon decoder: This isn't an Icon."},
        {"directory cut", file.substr(0, 14), 11, kEndOfFile},
        {"entry cut", file.substr(0, file.size() - 3), 11, kEndOfFile},
        {"header of 12 bytes", IconFile({smallHeader}), 2, kInvalid},
        {"compressed entry", IconFile({compressed}), 2, kInvalid},
        {"masks past the data", IconFile({good.substr(0, good.size() - 4)}), 2, kInvalid},
        {"100000 wide", IconFile({wide}), 2, kInvalid},
        {"offset past the file", farOffset, 10, "Decoder error: Error Seeking in File"},
        {"size past the file", longSize, 11, kEndOfFile},
        {"entry shorter than a header", IconFile({good.substr(0, 20)}), 2, kInvalid},
        {"planes x bit count past int", manyPlanes, 2, ""},
        {"65535 entries announced", Le16(0) + Le16(1) + Le16(65535) + std::string(64, '\0'), 11, kEndOfFile},
    });
    // Apart from the planes case, which lists no text, each failure in the table above has a text
    // that starts with one of these two.
    ExpectNoCrashOnMutations<CIconDecoder>(file, 352, 400, {"Decoder error: ", kEndOfFile});
}

}  // namespace
