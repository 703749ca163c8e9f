// A picture's transparency laid over a colour: palette pictures whose decoders
// record their transparent indexes (a GIF's transparent index, a PNG's tRNS), a
// picture with a mask (an alpha channel, a PNG's colour key), and pictures without
// transparency, as the real decoders leave them.

#include <algorithm>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "codecs/gif_decoder.h"
#include "codecs/png_decoder.h"
#include "codecs/tests/codec_test_support.h"
#include "image/img_transparency.h"
#include "image/tests/image_test_support.h"
#include "image/tests/img_operation_test_support.h"
#include "image/tests/transparent_pictures.h"

using namespace QOR;
using namespace QOR::CodecTest;
using QOR::ImageTest::ImageState;

namespace {

struct Case {
    const char* name;
    std::function<Made()> make;
    bool gif;
};

const Case kCases[] = {
    {"GIF, transparent index 3", [] { return Gif(true, 3); }, true},
    {"GIF, a control block without transparency", [] { return Gif(false, 3); }, true},
    {"GIF without a control block", [] {
         Made made = Gif(false, 0);
         const size_t control = made.bytes.find(std::string("\x21\xF9\x04", 3));
         made.bytes.erase(control, 8);
         return made;
     }, true},
    {"palette PNG, 8 bits, tRNS", [] { return Png(3, 8, {0, 128, 255, 7}, false, 11); }, false},
    {"palette PNG, 1 bit, tRNS", [] { return Png(3, 1, {0}, false, 12); }, false},
    {"palette PNG, 4 bits, tRNS", [] { return Png(3, 4, {255, 0, 40}, false, 13); }, false},
    {"grey PNG, 8 bits, a transparent level", [] { return Png(0, 8, {}, true, 14); }, false},
    {"grey PNG, 2 bits, a transparent level", [] { return Png(0, 2, {}, true, 15); }, false},
    {"palette PNG without tRNS", [] { return Png(3, 8, {}, false, 16); }, false},
    {"RGB PNG, 8 bits, a colour key", [] { return Png(2, 8, {}, true, 19); }, false},
    {"RGB PNG, 16 bits, a colour key", [] { return Png(2, 16, {}, true, 20); }, false},
    {"grey PNG, 16 bits, a colour key", [] { return Png(0, 16, {}, true, 21); }, false},
    {"RGB PNG with alpha (a mask)", [] { return Png(6, 8, {}, false, 17); }, false},
    {"RGB PNG, opaque", [] { return Png(2, 8, {}, false, 18); }, false},
};

Outcome Decode(const Case& c, const std::string& bytes, CQORImg& image) {
    return c.gif ? DecodeWith<CGIFDecoder>(bytes, image) : DecodeWith<CPNGDecoder>(bytes, image);
}

}  // namespace

// Each picture laid over a colour as its format's transparency says, by one call:
// the transparent indexes of palette pictures too, which a conversion to 24 bits
// alone carries as the mask, their pixels in their hidden colour. A picture without transparency is left as
// it is.
TEST(ImgTransparency, EachPictureIsLaidOverTheColourByItsFormatsTransparency) {
    const COLORREF colour = 0x3080F0;  // red F0, green 80, blue 30
    const BYTE background[3] = {0xF0, 0x80, 0x30};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Made made = c.make();
        CQORImg image;
        ASSERT_TRUE(Decode(c, made.bytes, image).Succeeded());
        const int bits = image.GetBitsPerPixel();
        const std::vector<BYTE> colours = RgbPixels(image);
        if (bits == 1 || bits == 8) {
            // A conversion to 24 bits carries the transparent indexes over as the
            // mask (its pixels keep the colour they hide).
            CQORImg converted;
            ASSERT_TRUE(Decode(c, made.bytes, converted).Succeeded());
            converted.ConvertBitDepth(24, 0, 0);
            const bool seen = std::any_of(made.alpha.begin(), made.alpha.end(), [](BYTE a) { return a != 255; });
            std::vector<BYTE> alpha;
            EXPECT_EQ(AlphaPlaneOf(converted, alpha), seen);
            if (seen) {
                EXPECT_EQ(alpha, made.alpha);
            }
        }
        const int flattened = FlattenOnBackground(image, colour);
        EXPECT_EQ(image.HasMask(), 0);
        if (made.alpha.empty()) {
            EXPECT_EQ(flattened, 0);
            EXPECT_EQ(image.GetBitsPerPixel(), bits);
            EXPECT_EQ(RgbPixels(image), colours);
            continue;
        }
        EXPECT_EQ(flattened, 1);
        ASSERT_EQ(image.GetBitsPerPixel(), 24);
        std::vector<BYTE> expected(colours.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const int a = made.alpha[i / 3];
            expected[i] = static_cast<BYTE>((colours[i] * a + background[i % 3] * (255 - a) + 127) / 255);
        }
        EXPECT_EQ(RgbPixels(image), expected);
    }
}

