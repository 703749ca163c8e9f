/*
 * Checks CQORImgBase through CQORImg: allocating or attaching pixel memory, the stride, row table,
 * palette and masks that must match it, then cropping, export and notification. Failures surface
 * in two ways. Create, AttachNoFree and the mask calls return 0 and set the error text, while
 * Attach, Crop, CopyRect, SetWidthBytes and CreateDIB throw, and MessageOf collects the text. The
 * tests of creating, attaching and cropping also require a refusal to leave the image as it was. A
 * block the image accepts belongs to it, except with AttachNoFree, and a refused one stays with
 * the caller.
 */
#include "image/qor_img_base.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "image/tests/img_operation_test_support.h"
#include "imageedit/image_factory.h"
#include "objects/variant_objects.h"
#include "platform/bitmap_info.h"
#include "platform/tests/cost_in_child.h"

using namespace QOR;
using namespace QOR::Platform;
using QOR::Platform::BITMAPINFOHEADER;

namespace {

// An image whose layout code a test may set directly (layout 25 has no creator).
class TestImage : public CQORImg {
public:
    using CQORImg::CQORImg;
    // Changes the layout code alone; the stride, rows and palette still belong to the layout
    // Create was given.
    void ForceLayout(int bits) { bitsPerPixel_ = bits; }
};

// Fills an 8-bit image with x + 10 y.
void FillIndexes(CQORImgBase& image) {
    // On a 10 x 10 image this gives each pixel its own value, so a value read after a crop names
    // its source: 93 came from x 3, y 9.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) image.SetPixelIndex(x, y, static_cast<unsigned char>(x + 10 * y));
}

}  // namespace

TEST(PixelBuffer, CreateRefusesBadSizesAndLayouts) {
    CQORImg image;
    ASSERT_EQ(image.Create(4, 4, 24), 1);
    BYTE* before = image.GetImageMemory();
    // The sizes aim at separate checks. -3 x -5 has a positive product, so each side must be
    // tested by itself, and 65536 x 32768 is 2147483648, one more than an int holds. 50000 x 50000
    // at 24 bits needs 7.5 billion bytes.
    struct Case {
        int width, height, bits;
        const char* message;
    } cases[] = {
        {0, 100, 24, "Invalid Size!"},
        {-3, -5, 24, "Invalid Size!"},
        {-1, 100, 8, "Invalid Size!"},
        {10, 10, 9, "Invalid bits per pixel value!"},
        {10, 10, 25, "Invalid bits per pixel value!"},
        {10, 10, 0, "Invalid bits per pixel value!"},
        {50000, 50000, 24, "Invalid Size!"},
        {65536, 32768, 8, "Invalid Size!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(image.Create(c.width, c.height, c.bits), 0) << c.width << "x" << c.height << "x" << c.bits;
        EXPECT_STREQ(image.GetErrorText(), c.message);
        // The image is left as it was.
        EXPECT_EQ(image.GetWidth(), 4);
        EXPECT_EQ(image.GetBitsPerPixel(), 24);
        EXPECT_EQ(image.GetImageMemory(), before);
    }
}

// Run in a child process: a Create whose block (within what an int counts) the
// address space cannot take. The exit code tells what went wrong (0: refused
// with the message, the old image as it was and still usable).
int CreateUnderAnAddressSpaceLimit() {
    CQORImg image;
    if (image.Create(6, 5, 8) != 1) return 2;
    // One value per byte of the 6 x 5 image, the last being 3 * 29 + 1 = 88; GetLine(4)[5] reads
    // that byte back at the end.
    for (int i = 0; i < 30; ++i) image.GetImageMemory()[i] = static_cast<BYTE>(3 * i + 1);
    HGLOBAL mask = GlobalAlloc(GPTR, 30);
    if (mask == nullptr || !image.AttachMask(mask, 30)) return 3;
    image.SetDpiX(300);
    const ImageTest::ImageState before(image);
    if (!ImageTest::CapAddressSpace(256u << 20)) return 4;
    int result = -1;
    try {
        // This total stays under 2147483647, so the size check lets it through and the failure
        // comes from the allocation.
        result = image.Create(46000, 46000, 8);  // 2,116,000,000 bytes and 368,000 for the rows
    } catch (...) {
        return 5;
    }
    if (result != 0) return 6;
    if (std::string(image.GetErrorText()) != "Can't allocate image in the size of 46000 x 46000!") return 7;
    if (!(ImageTest::ImageState(image) == before) || !image.IsValid() || !image.HasMask()) return 8;
    if (image.GetLine(4)[5] != 88) return 9;
    return image.Create(7, 3, 24) == 1 && image.GetWidth() == 7 ? 0 : 10;
}

TEST(PixelBuffer, CreateThatCannotAllocateKeepsTheOldImage) {
    if (ImageTest::kSanitized) GTEST_SKIP() << "the sanitizer's allocator does not fail under an address-space limit";
    // The limit on address space would stay with the process, hence the child. _exit ends it
    // without running destructors or exit handlers.
    EXPECT_EXIT(_exit(CreateUnderAnAddressSpaceLimit()), ::testing::ExitedWithCode(0), "");
}

TEST(PixelBuffer, LayoutsStridesAndDefaultPalettes) {
    struct Case {
        int bits, width, stride, bytesPerPixel, paletteCount;
    } cases[] = {
        {1, 9, 2, 0, 2}, {8, 9, 9, 1, 256}, {16, 9, 18, 2, 65536},
        {24, 9, 27, 3, 0}, {32, 9, 36, 4, 0}, {48, 9, 54, 6, 0},
    };
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(c.width, 2, c.bits), 1) << c.bits;
        EXPECT_STREQ(image.GetErrorText(), "");
        // Rows are packed without padding to four bytes: 9 pixels take (9 + 7) / 8 = 2 bytes at 1
        // bit and 27 at 24 bits. A 1-bit image reports 0 bytes per pixel.
        EXPECT_EQ(image.GetWidthBytes(), c.stride) << c.bits;
        EXPECT_EQ(image.GetBytesPerPixel(), c.bytesPerPixel) << c.bits;
        EXPECT_EQ(image.GetImageSizeInBytes(), 2 * c.stride) << c.bits;
        EXPECT_EQ(image.GetPalette().GetCount(), c.paletteCount) << c.bits;
        EXPECT_TRUE(image.IsValid());
        EXPECT_EQ(image.GetLine(1), image.GetImageMemory() + c.stride);
        for (int i = 0; i < image.GetImageSizeInBytes(); ++i) ASSERT_EQ(image.GetImageMemory()[i], 0);
    }
}

