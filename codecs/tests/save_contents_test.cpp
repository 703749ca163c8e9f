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
#include "foundation/tests/test_helpers.h"
#include "image/img_transparency.h"
#include "image/save_contents.h"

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

// The colours read back (24 bits) against the picture's own (24 bits). A PSD
// composite stores its colours blended over white (whiteMatte): exact where opaque,
// within the rounding of the stored value elsewhere, gone where transparent.
void ExpectColoursAsSaved(const CQORImg& read, const CQORImg& source, const std::vector<BYTE>& alpha,
                          bool whiteMatte) {
    const std::vector<BYTE> ours = RgbPixels(read), theirs = RgbPixels(source);
    if (!whiteMatte || alpha.empty()) {
        EXPECT_EQ(ours, theirs);
        return;
    }
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.size(), 3 * alpha.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const int a = alpha[i / 3];
        if (a == 0) continue;
        ASSERT_LE(std::abs(ours[i] - theirs[i]), static_cast<int>(0.5 + 127.5 / a)) << i / 3 << " alpha " << a;
    }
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
    ExpectColoursAsSaved(read, opaque, expected, saver.format == qorImgFormatPsd);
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
                    ExpectColoursAsSaved(read, colours, hasAlpha ? expected : std::vector<BYTE>(),
                                         writer.format == qorImgFormatPsd);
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

// A 1-bit picture whose entries carry transparency: a PNG's tRNS (entry 0 half
// transparent) or a GIF's index (entry 1).
void MakeOneBitPicture(CQORImg& image, Holds holds) {
    ASSERT_TRUE(image.Create(kWidth, kHeight, 1));
    image.GetPalette().GetEntries()[0] = RGBQUAD{200, 30, 10, 0};
    image.GetPalette().GetEntries()[1] = RGBQUAD{10, 220, 240, 0};
    for (int y = 0; y < kHeight; ++y) image.GetLine(y)[0] = static_cast<BYTE>(0x5A ^ (y * 0x33));
    if (holds == Holds::GifIndex) {
        image.SetPropertyLong("TRANSPARENTCOLOR0", 1);
        return;
    }
    const unsigned char entries[2] = {128, 255};
    CQORVariant value;
    value.SetBytes(CArraySimple<unsigned char>(entries, 2));
    image.GetProperties().Set("PALETTEALPHA", value);
}

// Every depth conversion of a palette picture with transparent entries (a PNG's
// tRNS, a GIF's index; 1 and 8 bits) keeps the alpha of every pixel, in the
// converted picture and through the saves that keep alpha (PNG, TGA, BMP with the
// defaults): the transparency goes with the new indexes or pixels, never the old
// table over new indexes.
TEST(SaveContents, DepthConversionsCarryPaletteTransparency) {
    for (int from : {8, 1}) {
        for (Holds holds : {Holds::PaletteAlpha, Holds::GifIndex}) {
            for (int to : {1, 8, 24, 32}) {
                if (to == from) continue;
                SCOPED_TRACE(std::to_string(from) + " bits, " + NameOf(holds) + ", to " + std::to_string(to));
                CQORImg source;
                if (from == 8) {
                    MakePicture(source, holds);
                } else {
                    MakeOneBitPicture(source, holds);
                }
                std::vector<BYTE> expected, got;
                ASSERT_TRUE(AlphaPlaneOf(source, expected));
                CQORImg converted;
                converted.Assign(source);
                converted.GetProperties() = source.GetProperties();
                converted.ConvertBitDepth(to, 0, 0);
                ASSERT_TRUE(AlphaPlaneOf(converted, got));
                EXPECT_EQ(got, expected);
                for (qorImgFormat format : {qorImgFormatPng, qorImgFormatTga, qorImgFormatBmp}) {
                    SCOPED_TRACE(FormatNameForWarnings(format, false));
                    converted.SetApplyFormatDefaults(1);
                    std::string bytes;
                    ASSERT_EQ(Save(converted, format, bytes), "");
                    CQORImg reloaded;
                    ASSERT_EQ(LoadBytes(reloaded, bytes, format), "");
                    std::vector<BYTE> read;
                    ASSERT_TRUE(AlphaPlaneOf(reloaded, read));
                    EXPECT_EQ(read, expected);
                }
            }
        }
    }
}

