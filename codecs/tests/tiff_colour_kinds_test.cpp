// Every kind of sample the TIFF sample reader reads (grey, RGB, CIE L*a*b*, CMYK),
// at every depth (8, 12 and 16-bit integers, 32-bit floats) and in every layout
// (strips, tiles, separate planes, an alpha channel), through the colour
// management against ImageMagick's conversion through the same profiles; the
// kinds it cannot convert refused with their reason. L*a*b* in planes or with
// alpha through the plain and the sRGB load against ImageMagick's reading.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/tiff_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

constexpr size_t kPictureBytes = size_t{kLayoutWidth} * kLayoutHeight * 4;


struct Kind {
    const char* name;
    uint16_t photometric;
    std::string profile;  // embedded; none for L*a*b*, which describes itself
};

// ImageMagick's white of L*a*b* (D65), which it reads every L*a*b* TIFF as and
// writes into its own.
constexpr float kD65WhiteX = 0.3127f, kD65WhiteY = 0.3290f;

// The layouts of the table: strips, tiles, separate planes, strips with alpha;
// L*a*b* tagged D65.
TiffLayout LayoutOf(int bits, int layout, uint16_t photometric) {
    const bool lab = photometric == PHOTOMETRIC_CIELAB;
    return {bits, layout == 1, layout == 2, layout == 3, COMPRESSION_NONE, photometric, lab ? kD65WhiteX : 0.0f,
            lab ? kD65WhiteY : 0.0f};
}
const char* const kLayoutNames[] = {"strips", "tiles", "planes", "alpha"};

// The alpha levels every layout with alpha stores.
std::vector<BYTE> StoredAlpha() {
    std::vector<BYTE> alpha;
    for (uint32_t y = 0; y < kLayoutHeight; ++y)
        for (uint32_t x = 0; x < kLayoutWidth; ++x) alpha.push_back(LayoutLevel(4, x, y));
    return alpha;
}

std::string Describe(const Kind& kind, int bits, int layout) {
    return std::string(kind.name) + ", " + std::to_string(bits) + (bits == 32 ? " float" : " bits") + ", " +
           kLayoutNames[layout];
}

}  // namespace

