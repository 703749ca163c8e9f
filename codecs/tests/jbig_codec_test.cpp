// The JBIG decoder and encoder: our files decode to the same bits with jbgtopbm,
// pbmtojbg's files (several resolution layers, stripes, a height given late by
// NEWLEN, also to the header read) decode to the bits of their bit map, real pages of every size load,
// palettes, the depth refusal, failed writes, the caller's bytes left alone, and
// damaged and hostile files.

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/jbig_codec.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/jbig_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// Random packed rows of width x height, the padding bits 0.
PortableMap BitMap(int width, int height, uint32_t seed) {
    PortableMap map;
    map.kind = '4';
    map.width = width;
    map.height = height;
    const int rowBytes = (width + 7) / 8;
    map.pixels = RandomBytes(static_cast<size_t>(rowBytes) * height, seed);
    for (int y = 0; y < height; ++y) {
        map.pixels[static_cast<size_t>(y) * rowBytes + rowBytes - 1] &= static_cast<BYTE>(0xFF << (rowBytes * 8 - width));
    }
    return map;
}

// A 1-bit image of the map's bits with palette 0 white, 1 black (or inverted bits
// with palette 0 black, 1 white: the same picture).
void FillBits(CQORImg& image, const PortableMap& map, bool blackFirst) {
    ASSERT_TRUE(image.Create(map.width, map.height, 1));
    image.GetPalette().SetWhiteBlack();
    const int rowBytes = (map.width + 7) / 8;
    for (int y = 0; y < map.height; ++y) {
        BYTE* line = image.GetLine(y);
        for (int i = 0; i < rowBytes; ++i) {
            const BYTE bits = map.pixels[static_cast<size_t>(y) * rowBytes + i];
            line[i] = blackFirst ? static_cast<BYTE>(~bits) : bits;
        }
    }
    if (blackFirst) {
        RGBQUAD* entries = image.GetPalette().GetEntries();
        std::swap(entries[0], entries[1]);
    }
}

// The image's rows packed to (width + 7) / 8 bytes, the padding bits cleared.
std::vector<BYTE> BitsOf(const CQORImg& image) {
    std::vector<BYTE> bits;
    const int width = image.GetWidth(), rowBytes = (width + 7) / 8;
    for (int y = 0; y < image.GetHeight(); ++y) {
        bits.insert(bits.end(), image.GetLine(y), image.GetLine(y) + rowBytes);
        bits.back() &= static_cast<BYTE>(0xFF << (rowBytes * 8 - width));
    }
    return bits;
}

// A page of scattered black blocks, as text and drawings give: our encoder codes
// it in a few hundred bytes to a few kilobytes, depending on the number of blocks.
void FillBlocks(CQORImg& image, int width, int height, int blocks, uint32_t seed) {
    ASSERT_TRUE(image.Create(width, height, 1));
    image.GetPalette().SetWhiteBlack();
    std::mt19937 rng(seed);
    for (int b = 0; b < blocks; ++b) {
        const int x0 = static_cast<int>(rng() % (width - 20)), y0 = static_cast<int>(rng() % (height - 20));
        const int w = 4 + static_cast<int>(rng() % 16), h = 4 + static_cast<int>(rng() % 16);
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) image.GetLine(y)[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
}

// A white page of width x height.
PortableMap WhitePage(int width, int height) {
    PortableMap white;
    white.kind = '4';
    white.width = width;
    white.height = height;
    white.pixels.assign((static_cast<size_t>(width) + 7) / 8 * height, 0);
    return white;
}

struct CostCase {
    std::string name;
    std::string bytes;
    int code;  // kDecodesToAPicture or the code raised
};

// The stream of fewer than maxBytes decodes in a child process within about a
// second (seconds) and 100 MB, to its case's outcome; the decoder's message.
std::string ExpectCheapDecode(const CostCase& c, size_t maxBytes, double seconds = 1.0) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.bytes.size()) + " bytes");
    EXPECT_LT(c.bytes.size(), maxBytes);
    const Testing::ChildCost cost = Testing::CostInChildWithin(
        [&](Testing::ChildReport& report) {
            CQORImg image;
            const Outcome outcome = DecodeWith<CJBIGDecoder>(c.bytes, image);
            report.code = outcome.code;
            report.SetText(outcome.text);
        },
        seconds, 100);
    EXPECT_CHEAP(cost, seconds, 100);
    EXPECT_EQ(cost.report.code, c.code) << cost.Describe();
    return cost.report.text;
}

void ExpectCheapDecodes(const std::vector<CostCase>& cases, size_t maxBytes, double seconds = 1.0) {
    for (const CostCase& c : cases) ExpectCheapDecode(c, maxBytes, seconds);
}

std::string Encoded(CQORImg& image) {
    std::string bytes;
    int written = 0;
    const Outcome outcome = EncodeWith<CJBIGEncoder>(image, &bytes, &written);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(written, static_cast<int>(bytes.size()));
    return bytes;
}

// A Letter page of text as a PDF: lines of made-up words in Helvetica, 10 points
// on 12, the first at top points from the bottom, for pdftoppm to draw.
std::string TextPagePdf(int lines = 54, int top = 730) {
    std::mt19937 rng(63);
    std::string text = "BT /F1 10 Tf 12 TL 72 " + std::to_string(top) + " Td\n";
    for (int line = 0; line < lines; ++line) {
        std::string words;
        while (words.size() < 88) {
            for (int letter = 2 + static_cast<int>(rng() % 8); letter > 0; --letter) words += static_cast<char>('a' + rng() % 26);
            words += ' ';
        }
        text += "(" + words + ") '\n";
    }
    text += "ET\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[24];
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The first row in which image and map differ (the padding bits left out), or -1
// when they hold the same picture.
int FirstDifferentRow(const CQORImg& image, const PortableMap& map) {
    if (image.GetWidth() != map.width || image.GetHeight() != map.height) return 0;
    const size_t rowBytes = (static_cast<size_t>(map.width) + 7) / 8;
    const BYTE last = static_cast<BYTE>(0xFF << (rowBytes * 8 - map.width));
    for (int y = 0; y < map.height; ++y) {
        const BYTE* ours = image.GetLine(y);
        const BYTE* theirs = map.pixels.data() + static_cast<size_t>(y) * rowBytes;
        if (memcmp(ours, theirs, rowBytes - 1) != 0 || ((ours[rowBytes - 1] ^ theirs[rowBytes - 1]) & last) != 0) {
            return y;
        }
    }
    return -1;
}

}  // namespace

