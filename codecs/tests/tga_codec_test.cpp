// The TGA decoder and encoder: every origin, raw and run-length data and the
// depths against netpbm and ImageMagick both ways, the header record and
// probe, the encoder's layout and refusals, and damaged files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tga_decoder.h"
#include "codecs/tga_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The trailing newline is part of the expected text. The decoder's own messages, which begin
// "Decoder error: ", are compared without one.
const std::string kEndOfFile = "End of file reached while decoding.\n";

// Builds the 18-byte header field by field, with 16-bit values low byte first, and appends the
// image ID straight after it. Callers add the colour map, if there is one, and then the pixels.
// The ID length goes into one byte, so an ID can be 255 bytes at most. The values are not checked,
// which lets the tests write headers a decoder has to refuse.
std::string TgaHeader(int type, int width, int height, int depth, int descriptor, int mapType = 0, int mapFirst = 0,
                      int mapLength = 0, int mapBits = 0, const std::string& id = "") {
    std::string h;
    h += static_cast<char>(id.size());
    h += static_cast<char>(mapType);
    h += static_cast<char>(type);
    h += Le16(mapFirst) + Le16(mapLength) + static_cast<char>(mapBits);
    // The first two zeros are the picture's x and y origin on the screen. Where the first pixel
    // sits is told by bits 4 and 5 of the descriptor instead.
    h += Le16(0) + Le16(0) + Le16(width) + Le16(height);
    h += static_cast<char>(depth);
    h += static_cast<char>(descriptor);
    return h + id;
}

// Run-length packets over a stream of pixels of pixelBytes each: repeats of two or
// more equal pixels, raw packets otherwise, never more than 128; packets run over
// row ends as they fall.
std::string RunLengthPackets(const std::string& pixels, int pixelBytes) {
    std::string out;
    // A trailing part of a pixel is dropped by this division, so pixels should hold whole pixels.
    const size_t count = pixels.size() / pixelBytes;
    auto at = [&](size_t i) { return pixels.substr(i * pixelBytes, pixelBytes); };
    // Each turn writes one packet and moves i past the pixels it covers, at least one, so the loop
    // ends. Empty input gives no packets.
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < 128 && at(i + run) == at(i)) ++run;
        if (run >= 2) {
            // The top bit marks a repeat and the low seven bits hold the count less one: 5 equal
            // pixels give 0x84 and the longest run, 128, gives 0xFF. The pixel itself follows
            // once.
            out += static_cast<char>(0x80 | (run - 1));
            out += at(i);
            i += run;
            continue;
        }
        // A raw packet takes the next pixel only if that pixel differs from the one after it, so a
        // coming run keeps its own packet. A B C C becomes 0x01 A B, then 0x81 C. The last pixel
        // of the stream has no successor and joins the raw packet.
        size_t raw = 1;
        while (i + raw < count && raw < 128 && (i + raw + 1 >= count || at(i + raw) != at(i + raw + 1))) ++raw;
        out += static_cast<char>(raw - 1);
        out += pixels.substr(i * pixelBytes, raw * pixelBytes);
        i += raw;
    }
    return out;
}

// A 24-bit picture with runs (so run-length packets repeat) and noise.
PortableMap TestPicture(int width, int height, uint32_t seed) {
    // The first half of the top row is overwritten with copies of its first pixel. At width 9 that
    // is pixels 0 to 3, enough for a repeat packet whichever way the row is written.
    PortableMap map = PhotoLike(width, height, seed);
    for (int x = 0; x < width / 2; ++x) std::copy_n(&map.pixels[0], 3, &map.pixels[3 * x]);
    return map;
}

