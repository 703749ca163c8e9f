// The JPEG encoder: what djpeg and ImageMagick read from its files, its header
// fields, the depths it refuses and a target that fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/builtin_codecs.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/jpeg_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "image/tests/image_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// The markers of a JPEG file up to its first scan, each as its second byte.
std::vector<int> HeaderMarkers(const std::string& jpeg) {
    // Begins after the two-byte start marker and hops from segment to segment by their lengths. It
    // stops at the first byte that is not 0xFF, at the first scan header, or when too little input
    // is left.
    std::vector<int> markers;
    size_t i = 2;
    // Four bytes must remain, because the body reads the 0xFF, the marker code and both length
    // bytes.
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[i + 1]);
        markers.push_back(marker);
        // Compressed data follows the scan header, so the length hop would no longer land on a
        // marker.
        if (marker == 0xDA) break;
        // The stored length is big-endian and counts its own two bytes but not the marker's two. A
        // segment at offset 2 with length 16 thus puts the next marker at 2 + 2 + 16 = 20.
        i += 2 + (static_cast<unsigned char>(jpeg[i + 2]) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
    }
    return markers;
}

// Searching the raw bytes works because compressed data follows each 0xFF value with a stuffed
// zero, so 0xFF 0xDA does not arise inside a scan.
int CountScans(const std::string& jpeg) {
    int count = 0;
    // Written as i + 1 < size, since size() - 1 would wrap round for an empty string.
    for (size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == 0xDA) ++count;
    }
    return count;
}

// Reads big-endian, so 0x01 0x2C gives 300. The casts matter where char is signed: the low byte of
// 150 is 0x96 and would turn negative. The caller must make sure that at + 1 is inside the string.
int Word(const std::string& bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]);
}

}  // namespace

// The quality as ImageMagick reads it back; the colour is halved both ways below
// quality 90 and kept whole from 90 up.
TEST(JpegEncoder, ImageMagickReadsTheQualityAndSamplingWeWrite) {
    if (!HaveTool("identify")) GTEST_SKIP() << "ImageMagick's identify is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    CQORImg image;
    FillFromMap(image, PhotoLike(96, 64, 11));
    image.SetApplyFormatDefaults(0);
    // 2x2,1x1,1x1 means two luma samples per chroma sample in each direction. The entries 89 and
    // 90 stand on either side of the switch.
    const struct {
        int quality;
        const char* sampling;
    } cases[] = {{30, "2x2,1x1,1x1"}, {50, "2x2,1x1,1x1"}, {60, "2x2,1x1,1x1"},
                 {75, "2x2,1x1,1x1"}, {89, "2x2,1x1,1x1"}, {90, "1x1,1x1,1x1"}, {100, "1x1,1x1,1x1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string path = folder.File("q.jpg");
        image.SetJpegQuality(c.quality);
        image.SaveToFile(path.c_str(), qorImgFormatJpeg, nullptr);
        // A JPEG file has no field for its quality; ImageMagick works it out from the quantization
        // tables, so this checks the tables as well. The first case expects the text "30
        // 2x2,1x1,1x1".
        EXPECT_EQ(CommandOutput("identify -format '%Q %[jpeg:sampling-factor]' " + path),
                  std::to_string(c.quality) + " " + c.sampling);
    }
}

// Colour and grey, baseline and progressive: djpeg reads our files back close to the
// picture, red, green and blue in their places.
TEST(JpegEncoder, DjpegReadsBackThePicture) {
    if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    TempFolder folder;
    // The kinds are the digits of the binary portable map formats, P6 for colour and P5 for grey.
    // The progressive counts are those of libjpeg's standard script: 10 scans for three-component
    // YCbCr and 6 for a single component. Baseline files here have one scan.
    struct Case {
        char kind;
        int progressive;
        int scans;
    } cases[] = {{'6', 0, 1}, {'6', 1, 10}, {'5', 0, 1}, {'5', 1, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.kind) + (c.progressive ? " progressive" : ""));
        const PortableMap picture = PhotoLike(120, 90, 12, c.kind);
        CQORImg image;
        FillFromMap(image, picture);
        image.SetJpegQuality(95);
        image.SetJpegProgressive(c.progressive);
        // The grey setting has to follow the kind of picture, because the encoder refuses a depth
        // that does not fit it.
        image.SetJpegGrayscale(c.kind == '5');
        std::string bytes;
        ASSERT_TRUE(EncodeWith<CJPEGEncoder>(image, &bytes).Succeeded());
        EXPECT_EQ(CountScans(bytes), c.scans);
        const std::vector<int> markers = HeaderMarkers(bytes);
        // 0xC2 is the frame header of a progressive file and 0xC0 that of a baseline one, so the
        // setting is checked in the header as well as by the scan count.
        EXPECT_NE(std::find(markers.begin(), markers.end(), c.progressive ? 0xC2 : 0xC0), markers.end());

        const std::string jpg = folder.File("ours.jpg"), pnm = folder.File("ours.pnm");
        WriteFile(jpg, bytes);
        // With -pnm djpeg writes P6 for colour and P5 for grey files, so the kind read back below
        // shows how many components were stored.
        ASSERT_TRUE(RunCommand("djpeg -pnm -outfile " + pnm + " " + jpg));
        PortableMap decoded;
        ASSERT_TRUE(ReadPortableMap(pnm, &decoded));
        EXPECT_EQ(decoded.kind, c.kind);
        // Must stop the test on a mismatch, as the loop below indexes both pixel arrays with the
        // same i.
        ASSERT_EQ(decoded.pixels.size(), picture.pixels.size());
        double total = 0;
        for (size_t i = 0; i < picture.pixels.size(); ++i) total += std::abs(decoded.pixels[i] - picture.pixels[i]);
        // JPEG is lossy, so the mean error per sample is bounded rather than each sample. For the
        // colour picture, 120 * 90 * 3 = 32400 samples, the summed error must stay under 194400.
        EXPECT_LT(total / picture.pixels.size(), 6.0);
    }
}

