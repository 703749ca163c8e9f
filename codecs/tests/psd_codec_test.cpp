// The Photoshop codec: PackBits rows, colour modes, layers as frames with their
// masks and properties, the additional layer information, the encoder, and
// ImageMagick as the outside reader and writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "codecs/psd_decoder.h"
#include "codecs/psd_encoder.h"
#include "codecs/tests/codec_test_support.h"
#include "codecs/tests/psd_test_support.h"

using namespace QOR;
using namespace QOR::CodecTest;

namespace {

std::vector<BYTE> Ramp(size_t count, int start, int step) {
    std::vector<BYTE> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<BYTE>(start + step * static_cast<int>(i));
    return v;
}

Outcome DecodeFrame(const std::string& bytes, CQORImg& image, int frame) {
    return DecodeWith<CPSDDecoder>(bytes, image, [&](CPSDDecoder& d) { d.SetFrameIndex(frame); });
}

int FrameCountOf(const std::string& bytes) {
    CDataSource source;
    source.OpenMemory(bytes.data(), static_cast<int>(bytes.size()));
    CPSDDecoder decoder;
    CQORImg image;
    return decoder.GetFrameCountOf(&image, source);
}

}  // namespace

// ---- Colour modes ----------------------------------------------------------------------

TEST(PsdDecoder, ColourModesGiveTheirDepthPaletteAndPixels) {
    const int w = 10, h = 3;
    const size_t n = w * h;
    // Bitmap: rows of 2 bytes, 1 bits black.
    PsdDocument bitmap;
    bitmap.mode = 0, bitmap.depth = 1, bitmap.channels = 1, bitmap.width = w, bitmap.height = h;
    bitmap.composite = {{0xF0, 0x40, 0x00, 0x00, 0xFF, 0xC0}};
    std::vector<BYTE> bitmapRgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool black = (bitmap.composite[0][static_cast<size_t>(y * 2 + x / 8)] >> (7 - x % 8)) & 1;
            const BYTE v = black ? 0 : 255;
            bitmapRgb.insert(bitmapRgb.end(), {v, v, v});
        }
    }
    PsdDocument grey = bitmap;
    grey.mode = 1, grey.depth = 8, grey.composite = {Ramp(n, 3, 7)};
    std::vector<BYTE> greyRgb;
    for (BYTE v : grey.composite[0]) greyRgb.insert(greyRgb.end(), {v, v, v});
    // Indexed with a 100-entry table: entries from 100 on stay the grey ramp.
    PsdDocument indexed = grey;
    indexed.mode = 2;
    indexed.composite = {Ramp(n, 90, 1)};
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 100; ++i) indexed.colorData += static_cast<char>(c == 0 ? i : c == 1 ? 200 : 255 - i);
    std::vector<BYTE> indexedRgb;
    for (BYTE v : indexed.composite[0]) {
        if (v < 100) indexedRgb.insert(indexedRgb.end(), {v, 200, static_cast<BYTE>(255 - v)});
        else indexedRgb.insert(indexedRgb.end(), {v, v, v});
    }
    // Duotone: the colour data is not a palette.
    PsdDocument duotone = grey;
    duotone.mode = 8, duotone.colorData = std::string(30, '\x11');
    PsdDocument rgb = grey;
    rgb.mode = 3, rgb.channels = 3, rgb.composite = {Ramp(n, 0, 1), Ramp(n, 100, 2), Ramp(n, 250, -3)};
    std::vector<BYTE> rgbPixels;
    for (size_t i = 0; i < n; ++i) rgbPixels.insert(rgbPixels.end(), {rgb.composite[0][i], rgb.composite[1][i], rgb.composite[2][i]});
    PsdDocument rgbPacked = rgb;
    rgbPacked.packBits = true;
    rgbPacked.composite[1].assign(n, 77);  // one long run per row
    std::vector<BYTE> rgbPackedPixels = rgbPixels;
    for (size_t i = 0; i < n; ++i) rgbPackedPixels[3 * i + 1] = 77;
    // A fourth channel of a composite without layers is its alpha; colours darker
    // than a blend over white allows under it were stored straight, and stay as
    // they are (PsdWhiteMatte below unblends the composites that are blended).
    PsdDocument rgba = rgbPacked;
    rgba.channels = 4, rgba.composite.push_back(std::vector<BYTE>(n, 9));
    const std::vector<BYTE> rgbaPixels = rgbPackedPixels;
    // CMYK: stored inverted inks; red = c' x k' / 255.
    PsdDocument cmyk = rgb;
    cmyk.mode = 4, cmyk.channels = 4;
    cmyk.composite.push_back(std::vector<BYTE>(n, 128));
    std::vector<BYTE> cmykRgb;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) cmykRgb.push_back(static_cast<BYTE>(cmyk.composite[static_cast<size_t>(c)][i] * 128 / 255));

    const struct {
        const char* subtype;
        const char* colorInfo;
        PsdDocument doc;
        int depth;
        std::vector<BYTE> pixels;
    } cases[] = {
        {"Black&White", "Bitmap", bitmap, 1, bitmapRgb},
        {"Grayscale", "Grayscale", grey, 8, greyRgb},
        {"Palette", "Indexed", indexed, 8, indexedRgb},
        {"Duotone", "Duotone", duotone, 8, greyRgb},
        {"RGB", "RGB", rgb, 24, rgbPixels},
        {"RGB", "RGB", rgbPacked, 24, rgbPackedPixels},
        {"RGB", "RGB", rgba, 24, rgbaPixels},
        {"CMYK", "CMYK", cmyk, 24, cmykRgb},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.subtype) + (c.doc.packBits ? " PackBits" : " raw") + " channels " +
                     std::to_string(c.doc.channels));
        CQORImg image;
        const Outcome outcome = DecodeWith<CPSDDecoder>(c.doc.Bytes(), image);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        EXPECT_EQ(image.GetBitsPerPixel(), c.depth);
        EXPECT_EQ(image.GetWidth(), w);
        EXPECT_EQ(image.GetHeight(), h);
        EXPECT_EQ(RgbPixels(image), c.pixels);
        EXPECT_EQ(PropertyText(image, "TYPE"), "Adobe Photoshop (PSD)");
        EXPECT_EQ(PropertyText(image, "SUBTYPE"), c.subtype);
        EXPECT_EQ(PropertyText(image, "COLORINFO"), c.colorInfo);
        EXPECT_EQ(PropertyText(image, "CHANNELS"), std::to_string(c.doc.channels));
        EXPECT_EQ(PropertyText(image, "COLORDEPTH"), std::to_string(c.doc.depth));
        EXPECT_EQ(PropertyText(image, "LAYERS"), "(none)");
        EXPECT_EQ(FrameCountOf(c.doc.Bytes()), 1);
        if (c.depth == 8) {
            EXPECT_EQ(image.GetPalette().GetCount(), 256);
        }
        CImgFileInfo info;
        ASSERT_TRUE(InfoWith<CPSDDecoder>(c.doc.Bytes(), &info).Succeeded());
        EXPECT_EQ(info.width, w);
        EXPECT_EQ(info.height, h);
        EXPECT_EQ(info.bitsPerPixel, c.depth);
        EXPECT_GT(info.dpiX, 1);
    }
}

