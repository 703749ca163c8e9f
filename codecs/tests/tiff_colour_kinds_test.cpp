// Every kind of sample the TIFF sample reader reads (grey, RGB, CIE L*a*b*, CMYK),
// at every depth (8, 12 and 16-bit integers, 32-bit floats) and in every layout
// (strips, tiles, separate planes, an alpha channel), through the colour
// management against ImageMagick's conversion through the same profiles; the
// kinds it cannot convert refused with their reason. L*a*b* in planes or with
// alpha through the plain and the sRGB load against ImageMagick's reading.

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

// The layouts of the table: strips, tiles, separate planes, strips with alpha.
TiffLayout LayoutOf(int bits, int layout, uint16_t photometric) {
    return {bits, layout == 1, layout == 2, layout == 3, COMPRESSION_NONE, photometric};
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
        // into sRGB by its own rule, 40 dB from LittleCMS's, clipped there, and that
        // goes on through the sRGB profile: 34 dB from the conversion straight into
        // the target (unconverted pixels are 22 dB away).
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
            EXPECT_GE(Psnr(Channels(ours, true), Channels(theirs, true)), lab ? 33.0 : 45.0);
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
        const TiffLayout layouts[] = {{bits, false, false, false, COMPRESSION_NONE, PHOTOMETRIC_CIELAB},
                                      {bits, false, true, false, COMPRESSION_NONE, PHOTOMETRIC_CIELAB},
                                      {bits, false, false, true, COMPRESSION_NONE, PHOTOMETRIC_CIELAB},
                                      {bits, true, true, true, COMPRESSION_LZW, PHOTOMETRIC_CIELAB}};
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
                // ImageMagick's own rule from L*a*b* to sRGB is 39 to 43 dB from
                // LittleCMS's (and libtiff's, which read contiguous strips before).
                EXPECT_GE(Psnr(Channels(ours, true), Channels(theirs, true)), 38.0);
                EXPECT_EQ(image.GetMask() != nullptr, layouts[i].alpha);
                EXPECT_LE(MaxDifference(Channels(ours, false), Channels(theirs, false)), 1);
                if (strips.empty()) strips = Channels(ours, true);
                EXPECT_TRUE(Channels(ours, true) == strips);
            }
    }
}