// The pixels of map in file order for a descriptor: bottom-up unless bit 5, right
// to left when bit 4; blue, green, red per pixel.
std::string FilePixels(const PortableMap& map, int descriptor) {
    // The map must hold three bytes a pixel, red first and top row first. The decoder has to undo
    // this reordering, so one picture serves as the expected result for all descriptors.
    std::string out;
    for (int i = 0; i < map.height; ++i) {
        // With 6 rows and bit 5 clear, the first row written is row 5, the bottom one.
        const int y = descriptor & 0x20 ? i : map.height - 1 - i;
        for (int n = 0; n < map.width; ++n) {
            // With bit 4 set and 9 columns, the first pixel written is column 8.
            const int x = descriptor & 0x10 ? map.width - 1 - n : n;
            const BYTE* p = &map.pixels[3 * (static_cast<size_t>(y) * map.width + x)];
            out += static_cast<char>(p[2]);
            out += static_cast<char>(p[1]);
            out += static_cast<char>(p[0]);
        }
    }
    return out;
}

// Gives no pixels if the command or the reading fails, so a comparison with a real picture fails
// instead of passing unnoticed. A failed command returns before output is read, which keeps a
// picture left there by an earlier command from being taken for the new one.
std::vector<BYTE> ToolPixels(const std::string& command, const std::string& output) {
    PortableMap map;
    if (!RunCommand(command) || !ReadPortableMap(output, &map)) return {};
    return map.pixels;
}

TEST(TgaDecoder, EveryOriginRawAndRunLengthAsTheOutsideDecodersSeeIt) {
    const PortableMap picture = TestPicture(9, 6, 300);
    TempFolder folder;
    // A missing tool only drops its own comparison. The checks against the known pixels run on
    // every machine.
    const bool netpbm = HaveTool("tgatoppm"), magick = HaveTool("convert");
    for (int descriptor : {0x00, 0x20, 0x10, 0x30}) {
        for (bool rle : {false, true}) {
            SCOPED_TRACE("descriptor " + std::to_string(descriptor) + (rle ? " rle" : " raw"));
            const std::string pixels = FilePixels(picture, descriptor);
            const std::string data = rle ? RunLengthPackets(pixels, 3) : pixels;
            const std::string bytes = TgaHeader(rle ? 10 : 2, picture.width, picture.height, 24, descriptor) + data;
            CQORImg image;
            ASSERT_TRUE(DecodeWith<CTGADecoder>(bytes, image).Succeeded());
            EXPECT_EQ(PixelsOf(image), picture.pixels);
            // The image ID is passed over.
            const std::string withId = TgaHeader(rle ? 10 : 2, picture.width, picture.height, 24, descriptor, 0, 0, 0, 0,
                                                 "an id") + data;
            // This decodes into the image that already holds the picture from the file without an
            // ID, so a second decode must replace the first cleanly. If the ID were not skipped,
            // its 5 bytes would be read as pixels or packets and shift everything after them.
            ASSERT_TRUE(DecodeWith<CTGADecoder>(withId, image).Succeeded());
            EXPECT_EQ(PixelsOf(image), picture.pixels);
            const std::string file = folder.File("in.tga"), ppm = folder.File("out.ppm");
            WriteFileBytes(file, bytes);
            // netpbm knows the top-to-bottom bit only.
            if (netpbm && !(descriptor & 0x10)) {
                EXPECT_EQ(ToolPixels("tgatoppm " + file + " > " + ppm + " 2>/dev/null", ppm), picture.pixels);
            }
            if (magick) {
                // -auto-orient makes ImageMagick apply the origin it read from the file, so all
                // four origins compare with the same upright picture.
                EXPECT_EQ(ToolPixels("convert " + file + " -auto-orient -depth 8 ppm:" + ppm + " 2>/dev/null", ppm),
                          picture.pixels);
            }
        }
    }
}

