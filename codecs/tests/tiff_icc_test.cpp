// The colour-managed TIFF path: embedded and file profiles converted through the
// destination profile, checked against tificc on the same files; the refusals of
// mismatched data and profiles; damaged embedded profiles.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include <zlib.h>

#include "codecs/tests/decode_outcome_table.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/tiff/tiff_icc_transform.h"
#include "platform/tests/cost_in_child.h"
#include "platform/tests/outside_tools.h"

namespace QOR::CodecTest {
namespace {

constexpr uint16_t kTagIcc = 34675;

std::string SrgbProfile() { return ProfileBytes(cmsCreate_sRGBProfile()); }
std::string Lab4Profile() { return ProfileBytes(cmsCreateLab4Profile(nullptr)); }
std::string XyzProfile() { return ProfileBytes(cmsCreateXYZProfile()); }

// A wide-gamut RGB space of gamma 1.8, so that sRGB data visibly changes.
std::string WideRgbProfile() {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return ProfileBytes(profile);
}

// A small CMYK output profile: a 5-point table from ink amounts to L*a*b*.
std::string CmykProfile() {
    return TableProfile(
        cmsSigOutputClass, cmsSigCmykData, cmsSigAToB0Tag, 5,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
            cmsCIELab lab;
            lab.L = 100.0 * (1 - k) * (1 - 0.3 * c - 0.5 * m - 0.1 * y);
            lab.a = 60.0 * (m - 0.7 * c);
            lab.b = 60.0 * (y - 0.4 * m - 0.3 * c);
            cmsFloat2LabEncodedV2(out, &lab);
            return 1;
        },
        nullptr);
}

std::string Pixels(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<char>(seed >> 16);
    }
    return bytes;
}

TiffEntry IccEntry(const std::string& profile) { return {kTagIcc, 7, static_cast<uint32_t>(profile.size()), profile}; }

struct IccSetup {
    std::string target;
    std::string sourceFile;
    int hdr = 1;
};

Outcome DecodeIcc(const std::string& bytes, CQORImg& image, const IccSetup& setup) {
    image.SetIccEnabled(1);
    image.SetIccTargetProfile(String(setup.target.c_str()));
    image.SetIccSourceProfile(String(setup.sourceFile.c_str()));
    image.SetHdrEnabled(setup.hdr);
    return DecodeWith<CTIFFDecoder>(bytes, image);
}

std::vector<BYTE> DecodePlain(const std::string& bytes) {
    CQORImg image;
    const Outcome outcome = DecodeWith<CTIFFDecoder>(bytes, image);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
    return RgbPixels(image);
}