TEST(PixelBuffer, OneBitThenEightBitPalette) {
    CQORImg image;
    ASSERT_EQ(image.Create(9, 2, 1), 1);
    RGBQUAD e;
    image.GetPalette().GetEntry(0, e);
    EXPECT_EQ(e.rgbRed, 0);
    image.GetPalette().GetEntry(1, e);
    EXPECT_EQ(e.rgbRed, 255);
    // The two-entry palette is of the wrong size for 8 bits, so Create has to replace it by the
    // gray ramp.
    ASSERT_EQ(image.Create(9, 2, 8), 1);
    EXPECT_TRUE(image.IsGray8());
}

TEST(PixelBuffer, PixelAccessInRgbAndIndexImages) {
    CQORImg image;
    ASSERT_EQ(image.Create(3, 2, 24), 1);
    image.SetPixelRGB(1, 0, 0x332211);
    // Pixel 1 starts at byte 3, and the low byte of the color is stored first: 0x11, 0x22, 0x33.
    const BYTE* m = image.GetImageMemory();
    EXPECT_EQ(m[3], 17);
    EXPECT_EQ(m[4], 34);
    EXPECT_EQ(m[5], 51);
    EXPECT_EQ(image.GetPixelRGB(1, 0), 0x332211u);
    image.SetPixelRGB(2, 1, 0xABCDEF);
    EXPECT_EQ(m[15], 0xEF);
    ASSERT_EQ(image.Create(5, 3, 8), 1);
    image.SetPixelIndex(4, 2, 77);
    EXPECT_EQ(image.GetImageMemory()[14], 77);
    EXPECT_EQ(image.GetPixelIndex(4, 2), 77);
}

TEST(PixelBuffer, AttachChecksSizeAndLayoutBeforeTakingTheBlock) {
    CQORImg image;
    ASSERT_EQ(image.Create(2, 2, 8), 1);
    BYTE* before = image.GetImageMemory();
    CGlobalMemory block;
    block.Alloc(GPTR, 15);
    // The size must match exactly, 15 bytes for 5 x 3 at 8 bits. Negative sides are refused
    // although their product is also 15, and a wrong size is reported ahead of the bad layout 7.
    EXPECT_EQ(MessageOf([&] { image.Attach(block, 16, 5, 3, 8); }), ImageTest::kAttachSizeText);
    EXPECT_EQ(MessageOf([&] { image.Attach(block, 15, -5, -3, 8); }), ImageTest::kAttachSizeText);
    EXPECT_EQ(MessageOf([&] { image.Attach(block, -1, 5, 3, 7); }), ImageTest::kAttachSizeText);
    // Layout 9 passes the size test and is refused before anything is freed.
    EXPECT_EQ(MessageOf([&] { image.Attach(block, 15, 5, 3, 9); }), "Error");
    EXPECT_NE(block.GetData(), nullptr);
    EXPECT_EQ(image.GetImageMemory(), before);
    EXPECT_EQ(image.GetWidth(), 2);

    // The handle is read first because a successful Attach empties block.
    HGLOBAL raw = block.GetHandle();
    image.SetDpiX(300);
    image.Attach(block, 15, 5, 3, 8);
    EXPECT_EQ(block.GetData(), nullptr);
    EXPECT_EQ(image.GetImageMemory(), raw);
    EXPECT_EQ(image.GetWidthBytes(), 5);
    EXPECT_EQ(image.GetLine(2), static_cast<BYTE*>(raw) + 10);
    EXPECT_EQ(image.GetDpiX(), 96);
    EXPECT_TRUE(image.IsGray8());
}