// Grey, RGB, L*a*b* (without a profile: LittleCMS's own describes it) and CMYK,
// colour-managed into a wide-gamut target: every depth and layout the sample reader
// reads is converted, marked converted, carries the target, keeps its alpha as
// the mask, comes out as its 8-bit strips do and as close to ImageMagick's
// conversion as the CMYK table holds. L*a*b* of 12 bits or floats, which the
// reader does not take, is refused with the reason, never loaded unconverted.
TEST(TiffColourKinds, EveryKindDepthAndLayoutIsConvertedOrRefusedWithItsReason) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string cmyk = InstalledCmykProfile();
    if (cmyk.empty()) GTEST_SKIP() << "no CMYK profile: install ghostscript's (icc-profiles-free / libgs-common)";
    const TempFolder folder;
    const std::string targetFile = folder.File("target.icc"), srgbFile = folder.File("srgb.icc");
    const std::string target = AdobeRgbProfile();
    WriteFileBytes(targetFile, target);
    WriteFileBytes(srgbFile, ProfileBytes(SrgbV2Profile()));
    const Kind kinds[] = {
        {"grey", PHOTOMETRIC_MINISBLACK, GreyProfile()},
        {"RGB", PHOTOMETRIC_RGB, ProfileBytes(SrgbV2Profile())},
        {"L*a*b*", PHOTOMETRIC_CIELAB, ""},
        {"CMYK", PHOTOMETRIC_SEPARATED, cmyk},
    };
    for (const Kind& kind : kinds) {
        const bool lab = kind.photometric == PHOTOMETRIC_CIELAB;
        // ImageMagick reads the cells it can convert in one run. It takes no L*a*b*
        // profile as a source (LittleCMS's comes out 10 dB away): it turns L*a*b*
        // (as D65, the files' white point) into sRGB by its own rule, 47 dB from
        // ours, clipped there, and that goes on through the sRGB profile: 32.8 dB
        // from the conversion straight into the wider target, the table's colours
        // outside sRGB making the difference (unconverted pixels are 22 dB away).
        std::string files;
        std::vector<std::string> cells;
        for (const int bits : {8, 12, 16, 32})
            for (int layout = 0; layout < 4; ++layout) {
                const std::string path = folder.File(std::string(kind.name).substr(0, 1) + std::to_string(bits) + "-" +
                                                     std::to_string(layout) + ".tif");
                ASSERT_FALSE(WrittenLayoutTiff(LayoutOf(bits, layout, kind.photometric), kind.profile, path).empty());
                cells.push_back(path);
                if (!lab || bits == 8 || bits == 16) files += " '" + path + "'";
            }
        const std::string out = CommandOutput("convert" + files + (lab ? " -colorspace sRGB -profile '" + srgbFile + "'" : "") +
                                              " -profile '" + targetFile + "' -depth 8 rgba:- 2>/dev/null");
        size_t at = 0;
        std::vector<BYTE> strips;
        for (size_t i = 0; i < cells.size(); ++i) {
            const int bits = i / 4 == 3 ? 32 : 8 + 4 * static_cast<int>(i / 4);
            const int layout = static_cast<int>(i % 4);
            SCOPED_TRACE(Describe(kind, bits, layout));
            CQORImg image;
            image.SetIccEnabled(1);
            image.SetIccTargetProfile(String(targetFile.c_str()));
            const std::string failure = LoadBytes(image, ReadFile(cells[i]), 0);
            if (lab && (bits == 12 || bits == 32)) {
                EXPECT_EQ(failure, "Unsupported ICC Color Profile TIFF samples: photometric 8, " +
                                       std::to_string(layout == 3 ? 4 : 3) + " samples of " + std::to_string(bits) +
                                       (bits == 32 ? " floating-point" : "") + " bits cannot be read as colour levels!");
                continue;
            }
            ASSERT_GE(out.size(), (at + 1) * kPictureBytes);
            const std::vector<BYTE> theirs(out.begin() + static_cast<long>(at * kPictureBytes),
                                           out.begin() + static_cast<long>((at + 1) * kPictureBytes));
            ++at;
            EXPECT_EQ(failure, "");
            if (!failure.empty()) continue;
            ASSERT_EQ(image.GetBitsPerPixel(), 24);
            EXPECT_EQ(image.GetProperties().Contains("ICCCONVERTED"), 1);
            EXPECT_EQ(KeptProfile(image), target);
            EXPECT_EQ(image.GetMask() != nullptr, layout == 3);
            const std::vector<BYTE> ours = RgbaOf(image);
            EXPECT_GE(Psnr(Channels(ours, true), Channels(theirs, true)), lab ? 32.0 : 45.0);
            // The alpha as stored (ImageMagick reads a 12-bit grey picture's inverted).
            if (layout == 3) EXPECT_TRUE(Channels(ours, false) == StoredAlpha());
            if (layout == 0 && bits == 8) strips = Channels(ours, true);
            EXPECT_TRUE(Channels(ours, true) == strips);
        }
        EXPECT_EQ(out.size(), at * kPictureBytes);
    }
}