// The colours of a picture as 24-bit rows.
std::vector<BYTE> ColoursOf(const CQORImg& image) {
    CQORImg copy;
    copy.Assign(image);
    if (copy.GetBitsPerPixel() != 24) copy.ConvertBitDepth(24, 0, 0);
    return RgbPixels(copy);
}

// With the TIFF defaults on, a 1-bit picture with transparency (a tRNS, a GIF's
// index, a mask) is saved as an 8-bit one is, keeping it as colour and alpha,
// without a warning; an opaque 1-bit picture still gets CCITT group 4.
TEST(SaveContents, TiffDefaultsKeepTheTransparencyOfAOneBitPicture) {
    TempFolder folder;
    for (const char* kind : {"tRNS", "GIF index", "mask", "opaque"}) {
        SCOPED_TRACE(kind);
        CQORImg image;
        MakeOneBitPicture(image, std::string(kind) == "GIF index" ? Holds::GifIndex : Holds::PaletteAlpha);
        if (std::string(kind) == "mask" || std::string(kind) == "opaque") image.GetProperties().Remove("PALETTEALPHA");
        if (std::string(kind) == "mask") {
            CGlobalHandle mask(Platform::GlobalAlloc(Platform::GPTR, kWidth * kHeight));
            for (int i = 0; i < kWidth * kHeight; ++i) static_cast<BYTE*>(mask.Get())[i] = static_cast<BYTE>(i * 8);
            ASSERT_TRUE(image.AttachMask(mask.Get(), kWidth * kHeight));
            mask.Detach();
        }
        const bool opaque = std::string(kind) == "opaque";
        // Black and white: CCITT keeps them.
        if (opaque) image.GetPalette().SetBlackWhite();
        image.SetApplyFormatDefaults(1);
        std::string bytes;
        ASSERT_EQ(Save(image, qorImgFormatTiff, bytes), "");
        EXPECT_TRUE(Warnings(image).empty()) << Warnings(image).front();
        CQORImg reloaded;
        ASSERT_EQ(LoadBytes(reloaded, bytes, qorImgFormatTiff), "");
        std::vector<BYTE> expected, got;
        EXPECT_EQ(AlphaPlaneOf(image, expected), !opaque);
        EXPECT_EQ(AlphaPlaneOf(reloaded, got), !opaque);
        EXPECT_EQ(got, expected);
        if (!opaque) {
            EXPECT_EQ(ColoursOf(reloaded), ColoursOf(image));
        }
        if (!HaveTool("tiffinfo")) continue;
        const std::string file = folder.File("one-bit.tif");
        WriteFile(file, bytes);
        const std::string info = CommandOutput("tiffinfo '" + file + "' 2>&1");
        EXPECT_EQ(info.find("CCITT Group 4") != std::string::npos, opaque) << info;
        EXPECT_EQ(info.find("Extra Samples: 1<unassoc-alpha>") != std::string::npos, !opaque) << info;
    }
}

struct TwoColours {
    const char* name;
    RGBQUAD entries[2];  // blue, green, red
    // 1: the palette holds entry 0 alone (reached through the palette's own
    // calls); its set bits read black, entries[1].
    int count = 2;
};

const TwoColours kTwoColours[] = {
    {"black-white", {{0, 0, 0, 0}, {255, 255, 255, 0}}},
    {"white-black", {{255, 255, 255, 0}, {0, 0, 0, 0}}},
    {"two dark", {{10, 10, 10, 0}, {40, 20, 60, 0}}},
    {"two light", {{230, 240, 250, 0}, {255, 220, 200, 0}}},
    {"red-blue", {{0, 0, 255, 0}, {255, 0, 0, 0}}},
    {"one entry, white", {{255, 255, 255, 0}, {0, 0, 0, 0}}, 1},
    {"one entry, light red", {{90, 80, 250, 0}, {0, 0, 0, 0}}, 1},
    {"one entry, dark blue", {{120, 30, 20, 0}, {0, 0, 0, 0}}, 1},
};

struct OneBitWriter {
    qorImgFormat format;
    const char* name;
    const char* extension;  // for ImageMagick; null: not compared
    int compression;        // TIFF: the compression set (before the defaults)
};