// A copy carries the transparent index with the indexes. The mask of a picture
// that has the indexes without the decoder's properties comes from the original
// that has them; a picture with a mask already keeps it.
TEST(ImgTransparency, TheTransparentIndexesOfACopyComeFromItsOriginal) {
    const Made made = Gif(true, 3);
    CQORImg original;
    ASSERT_TRUE(DecodeWith<CGIFDecoder>(made.bytes, original).Succeeded());
    CQORImg copy;
    original.CopyImageTo(copy);
    std::vector<BYTE> carried;
    ASSERT_TRUE(AlphaPlaneOf(copy, carried));
    EXPECT_EQ(carried, made.alpha);
    DropPaletteTransparency(copy);
    EXPECT_EQ(MaskTransparentIndexes(copy), 0);
    EXPECT_EQ(copy.HasMask(), 0);
    ASSERT_EQ(MaskTransparentIndexes(original, copy), 1);
    ASSERT_EQ(copy.HasMask(), 1);
    EXPECT_EQ(std::vector<BYTE>(copy.GetMask(), copy.GetMask() + copy.GetMaskSize()), made.alpha);
    EXPECT_EQ(MaskTransparentIndexes(original, copy), 0);
    BYTE alpha[256];
    ASSERT_TRUE(PaletteAlphaOf(original, alpha));
    EXPECT_EQ(alpha[3], 0);
    EXPECT_EQ(alpha[2], 255);
    EXPECT_FALSE(PaletteAlphaOf(copy, alpha));
}

