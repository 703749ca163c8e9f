// The JBIG decoder and encoder: our files decode to the same bits with jbgtopbm,
// pbmtojbg's files (several resolution layers, stripes, a height given late by
// NEWLEN) decode to the bits of their bit map, palettes, the depth refusal, failed
// writes, the caller's bytes left alone, and damaged files.

#include <chrono>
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

struct CostCase {
    std::string name;
    std::string bytes;
    int code;  // kDecodesToAPicture or the code raised
};

// Each stream of fewer than maxBytes decodes in a child process within about a
// second and 100 MB, to its case's outcome.
void ExpectCheapDecodes(const std::vector<CostCase>& cases, size_t maxBytes) {
    for (const CostCase& c : cases) {
        SCOPED_TRACE(c.name + ", " + std::to_string(c.bytes.size()) + " bytes");
        EXPECT_LT(c.bytes.size(), maxBytes);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg image;
                const Outcome outcome = DecodeWith<CJBIGDecoder>(c.bytes, image);
                report.code = outcome.code;
                report.SetText(outcome.text);
            },
            1.0, 100);
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.code, c.code) << cost.Describe();
    }
}

std::string Encoded(CQORImg& image) {
    std::string bytes;
    int written = 0;
    const Outcome outcome = EncodeWith<CJBIGEncoder>(image, &bytes, &written);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(written, static_cast<int>(bytes.size()));
    return bytes;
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
    for (const std::string options : {"-q", "-d 2", "-d 3 -s 4", "-q -p 0", "-q -s 16 -Y 4294967295",
                                      "-d 2 -Y 65535", "-f", "-q -o 0 -m 0"}) {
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
    EXPECT_EQ(outcome.text, "Error writing to file!");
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
    ExpectDecodeOutcomes<CJBIGDecoder>({
        {"empty", "", 0, "Invalid Jbig data!"},
        {"half a header", good.substr(0, 10), 0, "Invalid Jbig data!"},
        {"height unknown, no NEWLEN", unknownHeight, 0, "Invalid Jbig data!"},
        {"width 0", noWidth, 0, "Invalid Jbig data!"},
        // Nothing is shown before the first layer is complete.
        {"cut in its data", good.substr(0, good.size() / 2), 0, "Invalid Jbig data!"},
        {"whole", good, kDecodesToAPicture, ""},
    });
    ExpectNoCrashOnMutations<CJBIGDecoder>(good, 21, 300,
                                           {"Invalid Jbig data!", "JBIG Decoder error", "Invalid bitplane!",
                                            "Decoder error: Out of memory!"});
}

TEST(JbigCodec, TinyFilesAnnouncingHugePicturesAreRefusedBeforeAllocating) {
    ExpectDecodeOutcomes<CJBIGDecoder>({
        {"2147483647 x 2147483647", JbigAnnouncing(0x7FFFFFFF, 0x7FFFFFFF, 1), 10, "Decoder error: Out of memory!"},
        {"100000 x 100000", JbigAnnouncing(100000, 100000, 1), 10, "Decoder error: Out of memory!"},
        {"255 planes of 4000 x 4000", JbigAnnouncing(4000, 4000, 255), 10, "Decoder error: Out of memory!"},
    });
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
    // The header read says the same.
    const std::string half = bytes.substr(0, bytes.size() / 2);
    CDataSource source;
    source.OpenMemory(half.data(), static_cast<int>(half.size()));
    CJBIGDecoder decoder;
    CQORImg header;
    CImgFileInfo info;
    ASSERT_TRUE(OutcomeOf([&] { decoder.GetInfo(&header, source, &info); }).Succeeded());
    EXPECT_EQ(info.height, 300);
    EXPECT_EQ(PropertyText(header, "WARNING0"), "Warning in LIBJBIG: Unexpected end of input data stream;\n");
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
        // 7.5 MB of picture is within the size always allowed: it decodes.
        {"600 bytes, width 100000", patched(120, 100000), kDecodesToAPicture},
        {"blank page of 11000 x 11000", BlankJbig(11000, 11000), kDecodesToAPicture},
    };
    ExpectCheapDecodes(cases, 4000);
}

// What a stream costs counts the image's rows with their row pointers and every
// layer the library decodes: headers of a few dozen bytes whose stripes hold no
// data are refused where that passes the amount always allowed, and blank pages
// (pbmtojbg's with its default layers too) still decode. Each case runs in a child
// process, whose time and peak memory are measured.
TEST(JbigCodec, HeadersOfAFewBytesStaySmallAndQuick) {
    std::vector<CostCase> cases = {
        // 16 MB of picture, but 128 MB of row pointers.
        {"8 x 16777216", JbigEmptyStripes(8, 16777216, 0, 16777216), 10},
        // 16 MB of picture, and 21 MB of layers to decode.
        {"16384 x 8192, three differential layers", JbigEmptyStripes(16384, 8192, 3, 1024), 10},
        {"4096 x 4096, three differential layers", JbigEmptyStripes(4096, 4096, 3, 512), kDecodesToAPicture},
        {"8 x 1048576", JbigEmptyStripes(8, 1048576, 0, 1048576), kDecodesToAPicture},
        {"blank page of 11000 x 11000", BlankJbig(11000, 11000), kDecodesToAPicture},
    };
    if (HaveTool("pbmtojbg")) {
        TempFolder folder;
        PortableMap blank;
        blank.kind = '4';
        blank.width = blank.height = 11000;
        blank.pixels.assign(static_cast<size_t>(1375) * 11000, 0);
        const std::string pbm = folder.File("blank.pbm"), jbg = folder.File("blank.jbg");
        EXPECT_TRUE(WritePortableMap(pbm, blank) && RunCommand("pbmtojbg " + pbm + " " + jbg + " 2>/dev/null"));
        cases.push_back({"pbmtojbg's blank page of 11000 x 11000", ReadFile(jbg), kDecodesToAPicture});
    }
    ExpectCheapDecodes(cases, 2000);
}
