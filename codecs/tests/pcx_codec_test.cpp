// The PCX and DCX decoders and encoders: files of netpbm and ImageMagick in every
// depth decode to their pixels, ours decode to the same pixels with them, the
// run-length code, palettes, DCX pages, and damaged files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/pcx_decoder.h"
#include "codecs/pcx_encoder.h"
#include "codecs/pcx_format.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// These tests drive the PCX and DCX codecs with small images and hand-built byte strings, and
// compare pixels, file bytes, error codes and messages with exact values. Small helpers build
// headers, code rows and run outside converters, whose output returns as a portable map. Round
// trips go both ways, from an outside encoder to our decoder and from our encoder to outside
// decoders and back to ours. The converters may be absent, and then the checks that need them are
// skipped. The last test feeds damaged files and states the code and text expected for each.
const std::string kEndOfFile = "End of file reached while decoding.\n";

// A PCX header: bits per pixel, planes, width, height, bytes per line, and the
// first colours of the 16-colour map (red, green, blue).
std::string PcxHeader(int bits, int planes, int width, int height, int bytesPerLine, const std::string& colours = "") {
    CPcxHeader h;
    h.manufacturer = 10;
    h.version = 5;
    h.encoding = 1;
    h.bitsPerPixel = bits;
    // The header stores the last column and row, not the size: a width of 4 is written as xMax 3.
    h.xMax = width - 1;
    h.yMax = height - 1;
    h.dpiX = h.dpiY = 72;
    h.planes = planes;
    h.bytesPerLine = bytesPerLine;
    // The map has room for 48 bytes, 16 colours of three; a longer string is cut there and a
    // shorter one leaves the rest of the map as it was.
    for (size_t i = 0; i < colours.size() && i < 48; ++i) h.colorMap[i] = static_cast<unsigned char>(colours[i]);
    unsigned char bytes[kPcxHeaderSize];
    MakePcxHeader(h, bytes);
    return std::string(reinterpret_cast<char*>(bytes), kPcxHeaderSize);
}

// Codes one plane of bytes by itself, so a run ends with the string passed in. A caller that wants
// rows coded separately calls it once per row and joins the results.
std::string Coded(const std::string& bytes) {
    std::vector<BYTE> out;
    EncodePcxPlane(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()), out);
    return std::string(out.begin(), out.end());
}

// The 16-bit little-endian value at offset at.
int Word(const std::string& bytes, size_t at) {
    // Without the casts a signed char of 0x80 or more would extend its sign over the upper bits.
    // The bytes 60 00 give 96. The caller must leave at least two bytes from the offset on.
    return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

// Runs the command first and reads its output file only when it succeeds, so a file left by an
// earlier case under the same name is not taken for a result. A failure gives an empty vector,
// which differs from the pixels of any real picture.
std::vector<BYTE> ToolPixels(const std::string& command, const std::string& output) {
    PortableMap map;
    if (!RunCommand(command) || !ReadPortableMap(output, &map)) return {};
    return map.pixels;
}

// A colour picture of at most colours distinct colours (2, 4, 16 or 256 and more).
PortableMap PictureOfColours(int width, int height, int colours, uint32_t seed) {
    PortableMap map = PhotoLike(width, height, seed);
    static const BYTE two[2][3] = {{0, 0, 0}, {255, 255, 255}};
    static const BYTE four[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 128, 255}, {255, 255, 255}};
    for (size_t i = 0; i + 2 < map.pixels.size(); i += 3) {
        BYTE* p = &map.pixels[i];
        // The weighted sum is at most 4 * 255 = 1020, so k runs from 0 to 15 and its remainder
        // picks the colour. Brightness thus decides the colour, and the picture keeps areas
        // instead of pure noise.
        const int k = (p[0] + 2 * p[1] + p[2]) / 64;
        if (colours == 2) std::copy_n(two[k % 2], 3, p);
        if (colours == 4) std::copy_n(four[k % 4], 3, p);
        if (colours == 16) {
            // One bit of the first and third samples and two bits of the second are kept: 2 * 4 *
            // 2 = 16 possible colours. With 256 or 300 asked for, no branch applies and the pixels
            // stay as they are.
            p[0] = static_cast<BYTE>(p[0] & 0x80), p[1] = static_cast<BYTE>(p[1] & 0xC0), p[2] = static_cast<BYTE>(p[2] & 0x80);
        }
    }
    return map;
}