// A 32-bit picture (what the JPEG 2000 filter library gives for a file with an
// alpha component) is laid over the colour by its fourth byte, as AlphaPlaneOf
// reads it; one whose fourth byte is 0 everywhere is opaque and left as it is.
TEST(ImgTransparency, AThirtyTwoBitPictureIsLaidOverTheColourByItsFourthByte) {
    const COLORREF colour = 0x3080F0;
    const BYTE background[3] = {0xF0, 0x80, 0x30};
    const struct {
        const char* name;
        std::vector<BYTE> alpha;  // of the four pixels
    } cases[] = {
        {"alpha 0, 128, 255, 7", {0, 128, 255, 7}},
        {"fourth byte 0 everywhere", {0, 0, 0, 0}},
        {"every pixel opaque", {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CQORImg image;
        ASSERT_EQ(image.Create(4, 1, 32), 1);
        BYTE* row = image.GetLine(0);
        for (int x = 0; x < 4; ++x) {
            row[4 * x] = static_cast<BYTE>(10 + 40 * x);
            row[4 * x + 1] = static_cast<BYTE>(200 - 30 * x);
            row[4 * x + 2] = static_cast<BYTE>(60 * x);
            row[4 * x + 3] = c.alpha[static_cast<size_t>(x)];
        }
        std::vector<BYTE> colours;
        for (int x = 0; x < 4; ++x) colours.insert(colours.end(), row + 4 * x, row + 4 * x + 3);
        std::vector<BYTE> alpha;
        const bool transparent = AlphaPlaneOf(image, alpha);
        const int flattened = FlattenOnBackground(image, colour);
        if (!transparent) {
            EXPECT_EQ(flattened, 0);
            EXPECT_EQ(image.GetBitsPerPixel(), 32);
            continue;
        }
        ASSERT_EQ(flattened, 1);
        ASSERT_EQ(image.GetBitsPerPixel(), 24);
        EXPECT_EQ(image.HasMask(), 0);
        const BYTE* out = image.GetLine(0);
        for (int i = 0; i < 12; ++i) {
            const int a = c.alpha[static_cast<size_t>(i / 3)];
            const int back = background[i % 3];
            EXPECT_EQ(out[i], (colours[static_cast<size_t>(i)] * a + back * (255 - a) + 127) / 255) << "byte " << i;
        }
    }
}

// The one guard of value changes over real files of every kind (a GIF's index, a
// PNG's tRNS of palette and grey, 1 to 8 bits, colour keys, an alpha channel):
// the alpha each pixel has by its format stays through every value call the
// picture's layout takes, as the mask the guard made when the values held it; a
// refused call changes nothing. Invert, a look-up table and brightness change
// the values of a grey level picture, the entries of a palette of colours; a
// threshold and a filter the values; a 1-bit picture's bits.
TEST(ImgTransparency, ValueCallsKeepEveryPixelsAlphaOfRealFiles) {
    BYTE table[256];
    for (int i = 0; i < 256; ++i) table[i] = static_cast<BYTE>(255 - i / 3);
    const struct {
        const char* name;
        std::function<void(CQORImg&)> call;
    } calls[] = {
        {"Invert", [](CQORImg& i) { i.Invert(); }},
        {"ApplyLookUpTable", [&](CQORImg& i) { i.ApplyLookUpTable(table); }},
        {"AdjustBrightnessContrast", [](CQORImg& i) { i.AdjustBrightnessContrast(30, -20); }},
        {"ConvertToBlackWhite", [](CQORImg& i) { i.ConvertToBlackWhite(); }},
        {"Soften", [](CQORImg& i) { i.Soften(80); }},
        {"AdaptiveThreshold", [](CQORImg& i) { i.AdaptiveThreshold(3, 3, 1); }},
        {"ConvertToGray8", [](CQORImg& i) { i.ConvertToGray8(); }},
        {"SmoothBlackWhite", [](CQORImg& i) { i.SmoothBlackWhite(); }},
        {"MakeMinIsWhite", [](CQORImg& i) { i.MakeMinIsWhite(); }},
    };
    for (const Case& c : kCases) {
        Made made = c.make();
        // Alpha of 255 throughout is none.
        if (std::all_of(made.alpha.begin(), made.alpha.end(), [](BYTE a) { return a == 255; })) made.alpha.clear();
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(c.name) + ", " + call.name);
            CQORImg image;
            ASSERT_TRUE(Decode(c, made.bytes, image).Succeeded());
            CQORImg before;
            image.CopyImageTo(before);
            const std::string message = MessageOf([&] { call.call(image); });
            std::vector<BYTE> alpha;
            AlphaPlaneOf(image, alpha);
            if (message != "(no exception)") {
                // Refused in words, the picture as it was.
                EXPECT_FALSE(message.empty());
                EXPECT_EQ(ImageState(image), ImageState(before));
                EXPECT_EQ(alpha, made.alpha);
                continue;
            }
            EXPECT_EQ(alpha, made.alpha);
        }
    }
}

