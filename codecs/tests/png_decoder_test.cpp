// The PNG decoder against ImageMagick for every colour type, bit depth and
// interlace, its header properties, resolution, palettes and its errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "codecs/png_decoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/png_test_support.h"
#include "image/img_transparency.h"
#include "image/tests/image_test_support.h"
#include "platform/screen.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

std::string Describe(const PngPicture& p) {
    return "type " + std::to_string(p.colorType) + ", " + std::to_string(p.bitDepth) + " bits" +
           (p.interlace ? ", interlaced" : "") + (p.transparentColour || !p.paletteAlpha.empty() ? ", tRNS" : "") +
           ", " + std::to_string(p.width) + "x" + std::to_string(p.height);
}

// Only red, green and blue of every pixel (the alpha bytes dropped).
std::vector<BYTE> WithoutAlpha(const std::vector<BYTE>& rgba) {
    std::vector<BYTE> rgb;
    for (size_t i = 0; i < rgba.size(); ++i) {
        if (i % 4 != 3) rgb.push_back(rgba[i]);
    }
    return rgb;
}

// A colour-key picture: its file, and the alpha each pixel has by the key.
struct KeyedPng {
    PngPicture picture;
    std::string bytes;
    std::vector<BYTE> alpha;
    std::string key;  // the samples of the key in decimal, as "COLORKEY" gives them
};

// A picture of colour type 2 or 0 whose pixels are drawn from a few colours: the
// key (unless keyOnPixels is false), its near miss and two others, with tRNS
// naming the key. At 16 bits the near miss reduces to the same 8 bits as the key
// (by its high byte and by rounding alike) and differs from it in one sample's
// low bit; at 8 bits it differs in one sample by one level.
KeyedPng MakeKeyedPng(int colorType, int bitDepth, int interlace, bool keyOnPixels, uint32_t seed) {
    KeyedPng made;
    PngPicture& p = made.picture;
    p = RandomPngPicture(13, 11, colorType, bitDepth, seed);
    p.interlace = interlace;
    const size_t channels = static_cast<size_t>(p.Channels());
    std::mt19937 rng(seed);
    // Bytes below 255, so that a 16-bit sample of b * 257 + 1 keeps b as its high byte.
    auto level = [&] { return static_cast<int>(rng() % 255); };
    std::vector<int> key, nearMiss;
    for (size_t c = 0; c < channels; ++c) key.push_back(bitDepth == 16 ? level() * 257 + 1 : level());
    nearMiss = key;
    nearMiss[channels / 2] ^= 1;
    std::vector<std::vector<int>> colours = {nearMiss};
    for (int k = 0; k < 2; ++k) {
        std::vector<int> other;
        for (size_t c = 0; c < channels; ++c) other.push_back(level() * (bitDepth == 16 ? 257 : 1));
        colours.push_back(other);
    }
    if (keyOnPixels) colours.push_back(key);
    const size_t pixels = static_cast<size_t>(p.width) * p.height;
    for (size_t i = 0; i < pixels; ++i) {
        const std::vector<int>& colour = colours[rng() % colours.size()];
        std::copy(colour.begin(), colour.end(), p.samples.begin() + static_cast<std::ptrdiff_t>(i * channels));
        const bool isKey = colour == key;
        made.alpha.push_back(isKey ? 0 : 255);
    }
    std::string tRNS;
    for (int k : key) {
        tRNS += Be16(static_cast<uint32_t>(k));
        made.key += (made.key.empty() ? "" : " ") + std::to_string(k);
    }
    made.bytes = WritePng(p);
    made.bytes.insert(made.bytes.find("IDAT") - 4, MakePngChunk("tRNS", tRNS));
    return made;
}

}  // namespace