const OneBitWriter kOneBitWriters[] = {
    {qorImgFormatTiff, "TIFF none", "tif", 1},       {qorImgFormatTiff, "TIFF LZW", "tif", 5},
    {qorImgFormatTiff, "TIFF PackBits", "tif", 32773}, {qorImgFormatTiff, "TIFF Deflate", "tif", 32946},
    {qorImgFormatTiff, "TIFF Deflate 8", "tif", 8},
    {qorImgFormatTiff, "TIFF CCITT RLE", "tif", 2},  {qorImgFormatTiff, "TIFF CCITT G3", "tif", 3},
    {qorImgFormatTiff, "TIFF CCITT G4", "tif", 4},   {qorImgFormatFax, "FAX G4", "tif", 4},
    {qorImgFormatPsd, "PSD", "psd", 1},              {qorImgFormatPbm, "PBM", "pbm", 1},
    {qorImgFormatWbmp, "WBMP", "wbmp", 1},           {qorImgFormatJbig, "JBIG", nullptr, 1},
    {qorImgFormatBmp, "BMP", "bmp", 1},              {qorImgFormatPng, "PNG", "png", 1},
    {qorImgFormatGif, "GIF", "gif", 1},
};

bool IsDarkEntry(const RGBQUAD& e) { return (e.rgbRed + e.rgbGreen + e.rgbBlue) / 3 < 128; }
bool IsBlackOrWhite(const RGBQUAD& e) {
    return e.rgbRed == e.rgbGreen && e.rgbRed == e.rgbBlue && (e.rgbRed == 0 || e.rgbRed == 255);
}