// The red, green, blue levels of L*a*b* samples (8 or 16 bits, as a TIFF stores
// them: a* and b* signed) through a Lab profile into an RGB one, by LittleCMS's
// transform in floating point without optimisation.
std::vector<BYTE> ExactLabThrough(const std::string& labProfile, const std::string& rgbProfile,
                                  const std::string& samples, int bits = 8) {
    cmsHPROFILE lab = cmsOpenProfileFromMem(labProfile.data(), static_cast<cmsUInt32Number>(labProfile.size()));
    cmsHPROFILE rgb = cmsOpenProfileFromMem(rgbProfile.data(), static_cast<cmsUInt32Number>(rgbProfile.size()));
    cmsHTRANSFORM exact = cmsCreateTransform(lab, TYPE_Lab_DBL, rgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    std::vector<BYTE> out;
    const size_t step = 3 * static_cast<size_t>(bits / 8);
    for (size_t i = 0; exact != nullptr && i + step <= samples.size(); i += step) {
        cmsCIELab in;
        if (bits == 8) {
            in = {static_cast<BYTE>(samples[i]) * 100.0 / 255, double(static_cast<signed char>(samples[i + 1])),
                  double(static_cast<signed char>(samples[i + 2]))};
        } else {
            uint16_t v[3];
            std::memcpy(v, samples.data() + i, 6);
            in = {v[0] * 100.0 / 65535, static_cast<int16_t>(v[1]) / 256.0, static_cast<int16_t>(v[2]) / 256.0};
        }
        double values[3];
        cmsDoTransform(exact, &in, values, 1);
        for (double v : values) out.push_back(static_cast<BYTE>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
    }
    if (exact != nullptr) cmsDeleteTransform(exact);
    cmsCloseProfile(lab);
    cmsCloseProfile(rgb);
    return out;
}

// RGB (in strips of 3 rows, LZW), CMYK and CIE L*a*b* files with embedded
// profiles, converted to a wide-gamut RGB space, agree with tificc within 2;
// L*a*b* with LittleCMS's exact transform (below).
TEST(TiffIcc, EmbeddedProfilesConvertLikeTificc) {
    if (!HaveTool("tificc") || !HaveTool("tiffcp")) GTEST_SKIP() << "tificc or tiffcp is not installed";
    TempFolder folder;
    const std::string target = folder.File("wide.icc");
    WriteFile(target, WideRgbProfile());
    const uint32_t width = 37, height = 11;
    struct Case {
        const char* name;
        uint16_t samples, photometric;
        std::string profile;
        const char* tiffcp;
    } cases[] = {
        {"rgb", 3, 2, SrgbProfile(), "-c lzw -r 3"},
        {"cmyk", 4, 5, CmykProfile(), "-r 4"},
        {"lab", 3, 8, Lab4Profile(), "-r 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.profile.empty());
        const std::string made = folder.File(std::string(c.name) + "-made.tif");
        const std::string in = folder.File(std::string(c.name) + ".tif");
        const std::string out = folder.File(std::string(c.name) + "-tificc.tif");
        const std::string samples =
            Pixels(static_cast<size_t>(width) * height * c.samples, c.samples * 7u + c.photometric);
        WriteFile(made, SimpleTiff(width, height, 8, c.samples, c.photometric, 1, samples, {IccEntry(c.profile)}));
        ASSERT_TRUE(RunCommand(std::string("tiffcp ") + c.tiffcp + " " + made + " " + in + " 2>/dev/null"));
        ASSERT_TRUE(RunCommand("tificc -o" + target + " " + in + " " + out + " 2>/dev/null"));
        const std::vector<BYTE> expected = DecodePlain(ReadFile(out));

        CQORImg image;
        const Outcome outcome = DecodeIcc(ReadFile(in), image, {target});
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        ASSERT_EQ(image.GetBitsPerPixel(), 24);
        ASSERT_EQ(image.GetWidth(), static_cast<int>(width));
        ASSERT_EQ(image.GetHeight(), static_cast<int>(height));
        const std::vector<BYTE> got = RgbPixels(image);
        if (c.photometric == PHOTOMETRIC_CIELAB) {
            // L*a*b* goes through the profiles in floating point: within a level of
            // LittleCMS's unoptimised transform, where tificc's table over the 8-bit
            // cube is up to 14 levels off on 24 of these 407 random colours.
            EXPECT_LE(MaxDifference(got, ExactLabThrough(c.profile, WideRgbProfile(), samples)), 1);
        } else {
            EXPECT_LE(MaxDifference(got, expected), 2);
        }
        // The conversion did something: the file's own colours differ.
        if (c.photometric == 2) EXPECT_GT(MaxDifference(got, DecodePlain(ReadFile(in))), 2);
    }
}

// 16-bit L*a*b* through an embedded Lab profile goes from its 16-bit values:
// within a level of LittleCMS's exact transform of them (it was reduced to 8 bits,
// a* and b* to whole units, first).
TEST(TiffIcc, SixteenBitLabThroughAnEmbeddedLabProfileKeepsItsPrecision) {
    TempFolder folder;
    const std::string target = folder.File("wide.icc");
    WriteFile(target, WideRgbProfile());
    std::string samples;
    for (int L = 300; L < 65535; L += 2111)
        for (int a = -11000; a <= 11000; a += 1777)
            for (int b = -11000; b <= 11000; b += 1913)
                for (int v : {L, a, b}) samples += Le16(static_cast<uint16_t>(v));
    const uint32_t pixels = static_cast<uint32_t>(samples.size() / 6);
    CQORImg image;
    const Outcome outcome =
        DecodeIcc(SimpleTiff(pixels, 1, 16, 3, PHOTOMETRIC_CIELAB, 1, samples, {IccEntry(Lab4Profile())}), image, {target});
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_LE(MaxDifference(RgbPixels(image), ExactLabThrough(Lab4Profile(), WideRgbProfile(), samples, 16)), 1);
}

// The source profile comes from the image's setting when the file has none; an
// embedded one wins over it; with the switch off the profile is ignored.
TEST(TiffIcc, SourceProfileFileSettingAndSwitch) {
    TempFolder folder;
    const std::string target = folder.File("wide.icc"), srgb = folder.File("srgb.icc"), lab = folder.File("lab.icc");
    WriteFile(target, WideRgbProfile());
    WriteFile(srgb, SrgbProfile());
    WriteFile(lab, Lab4Profile());
    const std::string pixels = Pixels(20 * 6 * 3, 5);
    const std::string bare = SimpleTiff(20, 6, 8, 3, 2, 1, pixels);
    const std::string embedded = SimpleTiff(20, 6, 8, 3, 2, 1, pixels, {IccEntry(SrgbProfile())});

    CQORImg fromEmbedded, fromFile, embeddedWins, off;
    ASSERT_TRUE(DecodeIcc(embedded, fromEmbedded, {target}).Succeeded());
    ASSERT_TRUE(DecodeIcc(bare, fromFile, {target, srgb}).Succeeded());
    ASSERT_TRUE(DecodeIcc(embedded, embeddedWins, {target, lab}).Succeeded());
    EXPECT_EQ(RgbPixels(fromFile), RgbPixels(fromEmbedded));
    EXPECT_EQ(RgbPixels(embeddedWins), RgbPixels(fromEmbedded));
    EXPECT_NE(RgbPixels(fromEmbedded), DecodePlain(bare));

    off.SetIccTargetProfile(String(target.c_str()));
    ASSERT_TRUE(DecodeWith<CTIFFDecoder>(embedded, off).Succeeded());
    EXPECT_EQ(RgbPixels(off), DecodePlain(bare));
    // An sRGB destination leaves sRGB data (nearly) as it is.
    CQORImg same;
    ASSERT_TRUE(DecodeIcc(embedded, same, {srgb}).Succeeded());
    EXPECT_LE(MaxDifference(RgbPixels(same), DecodePlain(bare)), 1);
}

// A row claimed 40 million pixels wide over six bytes of samples: the L*a*b*
// conversions that work a row's pixels through a buffer (a white point other than
// D50, an XYZ-space profile) find the data missing without a buffer of that row.
TEST(TiffIcc, LabConversionsOfAClaimedHugeRowStayCheap) {
    TempFolder folder;
    const std::string target = folder.File("srgb.icc");
    WriteFile(target, SrgbProfile());
    const std::string samples("\x80\x00\x00\x80\x00\x00", 6);
    const struct {
        const char* name;
        std::string file;
        bool managed;
    } cases[] = {
        {"D65 white point", SimpleTiff(40000000, 1, 8, 3, PHOTOMETRIC_CIELAB, 1, samples, {WhitePointTag(0.3127, 0.3290)}),
         false},
        {"XYZ profile", SimpleTiff(40000000, 1, 8, 3, PHOTOMETRIC_CIELAB, 1, samples, {IccEntry(XyzProfile())}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Testing::ChildCost cost = Testing::CostInChildWithin(
            [&](Testing::ChildReport& report) {
                CQORImg image;
                const Outcome outcome =
                    c.managed ? DecodeIcc(c.file, image, {target}) : DecodeWith<CTIFFDecoder>(c.file, image);
                report.code = outcome.Succeeded() ? 1 : 0;
                report.SetText(outcome.text);
            },
            1.0, 100, std::chrono::seconds(60));
        ASSERT_TRUE(cost.finished) << cost.Describe();
        EXPECT_CHEAP(cost, 1.0, 100);
        EXPECT_EQ(cost.report.code, 0) << cost.Describe();
    }
}

// L*a*b* data with an XYZ-space profile goes through the D50 L*a*b*-to-XYZ step and
// lands where an exact (unoptimised, double) L*a*b*-to-sRGB transform puts it.
TEST(TiffIcc, LabDataThroughAnXyzProfile) {
    TempFolder folder;
    const std::string target = folder.File("srgb.icc");
    WriteFile(target, SrgbProfile());
    // Moderate, not too dark colours: outside the visible ones (a negative X or Z)
    // XYZ has no encoding.
    std::string pixels = Pixels(16 * 8 * 3, 9);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = static_cast<char>(80 + static_cast<BYTE>(pixels[i]) % 170);
        pixels[i + 1] = static_cast<char>(static_cast<signed char>(pixels[i + 1]) / 4);
        pixels[i + 2] = static_cast<char>(static_cast<signed char>(pixels[i + 2]) / 4);
    }
    CQORImg viaXyz;
    const Outcome outcome = DecodeIcc(SimpleTiff(16, 8, 8, 3, 8, 1, pixels, {IccEntry(XyzProfile())}), viaXyz, {target});
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;

    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM exact = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(exact, nullptr);
    std::vector<BYTE> expected;
    for (size_t i = 0; i < pixels.size(); i += 3) {
        const cmsCIELab in = {static_cast<BYTE>(pixels[i]) * 100.0 / 255.0, static_cast<double>(static_cast<signed char>(pixels[i + 1])),
                              static_cast<double>(static_cast<signed char>(pixels[i + 2]))};
        double rgb[3];
        cmsDoTransform(exact, &in, rgb, 1);
        for (double v : rgb) expected.push_back(static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255 + 0.5));
    }
    cmsDeleteTransform(exact);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    EXPECT_LE(MaxDifference(RgbPixels(viaXyz), expected), 2);
}

// Data and profiles that do not go together, and samples the sample reader cannot
// read as colour levels, are refused with their messages (code 0, no decoder
// prefix), never loaded unconverted.
TEST(TiffIcc, RefusalsTable) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc"), cmyk = folder.File("cmyk.icc");
    WriteFile(srgb, SrgbProfile());
    WriteFile(cmyk, CmykProfile());
    const std::string rgbPixels = Pixels(8 * 4 * 3, 3);
    const std::string embeddedSrgb = SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(SrgbProfile())});
    const std::string missing = folder.File("missing.icc");
    struct Case {
        const char* name;
        std::string file;
        IccSetup setup;
        std::string text;
    } cases[] = {
        {"L*a*b* of 12 bits", SimpleTiff(8, 4, 12, 3, 8, 1, Pixels(8 * 4 * 9 / 2, 1)), {srgb},
         "Unsupported ICC Color Profile TIFF samples: photometric 8, 3 samples of 12 bits cannot be read as colour levels!"},
        // The caller's source profile of other colours names both.
        {"RGB data, CMYK source profile", SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels), {srgb, cmyk},
         "Source image dataformat and ICC Profile do not match: the source profile '" + cmyk +
             "' describes 'CMYK' colours, the picture's are 'RGB'!"},
        {"grey data, RGB source profile", SimpleTiff(8, 4, 8, 1, 1, 1, Pixels(8 * 4, 1)), {srgb, srgb},
         "Source image dataformat and ICC Profile do not match: the source profile '" + srgb +
             "' describes 'RGB' colours, the picture's are 'GRAY'!"},
        {"16-bit CMYK data, RGB source profile", SimpleTiff(8, 4, 16, 4, 5, 1, Pixels(8 * 4 * 8, 2)), {srgb, srgb},
         "Source image dataformat and ICC Profile do not match: the source profile '" + srgb +
             "' describes 'RGB' colours, the picture's are 'CMYK'!"},
        {"palette, CMYK source profile",
         SimpleTiff(8, 4, 8, 1, 3, 1, Pixels(8 * 4, 1), {TiffShorts(320, std::vector<uint16_t>(768, 0x8000))}),
         {srgb, cmyk},
         "Source image dataformat and ICC Profile do not match: the source profile '" + cmyk +
             "' describes 'CMYK' colours, the picture's are 'RGB'!"},
        // An embedded profile of other colours is left out; the caller's is then
        // the source, and must fit as well.
        {"RGB data, embedded CMYK and CMYK source profiles",
         SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(CmykProfile())}), {srgb, cmyk},
         "Source image dataformat and ICC Profile do not match: the source profile '" + cmyk +
             "' describes 'CMYK' colours, the picture's are 'RGB'!"},
        {"CMYK destination", embeddedSrgb, {cmyk},
         "Invalid ICC Profile: the target profile '" + cmyk + "' describes 'CMYK' colours, RGB expected!"},
        {"missing source file", SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels), {srgb, missing},
         "Invalid ICC Profile: the source profile '" + missing + "' does not exist!"},
        {"missing destination file", embeddedSrgb, {missing},
         "Invalid ICC Profile: the target profile '" + missing + "' does not exist!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        const Outcome outcome = DecodeIcc(c.file, image, c.setup);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.text, c.text);
    }
}