// Our picture equals ImageMagick's: colour everywhere, and alpha (our mask) where
// the colour type or a colour key of RGB or 16-bit grey carries it. Other tRNS
// makes no mask, so there only colour is compared.
TEST(PngDecoder, EveryColourTypeDepthAndInterlaceMatchesImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempFolder folder;
    struct Case {
        int colorType, bitDepth;
        bool trns;
    } cases[] = {
        {0, 1, false},  {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false}, {0, 2, true},
        {0, 8, true},   {0, 16, true}, {2, 8, false}, {2, 16, false}, {2, 8, true},  {2, 16, true},
        {3, 1, false},  {3, 2, false}, {3, 4, false}, {3, 8, false},  {3, 4, true},  {3, 8, true},
        {4, 8, false},  {4, 16, false}, {6, 8, false}, {6, 16, false},
    };
    std::vector<PngPicture> pictures;
    uint32_t seed = 20;
    for (const Case& c : cases) {
        for (int interlace : {0, 1}) {
            PngPicture p = RandomPngPicture(13, 11, c.colorType, c.bitDepth, ++seed);
            p.interlace = interlace;
            if (c.trns && c.colorType == 3) p.paletteAlpha = {0, 128, 255, 7};
            p.transparentColour = c.trns && c.colorType != 3;
            pictures.push_back(p);
        }
    }
    // Adam7 passes that are empty or cut short in small pictures.
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {9, 2}, {3, 9}}) {
        for (int type : {0, 6}) {
            PngPicture p = RandomPngPicture(w, h, type, 8, ++seed);
            p.interlace = 1;
            pictures.push_back(p);
        }
    }
    for (const PngPicture& p : pictures) {
        SCOPED_TRACE(Describe(p));
        const std::string path = folder.File("test.png");
        WriteFile(path, WritePng(p));
        CQORImg image;
        const Outcome outcome = DecodeWith<CPNGDecoder>(ReadFile(path), image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        const bool alpha = p.colorType == 4 || p.colorType == 6 ||
                           (p.transparentColour && (p.colorType == 2 || p.bitDepth == 16));
        EXPECT_EQ(image.HasMask(), alpha ? 1 : 0);
        const std::vector<BYTE> ours = RgbaOf(image), theirs = ImageMagickRgba(path);
        if (alpha) {
            EXPECT_EQ(ours, theirs);
        } else {
            EXPECT_EQ(WithoutAlpha(ours), WithoutAlpha(theirs));
        }
    }
}

// tRNS naming one colour of an RGB picture (8 or 16 bits) or a 16-bit grey one
// transparent makes the mask: 0 exactly where a pixel is the key at the file's
// depth, so a 16-bit pixel of the key's 8-bit levels but not its own stays opaque.
// The mask is ImageMagick's alpha, and laid over white the picture is what
// ImageMagick's flattening gives; the key colour is left nowhere.
TEST(PngDecoder, ColourKeyBecomesTheMaskAsImageMagickReadsIt) {
    const bool magick = HaveTool("convert");
    TempFolder folder;
    struct Case {
        int colorType, bitDepth;
    } kinds[] = {{PNG_COLOR_TYPE_RGB, 8}, {PNG_COLOR_TYPE_RGB, 16}, {PNG_COLOR_TYPE_GRAY, 16}};
    uint32_t seed = 60;
    for (const Case& c : kinds) {
        for (int interlace : {0, 1}) {
            for (bool keyOnPixels : {true, false}) {
                const KeyedPng made = MakeKeyedPng(c.colorType, c.bitDepth, interlace, keyOnPixels, ++seed);
                SCOPED_TRACE(Describe(made.picture) + (keyOnPixels ? "" : ", no pixel is the key"));
                const size_t pixels = made.alpha.size();
                ASSERT_EQ(std::count(made.alpha.begin(), made.alpha.end(), 0) > 0, keyOnPixels);
                CQORImg image;
                const Outcome outcome = DecodeWith<CPNGDecoder>(made.bytes, image);
                ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
                // Grey stays grey levels under the grey ramp.
                EXPECT_EQ(image.GetBitsPerPixel(), c.colorType == PNG_COLOR_TYPE_GRAY ? 8 : 24);
                EXPECT_EQ(image.GetProperties().Contains("PALETTEALPHA"), 0);
                EXPECT_EQ(PropertyText(image, "COLORKEY"), made.key);
                ASSERT_EQ(image.HasMask(), 1);
                ASSERT_EQ(static_cast<size_t>(image.GetMaskSize()), pixels);
                EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + pixels), made.alpha);
                const std::vector<BYTE> rgba = RgbaOf(image);

                CQORImg flat;
                ASSERT_TRUE(DecodeWith<CPNGDecoder>(made.bytes, flat).Succeeded());
                EXPECT_EQ(FlattenOnBackground(flat, 0xFFFFFF), 1);
                const std::vector<BYTE> flattened = RgbPixels(flat);
                for (size_t i = 0; i < pixels; ++i) {
                    if (made.alpha[i] != 0) continue;
                    EXPECT_EQ(std::vector<BYTE>(flattened.begin() + 3 * i, flattened.begin() + 3 * i + 3),
                              std::vector<BYTE>(3, 255)) << "pixel " << i;
                }
                if (!magick) continue;
                const std::string path = folder.File("keyed.png");
                WriteFile(path, made.bytes);
                EXPECT_EQ(rgba, ImageMagickRgba(path));
                const std::string alpha = CommandOutput("convert '" + path + "' -alpha extract -depth 8 gray:- 2>/dev/null");
                EXPECT_EQ(std::vector<BYTE>(alpha.begin(), alpha.end()), made.alpha);
                const std::string white =
                    CommandOutput("convert '" + path + "' -background white -flatten -depth 8 rgb:- 2>/dev/null");
                EXPECT_EQ(flattened, std::vector<BYTE>(white.begin(), white.end()));
            }
        }
    }

    // A key beyond the range of 8-bit samples names no pixel (libpng would compare
    // its low byte only): the picture stays opaque.
    KeyedPng wide = MakeKeyedPng(PNG_COLOR_TYPE_RGB, 8, 0, true, 70);
    const size_t chunk = wide.bytes.find("tRNS") - 4;
    wide.bytes[chunk + 8] = 1;  // the red sample's high byte
    FixPngCrc(wide.bytes, chunk);
    CQORImg image;
    const Outcome outcome = DecodeWith<CPNGDecoder>(wide.bytes, image);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    EXPECT_EQ(image.HasMask(), 0);
    EXPECT_EQ(PropertyText(image, "COLORKEY"), "(none)");
    if (!magick) GTEST_SKIP() << "ImageMagick's convert is not installed: checked against the samples only";
}

