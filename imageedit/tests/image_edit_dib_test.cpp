// Images made from packed DIBs through the image-editing interface (slot 116).

#include "imageedit/tests/image_edit_test_support.h"
#include "objects/tests/slot_of.h"

using namespace ImageEditTests;

namespace {

class ImageEditDib : public ImageEditTest {};

}  // namespace

TEST_F(ImageEditDib, CreateFromDibIsSlot116) { EXPECT_EQ(SlotOf(&IQORImageEditSp::CreateFromDib), 116); }

// A DIB written by one object gives another the same picture, palette and
// resolution; the DIB stays the caller's.
TEST_F(ImageEditDib, TakesPixelsPaletteAndResolutionAndLeavesTheDib) {
    for (int bits : {8, 24}) {
        CQORPtr<IQORImageEditSp> source = NewEdit();
        if (bits == 8) FillPalette(source, 7, 5, 256);
        else FillRgb(source, 7, 5);
        source->SetDpiX(300);
        source->SetDpiY(150);
        Platform::HGLOBAL dib = source->CreateDib();
        ASSERT_NE(dib, nullptr);
        const size_t blocks = Platform::GlobalBlockCount();

        CQORPtr<IQORImageEditSp> made = NewEdit();
        made->CreateFromDib(dib);
        EXPECT_EQ(made->GetBitsPerPixel(), bits);
        EXPECT_EQ(Pixels(made), Pixels(source)) << bits;
        EXPECT_NEAR(made->GetDpiX(), 300, 1);
        EXPECT_NEAR(made->GetDpiY(), 150, 1);
        if (bits == 8) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(made->GetPalette()->GetEntry(i), source->GetPalette()->GetEntry(i));
        }
        // The new object holds its own pixel block; the DIB is still there.
        EXPECT_EQ(Platform::GlobalBlockCount(), blocks + 1);
        EXPECT_TRUE(Platform::GlobalIsBlock(dib));
        Platform::GlobalFree(dib);
    }
}

TEST_F(ImageEditDib, RefusedDibsLeaveTheImage) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 4, 3);
    const std::vector<BYTE> before = Pixels(edit);
    std::vector<BYTE> header(40 + 64, 0);
    header[0] = 40;
    header[4] = 4;
    header[8] = 3;
    header[12] = 1;
    header[14] = 2;  // two bits a pixel: no such DIB
    Platform::HGLOBAL dib = Block(header);
    EXPECT_EQ(MessageOf([&] { edit->CreateFromDib(dib); }), "Error creating Image from DIB! Invalid bitdepth.");
    EXPECT_EQ(MessageOf([&] { edit->CreateFromDib(nullptr); }), "Error Bad parameter DIB!");
    EXPECT_EQ(Pixels(edit), before);
    EXPECT_TRUE(Platform::GlobalIsBlock(dib));
    Platform::GlobalFree(dib);
}

// Direct-colour DIBs are read through their bit-field masks: a V5 DIB whose red
// is its low byte, a 32-bit one with a 40-byte header and its masks after it, and
// 16-bit 5-6-5 and 5-5-5 ones give the colours they hold.
TEST_F(ImageEditDib, BitFieldMasksGiveTheColours) {
    struct Case {
        const char* name;
        uint32_t headerSize;
        uint16_t bits;
        std::vector<uint32_t> masks;  // red, green, blue (none: BI_RGB)
        std::vector<BYTE> pixels;     // two pixels, the row padded to 4 bytes
        std::vector<BYTE> rgb;        // what they are
    } cases[] = {
        {"V5, red in the low byte", 124, 32, {0x000000FF, 0x0000FF00, 0x00FF0000},
         {0xC8, 0x20, 0x10, 0xFF, 0x05, 0x80, 0xF0, 0xFF}, {0xC8, 0x20, 0x10, 0x05, 0x80, 0xF0}},
        {"40 bytes, 32 bits, red in the low byte", 40, 32, {0x000000FF, 0x0000FF00, 0x00FF0000},
         {0xC8, 0x20, 0x10, 0x00, 0x05, 0x80, 0xF0, 0x00}, {0xC8, 0x20, 0x10, 0x05, 0x80, 0xF0}},
        {"16 bits, 5-6-5 mid-grey and red", 40, 16, {0xF800, 0x07E0, 0x001F},
         {0x10, 0x84, 0x00, 0xF8}, {132, 130, 132, 255, 0, 0}},
        {"16 bits, 5-5-5", 40, 16, {}, {0x10, 0x42, 0x00, 0x7C}, {132, 132, 132, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> dib(c.headerSize, 0);
        Platform::BITMAPINFOHEADER h{c.headerSize, 2, 1, 1, c.bits,
                                     c.masks.empty() ? Platform::BI_RGB : Platform::BI_BITFIELDS, 0, 0, 0, 0, 0};
        memcpy(dib.data(), &h, sizeof h);
        if (!c.masks.empty()) {
            if (c.headerSize == 40) dib.resize(52);
            memcpy(dib.data() + 40, c.masks.data(), 12);
        }
        dib.insert(dib.end(), c.pixels.begin(), c.pixels.end());
        Platform::HGLOBAL block = Block(dib);
        CQORPtr<IQORImageEditSp> made = NewEdit();
        made->CreateFromDib(block);
        Platform::GlobalFree(block);
        ASSERT_EQ(made->GetBitsPerPixel(), 24);
        std::vector<BYTE> pixels = Pixels(made);
        ASSERT_GE(pixels.size(), 6u);
        EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 6), c.rgb);
    }
}