// Each row names a picture, the tool options that make the PCX, and the depth our decoder must
// give it. Planar and packed files of 4 and 16 colours are both expected as 8 bits, and only two
// colours stay at 1 bit.
TEST(PcxDecoder, FilesOfTheOutsideEncodersDecodeToTheirPixels) {
    if (!HaveTool("ppmtopcx") || !HaveTool("convert")) GTEST_SKIP() << "netpbm or ImageMagick is not installed";
    TempFolder folder;
    struct ToolCase {
        int colours;
        std::string options;  // ppmtopcx options, or "magick" for ImageMagick
        int depth;
    } cases[] = {
        {2, "", 1},       {4, "-packed", 8}, {16, "-packed", 8}, {16, "", 8}, {4, "", 8}, {256, "-8bit", 8},
        {300, "-24bit", 24}, {300, "magick", 24}, {16, "magick-palette", 8},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours " + c.options);
        // A width of 13 does not fill its last byte in a 1-bit plane, so the decoder must drop the
        // padding bits.
        const PortableMap picture = PictureOfColours(c.colours == 256 ? 16 : 13, 7, c.colours, 310);
        PortableMap input = picture;
        if (c.colours == 256) {
            // 256 distinct colours exactly.
            input.width = 16, input.height = 16;
            input.pixels.clear();
            // The first sample alone runs through 0 to 255, so no two of the 256 pixels are equal
            // and the palette has to be full.
            for (int i = 0; i < 256; ++i) input.pixels.insert(input.pixels.end(), {BYTE(i), BYTE(255 - i), BYTE(i * 7)});
        }
        const std::string ppm = folder.File("in.ppm"), pcx = folder.File("tool.pcx");
        ASSERT_TRUE(WritePortableMap(ppm, input));
        // ppmtopcx writes to standard output and is redirected, while convert takes the output
        // name with a format prefix. Both leave the result in the same file, overwritten for each
        // case.
        const std::string command = c.options == "magick"           ? "convert " + ppm + " pcx:" + pcx
                                    : c.options == "magick-palette" ? "convert " + ppm + " -type Palette pcx:" + pcx
                                                                    : "ppmtopcx " + c.options + " " + ppm + " > " + pcx;
        ASSERT_TRUE(RunCommand(command + " 2>/dev/null"));
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, ReadFileBytes(pcx), qorImgFormatPcx), "");
        EXPECT_EQ(image.GetBitsPerPixel(), c.depth);
        EXPECT_EQ(RgbPixels(image), input.pixels);
    }
}

