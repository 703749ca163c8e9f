// Pictures of 16 bits per sample (48-bit colour, 16-bit grey) saved with the
// format defaults on: every format takes them, TIFF and PNG at 16 bits (their
// samples as ImageMagick reads them back), the others at 8 (the samples' high
// bytes).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/tiff_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

// A 16-bit grey (bits 16) or 48-bit (bits 48) picture of width x height (at most
// 40 x 20): smooth high bytes (JPEG keeps them near), low bytes of every value.
void FillDeep(CQORImg& image, int width, int height, int bits) {
    ASSERT_TRUE(image.Create(width, height, bits));
    const int samples = bits / 16;
    for (int y = 0; y < height; ++y) {
        BYTE* row = image.GetLine(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < samples; ++c, row += 2) {
                row[0] = static_cast<BYTE>((x * 131 + y * 71 + c * 29) & 0xFF);
                row[1] = static_cast<BYTE>(x * 3 + y * 5 + c * 30);
            }
        }
    }
}

std::string Samples(const CQORImg& image) {
    return std::string(reinterpret_cast<const char*>(image.GetImageMemory()),
                       static_cast<size_t>(image.GetImageSizeInBytes()));
}

// The image saved in format with the format defaults on.
std::string SaveWithDefaults(CQORImg& image, qorImgFormat format) {
    image.SetApplyFormatDefaults(1);
    std::vector<char> buffer(static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 8 + 66560);
    int written = 0;
    image.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), format, &written);
    return std::string(buffer.data(), static_cast<size_t>(written));
}

// The high bytes of 16-bit samples: what 8 bits per sample keep of them.
std::vector<BYTE> HighBytes(const CQORImg& image) {
    std::vector<BYTE> out;
    for (int i = 1; i < image.GetImageSizeInBytes(); i += 2) out.push_back(image.GetImageMemory()[i]);
    return out;
}

}  // namespace

TEST(DeepPictureSave, EveryFormatTakesSixteenBitSamplesWithItsDefaults) {
    RegisterBuiltInCodecs();
    for (int bits : {48, 16}) {
        CQORImg deep;
        FillDeep(deep, 37, 11, bits);
        const struct {
            qorImgFormat format;
            int savedBits;  // 0: lossy, compared within a tolerance
        } formats[] = {
            // (Our PNG decoder reads 16-bit samples at 8 bits.)
            {qorImgFormatTiff, bits}, {qorImgFormatPng, 8}, {qorImgFormatJpeg, 0}, {qorImgFormatTga, 8},
            {qorImgFormatPcx, 8},     {qorImgFormatPpm, 8},    {qorImgFormatBmp, 8},  {qorImgFormatPsd, 8},
            {qorImgFormatDcx, 8},     {qorImgFormatGif, 8},
        };
        for (const auto& f : formats) {
            SCOPED_TRACE(std::to_string(bits) + " bits as format " + std::to_string(f.format));
            CQORImg image;
            deep.CopyImageTo(image);
            ASSERT_EQ(image.GetBitsPerPixel(), bits);
            const std::string bytes = SaveWithDefaults(image, f.format);
            ASSERT_FALSE(bytes.empty());
            CQORImg back;
            ASSERT_EQ(LoadBytes(back, bytes, f.format), "");
            if (f.savedBits == bits) {
                ASSERT_EQ(back.GetBitsPerPixel(), bits);
                EXPECT_EQ(Samples(back), Samples(deep));
                continue;
            }
            // Grey in 8 bits: the high bytes as grey levels (GIF's palette of
            // colours quantised from them only roughly).
            std::vector<BYTE> expected;
            for (BYTE level : HighBytes(deep)) {
                for (int c = 0; c < (bits == 16 ? 3 : 1); ++c) expected.push_back(level);
            }
            const int tolerance = f.savedBits == 0 ? 8 : f.format == qorImgFormatGif && bits == 48 ? 24 : 0;
            EXPECT_LE(MaxDifference(RgbPixels(back), expected), tolerance);
        }
    }
}

// Our 16-bit PNG and TIFF files hold the same 16-bit samples for ImageMagick.
TEST(DeepPictureSave, SixteenBitPngAndTiffReadBackElsewhere) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    for (int bits : {48, 16}) {
        CQORImg deep;
        FillDeep(deep, 23, 9, bits);
        for (qorImgFormat format : {qorImgFormatPng, qorImgFormatTiff}) {
            SCOPED_TRACE(std::to_string(bits) + " bits as format " + std::to_string(format));
            CQORImg image;
            deep.CopyImageTo(image);
            const std::string file = folder.File(format == qorImgFormatPng ? "deep.png" : "deep.tif");
            WriteFileBytes(file, SaveWithDefaults(image, format));
            const std::string map = bits == 48 ? "rgb" : "gray";
            EXPECT_EQ(CommandOutput("convert '" + file + "' -depth 16 -endian LSB " + map + ":- 2>/dev/null"),
                      Samples(deep));
        }
    }
    // With a mask: alpha at 16 bits.
    CQORImg masked;
    FillDeep(masked, 4, 2, 48);
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 8);
    for (int i = 0; i < 8; ++i) static_cast<BYTE*>(mask)[i] = static_cast<BYTE>(30 * i);
    ASSERT_TRUE(masked.AttachMask(mask, 8));
    const std::string file = folder.File("masked.png");
    WriteFileBytes(file, SaveWithDefaults(masked, qorImgFormatPng));
    const std::string alpha = CommandOutput("convert '" + file + "' -alpha extract -depth 8 gray:- 2>/dev/null");
    EXPECT_EQ(alpha, std::string("\x00\x1E\x3C\x5A\x78\x96\xB4\xD2", 8));
}

// ImageMagick's 16-bit RGB TIFF loads at 48 bits and saves in every format with
// the defaults on, each file loading back at its size.
TEST(DeepPictureSave, ImageMagicksSixteenBitTiffSavesEverywhere) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    RegisterBuiltInCodecs();
    TempFolder folder;
    const std::string tiff = folder.File("rgb16.tif");
    ASSERT_TRUE(RunCommand("convert rose: -depth 16 " + tiff + " 2>/dev/null"));
    for (qorImgFormat format : {qorImgFormatJpeg, qorImgFormatPng, qorImgFormatTiff, qorImgFormatTga, qorImgFormatPcx,
                                qorImgFormatPpm}) {
        SCOPED_TRACE(format);
        CQORImg image;
        image.LoadFromFile(tiff.c_str(), 0);
        ASSERT_EQ(image.GetBitsPerPixel(), 48);
        const std::string path = folder.File("saved");
        image.SetApplyFormatDefaults(1);
        image.SaveToFile(path.c_str(), format, nullptr);
        CQORImg back;
        back.LoadFromFile(path.c_str(), format);
        EXPECT_EQ(back.GetWidth(), 70);
        EXPECT_EQ(back.GetHeight(), 46);
    }
}