TEST(TgaDecoder, FilesOfTheOutsideEncodersDecodeToTheirPixels) {
    if (!HaveTool("ppmtotga") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick is not installed";
    TempFolder folder;
    const PortableMap colour = TestPicture(13, 7, 301), grey = PhotoLike(13, 7, 302, '5');
    PortableMap fewColours = colour;
    // Keeping the top two bits leaves 4 levels a channel, so 64 colours at most. They fit a
    // 256-entry palette without loss, and the colour-mapped files can be compared exactly.
    for (BYTE& b : fewColours.pixels) b &= 0xC0;
    const std::string colourFile = folder.File("colour.ppm"), greyFile = folder.File("grey.pgm");
    const std::string fewFile = folder.File("few.ppm");
    ASSERT_TRUE(WritePortableMap(colourFile, colour));
    ASSERT_TRUE(WritePortableMap(greyFile, grey));
    ASSERT_TRUE(WritePortableMap(fewFile, fewColours));
    // The command writes the TGA to standard output, and the loop adds the redirection. The depth
    // is that of the decoded image, not of the file: the file written with alpha still decodes to
    // 24 bits.
    struct ToolCase {
        std::string command;
        const PortableMap* expected;
        int depth;
    } cases[] = {
        {"ppmtotga -rgb -norle " + colourFile, &colour, 24},
        {"ppmtotga -rgb " + colourFile, &colour, 24},
        {"ppmtotga -mono -norle " + greyFile, &grey, 8},
        {"ppmtotga -mono " + greyFile, &grey, 8},
                // ImageMagick marks its rows top-down only when told the picture's orientation.
        {"convert " + colourFile + " -orient TopLeft -compress RLE tga:-", &colour, 24},
        {"convert " + colourFile + " -orient TopLeft -compress None tga:-", &colour, 24},
        {"convert " + colourFile + " -orient TopLeft -alpha on tga:-", &colour, 24},
        {"convert " + fewFile + " -orient TopLeft -type Palette -compress None tga:-", &fewColours, 8},
        {"convert " + fewFile + " -orient TopLeft -type Palette -compress RLE tga:-", &fewColours, 8},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string file = folder.File("tool.tga");
        ASSERT_TRUE(RunCommand(c.command + " > " + file + " 2>/dev/null"));
        CQORImg image;
        // This goes in by the format identifier instead of naming the decoder class, so the
        // image's own loading path is tested too. The result is an error text, empty on success.
        ASSERT_EQ(LoadBytes(image, ReadFileBytes(file), qorImgFormatTga), "");
        EXPECT_EQ(image.GetBitsPerPixel(), c.depth);
        // The comparison is by address. A grey image has a ramp palette, so its indices are the
        // grey levels and can be compared directly. In a colour-mapped file the tool chooses the
        // order of the palette, so only the colours looked up through it can be compared.
        if (c.expected == &grey) {
            EXPECT_EQ(PixelsOf(image), grey.pixels);
            EXPECT_TRUE(image.GetPalette().IsGrayRamp());
        } else {
            EXPECT_EQ(RgbPixels(image), c.expected->pixels);
        }
    }
}

TEST(TgaEncoder, OurFilesDecodeToTheSamePixelsWithTheOutsideDecoders) {
    const bool netpbm = HaveTool("tgatoppm"), magick = HaveTool("convert");
    if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick is installed";
    TempFolder folder;
    const PortableMap picture = TestPicture(11, 5, 303);
    CQORImg colour;
    FillFromMap(colour, picture);
    CQORImg mapped;
    FillFromMap(mapped, PhotoLike(11, 5, 304, '5'));
    // Every channel follows a different rule, so swapped channels show up. RGBQUAD starts with
    // blue: index 100 has blue 100, green 155 and red 50.
    for (int i = 0; i < 256; ++i) mapped.GetPalette().SetEntry(i, RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0});
    CQORImg withMask;
    FillFromMap(withMask, picture);
    // The mask has one byte a pixel, 11 x 5 = 55. The values run from 0 to 216 in steps of 4, so a
    // shifted or flipped alpha row would be noticed.
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 55);
    for (int i = 0; i < 55; ++i) static_cast<BYTE*>(mask)[i] = static_cast<BYTE>(i * 4);
    ASSERT_TRUE(withMask.AttachMask(mask, 55));

    // These three images lead to the encoder's three layouts: 24-bit colour, 8-bit with a colour
    // map, and 32-bit with the mask as alpha.
    for (CQORImg* image : {&colour, &mapped, &withMask}) {
        std::string bytes;
        ASSERT_TRUE(EncodeWith<CTGAEncoder>(*image, &bytes).Succeeded());
        const std::string file = folder.File("ours.tga"), ppm = folder.File("out.ppm");
        WriteFileBytes(file, bytes);
        if (netpbm) {
            // The comparison is on colours without alpha, so it holds for the colour-mapped and
            // the masked image as well.
            EXPECT_EQ(ToolPixels("tgatoppm " + file + " > " + ppm + " 2>/dev/null", ppm), RgbPixels(*image));
        }
        if (magick) {
            EXPECT_EQ(ImageMagickRgba(file), RgbaOf(*image));
            // Alpha only where the image has a mask: a colour-mapped file is no
            // grey picture with alpha.
            EXPECT_EQ(CommandOutput("identify -format %A '" + file + "' 2>/dev/null"),
                      image->GetMask() != nullptr ? "True" : "False");
        }
    }
}