TEST(PngDecoder, HeaderPropertiesDepthAndMask) {
    struct Case {
        int colorType, bitDepth;
        const char* subtype;
        int bits;
        bool mask;
    } cases[] = {
        {0, 1, "Black&White", 1, false}, {0, 8, "Gray", 8, false},        {0, 16, "Gray", 8, false},
        {2, 8, "RGB", 24, false},        {2, 16, "RGB", 24, false},       {3, 1, "Palette Black&White", 1, false},
        {3, 4, "Palette", 8, false},     {4, 8, "Gray Alpha", 8, true},   {6, 16, "RGB Alpha", 24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subtype + std::string(" ") + std::to_string(c.bitDepth));
        const std::string bytes = WritePng(RandomPngPicture(7, 5, c.colorType, c.bitDepth, 40));
        CQORImg image;
        ASSERT_TRUE(DecodeWith<CPNGDecoder>(bytes, image).Succeeded());
        EXPECT_EQ(image.GetBitsPerPixel(), c.bits);
        EXPECT_EQ(image.HasMask(), c.mask ? 1 : 0);
        const CNameVariantPairs& p = image.GetProperties();
        EXPECT_EQ(p.Get("TYPE").GetString(), "Portable Network Graphics (PNG)");
        EXPECT_EQ(p.Get("SUBTYPE").GetString(), c.subtype);
        EXPECT_EQ(p.Get("COLORDEPTH").GetLong(), c.bitDepth);
        EXPECT_EQ(p.Get("WIDTH").GetLong(), 7);
        EXPECT_EQ(p.Get("HEIGHT").GetLong(), 5);

        // The information record's depth is the bit depth per sample.
        CImgFileInfo info;
        ASSERT_TRUE(InfoWith<CPNGDecoder>(bytes, &info).Succeeded());
        EXPECT_EQ(info.width, 7);
        EXPECT_EQ(info.height, 5);
        EXPECT_EQ(info.bitsPerPixel, c.bitDepth);
    }
}

TEST(PngDecoder, PhysicalChunkGivesDpiTextAndResolution) {
    const int screenX = Platform::GetScreenLogPixelsX(), screenY = Platform::GetScreenLogPixelsY();
    struct Case {
        bool physical;
        png_uint_32 x, y;
        int unit;
        const char* textX;
        const char* textY;
        int dpiX, dpiY;
    } cases[] = {
        {true, 2835, 2835, PNG_RESOLUTION_METER, "2835pixels/meter", "2835pixels/meter", 72, 72},
        {true, 11812, 3780, PNG_RESOLUTION_METER, "11812pixels/meter", "3780pixels/meter", 300, 96},
        {true, 3, 2, PNG_RESOLUTION_UNKNOWN, "3", "2", screenX, screenY},
        {false, 0, 0, 0, "0", "0", screenX, screenY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.textX);
        PngPicture picture = RandomPngPicture(4, 4, PNG_COLOR_TYPE_RGB, 8, 41);
        picture.physical = c.physical;
        picture.physicalX = c.x, picture.physicalY = c.y, picture.physicalUnit = c.unit;
        const std::string bytes = WritePng(picture);
        CQORImg image;
        ASSERT_TRUE(DecodeWith<CPNGDecoder>(bytes, image).Succeeded());
        EXPECT_EQ(image.GetProperties().Get("DPIX").GetString(), c.textX);
        EXPECT_EQ(image.GetProperties().Get("DPIY").GetString(), c.textY);
        EXPECT_EQ(image.GetDpiX(), c.dpiX);
        EXPECT_EQ(image.GetDpiY(), c.dpiY);

        CImgFileInfo info;
        ASSERT_TRUE(InfoWith<CPNGDecoder>(bytes, &info).Succeeded());
        EXPECT_EQ(info.dpiX, c.dpiX);
        EXPECT_EQ(info.dpiY, c.dpiY);
    }
}

