// TIFF files that libtiff's RGBA reader cannot give as they are: alpha channels
// kept as the image's mask (ImageMagick's flattening onto white as the oracle),
// 12-bit and floating-point samples, 16-bit grey kept at 16 bits; and the region
// decoder's colour spaces, the fax decoders' first-row failures and the frame count
// of files with very many directories.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "codecs/tests/tiff_test_support.h"
#include "codecs/tiff/tiff_decoder.h"
#include "codecs/tiff/tiff_tile_decoder.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

Outcome DecodeTiff(const std::string& bytes, CQORImg& image) { return DecodeWith<CTIFFDecoder>(bytes, image); }

std::vector<BYTE> ImageMagickRgbOf(const std::string& file) {
    const std::string bytes = CommandOutput("convert '" + file + "' -depth 8 rgb:- 2>/dev/null");
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Pixels of `from` samples each widened to `to` samples, the added ones 0.
std::string Spread(const std::string& pixels, size_t from, size_t to) {
    std::string out;
    for (size_t i = 0; i < pixels.size(); i += from) out += pixels.substr(i, from) + std::string(to - from, '\0');
    return out;
}

std::string Float32(float value) {
    std::string bytes(4, '\0');
    memcpy(bytes.data(), &value, 4);
    return bytes;
}

}  // namespace

// ImageMagick's transparent TIFFs in every layout: the alpha becomes the mask, and
// laid over white the picture is what ImageMagick's flattening gives.
TEST(TiffAlpha, TransparentFilesKeepTheirAlphaAsTheMask) {
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "ImageMagick or tiffcp is not installed";
    TempFolder folder;
    const std::string circle = "-size 120x90 xc:none -fill red -draw 'circle 60,45 60,10' "
                               "-fill '#2080c080' -draw 'rectangle 5,5 50,40'";
    const struct {
        const char* name;
        std::string make;
    } sources[] = {
        {"RGBA 8", circle + " -depth 8"},
        {"RGBA 16", circle + " -depth 16"},
        {"RGBA 8 associated", circle + " -depth 8 -define tiff:alpha=associated"},
        {"RGBA 16 associated", circle + " -depth 16 -define tiff:alpha=associated"},
        {"grey and alpha 8", circle + " -colorspace gray -type GrayscaleAlpha -depth 8"},
        {"grey and alpha 8 associated",
         circle + " -colorspace gray -type GrayscaleAlpha -depth 8 -define tiff:alpha=associated"},
        {"RGBA 8 LZW", circle + " -depth 8 -compress lzw"},
        {"RGBA half float", circle + " -define quantum:format=floating-point -depth 16"},
        {"RGBA half float associated",
         circle + " -define quantum:format=floating-point -depth 16 -define tiff:alpha=associated"},
        {"grey and alpha half float", circle + " -colorspace gray -type GrayscaleAlpha -define quantum:format=floating-point -depth 16"},
    };
    for (const auto& s : sources) {
        const std::string made = folder.File("made.tif");
        // ImageMagick writes its float files, then fails on a predictor tag it could not set.
        ASSERT_TRUE(RunCommand("rm -f " + made + "; convert " + s.make + " " + made + " 2>/dev/null; test -s " + made))
            << s.name;
        for (const char* layout : {"", "-t", "-p separate"}) {
            SCOPED_TRACE(std::string(s.name) + " " + layout);
            std::string path = made;
            if (*layout != '\0') {
                path = folder.File("copied.tif");
                if (!RunCommand(std::string("tiffcp ") + layout + " " + made + " " + path + " 2>/dev/null")) continue;
            }
            // tiffcp copies the samples as they are; ImageMagick misreads grey and
            // alpha in separate planes, so the file it wrote is its reference.
            for (int hdr : {0, 1}) {
                CQORImg image;
                image.SetHdrEnabled(hdr);
                const Outcome outcome = DecodeTiff(ReadFile(path), image);
                ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
                ASSERT_TRUE(image.HasMask());
                if (image.GetBitsPerPixel() == 48 || image.GetBitsPerPixel() == 16) {
                    image.ConvertBitDepth(24, 0, 1);
                }
                EXPECT_LE(MaxDifference(OverWhite(image), ImageMagickOverWhite(made)), 1);
                // Fully transparent corners and the opaque middle of the circle.
                const BYTE* mask = image.GetMask();
                EXPECT_EQ(mask[0], 0);
                EXPECT_EQ(mask[45 * 120 + 60], 255);
            }
        }
    }
}