TEST(JbigCodec, OurFilesDecodeToTheSameBitsHereAndWithJbgtopbm) {
    const bool tool = HaveTool("jbgtopbm");
    TempFolder folder;
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1, 1}, {37, 23}, {300, 200}, {1000, 3}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const PortableMap map = BitMap(width, height, static_cast<uint32_t>(width * 7 + height));
        for (bool blackFirst : {false, true}) {
            CQORImg image;
            FillBits(image, map, blackFirst);
            const std::vector<BYTE> before = BitsOf(image);
            const std::string bytes = Encoded(image);
            // The image's own pixels are never inverted.
            EXPECT_EQ(BitsOf(image), before);

            CQORImg decoded;
            ASSERT_TRUE(DecodeWith<CJBIGDecoder>(bytes, decoded).Succeeded());
            EXPECT_EQ(decoded.GetBitsPerPixel(), 1);
            EXPECT_EQ(BitsOf(decoded), map.pixels);
            const RGBQUAD* palette = decoded.GetPalette().GetEntries();
            EXPECT_EQ(palette[0].rgbRed, 255);
            EXPECT_EQ(palette[1].rgbRed, 0);
            if (tool) {
                const std::string file = folder.File("ours.jbg"), out = folder.File("ours.pbm");
                WriteFile(file, bytes);
                PortableMap theirs;
                ASSERT_TRUE(RunCommand("jbgtopbm " + file + " " + out + " 2>/dev/null") && ReadPortableMap(out, &theirs));
                EXPECT_EQ(theirs.width, width);
                EXPECT_EQ(theirs.height, height);
                EXPECT_EQ(theirs.pixels, map.pixels);
            }
        }
    }
    if (!tool) GTEST_SKIP() << "jbgtopbm is not installed";
}