TEST(JpegEncoder, WritesJfifDensityAndReportsTheBytesWritten) {
    CQORImg image;
    FillFromMap(image, PhotoLike(33, 17, 13));
    // The two densities differ so that swapped axes would show.
    image.SetDpiX(300);
    image.SetDpiY(150);
    std::string bytes;
    int written = 0;
    ASSERT_TRUE(EncodeWith<CJPEGEncoder>(image, &bytes, &written).Succeeded());
    EXPECT_EQ(written, static_cast<int>(bytes.size()));
    // The JFIF segment follows the two-byte start marker; its own marker and length take four more
    // bytes, which puts the identifier at offset 6. The explicit length 5 keeps the closing zero,
    // where a plain literal would end early.
    ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
    // Unit 1 means dots per inch. It follows the identifier and the two version bytes, 6 + 5 + 2 =
    // 13, and the horizontal and vertical densities come right after it.
    EXPECT_EQ(bytes[13], 1);
    EXPECT_EQ(Word(bytes, 14), 300);
    EXPECT_EQ(Word(bytes, 16), 150);

    CQORImg decoded;
    ASSERT_TRUE(DecodeWith<CJPGDecoder>(bytes, decoded).Succeeded());
    EXPECT_EQ(decoded.GetDpiX(), 300);
    EXPECT_EQ(decoded.GetDpiY(), 150);
}

TEST(JpegEncoder, RefusesDepthsThatDoNotFitTheGreySettingBeforeWriting) {
    const std::string shortText = "Encoder error: Encoding JPG: Illegal bpp value.";
    const std::string greyText = shortText + " Require 8bit image to export grayscale JPEG!";
    // The text member is a reference, so both strings above must outlive the table.
    struct Case {
        int bits;
        int grey;
        const std::string& text;
    } cases[] = {{24, 1, greyText}, {1, 1, greyText}, {32, 1, greyText}, {8, 0, shortText},
                 {1, 0, shortText}, {32, 0, shortText}, {48, 0, shortText}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.grey ? " grey" : ""));
        CQORImg image;
        ASSERT_TRUE(image.Create(8, 8, c.bits));
        image.SetJpegGrayscale(c.grey);
        std::string bytes;
        const Outcome outcome = EncodeWith<CJPEGEncoder>(image, &bytes);
        EXPECT_EQ(outcome.code, 2);
        EXPECT_EQ(outcome.text, c.text);
        // An empty target shows that the depth is checked before any header byte goes out.
        EXPECT_EQ(bytes.size(), 0u);
    }
}