// A file whose embedded profile describes other colours than its samples loads
// under the colour management as the plain load does, with the plain load's
// warning that the profile was left out and one that says why the picture was not
// converted, naming both colour spaces; a source profile of the caller that fits
// then converts it. Before, each was refused with "Source image dataformat and
// ICC Profile do not match!", which named neither.
TEST(TiffIcc, AnEmbeddedProfileOfOtherColoursLoadsAsThePlainLoad) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc"), wide = folder.File("wide.icc"), grey = folder.File("grey.icc");
    WriteFile(srgb, SrgbProfile());
    WriteFile(wide, WideRgbProfile());
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    WriteFile(grey, ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve)));
    cmsFreeToneCurve(curve);
    const std::string rgbPixels = Pixels(8 * 4 * 3, 3);
    const std::vector<uint16_t> palette(768, 0x8000);
    struct Case {
        const char* name;
        std::string file;
        std::string profileSpace, samplesSpace;  // as the warnings name them
        std::string fittingSource;               // a source profile of the samples' colours
    } cases[] = {
        {"RGB data, CMYK profile", SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(CmykProfile())}), "CMYK", "RGB", srgb},
        {"RGB data, Lab profile", SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(Lab4Profile())}), "Lab", "RGB", srgb},
        {"grey data, RGB profile", SimpleTiff(8, 4, 8, 1, 1, 1, Pixels(8 * 4, 1), {IccEntry(SrgbProfile())}), "RGB",
         "GRAY", grey},
        {"16-bit grey data, RGB profile", SimpleTiff(8, 4, 16, 1, 1, 1, Pixels(8 * 4 * 2, 1), {IccEntry(SrgbProfile())}),
         "RGB", "GRAY", grey},
        {"palette, CMYK profile",
         SimpleTiff(8, 4, 8, 1, 3, 1, Pixels(8 * 4, 1), {TiffShorts(320, palette), IccEntry(CmykProfile())}), "CMYK",
         "RGB", srgb},
        {"CMYK data, RGB profile", SimpleTiff(8, 4, 8, 4, 5, 1, Pixels(8 * 4 * 4, 2), {IccEntry(SrgbProfile())}), "RGB",
         "CMYK", ""},
        {"16-bit CMYK data, RGB profile", SimpleTiff(8, 4, 16, 4, 5, 1, Pixels(8 * 4 * 8, 2), {IccEntry(SrgbProfile())}),
         "RGB", "CMYK", ""},
    };
    auto warnings = [](CQORImg& image) {
        std::vector<std::string> texts;
        for (int i = 0; image.GetProperties().Contains(("WARNING" + std::to_string(i)).c_str()); ++i)
            texts.push_back(image.GetProperties().Get(("WARNING" + std::to_string(i)).c_str()).AsString());
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg plain;
        ASSERT_TRUE(DecodeWith<CTIFFDecoder>(c.file, plain).Succeeded());
        CQORImg managed;
        const Outcome outcome = DecodeIcc(c.file, managed, {wide});
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_FALSE(managed.GetProperties().Contains("ICCCONVERTED"));
        EXPECT_FALSE(managed.GetProperties().Contains("ICCPROFILE"));
        ASSERT_EQ(managed.GetBitsPerPixel(), plain.GetBitsPerPixel());
        for (int y = 0; y < plain.GetHeight(); ++y)
            EXPECT_EQ(std::memcmp(managed.GetLine(y), plain.GetLine(y), static_cast<size_t>(plain.GetWidthBytes())), 0) << y;
        std::vector<std::string> expected = {"Warning in ICC conversion: the picture was not converted into the target "
                                             "profile: its embedded ICC profile describes '" + c.profileSpace +
                                             "' colours, its samples are '" + c.samplesSpace +
                                             "' and IccSourceProfile names none; colours shown as stored;\n"};
        for (const std::string& text : warnings(plain)) expected.push_back(text);
        ASSERT_GE(expected.size(), 2u);  // the plain load's: the profile left out
        EXPECT_EQ(warnings(managed), expected);
        if (c.fittingSource.empty()) continue;
        CQORImg converted;
        const Outcome throughSource = DecodeIcc(c.file, converted, {wide, c.fittingSource});
        ASSERT_TRUE(throughSource.Succeeded()) << throughSource.text;
        EXPECT_TRUE(converted.GetProperties().Contains("ICCCONVERTED"));
    }
}