TEST(JbigCodec, FilesOfPbmtojbgDecodeToTheBitsOfTheirBitMap) {
    if (!HaveTool("pbmtojbg")) GTEST_SKIP() << "pbmtojbg is not installed";
    TempFolder folder;
    const PortableMap map = BitMap(203, 157, 5);
    const std::string pbm = folder.File("in.pbm"), jbg = folder.File("out.jbg");
    ASSERT_TRUE(WritePortableMap(pbm, map));
    // -Y: a provisional height in the header, lowered by a NEWLEN marker at the end.
    for (const std::string options : {"-q", "-d 2", "-d 3 -s 4", "-q -p 0", "-q -s 16 -Y 4294967295",
                                      "-d 2 -Y 65535", "-q -Y 2000000000", "-d 2 -Y 300", "-f", "-q -o 0 -m 0"}) {
        SCOPED_TRACE(options);
        ASSERT_TRUE(RunCommand("pbmtojbg " + options + " " + pbm + " " + jbg + " 2>/dev/null"));
        const std::string bytes = ReadFile(jbg);
        const std::string original = bytes;
        CQORImg image;
        const Outcome outcome = DecodeWith<CJBIGDecoder>(bytes, image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(image.GetWidth(), 203);
        EXPECT_EQ(image.GetHeight(), 157);
        EXPECT_EQ(BitsOf(image), map.pixels);
        // A NEWLEN marker is applied to a copy: the caller's bytes stay as they were.
        EXPECT_EQ(bytes, original);
        // The header read gives the height the load gives.
        CImgFileInfo info;
        ASSERT_TRUE(InfoWith<CJBIGDecoder>(bytes, &info).Succeeded());
        EXPECT_EQ(info.height, 157);
    }
}

// Real pages: a page of text drawn by pdftoppm at 1200 dpi and coded by pbmtojbg
// with its default resolution layers and sequentially (-q), and blank pages of A1
// at 600 dpi and of 12000 x 12000, coded as nothing but a marker for each stripe
// (the most picture a coded byte describes in a real file), with a comment, a
// provisional height and stripes ended by SDRST. Each loads to the bits jbgtopbm
// decodes from it; a blank page to white. A page whose layers are a single stripe
// each is charged a stripe holding data whole before it is decoded: a page of one
// line so coded is stopped, quickly.
TEST(JbigCodec, RealPagesLoad) {
    for (const char* tool : {"pdftoppm", "pbmtojbg", "jbgtopbm"}) {
        if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    TempFolder folder;
    const std::string pdf = folder.File("text.pdf"), text = folder.File("text.pbm"), jbg = folder.File("page.jbg");
    const std::string decoded = folder.File("decoded.pbm");
    WriteFile(pdf, TextPagePdf());
    ASSERT_TRUE(RunCommand("pdftoppm -mono -r 1200 -singlefile " + pdf + " " + folder.File("text") + " 2>/dev/null"));
    // A page blank but for one line at its foot: a few KB whose layers are mostly
    // blank stripes, and with -d 14 a single stripe a layer (135 M pixels on top).
    const std::string linePdf = folder.File("line.pdf"), line = folder.File("line.pbm");
    WriteFile(linePdf, TextPagePdf(1, 40));
    ASSERT_TRUE(RunCommand("pdftoppm -mono -r 1200 -singlefile " + linePdf + " " + folder.File("line") + " 2>/dev/null"));
    auto expectLoads = [&](const std::string& pbm, const std::string& options, bool blank) {
        SCOPED_TRACE(pbm + " " + options);
        ASSERT_TRUE(RunCommand("pbmtojbg " + options + " " + pbm + " " + jbg + " 2>/dev/null"));
        PortableMap expected;
        if (blank) {
            ASSERT_TRUE(ReadPortableMap(pbm, &expected));
            EXPECT_TRUE(std::all_of(expected.pixels.begin(), expected.pixels.end(), [](BYTE b) { return b == 0; }));
        } else {
            ASSERT_TRUE(RunCommand("jbgtopbm " + jbg + " " + decoded + " 2>/dev/null") && ReadPortableMap(decoded, &expected));
        }
        CQORImg image;
        const Outcome outcome = DecodeWith<CJBIGDecoder>(ReadFile(jbg), image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(FirstDifferentRow(image, expected), -1);
        EXPECT_FALSE(image.GetProperties().Contains("WARNING0"));
    };
    expectLoads(text, "", false);
    expectLoads(text, "-q", false);
    for (const std::string options : {"", "-d 8"}) expectLoads(line, options, false);
    // At 600 dpi the same page with -d 14 is a top stripe of 34 M pixels, stopped as
    // the 1200-dpi one is, for a quarter of the planes and lower layers.
    const std::string line600 = folder.File("line600.pbm");
    ASSERT_TRUE(RunCommand("pdftoppm -mono -r 600 -singlefile " + linePdf + " " + folder.File("line600") + " 2>/dev/null"));
    ASSERT_TRUE(RunCommand("pbmtojbg -d 14 " + line600 + " " + jbg + " 2>/dev/null"));
    ExpectCheapDecodes({{"the line page at 600 dpi, -d 14", ReadFile(jbg), 10}}, 8000);
    // Blank pages; those in nine layers (-d 8: A1 at 600 dpi in 730 bytes, A0 at
    // 300 dpi in 532) and the rest below are checked against jbgtopbm: A1 at 600
    // dpi in one layer (-q, 332 bytes: the most pixels a few bytes hold); a comment
    // (bytes of a stripe's end marker in it too) on a page in one layer, whose
    // bytes are not data; A4 at 600 dpi announcing a provisional height of
    // 2000000 rows (-Y) that a NEWLEN marker lowers; A3 at 600 dpi with every
    // stripe ended by SDRST (-r), which resets the coder, in 7 and 9 layers.
    struct BlankPage {
        int width, height;
        std::string options;
    };
    for (const BlankPage& page : std::vector<BlankPage>{{14043, 19866, ""},
                                                        {14043, 19866, "-q"},
                                                        {12000, 12000, ""},
                                                        {14043, 19866, "-d 8"},
                                                        {9933, 14043, "-d 8"},
                                                        {12000, 14000, "-q -C \"$(printf 'scanned \\377\\002 page')\""},
                                                        {4960, 7016, "-Y 2000000"},
                                                        {7016, 9921, "-r"},
                                                        {7016, 9921, "-r -d 8"}}) {
        const std::string pbm = folder.File("blank.pbm");
        ASSERT_TRUE(WritePortableMap(pbm, WhitePage(page.width, page.height)));
        expectLoads(pbm, page.options, page.options.empty());
    }
}

TEST(JbigCodec, HeaderReadGivesSizeResolutionAndProperties) {
    CQORImg image;
    FillBits(image, BitMap(64, 48, 9), false);
    const std::string bytes = Encoded(image);
    CImgFileInfo info;
    ASSERT_TRUE(InfoWith<CJBIGDecoder>(bytes, &info).Succeeded());
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.bitsPerPixel, 1);
    EXPECT_EQ(info.dpiX, 300);
    EXPECT_EQ(info.dpiY, 300);
    CQORImg decoded;
    ASSERT_TRUE(DecodeWith<CJBIGDecoder>(bytes, decoded).Succeeded());
    EXPECT_EQ(PropertyText(decoded, "TYPE"), "Joint Bi-level Image Experts Group (JBIG)");
    EXPECT_EQ(PropertyText(decoded, "DPIX"), "300");
    EXPECT_EQ(PropertyText(decoded, "DPIY"), "300");
}

TEST(JbigCodec, OnlyOneBitImagesAreEncoded) {
    CQORImg image;
    ASSERT_TRUE(image.Create(8, 8, 8));
    std::string bytes;
    const Outcome outcome = EncodeWith<CJBIGEncoder>(image, &bytes);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.text, "Encoding JBIG: Illegal bpp value. Require 1bit black&white image for JBIG!");
    EXPECT_TRUE(bytes.empty());
}

TEST(JbigCodec, AFailedWriteIsAnError) {
    CQORImg image;
    FillBits(image, BitMap(300, 300, 3), false);
    std::vector<char> block(40);
    CDataSource target;
    ASSERT_EQ(target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size())), 1);
    CJBIGEncoder encoder;
    int written = -1;
    const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
    EXPECT_EQ(outcome.code, 30);
    EXPECT_EQ(outcome.text, "Error writing to memory!");
    EXPECT_EQ(written, -1);
}