TEST(PcxEncoder, OurFilesDecodeToTheSamePixelsWithTheOutsideDecoders) {
    const bool netpbm = HaveTool("pcxtoppm"), magick = HaveTool("convert");
    if (!netpbm && !magick) GTEST_SKIP() << "neither netpbm nor ImageMagick is installed";
    TempFolder folder;
    // Odd widths need a padding byte at the end of a line, even ones do not, and 130 is more than
    // the 63 bytes one run can count.
    for (int width : {1, 12, 13, 130}) {
        CQORImg colour, mapped;
        FillFromMap(colour, PhotoLike(width, 6, 311));
        FillFromMap(mapped, PhotoLike(width, 6, 312, '5'));
        // The three channels differ in nearly every entry, so a swapped order shows. RGBQUAD
        // starts with blue: entry 30 is blue 10, green 30, red 225.
        for (int i = 0; i < 256; ++i) mapped.GetPalette().SetEntry(i, RGBQUAD{BYTE(i / 3), BYTE(i), BYTE(255 - i), 0});
        for (CQORImg* image : {&colour, &mapped}) {
            SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(image->GetBitsPerPixel()) + " bits");
            std::string bytes;
            ASSERT_TRUE(EncodeWith<CPCXEncoder>(*image, &bytes).Succeeded());
            const std::string file = folder.File("ours.pcx"), ppm = folder.File("out.ppm");
            WriteFileBytes(file, bytes);
            if (netpbm) {
                EXPECT_EQ(ToolPixels("pcxtoppm " + file + " > " + ppm + " 2>/dev/null", ppm), RgbPixels(*image));
            }
            if (magick) {
                EXPECT_EQ(ToolPixels("convert " + file + " -depth 8 ppm:" + ppm + " 2>/dev/null", ppm), RgbPixels(*image));
            }
            // Our own decoder must agree too, and this check runs whichever outside tool is
            // present.
            CQORImg back;
            ASSERT_TRUE(DecodeWith<CPCXDecoder>(bytes, back).Succeeded());
            EXPECT_EQ(RgbPixels(back), RgbPixels(*image));
        }
    }
}

TEST(PcxCodec, RunLengthCodeAndLayout) {
    // The two top bits mark a count and the other six hold it, so 63 is the longest run: 100
    // becomes 63 (0xFF) and 37 (0xC0 + 37 = 0xE5). The literals are split because A is a hex digit
    // and would join the escape before it.
    EXPECT_EQ(Coded(std::string(100, 'A')), "\xFF" "A" "\xE5" "A");
    // A single byte of 0xC0 or more would read as a count, so it is written as a run of one. The
    // smaller 0x40 below stands for itself.
    EXPECT_EQ(Coded("\xC5"), "\xC1\xC5");
    EXPECT_EQ(Coded("\x40"), "\x40");
    EXPECT_EQ(Coded("\x01\x01\x02"), "\xC2\x01\x02");

    // A 3-pixel-wide 8-bit image has 4 bytes per line, the fourth 0; the palette
    // ends the file after the byte 12.
    CQORImg image;
    ASSERT_TRUE(image.Create(3, 1, 8));
    // The padded row is 05 05 C7 00. It codes to a run of two, a run of one for the C7 and a plain
    // 0, five bytes in all.
    image.GetLine(0)[0] = 5, image.GetLine(0)[1] = 5, image.GetLine(0)[2] = 0xC7;
    image.GetPalette().SetEntry(1, RGBQUAD{3, 2, 1, 0});
    std::string bytes;
    ASSERT_TRUE(EncodeWith<CPCXEncoder>(image, &bytes).Succeeded());
    EXPECT_EQ(bytes.substr(128, 5), std::string("\xC2\x05\xC1\xC7\x00", 5));
    // The file is the 128-byte header, the five coded bytes, and the marker with 256 colours of
    // three bytes, 1 + 768 = 769.
    ASSERT_EQ(bytes.size(), 128u + 5 + 769);
    EXPECT_EQ(bytes[133], 12);
    // Entry 1 starts three bytes into the palette. The file holds red first, so the blue 3, green
    // 2, red 1 set above comes out as 1, 2, 3.
    EXPECT_EQ(bytes.substr(134 + 3, 3), "\x01\x02\x03");
    EXPECT_EQ(Word(bytes, 66), 4);
    EXPECT_EQ(Word(bytes, 12), 96);

    // A run that continues into the next row; a 16-colour planar file.
    CQORImg decoded;
    // 0xCC is a run of 12, which is 2 bytes * 3 planes * 2 rows, so this one code fills the whole
    // image across plane and row ends.
    ASSERT_TRUE(DecodeWith<CPCXDecoder>(PcxHeader(8, 3, 2, 2, 2) + "\xCC\x20", decoded).Succeeded());
    EXPECT_EQ(RgbPixels(decoded), std::vector<BYTE>(12, 0x20));
    const std::string colours("\x00\x00\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90", 12);
    // Plane 0 holds the low bit of each pixel and plane 1 the next: 0xA0 is 101 and 0x60 is 011,
    // so the pixels are 1, 2 and 3. The explicit string length keeps the zero bytes, at which a
    // plain literal would end.
    const Outcome planar = DecodeWith<CPCXDecoder>(PcxHeader(1, 2, 3, 1, 2, colours) + std::string("\xA0\x00\x60\x00", 4), decoded);
    ASSERT_TRUE(planar.Succeeded()) << planar.text;
    EXPECT_EQ(decoded.GetBitsPerPixel(), 8);
    EXPECT_EQ(PixelsOf(decoded), std::vector<BYTE>({1, 2, 3}));
    EXPECT_EQ(RgbPixels(decoded), std::vector<BYTE>({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90}));

    // Refusals of the encoder.
    for (int bits : {1, 32}) {
        CQORImg other;
        ASSERT_TRUE(other.Create(4, 4, bits));
        const Outcome outcome = EncodeWith<CPCXEncoder>(other, &bytes);
        EXPECT_EQ(outcome.code, 27);
        EXPECT_EQ(outcome.text, "Encoder error: PCX export requires 8 or 24bpp image!");
    }
    CQORImg wide;
    // Padding would take the line of 65535 bytes to 65536, one more than the 16-bit field of the
    // header can hold.
    ASSERT_TRUE(wide.Create(65535, 1, 8));
    EXPECT_EQ(EncodeWith<CPCXEncoder>(wide, &bytes).text, "Encoder error: PCX write error!");
    // The same image was encoded above with its full palette, so the shorter palette is the one
    // reason for this refusal.
    ASSERT_TRUE(image.GetPalette().SetCount(16));
    EXPECT_EQ(EncodeWith<CPCXEncoder>(image, &bytes).text, "Encoder error: PCX write error! Invalid Palette");
}