TEST(PsdDecoder, HeaderChecksAndTheirMessages) {
    PsdDocument doc;
    doc.mode = 1, doc.channels = 1, doc.width = 2, doc.height = 2, doc.composite = {{1, 2, 3, 4}};
    const std::string good = doc.Bytes();
    auto with = [&](size_t at, std::string bytes) {
        std::string b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const std::string prefix = "Error decoding PSD: Decoder error: ";
    const struct {
        const char* name;
        std::string bytes;
        int code;
        std::string text;
    } cases[] = {
        {"signature", with(0, "8BPX"), 0, prefix + "Not a PSD file."},
        {"version 2", with(4, Be16(2)), 0, prefix + "Not a PSD file."},
        {"16 bits", with(22, Be16(16)), 0, prefix + "16-bit documents are not read (only 1- and 8-bit ones)."},
        {"32 bits", with(22, Be16(32)), 0, prefix + "32-bit documents are not read (only 1- and 8-bit ones)."},
        {"12 bits", with(22, Be16(12)), 0, prefix + "Invalid color depth."},
        {"mode 7 (multichannel)", with(24, Be16(7)), 0, prefix + "Unsupported image mode."},
        {"compression 2", with(38, Be16(2)), 0, prefix + "Decoding PSD: Illegal compression value."},
        {"grey with no channel", with(12, Be16(0)), 0, prefix + "Decoding PSD: Fewer channels than the color mode needs."},
        {"RGB with one channel", with(24, Be16(3)), 0, prefix + "Decoding PSD: Fewer channels than the color mode needs."},
        {"cut in the pixels", good.substr(0, good.size() - 1), 0,
         "Error decoding PSD: End of file reached while decoding.\n"},
        {"width 0", with(18, Be32(0)), 0, prefix + "Invalid Size!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        const Outcome outcome = DecodeWith<CPSDDecoder>(c.bytes, image);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.text, c.text);
    }
}

TEST(PsdDecoder, ColourTablesLongerThanAPaletteKeepTheirFirst256Entries) {
    PsdDocument doc;
    doc.mode = 2, doc.channels = 1, doc.width = 3, doc.height = 1, doc.composite = {{0, 255, 7}};
    // 300 entries: red i, green 300 - i, blue i / 2; then a stray byte, passed over.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 300; ++i) doc.colorData += static_cast<char>(c == 0 ? i : c == 1 ? 300 - i : i / 2);
    doc.colorData += '\x55';
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CPSDDecoder>(doc.Bytes(), image).Succeeded());
    EXPECT_EQ(RgbPixels(image), (std::vector<BYTE>{0, 300 & 0xFF, 0, 255, 45, 127, 7, (300 - 7) & 0xFF, 3}));
}

// ---- Layers --------------------------------------------------------------------------------

namespace {

// A 6 x 4 RGB document over two layers: layer 0 of 3 x 2 at (1, 1), raw, colour
// channels only; layer 1 of 4 x 3 at (2, 0), PackBits, with transparency, a 2 x 2
// user mask and its channels out of order.
PsdDocument TwoLayerDocument() {
    PsdDocument doc;
    doc.width = 6, doc.height = 4;
    doc.composite = {Ramp(24, 10, 1), Ramp(24, 50, 1), Ramp(24, 90, 1)};
    PsdLayer a;
    a.top = 1, a.left = 1, a.width = 3, a.height = 2;
    a.channels = {{0, Ramp(6, 1, 1)}, {1, Ramp(6, 11, 1)}, {2, Ramp(6, 21, 1)}};
    a.name = "First";
    a.opacity = 255;
    PsdLayer b;
    b.top = 0, b.left = 2, b.width = 4, b.height = 3;
    b.packBits = true;
    b.channels = {{-1, Ramp(12, 200, 3)}, {2, std::vector<BYTE>(12, 33)}, {0, Ramp(12, 100, 1)},
                  {1, std::vector<BYTE>(12, 66)}, {-2, {1, 2, 3, 4}}};
    b.maskData = Be32(5) + Be32(6) + Be32(7) + Be32(8) + std::string("\x00\x00\x00\x00", 4);
    b.name = "Second layer";
    b.opacity = 128;
    b.blendKey = "mul ";
    b.clipping = 1;
    b.flags = 2;
    doc.layers = {a, b};
    return doc;
}

std::vector<BYTE> Interleave(const std::vector<BYTE>& r, const std::vector<BYTE>& g, const std::vector<BYTE>& b) {
    std::vector<BYTE> out;
    for (size_t i = 0; i < r.size(); ++i) out.insert(out.end(), {r[i], g[i], b[i]});
    return out;
}

}  // namespace

TEST(PsdDecoder, LayersAreFramesAtTheirOwnSize) {
    PsdDocument doc = TwoLayerDocument();
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative layer count" : "positive layer count");
        doc.negativeLayerCount = negative;
        const std::string bytes = doc.Bytes();
        EXPECT_EQ(FrameCountOf(bytes), 3);

        CQORImg composite;
        ASSERT_TRUE(DecodeFrame(bytes, composite, 0).Succeeded());
        EXPECT_EQ(RgbPixels(composite), Interleave(doc.composite[0], doc.composite[1], doc.composite[2]));
        EXPECT_FALSE(composite.HasMask());

        CQORImg first;
        ASSERT_TRUE(DecodeFrame(bytes, first, 1).Succeeded());
        EXPECT_EQ(first.GetWidth(), 3);
        EXPECT_EQ(first.GetHeight(), 2);
        EXPECT_EQ(RgbPixels(first), Interleave(Ramp(6, 1, 1), Ramp(6, 11, 1), Ramp(6, 21, 1)));
        EXPECT_FALSE(first.HasMask());

        CQORImg second;
        ASSERT_TRUE(DecodeFrame(bytes, second, 2).Succeeded());
        EXPECT_EQ(second.GetWidth(), 4);
        EXPECT_EQ(second.GetHeight(), 3);
        EXPECT_EQ(RgbPixels(second), Interleave(Ramp(12, 100, 1), std::vector<BYTE>(12, 66), std::vector<BYTE>(12, 33)));
        ASSERT_TRUE(second.HasMask());
        EXPECT_EQ(std::vector<BYTE>(second.GetMask(), second.GetMask() + 12), Ramp(12, 200, 3));
        ASSERT_NE(second.GetMask2(), nullptr);
        EXPECT_EQ(second.GetMask2Width(), 2);
        EXPECT_EQ(second.GetMask2Height(), 2);
        EXPECT_EQ(std::vector<BYTE>(second.GetMask2(), second.GetMask2() + 4), (std::vector<BYTE>{1, 2, 3, 4}));

        // Every walk sets the properties of every layer.
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"LAYERS", "2"},
                                                              {"Layer0PageX", "1"},
                                                              {"Layer0PageY", "1"},
                                                              {"Layer0PageWidth", "3"},
                                                              {"Layer0PageHeight", "2"},
                                                              {"Layer0Channels", "3"},
                                                              {"Layer0Opacity", "0"},
                                                              {"Layer0Blendkey", "norm"},
                                                              {"Layer0LayerName", "First"},
                                                              {"Layer0MaskX", "(none)"},
                                                              {"Layer1PageX", "2"},
                                                              {"Layer1Channels", "5"},
                                                              {"Layer1Opacity", "127"},
                                                              {"Layer1Blendkey", "mul "},
                                                              {"Layer1Clipping", "1"},
                                                              {"Layer1Flags", "2"},
                                                              {"Layer1MaskX", "6"},
                                                              {"Layer1MaskY", "5"},
                                                              {"Layer1MaskWidth", "2"},
                                                              {"Layer1MaskHeight", "2"},
                                                              {"Layer1LayerName", "Second layer"}}) {
            EXPECT_EQ(PropertyText(composite, key), value) << key;
            EXPECT_EQ(PropertyText(first, key), value) << key;
        }

        // With the mask option off no mask is attached.
        CQORImg unmasked;
        unmasked.SetPsdMaskOption(0);
        ASSERT_TRUE(DecodeFrame(bytes, unmasked, 2).Succeeded());
        EXPECT_FALSE(unmasked.HasMask());
        EXPECT_EQ(unmasked.GetMask2(), nullptr);

        CQORImg beyond;
        const Outcome outcome = DecodeFrame(bytes, beyond, 3);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.text, "Error decoding PSD: Decoder error: Decoding PSD: Frame index out of bounds.");
    }
}