// Every writer of 1-bit pictures x two colours (black and white either way, two
// dark, two light, two coloured; a palette of one entry, whose set bits read
// black), defaults on and off: a format with a place for the two colours (a TIFF
// palette, a PSD indexed document, BMP, PNG, GIF) gives them back; one of black
// and white only (PBM, WBMP, JBIG, CCITT) holds each entry as black or white by
// its brightness, so dark stays dark, and says so when the picture's colours
// changed. ImageMagick reads the same colours. A one-entry palette used to be
// taken for black and white by the TIFF, PSD, PBM, WBMP and JBIG writers, its
// colour written black without a word.
TEST(SaveContents, TwoColoursThroughEveryOneBitWriter) {
    TempFolder folder;
    for (const OneBitWriter& writer : kOneBitWriters) {
        for (const TwoColours& colours : kTwoColours) {
            for (int defaults : {1, 0}) {
                SCOPED_TRACE(std::string(writer.name) + ", " + colours.name + (defaults ? ", defaults" : ", no defaults"));
                CQORImg image;
                ASSERT_TRUE(image.Create(kWidth, kHeight, 1));
                ASSERT_TRUE(image.GetPalette().SetEntries(colours.entries, colours.count));
                for (int y = 0; y < kHeight; ++y) image.GetLine(y)[0] = static_cast<BYTE>(0x3C ^ (y * 0x55));
                image.SetApplyFormatDefaults(defaults);
                image.SetTiffCompression(writer.compression);
                if (writer.format == qorImgFormatPng) image.SetPngColorType(3);
                std::string bytes;
                const std::string failure = Save(image, writer.format, bytes);
                if (!failure.empty()) {
                    EXPECT_EQ(defaults, 0) << failure;
                    continue;
                }
                const bool blackWhite = IsBlackOrWhite(colours.entries[0]) && IsBlackOrWhite(colours.entries[1]) &&
                                        IsDarkEntry(colours.entries[0]) != IsDarkEntry(colours.entries[1]);
                // The TIFF defaults keep LZW and Deflate, and choose CCITT group 4 for
                // black and white, PackBits (a palette) for two other colours; a FAX
                // save takes no defaults.
                const bool tiff = writer.format == qorImgFormatTiff || writer.format == qorImgFormatFax;
                const int compression = defaults && writer.format == qorImgFormatTiff && writer.compression != 5 &&
                                                writer.compression != 32946 && writer.compression != 8
                                            ? (blackWhite ? 4 : 32773)
                                            : writer.compression;
                const bool blackWhiteOnly = writer.format == qorImgFormatPbm || writer.format == qorImgFormatWbmp ||
                                            writer.format == qorImgFormatJbig ||
                                            (tiff && compression >= 2 && compression <= 4);
                CQORImg expected;
                expected.Assign(image);
                ASSERT_TRUE(expected.GetPalette().SetEntries(colours.entries, 2));
                if (blackWhiteOnly) {
                    for (int i = 0; i < 2; ++i) {
                        const BYTE level = IsDarkEntry(colours.entries[i]) ? 0 : 255;
                        expected.GetPalette().GetEntries()[i] = RGBQUAD{level, level, level, 0};
                    }
                }
                CQORImg reloaded;
                ASSERT_EQ(LoadBytes(reloaded, bytes, writer.format), "");
                EXPECT_EQ(ColoursOf(reloaded), ColoursOf(expected));
                EXPECT_EQ(Mentions(Warnings(image), "two colours were left out"), blackWhiteOnly && !blackWhite)
                    << (Warnings(image).empty() ? std::string("no warning") : Warnings(image).front());
                // Only a compression the caller chose leaves the colours out of a TIFF,
                // and the warning says so.
                if (tiff && blackWhiteOnly && !blackWhite) {
                    EXPECT_TRUE(!defaults || writer.format == qorImgFormatFax);
                    EXPECT_TRUE(Mentions(Warnings(image), "the TIFF compression set holds no other colours"));
                }
                if (tiff && HaveTool("tiffinfo")) {
                    const std::string file = folder.File("two-info.tif");
                    WriteFile(file, bytes);
                    const std::string info = CommandOutput("tiffinfo '" + file + "' 2>/dev/null");
                    const bool palette = info.find("Photometric Interpretation: palette color") != std::string::npos;
                    EXPECT_EQ(palette, !blackWhiteOnly && !blackWhite) << info;
                    if (compression == 32773) EXPECT_NE(info.find("Compression Scheme: PackBits"), std::string::npos) << info;
                    if (compression == 4) EXPECT_NE(info.find("Compression Scheme: CCITT Group 4"), std::string::npos) << info;
                    if (compression == 8) EXPECT_NE(info.find("Compression Scheme: AdobeDeflate"), std::string::npos) << info;
                }
                // ImageMagick 6 reads no indexed PSD document (not even its own).
                if (!HaveTool("convert") || writer.extension == nullptr ||
                    (writer.format == qorImgFormatPsd && !blackWhite))
                    continue;
                const std::string file = folder.File(std::string("two.") + writer.extension);
                WriteFile(file, bytes);
                const std::string read = CommandOutput("convert '" + file + "' -depth 8 rgb:- 2>/dev/null");
                CQORImg rgb;
                rgb.Assign(expected);
                rgb.ConvertBitDepth(24, 0, 0);
                std::string want;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const BYTE* p = rgb.GetLine(y) + 3 * x;
                        want += {static_cast<char>(p[0]), static_cast<char>(p[1]), static_cast<char>(p[2])};
                    }
                EXPECT_EQ(read, want) << "ImageMagick";
            }
        }
    }
}