// The target is checked before any picture is read, for every picture, and a
// refusal names the one profile at fault and why, on one line; a picture the
// conversion cannot take (no profile of its own, none named) loads as stored with
// a warning that says so.
TEST(TiffIcc, EveryLoadSaysWhatTheColourManagementDid) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc"), cmyk = folder.File("cmyk.icc"), wide = folder.File("wide.icc");
    const std::string cut = folder.File("cut.icc"), empty = folder.File("empty.icc");
    WriteFile(srgb, SrgbProfile());
    WriteFile(cmyk, CmykProfile());
    WriteFile(wide, WideRgbProfile());
    const std::string whole = WideRgbProfile();
    WriteFile(cut, whole.substr(0, whole.size() / 2));
    WriteFile(empty, "");
    const std::string missing = folder.File("missing.icc");
    const std::string rgbPixels = Pixels(8 * 4 * 3, 3);
    const std::string rgb = SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels);
    const std::string grey = SimpleTiff(8, 4, 8, 1, 1, 1, Pixels(8 * 4, 1));
    const std::string inks = SimpleTiff(8, 4, 8, 4, 5, 1, Pixels(8 * 4 * 4, 2));
    const std::string tagged = SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(SrgbProfile())});
    const std::string srgbProfile = SrgbProfile();
    const std::string cutEmbedded =
        SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(srgbProfile.substr(0, srgbProfile.size() / 2))});
    const std::string notConverted =
        "Warning in ICC conversion: the picture was not converted into the target profile: it carries no ICC profile "
        "and IccSourceProfile names none; colours shown as stored;\n";
    const std::string cutText = "is cut short (" + std::to_string(whole.size() / 2) + " of the " +
                                std::to_string(whole.size()) + " bytes it states)!";
    struct Case {
        const char* name;
        std::string file;
        std::string target;
        std::string text;     // the refusal, "" for a picture
        std::string warning;  // WARNING0 of a picture, "" for none
        bool converted;
    } cases[] = {
        {"untagged RGB", rgb, wide, "", notConverted, false},
        {"untagged grey", grey, wide, "", notConverted, false},
        {"untagged CMYK", inks, wide, "", notConverted, false},
        {"tagged RGB", tagged, wide, "", "", true},
        {"untagged RGB, missing target", rgb, missing,
         "Invalid ICC Profile: the target profile '" + missing + "' does not exist!", "", false},
        {"untagged RGB, CMYK target", rgb, cmyk,
         "Invalid ICC Profile: the target profile '" + cmyk + "' describes 'CMYK' colours, RGB expected!", "", false},
        {"tagged RGB, CMYK target", tagged, cmyk,
         "Invalid ICC Profile: the target profile '" + cmyk + "' describes 'CMYK' colours, RGB expected!", "", false},
        {"tagged RGB, target cut short", tagged, cut, "Invalid ICC Profile: the target profile '" + cut + "' " + cutText,
         "", false},
        {"untagged grey, empty target", grey, empty, "Invalid ICC Profile: the target profile '" + empty + "' is empty!",
         "", false},
        {"embedded profile cut short", cutEmbedded, wide,
         "Invalid ICC Profile: the embedded ICC profile is cut short (" + std::to_string(srgbProfile.size() / 2) +
             " of the " + std::to_string(srgbProfile.size()) + " bytes it states)!",
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        const Outcome outcome = DecodeIcc(c.file, image, {c.target});
        EXPECT_EQ(outcome.text, c.text);
        if (!c.text.empty()) {
            EXPECT_EQ(c.text.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(image.GetProperties().Contains("ICCCONVERTED"), c.converted ? 1 : 0);
        const bool warned = image.GetProperties().Contains("WARNING0");
        EXPECT_EQ(warned ? image.GetProperties().Get("WARNING0").AsString() : "", c.warning);
        if (!c.converted) EXPECT_EQ(RgbPixels(image), DecodePlain(c.file));
    }
}

// What the sample reader does not read but holds grey or RGB colours is converted
// as those colours are: a palette's entries, the levels of a 4-bit grey picture,
// YCbCr JPEG data once libtiff has made it RGB and an old-style JPEG stream once
// the JPEG decoder has read it give the pixels of the same colours stored as
// 8-bit grey or RGB strips under the same profile, marked converted.
TEST(TiffIcc, PalettesLowBitGreyYcbcrAndOldJpegAreConvertedAsTheirColours) {
    if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
    TempFolder folder;
    const std::string wide = folder.File("wide.icc");
    WriteFile(wide, WideRgbProfile());
    // A grey of gamma 2.6, so that its levels visibly change in the gamma-1.8 target.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.6);
    const std::string grey = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), curve)), srgb = SrgbProfile();
    cmsFreeToneCurve(curve);
    const uint32_t width = 16, height = 6;
    // A palette of 256 colours and pixels that use them all.
    std::string indexes, rgb;
    std::vector<uint16_t> map(768);
    const std::string colours = Pixels(768, 21);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) map[static_cast<size_t>(c * 256 + i)] = static_cast<uint16_t>(static_cast<BYTE>(colours[static_cast<size_t>(3 * i + c)]) * 257);
    for (uint32_t i = 0; i < width * height; ++i) {
        const int index = static_cast<int>((i * 37) % 256);
        indexes += static_cast<char>(index);
        rgb += colours.substr(static_cast<size_t>(3 * index), 3);
    }
    // 4-bit grey, two pixels a byte, and its levels at 8 bits.
    std::string nibbles, levels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; x += 2) {
            const int a = static_cast<int>((x + y * 3) % 16), b = static_cast<int>((x + 1 + y * 5) % 16);
            nibbles += static_cast<char>(a << 4 | b);
            levels += {static_cast<char>(a * 17), static_cast<char>(b * 17)};
        }
    // YCbCr JPEG strips made by tiffcp from RGB ones; the plain load gives their colours.
    const std::string rgbFile = folder.File("rgb.tif"), ycbcrFile = folder.File("ycbcr.tif");
    WriteFile(rgbFile, SimpleTiff(width, height, 8, 3, 2, 1, Pixels(width * height * 3, 22), {IccEntry(srgb)}));
    ASSERT_TRUE(RunCommand("tiffcp -c jpeg:r " + rgbFile + " " + ycbcrFile + " 2>/dev/null"));
    const std::string ycbcr = ReadFile(ycbcrFile);
    // Old-style JPEG: a JPEG stream the JPEG decoder reads.
    CQORImg photo;
    FillFromMap(photo, PhotoLike(width, height, 9));
    RegisterBuiltInCodecs();
    const std::string jpeg = SaveBytes(photo, qorImgFormatJpeg);
    const std::string oldJpeg = SimpleTiff(width, height, 8, 3, 6, 6, jpeg,
                                           {TiffLong(513, 8), TiffLong(514, static_cast<uint32_t>(jpeg.size())), IccEntry(srgb)});
    // The colours the plain load gives, as RGB strips under the same profile.
    const auto asStrips = [&](const std::string& file) {
        const std::vector<BYTE> colours = DecodePlain(file);
        EXPECT_EQ(colours.size(), size_t{width} * height * 3);
        return SimpleTiff(width, height, 8, 3, 2, 1, std::string(colours.begin(), colours.end()), {IccEntry(srgb)});
    };
    struct Case {
        const char* name;
        std::string file, sameColours;
    } cases[] = {
        {"palette", SimpleTiff(width, height, 8, 1, 3, 1, indexes, {TiffShorts(320, map), IccEntry(srgb)}),
         SimpleTiff(width, height, 8, 3, 2, 1, rgb, {IccEntry(srgb)})},
        {"4-bit grey", SimpleTiff(width, height, 4, 1, 1, 1, nibbles, {IccEntry(grey)}),
         SimpleTiff(width, height, 8, 1, 1, 1, levels, {IccEntry(grey)})},
        {"YCbCr", ycbcr, asStrips(ycbcr)},
        {"old-style JPEG", oldJpeg, asStrips(oldJpeg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg converted, reference;
        const Outcome outcome = DecodeIcc(c.file, converted, {wide});
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        ASSERT_TRUE(DecodeIcc(c.sameColours, reference, {wide}).Succeeded());
        EXPECT_EQ(converted.GetProperties().Contains("ICCCONVERTED"), 1);
        EXPECT_EQ(RgbPixels(converted), RgbPixels(reference));
        EXPECT_GT(MaxDifference(RgbPixels(converted), DecodePlain(c.file)), 2);
    }
}

// A picture stored turned or mirrored goes through its profile as stored and is
// then turned upright, as every other reader does: the same size and pixels as
// the plain decode (sRGB to sRGB changes a level at most).
TEST(TiffIcc, EveryOrientationIsConvertedAndTurned) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc");
    WriteFile(srgb, SrgbProfile());
    const std::string rgbPixels = Pixels(8 * 4 * 3, 7);
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::string file =
            SimpleTiff(8, 4, 8, 3, 2, 1, rgbPixels, {IccEntry(SrgbProfile()), TiffShort(274, orientation)});
        CQORImg converted, plain;
        const Outcome outcome = DecodeIcc(file, converted, {srgb});
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        ASSERT_TRUE(DecodeWith<CTIFFDecoder>(file, plain).Succeeded());
        EXPECT_EQ(converted.GetWidth(), orientation >= 5 ? 4 : 8);
        EXPECT_EQ(converted.GetWidth(), plain.GetWidth());
        EXPECT_EQ(converted.GetHeight(), plain.GetHeight());
        const std::vector<BYTE> ours = RgbPixels(converted), reference = RgbPixels(plain);
        ASSERT_EQ(ours.size(), reference.size());
        for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], reference[i], 2) << i;
    }
}