TEST(PsdDecoder, ImageResourcesAreWalkedWhenAsked) {
    PsdDocument doc;
    doc.mode = 1, doc.channels = 1, doc.width = 2, doc.height = 1, doc.composite = {{5, 6}};
    // Two blocks: an odd name and an odd size (both padded), then 3 stray bytes.
    doc.resources = "8BIM" + Be16(1005) + std::string("\x03" "abc", 4) + Be32(3) + "xyz" + '\0' + "8BIM" + Be16(1006) +
                    std::string("\x00\x00", 2) + Be32(4) + "wxyz" + "...";
    for (int walk : {0, 1}) {
        CQORImg image;
        image.SetPsdReadImageResources(walk);
        ASSERT_TRUE(DecodeWith<CPSDDecoder>(doc.Bytes(), image).Succeeded()) << walk;
        EXPECT_EQ(RgbPixels(image), (std::vector<BYTE>{5, 5, 5, 6, 6, 6}));
    }
    CQORImg image;
    image.SetPsdReadImageResources(1);
    doc.resources = "8BIM" + Be16(1005) + std::string("\x00\x00", 2) + Be32(400) + "xyz";
    EXPECT_EQ(DecodeWith<CPSDDecoder>(doc.Bytes(), image).text, "Error decoding PSD: Error skipping image resource data.");
}

// A document saved without its merged picture says so in its version resource
// (1057: a version, then 0 for "no real merged data"), and its composite is a blank
// stand-in: it loads with a warning in words that names the layers' frames. A
// document whose resource says the composite is real, or that has none, loads
// without one; so do the layers.
TEST(PsdDecoder, ACompositeSavedAsAStandInSaysSo) {
    auto versionInfo = [](char real) {
        const std::string data = Be32(1) + std::string(1, real) + Be32(0) + Be32(0) + Be32(1);
        // 17 bytes of data, padded to an even length.
        return "8BIM" + Be16(1057) + std::string("\x00\x00", 2) + Be32(static_cast<uint32_t>(data.size())) + data + '\0';
    };
    PsdDocument doc;
    doc.mode = 3, doc.channels = 3, doc.width = 2, doc.height = 1;
    doc.composite = {{255, 255}, {255, 255}, {255, 255}};
    PsdLayer layer;
    layer.width = 2, layer.height = 1;
    layer.channels = {{0, {1, 2}}, {1, {3, 4}}, {2, {5, 6}}};
    const std::string profile = "8BIM" + Be16(1005) + std::string("\x00\x00", 2) + Be32(2) + "xy";
    const std::string three = "Warning in PSD decoder: the file holds no merged picture (it was saved without one), so "
                              "the composite is blank; its 3 layers are frames 1 to 3;\n";
    const struct {
        const char* name;
        std::string resources;
        int layers;
        std::string warning;
    } cases[] = {
        {"stand-in, 3 layers", profile + versionInfo(0), 3, three},
        {"stand-in, 1 layer", versionInfo(0), 1,
         "Warning in PSD decoder: the file holds no merged picture (it was saved without one), so the composite is "
         "blank; its one layer is frame 1;\n"},
        {"stand-in, no layer", versionInfo(0), 0,
         "Warning in PSD decoder: the file holds no merged picture (it was saved without one), so the composite is "
         "blank;\n"},
        {"real merged picture", versionInfo(1), 3, "(none)"},
        {"no version resource", profile, 3, "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PsdDocument d = doc;
        d.resources = c.resources;
        d.layers.assign(static_cast<size_t>(c.layers), layer);
        for (int walk : {0, 1}) {
            CQORImg image;
            image.SetPsdReadImageResources(walk);
            const Outcome outcome = DecodeFrame(d.Bytes(), image, 0);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            EXPECT_EQ(RgbPixels(image), (std::vector<BYTE>(6, 255)));
            EXPECT_EQ(PropertyText(image, "WARNING0"), c.warning);
            EXPECT_EQ(PropertyText(image, "WARNING1"), "(none)");
        }
        if (c.layers == 0) continue;
        CQORImg first;
        ASSERT_TRUE(DecodeFrame(d.Bytes(), first, 1).Succeeded());
        EXPECT_EQ(RgbPixels(first), (std::vector<BYTE>{1, 3, 5, 2, 4, 6}));
        EXPECT_EQ(PropertyText(first, "WARNING0"), "(none)");
    }
}

// ---- Additional layer information ------------------------------------------------------------

namespace {

std::string DropShadow(int blur, int intensity, int angle, int distance, const std::string& blendKey) {
    return Be32(2) + Be16(static_cast<uint32_t>(blur)) + Be16(0) + Be32(static_cast<uint32_t>(intensity)) +
           Be16(static_cast<uint32_t>(angle)) + Be32(static_cast<uint32_t>(distance)) + Be16(0) +
           // colour space 0, then red, green, blue, 0 as 16-bit values
           Be16(0) + Be16(0x1200) + Be16(0x3400) + Be16(0x5600) + Be16(0) + "8BIM" + blendKey + '\1' + '\0' + '\xBF';
}

// Decodes into image a document whose two layers carry extra information.
void DecodeWithExtra(const std::string& extra, CQORImg& image) {
    PsdDocument doc;
    doc.width = 2, doc.height = 1;
    doc.composite = {{1, 2}, {3, 4}, {5, 6}};
    PsdLayer layer;
    layer.width = 2, layer.height = 1;
    layer.channels = {{0, {7, 8}}};
    layer.extra = extra;
    layer.name = "L";
    doc.layers = {layer, layer};  // the second layer shows the walk stayed in step
    const Outcome outcome = DecodeFrame(doc.Bytes(), image, 2);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.text;
    EXPECT_EQ(PropertyText(image, "Layer1LayerName"), "L");
}

}  // namespace

TEST(PsdLayerInformation, KnownBlocksBecomeProperties) {
    const std::string effects = Be16(0) + Be16(2) + TaggedBlock("dsdw", DropShadow(5, 60, 120, 9, "mul ")) +
                                TaggedBlock("oglw", std::string(42, '\x7F')) +
                                TaggedBlock("isdw", DropShadow(3, 1, 2, 4, "scrn")) + TaggedBlock("bevl", "1234") +
                                TaggedBlock("xxxx", "abc");
    CQORImg image;
    DecodeWithExtra(TaggedBlock("iOpa", std::string("\xC8\x00\x00\x00", 4)) +
                                     TaggedBlock("lyid", Be32(4711)) + TaggedBlock("lnsr", "cont") +
                                     TaggedBlock("luni", Be32(1) + Be16('L')) + TaggedBlock("lrFX", effects), image);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"Layer0iOpa", "200"},          {"Layer0lyid", "4711"},         {"Layer0lnsr", "cont"},
             {"Layer0dsdwBlur", "5"},        {"Layer0dsdwIntensity", "60"}, {"Layer0dsdwAngle", "120"},
             {"Layer0dsdwDist", "9"},        {"Layer0dsdwBlend", "mul "},   {"Layer0dsdwColor", std::to_string(0x563412)},
             {"Layer0dsdwEnabled", "1"},     {"Layer0dsdwOpa", "191"},      {"Layer0dsdwGlobLight", "0"},
             {"Layer0oglwBlur", "0"},        {"Layer0oglwIntensity", "0"},  {"Layer0oglwBlend", ""},
             {"Layer0oglwEnabled", "1"},     {"Layer0oglwOpa", "0"},        {"Layer0isdwBlur", "3"},
             {"Layer0isdwBlend", "scrn"},    {"Layer0bevlStrength", "0"},   {"Layer0bevlEnabled", "1"},
             {"Layer0bevlInvUpDown", "0"},   {"Layer1iOpa", "200"}}) {
        EXPECT_EQ(PropertyText(image, key), value) << key;
    }
}