TEST(PixelBuffer, AttachNoFreeKeepsTheCallersMemory) {
    HGLOBAL memory = GlobalAlloc(GPTR, 16);
    {
        CQORImg image;
        // Layout 9 is accepted here although Attach refuses it: one byte a pixel with a 256-entry
        // palette.
        EXPECT_EQ(image.AttachNoFree(memory, 15, 5, 3, 9), 1);
        EXPECT_EQ(image.GetBitsPerPixel(), 9);
        EXPECT_EQ(image.GetPalette().GetCount(), 256);
        EXPECT_EQ(image.GetWidthBytes(), 5);
        struct Case {
            int size, width, height, bits;
            const char* message;
        } cases[] = {
            {16, 5, 3, 9,
             "Invalid Image Size! The provided memory block must have the size necessary to store the image.\n"
             "For 1Bit black white imagedata: ((Width+7)/8)*Height.\n"
             "For 8Bit palette imagedata: Width*Height.\n"
             "For 24Bit RGB imagedata: Width*3*Height"},
            {15, 0, 3, 9, "Invalid Size!"},
            {15, 5, 3, 25, "Invalid bits per pixel value!"},
            {-1, 50000, 50000, 24, "Invalid Size!"},
        };
        // The last case passes -1, the value ComputeImageSize gives for a size it refuses, so
        // comparing the two numbers alone would let it through.
        for (const Case& c : cases) {
            EXPECT_EQ(image.AttachNoFree(memory, c.size, c.width, c.height, c.bits), 0);
            EXPECT_STREQ(image.GetErrorText(), c.message);
            EXPECT_EQ(image.GetWidth(), 5);
        }
    }
    EXPECT_TRUE(GlobalIsBlock(memory));
    GlobalFree(memory);
}

// Sizes near every limit (each side, the product and the row padding of each
// layout) against the exact size worked out in 128 bits: that size when an int
// counts it with the picture's table of rows (a pointer a row), else -1. Before,
// the product of a row and the rows could pass 64 bits and wrap: 2147483647 x
// 2147483647 at 24 bits came out as 3, and Create made a picture of 3 bytes.
TEST(PixelBuffer, ComputeImageSizeNearEveryLimit) {
    // Several neighbors straddle a limit: 715827882 * 3 still fits an int and 715827883 * 3 does
    // not; 46340 * 46340 fits and 46341 * 46341 does not.
    const int sides[] = {1,         2,         7,          8,          9,          46340,      46341,     65535,
                         65536,     715827882, 715827883,  1073741823, 1073741824, 2071690107, 2147483640, 2147483647};
    const struct {
        int layout, pixelBits;
    } layouts[] = {{1, 1}, {8, 8}, {9, 8}, {16, 16}, {24, 24}, {32, 32}, {48, 48}};
    for (const auto& layout : layouts)
        for (int width : sides)
            for (int height : sides) {
                // The largest case, two sides of 2147483647 at 6 bytes a pixel, is above 2^64, so
                // 64 bits could not hold the expected value.
                const unsigned __int128 exact = ImageTest::ExactPictureBytes(width, height, layout.pixelBits);
                const int expected = exact + static_cast<unsigned>(height) * sizeof(void*) <= INT32_MAX
                                         ? static_cast<int>(exact)
                                         : -1;
                ASSERT_EQ(CQORImgBase::ComputeImageSize(width, height, layout.layout), expected)
                    << width << " x " << height << " at layout " << layout.layout;
            }
    // Layout 25 gives minus the height, whatever the width, as its row length is set separately.
    // At height 1 that equals the -1 of a refusal, so the two can only be told apart by the
    // layout.
    for (int height : sides) EXPECT_EQ(CQORImgBase::ComputeImageSize(2147483647, height, 25), -height);
    for (int bits : {0, 2, 4, 12, 64, -24})
        EXPECT_EQ(CQORImgBase::ComputeImageSize(2147483647, 2147483647, bits), -1) << bits;
    for (int side : {0, -1, INT32_MIN}) {
        EXPECT_EQ(CQORImgBase::ComputeImageSize(side, 5, 24), -1);
        EXPECT_EQ(CQORImgBase::ComputeImageSize(5, side, 24), -1);
    }
}

TEST(PixelBuffer, ComputeImageSize) {
    EXPECT_EQ(CQORImgBase::ComputeImageSize(9, 3, 1), 6);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(9, 3, 9), 27);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(9, 3, 48), 162);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(9, 3, 25), -3);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(9, 3, 12), -1);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(0, 3, 24), -1);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(40000, 40000, 24), -1);
    // A picture of a byte a row is mostly its table of rows: 238,609,294 rows of
    // one byte take 2 GB with it, one more row passes what an int counts.
    EXPECT_EQ(CQORImgBase::ComputeImageSize(1, 238609294, 1), 238609294);
    EXPECT_EQ(CQORImgBase::ComputeImageSize(1, 238609295, 1), -1);
    // The pixels alone, 2,147,395,600 bytes, fit an int; the 46340 row pointers of 8 bytes add
    // 370,720 and pass the limit.
    EXPECT_EQ(CQORImgBase::ComputeImageSize(46340, 46340, 8), -1);
}