TEST(TgaDecoder, PacketsDepthsAndPalettes) {
    // 0x83 repeats one pixel 4 times; 0x03 gives 4 pixels; a packet runs on into
    // the next row.
    const std::string red = std::string("\x00\x00\xFF", 3), blue = std::string("\xFF\x00\x00", 3);
    // The pixel strings above are given their lengths because they contain zero bytes, at which a
    // plain literal would end. They are in file order, blue first. This one image takes every
    // decode below, so nothing of an earlier picture may survive into the next.
    CQORImg image;
    // 0x84 repeats red 5 times, filling the first row of 3 and two pixels of the second. The zero
    // byte is a raw packet of one pixel, blue. It is added as a char because a zero in a literal
    // would be lost.
    ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(10, 3, 2, 24, 0x20) + "\x84" + red + '\0' + blue, image).Succeeded());
    EXPECT_EQ(RgbPixels(image), std::vector<BYTE>({255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255}));

    // 16 bits: 5 bits a channel widened to full scale, the attribute bit opaque
    // where set.
    ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(2, 2, 1, 16, 0x21) + Le16(0x8000 | 31 << 10) + Le16(31), image).Succeeded());
    // The first word has red at 31 and the attribute bit set, giving full red with alpha 255. The
    // second has only blue at 31, giving full blue with alpha 0.
    EXPECT_EQ(RgbaOf(image), std::vector<BYTE>({255, 0, 0, 255, 0, 0, 255, 0}));
    // 32 bits without alpha anywhere: opaque.
    ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(2, 1, 1, 32, 0x20) + std::string("\x01\x02\x03\x00", 4), image).Succeeded());
    EXPECT_EQ(RgbaOf(image), std::vector<BYTE>({3, 2, 1, 255}));

    // Grey: the ramp, whatever map the file carries.
    ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(3, 2, 1, 8, 0x20, 1, 0, 2, 24) + std::string(6, '\x7F') + "\x05\x01",
                                        image).Succeeded());
    // The file carries a map of 2 entries, 6 bytes of 0x7F, which has to be read past and not
    // used.
    EXPECT_TRUE(image.GetPalette().IsGrayRamp());
    // Had the map bytes not been skipped, both pixels would be 127.
    EXPECT_EQ(PixelsOf(image), std::vector<BYTE>({5, 1}));

    // A colour map starting at 254 with 4 entries keeps 254 and 255 and reads past the rest.
    std::string map;
    // The entries are greys of 10, 20, 30 and 40. The first two land on indices 254 and 255; the
    // other two would be 256 and 257, outside the palette, but their 6 bytes must still be
    // consumed for the pixels to be found.
    for (int i = 0; i < 4; ++i) map += std::string(3, static_cast<char>(10 * (i + 1)));
    ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(1, 2, 1, 8, 0x20, 1, 254, 4, 24) + map + "\xFE\xFF", image).Succeeded());
    EXPECT_EQ(RgbPixels(image), std::vector<BYTE>({10, 10, 10, 20, 20, 20}));
    // 15-bit map entries.
    ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(1, 1, 1, 8, 0x20, 1, 0, 1, 15) + Le16(31 << 5) + std::string(1, '\0'),
                                        image).Succeeded());
    // The single entry takes two bytes although it has 15 bits, and its middle five bits are green
    // at full level.
    EXPECT_EQ(RgbPixels(image), std::vector<BYTE>({0, 255, 0}));
}

