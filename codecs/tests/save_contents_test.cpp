// What a save keeps of what a picture holds beside its pixels: every built-in
// saver x {graded alpha (mask, 32-bit fourth byte), palette alpha (PNG tRNS), GIF
// transparent index, profile} x format defaults on and off. Each save keeps it
// (this library and ImageMagick read it back), leaves a warning naming what it
// left out, or refuses the picture; the caller's picture never changes.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/save_contents_support.h"
#include "image/img_transparency.h"

namespace QOR::CodecTest {
namespace {

// Saves image as format with its settings; "" or the failure's text.
std::string Save(CQORImg& image, qorImgFormat format, std::string& bytes) {
    RegisterBuiltInCodecs();
    std::vector<char> buffer(static_cast<size_t>(kWidth) * kHeight * 8 + 66560 + 4096);
    int written = 0;
    try {
        image.SaveToMemory(buffer.data(), static_cast<int>(buffer.size()), format, &written);
    } catch (const CTextException& e) {
        return e.GetText();
    }
    bytes.assign(buffer.data(), static_cast<size_t>(written));
    return "";
}

// ImageMagick's alpha of file, one byte a pixel; empty when it reads none.
std::string ImageMagickAlpha(const std::string& file) {
    return CommandOutput("convert '" + file + "' -alpha extract -depth 8 gray:- 2>/dev/null");
}

struct Saver {
    qorImgFormat format;
    const char* name;
    const char* extension;
    // What the format keeps (palette alpha as alpha or as entries; the GIF index).
    bool alpha, paletteAlpha, index, profile;
};

const Saver kSavers[] = {
    {qorImgFormatTiff, "TIFF", "tif", true, true, true, true},
    // FAX: the TIFF writer with the picture's TIFF settings (no compression here).
    {qorImgFormatFax, "FAX", "tif", true, true, true, true},
    {qorImgFormatPng, "PNG", "png", true, true, true, true},
    {qorImgFormatPsd, "PSD", "psd", true, true, true, true},
    {qorImgFormatBmp, "BMP", "bmp", true, true, true, true},
    {qorImgFormatTga, "TGA", "tga", true, true, true, false},
    {qorImgFormatGif, "GIF", "gif", false, false, true, false},
    {qorImgFormatJpeg, "JPEG", "jpg", false, false, false, true},
    {qorImgFormatPcx, "PCX", "pcx", false, false, false, false},
    {qorImgFormatPpm, "PPM", "ppm", false, false, false, false},
    {qorImgFormatWbmp, "WBMP", "wbmp", false, false, false, false},
    {qorImgFormatWmf, "WMF", "emf", false, false, false, false},
};

bool Keeps(const Saver& saver, Holds holds) {
    switch (holds) {
        case Holds::MaskAlpha:
        case Holds::FourthByte:
        case Holds::GreyAlpha:
        case Holds::DeepAlpha: return saver.alpha;
        case Holds::PaletteAlpha: return saver.paletteAlpha;
        case Holds::GifIndex: return saver.index;
        default: return saver.profile;
    }
}

// With the defaults off the caller chooses what a setting means: PNG's colour
// type is set to the one that holds the picture.
void ChooseSettings(CQORImg& image, const Saver& saver, Holds holds) {
    if (saver.format != qorImgFormatPng) return;
    const bool palette = holds == Holds::PaletteAlpha || holds == Holds::GifIndex;
    image.SetPngColorType(palette ? 3 : holds == Holds::Profile ? 2 : holds == Holds::GreyAlpha ? 4 : 6);
}

// The picture kept what it held: its alpha (exact: every saver that keeps it is
// lossless) and colours, or its profile.
void ExpectKept(const CQORImg& source, const CQORImg& reloaded, Holds holds, const std::string& bytes,
                const Saver& saver, const TempFolder& folder) {
    if (holds == Holds::Profile) {
        EXPECT_EQ(KeptProfile(reloaded), KeptProfile(source));
        return;
    }
    std::vector<BYTE> expected, got;
    ASSERT_TRUE(AlphaPlaneOf(source, expected));
    ASSERT_TRUE(AlphaPlaneOf(reloaded, got)) << "no transparency read back";
    EXPECT_EQ(got, expected);
    CQORImg opaque;
    opaque.Assign(source);
    if (source.GetBitsPerPixel() == 32 || source.GetBitsPerPixel() == 48) opaque.ConvertBitDepth(24, 0, 0);
    CQORImg read;
    read.Assign(reloaded);
    if (reloaded.GetBitsPerPixel() == 48 || reloaded.GetBitsPerPixel() == 16) read.ConvertBitDepth(24, 0, 0);
    if (saver.format != qorImgFormatPsd) {
        EXPECT_EQ(RgbPixels(read), RgbPixels(opaque));
    } else {
        // A PSD composite stores its colours blended over white: exact where opaque,
        // within the rounding of the stored value elsewhere, gone where transparent.
        const std::vector<BYTE> ours = RgbPixels(read), theirs = RgbPixels(opaque);
        ASSERT_EQ(ours.size(), theirs.size());
        ASSERT_EQ(ours.size(), 3 * expected.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const int a = expected[i / 3];
            if (a == 0) continue;
            ASSERT_LE(std::abs(ours[i] - theirs[i]), static_cast<int>(0.5 + 127.5 / a)) << i / 3 << " alpha " << a;
        }
    }
    // ImageMagick 6 takes a document's transparency from its layers only, and ours
    // has none: its alpha is the composite's extra channel.
    if (!HaveTool("convert") || saver.format == qorImgFormatPsd) return;
    const std::string file = folder.File(std::string("saved.") + saver.extension);
    WriteFile(file, bytes);
    EXPECT_EQ(ImageMagickAlpha(file), std::string(expected.begin(), expected.end())) << "ImageMagick";
}

TEST(SaveContents, EverySaverKeepsWhatThePictureHoldsOrSaysWhatItLeftOut) {
    TempFolder folder;
    for (const Saver& saver : kSavers) {
        for (Holds holds : {Holds::MaskAlpha, Holds::FourthByte, Holds::GreyAlpha, Holds::DeepAlpha, Holds::PaletteAlpha,
                            Holds::GifIndex, Holds::Profile}) {
            for (int defaults : {1, 0}) {
                SCOPED_TRACE(std::string(saver.name) + ", " + NameOf(holds) + (defaults ? ", defaults" : ", no defaults"));
                CQORImg image, before;
                MakePicture(image, holds);
                image.SetApplyFormatDefaults(defaults);
                if (!defaults) ChooseSettings(image, saver, holds);
                before.Assign(image);
                std::string bytes;
                const std::string failure = Save(image, saver.format, bytes);
                // The caller's picture stays as it was, whatever the save did.
                EXPECT_EQ(image.GetBitsPerPixel(), before.GetBitsPerPixel());
                EXPECT_EQ(RgbPixels(image), RgbPixels(before));
                EXPECT_EQ(image.HasMask(), before.HasMask());
                if (!failure.empty()) {
                    // Only a depth the format cannot take, with the defaults off.
                    EXPECT_EQ(defaults, 0) << failure;
                    EXPECT_TRUE(Warnings(image).empty());
                    continue;
                }
                CQORImg reloaded;
                ASSERT_EQ(LoadBytes(reloaded, bytes, saver.format), "");
                const std::vector<std::string> warnings = Warnings(image);
                // Under the one name of the format saved.
                for (const std::string& warning : warnings)
                    EXPECT_EQ(warning.rfind(std::string("Warning in ") + saver.name + " encoder: ", 0), 0u) << warning;
                if (Keeps(saver, holds)) {
                    ExpectKept(image, reloaded, holds, bytes, saver, folder);
                    EXPECT_FALSE(Mentions(warnings, "left out")) << warnings.front();
                    // A same-format round trip keeps it too.
                    if (saver.format == qorImgFormatTiff || saver.format == qorImgFormatPng ||
                        saver.format == qorImgFormatGif) {
                        std::string again;
                        reloaded.SetApplyFormatDefaults(1);
                        ASSERT_EQ(Save(reloaded, saver.format, again), "");
                        CQORImg twice;
                        ASSERT_EQ(LoadBytes(twice, again, saver.format), "");
                        ExpectKept(image, twice, holds, again, saver, folder);
                    }
                } else {
                    EXPECT_TRUE(Mentions(warnings, WarningOf(holds)))
                        << (warnings.empty() ? std::string("no warning") : warnings.front());
                }
            }
        }
    }
}

// A FAX save with CCITT compression (a real fax) has no place for alpha: its one
// warning says so under the FAX name, and the file holds no extra sample.
TEST(SaveContents, AFaxSaveWarnsOfWhatItsCompressionLeavesOut) {
    CQORImg image;
    ASSERT_TRUE(image.Create(kWidth, kHeight, 1));
    image.GetPalette().SetEntry(0, RGBQUAD{0, 0, 0, 0});
    image.GetPalette().SetEntry(1, RGBQUAD{255, 255, 255, 0});
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < image.GetWidthBytes(); ++x) image.GetLine(y)[x] = static_cast<BYTE>(0x0F << (y % 4));
    const int size = kWidth * kHeight;
    BYTE* mask = static_cast<BYTE*>(Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(size)));
    for (int i = 0; i < size; ++i) mask[i] = static_cast<BYTE>(i % 256);
    ASSERT_TRUE(image.AttachMask(mask, size));
    image.SetApplyFormatDefaults(0);
    image.SetTiffCompression(4);
    std::string bytes;
    ASSERT_EQ(Save(image, qorImgFormatFax, bytes), "");
    EXPECT_EQ(Warnings(image), std::vector<std::string>{"Warning in FAX encoder: the alpha channel was left out of the "
                                                        "saved file: the TIFF compression set has none;\n"});
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo is not installed";
    TempFolder folder;
    const std::string file = folder.File("fax.tif");
    WriteFile(file, bytes);
    const std::string info = CommandOutput("tiffinfo '" + file + "' 2>&1");
    EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
    EXPECT_EQ(info.find("Extra Samples"), std::string::npos) << info;
}

// A grey picture with a grey profile is written as grey levels to keep the
// profile, unless its palette entries carry transparency: then it stays a palette
// file with tRNS, and the profile is the one left out.
TEST(SaveContents, PngPaletteTransparencyWinsOverAGreyProfile) {
    CQORImg image;
    MakePicture(image, Holds::PaletteAlpha);
    image.GetPalette().SetGrayRamp();
    const std::string profile = GreyProfile();
    SetEmbeddedProfile(image, reinterpret_cast<const unsigned char*>(profile.data()), profile.size());
    std::string bytes;
    ASSERT_EQ(Save(image, qorImgFormatPng, bytes), "");
    CQORImg reloaded;
    ASSERT_EQ(LoadBytes(reloaded, bytes, qorImgFormatPng), "");
    std::vector<BYTE> expected, got;
    ASSERT_TRUE(AlphaPlaneOf(image, expected));
    ASSERT_TRUE(AlphaPlaneOf(reloaded, got));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(Mentions(Warnings(image), "the ICC profile was left out"));
}

}  // namespace
}  // namespace QOR::CodecTest
