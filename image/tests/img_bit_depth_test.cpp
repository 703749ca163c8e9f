/*
 * Checks ConvertBitDepth from each source layout and what it does to the palette, the mask, the
 * change notifications and an image whose conversion fails. A table of makers fills an image in
 * one layout and returns the colours it should show. One test compares the 24-bit result with
 * those bytes; another converts a plain 24-bit twin in the same way and compares the states of
 * both images. The remaining tests pin down single cases with values worked out by hand.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "image/tests/img_operation_test_support.h"
#include "platform/global_memory.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace QOR::ImageTest;
using QOR::RasterTest::RandomBytes;

namespace {

// A width of 16 makes a 1-bit row exactly two bytes, so kPixels / 8 = 16 random bytes fill all
// eight rows in one copy. A width that is no multiple of 8 would break both that copy and the bit
// arithmetic of the 1-bit maker.
constexpr int kWidth = 16, kHeight = 8;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// A picture in one of the layouts that convert through 24 bits, and the 24-bit
// picture it stands for.
struct WideSource {
    // Goes into the failure messages, to tell which layout broke.
    const char* name;
    // Fills image with the picture made from random bytes and returns its colours
    // as packed red, green, blue.
    std::function<std::vector<BYTE>(LayoutImage& image, const std::vector<BYTE>& random)> make;
};

// Keeps the borrowed memory of the 9-bit case alive for the whole test program.
std::vector<std::vector<BYTE>> g_borrowed;

// The makers read from the start of random and do not check its size. The 48-bit one takes 6 *
// kPixels = 768 bytes and the 9-bit one 256 * 4 = 1024 for its palette, so a caller must pass at
// least 1024 bytes.
const WideSource kWideSources[] = {
    {"16-bit, default table",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         EXPECT_EQ(image.Create(kWidth, kHeight, 16), 1);
         memcpy(image.GetImageMemory(), random.data(), 2 * kPixels);
         // The default table holds the values: grey levels, shown by their high byte.
         std::vector<BYTE> rgb;
         // Values are stored low byte first: the bytes 34 12 are 0x1234, which shows as grey 0x12.
         for (size_t i = 0; i < kPixels; ++i) rgb.insert(rgb.end(), {random[2 * i + 1], random[2 * i + 1], random[2 * i + 1]});
         return rgb;
     }},
    {"16-bit, a table of its own",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         EXPECT_EQ(image.Create(kWidth, kHeight, 16), 1);
         memcpy(image.GetImageMemory(), random.data(), 2 * kPixels);
         // Any other table is looked up: here value v shows (v / 256, 7, v % 256).
         for (int v = 0; v < 65536; ++v) image.GetPalette().SetEntry(v, RGBQUAD{BYTE(v), 7, BYTE(v >> 8), 0});
         std::vector<BYTE> rgb;
         // RGBQUAD lists blue first, so the table above puts the high byte in red: 0x1234 shows
         // red 0x12, green 7, blue 0x34.
         for (size_t i = 0; i < kPixels; ++i) rgb.insert(rgb.end(), {random[2 * i + 1], 7, random[2 * i]});
         return rgb;
     }},
    {"48-bit",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         EXPECT_EQ(image.Create(kWidth, kHeight, 48), 1);
         memcpy(image.GetImageMemory(), random.data(), 6 * kPixels);
         std::vector<BYTE> rgb;
         // Each channel takes two bytes, low byte first, and 24 bits keep the high one, so every
         // second byte is the expected colour.
         for (size_t i = 0; i < 3 * kPixels; ++i) rgb.push_back(random[2 * i + 1]);
         return rgb;
     }},
    {"9-bit grey",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         // A colourful palette that grey levels must ignore.
         image.GetPalette().SetEntries(reinterpret_cast<const RGBQUAD*>(random.data()), 256);
         // Each call adds a vector of its own. When the outer vector grows, the inner ones are
         // moved and their bytes stay where they are, so images that point at earlier rows remain
         // valid.
         g_borrowed.emplace_back(random.begin(), random.begin() + kPixels);
         EXPECT_EQ(image.AttachNoFree(g_borrowed.back().data(), static_cast<int>(kPixels), kWidth, kHeight, 9), 1);
         std::vector<BYTE> rgb;
         for (size_t i = 0; i < kPixels; ++i) rgb.insert(rgb.end(), {random[i], random[i], random[i]});
         return rgb;
     }},
    {"25-bit strided rows",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         // Five spare bytes end each row, so a conversion that ignored the stride would go wrong
         // from the second row on.
         const int stride = 3 * kWidth + 5;
         image.CreateStrided(kWidth, kHeight, stride);
         for (int y = 0; y < kHeight; ++y) memcpy(image.GetLine(y), &random[3 * kWidth * y], 3 * kWidth);
         return std::vector<BYTE>(random.begin(), random.begin() + 3 * kPixels);
     }},
    {"32-bit",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         EXPECT_EQ(image.Create(kWidth, kHeight, 32), 1);
         memcpy(image.GetImageMemory(), random.data(), 4 * kPixels);
         std::vector<BYTE> rgb;
         for (size_t i = 0; i < kPixels; ++i)
             rgb.insert(rgb.end(), {random[4 * i], random[4 * i + 1], random[4 * i + 2]});
         return rgb;
     }},
    {"1-bit",
     [](LayoutImage& image, const std::vector<BYTE>& random) {
         EXPECT_EQ(image.Create(kWidth, kHeight, 1), 1);
         memcpy(image.GetImageMemory(), random.data(), kPixels / 8);
         const RGBQUAD two[2] = {{10, 20, 30, 0}, {200, 150, 100, 0}};
         image.GetPalette().SetEntries(two, 2);
         std::vector<BYTE> rgb;
         for (size_t i = 0; i < kPixels; ++i) {
             // Bit 7 is the leftmost pixel of a byte: for i = 10, byte 1 is shifted right by 7 - 2
             // = 5.
             const RGBQUAD& c = two[(random[i / 8] >> (7 - i % 8)) & 1];
             rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
         }
         return rgb;
     }},
};

TEST(ConvertBitDepth, EveryLayoutReachesTwentyFourBits) {
    const std::vector<BYTE> random = RandomBytes(6 * kPixels + 1024, 7);
    for (const WideSource& source : kWideSources) {
        // Declared before the image, which is given its address, so that the sink is destroyed
        // after the image.
        RecordingSink sink;
        LayoutImage image(&sink);
        const std::vector<BYTE> rgb = source.make(image, random);
        // Making the picture can announce changes too, so only the one added by the conversion is
        // counted.
        const int changes = sink.changes;
        image.ConvertBitDepth(24, 0, 0);
        EXPECT_EQ(image.GetBitsPerPixel(), 24) << source.name;
        EXPECT_EQ(image.GetWidth(), kWidth) << source.name;
        EXPECT_EQ(image.GetWidthBytes(), 3 * kWidth) << source.name;
        EXPECT_EQ(PixelBytes(image), rgb) << source.name;
        // The last line must start at 48 * 7 = 336 bytes: the result is packed, also when the
        // source had padded rows.
        EXPECT_EQ(image.GetLine(kHeight - 1), image.GetImageMemory() + 3 * kWidth * (kHeight - 1)) << source.name;
        EXPECT_EQ(sink.changes, changes + 1) << source.name;
    }
    // The borrowed grey rows were never freed by the image.
    EXPECT_EQ(g_borrowed.back()[0], random[0]);
}

TEST(ConvertBitDepth, OtherTargetsGoThroughTwentyFourBits) {
    // Each layout converts to 1, 8 and 32 bits exactly as the 24-bit picture it
    // stands for does.
    const std::vector<BYTE> random = RandomBytes(6 * kPixels + 1024, 8);
    struct Target {
        int bits, dither, quantizer;
    } targets[] = {{1, 0, 0}, {1, 1, 0}, {8, 0, 0}, {8, 2, 0}, {8, 0, 1}, {8, 1, 1}, {32, 0, 0}};
    for (const WideSource& source : kWideSources) {
        for (const Target& t : targets) {
            LayoutImage image;
            const std::vector<BYTE> rgb = source.make(image, random);
            // 1 -> 8 keeps the indexes and 9 -> 8 the levels: tested on their own.
            const int from = image.GetBitsPerPixel();
            // This also skips a source that already has the target depth, such as 32 to 32, and
            // the 1-bit source for each target.
            if (from == t.bits || from == 1 || (from == 9 && t.bits == 8)) continue;
            CQORImg twin;
            FillRgb(twin, kWidth, kHeight, rgb);
            // A 32-bit picture's fourth byte, its alpha, becomes the mask.
            std::vector<BYTE> alpha;
            AlphaPlaneOf(image, alpha);
            if (!alpha.empty()) {
                // The block is attached first and filled through GetMask, so that the twin has the
                // same alpha before either conversion runs.
                ASSERT_EQ(twin.AttachMask(Platform::GlobalAlloc(Platform::GPTR, alpha.size()),
                                          static_cast<int>(alpha.size())), 1);
                memcpy(twin.GetMask(), alpha.data(), alpha.size());
            }
            image.ConvertBitDepth(t.bits, t.dither, t.quantizer);
            twin.ConvertBitDepth(t.bits, t.dither, t.quantizer);
            // Snapshots let the palette be overridden for the comparison without touching the
            // image itself.
            ImageState converted(image), expected(twin);
            // Going to 32 bits leaves the palette as it was.
            if (t.bits == 32) converted.palette = expected.palette;
            EXPECT_EQ(converted, expected) << source.name << " -> " << t.bits;
            if (t.bits <= 8) {
                EXPECT_EQ(image.GetPalette().GetCount(), 256) << source.name;
            }
        }
    }
}

TEST(ConvertBitDepth, SixteenBitValuesBeyondAShortPaletteAreBlack) {
    CQORImg image;
    ASSERT_EQ(image.Create(4, 1, 16), 1);
    const RGBQUAD three[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    image.GetPalette().SetEntries(three, 3);
    // Three entries cover the values 0 to 2, so 3 is the first value outside and 0xFFFF the last
    // possible one. Value 2 shows entry {7, 8, 9}, which is stored blue first and so reads 9, 8, 7
    // as red, green, blue.
    const uint16_t values[4] = {2, 0, 3, 0xFFFF};
    memcpy(image.GetImageMemory(), values, sizeof(values));
    image.ConvertBitDepth(24, 0, 0);
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{9, 8, 7, 3, 2, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(ConvertBitDepth, NineToEightBitsKeepsTheLevelsUnderTheGreyRamp) {
    std::vector<BYTE> levels = {0, 1, 128, 255, 7, 9};
    RecordingSink sink;
    CQORImg image(&sink);
    ASSERT_EQ(image.AttachNoFree(levels.data(), 6, 3, 2, 9), 1);
    // Starts from a palette that is not the grey ramp, so that a conversion which left the palette
    // alone would fail the IsGray8 check.
    image.GetPalette().SetBlackWhite();
    // Dithering 2 and quantizer 1 must have no effect here: the levels already take one byte a
    // pixel, so the pixels stay in the borrowed buffer.
    image.ConvertBitDepth(8, 2, 1);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_TRUE(image.IsGray8());
    EXPECT_EQ(image.GetImageMemory(), levels.data());
    // Rows are 3 bytes without padding: (2, 0) is levels[2] = 128 and (2, 1) is levels[3 + 2] = 9.
    EXPECT_EQ(image.GetPixelIndex(2, 0), 128);
    EXPECT_EQ(image.GetPixelIndex(2, 1), 9);
    EXPECT_EQ(sink.changes, 2);  // the attach and the conversion
}

TEST(ConvertBitDepth, OneToEightBitsKeepsTheIndexesAndTheirColours) {
    CQORImg image;
    ASSERT_EQ(image.Create(9, 1, 1), 1);
    // Nine pixels need a second byte: 0xA0 is 10100000 in bits, and the top bit of 0x80 is the
    // ninth pixel, which gives 1 0 1 0 0 0 0 0 1.
    image.GetImageMemory()[0] = 0xA0;
    image.GetImageMemory()[1] = 0x80;
    const RGBQUAD two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    image.GetPalette().SetEntries(two, 2);
    image.ConvertBitDepth(8, 0, 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 8);
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{1, 0, 1, 0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(image.GetPalette().GetCount(), 256);
    // Entry 1 keeps {4, 5, 6}, whose third value is the red; entry 2 is the first one added to
    // reach 256.
    EXPECT_EQ(image.GetPalette().GetEntries()[1].rgbRed, 6);
    EXPECT_EQ(image.GetPalette().GetEntries()[2].rgbRed, 0);
}

TEST(ConvertBitDepth, ToOneBitGivesTheQuantisersTwoColoursIn256Entries) {
    // Left half dark red, right half light blue: two colours, one bit each.
    std::vector<BYTE> rgb;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            if (x < 4)
                rgb.insert(rgb.end(), {90, 0, 0});
            else
                rgb.insert(rgb.end(), {160, 200, 250});
        }
    CQORImg image;
    FillRgb(image, 8, 4, rgb);
    image.ConvertBitDepth(1, 0, 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 1);
    EXPECT_EQ(image.GetWidthBytes(), 1);
    ASSERT_EQ(image.GetPalette().GetCount(), 256);
    const RGBQUAD* entries = image.GetPalette().GetEntries();
    const BYTE row = image.GetImageMemory()[0];
    // Either colour may get index 0, so both orders are accepted: 0x0F means that the dark left
    // half is index 0, 0xF0 that it is index 1.
    EXPECT_TRUE(row == 0x0F || row == 0xF0) << int(row);
    const RGBQUAD& dark = entries[row == 0x0F ? 0 : 1];
    const RGBQUAD& light = entries[row == 0x0F ? 1 : 0];
    // Blue separates the two colours most, 0 against 250, and the bounds leave room for a
    // quantiser that does not return the exact values.
    EXPECT_LT(dark.rgbBlue, 40);
    EXPECT_GT(light.rgbBlue, 200);
    // Bytes cannot be negative, so a sum of 0 proves both are 0, at the first and the last entry
    // beyond the two colours.
    EXPECT_EQ(entries[2].rgbRed + entries[255].rgbBlue, 0);
}

TEST(ConvertBitDepth, ThirtyTwoBitsTakeTheMaskAsAlphaAndKeepIt) {
    CQORImg image;
    FillRgb(image, 2, 1, {1, 2, 3, 4, 5, 6});
    image.ConvertBitDepth(32, 0, 0);
    // Without a mask the fourth byte becomes 0, not 255.
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{1, 2, 3, 0, 4, 5, 6, 0}));

    FillRgb(image, 2, 1, {1, 2, 3, 4, 5, 6});
    Platform::HGLOBAL mask = Platform::GlobalAlloc(Platform::GPTR, 2);
    static_cast<BYTE*>(mask)[0] = 77;
    static_cast<BYTE*>(mask)[1] = 255;
    ASSERT_EQ(image.AttachMask(mask, 2), 1);
    image.ConvertBitDepth(32, 0, 0);
    EXPECT_EQ(image.GetBitsPerPixel(), 32);
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{1, 2, 3, 77, 4, 5, 6, 255}));
    // The mask is copied into the alpha bytes and not used up: the same handle is still attached
    // here and after the way back to 24 bits, which drops the fourth bytes again.
    EXPECT_EQ(image.GetMask(), mask);
    image.ConvertBitDepth(24, 0, 0);
    EXPECT_EQ(PixelBytes(image), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(image.GetMask(), mask);
    EXPECT_TRUE(image.HasMask());
}

TEST(ConvertBitDepth, RefusalsAndNothingToDo) {
    RecordingSink sink;
    CQORImg image(&sink);
    // Nothing happens to an image without pixels, whatever the target.
    image.ConvertBitDepth(16, 0, 0);
    // 16 is a refused target further down, so the check for pixels has to come before the check of
    // the depth.
    EXPECT_EQ(sink.changes, 0);
    FillRgb(image, 3, 2, RandomBytes(18, 3));
    image.SetDpiX(300);
    const ImageState before(image);
    const int changes = sink.changes;
    // 9, 16, 25 and 48 work as sources in the table above but not as targets.
    for (int bits : {0, 9, 16, 25, 48, -1})
        EXPECT_EQ(MessageOf([&] { image.ConvertBitDepth(bits, 0, 0); }), "Invalid destination Bitdepth") << bits;
    // The image already has 24 bits, so the call returns without a change or a notification,
    // whatever the dithering and quantizer arguments say.
    image.ConvertBitDepth(24, 1, 1);
    EXPECT_EQ(ImageState(image), before);
    EXPECT_EQ(sink.changes, changes);
    // A conversion that really runs must carry the resolution over to the new pixels.
    image.ConvertBitDepth(8, 0, 1);
    EXPECT_EQ(image.GetDpiX(), 300);
}

TEST(ConvertBitDepth, AKernelFailureLeavesTheImageAsItWas) {
    // 1 bit fits easily; 3 bytes a pixel would pass what one block can hold.
    RecordingSink sink;
    CQORImg image(&sink);
    // At 1 bit a row takes 30000 / 8 = 3750 bytes and the picture 90,000,000. At 3 bytes a pixel
    // it would need 2,160,000,000, more than the 2,147,483,647 a signed 32-bit int can hold, and
    // at 4 bytes more still.
    ASSERT_EQ(image.Create(30000, 24000, 1), 1);
    image.GetImageMemory()[12345] = 0x5A;
    // The address shows that the block was not replaced, and the marker byte that it was not
    // written to; neither check covers the other.
    const BYTE* pixels = image.GetImageMemory();
    const int changes = sink.changes;
    for (int bits : {24, 32}) {
        EXPECT_EQ(MessageOf([&] { image.ConvertBitDepth(bits, 0, 0); }), "Error converting Image! Out of memory!");
        EXPECT_EQ(image.GetBitsPerPixel(), 1);
        EXPECT_EQ(image.GetImageMemory(), pixels);
        EXPECT_EQ(image.GetWidthBytes(), 3750);
        EXPECT_EQ(image.GetImageMemory()[12345], 0x5A);
        EXPECT_EQ(image.GetPalette().GetCount(), 2);
    }
    // A failed operation still announces that it ran.
    EXPECT_EQ(sink.changes, changes + 2);
}

}  // namespace