TEST(JbigCodec, DamagedFilesEndInTheDecodersError) {
    CQORImg image;
    FillBits(image, BitMap(120, 90, 11), false);
    const std::string good = Encoded(image);
    std::string unknownHeight = good;
    WriteBigEndian(unknownHeight, 8, 0xFFFFFFFFu);
    std::string noWidth = good;
    WriteBigEndian(noWidth, 4, 0);
    // With VLENGTH, a NEWLEN marker (here before the first stripe) may lower the
    // header's height, never raise it.
    auto newLength = [&](uint32_t headerRows, uint32_t rows) {
        std::string bytes = good;
        WriteBigEndian(bytes, 8, headerRows);
        bytes[19] = static_cast<char>(bytes[19] | 0x20);
        return bytes.insert(20, "\xFF\x05" + Be32(rows));
    };
    ExpectDecodeOutcomes<CJBIGDecoder>({
        {"empty", "", 0, "Invalid Jbig data!"},
        {"half a header", good.substr(0, 10), 0, "Invalid Jbig data!"},
        {"height unknown, no NEWLEN", unknownHeight, 0, "Invalid Jbig data!"},
        {"NEWLEN lowering the height", newLength(1000, 90), kDecodesToAPicture, ""},
        {"NEWLEN past the header's height", newLength(80, 90), 0, "Invalid Jbig data!"},
        {"NEWLEN of 0", newLength(90, 0), 0, "Invalid Jbig data!"},
        {"width 0", noWidth, 0, "Invalid Jbig data!"},
        // Nothing is shown before the first layer is complete.
        {"cut in its data", good.substr(0, good.size() / 2), 0, "Invalid Jbig data!"},
        {"whole", good, kDecodesToAPicture, ""},
    });
    ExpectNoCrashOnMutations<CJBIGDecoder>(good, 21, 300,
                                           {"Invalid Jbig data!", "JBIG Decoder error", "Invalid bitplane!",
                                            "Decoder error: Decoding JBIG: ", "Decoder error: Out of memory!"});
}

TEST(JbigCodec, TinyFilesAnnouncingHugePicturesAreRefusedBeforeAllocating) {
    ExpectDecodeOutcomes<CJBIGDecoder>({
        {"2147483647 x 2147483647", JbigAnnouncing(0x7FFFFFFF, 0x7FFFFFFF, 1), 10,
         "Decoder error: Decoding JBIG: its planes would hold 4611686014132.4 M pixels, more than the 301.5 M its 202 "
         "stripe bytes allow!"},
        {"100000 x 100000", JbigAnnouncing(100000, 100000, 1), 10,
         "Decoder error: Decoding JBIG: its planes would hold 10000.0 M pixels, more than the 301.5 M its 202 stripe "
         "bytes allow!"},
        {"255 planes of 4000 x 4000", JbigAnnouncing(4000, 4000, 255), 10,
         "Decoder error: Decoding JBIG: its planes would hold 4080.0 M pixels, more than the 301.5 M its 202 stripe "
         "bytes allow!"},
    });
}

// A refusal names the bound the stream meets, what it asks and what its stripe
// bytes allow: the pixels its planes would hold (checked first), the work its
// header describes, or, for a stream decoded with its work counted, the work its
// next stripe would take the count to. Blank pages as pbmtojbg -q codes them (a
// header and the markers ending its stripes, byte for byte) are refused from A0 at
// 600 dpi on, whose planes its 460 bytes do not pay for; blank pages without
// typical prediction (pbmtojbg -p 0) from A3 at 300 dpi on, whose work is
// charged in full. Each case runs in a child process, whose time and peak
// memory are measured.
TEST(JbigCodec, RefusalsNameTheBoundTheyMeet) {
    struct Case {
        CostCase stream;
        std::string text;  // the decoder's message
    };
    std::vector<Case> cases = {
        {{"pbmtojbg -q, blank A0 at 600 dpi (A2 at 1200 dpi)", JbigEmptyStripes(19866, 28087, 0, 128), 10},
         "Decoder error: Decoding JBIG: its planes would hold 558.0 M pixels, more than the 340.5 M its 440 stripe "
         "bytes allow!"},
        {{"pbmtojbg -q, blank A1 at 1200 dpi", JbigEmptyStripes(28087, 39732, 0, 128), 10},
         "Decoder error: Decoding JBIG: its planes would hold 1116.0 M pixels, more than the 370.3 M its 622 stripe "
         "bytes allow!"},
        // A1 at 600 dpi loads too (RealPagesLoad), in four times the time and memory.
        {{"pbmtojbg -q, blank A3 at 600 dpi", JbigEmptyStripes(7016, 9921, 0, 128), kDecodesToAPicture}, ""},
        {{"5900 x 5900 in one stripe, prediction off", JbigEmptyStripes(5900, 5900, 0, 5900, 1, 0), 10},
         "Decoder error: Decoding JBIG: decoding it would take 35.0 M pixels of work, more than the 33.6 M its 2 "
         "stripe bytes allow!"},
        {{"A3 at 600 dpi in nine layers, markers alone", JbigEmptyStripes(7016, 9921, 8, 2), 10},
         "Decoder error: Decoding JBIG: its next stripe would take the work counted to 9.6 M pixels, more than the "
         "9.6 M its 288 stripe bytes allow!"},
    };
    if (HaveTool("pbmtojbg")) {
        TempFolder folder;
        const struct {
            const char* name;
            int width, height;
            const char* options;
            std::string text;
        } pages[] = {
            {"pbmtojbg -q, blank A3 at 300 dpi", 3511, 4966, "-q", ""},
            {"pbmtojbg -p 0, blank A3 at 300 dpi", 3511, 4966, "-p 0",
             "Decoder error: Decoding JBIG: decoding it would take 23.5 M pixels of work, more than the 20.1 M its 408 "
             "stripe bytes allow!"},
            {"pbmtojbg -p 0, blank A4 at 300 dpi", 2483, 3511, "-p 0", ""},
        };
        for (const auto& page : pages) {
            const std::string pbm = folder.File("blank.pbm"), jbg = folder.File("blank.jbg");
            ASSERT_TRUE(WritePortableMap(pbm, WhitePage(page.width, page.height)));
            ASSERT_TRUE(RunCommand(std::string("pbmtojbg ") + page.options + " " + pbm + " " + jbg + " 2>/dev/null"));
            cases.push_back({{page.name, ReadFile(jbg), page.text.empty() ? kDecodesToAPicture : 10}, page.text});
        }
        EXPECT_TRUE(cases[cases.size() - 3].stream.bytes == JbigEmptyStripes(3511, 4966, 0, 128))
            << "pbmtojbg -q codes a blank page as a header and its markers";
    }
    for (const Case& c : cases) EXPECT_EQ(ExpectCheapDecode(c.stream, 1000), c.text) << c.stream.name;
    if (!HaveTool("pbmtojbg")) GTEST_SKIP() << "pbmtojbg is not installed: its pages were left out";
}

