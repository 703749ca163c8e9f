// The WBMP decoder and encoder: the header's multi-byte sizes, rows and palettes,
// files of netpbm both ways, older files with single-byte sizes of 128 to 255, and
// damaged or hostile headers.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/decode_outcome_table.h"
#include "codecs/wbmp_decoder.h"
#include "codecs/wbmp_encoder.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

const std::string kEndOfFile = "End of file reached while decoding.\n";
const std::string kInvalid = "Decoder error: Invalid WBMP type";

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// A 1-bit image of random bits (the bits past the last pixel of a row zero) with
// the palette Create gives: 0 black, 1 white.
void FillRandomBits(CQORImg& image, int width, int height, uint32_t seed) {
    ASSERT_TRUE(image.Create(width, height, 1));
    std::mt19937 rng(seed);
    const int rowBytes = (width + 7) / 8;
    for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetLine(y);
        for (int i = 0; i < rowBytes; ++i) row[i] = static_cast<BYTE>(rng());
        if (width % 8 != 0) row[rowBytes - 1] &= static_cast<BYTE>(0xFF00 >> (width % 8));
    }
}

// The image's rows, (width + 7) / 8 bytes each.
std::string RowsOf(const CQORImg& image) {
    std::string rows;
    const int rowBytes = (image.GetWidth() + 7) / 8;
    for (int y = 0; y < image.GetHeight(); ++y) rows.append(reinterpret_cast<const char*>(image.GetLine(y)), rowBytes);
    return rows;
}

std::string Encoded(CQORImg& image, int* written = nullptr) {
    std::string bytes;
    const Outcome outcome = EncodeWith<CWBMPEncoder>(image, &bytes, written);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
    return bytes;
}

struct SizeCase {
    int width, height;
    std::string header;
};

// Sizes of one to three multi-byte digits; up to 127 a size takes one byte.
const std::vector<SizeCase> kSizes = {
    {1, 1, Bytes({0, 0, 1, 1})},
    {16, 2, Bytes({0, 0, 16, 2})},
    {9, 3, Bytes({0, 0, 9, 3})},
    {127, 5, Bytes({0, 0, 0x7F, 5})},
    {128, 7, Bytes({0, 0, 0x81, 0x00, 7})},
    {200, 100, Bytes({0, 0, 0x81, 0x48, 0x64})},
    {300, 129, Bytes({0, 0, 0x82, 0x2C, 0x81, 0x01})},
    {17, 20000, Bytes({0, 0, 17, 0x81, 0x9C, 0x20})},
};

}  // namespace

TEST(WbmpEncoder, WritesTheHeaderAndTheRowsAndReadsBack) {
    uint32_t seed = 1;
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CQORImg image;
        FillRandomBits(image, c.width, c.height, seed++);
        int written = 0;
        const std::string bytes = Encoded(image, &written);
        EXPECT_EQ(bytes, c.header + RowsOf(image));
        EXPECT_EQ(written, static_cast<int>(bytes.size()));

        CQORImg loaded;
        ASSERT_TRUE(DecodeWith<CWBMPDecoder>(bytes, loaded).Succeeded());
        EXPECT_EQ(loaded.GetWidth(), c.width);
        EXPECT_EQ(loaded.GetHeight(), c.height);
        EXPECT_EQ(loaded.GetBitsPerPixel(), 1);
        EXPECT_EQ(RowsOf(loaded), RowsOf(image));
        EXPECT_EQ(RgbPixels(loaded), RgbPixels(image));
    }
}

// The file's bit 1 is white: an image whose palette has white at 0 is written with
// its bits inverted, so it reads back looking the same.
TEST(WbmpEncoder, WhiteOnBlackPaletteIsWrittenInverted) {
    CQORImg image;
    FillRandomBits(image, 16, 3, 7);
    image.GetPalette().SetWhiteBlack();
    const std::string bytes = Encoded(image);
    std::string inverted = RowsOf(image);
    for (char& b : inverted) b = static_cast<char>(~b);
    EXPECT_EQ(bytes, Bytes({0, 0, 16, 3}) + inverted);

    CQORImg loaded;
    ASSERT_TRUE(DecodeWith<CWBMPDecoder>(bytes, loaded).Succeeded());
    EXPECT_EQ(RgbPixels(loaded), RgbPixels(image));
}

TEST(WbmpEncoder, RefusesOtherDepthsAndReportsWriteFailures) {
    for (int bits : {8, 24}) {
        CQORImg image;
        ASSERT_TRUE(image.Create(4, 4, bits));
        std::string bytes;
        const Outcome outcome = EncodeWith<CWBMPEncoder>(image, &bytes);
        EXPECT_EQ(outcome.code, kCodecErrorFormat);
        EXPECT_EQ(outcome.text, "Encoder error: Encoding WBMP: Illegal bpp value. Requires 1bit image to export!");
        EXPECT_TRUE(bytes.empty());
    }
    // A target too small for the rows: the failed write is an error, not a success.
    CQORImg image;
    FillRandomBits(image, 64, 64, 3);
    std::vector<char> block(100);
    CDataSource target;
    target.OpenMemoryForWrite(block.data(), static_cast<int>(block.size()));
    CWBMPEncoder encoder;
    int written = -1;
    const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, target, &written); });
    EXPECT_EQ(outcome.code, kWriteFailedCode) << outcome.text;
    EXPECT_EQ(written, -1);
}