TEST(DcxCodec, PagesTableAndFrames) {
    RegisterBuiltInCodecs();
    CQORImg pages[3];
    // The pages are 5, 6 and 7 pixels wide, so a page returned for the wrong index cannot match.
    for (int i = 0; i < 3; ++i) FillFromMap(pages[i], PhotoLike(5 + i, 4, 320 + i));
    CQORImg* list[3] = {&pages[0], &pages[1], &pages[2]};
    CDataSource target;
    target.OpenGrowableBuffer();
    CDCXEncoder encoder;
    int written = 0;
    const Outcome encoded = OutcomeOf([&] { encoder.EncodeMulti(&pages[0], list, 3, target, 0, &written); });
    ASSERT_TRUE(encoded.Succeeded()) << encoded.text;
    const std::string bytes = WrittenBytes(target);
    EXPECT_EQ(written, static_cast<int>(bytes.size()));
    EXPECT_EQ(bytes.substr(0, 4), Le32(0x3ADE68B1));
    EXPECT_EQ(Word(bytes, 4), 20);  // magic and 4 table entries
    // The table starts at byte 4 with four bytes per entry, so byte 16 is the fourth entry: the
    // zero that ends the list after three pages.
    EXPECT_EQ(Word(bytes, 16), 0);

    CQORImg image;
    EXPECT_EQ(image.GetFrameCountOfMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatDcx), 3);
    for (int frame = 0; frame < 3; ++frame) {
        // The index counts from 0 and must be set before the load, which reads that one page. With
        // three pages the index 3 further down is the first one out of range.
        image.SetFrameIndex(frame);
        ASSERT_EQ(LoadBytes(image, bytes, qorImgFormatDcx), "");
        EXPECT_EQ(PixelsOf(image), PixelsOf(pages[frame]));
        EXPECT_EQ(PropertyText(image, "FRAMES"), "3");
    }
    image.SetFrameIndex(3);
    EXPECT_EQ(LoadBytes(image, bytes, qorImgFormatDcx), "Decoder error: Frame index out of range!");
    if (HaveTool("convert")) {
        TempFolder folder;
        WriteFileBytes(folder.File("ours.dcx"), bytes);
        const std::string ppm = folder.File("page.ppm");
        // The [1] asks for the second page. The quotes keep the shell from reading the brackets as
        // a pattern.
        EXPECT_EQ(ToolPixels("convert '" + folder.File("ours.dcx") + "[1]' -depth 8 ppm:" + ppm + " 2>/dev/null", ppm),
                  PixelsOf(pages[1]));
    }

    // One page through Encode; the page counts refused.
    CDataSource one;
    one.OpenGrowableBuffer();
    CDCXEncoder single;
    single.Encode(&pages[0], one, &written);
    // With one page the table is one offset and the closing zero, so the page starts at 4 + 2 * 4
    // = 12.
    EXPECT_EQ(Word(WrittenBytes(one), 4), 12);
    CDataSource none;
    none.OpenGrowableBuffer();
    EXPECT_EQ(OutcomeOf([&] { encoder.EncodeMulti(&pages[0], list, 0, none, 0, &written); }).text,
              "Invalid number of pages");
    // The limit is on the count, so the same page can stand in the list 1024 times, one more than
    // is allowed.
    std::vector<CQORImg*> many(1024, &pages[0]);
    EXPECT_EQ(OutcomeOf([&] { encoder.EncodeMulti(&pages[0], many.data(), 1024, none, 0, &written); }).text,
              "DCX files are limited to a maximum of 1023 pages!");
}

