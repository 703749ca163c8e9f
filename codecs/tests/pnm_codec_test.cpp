// The portable map decoders and encoders: text and binary files of netpbm (also
// 16-bit and other maximum values) decode to their pixels, ours decode to the
// same pixels with netpbm and ImageMagick, the PnmBinary setting, the bit map's
// colours, the header rules and damaged files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/pnm_decoder.h"
#include "codecs/pnm_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The exact text expected for a cut binary file, with its line break; the damaged-file tables pair
// it with code 11.
const std::string kEndOfFile = "End of file reached while decoding.\n";

// The command has to write its result to output itself, since only that file is read back. A
// failed command or an unreadable map gives an empty vector, so a comparison with real pixels
// fails instead of passing unnoticed.
std::vector<BYTE> ToolPixels(const std::string& command, const std::string& output) {
    PortableMap map;
    if (!RunCommand(command) || !ReadPortableMap(output, &map)) return {};
    return map.pixels;
}

// A 1-bit image of width x height from bytes of packed rows, palette 0 white.
PortableMap BitMap(int width, int height, uint32_t seed) {
    PortableMap map;
    // The kind is the digit of the file's magic number, here P4, whose pixels are packed eight to
    // a byte.
    map.kind = '4';
    map.width = width;
    map.height = height;
    map.pixels = RandomBytes(static_cast<size_t>((width + 7) / 8) * height, seed);
    // The padding bits of each row are 0, as netpbm writes them.
    const int rowBytes = (width + 7) / 8;
    // The mask keeps the used high bits of each row's last byte. Width 23 takes 3 bytes with 1
    // spare bit, so the mask is 0xFE; width 75 takes 10 bytes with 5 spare, so it is 0xE0; a
    // multiple of 8 shifts by 0 and keeps the whole byte.
    for (int y = 0; y < height; ++y) map.pixels[static_cast<size_t>(y) * rowBytes + rowBytes - 1] &= static_cast<BYTE>(0xFF << (rowBytes * 8 - width));
    return map;
}

// Returns the error text of the load, empty on success, so callers compare it with "" and see the
// message when it fails.
std::string Decoded(const std::string& bytes, qorImgFormat format, CQORImg& image) {
    return LoadBytes(image, bytes, format);
}

// Each map is rewritten by netpbm in several layouts and depths, and our decoder has to agree with
// netpbm's own reading of the same file.
TEST(PnmDecoder, FilesOfNetpbmDecodeToTheirPixels) {
    if (!HaveTool("pnmtoplainpnm") || !HaveTool("pamdepth")) GTEST_SKIP() << "netpbm is not installed";
    TempFolder folder;
    const PortableMap maps[] = {PhotoLike(23, 7, 330), PhotoLike(23, 7, 331, '5'), BitMap(23, 7, 332)};
    // Runs parallel to maps: entry k is the format that map k is loaded as, so both lists must
    // keep the same order.
    const qorImgFormat formats[] = {qorImgFormatPpm, qorImgFormatPgm, qorImgFormatPbm};
    for (int k = 0; k < 3; ++k) {
        const PortableMap& map = maps[k];
        const std::string binary = folder.File("in.pnm");
        ASSERT_TRUE(WritePortableMap(binary, map));
        struct Variant {
            std::string name, command;
        } variants[] = {
            {"binary", "cat " + binary},
            {"plain", "pnmtoplainpnm " + binary},
            {"16-bit binary", "pamdepth 65535 " + binary},
            {"16-bit plain", "pamdepth 65535 " + binary + " | pnmtoplainpnm"},
            {"maximum 1000 binary", "pamdepth 1000 " + binary},
            {"maximum 7 plain", "pamdepth 7 " + binary + " | pnmtoplainpnm"},
        };
        for (const Variant& v : variants) {
            // A bit map has no maximum value.
            if (map.kind == '4' && v.name.find("maximum") != std::string::npos) continue;
            // This leaves the bit map with the binary and plain variants only.
            if (map.kind == '4' && v.name.find("16-bit") != std::string::npos) continue;
            SCOPED_TRACE(std::string(1, map.kind) + " " + v.name);
            const std::string file = folder.File("tool.pnm");
            ASSERT_TRUE(RunCommand(v.command + " > " + file + " 2>/dev/null"));
            // What netpbm itself makes of it at a maximum of 255.
            const std::string expectedFile = folder.File("expected.pnm");
            // Going through a maximum of 7 or 1000 loses precision, so the original pixels can't
            // be the reference there; netpbm scales the same tool.pnm back to 255 instead. The bit
            // map is compared with its source directly.
            const std::vector<BYTE> expected =
                map.kind == '4' ? map.pixels : ToolPixels("pamdepth 255 " + file + " | pnmtopnm > " + expectedFile + " 2>/dev/null", expectedFile);
            CQORImg image;
            ASSERT_EQ(Decoded(ReadFileBytes(file), formats[k], image), "");
            EXPECT_EQ(PixelsOf(image), expected);
            // These two change only the layout and not the sample values, so the source pixels
            // must come back too, whatever netpbm made of the file.
            if (v.name == "binary" || v.name == "plain") {
                EXPECT_EQ(PixelsOf(image), map.pixels);
            }
        }
    }
}