TEST(WbmpDecoder, HeaderAndPropertiesAndProbe) {
    CQORImg image;
    FillRandomBits(image, 200, 3, 4);
    const std::string bytes = Encoded(image);
    CImgFileInfo info;
    ASSERT_TRUE(InfoWith<CWBMPDecoder>(bytes, &info).Succeeded());
    EXPECT_EQ(info.width, 200);
    EXPECT_EQ(info.height, 3);
    EXPECT_EQ(info.bitsPerPixel, 1);
    EXPECT_EQ(info.dpiX, 96);
    EXPECT_EQ(info.dpiY, 96);

    CQORImg loaded;
    ASSERT_TRUE(DecodeWith<CWBMPDecoder>(bytes, loaded).Succeeded());
    EXPECT_EQ(PropertyText(loaded, "TYPE"), "Wireless Bitmap (WBMP)");
    EXPECT_EQ(PropertyText(loaded, "WIDTH"), "200");
    EXPECT_EQ(PropertyText(loaded, "HEIGHT"), "3");
    EXPECT_EQ(PropertyText(loaded, "COLORDEPTH"), "1");
    EXPECT_EQ(PropertyText(loaded, "CHANNELS"), "1");

    // The palette is the format's, whatever the image held before.
    CQORImg reused;
    ASSERT_TRUE(reused.Create(2, 2, 1));
    reused.GetPalette().SetWhiteBlack();
    ASSERT_TRUE(DecodeWith<CWBMPDecoder>(bytes, reused).Succeeded());
    EXPECT_EQ(RgbPixels(reused), RgbPixels(image));

    struct ProbeCase {
        std::string bytes;
        int answer;
    } probes[] = {{bytes, 1}, {Bytes({1, 0, 8, 1, 0}), 0}, {Bytes({0, 0, 0, 1, 0}), 0}, {Bytes({0, 0, 8, 0}), 0},
                  {Bytes({0, 0, 8}), 0}};
    for (const ProbeCase& p : probes) {
        CDataSource source;
        source.OpenMemory(p.bytes.data(), static_cast<int>(p.bytes.size()));
        CWBMPDecoder decoder;
        CQORImg scratch;
        EXPECT_EQ(decoder.CanDecode(&scratch, source) != 0, p.answer != 0);
    }

    // Through the container: saved, detected and loaded by format id 16.
    CQORImg viaContainer;
    const std::string saved = SaveBytes(image, qorImgFormatWbmp);
    EXPECT_EQ(saved, bytes);
    qorImgFormat detected = 0;
    viaContainer.DetectFileFormatOfMemory(saved.data(), static_cast<int>(saved.size()), &detected);
    EXPECT_EQ(detected, qorImgFormatWbmp);
    EXPECT_EQ(LoadBytes(viaContainer, saved, qorImgFormatWbmp), "");
    EXPECT_EQ(RowsOf(viaContainer), RowsOf(image));
}

TEST(WbmpDecoder, DamagedAndHostileHeaders) {
    const std::string rows2x8(2 * 8, '\x5A');
    const std::string endless = Bytes({0, 0}) + std::string(300, '\x80');
    const std::string bigData(600, '\x33');
    ExpectDecodeOutcomes<CWBMPDecoder>({
        {"empty", "", 0, kInvalid},
        {"three bytes", Bytes({0, 0, 8}), 0, kInvalid},
        {"type 1", Bytes({1, 0, 8, 2}) + "\xFF\xFF", 0, "Decoder error: Unsupported WBMP type"},
        {"type 0x80 0x00", Bytes({0x80, 0, 0, 8, 2}) + "\xFF\xFF", 0, "Decoder error: Unsupported WBMP type"},
        {"width 0", Bytes({0, 0, 0, 2}) + "\xFF\xFF", 0, kInvalid},
        {"height 0", Bytes({0, 0, 8, 0}) + "\xFF\xFF", 0, kInvalid},
        {"a width that never ends", endless, 0, kInvalid},
        {"a height that never ends", Bytes({0, 0, 8}) + std::string(300, '\xFF'), 0, kInvalid},
        {"a width past INT32_MAX", Bytes({0, 0, 0x88, 0x80, 0x80, 0x80, 0x00, 1}) + "\xFF", 0, kInvalid},
        {"a six-byte width", Bytes({0, 0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 1}) + "\xFF", 0, kInvalid},
        {"header only", Bytes({0, 0, 8, 2}), kDecodesToAPicture, ""},
        {"rows of 16 x 8", Bytes({0, 0, 16, 8}) + rows2x8, kDecodesToAPicture, ""},
        {"2147483647 x 2147483647", Bytes({0, 0, 0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0x87, 0xFF, 0xFF, 0xFF, 0x7F}) + bigData,
         11, kEndOfFile},
        {"100000 x 100000", Bytes({0, 0, 0x86, 0x8D, 0x20, 0x86, 0x8D, 0x20}) + bigData, 11, kEndOfFile},
        {"4000 x 4000, a few rows", Bytes({0, 0, 0x9F, 0x20, 0x9F, 0x20}) + bigData, kDecodesToAPicture, ""},
    });

    CQORImg image;
    FillRandomBits(image, 37, 23, 9);
    ExpectNoCrashOnMutations<CWBMPDecoder>(Encoded(image), 10, 400, {"Decoder error: ", kEndOfFile});
}

