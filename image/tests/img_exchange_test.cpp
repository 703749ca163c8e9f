// The container's exchange with the drawing layer: device bitmaps.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


#include "image/qor_img.h"
#include "image/tests/image_test_support.h"
#include "platform/drawing/gdi.h"

using namespace QOR;
using namespace QOR::Platform;

namespace {

// The bitmap's pixels as 0x00RRGGBB values with the fourth byte on top, top row first.
std::vector<uint32_t> Pixels(HBITMAP bitmap, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader = BITMAPINFOHEADER{40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<uint32_t> out(static_cast<size_t>(width) * height);
    EXPECT_EQ(GetDIBits(nullptr, bitmap, 0, static_cast<unsigned>(height), out.data(), &info, DIB_RGB_COLORS), height);
    return out;
}

}  // namespace

TEST(ImageExchange, DeviceBitmapOfEveryDrawableLayout) {
    struct Case {
        int bits;
        uint32_t expected;  // pixel (1, 0)
    } cases[] = {{1, 0x00FFFFFF}, {8, 0x00102030}, {24, 0x00AABBCC}, {32, 0x00AABBCC}};
    for (const Case& c : cases) {
        CQORImg image;
        ASSERT_EQ(image.Create(3, 2, c.bits), 1);
        BYTE* p = image.GetImageMemory();
        if (c.bits == 1) {
            image.GetPalette().SetBlackWhite();
            p[0] = 0x40;  // pixel 1 set: white
        } else if (c.bits == 8) {
            RGBQUAD entries[2] = {{0, 0, 0, 0}, {0x30, 0x20, 0x10, 0}};
            image.GetPalette().SetEntries(entries, 2);
            p[1] = 1;
        } else {
            BYTE* pixel = p + c.bits / 8;
            pixel[0] = 0xAA;
            pixel[1] = 0xBB;
            pixel[2] = 0xCC;
        }
        HBITMAP bitmap = nullptr;
        image.CreateBitmap(nullptr, bitmap);
        ASSERT_NE(bitmap, nullptr) << c.bits;
        std::vector<uint32_t> pixels = Pixels(bitmap, 3, 2);
        EXPECT_EQ(pixels[1] & 0xFFFFFF, c.expected) << c.bits;
        EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u) << c.bits;
        DeleteObject(bitmap);
    }
    CQORImg grey48;
    ASSERT_EQ(grey48.Create(2, 2, 48), 1);
    HBITMAP none = nullptr;
    EXPECT_EQ(MessageOf([&] { grey48.CreateBitmap(nullptr, none); }), "Error");
    EXPECT_EQ(MessageOf([&] { grey48.CreateBitmapFromRGBA(nullptr, none); }), "Error");
    EXPECT_EQ(none, nullptr);
}

TEST(ImageExchange, AlphaBitmapIsPremultipliedAndImageKept) {
    CQORImg image;
    ASSERT_EQ(image.Create(2, 1, 32), 1);
    // The fourth byte counts as transparency: 0 opaque, 255 clear.
    const BYTE pixels[8] = {200, 100, 50, 0, 200, 100, 50, 191};
    memcpy(image.GetImageMemory(), pixels, 8);
    HBITMAP bitmap = nullptr;
    image.CreateBitmapFromRGBA(nullptr, 50, bitmap);
    ASSERT_NE(bitmap, nullptr);
    std::vector<uint32_t> out = Pixels(bitmap, 2, 1);
    const BYTE* table = image.GetMultiplyTable();
    auto expected = [&](int r, int g, int b, int a) {
        return static_cast<uint32_t>(a) << 24 | table[r * 256 + a] << 16 | table[g * 256 + a] << 8 | table[b * 256 + a];
    };
    EXPECT_EQ(out[0], expected(200, 100, 50, 255));
    EXPECT_EQ(out[1], expected(200, 100, 50, 64));
    EXPECT_EQ(memcmp(image.GetImageMemory(), pixels, 8), 0);
    DeleteObject(bitmap);
}