// Create(1, 536870911, 1) holds 512 MB of pixels and took 4 GB of row pointers
// and 40 s to make them: refused at once, before anything is allocated.
TEST(PixelBuffer, CreateCountsTheTableOfRows) {
    // The lambda runs in another process, so its result comes back through report and not through
    // captured variables.
    const Testing::ChildCost cost = Testing::CostInChild(
        [](Testing::ChildReport& report) {
            CQORImg image;
            report.code = image.Create(1, 536870911, 1);
            report.SetText(image.GetErrorText());
        },
        std::chrono::seconds(60), 1024);
    EXPECT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(cost.report.code, 0);
    EXPECT_STREQ(cost.report.text, "Invalid Size!");
    EXPECT_CHEAP(cost, 0.1, 10);
}

TEST(PixelBuffer, ExplicitStrideLayout) {
    TestImage image;
    ASSERT_EQ(image.Create(4, 3, 24), 1);  // a 36-byte block
    image.ForceLayout(25);
    {
        CGlobalMemory* holder = image.GetImageMemoryHolder();
        ASSERT_NE(holder, nullptr);
    }
    // Width 4 needs 12 bytes a row; 3 rows of 12 fit the block, rows of 13 do not.
    EXPECT_EQ(MessageOf([&] { image.SetWidthBytes(8); }), "Invalid width in bytes specified!");
    EXPECT_EQ(MessageOf([&] { image.SetWidthBytes(13); }), "Invalid width in bytes specified!");
    image.SetWidthBytes(12);
    EXPECT_EQ(image.GetImageSizeInBytes(), 36);
    EXPECT_EQ(image.GetBytesPerPixel(), 3);
}

TEST(PixelBuffer, MemoryDetachAndCopy) {
    CQORImg image;
    EXPECT_EQ(image.CopyImageMemory(), nullptr);
    EXPECT_EQ(MessageOf([&] { image.GetImageMemoryHolderChecked(); }), "No imagedata available");
    ASSERT_EQ(image.Create(2, 2, 24), 1);
    image.GetImageMemory()[5] = 42;
    HGLOBAL copy = image.CopyImageMemory();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(GlobalSize(copy), 12u);
    EXPECT_EQ(static_cast<BYTE*>(copy)[5], 42);
    GlobalFree(copy);
    // The caller owns the pixels from here. The width stays readable, but the row table must go
    // since its pointers lead into the block just handed over.
    HGLOBAL pixels = image.DetachImageMemory();
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetLineArray(), nullptr);
    GlobalFree(pixels);
}

TEST(PixelBuffer, Masks) {
    CQORImg image;
    ASSERT_EQ(image.Create(4, 2, 24), 1);
    // A mask has one byte per pixel whatever the layout, 8 for 4 x 2. A refused block stays with
    // the caller, hence the GlobalFree.
    HGLOBAL wrong = GlobalAlloc(GPTR, 7);
    EXPECT_EQ(image.AttachMask(wrong, 7), 0);
    EXPECT_STREQ(image.GetErrorText(), "Invalid Mask Size Width*Height");
    EXPECT_TRUE(GlobalIsBlock(wrong));
    GlobalFree(wrong);
    HGLOBAL mask = GlobalAlloc(GPTR, 8);
    static_cast<BYTE*>(mask)[3] = 200;
    ASSERT_EQ(image.AttachMask(mask, 8), 1);
    EXPECT_TRUE(image.HasMask());
    HGLOBAL copy = image.CopyMask();
    EXPECT_EQ(static_cast<BYTE*>(copy)[3], 200);
    GlobalFree(copy);

    EXPECT_EQ(image.AttachMask2(GlobalAlloc(GPTR, 8), 8), 1);
    // With both sides set the second mask has its own size, 3 x 3 = 9 bytes, and a block of 8 no
    // longer matches.
    image.SetMask2Width(3);
    image.SetMask2Height(3);
    HGLOBAL small = GlobalAlloc(GPTR, 8);
    EXPECT_EQ(image.AttachMask2(small, 8), 0);
    EXPECT_STREQ(image.GetErrorText(), "Invalid Mask2 Size Mask2Width*Mask2Height");
    GlobalFree(small);
    // A zero width switches back to the image's size, so 9 bytes are now wrong and 8 would be
    // right. The height of 3 no longer counts.
    image.SetMask2Width(0);
    HGLOBAL other = GlobalAlloc(GPTR, 9);
    EXPECT_EQ(image.AttachMask2(other, 9), 0);
    EXPECT_STREQ(image.GetErrorText(), "Invalid Mask2 Size Width*Height");
    GlobalFree(other);

    HGLOBAL detached = image.DetachMask();
    EXPECT_EQ(detached, mask);
    EXPECT_EQ(image.GetMaskSize(), 0);
    EXPECT_FALSE(image.HasMask());
    GlobalFree(detached);
    image.FreeMasks();
    EXPECT_EQ(image.GetMask2(), nullptr);
    EXPECT_EQ(image.GetMask2Size(), 0);
}

