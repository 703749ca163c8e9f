// CIE L*a*b* TIFFs of every white point against the CIE formulas computed here in
// double precision (L*a*b* to XYZ under the file's white, Bradford to sRGB's D65,
// the sRGB matrix and curve), through the plain, the sRGB and the colour-managed
// load; and what a white other than D50 costs beside D50, each load a whole
// process of its own.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/icc_test_support.h"
#include "codecs/tests/tiff_test_support.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using namespace QOR::CodecTest;
using namespace QOR::Testing;

namespace {

struct Matrix {
    double m[3][3];
    Matrix operator*(const Matrix& o) const {
        Matrix r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
        return r;
    }
    void Apply(const double in[3], double out[3]) const {
        for (int i = 0; i < 3; ++i) out[i] = m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2];
    }
    Matrix Inverse() const {
        const auto& a = m;
        const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        Matrix r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                r.m[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
            }
        return r;
    }
};

// XYZ (Y = 1) of chromaticity x, y.
void WhiteOf(double x, double y, double xyz[3]) {
    xyz[0] = x / y;
    xyz[1] = 1;
    xyz[2] = (1 - x - y) / y;
}

// Bradford's adaptation from white 'from' to white 'to'.
Matrix Bradford(const double from[3], const double to[3]) {
    const Matrix cone = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    double a[3], b[3];
    cone.Apply(from, a);
    cone.Apply(to, b);
    const Matrix scale = {{{b[0] / a[0], 0, 0}, {0, b[1] / a[1], 0}, {0, 0, b[2] / a[2]}}};
    return cone.Inverse() * scale * cone;
}

// IEC 61966-2-1: XYZ under D65 to linear sRGB, and its curve.
const Matrix kXyzToSrgb = {{{3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560},
                            {0.0556434, -0.2040259, 1.0572252}}};
double Encode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}
double Decode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

constexpr double kD65x = 0.3127, kD65y = 0.3290;

// A white point as a file states it; x 0 for none (D50 to the reader).
struct White {
    const char* name;
    double x, y;
};
const White kWhites[] = {{"untagged (D50)", 0, 0},
                         {"tagged D50", 0.3457, 0.3585},
                         {"tagged D65", kD65x, kD65y},
                         {"tagged A", 0.4476, 0.4074}};

// The L*a*b* samples (of 8 or 16 bits, a* and b* signed) of sRGB pixels under
// white, by the CIE formulas: colours inside sRGB as a file of that white holds
// them. At 16 bits each pixel's colour is moved up by a fraction of a level (a
// different one for each pixel), so that the samples hold what 8 bits do not.
std::string LabSamples(const std::vector<BYTE>& rgb, const White& white, int bits = 8) {
    double w[3], d65[3];
    WhiteOf(white.x != 0 ? white.x : 0.3457, white.x != 0 ? white.y : 0.3585, w);
    WhiteOf(kD65x, kD65y, d65);
    const Matrix toXyz = Bradford(d65, w) * kXyzToSrgb.Inverse();
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    std::string samples;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const double fraction = bits == 16 ? static_cast<double>((i * 7919) % 1000) / 1000 : 0;
        double linear[3];
        for (int c = 0; c < 3; ++c) linear[c] = Decode(std::min(255.0, rgb[i + c] + fraction) / 255.0);
        double xyz[3];
        toXyz.Apply(linear, xyz);
        const double fx = f(xyz[0] / w[0]), fy = f(xyz[1] / w[1]), fz = f(xyz[2] / w[2]);
        const double L = 116 * fy - 16, a = 500 * (fx - fy), b = 200 * (fy - fz);
        if (bits == 16) {
            samples += Le16(static_cast<uint16_t>(std::lround(std::clamp(L * 65535 / 100, 0.0, 65535.0))));
            for (double chroma : {a, b})
                samples += Le16(static_cast<uint16_t>(std::lround(std::clamp(chroma * 256, -32768.0, 32767.0))));
            continue;
        }
        samples += static_cast<char>(std::lround(std::clamp(L * 255 / 100, 0.0, 255.0)));
        samples += static_cast<char>(static_cast<signed char>(std::lround(std::clamp(a, -128.0, 127.0))));
        samples += static_cast<char>(static_cast<signed char>(std::lround(std::clamp(b, -128.0, 127.0))));
    }
    return samples;
}