// A stream cut before its last row is no complete success: the rows it holds come
// with a warning kept on the image, and the rows it never reaches are white. With
// the stripes ordered by plane and layer (order byte 0), the library gives the
// picture's size while its only layer is still incomplete.
TEST(JbigCodec, AStreamCutBeforeItsLastRowGivesItsRowsWithAWarning) {
    CQORImg image;
    FillBits(image, BitMap(200, 300, 17), false);
    std::string bytes = Encoded(image);
    bytes[18] = 0;
    CQORImg whole;
    ASSERT_TRUE(DecodeWith<CJBIGDecoder>(bytes, whole).Succeeded());
    EXPECT_EQ(BitsOf(whole), BitsOf(image));
    EXPECT_FALSE(whole.GetProperties().Contains("WARNING0"));

    CQORImg cut;
    const Outcome outcome = DecodeWith<CJBIGDecoder>(bytes.substr(0, bytes.size() / 2), cut);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    ASSERT_EQ(cut.GetWidth(), 200);
    ASSERT_EQ(cut.GetHeight(), 300);
    EXPECT_EQ(PropertyText(cut, "WARNING0"), "Warning in LIBJBIG: Unexpected end of input data stream;\n");
    EXPECT_EQ(memcmp(cut.GetLine(0), image.GetLine(0), 25), 0);
    const std::vector<BYTE> white(25, 0);
    for (int y = 200; y < 300; ++y) EXPECT_EQ(memcmp(cut.GetLine(y), white.data(), 25), 0) << y;
    // The header read reads the header alone: the size, and no warning, which only
    // decoding can tell.
    const std::string half = bytes.substr(0, bytes.size() / 2);
    CDataSource source;
    source.OpenMemory(half.data(), static_cast<int>(half.size()));
    CJBIGDecoder decoder;
    CQORImg header;
    CImgFileInfo info;
    ASSERT_TRUE(OutcomeOf([&] { decoder.GetInfo(&header, source, &info); }).Succeeded());
    EXPECT_EQ(info.height, 300);
    EXPECT_FALSE(header.GetProperties().Contains("WARNING0"));
}

// Detection and the header read never decode the stream: a header the library
// takes over data it refuses is taken (its size, and the library's planes as the
// decoder's working bytes), and only the decode ends in the library's error.
TEST(JbigCodec, AHeaderReadReadsTheHeaderAlone) {
    CQORImg page;
    FillBits(page, BitMap(640, 480, 29), false);
    std::string bytes = Encoded(page);
    // A marker no stream may hold, where the first stripe's data begins.
    bytes.insert(20, "\xFF\x09");
    CDataSource source;
    ASSERT_EQ(source.OpenMemory(bytes.data(), static_cast<int>(bytes.size())), 1);
    CJBIGDecoder decoder;
    CQORImg image;
    CImgFileInfo info;
    EXPECT_NE(decoder.CanDecode(&image, source), 0);
    source.Seek(0, 0);
    ASSERT_TRUE(OutcomeOf([&] { decoder.GetInfo(&image, source, &info); }).Succeeded());
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(decoder.GetWorkingBytes(), 640 * 480 / 8);
    CQORImg decoded;
    const Outcome outcome = DecodeWith<CJBIGDecoder>(bytes, decoded);
    EXPECT_EQ(outcome.text.rfind("JBIG Decoder error", 0), 0u) << outcome.text;
}

// The library spends a few nanoseconds on every pixel of a line it cannot predict,
// whatever the data: a stream whose width field is made larger decodes its data and
// then zero bytes across the whole announced picture. Each case runs in a child
// process, whose time and peak memory are measured.
TEST(JbigCodec, StreamsWithAWidthMadeLargerStaySmallAndQuick) {
    auto patched = [](int blocks, uint32_t width) {
        CQORImg page;
        FillBlocks(page, 800, 600, blocks, 23);
        std::string bytes = Encoded(page);
        WriteBigEndian(bytes, 4, width);
        return bytes;
    };
    const std::vector<CostCase> cases = {
        // 75 MB of picture from 3 KB: refused before anything is allocated.
        {"3 KB, width 1000000", patched(1100, 1000000), 10},
        // 4.5 MB of picture, decoded in full, is within the work allowed: it decodes.
        {"600 bytes, width 60000", patched(120, 60000), kDecodesToAPicture},
        {"blank page of 8000 x 8000", BlankJbig(8000, 8000), kDecodesToAPicture},
    };
    ExpectCheapDecodes(cases, 4000);
}