TEST(PsdLayerInformation, OddBlocksAreSkippedWithoutLosingStep) {
    const struct {
        const char* name;
        std::string extra;
        const char* key;
        const char* value;
    } cases[] = {
        {"area of 11 bytes", "8BIMiOpa\0\0\0", "Layer0iOpa", "(none)"},
        {"iOpa of 8 bytes", TaggedBlock("iOpa", std::string(8, '\x40')), "Layer0iOpa", "(none)"},
        {"block of length 0, then iOpa", TaggedBlock("lyid", "") + TaggedBlock("iOpa", std::string("\x10\0\0\0", 4)), "Layer0iOpa",
         "16"},
        {"drop shadow of 40 bytes", TaggedBlock("lrFX", Be16(0) + Be16(1) + TaggedBlock("dsdw", std::string(40, '\x01')) +
                                                            TaggedBlock("oglw", "z")),
         "Layer0oglwEnabled", "1"},
        {"drop shadow of 40 bytes sets nothing", TaggedBlock("lrFX", Be16(0) + Be16(1) + TaggedBlock("dsdw", std::string(40, '\x01'))),
         "Layer0dsdwBlur", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        DecodeWithExtra(c.extra, image);
        EXPECT_EQ(PropertyText(image, c.key), c.value);
    }
}

TEST(PsdLayerInformation, ABadSignatureIsReported) {
    PsdDocument doc;
    doc.width = 1, doc.height = 1, doc.composite = {{1}, {2}, {3}};
    PsdLayer layer;
    layer.width = 1, layer.height = 1, layer.channels = {{0, {7}}};
    layer.extra = "8BIXiOpa" + Be32(4) + "abcd";
    doc.layers = {layer};
    CQORImg image;
    EXPECT_EQ(DecodeWith<CPSDDecoder>(doc.Bytes(), image).text, "Error decoding PSD: Signature was '8BIX' instead of 8BIM");
}

// ---- Encoder ---------------------------------------------------------------------------------

TEST(PsdEncoder, WritesEachDepthAsItsColourMode) {
    CQORImg whiteBlack, blackWhite, grey, indexed, rgb;
    ASSERT_TRUE(whiteBlack.Create(10, 2, 1));
    whiteBlack.GetPalette().SetWhiteBlack();
    whiteBlack.GetLine(0)[0] = 0xA5;
    whiteBlack.GetLine(1)[1] = 0x80;
    ASSERT_TRUE(blackWhite.Create(10, 2, 1));
    blackWhite.GetPalette().SetBlackWhite();
    blackWhite.GetLine(0)[0] = 0xA5;
    ASSERT_TRUE(grey.Create(3, 2, 8));
    grey.GetPalette().SetGrayRamp();
    for (int i = 0; i < 6; ++i) grey.GetLine(i / 3)[i % 3] = static_cast<BYTE>(40 * i);
    ASSERT_TRUE(indexed.Create(3, 2, 8));
    indexed.GetPalette().SetEntries(nullptr, 16);
    for (int i = 0; i < 16; ++i) indexed.GetPalette().SetEntry(i, RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(2 * i), static_cast<BYTE>(3 * i), 0});
    for (int i = 0; i < 6; ++i) indexed.GetLine(i / 3)[i % 3] = static_cast<BYTE>(2 * i + 1);
    ASSERT_TRUE(rgb.Create(3, 2, 24));
    for (int i = 0; i < 18; ++i) rgb.GetLine(i / 9)[i % 9] = static_cast<BYTE>(i);

    const struct {
        const char* name;
        CQORImg* image;
        int channels, depth, mode;
        std::string colorData;
        std::string pixels;
    } cases[] = {
        {"1 bit, white then black", &whiteBlack, 1, 1, 0, "", std::string("\xA5\x00\x00\x80", 4)},
        {"1 bit, black then white", &blackWhite, 1, 1, 0, "", std::string("\x5A\xFF\xFF\xFF", 4)},
        {"grey ramp", &grey, 1, 8, 1, "", std::string("\x00\x28\x50\x78\xA0\xC8", 6)},
        {"16 colours", &indexed, 1, 8, 2, "", std::string("\x01\x03\x05\x07\x09\x0B", 6)},
        {"24 bits", &rgb, 3, 8, 3, "", std::string("\x00\x03\x06\x09\x0C\x0F\x01\x04\x07\x0A\x0D\x10\x02\x05\x08\x0B\x0E\x11", 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        int written = 0;
        ASSERT_TRUE(EncodeWith<CPSDEncoder>(*c.image, &bytes, &written).Succeeded());
        EXPECT_EQ(written, static_cast<int>(bytes.size()));
        ASSERT_GE(bytes.size(), 30u);
        EXPECT_EQ(bytes.substr(0, 12), std::string("8BPS\0\1\0\0\0\0\0\0", 12));
        EXPECT_EQ(bytes.substr(12, 2), Be16(static_cast<uint32_t>(c.channels)));
        EXPECT_EQ(bytes.substr(14, 8), Be32(static_cast<uint32_t>(c.image->GetHeight())) + Be32(static_cast<uint32_t>(c.image->GetWidth())));
        EXPECT_EQ(bytes.substr(22, 4), Be16(static_cast<uint32_t>(c.depth)) + Be16(static_cast<uint32_t>(c.mode)));
        const uint32_t colorLength = PsdDocument::GetBe32(bytes, 26);
        // Indexed: 256 reds, greens and blues whatever the palette's size, as
        // other readers take the table.
        EXPECT_EQ(colorLength, c.mode == 1 || c.mode == 2 ? 768u : 0u);
        if (c.mode == 2) {
            EXPECT_EQ(bytes.substr(30, 3), std::string("\x00\x03\x06", 3));        // reds
            EXPECT_EQ(bytes.substr(30 + 256, 3), std::string("\x00\x02\x04", 3));  // greens
            EXPECT_EQ(bytes.substr(30 + 512, 3), std::string("\x00\x01\x02", 3));  // blues
            EXPECT_EQ(bytes.substr(30 + 16, 240), std::string(240, '\0'));
        }
        EXPECT_EQ(bytes.substr(30 + colorLength, 10), std::string(10, '\0'));
        EXPECT_EQ(bytes.substr(40 + colorLength), c.pixels);

        // What the decoder reads back is the picture.
        CQORImg back;
        ASSERT_TRUE(DecodeWith<CPSDDecoder>(bytes, back).Succeeded());
        EXPECT_EQ(RgbPixels(back), RgbPixels(*c.image));
    }
}

TEST(PsdEncoder, RefusesOtherDepthsAfterTheSignature) {
    CQORImg image;
    ASSERT_TRUE(image.Create(2, 2, 32));
    std::string bytes;
    const Outcome outcome = EncodeWith<CPSDEncoder>(image, &bytes);
    EXPECT_EQ(outcome.code, 16);
    EXPECT_EQ(outcome.text, "Encoder error: Invalid destination bitdepth.");
    EXPECT_EQ(bytes.size(), 12u);
}

TEST(PsdCodec, SavesAndLoadsThroughTheContainer) {
    CQORImg image;
    FillFromMap(image, PhotoLike(37, 21, 5));
    const std::string bytes = SaveBytes(image, qorImgFormatPsd);
    CQORImg back;
    ASSERT_EQ(LoadBytes(back, bytes, 0), "");  // detected by content
    EXPECT_EQ(PixelsOf(back), PixelsOf(image));
    RegisterBuiltInCodecs();
    EXPECT_EQ(back.GetFrameCountOfMemory(bytes.data(), static_cast<int>(bytes.size()), qorImgFormatPsd), 1);
}

// ---- ImageMagick ----------------------------------------------------------------------------

namespace {

class PsdImageMagick : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick is not installed";
    }
    // A photo-like picture of width x height as a PNG (with a soft alpha when asked).
    std::string Picture(const std::string& name, int width, int height, uint32_t seed, bool alpha = false) {
        const std::string ppm = folder_.File(name + ".ppm");
        WritePortableMap(ppm, PhotoLike(width, height, seed));
        const std::string png = folder_.File(name + ".png");
        const std::string command = "convert '" + ppm + "'" +
                                    (alpha ? " \\( +clone -fx 'i/w' \\) -alpha off -compose copy_opacity -composite" : "") +
                                    (alpha ? " 'PNG32:" : " 'PNG24:") + png + "'";
        EXPECT_TRUE(RunCommand(command)) << command;
        return png;
    }

    TempFolder folder_;
};

}  // namespace