// 16-bit colour: every 5-bit level, red rising and blue falling, the attribute
// bit set on the first row only. ImageMagick reads the same alpha and, scaling its
// levels by 255 / 31 rounded down, colours within 1.
TEST(TgaDecoder, SixteenBitColourAsImageMagickReadsIt) {
    std::string pixels;
    // Shifts bind tighter than the bitwise or, so v << 10 is the red field and 31 - v the blue
    // one.
    for (int v = 0; v < 32; ++v) pixels += Le16(0x8000 | v << 10 | (31 - v));
    for (int v = 0; v < 32; ++v) pixels += Le16(v << 5);
    const std::string bytes = TgaHeader(2, 32, 2, 16, 0x21) + pixels;
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CTGADecoder>(bytes, image).Succeeded());
    const std::vector<BYTE> rgba = RgbaOf(image);
    // Pixel 3 has red 3 and blue 28. Widening repeats the top bits below: 3 << 3 | 3 >> 2 = 24 and
    // 28 << 3 | 28 >> 2 = 231. Scaling by 255 / 31 and rounding would give 25 and 230, so this
    // pins down the method exactly.
    EXPECT_EQ(std::vector<BYTE>(rgba.begin() + 4 * 3, rgba.begin() + 4 * 4), std::vector<BYTE>({24, 0, 231, 255}));
    // Pixel 32 opens the second row. Its word is 0, so it is black with alpha 0, and it stays
    // transparent because other pixels do have their attribute bit set.
    EXPECT_EQ(std::vector<BYTE>(rgba.begin() + 4 * 32, rgba.begin() + 4 * 33), std::vector<BYTE>({0, 0, 0, 0}));
    // The skip comes after the checks that need no tool, so those still count.
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    const std::string file = folder.File("sixteen.tga");
    WriteFileBytes(file, bytes);
    const std::vector<BYTE> magick = ImageMagickRgba(file);
    EXPECT_LE(MaxDifference(magick, rgba), 1);
    // The tolerance of 1 above would also let alpha differ by 1, so the alpha bytes, every fourth
    // from index 3, are compared exactly here.
    for (size_t i = 3; i < rgba.size() && i < magick.size(); i += 4) EXPECT_EQ(magick[i], rgba[i]) << i / 4;
}