TEST(PixelBuffer, Resolution) {
    int x = 0, y = 0;
    // Unit 2 counts dots per meter: 3780 * 0.0254 = 96.01.
    CQORImgBase::ResolutionToDpi(3780, 3780, 2, x, y);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 96);
    // A value of 1 on one axis sends both back to 96, not just that axis.
    CQORImgBase::ResolutionToDpi(300, 1, 1, x, y);
    EXPECT_EQ(x, 96);
    EXPECT_EQ(y, 96);
    CQORImgBase::ResolutionToDpi(300, 150, 1, x, y);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 150);
    CQORImgBase::ResolutionToDpi(300, 150, 3, x, y);
    EXPECT_EQ(x, 96);
    CQORImg image;
    image.SetResolution(11811, 7874, 2);
    // Truncated, not rounded: 11811 * 0.0254 = 299.9994 becomes 299, and 7874 gives 199.9996 and
    // so 199.
    EXPECT_EQ(image.GetDpiX(), 299);
    EXPECT_EQ(image.GetDpiY(), 199);
    image.SetDpiX(-4);
    EXPECT_EQ(image.GetDpiX(), 96);
}

TEST(PixelBuffer, UnitConversionsRoundLikeMulDiv) {
    SIZE out;
    // There are 2540 HIMETRIC units and 1440 twips to the inch. The static converters work at 96
    // dpi, the member ones below at the image's own resolution, so 300 pixels at 300 dpi make
    // 2540.
    CQORImgBase::HimetricToPixels(out, SIZE{2540, 1270});
    EXPECT_EQ(out.cx, 96);
    EXPECT_EQ(out.cy, 48);
    CQORImgBase::PixelsToHimetric(out, SIZE{1, 96});
    EXPECT_EQ(out.cx, 26);  // 26.458 rounded
    EXPECT_EQ(out.cy, 2540);
    CQORImgBase::TwipsToPixels(out, SIZE{1440, 15});
    EXPECT_EQ(out.cx, 96);
    EXPECT_EQ(out.cy, 1);
    CQORImgBase::PixelsToTwips(out, SIZE{-1, 2});
    EXPECT_EQ(out.cx, -15);
    EXPECT_EQ(out.cy, 30);
    CQORImg image;
    image.SetDpiX(300);
    image.SetDpiY(200);
    image.ImagePixelsToHimetric(out, SIZE{300, 200});
    EXPECT_EQ(out.cx, 2540);
    EXPECT_EQ(out.cy, 2540);
    image.HimetricToImagePixels(out, SIZE{2540, 1270});
    EXPECT_EQ(out.cx, 300);
    EXPECT_EQ(out.cy, 100);
    image.ImagePixelsToTwips(out, SIZE{150, 100});
    EXPECT_EQ(out.cx, 720);
    image.TwipsToImagePixels(out, SIZE{720, 720});
    EXPECT_EQ(out.cy, 100);
}

TEST(PixelBuffer, ClipRects) {
    // A negative origin moves to 0 without shortening the size. At x 8 a width of 5 is cut to 10 -
    // 8 = 2. An origin beyond the edge becomes the last pixel, 9, with size 1, so the result is
    // not empty.
    struct Case {
        int x, y, cx, cy;
        int ex, ey, ecx, ecy;
    } cases[] = {
        {-5, -5, 3, 3, 0, 0, 3, 3}, {8, 1, 5, 20, 8, 1, 2, 9}, {15, 12, 4, 4, 9, 9, 1, 1}, {2, 2, 3, 3, 2, 2, 3, 3},
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y, cx = c.cx, cy = c.cy;
        CQORImgBase::ClipRect(10, 10, x, y, cx, cy);
        EXPECT_EQ(x, c.ex);
        EXPECT_EQ(y, c.ey);
        EXPECT_EQ(cx, c.ecx);
        EXPECT_EQ(cy, c.ecy);
    }
    CQORImg image;
    image.Create(10, 8, 8);
    // The right and bottom edges are inclusive, so a 10 x 8 image ends at 9 and 7.
    RECT r{-3, -1, 20, 20};
    image.ClipRectToImage(r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 9);
    EXPECT_EQ(r.bottom, 7);
    RECT placed;
    CQORImgBase::GetPlacementRect(RECT{0, 0, 99, 99}, 10, 20, 4, 0, 0, 0, placed);
    EXPECT_EQ(placed.right - placed.left, 9);  // inclusive corners
    EXPECT_EQ(placed.bottom - placed.top, 19);
}

TEST(PixelBuffer, CropCutsAndKeepsTheRows) {
    RecordingSink sink;
    CQORImg image(&sink);
    ASSERT_EQ(image.Create(10, 10, 8), 1);
    FillIndexes(image);
    int changes = sink.changes;
    // Clipped to 0, 0, 3, 9 and written back to the caller. The right edge is included, hence a
    // width of 3 - 0 + 1 = 4.
    RECT r{-5, -5, 3, 20};
    image.Crop(r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, 9);
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 10);
    EXPECT_EQ(image.GetWidthBytes(), 4);
    EXPECT_EQ(image.GetPixelIndex(3, 9), 93);
    EXPECT_EQ(sink.changes, changes + 1);

    // These coordinates refer to the image already cropped. Its left and top edges did not move,
    // so (1, 2) still holds 1 + 20 = 21.
    RECT inner{1, 2, 2, 3};
    image.Crop(inner);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetPixelIndex(0, 0), 21);
    EXPECT_EQ(image.GetPixelIndex(1, 1), 32);

    CQORImg mono;
    ASSERT_EQ(mono.Create(16, 2, 1), 1);
    mono.GetImageMemory()[1] = 0x81;  // pixels 8 and 15 of row 0
    // Column 8 is the first bit of byte 1, so that byte becomes byte 0 with its bits unshifted.
    RECT half{8, 0, 15, 1};
    mono.Crop(half);
    EXPECT_EQ(mono.GetWidth(), 8);
    EXPECT_EQ(mono.GetImageMemory()[0], 0x81);
}