// L*, a*, b* of pixel i of samples of 8 or 16 bits a sample, as a TIFF stores them
// (16 bits little-endian: L* 0 to 65535, a* and b* signed in 256ths).
void LabOf(const std::string& samples, int bits, size_t i, double lab[3]) {
    if (bits == 8) {
        lab[0] = static_cast<BYTE>(samples[3 * i]) * 100.0 / 255;
        lab[1] = static_cast<signed char>(samples[3 * i + 1]);
        lab[2] = static_cast<signed char>(samples[3 * i + 2]);
        return;
    }
    uint16_t v[3];
    std::memcpy(v, samples.data() + 6 * i, 6);
    lab[0] = v[0] * 100.0 / 65535;
    lab[1] = static_cast<int16_t>(v[1]) / 256.0;
    lab[2] = static_cast<int16_t>(v[2]) / 256.0;
}

// The sRGB pixels of L*a*b* samples (8 or 16 bits) under white, by the CIE formulas.
std::vector<BYTE> CieReference(const std::string& samples, const White& white, int bits = 8) {
    double w[3], d65[3];
    WhiteOf(white.x != 0 ? white.x : 0.3457, white.x != 0 ? white.y : 0.3585, w);
    WhiteOf(kD65x, kD65y, d65);
    const Matrix toSrgb = kXyzToSrgb * Bradford(w, d65);
    auto finv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    std::vector<BYTE> rgb;
    for (size_t i = 0; i < samples.size() / (3 * static_cast<size_t>(bits / 8)); ++i) {
        double lab[3];
        LabOf(samples, bits, i, lab);
        const double fy = (lab[0] + 16) / 116;
        const double xyz[3] = {w[0] * finv(fy + lab[1] / 500), w[1] * finv(fy), w[2] * finv(fy - lab[2] / 200)};
        double linear[3];
        toSrgb.Apply(xyz, linear);
        for (double v : linear) rgb.push_back(static_cast<BYTE>(std::lround(Encode(v) * 255)));
    }
    return rgb;
}


// The file through the plain, the sRGB and the colour-managed load (into sRGB, the
// profile file srgbFile) comes out within a level of expected.
void ExpectEveryRoadWithinALevel(const std::string& file, const std::vector<BYTE>& expected, const std::string& srgbFile) {
    const char* const roads[] = {"plain", "sRGB", "colour-managed"};
    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(roads[road]);
        CQORImg image;
        ASSERT_EQ(LoadByRoad(image, file, road, srgbFile), "");
        const std::vector<BYTE> ours = RgbPixels(image);
        ASSERT_EQ(ours.size(), expected.size());
        int off = 0;
        for (size_t i = 0; i < ours.size(); i += 3)
            off += std::max({std::abs(ours[i] - expected[i]), std::abs(ours[i + 1] - expected[i + 1]),
                             std::abs(ours[i + 2] - expected[i + 2])}) > 1
                       ? 1
                       : 0;
        EXPECT_LE(MaxDifference(ours, expected), 1) << off << " of " << ours.size() / 3 << " pixels more than a level off";
    }
}

std::string LabTiff(int width, int height, const std::string& samples, const White& white, int bits = 8) {
    std::vector<TiffEntry> more;
    if (white.x != 0) more.push_back(WhitePointTag(white.x, white.y));
    return SimpleTiff(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint16_t>(bits), 3,
                      PHOTOMETRIC_CIELAB, 1, samples, more);
}


// Every 8-bit colour of a coarse grid through the cube: the darks and the
// saturated ones a table over L*a*b* moves most.
std::vector<BYTE> ColourGrid() {
    std::vector<BYTE> rgb;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) rgb.insert(rgb.end(), {BYTE(r), BYTE(g), BYTE(b)});
    return rgb;
}

// An RGB target of a table alone (no matrix and curves): sRGB sampled on a grid
// from the connection space's L*a*b*.
std::string TableTargetProfile() {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr), srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM toSrgb = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOOPTIMIZE);
    const std::string profile = TableProfile(
        cmsSigDisplayClass, cmsSigRgbData, cmsSigBToA0Tag, 17,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* transform) -> cmsInt32Number {
            cmsCIELab v;
            cmsLabEncoded2FloatV2(&v, in);
            double rgb[3];
            cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), &v, rgb, 1);
            for (int i = 0; i < 3; ++i) out[i] = static_cast<cmsUInt16Number>(std::lround(std::clamp(rgb[i], 0.0, 1.0) * 65535));
            return 1;
        },
        toSrgb);
    cmsDeleteTransform(toSrgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return profile;
}

}  // namespace