TEST(PngDecoder, PalettesOfTheSmallDepths) {
    // 4-bit palette: 256 entries, the file's first and zeros after them.
    PngPicture palette = RandomPngPicture(6, 2, PNG_COLOR_TYPE_PALETTE, 4, 42);
    palette.palette.resize(5);
    for (int& s : palette.samples) s %= 5;
    CQORImg indexed;
    ASSERT_TRUE(DecodeWith<CPNGDecoder>(WritePng(palette), indexed).Succeeded());
    ASSERT_EQ(indexed.GetPalette().GetCount(), 256);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& e = indexed.GetPalette().GetEntries()[i];
        const png_color expected = i < 5 ? palette.palette[static_cast<size_t>(i)] : png_color{0, 0, 0};
        EXPECT_EQ(e.rgbRed, expected.red) << i;
        EXPECT_EQ(e.rgbGreen, expected.green) << i;
        EXPECT_EQ(e.rgbBlue, expected.blue) << i;
    }

    // 1-bit grey: black, white. 2-bit grey: 8-bit under the grey ramp.
    CQORImg bits;
    ASSERT_TRUE(DecodeWith<CPNGDecoder>(WritePng(RandomPngPicture(9, 3, PNG_COLOR_TYPE_GRAY, 1, 43)), bits).Succeeded());
    ASSERT_EQ(bits.GetPalette().GetCount(), 2);
    EXPECT_EQ(bits.GetPalette().GetEntries()[0].rgbRed, 0);
    EXPECT_EQ(bits.GetPalette().GetEntries()[1].rgbRed, 255);
    CQORImg levels;
    ASSERT_TRUE(DecodeWith<CPNGDecoder>(WritePng(RandomPngPicture(9, 3, PNG_COLOR_TYPE_GRAY, 2, 44)), levels).Succeeded());
    EXPECT_EQ(levels.GetBitsPerPixel(), 8);
    EXPECT_EQ(levels.IsGray8(), 1);
}

// 16-bit samples keep their high byte (0x80FF gives 0x80, where scaling gives 0x81).
TEST(PngDecoder, SixteenBitSamplesKeepTheHighByte) {
    PngPicture picture = RandomPngPicture(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, 45);
    picture.samples = {0x80FF, 0x0001, 0xFFFF, 0x7F80, 0x1234, 0xFF00, 0x00FF, 0xABCD};
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CPNGDecoder>(WritePng(picture), image).Succeeded());
    EXPECT_EQ(PixelsOf(image), (std::vector<BYTE>{0x80, 0x00, 0xFF, 0x12, 0xFF, 0x00}));
    EXPECT_EQ(image.GetMask()[0], 0x7F);
    EXPECT_EQ(image.GetMask()[1], 0xAB);
}

TEST(PngDecoder, ProbeTrustsTheSignatureAndLoadingReportsLibpngsError) {
    std::string bytes = WritePng(RandomPngPicture(4, 4, PNG_COLOR_TYPE_RGB, 8, 46));
    bytes[20] ^= 0x01;  // inside IHDR: its CRC no longer fits
    CQORImg image;
    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    CPNGDecoder probe;
    EXPECT_EQ(probe.CanDecode(&image, source), 1);
    EXPECT_EQ(image.GetProperties().Contains("TYPE"), 0);

    const Outcome outcome = DecodeWith<CPNGDecoder>(bytes, image);
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.text, "Decoder error: IHDR: CRC error");
    EXPECT_STREQ(GetDecoderErrorText(), "IHDR: CRC error");

    for (const std::string& other : {std::string("\xFF\xD8\xFF\xE0", 4), std::string("BM"), std::string()}) {
        CDataSource s;
        s.OpenMemory(other.data(), static_cast<int>(other.size()));
        CPNGDecoder decoder;
        EXPECT_EQ(decoder.CanDecode(&image, s), 0);
    }
}