TEST(PnmEncoder, OurFilesDecodeToTheSamePixelsWithNetpbmAndImageMagick) {
    const bool netpbm = HaveTool("pnmtopnm"), magick = HaveTool("convert");
    // One tool is enough to run; the comparisons below are switched separately.
    if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick is installed";
    TempFolder folder;
    CQORImg colour, grey, bits;
    FillFromMap(colour, PhotoLike(31, 9, 333));
    FillFromMap(grey, PhotoLike(31, 9, 334, '5'));
    const PortableMap bitMap = BitMap(75, 9, 335);
    ASSERT_TRUE(bits.Create(75, 9, 1));
    // 75 pixels pack into (75 + 7) / 8 = 10 bytes, the row length in bitMap.pixels. Copying row by
    // row keeps this independent of the image's own row stride.
    for (int y = 0; y < 9; ++y) std::copy_n(&bitMap.pixels[static_cast<size_t>(y) * 10], 10, bits.GetLine(y));
    // With white as entry 0 a set bit means black, as in a PBM file, so the packed bytes can be
    // compared without inverting them.
    bits.GetPalette().SetWhiteBlack();
    const struct {
        CQORImg* image;
        qorImgFormat format;
    } cases[] = {{&colour, qorImgFormatPpm}, {&grey, qorImgFormatPgm}, {&bits, qorImgFormatPbm}};
    for (const auto& c : cases) {
        for (int binary : {0, 1}) {
            SCOPED_TRACE(std::to_string(c.format) + (binary ? " binary" : " text"));
            c.image->SetPnmBinary(binary);
            const std::string bytes = SaveBytes(*c.image, c.format);
            ASSERT_FALSE(bytes.empty());
            // The text formats are P1, P2 and P3, and their binary forms lie 3 higher: PPM goes
            // from '3' to '6'.
            EXPECT_EQ(bytes[1], (c.format == qorImgFormatPpm ? '3' : c.format == qorImgFormatPgm ? '2' : '1') + 3 * binary);
            const std::string file = folder.File("ours.pnm"), out = folder.File("out.pnm");
            WriteFileBytes(file, bytes);
            const std::vector<BYTE> expected = c.format == qorImgFormatPbm ? bitMap.pixels : PixelsOf(*c.image);
            if (netpbm) {
                EXPECT_EQ(ToolPixels("pnmtopnm " + file + " > " + out + " 2>/dev/null", out), expected);
            }
            // The bit map is not compared here, so without netpbm only the reload below checks it.
            if (magick && c.format != qorImgFormatPbm) {
                EXPECT_EQ(ToolPixels("convert " + file + " " + out + " 2>/dev/null", out), expected);
            }
            CQORImg back;
            ASSERT_EQ(Decoded(bytes, c.format, back), "");
            // Compared as RGB, so the colours count and not which palette entry holds them.
            EXPECT_EQ(RgbPixels(back), RgbPixels(*c.image));
        }
    }
}