// Append asked of a multi-page writer that cannot add to a file (DCX, GIF): the
// file is replaced, and the size written is the new file's.
TEST(DcxCodec, AppendReplacesTheFile) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    CQORImg a, b, c;
    for (CQORImg* image : {&a, &b, &c}) {
        ASSERT_TRUE(image->Create(9, 5, 8));
        image->GetPalette().SetGrayRamp();
    }
    // One changed pixel sets this page apart from the two first saved, so leftovers of the old
    // file would show in the comparison.
    c.GetLine(2)[3] = 200;
    for (qorImgFormat format : {qorImgFormatDcx, qorImgFormatGif}) {
        SCOPED_TRACE(format);
        const std::string path = folder.File(format == qorImgFormatDcx ? "pages.dcx" : "pages.gif");
        const std::string fresh = folder.File(format == qorImgFormatDcx ? "fresh.dcx" : "fresh.gif");
        CQORImg* two[] = {&a, &b};
        CQORImg* one[] = {&c};
        CQORImg writer;
        writer.SetApplyFormatDefaults(0);
        writer.SaveMultiPageToFile(two, 2, path.c_str(), format, 0, nullptr);
        int written = 0;
        // The fifth argument asks for an append to the two pages just saved. The next save writes
        // the same page to a new path without it, and both files must be equal byte for byte.
        writer.SaveMultiPageToFile(one, 1, path.c_str(), format, 1, &written);
        writer.SaveMultiPageToFile(one, 1, fresh.c_str(), format, 0, nullptr);
        EXPECT_EQ(ReadFile(path), ReadFile(fresh));
        EXPECT_EQ(written, static_cast<int>(ReadFile(path).size()));
        CQORImg reader;
        EXPECT_EQ(reader.GetFrameCountOfFile(path.c_str(), format), 1);
    }
}

