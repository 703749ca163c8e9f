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