TEST(PnmEncoder, TextLayoutAndTheBitMapsColours) {
    CQORImg colour;
    ASSERT_TRUE(colour.Create(2, 1, 24));
    const BYTE values[] = {10, 20, 30, 40, 50, 60};
    std::copy_n(values, 6, colour.GetLine(0));
    // Each sample is followed by a space and each pixel by one more, which leaves two spaces
    // before the line break.
    EXPECT_EQ(SaveBytes(colour, qorImgFormatPpm), "P3\n2 1\n255\n10 20 30  40 50 60  \n");

    // Lines wrap once they reach 54 (PPM) or 64 (PGM) characters, not after a row's last pixel.
    CQORImg white;
    // A white pixel takes 13 characters: four make 52, still below 54, and the fifth makes 65 and
    // wraps, leaving the sixth for the next line.
    ASSERT_TRUE(white.Create(6, 1, 24));
    std::fill_n(white.GetLine(0), 18, 255);
    EXPECT_EQ(SaveBytes(white, qorImgFormatPpm), std::string("P3\n6 1\n255\n") +
                                                     "255 255 255  255 255 255  255 255 255  255 255 255  255 255 255  \n"
                                                     "255 255 255  \n");
    CQORImg grey;
    // Each value takes 4 characters, so the line wraps after 16 values, at exactly 64, and 4
    // values remain.
    ASSERT_TRUE(grey.Create(20, 1, 8));
    std::fill_n(grey.GetLine(0), 20, 255);
    std::string line;
    for (int i = 0; i < 16; ++i) line += "255 ";
    EXPECT_EQ(SaveBytes(grey, qorImgFormatPgm), "P2\n20 1\n255\n" + line + "\n255 255 255 255 \n");

    // Black is 1 whichever palette entry is black; a decoded bit map saves back unchanged.
    for (bool whiteFirst : {false, true}) {
        CQORImg bits;
        ASSERT_TRUE(bits.Create(4, 1, 1));
        if (whiteFirst) bits.GetPalette().SetWhiteBlack();
        bits.GetLine(0)[0] = 0x60;  // entries 0 1 1 0
        const std::string ones = whiteFirst ? "0 1 1 0 \n" : "1 0 0 1 \n";
        EXPECT_EQ(SaveBytes(bits, qorImgFormatPbm), "P1\n4 1\n" + ones);
        bits.SetPnmBinary(1);
        // With black first the whole byte is inverted, unused low bits included: 0x60 becomes
        // 0x9F, not 0x90.
        EXPECT_EQ(SaveBytes(bits, qorImgFormatPbm), std::string("P4\n4 1\n") + static_cast<char>(whiteFirst ? 0x60 : 0x9F));
    }
    // The explicit length of 11 keeps the final zero byte, at which a plain C string would end.
    // Nine pixels take 2 bytes per row.
    const std::string p4 = std::string("P4\n9 2\n\xA5\x80\x0F\x00", 11);
    CQORImg decoded;
    ASSERT_EQ(Decoded(p4, qorImgFormatPbm, decoded), "");
    decoded.SetPnmBinary(1);
    EXPECT_EQ(SaveBytes(decoded, qorImgFormatPbm), p4);

    // The format defaults choose binary.
    RegisterBuiltInCodecs();
    CQORImg defaults;
    ASSERT_TRUE(defaults.Create(2, 2, 24));
    std::vector<char> buffer(1000);
    int written = 0;
    defaults.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), qorImgFormatPpm, &written);
    EXPECT_EQ(std::string(buffer.data(), 2), "P6");
    EXPECT_EQ(defaults.GetPnmBinary(), 0);  // the defaults worked on a copy

    for (int bits : {1, 8, 32}) {
        CQORImg other;
        ASSERT_TRUE(other.Create(2, 2, bits));
        std::string bytes;
        // The refusal comes before any output. Its code is 0, so the text is what identifies the
        // error.
        const Outcome outcome = EncodeWith<CPPMEncoder>(other, &bytes);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.text, "Encoder error: PPM export requires 24bpp RGB image!");
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(PnmDecoder, HeaderAndTextRules) {
    struct Case {
        std::string bytes;
        qorImgFormat format;
        std::vector<BYTE> pixels;
    } cases[] = {
        {"P3\n# a comment\n2 1\n255\n1 2 3 4 5 6\n", qorImgFormatPpm, {1, 2, 3, 4, 5, 6}},
        {"P3 2 1 255 1 2 3 4 5 6", qorImgFormatPpm, {1, 2, 3, 4, 5, 6}},
        // One white-space byte ends a binary header: the first pixel is a line feed.
        {"P5\n2 1\n255\n\n\x07", qorImgFormatPgm, {10, 7}},
        {"P5\r\n2 1\r\n255\r\n\x07", qorImgFormatPgm, {10, 7}},
        // Samples are scaled from the maximum value.
        {"P2\n3 1\n65535\n300 65535 32768", qorImgFormatPgm, {1, 255, 128}},
        {"P5 2 1 1000 \x01\xF4\x03\xE8", qorImgFormatPgm, {128, 255}},
        {"P2 2 1 3 1 9", qorImgFormatPgm, {85, 255}},
        // Bit map digits with or without separators.
        {"P1\n4 1\n0 1 1 0\n", qorImgFormatPbm, {0x60}},
        {"P1\n4 2\n0110\n1001", qorImgFormatPbm, {0x60, 0x90}},
    };
    // Scaling rounds to nearest: 32768 of 65535 is 127.502 and gives 128, and 500 of 1000 (bytes
    // 01 F4) is 127.5 and also gives 128. A sample above the maximum is held at it, so 9 of 3
    // gives 255. After "255\r\n" the carriage return ends the header and the line feed is already
    // the first pixel, 10.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CQORImg image;
        ASSERT_EQ(Decoded(c.bytes, c.format, image), "");
        EXPECT_EQ(PixelsOf(image), c.pixels);
    }
    CImgFileInfo info;
    // No pixel bytes follow this header, so reading the information must not depend on them.
    ASSERT_TRUE(InfoWith<CPGMDecoder>("P5 7 3 255 ", &info).Succeeded());
    EXPECT_EQ(info.width, 7);
    EXPECT_EQ(info.bitsPerPixel, 8);
    CQORImg image;
    ASSERT_EQ(Decoded("P6 1 1 255 abc", qorImgFormatPpm, image), "");
    EXPECT_EQ(PropertyText(image, "TYPE"), "Portable Pixel Map (PPM)");
    EXPECT_EQ(PropertyText(image, "COMPRESSION"), "Binary");
    EXPECT_EQ(PropertyText(image, "CHANNELS"), "3");
}