// What a stream costs counts every pixel of every layer and plane the library
// decodes, and every row: headers of a few dozen bytes whose stripes hold no data
// are refused where that passes the amount always allowed, and blank pages
// (pbmtojbg's with its default layers too) still decode. Each case runs in a child
// process, whose time and peak memory are measured.
TEST(JbigCodec, HeadersOfAFewBytesStaySmallAndQuick) {
    std::vector<CostCase> cases = {
        // 16 MB of picture, but 128 MB of row pointers.
        {"8 x 16777216", JbigEmptyStripes(8, 16777216, 0, 16777216), 10},
        // 16 MB of picture, and 21 MB of layers to decode.
        {"16384 x 8192, three differential layers", JbigEmptyStripes(16384, 8192, 3, 1024), 10},
        // Counted as it decodes: nothing but markers keeps every pair not typical.
        {"4096 x 4096, three differential layers", JbigEmptyStripes(4096, 4096, 3, 512), 10},
        // The layers of a blank 11000 x 11000 page, a stripe each: its work without
        // its data.
        {"11000 x 11000, five differential layers of a stripe", JbigEmptyStripes(11000, 11000, 5, 344), 10},
        // With typical prediction off nothing is skipped; a second plane doubles it.
        {"4200 x 4200 in two planes, prediction off", JbigEmptyStripes(4200, 4200, 0, 4200, 2, 0), 10},
        {"4200 x 4200 in one plane, prediction off", JbigEmptyStripes(4200, 4200, 0, 4200, 1, 0), kDecodesToAPicture},
        // What is always allowed, and no more: the library's dearest pixels.
        {"5700 x 5700 in one stripe, prediction off", JbigEmptyStripes(5700, 5700, 0, 5700, 1, 0), kDecodesToAPicture},
        {"5900 x 5900 in one stripe, prediction off", JbigEmptyStripes(5900, 5900, 0, 5900, 1, 0), 10},
        {"3500 x 3500, three differential layers, deterministic prediction only",
         JbigEmptyStripes(3500, 3500, 3, 438, 1, 0x04), kDecodesToAPicture},
        {"3600 x 3600, three differential layers, deterministic prediction only",
         JbigEmptyStripes(3600, 3600, 3, 450, 1, 0x04), 10},
        {"8 x 786432", JbigEmptyStripes(8, 786432, 0, 786432), kDecodesToAPicture},
        {"8 x 1048576", JbigEmptyStripes(8, 1048576, 0, 1048576), 10},
        {"blank page of 8000 x 8000", BlankJbig(8000, 8000), kDecodesToAPicture},
    };
    if (HaveTool("pbmtojbg")) {
        TempFolder folder;
        const std::string pbm = folder.File("blank.pbm"), jbg = folder.File("blank.jbg");
        // The library's typical lines cost a few nanoseconds a pixel in each layer:
        // 11000 x 11000 takes it 0.4 s, this page a third of that.
        EXPECT_TRUE(WritePortableMap(pbm, WhitePage(6400, 6400)) && RunCommand("pbmtojbg " + pbm + " " + jbg + " 2>/dev/null"));
        cases.push_back({"pbmtojbg's blank page of 6400 x 6400", ReadFile(jbg), kDecodesToAPicture});
    }
    ExpectCheapDecodes(cases, 2000);
}

// Only a stream's stripes describe pixels: the bytes of a comment, of a private
// prediction table, of NEWLEN and ATMOVE segments and those after the last stripe
// buy no work. Headers over their markers alone that are refused (or, in nine
// layers, stopped) as they stand are refused as fast with 3 KB of such bytes
// (26000 x 26000 with a comment took 4.5 s and 190 MB as a picture before). Each
// case runs in a child process, whose time and peak memory are measured.
TEST(JbigCodec, BytesThatDescribeNoPixelsBuyNoWork) {
    const std::string comment = "\xFF\x07" + Be32(3200) + std::string(3200, 'x');
    std::string newLengths, atMoves;
    for (int i = 0; i < 550; ++i) newLengths += "\xFF\x05" + Be32(26000);
    for (int i = 0; i < 2; ++i) atMoves += "\xFF\x06" + Be32(static_cast<uint32_t>(i)) + std::string(2, '\0');
    // 26000 x 26000 in one layer, prediction off, with VLENGTH.
    const std::string page = JbigEmptyStripes(26000, 26000, 0, 128, 1, 0x20);
    std::string withAtMoves = page.substr(0, 20);
    for (size_t at = 20; at < page.size(); at += 2) withAtMoves += atMoves + page.substr(at, 2);
    std::string predictionTable = JbigEmptyStripes(10600, 10600, 0, 10600, 1, 0x06);
    predictionTable.insert(20, std::string(1728, '\0'));
    const std::string layered = JbigEmptyStripes(7016, 9921, 8, 2);
    const std::vector<CostCase> cases = {
        {"26000 x 26000, prediction off, markers alone", page, 10},
        {"the same after a comment", page.substr(0, 20) + comment + page.substr(20), 10},
        {"the same followed by 3 KB", page + std::string(3200, 'x'), 10},
        {"the same with NEWLEN segments", page.substr(0, 20) + newLengths + page.substr(20), 10},
        {"the same with ATMOVE segments in every stripe", withAtMoves, 10},
        {"10600 x 10600 in one stripe, prediction off, its own prediction table", predictionTable, 10},
        {"A3 at 600 dpi in nine layers, markers alone, after a comment",
         layered.substr(0, 20) + comment + layered.substr(20), 10},
    };
    ExpectCheapDecodes(cases, 4000);
}

// A thousand headers of 20 to 40 bytes, their fields at random (sides up to 32768,
// up to seven differential layers, one to three planes, any stripe height, order
// and options), each followed by markers that end stripes, with a random byte here
// and there: each ends in a picture or the decoder's error. They run in one child
// process, each measured on its own; the dearest is measured again alone, since a
// busy machine slows any one of them. The sanitizers make each decode many times
// slower: there a quarter of them (the same first ones) keeps the run short.
TEST(JbigCodec, RandomHeadersOfAFewDozenBytesStaySmallAndQuick) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kHeaders = 250;
#else
    constexpr int kHeaders = 1000;