TEST(PixelBuffer, CropFailuresLeaveTheImage) {
    CQORImg rgba;
    ASSERT_EQ(rgba.Create(4, 4, 32), 1);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(MessageOf([&] { rgba.Crop(r); }),
              "Can't crop 32 BitPerPixel Images! Please convert it to a different format.");
    EXPECT_EQ(rgba.GetWidth(), 4);
    CQORImg image;
    ASSERT_EQ(image.Create(4, 4, 24), 1);
    BYTE* before = image.GetImageMemory();
    RECT outside{6, 0, 8, 3};
    EXPECT_EQ(MessageOf([&] { image.Crop(outside); }), "Error cropping Image! Invalid Parameter!");
    RECT inverted{3, 0, 1, 3};
    EXPECT_EQ(MessageOf([&] { image.Crop(inverted); }), "Error cropping Image! Invalid Parameter!");
    EXPECT_EQ(image.GetImageMemory(), before);
    EXPECT_EQ(image.GetWidth(), 4);
    CQORImg empty;
    RECT any{0, 0, 1, 1};
    empty.Crop(any);
    EXPECT_FALSE(empty.IsValid());
}

TEST(PixelBuffer, CopyRectLeavesTheImage) {
    CQORImg image;
    ASSERT_EQ(image.Create(3, 3, 32), 1);
    image.GetLine(2)[8] = 9;  // pixel (2, 2), red
    CGlobalMemory out;
    int size = 0;
    int left = 2, top = 2, right = 7, bottom = 7;
    // The four coordinates are passed by reference and come back clipped: 7 becomes 2, leaving one
    // pixel of 4 bytes. 32 bits is accepted here though Crop refuses it.
    image.CopyRectCoords(left, top, right, bottom, out, size);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(bottom, 2);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(static_cast<BYTE*>(out.GetData())[0], 9);
    EXPECT_EQ(image.GetWidth(), 3);
    RECT outside{5, 5, 6, 6};
    EXPECT_EQ(MessageOf([&] { image.CopyRect(outside, out, size); }), "Error cropping RGBA Image! Invalid Parameter!");
    CQORImg rgb;
    rgb.Create(3, 3, 24);
    EXPECT_EQ(MessageOf([&] { rgb.CopyRect(outside, out, size); }), "Error cropping RGB Image! Invalid Parameter!");
    CQORImg wide;
    wide.Create(3, 3, 48);
    EXPECT_EQ(MessageOf([&] { wide.CopyRect(outside, out, size); }),
              "Can't copy 48 BitPerPixel Images! Please convert it to a different format.");
    CQORImg empty;
    // An empty image is no error, but out and size are reset so that the result of an earlier call
    // does not linger.
    empty.CopyRect(outside, out, size);
    EXPECT_EQ(out.GetData(), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(PixelBuffer, ClearFreesEverythingButKeepsSettings) {
    RecordingSink sink;
    CQORImg image(&sink);
    ASSERT_EQ(image.Create(4, 4, 8), 1);
    image.AttachMask(GlobalAlloc(GPTR, 16), 16);
    image.SetDpiX(300);
    image.SetJpegQuality(90);
    int changes = sink.changes;
    image.Clear();
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetPalette().GetCount(), 0);
    EXPECT_EQ(image.GetMask(), nullptr);
    // The resolution goes with the picture and returns to 96; the JPEG quality is a setting and
    // stays.
    EXPECT_EQ(image.GetDpiX(), 96);
    EXPECT_EQ(image.GetJpegQuality(), 90);
    EXPECT_EQ(sink.changes, changes + 1);
}

namespace {

// A listener that overwrites the image's error text when told of a change.
class MeddlingSink : public RecordingSink {
public:
    void ImageChanged() override {
        RecordingSink::ImageChanged();
        if (image != nullptr) image->SetErrorText("listener");
    }
    CQORImgBase* image = nullptr;
};

}  // namespace

TEST(PixelBuffer, AListenerCannotChangeTheErrorText) {
    MeddlingSink sink;
    CQORImg image(&sink);
    // The sink must exist before the image that takes its address, so the link back is set
    // afterwards.
    sink.image = &image;
    ASSERT_EQ(image.Create(2, 2, 24), 1);
    EXPECT_STREQ(image.GetErrorText(), "");
    EXPECT_EQ(image.AttachMask(nullptr, 3), 0);
    image.SetErrorText("kept");
    // The sink writes "listener" during this call, so the image has to keep its own text and put
    // it back afterwards.
    image.NotifyImageChanged();
    EXPECT_STREQ(image.GetErrorText(), "kept");
}

TEST(PixelBuffer, SnapshotRebuildsRowsAndNeverThrows) {
    RecordingSink sink;
    TestImage image(&sink);
    ASSERT_EQ(image.Create(4, 2, 24), 1);
    int changes = sink.changes;
    {
        CImgChangeSnapshot snapshot(image);
    }
    EXPECT_EQ(sink.changes, changes + 1);
    // A layout the rows cannot be built for: the snapshot empties the image
    // instead of throwing while an exception unwinds.
    EXPECT_EQ(MessageOf([&] {
                  CImgChangeSnapshot snapshot(image);
                  image.ForceLayout(25);
                  image.SetWidthBytes(12);
                  image.SetMask2Width(0);
                  // The snapshot is destroyed while this exception unwinds, and a second exception
                  // leaving its destructor would end the program through std::terminate. "inner"
                  // arriving outside shows that none did.
                  ThrowTextException("inner");
              }),
              "inner");
    EXPECT_EQ(image.GetBitsPerPixel(), 0);
    EXPECT_FALSE(image.IsValid());
    EXPECT_EQ(image.GetLineArray(), nullptr);
}

TEST(PixelBuffer, MultiplyTable) {
    CQORImg image;
    const BYTE* table = image.GetMultiplyTable();
    // Entry a * 256 + b holds a * b / 256 rounded down: 255 * 255 = 65025 gives 254, so full times
    // full is not 255, and 128 * 2 gives 1.
    EXPECT_EQ(table[255 * 256 + 255], 254);
    EXPECT_EQ(table[128 * 256 + 2], 1);
    EXPECT_EQ(table[7], 0);
    EXPECT_EQ(image.GetMultiplyTable(), table);
}

TEST(PixelBuffer, ProcessingContextCarriesTheSink) {
    RecordingSink sink, other;
    CQORImg image(&sink);
    CImgUtil* util = image.GetImgUtil();
    EXPECT_EQ(util->GetProgress(), &sink);
    // The image keeps one CImgUtil; asking with another sink redirects that same object, so users
    // of the earlier pointer see the change too.
    EXPECT_EQ(image.GetImgUtil(&other), util);
    EXPECT_EQ(util->GetProgress(), &other);
    // The image's advanced object needs the run-time library, which is not on this
    // program's search path.
    EXPECT_EQ(MessageOf([&] { image.GetAdvancedImgProc(0); }),
              "Can't load dll 'QORAIPAP50.DLL': QORAIPAP50.DLL: cannot open shared object file: No such file or directory");
    EXPECT_EQ(image.IsAdvancedProcessingEnabled(), 0);
}

TEST(PixelBuffer, OperatingSystemRecord) {
    COSVersionInfo version;
    EXPECT_EQ(version.info.dwOSVersionInfoSize, 148u);
    EXPECT_EQ(version.isNT, 1);
    EXPECT_EQ(version.isWin9x41, 0);
    EXPECT_EQ(version.isWin9xOrNT41, version.isNT41);
}

TEST(PixelBuffer, DibExportByLayout) {
    struct Case {
        int bits;
        int bitCount;     // 0: refused with "Error"
        int tableBytes;
    } cases[] = {{1, 1, 8}, {8, 8, 1024}, {24, 24, 0}, {48, 48, 0}, {16, 0, 0}, {32, 0, 0}};
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(5, 3, c.bits), 1);
        image.SetDpiX(300);
        // Starts with a block so that a refusal can show the old one is dropped: the handle must
        // end up null, not stale.
        CGlobalHandle dib(GlobalAlloc(GPTR, 4));
        if (c.bitCount == 0) {
            EXPECT_EQ(MessageOf([&] { image.CreateDIB(dib); }), "Error") << c.bits;
            EXPECT_EQ(dib.Get(), nullptr);
            continue;
        }
        image.CreateDIB(dib);
        ASSERT_NE(dib.Get(), nullptr) << c.bits;
        BITMAPINFOHEADER h;
        memcpy(&h, dib.Get(), sizeof(h));
        EXPECT_EQ(h.biBitCount, c.bitCount);
        EXPECT_EQ(h.biWidth, 5);
        EXPECT_EQ(h.biHeight, 3);
        // 300 / 0.0254 = 11811.02 and 96 / 0.0254 = 3779.53 both go up. Converting back truncates,
        // so 11811 would return as 299 dpi while 11812 gives 300.
        EXPECT_EQ(h.biXPelsPerMeter, 11812);
        EXPECT_EQ(h.biYPelsPerMeter, 3780);
        // DIB rows are padded to four bytes, unlike the image's own: 5 pixels at 24 bits take 16
        // bytes here instead of 15.
        uint32_t stride = (5u * c.bitCount + 31) / 32 * 4;
        EXPECT_EQ(GlobalSize(dib.Get()), 40u + c.tableBytes + stride * 3) << c.bits;
    }
    CQORImg empty;
    CGlobalHandle none;
    EXPECT_EQ(MessageOf([&] { empty.CreateDIB(none); }), "Error");
}