// Documents ImageMagick writes (composite and layers, raw and PackBits, RGB, grey,
// bitmap, CMYK) decode to the pixels ImageMagick reads from them. (It reads no
// indexed document, not even its own.)
TEST_F(PsdImageMagick, ItsDocumentsDecodeToItsPixels) {
    const std::string a = Picture("a", 41, 23, 1), b = Picture("b", 17, 30, 2, true), c = Picture("c", 19, 13, 3);
    const struct {
        const char* name;
        std::string inputs;
        std::string options;
    } cases[] = {
        {"rgb-rle", "'" + a + "'", "-compress RLE"},
        {"rgb-raw", "'" + a + "'", "-compress none"},
        {"grey", "'" + a + "'", "-colorspace gray -compress RLE"},
        {"bitmap", "'" + a + "'", "-monochrome -compress none"},
        {"cmyk", "'" + a + "'", "-colorspace cmyk -compress RLE"},
        {"layers", "'" + a + "' '" + b + "' '" + c + "' '" + a + "'", "-compress RLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string psd = folder_.File(std::string(c.name) + ".psd");
        ASSERT_TRUE(RunCommand("convert " + c.inputs + " -depth 8 " + c.options + " '" + psd + "'"));
        const std::string bytes = ReadFile(psd);
        // ImageMagick writes a single picture as the composite and one layer.
        const int frames = FrameCountOf(bytes);
        ASSERT_EQ(CommandOutput("identify -format '%wx%h;' '" + psd + "' 2>/dev/null"),
                  std::string(c.name) == "layers" ? "41x23;17x30;19x13;41x23;" : "41x23;41x23;");
        ASSERT_EQ(frames, std::string(c.name) == "layers" ? 4 : 2);
        for (int frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE(frame);
            CQORImg image;
            const Outcome outcome = DecodeFrame(bytes, image, frame);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            // ImageMagick gives the composite and the layers as its frames 0 .. n (a
            // single picture once more as frame 1); the composite's alpha aside.
            PortableMap theirs;
            ASSERT_TRUE(DecodeWithImageMagick(psd + "[" + std::to_string(frame) + "]", &theirs, folder_));
            ASSERT_EQ(theirs.width, image.GetWidth());
            ASSERT_EQ(theirs.height, image.GetHeight());
            const std::vector<BYTE> ours = RgbPixels(image);
            if (std::string(c.name) == "cmyk") {
                EXPECT_LE(MaxDifference(ours, theirs.pixels), 1);
            } else if (frame > 0 && image.HasMask()) {
                // A layer's colour where it is not transparent; its alpha is our mask.
                const std::vector<BYTE> rgba = ImageMagickRgba(psd + "[" + std::to_string(frame) + "]");
                ASSERT_EQ(rgba.size(), ours.size() / 3 * 4);
                for (size_t i = 0; i < ours.size() / 3; ++i) {
                    ASSERT_EQ(image.GetMask()[i], rgba[4 * i + 3]) << i;
                    if (rgba[4 * i + 3] == 255) {
                        ASSERT_EQ(ours[3 * i], rgba[4 * i]) << i;
                    }
                }
            } else {
                EXPECT_EQ(ours, theirs.pixels);
            }
        }
    }
}

// Our documents open in ImageMagick as one picture of the same size and pixels
// (indexed ones aside, which it does not read).
TEST_F(PsdImageMagick, OurDocumentsOpenThereWithTheSamePixels) {
    CQORImg colour, grey, bits;
    FillFromMap(colour, PhotoLike(45, 31, 11));
    FillFromMap(grey, PhotoLike(19, 12, 12, '5'));
    grey.GetPalette().SetGrayRamp();
    ASSERT_TRUE(bits.Create(21, 7, 1));
    bits.GetPalette().SetBlackWhite();
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < bits.GetWidthBytes(); ++x) bits.GetLine(y)[x] = static_cast<BYTE>(37 * x + 11 * y);
    const struct {
        const char* name;
        CQORImg* image;
    } cases[] = {{"colour", &colour}, {"grey", &grey}, {"bits", &bits}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string psd = folder_.File(std::string(c.name) + ".psd");
        WriteFile(psd, SaveBytes(*c.image, qorImgFormatPsd));
        EXPECT_EQ(CommandOutput("identify -format '%wx%h;' '" + psd + "' 2>/dev/null"),
                  std::to_string(c.image->GetWidth()) + "x" + std::to_string(c.image->GetHeight()) + ";");
        PortableMap theirs;
        ASSERT_TRUE(DecodeWithImageMagick(psd, &theirs, folder_));
        EXPECT_EQ(theirs.pixels, RgbPixels(*c.image));
    }
}