// Hand-made rows: unassociated alpha keeps the colours as stored, associated alpha
// is divided back. An unspecified first extra sample of four or more samples (or a
// fourth RGB sample without ExtraSamples) is associated alpha, as libtiff's RGBA
// reader takes it; the one extra sample of grey stays no mask there.
TEST(TiffAlpha, StoredColoursAndAssociatedAlphaDividedBack) {
    const std::string rgba = std::string("\x80\x40\x20\x80\x10\x20\x30\x00\xFF\x00\x00\xFF", 12);
    const std::vector<BYTE> stored(rgba.begin(), rgba.end());
    const std::vector<BYTE> divided = {255, 128, 64, 128, 0, 0, 0, 0, 255, 0, 0, 255};
    const std::string greyAlpha = std::string("\x80\x80\x40\x00\xFF\xFF", 6);
    const struct {
        const char* name;
        std::string file;
        std::vector<BYTE> rgba;  // empty: no mask
    } cases[] = {
        {"RGB, unassociated", SimpleTiff(3, 1, 8, 4, 2, 1, rgba, {TiffShort(338, 2)}), stored},
        {"RGB, associated", SimpleTiff(3, 1, 8, 4, 2, 1, rgba, {TiffShort(338, 1)}), divided},
        {"RGB, unspecified", SimpleTiff(3, 1, 8, 4, 2, 1, rgba, {TiffShort(338, 0)}), divided},
        {"RGB, no ExtraSamples", SimpleTiff(3, 1, 8, 4, 2, 1, rgba), divided},
        {"RGB, unspecified then unassociated", SimpleTiff(3, 1, 8, 5, 2, 1, Spread(rgba, 4, 5), {TiffShorts(338, {0, 2})}),
         divided},
        {"grey, unassociated", SimpleTiff(3, 1, 8, 2, 1, 1, greyAlpha, {TiffShort(338, 2)}),
         {128, 128, 128, 128, 64, 64, 64, 0, 255, 255, 255, 255}},
        {"grey, unspecified", SimpleTiff(3, 1, 8, 2, 1, 1, greyAlpha, {TiffShort(338, 0)}), {}},
        {"grey, unspecified and two more", SimpleTiff(3, 1, 8, 4, 1, 1, rgba, {TiffShorts(338, {0, 0, 0})}),
         {255, 255, 255, 64, 128, 128, 128, 32, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        const Outcome outcome = DecodeTiff(c.file, image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(image.HasMask(), !c.rgba.empty());
        if (!c.rgba.empty()) {
            EXPECT_EQ(RgbaOf(image), c.rgba);
        }
    }
}

namespace {

// Rows of samples of bits each packed from the most significant bit, every row
// padded to whole bytes: samples per pixel values of width pixels, row by row,
// from value(sample, x, y).
std::string PackedRows(int width, int height, int bits, int samples, const std::function<int(int, int, int)>& value) {
    std::string out;
    for (int y = 0; y < height; ++y) {
        std::string row(static_cast<size_t>((width * samples * bits + 7) / 8), '\0');
        for (int i = 0; i < width * samples; ++i) {
            const int bit = i * bits;
            const int sample = value(i % samples, i / samples, y);
            row[static_cast<size_t>(bit / 8)] |= static_cast<char>(sample << (8 - bits - bit % 8));
        }
        out += row;
    }
    return out;
}

}  // namespace

// Grey of 1, 2 and 4 bits with an alpha sample, contiguous and in separate planes,
// min-is-black and min-is-white, alpha unassociated and associated: 8-bit grey
// with the alpha as the mask, each level spread over 0 to 255 (2 bits: 0, 85,
// 170, 255), min-is-white inverted and associated alpha divided back as in 8-bit
// grey with alpha; the grey as libtiff's RGBA reader reads the same samples
// without the alpha, grey and alpha as ImageMagick reads them. Both were refused,
// the planar ones as "Invalid TIFF".
TEST(TiffAlpha, GreyOfOneTwoOrFourBitsWithAlphaLoadsAsGreyAndMask) {
    const int width = 7, height = 3;
    for (int bits : {1, 2, 4}) {
        const int top = (1 << bits) - 1;
        auto grey = [&](int x, int y) { return (x + 2 * y) % (top + 1); };
        auto alpha = [&](int x, int y) { return (3 * x + y + 1) % (top + 1); };
        auto value = [&](int s, int x, int y) { return s == 0 ? grey(x, y) : alpha(x, y); };
        for (bool planar : {false, true})
            for (uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE})
                for (uint16_t extra : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA}) {
                    SCOPED_TRACE(std::to_string(bits) + " bits" + (planar ? ", planes" : "") + ", photometric " +
                                 std::to_string(photometric) + ", extra sample " + std::to_string(extra));
                    auto plane = [&](int s) {
                        return PackedRows(width, height, bits, 1, [&](int, int x, int y) { return value(s, x, y); });
                    };
                    const std::string g = plane(0), a = plane(1);
                    const auto g32 = static_cast<uint32_t>(g.size()), a32 = static_cast<uint32_t>(a.size());
                    const std::string file =
                        planar ? SimpleTiff(width, height, bits, 2, photometric, 1, g + a,
                                            {TiffLongs(273, {8, 8 + g32}), TiffLongs(279, {g32, a32}),
                                             TiffShort(284, PLANARCONFIG_SEPARATE), TiffShort(338, extra)})
                               : SimpleTiff(width, height, bits, 2, photometric, 1,
                                            PackedRows(width, height, bits, 2, value), {TiffShort(338, extra)});
                    std::vector<BYTE> expected;
                    for (int y = 0; y < height; ++y) {
                        for (int x = 0; x < width; ++x) {
                            const BYTE opacity = static_cast<BYTE>(alpha(x, y) * 255 / top);
                            BYTE level = static_cast<BYTE>(grey(x, y) * 255 / top);
                            if (extra == EXTRASAMPLE_ASSOCALPHA) level = UnpremultiplyLevel(level, opacity);
                            if (photometric == PHOTOMETRIC_MINISWHITE) level = static_cast<BYTE>(255 - level);
                            expected.insert(expected.end(), {level, level, level, opacity});
                        }
                    }
                    CQORImg image;
                    const Outcome outcome = DecodeTiff(file, image);
                    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
                    EXPECT_EQ(image.GetBitsPerPixel(), 8);
                    EXPECT_TRUE(image.IsGray8());
                    ASSERT_TRUE(image.HasMask());
                    EXPECT_EQ(RgbaOf(image), expected);
                    if (planar || extra != EXTRASAMPLE_UNASSALPHA || !HaveTool("convert")) continue;
                    TempFolder folder;
                    const std::string path = folder.File("grey.tif"), plain = folder.File("plain.tif");
                    WriteFileBytes(path, file);
                    if (HaveTool("tiffinfo")) {
                        const std::string info = CommandOutput("tiffinfo " + path + " 2>&1");
                        EXPECT_NE(info.find("Bits/Sample: " + std::to_string(bits)), std::string::npos) << info;
                        EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
                    }
                    // The grey levels are what libtiff's RGBA reader makes of the same
                    // samples without the alpha (with it, it refuses them).
                    // ImageMagick reads the 1-bit ones with alpha, and min-is-white
                    // ones of 2 and 4 bits, inverted, against the TIFF rule; of 2 and
                    // 4 bits min-is-black it reads grey and alpha as we do.
                    if (HaveTool("tiff2rgba")) {
                        WriteFileBytes(plain, SimpleTiff(width, height, bits, 1, photometric, 1, g));
                        const std::string rgba = folder.File("rgba.tif");
                        const std::string greyLevels = CommandOutput("tiff2rgba -c none " + plain + " " + rgba +
                                                                     " && convert " + rgba + " -depth 8 gray:-");
                        std::string ours;
                        for (size_t i = 0; i < expected.size(); i += 4) ours += static_cast<char>(expected[i]);
                        EXPECT_EQ(greyLevels, ours);
                    }
                    if (bits == 1 || photometric != PHOTOMETRIC_MINISBLACK) continue;
                    const std::string magick = CommandOutput("convert " + path + " -depth 8 rgba:- 2>/dev/null");
                    EXPECT_EQ(std::vector<BYTE>(magick.begin(), magick.end()), expected);
                }
    }
}

// Files whose extra sample is unspecified, in every layout tiffcp makes, read as
// libtiff's RGBA reader reads them: tiff2rgba's picture laid over white, its alpha
// the mask.
TEST(TiffAlpha, UnspecifiedExtraSamplesAsTiff2rgbaReadsThem) {
    if (!HaveTool("convert") || !HaveTool("tiffcp") || !HaveTool("tiff2rgba")) {
        GTEST_SKIP() << "ImageMagick or libtiff's tools are not installed";
    }
    TempFolder folder;
    // Associated alpha over a ramp: every colour level at most its alpha. One tile
    // covers the picture (libtiff's RGBA reader misplaces grey tiles that reach past
    // its edge).
    std::string rgba, rgba16, grey;
    for (int i = 0; i < 256; ++i) {
        const int a = i < 16 ? 0 : i < 32 ? 255 : i;
        const int levels[4] = {a * (i % 5) / 4, a * (i % 3) / 2, a / 2, a};
        for (int level : levels) {
            rgba += static_cast<char>(level);
            rgba16 += Le16(static_cast<uint32_t>(level * 257));
        }
        grey += std::string{static_cast<char>(levels[0]), static_cast<char>(a)};
    }
    const struct {
        const char* name;
        std::string file;
        bool mask;
    } cases[] = {
        {"RGB 8", SimpleTiff(16, 16, 8, 4, 2, 1, rgba, {TiffShort(338, 0)}), true},
        {"RGB 16", SimpleTiff(16, 16, 16, 4, 2, 1, rgba16, {TiffShort(338, 0)}), true},
        {"RGB 8, no ExtraSamples", SimpleTiff(16, 16, 8, 4, 2, 1, rgba), true},
        {"grey 8", SimpleTiff(16, 16, 8, 2, 1, 1, grey, {TiffShort(338, 0)}), false},
    };
    for (const auto& c : cases) {
        const std::string made = folder.File("made.tif");
        WriteFileBytes(made, c.file);
        for (const char* layout : {"", "-t -w 16 -l 16", "-p separate"}) {
            SCOPED_TRACE(std::string(c.name) + " " + layout);
            std::string path = made;
            if (*layout != '\0') {
                path = folder.File("copied.tif");
                // tiffcp makes separate planes of 8-bit samples only.
                if (!RunCommand(std::string("tiffcp ") + layout + " " + made + " " + path + " 2>/dev/null")) continue;
            }
            const std::string theirs = folder.File("rgba.tif");
            ASSERT_TRUE(RunCommand("tiff2rgba " + path + " " + theirs + " 2>/dev/null"));
            for (int hdr : {0, 1}) {
                CQORImg image;
                image.SetHdrEnabled(hdr);
                const Outcome outcome = DecodeTiff(ReadFile(path), image);
                ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
                EXPECT_EQ(image.HasMask(), c.mask);
                if (image.GetBitsPerPixel() != 24) image.ConvertBitDepth(24, 0, 1);
                EXPECT_LE(MaxDifference(OverWhite(image), ImageMagickOverWhite(theirs)), 1);
                if (!c.mask) continue;
                const std::string alpha = CommandOutput("convert " + theirs + " -alpha extract -depth 8 gray:- 2>/dev/null");
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetMask()), 256), alpha);
            }
        }
    }
}