// The guard itself: a picture whose values hold its transparency has it as its
// mask while a call runs; the call done, the table goes; a call that ends
// without Done leaves the picture as it was. Nothing is made for a picture that
// keeps its transparency elsewhere (a mask already) or has none.
TEST(ImgTransparency, TheGuardOfValueChanges) {
    const Made made = Gif(true, 3);
    for (const bool done : {false, true}) {
        CQORImg image;
        ASSERT_TRUE(DecodeWith<CGIFDecoder>(made.bytes, image).Succeeded());
        {
            CValuesChange values(image);
            ASSERT_EQ(image.HasMask(), 1);
            EXPECT_EQ(std::vector<BYTE>(image.GetMask(), image.GetMask() + image.GetMaskSize()), made.alpha);
            if (done) values.Done();
        }
        BYTE table[256];
        EXPECT_EQ(image.HasMask(), done ? 1 : 0);
        EXPECT_EQ(PaletteAlphaOf(image, table), !done);
        std::vector<BYTE> alpha;
        AlphaPlaneOf(image, alpha);
        EXPECT_EQ(alpha, made.alpha);
    }
    const Made opaque = Png(2, 8, {}, false, 18);
    CQORImg plain;
    ASSERT_TRUE(DecodeWith<CPNGDecoder>(opaque.bytes, plain).Succeeded());
    {
        CValuesChange values(plain);
        EXPECT_EQ(plain.HasMask(), 0);
        values.Done();
    }
    EXPECT_EQ(plain.HasMask(), 0);
}

// A call that only renumbers the indexes keeps the transparency where it is
// stored: MakeMinIsWhite of a two-colour PNG with tRNS exchanges its entries and
// their alpha, and the picture saves as the same 1-bit PNG with tRNS.
TEST(ImgTransparency, RenumberedEntriesTakeTheirTransparencyAlong) {
    const Made made = Png(3, 1, {0}, false, 12);
    CQORImg image;
    ASSERT_TRUE(DecodeWith<CPNGDecoder>(made.bytes, image).Succeeded());
    image.GetPalette().SetBlackWhite();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "MakeMinIsWhite" : "MakeMinIsBlack");
        round == 0 ? image.MakeMinIsWhite() : image.MakeMinIsBlack();
        EXPECT_EQ(image.HasMask(), 0);
        EXPECT_EQ(image.GetBitsPerPixel(), 1);
        std::vector<BYTE> alpha;
        AlphaPlaneOf(image, alpha);
        EXPECT_EQ(alpha, made.alpha);
    }
}

// A palette of fewer than 256 entries (one a caller set, or a small file's)
// converts to grey levels as the same palette padded with black to 256 entries
// does (indexes past it black, as the 24-bit conversion shows them); its
// transparent entries become the mask.
TEST(ImgTransparency, AShortPaletteConvertsToGreyLevels) {
    CQORImg image;
    ASSERT_EQ(image.Create(9, 6, 8), 1);
    const std::vector<BYTE> entries = RandomBytes(4 * 16, 31);
    image.GetPalette().SetEntries(reinterpret_cast<const RGBQUAD*>(entries.data()), 16);
    const std::vector<BYTE> indexes = RandomBytes(9 * 6, 32);
    for (int i = 0; i < 9 * 6; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(indexes[i] % 20);
    SetPaletteAlpha(image, {0, 255, 90, 255});
    std::vector<BYTE> alpha;
    ASSERT_TRUE(AlphaPlaneOf(image, alpha));
    // The same picture under its palette padded with black to 256 entries.
    CQORImg padded;
    image.CopyImageTo(padded);
    std::vector<BYTE> full(4 * 256, 0);
    std::copy(entries.begin(), entries.end(), full.begin());
    padded.GetPalette().SetEntries(reinterpret_cast<const RGBQUAD*>(full.data()), 256);
    padded.ConvertToGray8();
    EXPECT_EQ(MessageOf([&] { image.ConvertToGray8(); }), "(no exception)");
    EXPECT_EQ(image.IsGray8(), 1);
    EXPECT_EQ(ImageState(image).pixels, ImageState(padded).pixels);
    std::vector<BYTE> after;
    AlphaPlaneOf(image, after);
    EXPECT_EQ(after, alpha);
}