// An indexed document of fewer than 256 colours opens with its colours in Pillow,
// which takes the colour table as 768 bytes (ImageMagick 6 reads no indexed
// document at all, its own included).
TEST(PsdEncoder, IndexedDocumentsOfFewColoursOpenWithTheirColoursInPillow) {
    CQORImg indexed;
    ASSERT_TRUE(indexed.Create(12, 5, 8));
    indexed.GetPalette().SetEntries(nullptr, 16);
    for (int i = 0; i < 16; ++i) {
        indexed.GetPalette().SetEntry(i, RGBQUAD{static_cast<BYTE>(15 * i), static_cast<BYTE>(255 - 9 * i),
                                                 static_cast<BYTE>(40 + 7 * i), 0});
    }
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 12; ++x) indexed.GetLine(y)[x] = static_cast<BYTE>((x + 3 * y) % 16);
    TempFolder folder;
    const std::string psd = folder.File("indexed.psd");
    WriteFile(psd, SaveBytes(indexed, qorImgFormatPsd));
    // Debian's Pillow may sit beside another Python first on the search path.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) != 0) continue;
        const std::string pillow = CommandOutput(std::string(python) +
                                                 " -c 'import sys; from PIL import Image; "
                                                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
                                                 psd + "' 2>/dev/null");
        EXPECT_EQ(std::vector<BYTE>(pillow.begin(), pillow.end()), RgbPixels(indexed));
        return;
    }
    GTEST_SKIP() << "Pillow is not installed";
}

// A record whose extra data length is 0 has no mask length word: the blending
// ranges and the name follow at once.
TEST(PsdDecoder, LayerRecordWithoutExtraData) {
    PsdDocument doc;
    doc.mode = 1, doc.channels = 1, doc.width = 2, doc.height = 1, doc.composite = {{5, 6}};
    PsdLayer layer;
    layer.width = 2, layer.height = 1, layer.channels = {{0, {7, 8}}}, layer.name = "abc";
    doc.layers = {layer};
    std::string bytes = doc.Bytes();
    const size_t blend = bytes.find("8BIMnorm");
    ASSERT_NE(blend, std::string::npos);
    bytes.replace(blend + 12, 8, Be32(0));  // extra length 0, and no mask length word
    bytes.replace(34, 8, Be32(PsdDocument::GetBe32(bytes, 34) - 4) + Be32(PsdDocument::GetBe32(bytes, 38) - 4));
    CQORImg composite, first;
    ASSERT_TRUE(DecodeFrame(bytes, composite, 0).Succeeded());
    EXPECT_EQ(RgbPixels(composite), (std::vector<BYTE>{5, 5, 5, 6, 6, 6}));
    ASSERT_TRUE(DecodeFrame(bytes, first, 1).Succeeded());
    EXPECT_EQ(RgbPixels(first), (std::vector<BYTE>{7, 7, 7, 8, 8, 8}));
    EXPECT_EQ(PropertyText(first, "Layer0LayerName"), "abc");
}

// ---- The composite's white matte -----------------------------------------------------------

namespace {

// The colour stored for c under alpha a, and the colour a stored value stands for,
// straight from the format's rule c' = c * a + (1 - a) * 255 (a as a fraction).
int StoredOverWhite(int c, int a) { return static_cast<int>(std::lround(c * a / 255.0 + 255.0 - a)); }
int ColourUnderWhite(int stored, int a) {
    if (a == 0) return stored;
    return static_cast<int>(std::clamp<long>(std::lround((stored - (255.0 - a)) * 255.0 / a), 0, 255));
}

// A 24-bit (or 8-bit grey) picture whose alpha takes every value 0..255 over its
// pixels and whose colours vary independently of it.
void MattePicture(CQORImg& image, bool grey) {
    const int w = 32, h = 16;
    ASSERT_TRUE(image.Create(w, h, grey ? 8 : 24));
    if (grey) image.GetPalette().SetGrayRamp();
    std::mt19937 rng(89);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < image.GetWidthBytes(); ++x) image.GetLine(y)[x] = static_cast<BYTE>(rng());
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, static_cast<size_t>(w * h));
    for (int i = 0; i < w * h; ++i) static_cast<BYTE*>(mask)[i] = static_cast<BYTE>((i * 97) % 256);
    ASSERT_TRUE(image.AttachMask(mask, w * h));
}

// The colour samples of an 8- or 24-bit picture, one per channel in pixel order,
// and each one's alpha.
void SamplesAndAlpha(const CQORImg& image, std::vector<int>* samples, std::vector<int>* alpha) {
    const int components = image.GetBitsPerPixel() == 24 ? 3 : 1;
    for (int y = 0; y < image.GetHeight(); ++y) {
        for (int x = 0; x < image.GetWidth() * components; ++x) {
            samples->push_back(image.GetLine(y)[x]);
            alpha->push_back(image.GetMask()[static_cast<size_t>(y) * image.GetWidth() + x / components]);
        }
    }
}

}  // namespace