TEST(PixelBuffer, DibOfAShortPaletteHasBlackForTheMissingEntries) {
    CQORImg image;
    ASSERT_EQ(image.Create(2, 1, 8), 1);
    RGBQUAD four[4] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}};
    image.GetPalette().SetEntries(four, 4);
    image.GetImageMemory()[0] = 3;
    image.GetImageMemory()[1] = 200;
    CGlobalHandle dib;
    image.CreateDIB(dib);
    // The table follows the 40-byte header. Entry 3 starts at byte 12 with its blue value, 10, and
    // bytes 16 to 1023 belong to the 252 entries the palette lacks.
    const BYTE* table = static_cast<const BYTE*>(dib.Get()) + 40;
    EXPECT_EQ(table[12], 10);
    for (int i = 16; i < 1024; ++i) ASSERT_EQ(table[i], 0) << i;
    const BYTE* row = table + 1024;
    EXPECT_EQ(row[0], 3);
    EXPECT_EQ(row[1], 200);
    CQORImg mono;
    ASSERT_EQ(mono.Create(8, 1, 1), 1);
    mono.GetPalette().SetCount(1);
    // A 1-bit palette that is short is refused and not filled up with black.
    EXPECT_EQ(MessageOf([&] { mono.CreateDIB(dib); }), "Error DIB");
}