TEST(PnmDecoder, DamagedFiles) {
    // Apart from their comments this header and the next are valid; they are refused for their
    // length, one through a single long line and the other through 80000 bytes of short ones.
    const std::string longComment = "P2\n" + std::string(70000, '#') + "\n2 1 255 1 2";
    std::string manyComments = "P2\n";
    for (int i = 0; i < 40000; ++i) manyComments += "#\n";
    manyComments += "2 1 255 1 2";
    const std::string header = "Invalid PGM Header!", data = "Invalid PGM data!";
    // Each row gives a name, the file, the expected code and the expected text. Missing text
    // samples are a data error with code 0, while missing binary bytes are an end of file with
    // code 11. A maximum of 256 already needs two bytes per sample, so 3 bytes are too few for 2
    // pixels. 50000 x 50000 is 2.5 billion pixels, more than a 32-bit signed int holds, and must
    // still end in an ordinary error.
    ExpectDecodeOutcomes<CPGMDecoder>({
        {"good", "P2 2 1 255 1 2", kDecodesToAPicture, ""},
        {"empty", "", 0, header},
        {"P7", "P7 2 1 255 1 2", 0, header},
        {"PPM magic", "P3 2 1 255 1 2", 0, header},
        {"no maximum", "P2 2 1", 0, header},
        {"maximum 0", "P2 2 1 0 0 0", 0, header},
        {"maximum 65536", "P2 2 1 65536 0 0", 0, header},
        {"width past INT32_MAX", "P2 2147483648 1 255 0", 0, header},
        {"header of 70000 comment bytes", longComment, 0, header},
        {"40000 comment lines", manyComments, 0, header},
        {"binary without white space", "P5 2 1 255", 0, header},
        {"value missing", "P2 2 1 255 1", 0, data},
        {"a letter for a value", "P2 2 1 255 1 x", 0, data},
        {"value past INT32_MAX", "P2 2 1 255 1 99999999999", 0, data},
        {"value past the maximum", "P2 2 1 10 1 99", kDecodesToAPicture, ""},
        {"binary cut", "P5 3 1 255 \x01\x02", 11, kEndOfFile},
        {"16-bit binary cut", "P5 2 1 256 \x01\x02\x03", 11, kEndOfFile},
        {"width 0", "P5 0 1 255 ", 10, ""},
        {"50000 x 50000 binary", "P5 50000 50000 255 \x01\x02", 11, kEndOfFile},
        {"50000 x 50000 text", "P2 50000 50000 255 1 2 3", 0, data},
    });
    // A 9 x 2 binary bit map needs 2 bytes per row, 4 in all, and gets 3.
    ExpectDecodeOutcomes<CPBMDecoder>({
        {"digit 2", "P1 2 1 0 2", 0, "Invalid PBM data!"},
        {"too few digits", "P1 3 1 01", 0, "Invalid PBM data!"},
        {"binary cut", "P4 9 2 \x01\x02\x03", 11, kEndOfFile},
    });
    // Many short lines in the data cost no memory for their lengths, and little time.
    std::string tall = "P2 1 300000 255\n";
    for (int i = 0; i < 300000; ++i) tall += "7\n";
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CPGMDecoder>(tall, image).Succeeded());
    EXPECT_EQ(image.GetHeight(), 300000);

    // Damage to a valid file may end in one of these errors; "Invalid P" is the common start of
    // the header and data messages of the formats.
    const std::vector<std::string> allowed = {"Invalid P", "Decoder error: ", kEndOfFile};
    ExpectNoCrashOnMutations<CPPMDecoder>("P3\n# c\n3 2\n255\n1 2 3 4 5 6 7 8 9\n10 11 12 13 14 15 16 17 18\n", 340, 300,
                                          allowed);
    // 4 x 2 samples of two bytes make 16 bytes, so the file is complete before it is mutated.
    ExpectNoCrashOnMutations<CPGMDecoder>(std::string("P5\n4 2\n65535\n") + std::string(16, '\x42'), 341, 300, allowed);
    ExpectNoCrashOnMutations<CPBMDecoder>("P1\n5 2\n0 1 0 1 1\n1 1 0 0 0\n", 342, 300, allowed);
}

}  // namespace