// A composite with an alpha channel stores its colours blended over white: the load
// unblends them (a transparent pixel keeps its stored value), on documents without
// layers and on those whose negative layer count gives the composite its alpha,
// grey and RGB alike; a layer's own colours are not blended. A composite whose
// colours are stored straight (other writers' layerless documents, ImageMagick's
// own) has colours darker than the white its alpha lets through, which no blend
// over white gives: it loads as stored, not darkened by an unblend; one such pixel
// among blended ones is enough.
TEST(PsdWhiteMatte, CompositeColoursAreUnblendedOnLoad) {
    const int w = 16, h = 16;
    const size_t n = w * h;
    std::vector<BYTE> alpha(n), red(n), green(n), blue(n);
    for (size_t i = 0; i < n; ++i) {
        alpha[i] = static_cast<BYTE>(i);
        red[i] = static_cast<BYTE>(StoredOverWhite(static_cast<int>(i * 7 % 256), alpha[i]));
        green[i] = static_cast<BYTE>(255 - i / 3);  // lighter than the rule asks
        blue[i] = static_cast<BYTE>(StoredOverWhite(200, alpha[i]));
    }
    // Straight colours, with pixels of a real straight document and of ImageMagick's.
    std::mt19937 rng(61);
    std::vector<BYTE> straightRed(n), straightGreen(n), straightBlue(n);
    for (size_t i = 0; i < n; ++i) {
        straightRed[i] = static_cast<BYTE>(rng()), straightGreen[i] = static_cast<BYTE>(rng());
        straightBlue[i] = static_cast<BYTE>(rng());
    }
    straightRed[129] = 40, straightGreen[129] = 80, straightBlue[129] = 200;
    straightRed[5] = 195, straightGreen[5] = 202, straightBlue[5] = 205;
    std::vector<BYTE> oneDark = red;
    oneDark[200] = static_cast<BYTE>(255 - alpha[200] - 2);  // one pixel darker than a blend allows

    PsdLayer layer;
    layer.width = 2, layer.height = 1;
    layer.channels = {{-1, {10, 20}}, {0, {1, 2}}, {1, {3, 4}}, {2, {5, 6}}};
    auto document = [&](std::vector<std::vector<BYTE>> planes, bool packBits, bool layered) {
        PsdDocument doc;
        doc.mode = planes.size() == 3 ? 3 : 1, doc.channels = static_cast<int>(planes.size()) + 1;
        doc.width = w, doc.height = h, doc.packBits = packBits;
        planes.push_back(alpha);
        doc.composite = planes;
        if (layered) doc.layers = {layer}, doc.negativeLayerCount = true;
        return doc;
    };
    const struct {
        const char* name;
        PsdDocument doc;
        bool blended;
    } cases[] = {
        {"rgba raw", document({red, green, blue}, false, false), true},
        {"rgba PackBits", document({red, green, blue}, true, false), true},
        {"grey and alpha", document({red}, false, false), true},
        {"layered", document({red, green, blue}, false, true), true},
        {"straight rgba raw", document({straightRed, straightGreen, straightBlue}, false, false), false},
        {"straight rgba PackBits", document({straightRed, straightGreen, straightBlue}, true, false), false},
        {"straight grey and alpha", document({straightGreen}, false, false), false},
        {"straight layered", document({straightRed, straightGreen, straightBlue}, false, true), false},
        {"blended but one pixel", document({oneDark}, false, false), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        const Outcome outcome = DecodeFrame(c.doc.Bytes(), image, 0);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
        ASSERT_TRUE(image.HasMask());
        std::vector<int> samples, alphas;
        SamplesAndAlpha(image, &samples, &alphas);
        const size_t components = c.doc.channels - 1;
        ASSERT_EQ(samples.size(), n * components);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(alphas[components * i], alpha[i]) << i;
            for (size_t k = 0; k < components; ++k) {
                const int stored = c.doc.composite[k][i];
                ASSERT_EQ(samples[components * i + k], c.blended ? ColourUnderWhite(stored, alpha[i]) : stored)
                    << i << " channel " << k;
            }
        }
        if (!c.doc.layers.empty()) {
            CQORImg first;
            ASSERT_TRUE(DecodeFrame(c.doc.Bytes(), first, 1).Succeeded());
            EXPECT_EQ(RgbPixels(first), (std::vector<BYTE>{1, 3, 5, 2, 4, 6}));
        }
    }
}

// A CMYK composite with an alpha channel loads with it as the mask, as grey and
// RGB ones do. Its samples are inverted inks (255 for none, the white of the
// paper): stored blended over white they are unblended before they become colours
// (each ink times the inverted black); stored straight (a sample darker than the
// white its alpha lets through) they are taken as stored. Layerless and with a
// negative layer count alike.
TEST(PsdWhiteMatte, CmykCompositesKeepTheirAlpha) {
    const int w = 16, h = 16;
    const size_t n = w * h;
    std::mt19937 rng(73);
    std::vector<BYTE> alpha(n);
    std::vector<std::vector<BYTE>> inks(4, std::vector<BYTE>(n)), blended = inks;
    for (size_t i = 0; i < n; ++i) {
        alpha[i] = static_cast<BYTE>(i);
        for (int k = 0; k < 4; ++k) {
            inks[k][i] = static_cast<BYTE>(rng());
            blended[k][i] = static_cast<BYTE>(StoredOverWhite(inks[k][i], alpha[i]));
        }
    }
    // Straight: dark samples where the picture is partly transparent.
    inks[0][100] = 10;
    PsdLayer layer;
    layer.width = 2, layer.height = 1;
    layer.channels = {{-1, {10, 20}}, {0, {1, 2}}, {1, {3, 4}}, {2, {5, 6}}, {3, {255, 255}}};
    for (const bool straight : {false, true}) {
        for (const bool layered : {false, true}) {
            SCOPED_TRACE(std::string(straight ? "straight" : "blended") + (layered ? ", layered" : ""));
            PsdDocument doc;
            doc.mode = 4, doc.channels = 5, doc.width = w, doc.height = h, doc.packBits = true;
            doc.composite = straight ? inks : blended;
            doc.composite.push_back(alpha);
            if (layered) doc.layers = {layer}, doc.negativeLayerCount = true;
            CQORImg image;
            const Outcome outcome = DecodeFrame(doc.Bytes(), image, 0);
            ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
            ASSERT_EQ(image.GetBitsPerPixel(), 24);
            ASSERT_TRUE(image.HasMask());
            EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + n), alpha);
            const std::vector<BYTE> rgb = RgbPixels(image);
            for (size_t i = 0; i < n; ++i) {
                const auto ink = [&](int k) {
                    const int stored = doc.composite[k][i];
                    return straight ? stored : ColourUnderWhite(stored, alpha[i]);
                };
                for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[3 * i + c], ink(c) * ink(3) / 255) << i << " channel " << c;
            }
        }
    }
}