#endif
    std::mt19937 rng(63);
    auto side = [&] { return 1 + rng() % (1024u << (rng() % 6)); };
    std::vector<std::string> files;
    for (int n = 0; n < kHeaders; ++n) {
        const uint32_t width = side(), height = side();
        // Half of them a stripe a layer, so that the markers end whole layers.
        const uint32_t stripeRows = rng() % 2 ? height : 1 + rng() % height;
        std::string bytes = JbigHeader(width, height, static_cast<int>(rng() % 8), 1 + static_cast<int>(rng() % 3),
                                       stripeRows, static_cast<int>(rng() % 0x80 & ~0x03));
        if (rng() % 8 == 0) bytes[0] = static_cast<char>(rng() % 3);
        bytes[16] = static_cast<char>(rng() % 128);
        if (rng() % 2) bytes[18] = static_cast<char>(rng() % 16);
        const size_t length = 20 + rng() % 21;
        while (bytes.size() < length) bytes += rng() % 4 == 0 ? std::string(1, static_cast<char>(rng())) : "\xFF\x02";
        bytes.resize(length);
        files.push_back(bytes);
    }
    const BatchCost batch = CheckInChild(static_cast<int>(files.size()), [&](int i) -> std::string {
        CQORImg image;
        const Outcome outcome = DecodeWith<CJBIGDecoder>(files[static_cast<size_t>(i)], image);
        for (const char* prefix : {"Invalid Jbig data!", "JBIG Decoder error", "Invalid bitplane!", "Decoder error: Decoding JBIG: ",
                                   "Decoder error: Out of memory!"}) {
            if (outcome.text.rfind(prefix, 0) == 0) return "";
        }
        return outcome.Succeeded() ? "" : outcome.text;
    });
    EXPECT_TRUE(batch.cost.finished) << batch.Describe();
    EXPECT_EQ(batch.failures, 0) << batch.firstFailure;
    EXPECT_LE(batch.worstKb, Testing::MegabytesBound(100) * 1024) << batch.Describe();
    ASSERT_GE(batch.worstIndex, 0);
    const std::string& dearest = files[static_cast<size_t>(batch.worstIndex)];
    const Testing::ChildCost alone = Testing::CostInChildWithin(
        [&](Testing::ChildReport&) {
            CQORImg image;
            DecodeWith<CJBIGDecoder>(dearest, image);
        },
        1.0, 100);
    EXPECT_CHEAP(alone, 1.0, 100) << "input " << batch.worstIndex;
}

// A page in one layer with typical prediction copies each line the data leaves
// typical: blank pages that pbmtojbg -q codes in a few hundred bytes load, and so
// does a header like theirs over nothing but the markers ending its stripes. Bytes
// of data beyond those markers can make the library decode every line, so the same
// headers with data are refused where that passes the allowance, and a picture
// whose planes alone pass what is always held is refused however it is coded.
// Each case runs in a child process, whose time and peak memory are measured.
TEST(JbigCodec, BlankPagesInOneLayerLoadAndTheirHeadersWithDataStayBounded) {
    std::mt19937 rng(68);
    auto withData = [&](std::string bytes, size_t dataBytes, size_t every) {
        // dataBytes random bytes (no marker among them) before every every-th marker.
        std::string out = bytes.substr(0, 20);
        size_t marker = 0;
        for (size_t at = 20; at + 1 < bytes.size(); at += 2, ++marker) {
            if (marker % every == 0) {
                for (size_t i = 0; i < dataBytes; ++i) out += static_cast<char>(rng() % 0xFF);
            }
            out += bytes.substr(at, 2);
        }
        return out;
    };
    std::string oneStripe = JbigHeader(14043, 19866, 0, 1, 19866);
    for (int i = 0; i < 312; ++i) oneStripe += static_cast<char>(rng() % 0xFF);
    std::vector<CostCase> cases = {
        {"A3 at 600 dpi, stripes of 128 rows, markers alone", JbigEmptyStripes(7016, 9921, 0, 128), kDecodesToAPicture},
        {"A1 at 600 dpi in one stripe of 312 random bytes", oneStripe, 10},
        {"A1 at 600 dpi, 2 random bytes in every stripe", withData(JbigEmptyStripes(14043, 19866, 0, 128), 2, 1), 10},
        {"A1 at 600 dpi, 8 random bytes in every eighth stripe", withData(JbigEmptyStripes(14043, 19866, 0, 128), 8, 8),
         10},
        // The size of the page's blank stream, half its markers left out.
        {"A1 at 600 dpi, 2 random bytes in every stripe of its first half",
         withData(JbigEmptyStripes(14043, 19866, 0, 128).substr(0, 20 + 156), 2, 1), 10},
        {"24000 x 24000, markers alone", JbigEmptyStripes(24000, 24000, 0, 128), 10},
        // Two planes; two bytes of data in the first stripe leave the coder such that
        // the stripes after it, markers alone, decode in full (1 s before).
        {"6812 x 17434 in two planes, 2 bytes of data, then markers",
         std::string("\x00\x00\x02\x00\x00\x00\x1a\x9c\x00\x00\x44\x1a\x00\x00\x0f\xf5\x71\x00\x03\x2c"
                     "\x08\x0e\xff\x02\xff\x02\xff\x02\xff\x02\xff\x02\xff\x02\x79",
                     35),
         10},
    };
    if (HaveTool("pbmtojbg")) {
        TempFolder folder;
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{{7016, 9921}, {4960, 7016}}) {
            const std::string pbm = folder.File("blank.pbm"), jbg = folder.File("blank.jbg");
            ASSERT_TRUE(WritePortableMap(pbm, WhitePage(width, height)));
            ASSERT_TRUE(RunCommand("pbmtojbg -q " + pbm + " " + jbg + " 2>/dev/null"));
            cases.push_back({"pbmtojbg -q, blank " + std::to_string(width) + " x " + std::to_string(height), ReadFile(jbg),
                             kDecodesToAPicture});
        }
    }
    ExpectCheapDecodes(cases, 1000);
    if (!HaveTool("pbmtojbg")) GTEST_SKIP() << "pbmtojbg is not installed: its pages were left out";
}