// Into a target of a table alone, L*a*b* of every white goes the same road,
// each colour once through LittleCMS in floating point: where LittleCMS's own
// unoptimised transform puts the file's colours, taken to D50 by the CIE
// formulas here.
TEST(TiffLab, EveryWhitePointThroughATableTarget) {
    const TempFolder folder;
    const std::string target = folder.File("table.icc");
    const std::string profile = TableTargetProfile();
    WriteFileBytes(target, profile);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE table = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    ASSERT_NE(table, nullptr);
    ASSERT_FALSE(cmsIsMatrixShaper(table));
    cmsHTRANSFORM exact = cmsCreateTransform(lab, TYPE_Lab_DBL, table, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(exact, nullptr);
    const PortableMap photo = PhotoLike(64, 48, 3);
    for (const White& white : kWhites) {
        SCOPED_TRACE(white.name);
        const std::string samples = LabSamples(photo.pixels, white);
        double w[3], d50[3];
        WhiteOf(white.x != 0 ? white.x : 0.3457, white.x != 0 ? white.y : 0.3585, w);
        d50[0] = cmsD50_XYZ()->X, d50[1] = cmsD50_XYZ()->Y, d50[2] = cmsD50_XYZ()->Z;
        const Matrix adapt = Bradford(w, d50);
        std::vector<BYTE> expected;
        for (size_t i = 0; i < samples.size(); i += 3) {
            const cmsCIELab in = {static_cast<BYTE>(samples[i]) * 100.0 / 255, double(static_cast<signed char>(samples[i + 1])),
                                  double(static_cast<signed char>(samples[i + 2]))};
            const cmsCIEXYZ white = {w[0], w[1], w[2]};
            cmsCIEXYZ xyz;
            cmsLab2XYZ(&white, &xyz, &in);
            const double v[3] = {xyz.X, xyz.Y, xyz.Z};
            double a[3];
            adapt.Apply(v, a);
            const cmsCIEXYZ adapted = {a[0], a[1], a[2]};
            cmsCIELab pcs;
            cmsXYZ2Lab(cmsD50_XYZ(), &pcs, &adapted);
            double rgb[3];
            cmsDoTransform(exact, &pcs, rgb, 1);
            for (double c : rgb) expected.push_back(static_cast<BYTE>(std::lround(std::clamp(c, 0.0, 1.0) * 255)));
        }
        CQORImg image;
        image.SetIccEnabled(1);
        image.SetIccTargetProfile(String(target.c_str()));
        ASSERT_EQ(LoadBytes(image, LabTiff(photo.width, photo.height, samples, white), 0), "");
        EXPECT_TRUE(image.GetProperties().Contains("ICCCONVERTED"));
        EXPECT_LE(MaxDifference(RgbPixels(image), expected), 1);
    }
    cmsDeleteTransform(exact);
    cmsCloseProfile(table);
    cmsCloseProfile(lab);
}

// L*a*b* of every white point comes out where the CIE formulas put it, within a
// level (rounding), on every road; before, the D50 road (untagged files, the
// common case) was up to 22 levels off and the other whites up to 10.
TEST(TiffLab, EveryWhitePointLoadsAsTheCieFormulasPutIt) {
    const TempFolder folder;
    const std::string srgbFile = folder.File("srgb.icc");
    WriteFileBytes(srgbFile, ProfileBytes(SrgbV2Profile()));
    const PortableMap photo = PhotoLike(96, 64, 5);
    const std::vector<BYTE> grid = ColourGrid();
    struct Picture {
        const char* name;
        int width, height;
        const std::vector<BYTE>* rgb;
    } pictures[] = {{"photo", photo.width, photo.height, &photo.pixels},
                    {"colour grid", 18 * 18, 18, &grid}};
    // And a grid through L*a*b* itself, dark and saturated colours outside sRGB
    // included (clipped); L* 0 and 100 with a chroma are no colours, and are left
    // out.
    std::string labGrid;
    for (int L = 5; L < 255; L += 5)
        for (int a = -40; a <= 40; a += 8)
            for (int b = -40; b <= 40; b += 8) labGrid += {char(L), char(static_cast<signed char>(a)), char(static_cast<signed char>(b))};
    for (const White& white : kWhites) {
        SCOPED_TRACE(std::string("Lab grid, ") + white.name);
        const std::vector<BYTE> expected = CieReference(labGrid, white);
        CQORImg image;
        ASSERT_EQ(LoadBytes(image, LabTiff(static_cast<int>(labGrid.size() / 3), 1, labGrid, white), 0), "");
        const std::vector<BYTE> ours = RgbPixels(image);
        for (size_t i = 0; i < ours.size(); i += 3)
            if (std::abs(ours[i] - expected[i]) > 1 || std::abs(ours[i + 1] - expected[i + 1]) > 1 || std::abs(ours[i + 2] - expected[i + 2]) > 1)
                ADD_FAILURE() << int(BYTE(labGrid[i])) << " " << int(static_cast<signed char>(labGrid[i + 1])) << " "
                              << int(static_cast<signed char>(labGrid[i + 2])) << ": ours " << int(ours[i]) << " "
                              << int(ours[i + 1]) << " " << int(ours[i + 2]) << ", CIE " << int(expected[i]) << " "
                              << int(expected[i + 1]) << " " << int(expected[i + 2]);
    }
    for (const Picture& picture : pictures) {
        for (const White& white : kWhites) {
            const std::string samples = LabSamples(*picture.rgb, white);
            const std::vector<BYTE> expected = CieReference(samples, white);
            SCOPED_TRACE(std::string(picture.name) + ", " + white.name);
            ExpectEveryRoadWithinALevel(LabTiff(picture.width, picture.height, samples, white), expected, srgbFile);
        }
    }
}

// A white other than D50 costs what D50 does: each load of the same 1000 x 1000
// photo, D50 and D65, is a whole process, its processor time measured. Before,
// the D65 file took 8 to 10 times as long.
TEST(TiffLab, AnotherWhiteCostsWhatD50Does) {
    const PortableMap photo = PhotoLike(1000, 1000, 9);
    auto cost = [&](const White& white) {
        const std::string file = LabTiff(photo.width, photo.height, LabSamples(photo.pixels, white), white);
        const ChildCost measured = CostInChild(
            [&](ChildReport& report) {
                CQORImg image;
                report.SetText(LoadBytes(image, file, 0));
                report.values[0] = image.GetWidth();
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(measured.finished) << measured.Describe();
        EXPECT_EQ(measured.report.values[0], 1000) << measured.report.text;
        return measured;
    };
    // The faster of two runs of each, so that a busy moment weighs on neither.
    double d50 = 1e9, d65 = 1e9;
    for (int run = 0; run < 2; ++run) {
        d50 = std::min(d50, cost(kWhites[0]).cpuSeconds);
        d65 = std::min(d65, cost(kWhites[2]).cpuSeconds);
    }
    EXPECT_LE(d65, 1.5 * d50 + 0.05) << "D50 " << d50 << " s, D65 " << d65 << " s";
}

// 16-bit L*a*b* comes out where the CIE formulas put its 16-bit values, within a
// level, on every road (plain, sRGB, colour-managed) and for every white point:
// a grid through L*a*b* between the 8-bit steps (darks and saturated colours
// outside sRGB included, clipped) and a photo whose colours fall between 8-bit
// levels. Before, 16-bit samples were reduced to 8 bits first (a* and b* to whole
// units) and came out up to 14 levels off on the grid, 3.5 to 5.2 % of the photo's
// pixels more than a level off.
TEST(TiffLab, SixteenBitSamplesLoadAsTheCieFormulasPutTheirValues) {
    const TempFolder folder;
    const std::string srgbFile = folder.File("srgb.icc");
    WriteFileBytes(srgbFile, ProfileBytes(SrgbV2Profile()));
    std::string grid;
    int gridPixels = 0;
    for (double L = 0.7; L < 100; L += 2.37)
        for (double a = -44.3; a <= 44; a += 7.13)
            for (double b = -44.9; b <= 44; b += 6.91) {
                grid += Le16(static_cast<uint16_t>(std::lround(L * 65535 / 100))) +
                        Le16(static_cast<uint16_t>(std::lround(a * 256))) + Le16(static_cast<uint16_t>(std::lround(b * 256)));
                ++gridPixels;
            }
    const PortableMap photo = PhotoLike(96, 64, 11);
    for (const White& white : kWhites) {
        const struct {
            const char* name;
            int width, height;
            std::string samples;
        } pictures[] = {{"grid", gridPixels, 1, grid},
                        {"photo", photo.width, photo.height, LabSamples(photo.pixels, white, 16)}};
        for (const auto& picture : pictures) {
            const std::vector<BYTE> expected = CieReference(picture.samples, white, 16);
            SCOPED_TRACE(std::string(picture.name) + ", " + white.name);
            ExpectEveryRoadWithinALevel(LabTiff(picture.width, picture.height, picture.samples, white, 16), expected,
                                        srgbFile);
        }
    }
}