// Our documents with alpha store the colours blended over white, so our load gives
// the picture back within the rounding of the stored value (0.5 * 255 / alpha:
// exact where opaque, within 1 level from alpha 128 on), and a reader that leaves
// the alpha aside shows the picture over white.
TEST(PsdWhiteMatte, OurDocumentsStoreTheColoursOverWhite) {
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "rgb");
        CQORImg picture;
        MattePicture(picture, grey);
        const std::string bytes = SaveBytes(picture, qorImgFormatPsd);
        // The stored composite, raw after the header, the empty sections and the
        // profile-free resources.
        const int components = grey ? 1 : 3;
        const size_t n = static_cast<size_t>(picture.GetWidth()) * picture.GetHeight();
        const size_t data = bytes.size() - n * (components + 1);
        std::vector<int> samples, alphas;
        SamplesAndAlpha(picture, &samples, &alphas);
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < components; ++k) {
                const int stored = static_cast<BYTE>(bytes[data + k * n + i]);
                ASSERT_EQ(stored, StoredOverWhite(samples[i * components + k], alphas[i * components + k])) << i;
            }
            ASSERT_EQ(static_cast<BYTE>(bytes[data + components * n + i]), alphas[i * components]);
        }
        CQORImg back;
        ASSERT_EQ(LoadBytes(back, bytes, qorImgFormatPsd), "");
        std::vector<int> backSamples, backAlpha;
        SamplesAndAlpha(back, &backSamples, &backAlpha);
        ASSERT_EQ(backAlpha, alphas);
        for (size_t i = 0; i < samples.size(); ++i) {
            const int a = alphas[i];
            if (a == 0) continue;
            const int room = static_cast<int>(0.5 + 127.5 / a);
            ASSERT_LE(std::abs(backSamples[i] - samples[i]), room) << i << " alpha " << a;
            if (a >= 128) {
                ASSERT_LE(std::abs(backSamples[i] - samples[i]), 1) << i;
            }
        }
        if (grey || !HaveTool("convert")) continue;
        // ImageMagick reads no alpha beside a composite without layers: it shows the
        // stored colours, the picture laid over white.
        TempFolder folder;
        const std::string psd = folder.File("ours.psd");
        WriteFile(psd, bytes);
        const std::vector<BYTE> theirs = ImageMagickRgba(psd);
        ASSERT_EQ(theirs.size(), 4 * n);
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                const int overWhite = StoredOverWhite(samples[3 * i + k], alphas[3 * i]);
                ASSERT_LE(std::abs(theirs[4 * i + k] - overWhite), 1) << i << " alpha " << alphas[3 * i];
            }
        }
    }
}

// A layered RGBA document that ImageMagick writes (layers and a composite whose
// alpha the negative layer count announces), its composite holding colours blended
// over white as the format stores them, loads to the colours ImageMagick shows,
// within 1 level wherever the pixel is not fully transparent.
TEST_F(PsdImageMagick, ItsLayeredTransparentCompositeLoadsToItsColours) {
    const int w = 32, h = 16;
    CQORImg picture;
    MattePicture(picture, false);
    // The picture's colours blended over white, as a PAM with its alpha for ImageMagick.
    std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const BYTE a = picture.GetMask()[static_cast<size_t>(y) * w + x];
            for (int k = 0; k < 3; ++k) pam += static_cast<char>(StoredOverWhite(picture.GetLine(y)[3 * x + k], a));
            pam += static_cast<char>(a);
        }
    }
    const std::string input = folder_.File("blended.pam"), psd = folder_.File("layered.psd");
    WriteFile(input, pam);
    const std::string second = Picture("second", 9, 7, 4);
    ASSERT_TRUE(RunCommand("convert '" + input + "' '" + second + "' -depth 8 -compress RLE '" + psd + "'"));
    const std::string bytes = ReadFile(psd);
    ASSERT_EQ(FrameCountOf(bytes), 2);  // the composite and a layer
    CQORImg composite;
    ASSERT_TRUE(DecodeFrame(bytes, composite, 0).Succeeded());
    ASSERT_TRUE(composite.HasMask());
    const std::vector<BYTE> ours = RgbaOf(composite);
    const std::vector<BYTE> theirs = ImageMagickRgba(psd + "[0]");
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        ASSERT_EQ(ours[i + 3], theirs[i + 3]) << i / 4;
        if (ours[i + 3] == 0) continue;
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[i + k] - theirs[i + k]));
    }
    EXPECT_LE(worst, 1);
}

// A transparent picture that ImageMagick converts to CMYK and writes as a
// document (a composite of four inks and alpha, a negative layer count and one
// layer) loads with the alpha ImageMagick reads from it, and the colours it shows
// within a level wherever a pixel is not fully transparent.
TEST_F(PsdImageMagick, ItsCmykDocumentWithAlphaLoadsWithIt) {
    const std::string png = Picture("transparent", 29, 17, 5, true);
    const std::string psd = folder_.File("cmyk.psd");
    ASSERT_TRUE(RunCommand("convert '" + png + "' -colorspace cmyk '" + psd + "'"));
    const std::string bytes = ReadFile(psd);
    CQORImg composite;
    const Outcome outcome = DecodeFrame(bytes, composite, 0);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.text;
    ASSERT_TRUE(composite.HasMask()) << "loaded opaque";
    const std::vector<BYTE> ours = RgbaOf(composite);
    const std::vector<BYTE> theirs = ImageMagickRgba(psd + "[0]");
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0, partly = 0;
    for (size_t i = 0; i < ours.size(); i += 4) {
        ASSERT_EQ(ours[i + 3], theirs[i + 3]) << i / 4;
        if (ours[i + 3] == 0) continue;
        if (ours[i + 3] != 255) ++partly;
        for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(ours[i + k] - theirs[i + k]));
    }
    EXPECT_GT(partly, 0);
    EXPECT_LE(worst, 1);
}

// ImageMagick writes an RGBA picture's composite with its colours straight (and a
// negative layer count): the load gives the picture's own colours and alpha.
TEST_F(PsdImageMagick, ItsStraightCompositeLoadsToThePicturesColours) {
    const int w = 32, h = 16;
    CQORImg picture;
    MattePicture(picture, false);
    picture.GetLine(0)[0] = 40, picture.GetLine(0)[1] = 80, picture.GetLine(0)[2] = 200;
    picture.GetMask()[0] = 129;
    std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                      "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) pam += static_cast<char>(picture.GetLine(y)[3 * x + k]);
            pam += static_cast<char>(picture.GetMask()[static_cast<size_t>(y) * w + x]);
        }
    }
    const std::string input = folder_.File("straight.pam"), psd = folder_.File("straight.psd");
    WriteFile(input, pam);
    ASSERT_TRUE(RunCommand("convert '" + input + "' -depth 8 '" + psd + "'"));
    CQORImg composite;
    ASSERT_TRUE(DecodeFrame(ReadFile(psd), composite, 0).Succeeded());
    ASSERT_TRUE(composite.HasMask());
    EXPECT_EQ(RgbaOf(composite), RgbaOf(picture));
}