// Blank pages in nine layers (pbmtojbg -d 8) load with their work counted as they
// decode (RealPagesLoad). The headers of such pages (A3 and A4 at 600 dpi: what
// they hold sets what being stopped costs, up to the A1 page's 0.7 s)  over nothing but the markers ending their stripes make the library decode
// every layer from nothing, a second or more for A3 (ended by SDRST too, whose
// reset coder zeros then keep deciding lines not typical); with random bytes for
// the pages' few bytes of data (also of the page whose stripes end in SDRST), or
// random bytes before every marker, they cost what those bytes make of them,
// whether or not their headers pass what a stream may cost. Each is stopped once
// its counted work passes what its bytes allow. Each case runs in a child
// process, whose time and peak memory are measured.
TEST(JbigCodec, BlankPagesInManyLayersAreStoppedByTheirCountedWork) {
    std::vector<CostCase> cases = {
        {"A3 at 600 dpi in nine layers, markers alone", JbigEmptyStripes(7016, 9921, 8, 2), 10},
        // SDRST resets each stripe's coder, which zeros then keep deciding lines not typical.
        {"A3 at 600 dpi in nine layers, markers alone ending in SDRST",
         JbigEmptyStripes(7016, 9921, 8, 2, 1, 0x1C, true), 10},
        {"A4 at 600 dpi in nine layers, markers alone", JbigEmptyStripes(4960, 7016, 8, 2), 10},
        // Within the header's rule for what a stream may cost.
        {"A4 at 600 dpi in nine layers, stripes of a row, markers alone", JbigEmptyStripes(4960, 7016, 8, 1), 10},
    };
    if (HaveTool("pbmtojbg")) {
        std::mt19937 rng(116);
        // The page with each byte of data (not an escape, nor a marker's code)
        // replaced by a random one, and with random bytes before every marker.
        auto randomData = [&](const std::string& page, int everyStripe) {
            std::string out = page.substr(0, 20);
            for (size_t at = 20; at < page.size(); ++at) {
                const bool marker = at + 1 < page.size() && static_cast<BYTE>(page[at]) == 0xFF;
                if (marker) {
                    for (int i = 0; i < everyStripe; ++i) out += static_cast<char>(rng() % 0xFF);
                    out += page.substr(at++, 2);
                } else {
                    out += static_cast<char>(rng() % 0xFF);
                }
            }
            return out;
        };
        TempFolder folder;
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{{7016, 9921}, {4960, 7016}}) {
            const std::string pbm = folder.File("blank.pbm"), jbg = folder.File("blank.jbg");
            ASSERT_TRUE(WritePortableMap(pbm, WhitePage(width, height)));
            ASSERT_TRUE(RunCommand("pbmtojbg -d 8 " + pbm + " " + jbg + " 2>/dev/null"));
            const std::string page = ReadFile(jbg), size = std::to_string(width) + " x " + std::to_string(height);
            cases.push_back({"pbmtojbg -d 8, blank " + size + ", random data", randomData(page, 0), 10});
            cases.push_back({"pbmtojbg -d 8, blank " + size + ", a random byte in every stripe", randomData(page, 1), 10});
            // Within the header's rule for what a stream may cost.
            cases.push_back({"pbmtojbg -d 8, blank " + size + ", two random bytes in every stripe", randomData(page, 2), 10});
        }
        // The A3 page with every stripe ended by SDRST (a byte of data in each).
        const std::string pbm = folder.File("blank.pbm"), jbg = folder.File("blank.jbg");
        ASSERT_TRUE(WritePortableMap(pbm, WhitePage(7016, 9921)));
        ASSERT_TRUE(RunCommand("pbmtojbg -r -d 8 " + pbm + " " + jbg + " 2>/dev/null"));
        cases.push_back({"pbmtojbg -r -d 8, blank 7016 x 9921, random data", randomData(ReadFile(jbg), 0), 10});
    }
    ExpectCheapDecodes(cases, 1025);
    if (!HaveTool("pbmtojbg")) GTEST_SKIP() << "pbmtojbg is not installed: its pages were left out";
}

// The count of mixed neighbourhoods that bounds a stripe's work, against a
// pixel-by-pixel count on random planes of widths that end inside a byte (sides
// and rows beyond the plane white, and the row above the first when asked, as
// after SDRST; the padding bits ignored, whatever they hold).
TEST(JbigCodec, MixedNeighbourhoodsAreCountedAsPixelByPixel) {
    std::mt19937 rng(116);
    for (const auto& [width, height] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {9, 3}, {37, 23}, {64, 5}}) {
        for (int density : {0, 2, 50, 98, 100}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " + std::to_string(density) + " % black");
            const size_t rowBytes = (width + 7) / 8;
            std::vector<BYTE> plane(rowBytes * height);
            auto black = [&](int64_t x, int64_t y) {
                if (x < 0 || y < 0 || x >= width || y >= height) return false;
                return (plane[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8] >> (7 - x % 8) & 1) != 0;
            };
            for (uint32_t y = 0; y < height; ++y) {
                for (size_t x = 0; x < rowBytes * 8; ++x) {
                    // Padding bits set at random too.
                    if (static_cast<int>(rng() % 100) < density || (x >= width && rng() % 2)) {
                        plane[y * rowBytes + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
                    }
                }
            }
            const uint32_t first = height / 3, end = height;
            // With whiteAbove, the row above first counts as white.
            for (bool whiteAbove : {false, true}) {
                uint64_t expected = 0;
                for (int64_t y = first; y < end; ++y) {
                    for (int64_t x = 0; x < width; ++x) {
                        int blacks = 0;
                        for (int dy = -1; dy <= 1; ++dy) {
                            if (whiteAbove && y + dy < first) continue;
                            for (int dx = -1; dx <= 1; ++dx) blacks += black(x + dx, y + dy);
                        }
                        expected += blacks != 0 && blacks != 9;
                    }
                }
                EXPECT_EQ(CountJbigMixedNeighbourhoods(plane.data(), rowBytes, width, height, first, end, whiteAbove),
                          expected)
                    << "white above: " << whiteAbove;
                // Asked only whether there is one.
                EXPECT_EQ(CountJbigMixedNeighbourhoods(plane.data(), rowBytes, width, height, first, end, whiteAbove, 0) > 0,
                          expected > 0)
                    << "white above: " << whiteAbove;
            }
        }
    }
}