// A tiled directory goes the sample reader's road as strips do: the very pixels
// of its strips, converted.
TEST(TiffIcc, TilesAreConvertedAsStrips) {
    if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp is not installed";
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc"), wide = folder.File("wide.icc");
    const std::string strips = folder.File("s.tif"), tiles = folder.File("t.tif");
    WriteFile(srgb, SrgbProfile());
    WriteFile(wide, WideRgbProfile());
    WriteFile(strips, SimpleTiff(40, 20, 8, 3, 2, 1, Pixels(40 * 20 * 3, 4), {IccEntry(SrgbProfile())}));
    ASSERT_TRUE(RunCommand("tiffcp -t -w 16 -l 16 " + strips + " " + tiles + " 2>/dev/null"));
    CQORImg fromTiles, fromStrips;
    const Outcome outcome = DecodeIcc(ReadFile(tiles), fromTiles, {wide});
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    ASSERT_TRUE(DecodeIcc(ReadFile(strips), fromStrips, {wide}).Succeeded());
    EXPECT_EQ(fromTiles.GetProperties().Contains("ICCCONVERTED"), 1);
    EXPECT_EQ(RgbPixels(fromTiles), RgbPixels(fromStrips));
    EXPECT_GT(MaxDifference(RgbPixels(fromTiles), DecodePlain(ReadFile(strips))), 2);
}

