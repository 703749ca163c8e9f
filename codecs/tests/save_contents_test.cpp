// What a save keeps of what a picture holds beside its pixels: every built-in
// saver x {graded alpha (mask, 32-bit fourth byte), palette alpha (PNG tRNS), GIF
// transparent index, profile} x format defaults on and off. Each save keeps it
// (this library and ImageMagick read it back), leaves a warning naming what it
// left out, or refuses the picture; the caller's picture never changes.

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
    {qorImgFormatPng, "PNG", "png", true, true, true, true},
    {qorImgFormatPsd, "PSD", "psd", true, true, true, true},
    {qorImgFormatBmp, "BMP", "bmp", true, true, true, true},
    {qorImgFormatTga, "TGA", "tga", true, true, true, false},
    {qorImgFormatGif, "GIF", "gif", false, false, true, false},
    {qorImgFormatJpeg, "JPEG", "jpg", false, false, false, true},
    {qorImgFormatPcx, "PCX", "pcx", false, false, false, false},
    {qorImgFormatPpm, "PPM", "ppm", false, false, false, false},
    {qorImgFormatWbmp, "WBMP", "wbmp", false, false, false, false},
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
    EXPECT_EQ(RgbPixels(read), RgbPixels(opaque));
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

namespace QOR::CodecTest {
namespace {

// Every writer that takes a 32-bit picture, with or without the format defaults.
struct Writer {
    qorImgFormat format;
    const char* name;
    bool alpha;     // keeps graded alpha
    bool colours;   // gives the colours back as they were (lossless, 24 bits)
};

const Writer kWriters[] = {
    {qorImgFormatTiff, "TIFF", true, true},   {qorImgFormatPng, "PNG", true, true},
    {qorImgFormatPsd, "PSD", true, true},     {qorImgFormatBmp, "BMP", true, true},
    {qorImgFormatTga, "TGA", true, true},     {qorImgFormatGif, "GIF", false, false},
    {qorImgFormatJpeg, "JPEG", false, false}, {qorImgFormatPcx, "PCX", false, true},
    {qorImgFormatDcx, "DCX", false, true},    {qorImgFormatPbm, "PBM", false, false},
    {qorImgFormatPgm, "PGM", false, false},   {qorImgFormatPpm, "PPM", false, true},
    {qorImgFormatWbmp, "WBMP", false, false}, {qorImgFormatJbig, "JBIG", false, false},
    {qorImgFormatFax, "FAX", true, true},     {qorImgFormatPdf, "PDF", true, false},
};

// A 32-bit picture whose fourth byte is 0 everywhere (ConvertBitDepth(32) of an
// opaque picture) has no alpha for every writer: none is written, no alpha is
// warned about, and the colours come back; a graded fourth byte beside it is kept
// or warned about. The PDF save gives a soft mask to the graded picture only.
TEST(SaveContents, AFourthByteOfZeroIsNoAlphaForEveryWriter) {
    TempFolder folder;
    for (const Writer& writer : kWriters) {
        for (Holds holds : {Holds::OpaqueFourthByte, Holds::FourthByte}) {
            for (int defaults : {1, 0}) {
                SCOPED_TRACE(std::string(writer.name) + ", " + NameOf(holds) + (defaults ? ", defaults" : ", no defaults"));
                const bool graded = holds == Holds::FourthByte;
                CQORImg image;
                MakePicture(image, holds);
                image.SetApplyFormatDefaults(defaults);
                if (!defaults && writer.format == qorImgFormatPng) image.SetPngColorType(6);
                std::string bytes;
                const std::string failure = Save(image, writer.format, bytes);
                EXPECT_EQ(image.GetBitsPerPixel(), 32);
                if (!failure.empty()) {
                    // JBIG takes 1-bit pictures only, defaults or not.
                    EXPECT_TRUE(defaults == 0 || writer.format == qorImgFormatJbig) << failure;
                    continue;
                }
                const std::vector<std::string> warnings = Warnings(image);
                EXPECT_EQ(Mentions(warnings, "alpha channel was left out"), graded && !writer.alpha);
                if (writer.format == qorImgFormatPdf) {
                    EXPECT_EQ(bytes.find("/SMask") != std::string::npos, graded);
                    continue;
                }
                CQORImg reloaded;
                ASSERT_EQ(LoadBytes(reloaded, bytes, writer.format), "");
                std::vector<BYTE> expected, got;
                const bool hasAlpha = AlphaPlaneOf(image, expected);
                EXPECT_EQ(hasAlpha, graded);
                EXPECT_EQ(AlphaPlaneOf(reloaded, got), graded && writer.alpha);
                if (graded && writer.alpha) {
                    EXPECT_EQ(got, expected);
                }
                if (writer.colours) {
                    CQORImg colours;
                    colours.Assign(image);
                    colours.ConvertBitDepth(24, 0, 0);
                    CQORImg read;
                    read.Assign(reloaded);
                    if (read.GetBitsPerPixel() != 24) read.ConvertBitDepth(24, 0, 0);
                    EXPECT_EQ(RgbPixels(read), RgbPixels(colours));
                }
                // ImageMagick finds the same alpha (its PSD reader aside, as above).
                if (!HaveTool("convert") || writer.format == qorImgFormatPsd || !writer.alpha) continue;
                const char* extension = writer.format == qorImgFormatTga   ? "tga"
                                        : writer.format == qorImgFormatBmp ? "bmp"
                                        : writer.format == qorImgFormatPng ? "png"
                                                                           : "tif";
                const std::string file = folder.File(std::string("fourth.") + extension);
                WriteFile(file, bytes);
                const std::string alpha = ImageMagickAlpha(file);
                if (graded) {
                    EXPECT_EQ(alpha, std::string(expected.begin(), expected.end()));
                } else {
                    EXPECT_TRUE(alpha.empty() || alpha == std::string(kWidth * kHeight, '\xFF')) << "ImageMagick";
                }
            }
        }
    }
}

}  // namespace
}  // namespace QOR::CodecTest
