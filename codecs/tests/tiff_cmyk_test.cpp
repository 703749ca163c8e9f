// CMYK TIFFs of every depth and layout, written by libtiff, against ImageMagick's
// reading of them and its conversion through their profiles: 8, 12 and 16-bit
// integers and 32-bit floats, in strips or tiles, contiguous or in separate
// planes, with an alpha channel or without, carrying a CMYK profile or not. Every
// depth stores the same 8-bit levels, so every cell must come out as the
// contiguous strips of its depth do.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/tiff_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

// Every layout loads as ImageMagick reads it: converted through its profile with
// the sRGB conversion on (keeping the profile, marked converted), or with the
// colour management on through its profile (or the source profile file when it
// has none) into a wide-gamut target, which the picture then carries; by the
// plain ink rule without either or without a profile; an alpha channel becomes
// the mask as stored. Every cell is as close to ImageMagick as the contiguous
// strips of its depth, and gives the very pixels of 8-bit contiguous strips.
TEST(TiffCmyk, EveryDepthAndLayoutLoadsAsImageMagickReadsIt) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    const std::string cmyk = InstalledCmykProfile();
    if (cmyk.empty()) GTEST_SKIP() << "no CMYK profile: install ghostscript's (icc-profiles-free / libgs-common)";
    const TempFolder folder;
    const std::string srgbFile = folder.File("srgb.icc"), cmykFile = folder.File("cmyk.icc");
    const std::string targetFile = folder.File("target.icc");
    WriteFileBytes(srgbFile, ProfileBytes(SrgbV2Profile()));
    WriteFileBytes(cmykFile, cmyk);
    const std::string target = AdobeRgbProfile();
    WriteFileBytes(targetFile, target);
    constexpr size_t kCells = 16;  // 4 depths x strips or tiles x contiguous or planes
    constexpr size_t kPictureBytes = size_t{kLayoutWidth} * kLayoutHeight * 4;
    enum Mode { kInkRule, kToSrgb, kManaged };
    for (const bool profile : {false, true})
        for (const Mode mode : {kInkRule, kToSrgb, kManaged}) {
            if (mode == kToSrgb && !profile) continue;
            // ImageMagick converts from the first profile a picture has (given it
            // here when it carries none) to the next one.
            const std::string source = profile ? std::string() : " -profile '" + cmykFile + "'";
            const std::string conversion = mode == kToSrgb    ? " -profile '" + srgbFile + "'"
                                           : mode == kInkRule ? std::string()
                                                              : source + " -profile '" + targetFile + "'";
            for (const bool alpha : {false, true}) {
                // ImageMagick reads the cells' files in one run, one picture after another.
                std::string files;
                for (size_t i = 0; i < kCells; ++i) {
                    const std::string path = folder.File("cell" + std::to_string(i) + ".tif");
                    const TiffLayout l{i / 4 == 3 ? 32 : 8 + 4 * static_cast<int>(i / 4), (i & 2) != 0, (i & 1) != 0, alpha};
                    ASSERT_FALSE(WrittenLayoutTiff(l, profile ? cmyk : "", path).empty());
                    files += " '" + path + "'";
                }
                const std::string out = CommandOutput("convert" + files + conversion + " -depth 8 rgba:- 2>/dev/null");
                ASSERT_EQ(out.size(), kCells * kPictureBytes);
                std::vector<BYTE> first;
                double stripsPsnr = 0;
                for (size_t i = 0; i < kCells; ++i) {
                    const int bits = i / 4 == 3 ? 32 : 8 + 4 * static_cast<int>(i / 4);
                    SCOPED_TRACE(std::to_string(bits) + (bits == 32 ? " float" : " bits") +
                                 ((i & 2) != 0 ? ", tiles" : ", strips") + ((i & 1) != 0 ? ", planes" : ", contiguous") +
                                 (alpha ? ", alpha" : "") + (profile ? ", profile" : "") +
                                 (mode == kToSrgb ? ", to sRGB" : mode == kManaged ? ", colour-managed" : ""));
                    CQORImg image;
                    image.SetSrgbConversion(mode == kToSrgb ? 1 : 0);
                    if (mode == kManaged) {
                        image.SetIccEnabled(1);
                        image.SetIccTargetProfile(String(targetFile.c_str()));
                        image.SetIccSourceProfile(String(cmykFile.c_str()));
                    }
                    const std::string failure =
                        LoadBytes(image, ReadFile(folder.File("cell" + std::to_string(i) + ".tif")), 0);
                    EXPECT_EQ(failure, "");
                    if (!failure.empty()) continue;
                    ASSERT_EQ(image.GetBitsPerPixel(), 24);
                    const std::vector<BYTE> ours = RgbaOf(image);
                    const std::vector<BYTE> theirs(out.begin() + static_cast<long>(i * kPictureBytes),
                                                   out.begin() + static_cast<long>((i + 1) * kPictureBytes));
                    const double psnr = Psnr(Channels(ours, true), Channels(theirs, true));
                    EXPECT_GE(psnr, 45.0);
                    if ((i & 3) == 0) stripsPsnr = psnr;
                    EXPECT_GE(psnr, stripsPsnr - 0.01);
                    EXPECT_EQ(image.GetMask() != nullptr, alpha);
                    // ImageMagick rounds 12-bit levels where they are cut here.
                    EXPECT_LE(MaxDifference(Channels(ours, false), Channels(theirs, false)), 1);
                    EXPECT_EQ(image.GetProperties().Contains("ICCCONVERTED") != 0, mode != kInkRule);
                    EXPECT_EQ(KeptProfile(image), mode == kToSrgb ? cmyk : mode == kManaged ? target : "");
                    if (first.empty()) first = ours;
                    EXPECT_TRUE(ours == first);
                }
            }
        }
}