// Damaged or truncated embedded profiles give the profile error (or, where what
// is left still makes a profile, a picture), quickly and without a crash.
TEST(TiffIcc, DamagedEmbeddedProfiles) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc");
    const std::string good = SrgbProfile();
    WriteFile(srgb, good);
    ASSERT_GT(good.size(), 300u);
    const auto patched = [&](size_t offset, const std::string& bytes) {
        std::string p = good;
        p.replace(offset, bytes.size(), bytes);
        return p;
    };
    const auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    struct Case {
        const char* name;
        std::string profile;
        bool mustFail;
    } cases[] = {
        {"4 bytes", good.substr(0, 4), true},
        {"header only", good.substr(0, 128), true},
        {"header and part of the tag table", good.substr(0, 140), true},
        {"half", good.substr(0, good.size() / 2), true},
        {"last byte missing", good.substr(0, good.size() - 1), false},
        {"garbage", Pixels(400, 77), true},
        {"size field huge", patched(0, be32(0x7FFFFFF0)), false},
        {"tag count huge", patched(128, be32(0x0FFFFFFF)), true},
        {"tag offsets beyond the end", patched(128 + 4 + 4, be32(0xFFFFFF00)), false},
        {"tag sizes huge", patched(128 + 4 + 8, be32(0xFFFFFF00)), false},
        {"colour space unknown", patched(16, "ZZZZ"), true},
    };
    const std::string pixels = Pixels(9 * 5 * 3, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child process, held to the bound of a small hostile file.
        const ChildDecode decode = DecodeInChild([&](CQORImg& image) {
            return DecodeIcc(SimpleTiff(9, 5, 8, 3, 2, 1, pixels, {IccEntry(c.profile)}), image, {srgb});
        });
        EXPECT_DECODE_CHEAP(decode);
        const Outcome& outcome = decode.outcome;
        if (c.mustFail || !outcome.Succeeded()) {
            EXPECT_EQ(outcome.code, 0);
            EXPECT_TRUE(outcome.text.rfind("Invalid ICC Profile: the embedded ICC profile ", 0) == 0 ||
                        outcome.text.rfind("Source image dataformat and ICC Profile do not match: the embedded ICC "
                                           "profile describes '",
                                           0) == 0)
                << outcome.text;
        }
    }
}