// Every save, to a file or to memory, names a second mask in a warning (no format
// has a place for one) and writes the first as it writes any mask: the TIFF holds
// one alpha sample (tiffinfo), and every file gives back the first mask's alpha. A
// second mask that hides nothing (255 everywhere) is not named; a failed save
// names nothing.
TEST(SaveContents, EverySaveNamesTheSecondMaskItLeavesOut) {
    RegisterBuiltInCodecs();
    TempFolder folder;
    const Saver* savers[] = {&kSavers[0], &kSavers[2], &kSavers[3], &kSavers[4], &kSavers[5], &kSavers[6], &kSavers[7]};
    for (const Saver* saver : savers) {
        for (bool toFile : {false, true}) {
            for (BYTE level : {BYTE{0}, BYTE{255}}) {
                SCOPED_TRACE(std::string(saver->name) + (toFile ? ", to a file" : ", to memory") +
                             (level == 0 ? ", second mask hiding" : ", second mask opaque"));
                CQORImg image;
                MakePicture(image, Holds::MaskAlpha);
                std::vector<BYTE> second(kWidth * kHeight, 255);
                second[3] = level;
                CGlobalHandle block(Platform::GlobalAlloc(Platform::GPTR, second.size()));
                std::copy(second.begin(), second.end(), static_cast<BYTE*>(block.Get()));
                ASSERT_TRUE(image.AttachMask2(block.Get(), static_cast<int>(second.size())));
                block.Detach();
                const std::string file = folder.File(std::string("second.") + saver->extension);
                std::string bytes;
                if (toFile) {
                    ASSERT_EQ(MessageOf([&] { image.SaveToFile(file.c_str(), saver->format, nullptr); }),
                              "(no exception)");
                    bytes = ReadFile(file);
                } else {
                    ASSERT_EQ(Save(image, saver->format, bytes), "");
                    WriteFile(file, bytes);
                }
                const std::string words = std::string("Warning in ") + saver->name +
                                          " encoder: the second mask was left out of the saved file: the format has "
                                          "no place for one;\n";
                const std::vector<std::string> warnings = Warnings(image);
                EXPECT_EQ(std::count(warnings.begin(), warnings.end(), words), level == 0 ? 1 : 0);
                EXPECT_EQ(image.GetMask2Size(), kWidth * kHeight);
                CQORImg reloaded;
                ASSERT_EQ(LoadBytes(reloaded, bytes, saver->format), "");
                EXPECT_EQ(reloaded.GetMask2(), nullptr);
                std::vector<BYTE> expected, got;
                ASSERT_TRUE(AlphaPlaneOf(image, expected));
                EXPECT_EQ(AlphaPlaneOf(reloaded, got), saver->alpha);
                if (saver->alpha) {
                    EXPECT_EQ(got, expected);
                }
                if (saver->format != qorImgFormatTiff || !HaveTool("tiffinfo")) continue;
                const std::string info = CommandOutput("tiffinfo '" + file + "' 2>&1");
                EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
            }
        }
    }
    // A save that fails (no format provider) adds no warning.
    CQORImg image;
    MakePicture(image, Holds::MaskAlpha);
    CGlobalHandle block(Platform::GlobalAlloc(Platform::GPTR, kWidth * kHeight));
    ASSERT_TRUE(image.AttachMask2(block.Get(), kWidth * kHeight));
    block.Detach();
    std::string bytes;
    EXPECT_NE(Save(image, qorImgFormatIco, bytes), "");
    EXPECT_TRUE(Warnings(image).empty());
}

// A picture whose every alpha is 0 comes back fully transparent from every file
// that keeps alpha: TGA declares it with attribute bits (8), BMP with the alpha
// mask of its v5 header, so neither reads as one without alpha. ImageMagick reads
// our files so too.
TEST(SaveContents, AFullyTransparentPictureStaysSo) {
    TempFolder folder;
    for (const Saver& saver : kSavers) {
        if (!saver.alpha) continue;
        for (int bits : {24, 32}) {
            SCOPED_TRACE(std::string(saver.name) + (bits == 24 ? ", a mask of 0" : ", 32 bits and a mask of 0"));
            CQORImg image;
            MakePicture(image, Holds::MaskAlpha);
            std::fill(image.GetMask(), image.GetMask() + image.GetMaskSize(), BYTE{0});
            // ConvertBitDepth(32) keeps the mask and makes it the fourth byte.
            if (bits == 32) image.ConvertBitDepth(32, 0, 0);
            std::string bytes;
            ASSERT_EQ(Save(image, saver.format, bytes), "");
            EXPECT_TRUE(Warnings(image).empty()) << Warnings(image).front();
            CQORImg reloaded;
            ASSERT_EQ(LoadBytes(reloaded, bytes, saver.format), "");
            std::vector<BYTE> got;
            ASSERT_TRUE(AlphaPlaneOf(reloaded, got)) << "read back opaque";
            EXPECT_EQ(got, std::vector<BYTE>(kWidth * kHeight, 0));
            if (saver.format == qorImgFormatTga) EXPECT_EQ(static_cast<BYTE>(bytes[17]) & 0x0F, 8);
            if (!HaveTool("convert") || saver.format == qorImgFormatPsd) continue;
            const std::string file = folder.File(std::string("clear.") + saver.extension);
            WriteFile(file, bytes);
            const std::vector<BYTE> rgba = ImageMagickRgba(file);
            ASSERT_EQ(rgba.size(), 4u * kWidth * kHeight);
            for (size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 0) << "ImageMagick, pixel " << i / 4;
        }
    }
}

}  // namespace
}  // namespace QOR::CodecTest