// 12-bit and 32- and 64-bit float samples, refused by libtiff's RGBA reader, are
// read and scaled to 8 bits: ImageMagick's files decode within 1 of its own pixels.
TEST(TiffSamples, TwelveBitAndFloatFilesDecodeLikeImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    TempFolder folder;
    const struct {
        const char* name;
        const char* make;
    } cases[] = {
        {"12-bit RGB", "rose: -depth 12"},
        {"12-bit grey", "rose: -colorspace gray -depth 12"},
        {"12-bit RGB, LZW", "rose: -depth 12 -compress lzw"},
        {"32-bit float RGB", "rose: -define quantum:format=floating-point -depth 32"},
        {"32-bit float RGB, deflate", "rose: -define quantum:format=floating-point -depth 32 -compress zip"},
        {"64-bit float RGB", "rose: -define quantum:format=floating-point -depth 64"},
        {"32-bit float grey", "rose: -colorspace gray -define quantum:format=floating-point -depth 32"},
        {"32-bit float RGBA", "rose: -alpha set -define quantum:format=floating-point -depth 32"},
        {"16-bit float RGB", "rose: -define quantum:format=floating-point -depth 16"},
        {"16-bit float RGB, deflate", "rose: -define quantum:format=floating-point -depth 16 -compress zip"},
        {"16-bit float grey", "rose: -colorspace gray -define quantum:format=floating-point -depth 16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.File("deep.tif");
        // ImageMagick writes its float files, then fails on a predictor tag it could not set.
        ASSERT_TRUE(RunCommand(std::string("convert ") + c.make + " " + path + " 2>/dev/null; test -s " + path));
        CQORImg image;
        const Outcome outcome = DecodeTiff(ReadFile(path), image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        // Grey loads as grey levels, as 8-bit grey does.
        EXPECT_EQ(image.GetBitsPerPixel(), std::string(c.name).find("grey") != std::string::npos ? 8 : 24);
        EXPECT_EQ(image.GetWidth(), 70);
        EXPECT_LE(MaxDifference(RgbPixels(image), ImageMagickRgbOf(path)), 1);
    }
}

TEST(TiffSamples, TwelveBitShiftAndFloatClamp) {
    // 12-bit: 0xFFF, 0x123, 0x00F, 0x800 packed from the top bit.
    CQORImg twelve;
    ASSERT_TRUE(DecodeTiff(SimpleTiff(4, 1, 12, 1, 1, 1, std::string("\xFF\xF1\x23\x00\xF8\x00", 6)), twelve).Succeeded());
    EXPECT_EQ(RgbPixels(twelve), std::vector<BYTE>({255, 255, 255, 0x12, 0x12, 0x12, 0, 0, 0, 0x80, 0x80, 0x80}));
    // Floats clamp to 0..1; NaN reads 0.
    const std::string floats = Float32(-1) + Float32(0.5f) + Float32(2) + Float32(std::nanf(""));
    CQORImg real;
    ASSERT_TRUE(DecodeTiff(SimpleTiff(4, 1, 32, 1, 1, 1, floats, {TiffShort(339, 3)}), real).Succeeded());
    EXPECT_EQ(RgbPixels(real), std::vector<BYTE>({0, 0, 0, 128, 128, 128, 255, 255, 255, 0, 0, 0}));
    // Half floats the same: -1, 0.5, 2, NaN, infinity, the smallest subnormal, 0.25,
    // the largest value below 1 (0.99951).
    std::string halves;
    for (uint32_t half : {0xBC00u, 0x3800u, 0x4000u, 0x7E00u, 0x7C00u, 0x0001u, 0x3400u, 0x3BFFu}) halves += Le16(half);
    CQORImg half;
    ASSERT_TRUE(DecodeTiff(SimpleTiff(8, 1, 16, 1, 1, 1, halves, {TiffShort(339, 3)}), half).Succeeded());
    ASSERT_EQ(half.GetBitsPerPixel(), 8);
    EXPECT_TRUE(half.IsGray8());
    std::vector<BYTE> levels;
    for (size_t i = 0; i < RgbPixels(half).size(); i += 3) levels.push_back(RgbPixels(half)[i]);
    EXPECT_EQ(levels, std::vector<BYTE>({0, 128, 255, 0, 255, 0, 64, 255}));
}

// While HdrEnabled is set (the container's default) 16-bit grey stays 16-bit, in
// strips and in tiles; with it clear it becomes 8-bit grey levels.
TEST(TiffSamples, SixteenBitGreyKeptAtSixteenBits) {
    const std::string file = SimpleTiff(2, 1, 16, 1, 1, 1, Le16(0xABCD) + Le16(0x0102));
    CQORImg kept;
    ASSERT_TRUE(DecodeTiff(file, kept).Succeeded());
    ASSERT_EQ(kept.GetBitsPerPixel(), 16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.GetLine(0)), 4), Le16(0xABCD) + Le16(0x0102));
    CQORImg white;
    ASSERT_TRUE(DecodeTiff(SimpleTiff(1, 1, 16, 1, 0, 1, Le16(0x0102)), white).Succeeded());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(white.GetLine(0)), 2), Le16(0xFEFD));
    CQORImg reduced;
    reduced.SetHdrEnabled(0);
    ASSERT_TRUE(DecodeTiff(file, reduced).Succeeded());
    ASSERT_EQ(reduced.GetBitsPerPixel(), 8);
    EXPECT_TRUE(reduced.IsGray8());
    EXPECT_EQ(reduced.GetLine(0)[0], 0xAB);

    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "ImageMagick or tiffcp is not installed";
    TempFolder folder;
    const std::string strips = folder.File("grey16.tif"), tiles = folder.File("tiles.tif");
    ASSERT_TRUE(RunCommand("convert -size 40x30 gradient: -depth 16 " + strips + " && tiffcp -t -w 16 -l 16 " + strips +
                           " " + tiles + " 2>/dev/null"));
    const std::string wide = CommandOutput("convert " + strips + " -depth 16 -endian LSB gray:- 2>/dev/null");
    for (const std::string* path : {&strips, &tiles}) {
        CQORImg image;
        ASSERT_TRUE(DecodeTiff(ReadFile(*path), image).Succeeded());
        ASSERT_EQ(image.GetBitsPerPixel(), 16);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.GetImageMemory()), wide.size()), wide);
    }
}