// Attribute bits in the descriptor declare the alpha, kept as it is, all zeros
// included; a file without them whose alpha is 0 everywhere stored none, and its
// picture is opaque (ImageMagick takes a 32-bit file's fourth byte as alpha
// whatever its descriptor says: that one is not compared). Alpha that is not all 0
// is kept either way.
TEST(TgaDecoder, AttributeBitsDeclareTheAlpha) {
    // Both strings hold two pixels of four bytes, with alpha last. The explicit lengths keep the
    // zero alpha bytes.
    const std::string clear = std::string("\x01\x02\x03\x00", 4) + std::string("\x04\x05\x06\x00", 4);
    const std::string graded = std::string("\x01\x02\x03\x40", 4) + std::string("\x04\x05\x06\xFF", 4);
    // alpha is the expected mask, one byte for each of the two pixels. compare tells whether
    // ImageMagick's reading is checked as well.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<BYTE> alpha;
        bool compare;
    } cases[] = {
        {"32 bits, attribute bits 8, alpha all 0", TgaHeader(2, 2, 1, 32, 0x28) + clear, {0, 0}, true},
        {"32 bits, attribute bits 8, run-length, alpha all 0",
         TgaHeader(10, 2, 1, 32, 0x28) + "\x01" + clear, {0, 0}, true},
        {"32 bits, no attribute bits, alpha all 0", TgaHeader(2, 2, 1, 32, 0x20) + clear, {255, 255}, false},
        {"32 bits, attribute bits 8, graded", TgaHeader(2, 2, 1, 32, 0x28) + graded, {0x40, 255}, true},
        {"32 bits, no attribute bits, graded", TgaHeader(2, 2, 1, 32, 0x20) + graded, {0x40, 255}, true},
        {"16 bits, attribute bit 1, every bit clear", TgaHeader(2, 2, 1, 16, 0x21) + Le16(31) + Le16(31 << 5), {0, 0}, true},
        {"16 bits, no attribute bits, every bit clear", TgaHeader(2, 2, 1, 16, 0x20) + Le16(31) + Le16(31 << 5),
         {255, 255}, false},
    };
    const bool magick = HaveTool("convert");
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        ASSERT_TRUE(DecodeWith<CTGADecoder>(c.bytes, image).Succeeded());
        // A mask is expected even where the picture ends up opaque; it is then filled with 255.
        ASSERT_EQ(image.HasMask(), 1);
        EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + image.GetMaskSize()), c.alpha);
        if (!magick || !c.compare) continue;
        const std::string file = folder.File("attribute.tga");
        WriteFileBytes(file, c.bytes);
        const std::vector<BYTE> theirs = ImageMagickRgba(file);
        // Two pixels of four bytes. Stopping here on a short result protects the reads at 3 and 7,
        // the two alpha bytes.
        ASSERT_EQ(theirs.size(), 8u);
        EXPECT_EQ(theirs[3], c.alpha[0]);
        EXPECT_EQ(theirs[7], c.alpha[1]);
    }
}

// 16-bit grey pixels are a grey byte and an alpha byte (ImageMagick misreads them
// as 5-5-5 colour, so the values written are the reference).
TEST(TgaDecoder, SixteenBitGreyIsGreyAndAlpha) {
    std::string pairs;
    // Grey rises from 0 to 200 while alpha falls from 255 to 5, so a swap of the two bytes cannot
    // pass. The braces build the string from its chars, which keeps the zero grey of the first
    // pair.
    for (int i = 0; i < 6; ++i) pairs += std::string{static_cast<char>(40 * i), static_cast<char>(255 - 50 * i)};
    for (int type : {3, 11}) {
        SCOPED_TRACE(type);
        // No two neighbouring pairs are equal, so the run-length data is a single raw packet of 6
        // pixels that crosses the end of the first row of 3.
        const std::string data = type == 3 ? pairs : RunLengthPackets(pairs, 2);
        CQORImg image;
        ASSERT_TRUE(DecodeWith<CTGADecoder>(TgaHeader(type, 3, 2, 16, 0x28) + data, image).Succeeded());
        // Grey with alpha becomes a 24-bit image with a mask, unlike 8-bit grey, which stays at 8
        // bits with a ramp palette.
        EXPECT_EQ(image.GetBitsPerPixel(), 24);
        std::vector<BYTE> expected;
        for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {BYTE(40 * i), BYTE(40 * i), BYTE(40 * i), BYTE(255 - 50 * i)});
        EXPECT_EQ(RgbaOf(image), expected);
    }
}