// Compressed text chunks are skipped unread: inflating 300 of them of nearly 8 MB
// each took libpng some 14 seconds of a 2.4 MB file.
TEST(PngDecoder, CompressedTextChunksAreNotInflated) {
    const std::string plain = WritePng(RandomPngPicture(2, 2, PNG_COLOR_TYPE_RGB, 8, 47));
    std::vector<Bytef> zeros(7900000, 0), packed(compressBound(7900000));
    uLongf packedSize = static_cast<uLongf>(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedSize, zeros.data(), static_cast<uLong>(zeros.size())), Z_OK);
    const std::string text = MakePngChunk(
        "zTXt", std::string("Comment\0\0", 9) + std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
    std::string bytes = plain.substr(0, 33);  // signature and IHDR
    for (int i = 0; i < 300; ++i) bytes += text;
    bytes += plain.substr(33);

    const std::clock_t start = std::clock();
    CQORImg image;
    const Outcome outcome = DecodeWith<CPNGDecoder>(bytes, image);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_LT(seconds, 2.0) << "processor time of the decode";
}

// tRNS of palette pictures and grey ones of up to 8 bits makes no mask, but its
// alpha per palette index is kept for the picture's users: palette entries as the
// file lists them, a grey level at the depth the image holds it. A colour key of
// RGB or 16-bit grey makes a mask instead (its 8-bit levels cannot tell which
// pixels were meant).
TEST(PngDecoder, TransparencyChunkIsKeptAsPaletteAlpha) {
    struct Case {
        int colorType, bitDepth;
        bool trns;
        std::vector<BYTE> expected;  // empty: no property
        bool mask = false;
    } cases[] = {
        {3, 4, true, {0, 128, 255, 7}},
        {3, 8, false, {}},
        {0, 8, true, {}},  // filled below: level of the first pixel
        {0, 2, true, {}},
        {0, 1, true, {}},
        {0, 16, true, {}, true},
        {2, 8, true, {}, true},
    };
    uint32_t seed = 90;
    for (Case& c : cases) {
        PngPicture p = RandomPngPicture(6, 5, c.colorType, c.bitDepth, ++seed);
        if (c.trns && c.colorType == 3) p.paletteAlpha = c.expected;
        p.transparentColour = c.trns && c.colorType != 3;
        if (c.colorType == 0 && c.bitDepth <= 8) {
            const int levels = 1 << c.bitDepth;
            c.expected.assign(c.bitDepth == 1 ? 2 : 256, 255);
            c.expected[static_cast<size_t>(c.bitDepth == 1 ? p.samples[0] : p.samples[0] * 255 / (levels - 1))] = 0;
        }
        SCOPED_TRACE(Describe(p));
        CQORImg image;
        const Outcome outcome = DecodeWith<CPNGDecoder>(WritePng(p), image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(image.HasMask(), c.mask ? 1 : 0);
        const bool has = image.GetProperties().Contains("PALETTEALPHA") != 0;
        ASSERT_EQ(has, !c.expected.empty());
        if (!has) continue;
        const CArraySimple<unsigned char> bytes = image.GetProperties().Get("PALETTEALPHA").GetBytes();
        EXPECT_EQ(std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize()), c.expected);
    }
}

// Deflate cannot beat 1032 to 1, so the bound on announced sizes refuses no real
// file: a picture of zeros, filtered by nothing and compressed as hard as zlib can,
// well above the always-allowed 16 MB, still decodes.
TEST(PngDecoder, MostCompressiblePictureAboveTheAlwaysAllowedSizeDecodes) {
    const uint32_t width = 5000, height = 4000;
    const std::vector<Bytef> raw(static_cast<size_t>(width + 1) * height, 0);
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<Bytef> packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    std::string ihdr(13, '\0');
    WriteBigEndian(ihdr, 0, width);
    WriteBigEndian(ihdr, 4, height);
    ihdr[8] = 8;  // grey, 8 bits
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + MakePngChunk("IHDR", ihdr) +
                            MakePngChunk("IDAT", std::string(packed.begin(), packed.begin() + packedSize)) +
                            MakePngChunk("IEND", "");
    EXPECT_GT(raw.size() / png.size(), 1000u);
    CQORImg image;
    const Outcome outcome = DecodeWith<CPNGDecoder>(png, image);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(image.GetWidth(), static_cast<int>(width));
    EXPECT_EQ(image.GetHeight(), static_cast<int>(height));
}