// A strip that cannot be decoded refuses the picture as the plain load of the
// same samples does: no part-black picture passes for a converted one.
TEST(TiffIcc, ADamagedLaterStripIsRefusedAsWithoutTheProfile) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc");
    WriteFile(srgb, SrgbProfile());
    const std::string pixels = Pixels(6 * 4 * 3, 6);
    // Two strips of two rows; the second one's offset points far beyond the file.
    const std::string file =
        TiffFile({TiffLong(256, 6), TiffLong(257, 4), TiffShorts(258, {8, 8, 8}), TiffShort(259, 1), TiffShort(262, 2),
                  TiffLongs(273, {8, 0x7FFFFF00}), TiffShort(277, 3), TiffLong(278, 2), TiffLongs(279, {36, 36}),
                  IccEntry(SrgbProfile())},
                 pixels);
    CQORImg image, plain;
    const Outcome outcome = DecodeIcc(file, image, {srgb});
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(outcome.text, "Decoder error: Error reading scanline!");
    EXPECT_FALSE(DecodeWith<CTIFFDecoder>(file, plain).Succeeded());
}

}  // namespace
}  // namespace QOR::CodecTest

namespace QOR::CodecTest {
namespace {

// A flat picture of side x side pixels in one deflated strip: a few kilobytes.
std::string FlatTiff(uint32_t side, uint16_t bits, uint16_t samples, uint16_t photometric, const std::string& profile) {
    const std::string pixels(static_cast<size_t>(side) * side * samples * bits / 8, '\x50');
    uLongf size = compressBound(pixels.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(pixels.data()),
              pixels.size(), 9);
    packed.resize(size);
    std::vector<TiffEntry> entries;
    if (!profile.empty()) entries.push_back(IccEntry(profile));
    return SimpleTiff(side, side, bits, samples, photometric, 8, packed, entries);
}

// Every road that builds a colour transform (the ICC road's embedded, source-file
// and target profiles for RGB, CIE L*a*b* through a Lab or an XYZ profile, CMYK
// of 8 and 16 bits; the sRGB conversion of RGB and of 8- and 16-bit CMYK), with
// profiles whose processing-element pipelines ask much work for each colour (past
// the bound, and within it), on a flat 600 x 600 picture of a few kilobytes: the
// load keeps within a second and 100 MB, converted or refused with its message.
// LittleCMS runs a pipeline over a grid of colours, not over the pixels (L*a*b*
// through an XYZ profile included), so no road pays a pipeline's work for each
// pixel.
TEST(TiffIcc, HostileProfilesCostLittleOnEveryRoad) {
    TempFolder folder;
    const std::string srgb = folder.File("srgb.icc"), hostile = folder.File("hostile.icc");
    WriteFile(srgb, SrgbProfile());
    const struct {
        const char* name;
        uint32_t elements;
        int gridPoints, segments;
    } profiles[] = {
        {"3,000 tables", 3000, 2, 0},
        {"45 tables", 45, 2, 0},
        {"100 sets of curves", 100, 2, 100},
        {"14 sets of curves of 4 segments", 14, 2, 4},
    };
    enum Use { kEmbedded, kSourceFile, kTarget, kToSrgb };
    const struct {
        const char* name;
        const char* space;
        uint16_t bits, samples, photometric;
        Use use;
    } roads[] = {
        {"RGB, embedded", "RGB ", 8, 3, 2, kEmbedded},
        {"RGB, source file", "RGB ", 8, 3, 2, kSourceFile},
        {"RGB, target", "RGB ", 8, 3, 2, kTarget},
        {"Lab, Lab profile", "Lab ", 8, 3, 8, kEmbedded},
        {"Lab, XYZ profile", "XYZ ", 8, 3, 8, kEmbedded},
        {"CMYK, embedded", "CMYK", 8, 4, 5, kEmbedded},
        {"16-bit CMYK, embedded", "CMYK", 16, 4, 5, kEmbedded},
        {"16-bit CMYK, source file", "CMYK", 16, 4, 5, kSourceFile},
        {"RGB to sRGB", "RGB ", 8, 3, 2, kToSrgb},
        {"CMYK to sRGB", "CMYK", 8, 4, 5, kToSrgb},
        {"16-bit CMYK to sRGB", "CMYK", 16, 4, 5, kToSrgb},
    };
    for (const auto& road : roads) {
        for (const auto& p : profiles) {
            SCOPED_TRACE(std::string(road.name) + ", " + p.name);
            const std::string profile =
                MpetProfile(p.elements, p.gridPoints, p.segments, road.use == kTarget ? "RGB " : road.space);
            WriteFile(hostile, profile);
            const std::string embedded = road.use == kEmbedded || road.use == kToSrgb ? profile
                                         : road.use == kTarget                      ? SrgbProfile()
                                                                                    : std::string();
            const std::string file = FlatTiff(600, road.bits, road.samples, road.photometric, embedded);
            ASSERT_LT(file.size(), 40000u);
            const Testing::ChildCost cost = Testing::CostInChildWithin(
                [&](Testing::ChildReport& report) {
                    CQORImg image;
                    Outcome outcome;
                    if (road.use == kToSrgb) {
                        image.SetSrgbConversion(1);
                        outcome = DecodeWith<CTIFFDecoder>(file, image);
                    } else {
                        outcome = DecodeIcc(file, image,
                                            {road.use == kTarget ? hostile : srgb, road.use == kSourceFile ? hostile : ""});
                    }
                    report.code = outcome.Succeeded() ? 1 : 0;
                    report.SetText(outcome.text);
                },
                1.0, 100, std::chrono::seconds(30));
            EXPECT_CHEAP(cost, 1.0, 100);
            if (cost.report.code == 0)
                EXPECT_EQ(std::string(cost.report.text).rfind("Invalid ICC Profile:", 0), 0u) << cost.Describe();
        }
    }
}

}  // namespace
}  // namespace QOR::CodecTest