TEST(TgaDecoder, HeaderRecordAndProbe) {
    // 5 x 3 pixels of 4 bytes make the 60 bytes of data.
    const std::string bytes = TgaHeader(2, 5, 3, 32, 0x28) + std::string(60, '\x10');
    CImgFileInfo info;
    ASSERT_TRUE(InfoWith<CTGADecoder>(bytes, &info).Succeeded());
    EXPECT_EQ(info.width, 5);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.bitsPerPixel, 32);
    // The header has no field for resolution, so the value comes from elsewhere and is only
    // required to be above 1.
    EXPECT_GT(info.dpiX, 1);

    struct {
        std::string bytes;
        int answer;
    } probes[] = {
        {TgaHeader(9, 1, 1, 8, 0), 1}, {TgaHeader(11, 1, 1, 32, 0), 1}, {TgaHeader(4, 1, 1, 8, 0), 0},
        {TgaHeader(2, 1, 1, 33, 0), 0}, {"\x00\x00\x02", 0},
        // A run-length SGI header (magic 474, storage 1, 1 byte a channel, 3
        // dimensions, 16 x 16 x 3, pixels 0 to 255): colour map type 218, depth 0.
        {std::string("\x01\xDA\x01\x01\x00\x03\x00\x10\x00\x10\x00\x03\x00\x00\x00\x00\x00\x00\x00\xFF", 20) +
             std::string(492, '\0'),
         0},
        {TgaHeader(2, 1, 1, 0, 0), 0},
    };
    // Source, decoder and image are new for each probe, so a TYPE set by an earlier one cannot be
    // seen by the next.
    for (const auto& p : probes) {
        CDataSource source;
        source.OpenMemory(p.bytes.data(), static_cast<int>(p.bytes.size()));
        CTGADecoder decoder;
        CQORImg image;
        EXPECT_EQ(decoder.CanDecode(&image, source), p.answer);
        // TYPE depends on the length alone: a full header of 18 bytes leaves it set even when the
        // answer is 0, as for image type 4.
        EXPECT_EQ(PropertyText(image, "TYPE"), p.bytes.size() >= 18 ? "Truevision TARGA (TGA)" : "(none)");
    }
}

TEST(TgaEncoder, LayoutAndRefusals) {
    CQORImg mapped;
    ASSERT_TRUE(mapped.Create(3, 2, 8));
    mapped.GetLine(0)[0] = 7;
    std::string bytes;
    ASSERT_TRUE(EncodeWith<CTGAEncoder>(mapped, &bytes).Succeeded());
    // Header, 256 map entries of 3 bytes, and 3 x 2 indices: 792 bytes. The rows of 3 are written
    // without padding.
    EXPECT_EQ(bytes.size(), 18u + 768 + 6);
    EXPECT_EQ(bytes.substr(0, 18), TgaHeader(1, 3, 2, 8, 0x20, 1, 0, 256, 24));
    EXPECT_EQ(bytes[18 + 768], 7);

    CQORImg colour;
    ASSERT_TRUE(colour.Create(2, 1, 24));
    // The image keeps red first, so 1, 2, 3 must appear in the file as 3, 2, 1.
    colour.GetLine(0)[0] = 1, colour.GetLine(0)[1] = 2, colour.GetLine(0)[2] = 3;
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 2);
    static_cast<BYTE*>(mask)[0] = 9;
    ASSERT_TRUE(colour.AttachMask(mask, 2));
    ASSERT_TRUE(EncodeWith<CTGAEncoder>(colour, &bytes).Succeeded());
    // The mask turns a 24-bit image into a 32-bit file. 0x28 is the top-down bit 0x20 plus 8
    // attribute bits, and the mask byte 9 follows the first pixel's colours. The second pixel was
    // never set, so the zeros expected for it rely on cleared pixels from Create and a cleared
    // mask from GPTR.
    EXPECT_EQ(bytes, TgaHeader(2, 2, 1, 32, 0x28) + std::string("\x03\x02\x01\x09\x00\x00\x00\x00", 8));

    // Each refusal has its own pair of code and text: 25 for a depth the encoder does not take, 26
    // for a size the header cannot hold. Width and height are 16-bit fields, so 65535 is the
    // largest and 65536 is refused.
    struct Refusal {
        int bits, width, height;
        int code;
        std::string text;
    } refusals[] = {
        {1, 4, 4, 25, "Encoder error: TGA export requires 8 or 24bpp image!"},
        {32, 4, 4, 25, "Encoder error: TGA export requires 8 or 24bpp image!"},
        {24, 65536, 1, 26, "Encoder error: TGA write error! Image too large for TGA"},
    };
    for (const Refusal& r : refusals) {
        CQORImg image;
        ASSERT_TRUE(image.Create(r.width, r.height, r.bits));
        const Outcome outcome = EncodeWith<CTGAEncoder>(image, &bytes);
        EXPECT_EQ(outcome.code, r.code);
        EXPECT_EQ(outcome.text, r.text);
    }
    // This has to come last for mapped, since it changes the image encoded above. The same pixels
    // with 16 palette entries instead of 256 are refused.
    ASSERT_TRUE(mapped.GetPalette().SetCount(16));
    EXPECT_EQ(EncodeWith<CTGAEncoder>(mapped, &bytes).text, "Encoder error: TGA write error! Invalid Palette");
}