// CIE L*a*b* in separate planes or with an alpha channel, of 8 and 16 bits, loads
// as ImageMagick reads it, through the plain load and the sRGB one alike: the
// pixels of its contiguous strips, the alpha as the mask.
TEST(TiffColourKinds, LabInPlanesOrWithAlphaLoadsAsImageMagickReadsIt) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const TempFolder folder;
    for (const int bits : {8, 16}) {
        std::string files;
        std::vector<std::string> cells;
        const TiffLayout layouts[] = {
            {bits, false, false, false, COMPRESSION_NONE, PHOTOMETRIC_CIELAB, kD65WhiteX, kD65WhiteY},
            {bits, false, true, false, COMPRESSION_NONE, PHOTOMETRIC_CIELAB, kD65WhiteX, kD65WhiteY},
            {bits, false, false, true, COMPRESSION_NONE, PHOTOMETRIC_CIELAB, kD65WhiteX, kD65WhiteY},
            {bits, true, true, true, COMPRESSION_LZW, PHOTOMETRIC_CIELAB, kD65WhiteX, kD65WhiteY}};
        for (const TiffLayout& l : layouts) {
            const std::string path = folder.File("lab" + std::to_string(bits) + "-" + std::to_string(cells.size()) + ".tif");
            ASSERT_FALSE(WrittenLayoutTiff(l, "", path).empty());
            cells.push_back(path);
            files += " '" + path + "'";
        }
        const std::string out = CommandOutput("convert" + files + " -depth 8 rgba:- 2>/dev/null");
        ASSERT_EQ(out.size(), cells.size() * kPictureBytes);
        std::vector<BYTE> strips;
        for (size_t i = 0; i < cells.size(); ++i)
            for (const int toSrgb : {0, 1}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, " + (layouts[i].separate ? "planes" : "contiguous") +
                             (layouts[i].tiled ? ", tiles" : "") + (layouts[i].alpha ? ", alpha" : "") +
                             (toSrgb ? ", to sRGB" : ""));
                CQORImg image;
                image.SetSrgbConversion(toSrgb);
                const std::string failure = LoadBytes(image, ReadFile(cells[i]), 0);
                EXPECT_EQ(failure, "");
                if (!failure.empty()) continue;
                ASSERT_EQ(image.GetBitsPerPixel(), 24);
                const std::vector<BYTE> ours = RgbaOf(image);
                const std::vector<BYTE> theirs(out.begin() + static_cast<long>(i * kPictureBytes),
                                               out.begin() + static_cast<long>((i + 1) * kPictureBytes));
                // ImageMagick's own rule from L*a*b* (D65, the files' white point)
                // to sRGB is 46.6 to 46.9 dB from ours.
                EXPECT_GE(Psnr(Channels(ours, true), Channels(theirs, true)), 45.0);
                EXPECT_EQ(image.GetMask() != nullptr, layouts[i].alpha);
                EXPECT_LE(MaxDifference(Channels(ours, false), Channels(theirs, false)), 1);
                if (strips.empty()) strips = Channels(ours, true);
                EXPECT_TRUE(Channels(ours, true) == strips);
            }
    }
}

// CIE L*a*b* is relative to the file's white point (tag 318, D50 when missing):
// ImageMagick writes its L*a*b* TIFFs tagged D65, and they load as ImageMagick
// reads them, pure blue as blue, through the plain, the sRGB and the colour-managed
// load alike; the file's white is white. A file tagged D50 loads as one without
// the tag.
TEST(TiffColourKinds, LabIsRelativeToTheFilesWhitePoint) {
    const TempFolder folder;
    const std::string srgbFile = folder.File("srgb.icc");
    WriteFileBytes(srgbFile, ProfileBytes(SrgbV2Profile()));
    auto load = [&](const std::string& bytes, int road) {
        CQORImg image;
        EXPECT_EQ(LoadByRoad(image, bytes, road, srgbFile), "");
        return RgbPixels(image);
    };
    const char* const roads[] = {"plain", "sRGB", "colour-managed"};

    // L* 100 and a* = b* = 0 is the white of every white point; 8-bit samples.
    const std::string white = std::string("\xFF\x00\x00", 3) + std::string("\x80\x00\x00", 3);
    const std::string lab50 = SimpleTiff(2, 1, 8, 3, PHOTOMETRIC_CIELAB, 1, white);
    const std::string tagged50 = SimpleTiff(2, 1, 8, 3, PHOTOMETRIC_CIELAB, 1, white, {WhitePointTag(0.3457, 0.3585)});
    const std::string tagged65 = SimpleTiff(2, 1, 8, 3, PHOTOMETRIC_CIELAB, 1, white, {WhitePointTag(0.3127, 0.3290)});
    const std::string taggedA = SimpleTiff(2, 1, 8, 3, PHOTOMETRIC_CIELAB, 1, white, {WhitePointTag(0.4476, 0.4074)});
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(roads[road]);
        const std::vector<BYTE> untagged = load(lab50, road);
        EXPECT_TRUE(load(tagged50, road) == untagged);
        for (const std::string* file : {&lab50, &tagged65, &taggedA}) {
            const std::vector<BYTE> rgb = load(*file, road);
            ASSERT_EQ(rgb.size(), 6u);
            for (int c = 0; c < 3; ++c) EXPECT_GE(rgb[c], 254) << c;
        }
    }

    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // Pure colours and a photo, written by ImageMagick as 8-bit L*a*b* (D65).
    const std::string colours = folder.File("colours.ppm"), photo = folder.File("photo.ppm");
    PortableMap pure;
    pure.kind = '6', pure.width = 6, pure.height = 1;
    pure.pixels = {0, 0, 255, 255, 0, 0, 0, 255, 0, 255, 255, 255, 0, 0, 0, 128, 128, 128};
    WritePortableMap(colours, pure);
    WritePortableMap(photo, PhotoLike(64, 48, 31));
    for (const std::string& input : {colours, photo}) {
        SCOPED_TRACE(input == colours ? "pure colours" : "photo");
        const std::string tif = input + ".tif";
        ASSERT_TRUE(RunCommand("convert '" + input + "' -colorspace Lab -depth 8 '" + tif + "'"));
        ASSERT_NE(CommandOutput("tiffinfo '" + tif + "' 2>/dev/null").find("White Point: 0.3127-0.329"), std::string::npos);
        const std::string out = CommandOutput("convert '" + tif + "' -colorspace sRGB -depth 8 rgb:- 2>/dev/null");
        const std::vector<BYTE> theirs(out.begin(), out.end());
        const std::string bytes = ReadFile(tif);
        for (int road = 0; road < 3; ++road) {
            SCOPED_TRACE(roads[road]);
            const std::vector<BYTE> ours = load(bytes, road);
            ASSERT_EQ(ours.size(), theirs.size());
            // Pure colours within 3 levels (blue was 79 levels red before), the
            // photo 38.4 dB (35.6 before): ImageMagick's own rule and its clipping.
            if (input == colours) {
                EXPECT_LE(MaxDifference(ours, theirs), 4);
            } else {
                EXPECT_GE(Psnr(ours, theirs), 37.5);
            }
        }
    }
}