// The palette of an 8-bit image is not consulted: its indexes are the grey levels.
TEST(JpegEncoder, GreyWritesPaletteIndexesAsLevels) {
    CQORImg image;
    ASSERT_TRUE(image.Create(16, 16, 8));
    // RGBQUAD lists blue, green, red, so this is a falling red ramp. Were it applied, index 0
    // would become full red, a grey of about 76 instead of 0, far outside the tolerance below.
    for (int i = 0; i < 256; ++i) image.GetPalette().SetEntry(i, RGBQUAD{0, 0, static_cast<BYTE>(255 - i), 255});
    for (int y = 0; y < 16; ++y) {
        // Each row holds one level, from 0 in row 0 to 240 in row 15.
        for (int x = 0; x < 16; ++x) image.GetLine(y)[x] = static_cast<BYTE>(y * 16);
    }
    image.SetJpegGrayscale(1);
    image.SetJpegQuality(100);
    std::string bytes;
    ASSERT_TRUE(EncodeWith<CJPEGEncoder>(image, &bytes).Succeeded());
    CQORImg decoded;
    ASSERT_TRUE(DecodeWith<CJPGDecoder>(bytes, decoded).Succeeded());
    EXPECT_EQ(decoded.GetProperties().Get("CHANNELS").GetLong(), 1);
    // Even at quality 100 the transform and quantization round, hence the allowance of 2 levels.
    EXPECT_LE(MaxDifference(PixelsOf(decoded), PixelsOf(image)), 2);
}

// A target that fills up: libjpeg's write error with code 6; the compress object is
// aborted and the same encoder writes the next file whole.
TEST(JpegEncoder, FailingWriteIsCode6AndTheEncoderStaysUsable) {
    CQORImg image;
    FillFromMap(image, PhotoLike(200, 150, 14));
    CJPEGEncoder encoder;
    // The test relies on 1000 bytes being too few for this 200 by 150 picture, so that the write
    // fails partway.
    std::vector<char> small(1000);
    CDataSource full;
    full.OpenMemoryForWrite(small.data(), static_cast<int>(small.size()));
    // A value no successful call would report, so the check below proves that a failed encode
    // leaves the count alone.
    int written = -1;
    const Outcome outcome = OutcomeOf([&] { encoder.Encode(&image, full, &written); });
    EXPECT_EQ(outcome.code, 6);
    EXPECT_EQ(outcome.text, "Encoder error: Output file write error --- out of disk space?;");
    EXPECT_EQ(written, -1);

    CDataSource target;
    target.OpenGrowableBuffer();
    // Uses the same encoder object on purpose: state left over from the failed file would spoil
    // this one or its byte count.
    ASSERT_TRUE(OutcomeOf([&] { encoder.Encode(&image, target, &written); }).Succeeded());
    const std::string bytes = WrittenBytes(target);
    CQORImg decoded;
    ASSERT_TRUE(DecodeWith<CJPGDecoder>(bytes, decoded).Succeeded());
    EXPECT_EQ(decoded.GetWidth(), 200);
    EXPECT_EQ(written, static_cast<int>(bytes.size()));
}

TEST(JpegEncoder, ReportsProgressPerRow) {
    CQORImg image;
    // Width and height differ, so 64 progress steps can only match the rows, not the 16 columns.
    FillFromMap(image, PhotoLike(16, 64, 15));
    RecordingSink sink;
    std::string bytes;
    ASSERT_TRUE(EncodeWith<CJPEGEncoder>(image, &bytes, nullptr, &sink).Succeeded());
    ExpectRisingProgress(sink.fractions, 64);
}