TEST(TgaDecoder, DamagedFiles) {
    const PortableMap picture = TestPicture(8, 4, 305);
    const std::string pixels = FilePixels(picture, 0x20);
    const std::string raw = TgaHeader(2, 8, 4, 24, 0x20) + pixels;
    const std::string rle = TgaHeader(10, 8, 4, 24, 0x20) + RunLengthPackets(pixels, 3);
    // A row is a name, the file, the expected code and the error text. 0xFF asks for 128 pixels
    // where 4 remain, and the picture still decodes with the surplus dropped. The 65535 x 65535
    // files claim about 17 GB of pixels, more than 32 bits can count, but bring 40 bytes, so they
    // must end as a short file. The colour map claims 65535 x 4 bytes and has 20.
    ExpectDecodeOutcomes<CTGADecoder>({
        {"good", raw, kDecodesToAPicture, ""},
        {"empty", "", 11, kEndOfFile},
        {"cut in the header", raw.substr(0, 10), 11, kEndOfFile},
        {"cut in the pixels", raw.substr(0, raw.size() - 5), 11, kEndOfFile},
        {"cut in the packets", rle.substr(0, rle.size() - 2), 11, kEndOfFile},
        {"1 bit", TgaHeader(3, 8, 1, 1, 0) + std::string(8, '\1'), 2, "Decoder error: Can't handle bits per pixel."},
        {"12 bits", TgaHeader(2, 8, 1, 12, 0) + std::string(16, '\1'), 2, "Decoder error: Can't handle bits per pixel."},
        {"image type 4", TgaHeader(4, 8, 1, 8, 0) + std::string(8, '\1'), 2, "Decoder error: Unknown TGA image type."},
        {"width 0", TgaHeader(2, 0, 4, 24, 0), 10, ""},
        {"a packet past the last pixel", TgaHeader(10, 2, 2, 24, 0) + "\xFF" + std::string(3, '\x44'), kDecodesToAPicture, ""},
        {"65535 x 65535 raw", TgaHeader(2, 65535, 65535, 32, 0) + std::string(40, '\1'), 11, kEndOfFile},
        {"65535 x 65535 run-length", TgaHeader(10, 65535, 65535, 32, 0) + std::string(40, '\xFF'), 11, kEndOfFile},
        {"colour map past the data", TgaHeader(1, 2, 2, 8, 0, 1, 0, 65535, 32) + std::string(20, '\1'), 11, kEndOfFile},
    });
    // Starts from a good run-length file, so changes can hit the header, the packet counts and the
    // pixels. The list names the texts a failure may carry; the first is the common start of the
    // decoder's own messages.
    ExpectNoCrashOnMutations<CTGADecoder>(rle, 306, 300, {"Decoder error: ", kEndOfFile});
    // The second starting file adds a colour map to the run-length data, which the first lacks.
    // Its 32 equal indices pack into just two bytes, 0x9F and 0x03.
    ExpectNoCrashOnMutations<CTGADecoder>(TgaHeader(9, 8, 4, 8, 0, 1, 0, 256, 24) + std::string(768, '\x20') +
                                              RunLengthPackets(std::string(32, '\x03'), 1),
                                          307, 300, {"Decoder error: ", kEndOfFile});
}

}  // namespace