TEST(PixelBuffer, ImageFactoryLinkHoldsItsOwnReference) {
    CQORPtr<IQORUtilsFactorySp> utils = CQORUtilsFactorySp::Create();
    CQORPtr<IQOREncoderFactorySp> encoder = CQOREncoderFactorySp::Create();
    CQORPtr<IQORImageFactorySp> first = CQORImageFactorySp::Create(utils, encoder);
    CQORPtr<IQORImageFactorySp> second = CQORImageFactorySp::Create(utils, encoder);
    {
        CQORImg image;
        EXPECT_EQ(MessageOf([&] { image.GetImageFactory(); }), "This QORImgBase object requires the QORImageFactory!");
        image.SetImageFactory(first);
        EXPECT_EQ(first->GetRefCount(), 2);
        // Setting the same factory again must neither add a reference nor lose the one already
        // held.
        image.SetImageFactory(first);
        EXPECT_EQ(first->GetRefCount(), 2);
        {
            // The getter hands out a reference of its own, released at the end of this block.
            CQORPtr<IQORImageFactorySp> held = image.GetImageFactory();
            EXPECT_EQ(held.Get(), first.Get());
            EXPECT_EQ(first->GetRefCount(), 3);
        }
        image.SetImageFactory(second);
        EXPECT_EQ(first->GetRefCount(), 1);
        EXPECT_EQ(second->GetRefCount(), 2);
        // Clearing the pixels keeps the link.
        image.Clear();
        EXPECT_EQ(image.GetImageFactory().Get(), second.Get());
    }
    EXPECT_EQ(second->GetRefCount(), 1);
}

TEST(PixelBuffer, PropertiesAskedByName) {
    CQORImg image;
    image.SetPropertyLong("WIDTH", 640);
    image.SetPropertyString("TYPE", "JPEG");
    // A null text is stored as an empty string, so the name still counts as present.
    image.SetPropertyText("SUBTYPE", nullptr);
    EXPECT_EQ(image.HasProperty("WIDTH"), 1);
    EXPECT_EQ(image.HasProperty("SUBTYPE"), 1);
    EXPECT_EQ(image.HasProperty("HEIGHT"), 0);
    EXPECT_EQ(image.HasProperty("width"), 0);  // names are exact

    CQORPtr<IQORVariantSp> width = image.GetProperty("WIDTH");
    ASSERT_NE(width.Get(), nullptr);
    EXPECT_EQ(width->GetKind(), CQORVariant::KindLong);
    EXPECT_EQ(width->GetLong(), 640);
    CQORPtr<IQORVariantSp> type = image.GetProperty("TYPE");
    EXPECT_EQ(type->GetKind(), CQORVariant::KindString);
    EXPECT_EQ(type->GetString(), "JPEG");
    EXPECT_EQ(image.GetProperty("SUBTYPE")->GetString(), "");

    // Each call hands out a copy of its own: changing it leaves the image's list.
    width->SetLong(1);
    EXPECT_EQ(image.GetProperty("WIDTH")->GetLong(), 640);
    // Both returned pointers live until the end of the full expression, so the two copies exist
    // together and cannot share an address.
    EXPECT_NE(image.GetProperty("WIDTH").Get(), image.GetProperty("WIDTH").Get());
    EXPECT_EQ(image.GetProperties().GetCount(), 3);

    // A missing name throws instead of returning null; callers that are not sure ask HasProperty
    // first.
    EXPECT_EQ(MessageOf([&] { image.GetProperty("HEIGHT"); }), "Key not found!");
    image.ClearProperties();
    EXPECT_EQ(image.HasProperty("WIDTH"), 0);
    EXPECT_EQ(MessageOf([&] { image.GetProperty("WIDTH"); }), "Key not found!");
    EXPECT_EQ(width->GetLong(), 1);  // a handed-out copy outlives the list's entry
}