// A file that ends inside its rows keeps what is there, also of a row cut short;
// the rest stays black.
TEST(WbmpDecoder, RowsMissingAtTheEndStayBlack) {
    CQORImg loaded;
    ASSERT_TRUE(DecodeWith<CWBMPDecoder>(Bytes({0, 0, 16, 4, 0xFF, 0xFF, 0x0F}), loaded).Succeeded());
    ASSERT_EQ(loaded.GetHeight(), 4);
    EXPECT_EQ(RowsOf(loaded), Bytes({0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0}));
}

// Files of our older writer hold sizes of 128 to 255 in one byte each; they are
// read so where the single bytes describe the data exactly and the multi-byte
// reading does not.
TEST(WbmpDecoder, OlderSingleByteSizesOf128To255) {
    struct Case {
        int width, height;
        std::string trailing;
        int expectedWidth, expectedHeight;
    } cases[] = {
        {200, 100, "", 200, 100},
        {130, 255, "", 130, 255},
        {8, 200, "", 8, 200},
        // One byte more than the rows: not an older file, so the multi-byte reading
        // holds (width 0x48 << 7 | 100 = 9316, the rows short).
        {200, 100, "x", 9316, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + c.trailing);
        CQORImg image;
        FillRandomBits(image, c.width, c.height, 11);
        image.GetLine(0)[0] = 0x01;  // the height of the multi-byte reading
        const std::string rows = RowsOf(image);
        const std::string bytes = Bytes({0, 0, c.width, c.height}) + rows + c.trailing;
        CQORImg loaded;
        const Outcome outcome = DecodeWith<CWBMPDecoder>(bytes, loaded);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(loaded.GetWidth(), c.expectedWidth);
        EXPECT_EQ(loaded.GetHeight(), c.expectedHeight);
        if (c.expectedWidth == c.width) {
            EXPECT_EQ(RowsOf(loaded), rows);
        }
    }
}

// netpbm both ways: its files decode to their pixels, ours decode with it to the
// same pixels, and the two writers write the same bytes.
TEST(WbmpCodec, AgreesWithNetpbmBothWays) {
    if (!HaveTool("pbmtowbmp") || !HaveTool("wbmptopbm")) GTEST_SKIP() << "netpbm is not installed";
    TempFolder folder;
    uint32_t seed = 20;
    for (const SizeCase& c : kSizes) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CQORImg image;
        FillRandomBits(image, c.width, c.height, seed++);
        // The same picture as a bit map: there 1 is black.
        PortableMap pbm;
        pbm.kind = '4';
        pbm.width = c.width;
        pbm.height = c.height;
        for (int y = 0; y < c.height; ++y) {
            for (int i = 0; i < (c.width + 7) / 8; ++i) {
                const int bits = c.width - 8 * i >= 8 ? 8 : c.width - 8 * i;
                pbm.pixels.push_back(static_cast<BYTE>(~image.GetLine(y)[i] & (0xFF00 >> bits)));
            }
        }
        const std::string pbmFile = folder.File("in.pbm"), theirs = folder.File("theirs.wbmp");
        const std::string ours = folder.File("ours.wbmp"), back = folder.File("back.pbm");
        ASSERT_TRUE(WritePortableMap(pbmFile, pbm));
        ASSERT_TRUE(RunCommand("pbmtowbmp " + pbmFile + " > " + theirs + " 2>/dev/null"));
        const std::string theirBytes = ReadFile(theirs);
        CQORImg loaded;
        ASSERT_TRUE(DecodeWith<CWBMPDecoder>(theirBytes, loaded).Succeeded());
        EXPECT_EQ(RgbPixels(loaded), RgbPixels(image));

        const std::string ourBytes = Encoded(image);
        EXPECT_EQ(ourBytes, theirBytes);
        // netpbm's reader misreads sizes of three multi-byte digits (16384 and up),
        // also in the files its own writer makes.
        if (c.height >= 16384) continue;
        WriteFile(ours, ourBytes);
        PortableMap decoded;
        ASSERT_TRUE(RunCommand("wbmptopbm " + ours + " > " + back + " 2>/dev/null"));
        ASSERT_TRUE(ReadPortableMap(back, &decoded));
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        EXPECT_EQ(decoded.pixels, pbm.pixels);
    }
}