// The region decoder copies rows as read: CIE L*a*b* and unsubsampled YCbCr are
// refused, JPEG's YCbCr comes as RGB and matches the whole picture's decode.
TEST(TiffRegion, ColourSpacesItCannotCopyAreRefused) {
    const std::string lab = SimpleTiff(4, 2, 8, 3, 8, 1, std::string(24, '\x40'));
    const std::string ycbcr = SimpleTiff(4, 2, 8, 3, 6, 1, std::string(24, '\x40'), {TiffShorts(530, {1, 1})});
    for (const std::string* file : {&lab, &ycbcr}) {
        CQORImg region;
        region.SetTiffRegion({0, 0, 1, 1});
        const Outcome outcome = DecodeWith<CTIFFTileDecoder>(*file, region);
        EXPECT_EQ(outcome.code, 13);
        EXPECT_EQ(outcome.text, "Decoder error: Unsupported photometric interpretation for a TIFF region!");
    }
    CQORImg source;
    FillFromMap(source, PhotoLike(32, 24, 40));
    const std::string jpeg = SaveTiff(source, 7);
    CQORImg whole, region;
    ASSERT_TRUE(DecodeWith<CTIFFDecoder>(jpeg, whole).Succeeded());
    region.SetTiffRegion({8, 4, 23, 19});
    const Outcome outcome = DecodeWith<CTIFFTileDecoder>(jpeg, region);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    for (int y = 0; y < 16; ++y) {
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(region.GetLine(y)), 48),
                  std::string(reinterpret_cast<const char*>(whole.GetLine(y + 4) + 24), 48))
            << y;
    }
}