TEST(PcxDecoder, DamagedFiles) {
    // Each row is its own run, C4 03 and C4 04. The cut at byte 129 in the table below therefore
    // keeps a count and loses its value.
    const std::string rows8 = Coded(std::string(4, '\x03')) + Coded(std::string(4, '\x04'));
    const std::string palette = "\x0C" + std::string(768, '\x11');
    const std::string good8 = PcxHeader(8, 1, 4, 2, 4) + rows8 + palette;
    std::string dcx = Le32(0x3ADE68B1);
    for (int i = 0; i < 1024; ++i) dcx += Le32(8);
    dcx += Le32(0);
    // Each row gives a name, the bytes, the expected code and the expected text. The run case
    // counts 4 + 5 = 9 bytes for an image of 4 * 2 = 8. The huge sizes must end as missing data.
    // Two stray bytes before the palette are accepted, because it is found from the end of the
    // file.
    ExpectDecodeOutcomes<CPCXDecoder>({
        {"good", good8, kDecodesToAPicture, ""},
        {"empty", "", 11, kEndOfFile},
        {"cut in the header", good8.substr(0, 60), 11, kEndOfFile},
        {"cut in the rows", good8.substr(0, 129), 11, kEndOfFile},
        {"not PCX", "\x0B" + good8.substr(1), 1, "Decoder error: Error decoding pcx: Not a PCX file."},
        {"encoding 2", good8.substr(0, 2) + "\x02" + good8.substr(3), 1, "Decoder error: File has unknown encoding scheme."},
        {"1 bit, 5 planes", PcxHeader(1, 5, 8, 1, 2) + std::string(20, '\0'), 2,
         "Decoder error: Can't handle image with more than 4 planes."},
        {"8 bits, 4 planes", PcxHeader(8, 4, 8, 1, 8) + std::string(40, '\0'), 2,
         "Decoder error: Can't handle bits per pixel image with planes."},
        {"4 bits, 3 planes", PcxHeader(4, 3, 8, 1, 4) + std::string(20, '\0'), 7,
         "Decoder error: Can't handle more than 1 bit per pixel."},
        {"bytes per line below the width", PcxHeader(8, 3, 8, 2, 4) + std::string(40, '\x01'), 7,
         "Decoder error: bytes per line too small for the image width."},
        {"bytes per line far above the width", PcxHeader(4, 1, 4, 2, 60000) + "\xFF\x00\xFF\x00\xFF\x00", 11, kEndOfFile},
        {"run past the end of the image", PcxHeader(8, 1, 4, 2, 4) + "\xC4\x01\xC5\x02" + palette, 7,
         "Decoder error: repeat count spans end of image."},
        {"no palette marker", PcxHeader(8, 1, 4, 2, 4) + rows8 + std::string(769, '\x11'), 7,
         "Decoder error: bad color map signature."},
        {"palette at the end of the file", PcxHeader(8, 1, 4, 2, 4) + rows8 + "\x00\x00" + palette, kDecodesToAPicture, ""},
        {"no palette, data ends", PcxHeader(8, 1, 4, 2, 4) + rows8, 7, "Decoder error: bad color map signature."},
        {"65535 x 65535", PcxHeader(8, 3, 65535, 65535, 65535) + std::string(100, '\xFF'), 11, kEndOfFile},
    });
    // A single page starts at 12, after the magic, its offset and the closing zero. A table
    // holding nothing but the zero is valid but has no pages, so even index 0 is out of range.
    ExpectDecodeOutcomes<CDCXDecoder>({
        {"not DCX", good8, 1, "Decoder error: Not a DCX file!"},
        {"1024 pages", dcx, 1, "Decoder error: DCX file format allows a maximum of 1023 pages!"},
        {"offset past the end", Le32(0x3ADE68B1) + Le32(5000) + Le32(0), 1, "Decoder error: Invalid frame offset!"},
        {"no pages", Le32(0x3ADE68B1) + Le32(0), 1, "Decoder error: Frame index out of range!"},
        {"table cut", Le32(0x3ADE68B1) + Le32(12), 11, kEndOfFile},
        {"one page", Le32(0x3ADE68B1) + Le32(12) + Le32(0) + good8, kDecodesToAPicture, ""},
    });
    // Four planes of 2 bytes in 3 rows make 24 bytes, and 0x5A is below 0xC0, so each byte stands
    // for itself. Together with the 8-bit file this puts both the planar and the palette layout
    // through the mutations.
    const std::string planar = PcxHeader(1, 4, 13, 3, 2) + std::string(24, '\x5A');
    for (const std::string& original : {good8, planar}) {
        ExpectNoCrashOnMutations<CPCXDecoder>(original, 313, 300, {"Decoder error: ", kEndOfFile});
    }
}

}  // namespace