namespace {

// The grey levels of an 8-bit grey or a 16-bit image (each value reduced as the
// sample reader reduces it), one a pixel; the mask's alpha, or 255s.
std::vector<BYTE> GreyLevels(const CQORImg& image) {
    std::vector<BYTE> levels;
    for (int y = 0; y < image.GetHeight(); ++y) {
        const BYTE* row = image.GetLine(y);
        for (int x = 0; x < image.GetWidth(); ++x)
            levels.push_back(image.GetBitsPerPixel() == 16 ? static_cast<BYTE>((row[2 * x] + 256 * row[2 * x + 1] + 128) / 257)
                                                           : row[x]);
    }
    return levels;
}
std::vector<BYTE> AlphaOf(const CQORImg& image) {
    const size_t pixels = static_cast<size_t>(image.GetWidth()) * image.GetHeight();
    if (image.GetMask() == nullptr) return std::vector<BYTE>(pixels, 255);
    return std::vector<BYTE>(image.GetMask(), image.GetMask() + pixels);
}

}  // namespace

// Grey of every depth (8, 12, 16 bits, floats) and layout (strips, tiles, planes,
// with alpha or without) with a grey profile loads as grey: 8-bit grey levels under
// the grey ramp, its alpha as the mask, the profile kept (16 bits stay 16-bit grey
// while HdrEnabled is on, the container's default; the image-editing object turns
// it off). PNG and TIFF saves (format defaults on) write grey, with alpha where the
// picture has it, and the profile: pngcheck, tiffinfo and exiftool find them, and
// the file loads back to the same levels, alpha and profile. Before, every grey
// layout but 8-bit strips and 16 bits without alpha loaded as 24-bit RGB, and its
// saves left the grey profile out with a warning.
TEST(TiffColourKinds, GreyOfEveryDepthAndLayoutLoadsAsGreyAndSavesWithItsProfile) {
    const TempFolder folder;
    const std::string grey = GreyProfile();
    const struct {
        const char* name;
        bool tiled, separate, alpha;
    } layouts[] = {{"strips", false, false, false}, {"tiles", true, false, false}, {"strips, alpha", false, false, true},
                   {"tiles, alpha", true, false, true}, {"planes, alpha", false, true, true}};
    std::vector<BYTE> levels, alpha;
    for (uint32_t y = 0; y < kLayoutHeight; ++y)
        for (uint32_t x = 0; x < kLayoutWidth; ++x) {
            levels.push_back(LayoutLevel(0, x, y));
            alpha.push_back(LayoutLevel(4, x, y));
        }
    const bool pngcheck = HaveTool("pngcheck"), tiffinfo = HaveTool("tiffinfo");
    std::string saves;  // every saved file, for one run of exiftool
    int count = 0;
    for (const int bits : {8, 12, 16, 32})
        for (const auto& layout : layouts)
            for (const int hdr : {0, 1}) {
                if (hdr == 1 && bits != 16) continue;
                const std::string name = std::to_string(bits) + (bits == 32 ? " float, " : " bits, ") + layout.name +
                                         (hdr ? ", HdrEnabled" : "");
                SCOPED_TRACE(name);
                const TiffLayout l{bits, layout.tiled, layout.separate, layout.alpha, COMPRESSION_NONE,
                                   PHOTOMETRIC_MINISBLACK};
                const std::string bytes = WrittenLayoutTiff(l, grey, folder.File("grey.tif"));
                ASSERT_FALSE(bytes.empty());
                CQORImg image;
                image.SetHdrEnabled(hdr);
                ASSERT_EQ(LoadBytes(image, bytes, 0), "");
                const bool wide = hdr == 1 && bits == 16;
                ASSERT_EQ(image.GetBitsPerPixel(), wide ? 16 : 8);
                if (!wide) EXPECT_TRUE(image.IsGray8());
                EXPECT_TRUE(GreyLevels(image) == levels);
                EXPECT_EQ(image.GetMask() != nullptr, layout.alpha);
                EXPECT_TRUE(AlphaOf(image) == (layout.alpha ? alpha : std::vector<BYTE>(alpha.size(), 255)));
                EXPECT_TRUE(KeptProfile(image) == grey);
                EXPECT_EQ(AllWarnings(image), "");
                for (const qorImgFormat format : {qorImgFormatPng, qorImgFormatTiff}) {
                    const bool png = format == qorImgFormatPng;
                    SCOPED_TRACE(png ? "PNG" : "TIFF");
                    const std::string path = folder.File("saved" + std::to_string(count++) + (png ? ".png" : ".tif"));
                    image.SaveToFile(path.c_str(), format, nullptr);
                    EXPECT_EQ(AllWarnings(image), "");
                    saves += " '" + path + "'";
                    CQORImg again;
                    again.SetHdrEnabled(hdr);
                    ASSERT_EQ(LoadBytes(again, ReadFile(path), 0), "");
                    EXPECT_TRUE(GreyLevels(again) == levels);
                    EXPECT_TRUE(AlphaOf(again) == AlphaOf(image));
                    EXPECT_TRUE(KeptProfile(again) == grey);
                    if (png && pngcheck) {
                        const std::string info = CommandOutput("pngcheck -v '" + path + "' 2>&1");
                        // pngcheck counts the bits of a pixel.
                        const int pixelBits = (wide ? 16 : 8) * (layout.alpha ? 2 : 1);
                        const std::string type = std::to_string(pixelBits) + "-bit grayscale" + (layout.alpha ? "+alpha" : ",");
                        EXPECT_NE(info.find(type), std::string::npos) << info;
                        EXPECT_NE(info.find("chunk iCCP"), std::string::npos) << info;
                    }
                    if (!png && tiffinfo) {
                        const std::string info = CommandOutput("tiffinfo '" + path + "' 2>&1");
                        EXPECT_NE(info.find("Photometric Interpretation: min-is-black"), std::string::npos) << info;
                        EXPECT_NE(info.find(std::string("Bits/Sample: ") + (wide ? "16" : "8")), std::string::npos) << info;
                        EXPECT_EQ(info.find("Extra Samples: 1<unassoc-alpha>") != std::string::npos, layout.alpha) << info;
                        EXPECT_NE(info.find("ICC Profile: <present>, " + std::to_string(grey.size()) + " bytes"),
                                  std::string::npos)
                            << info;
                    }
                }
            }
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    // One line a file: each saved file's profile describes grey.
    const std::string spaces = CommandOutput("exiftool -s3 -ColorSpaceData" + saves + " 2>&1");
    size_t lines = 0, greys = 0;
    for (size_t at = 0; (at = spaces.find('\n', at)) != std::string::npos; ++at) ++lines;
    for (size_t at = 0; (at = spaces.find("GRAY\n", at)) != std::string::npos; ++at) ++greys;
    EXPECT_EQ(greys, static_cast<size_t>(count)) << spaces;
    EXPECT_GE(lines, static_cast<size_t>(count)) << spaces;
}