// A fax file whose first row libtiff gives up on with a warning only: the error
// carries that warning, not a bare prefix.
TEST(TiffDecoder, AFaxFirstRowFailureSaysWhy) {
    const std::string file = SimpleTiff(64, 4, 1, 1, 0, 4, std::string(1, '\0'));
    CQORImg image;
    const Outcome outcome = DecodeTiff(file, image);
    EXPECT_EQ(outcome.code, 7);
    EXPECT_GT(outcome.text.size(), std::string("Decoder error: ").size()) << outcome.text;
}

// 70,000 directories: the count stops at 65535 rather than wrapping round.
TEST(TiffDecoder, FrameCountStopsAt65535) {
    std::string file = SimpleTiff(1, 1, 8, 1, 1, 1, "\x01");
    // The first directory's "next" offset (its last four bytes before the values)
    // leads to a chain of empty directories.
    const uint32_t first = 10, count = 9;
    const uint32_t nextAt = first + 2 + 12 * count;
    ASSERT_EQ(file.substr(nextAt, 4), Le32(0));
    std::string chain;
    const uint32_t start = static_cast<uint32_t>(file.size() + (file.size() & 1));
    file.resize(start, '\0');
    file.replace(nextAt, 4, Le32(start));
    for (uint32_t i = 0; i < 69999; ++i) {
        const uint32_t here = start + 6 * i;
        chain += Le16(0) + Le32(i + 1 < 69999 ? here + 6 : 0);
    }
    file += chain;
    RegisterBuiltInCodecs();
    CQORImg image;
    EXPECT_EQ(image.GetFrameCountOfMemory(file.data(), static_cast<int>(file.size()), qorImgFormatTiff), 65535);
    CQORImg info;
    info.GetFileInfoOfMemory(file.data(), static_cast<int>(file.size()), qorImgFormatTiff);
    EXPECT_EQ(PropertyText(info, "FRAMES"), "65535");
}
