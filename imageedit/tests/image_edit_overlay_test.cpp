// The image-editing object's overlay slots and the ImageProcessing and Mask
// operations built on them.

#include <cmath>

#include "imageedit/tests/image_edit_test_support.h"
#include "objects/array_objects.h"
#include "platform/tests/cost_in_child.h"

using namespace ImageEditTests;

namespace {

// For 24-bit pictures only, with no check of the coordinates. Rows are stepped by GetWidthBytes,
// not 3 * width, so row padding does no harm. The first byte of a pixel lands in the lowest byte
// of the result, so 0x0000FF means red.
COLORREF PixelAt(IQORImageEditSp* edit, int x, int y) {
    const BYTE* p = static_cast<const BYTE*>(edit->GetImageMemory()) + y * edit->GetWidthBytes() + 3 * x;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

TEST_F(ImageEditTest, OverlaySlotsCheckTheirArguments) {
    CQORPtr<IQORImageEditSp> edit = NewEdit(), other = NewEdit(), mask = NewEdit();
    FillRgb(edit, 4, 3);
    ASSERT_EQ(other->Create(2, 2, 8), 1);
    EXPECT_EQ(MessageOf([&] { edit->Overlay(nullptr, 0, 0, 100, 0); }), "Invalid Parameter!");
    EXPECT_EQ(MessageOf([&] { edit->Overlay(other, 0, 0, 100, 0); }),
              "Overlay image colordepth differs from this colordepth!");
    EXPECT_EQ(MessageOf([&] { edit->OverlayMem(other, 0, 0, 0); }),
              "Overlay image colordepth differs from this colordepth!");
    // The overlay now matches the picture's 24 bits, so the calls below get past the depth check
    // and fail on the mask alone: first on its size (3 x 2 against 2 x 2), then on its depth.
    FillRgb(other, 2, 2);
    ASSERT_EQ(mask->Create(3, 2, 8), 1);
    EXPECT_EQ(MessageOf([&] { edit->OverlayWithMask(other, mask, 0, 0); }),
              "Mask Image and Overlay Image must have the same size!");
    FillRgb(mask, 2, 2);
    EXPECT_EQ(MessageOf([&] { edit->OverlayWithMask(other, mask, 0, 0); }), "Mask Image must be 8bit!");
    EXPECT_EQ(edit->PsdBlendKeyToOverlayMode(" Lite"), 6);
    // Translating a blend key only returns the number; the object's own mode is still 0.
    EXPECT_EQ(edit->GetOverlayMode(), 0);
    EXPECT_EQ(MessageOf([&] { edit->PsdBlendKeyToOverlayMode("none"); }), "Unsupported PSD blendmode!");

    // Through a mask: 0 keeps the image, 255 takes the overlay.
    ASSERT_EQ(mask->Create(2, 2, 8), 1);
    // Mask pixel (1, 0). With the overlay placed at (1, 1) it covers picture pixel (2, 1), while
    // mask pixel (0, 0), still 0, covers (1, 1).
    static_cast<BYTE*>(mask->GetImageMemory())[1] = 255;
    const COLORREF kept = PixelAt(edit, 1, 1);
    edit->OverlayWithMask(other, mask, 1, 1);
    EXPECT_EQ(PixelAt(edit, 1, 1), kept);
    EXPECT_EQ(PixelAt(edit, 2, 1), PixelAt(other, 1, 0));
}

TEST_F(ImageEditTest, OverlayAlphaMakesBothGreyOrColour) {
    CQORPtr<IQORImageEditSp> edit = NewEdit(), other = NewEdit();
    // A picture with a colour palette under an overlay without one: the call must turn the picture
    // grey before the levels can be mixed.
    FillPalette(edit, 3, 2, 256);
    ASSERT_EQ(other->Create(2, 2, 8), 1);
    BYTE* values = static_cast<BYTE*>(other->GetImageMemory());
    values[0] = 9;
    // Overlay pixel (1, 1) in rows of two bytes; in the picture's rows of three the same place is
    // index 1 * 3 + 1 = 4.
    values[3] = 77;
    edit->OverlayAlpha(other, 0, 0, 100, 0, 9);
    ASSERT_TRUE(edit->GetPalette()->IsGrayRamp());
    const BYTE* grey = static_cast<const BYTE*>(edit->GetImageMemory());
    EXPECT_NE(grey[0], 9);   // the transparent value is skipped
    EXPECT_EQ(grey[4], 77);  // pixel (1, 1)
    CQORPtr<IQORImageEditSp> colour = NewEdit();
    FillRgb(colour, 2, 2);
    // The picture is 8-bit grey by now, so a 24-bit overlay no longer fits it.
    EXPECT_EQ(MessageOf([&] { edit->OverlayAlpha(colour, 0, 0, 100, 0, 0); }),
              "Overlay image colordepth differs from this colordepth!");
}

TEST_F(ImageEditTest, ResizeCanvasMirrorTileAndBorders) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 100, 50);
    edit->SetOverlayMode(3);  // a blend mode must not touch the placed picture
    IQORImageEditImageProcessingCpp* processing = edit->GetImageProcessing();
    // The last argument, 4, centres the picture: (200 - 100) / 2 = 50 columns to its left and (100
    // - 50) / 2 = 25 rows above. It therefore covers (50, 25) to (149, 74), and the corners show
    // the red fill.
    processing->ResizeCanvas(200, 100, 0x0000FF, 4);
    ASSERT_EQ(edit->GetWidth(), 200);
    EXPECT_EQ(PixelAt(edit, 0, 0), 0x0000FFu);
    EXPECT_EQ(PixelAt(edit, 199, 99), 0x0000FFu);
    EXPECT_EQ(PixelAt(edit, 50, 25), 0u);
    // The picture's last pixel, (99, 49), holds its x, its y and their sum 148 in the three
    // channels, so a shift by a single pixel would be noticed.
    EXPECT_EQ(PixelAt(edit, 149, 74), 99u | (49u << 8) | (148u << 16));
    // The caller's blend mode is still set after the placing, which had to ignore it.
    EXPECT_EQ(edit->GetOverlayMode(), 3);
    EXPECT_EQ(MessageOf([&] {
                  CQORPtr<IQORImageEditSp> bits = NewEdit();
                  ASSERT_EQ(bits->Create(4, 4, 1), 1);
                  bits->GetImageProcessing()->ResizeCanvas(8, 8, 0, 0);
              }),
              "Requires 8bit or 24bit data!");

    CQORPtr<IQORImageEditSp> small = NewEdit();
    FillRgb(small, 3, 2);
    // The tile is a new picture of twice the size, with the source in its upper left quarter and
    // mirrored copies in the rest. Column 5 shows source column 6 - 1 - 5 = 0, and row 3 shows
    // source row 4 - 1 - 3 = 0.
    CQORPtr<IQORImageEditSp> tile = small->GetImageProcessing()->MirrorTile();
    ASSERT_EQ(tile->GetWidth(), 6);
    ASSERT_EQ(tile->GetHeight(), 4);
    EXPECT_EQ(PixelAt(tile, 5, 0), PixelAt(small, 0, 0));
    EXPECT_EQ(PixelAt(tile, 5, 3), PixelAt(small, 0, 0));
    EXPECT_EQ(PixelAt(tile, 0, 3), PixelAt(small, 0, 0));
    EXPECT_EQ(PixelAt(tile, 2, 1), PixelAt(small, 2, 1));
    EXPECT_EQ(small->GetWidth(), 3);

    CQORPtr<IQORImageEditSp> frame = NewEdit();
    FillRgb(frame, 4, 3);
    // Two pixels are added on each side, so 4 x 3 becomes 8 x 7, and the border repeats the
    // nearest edge pixel. Bordered (7, 6) is source (5, 4), which is held to (3, 2); bordered (3,
    // 3) is plain source (1, 1).
    CQORPtr<IQORImageEditSp> bordered = frame->GetImageProcessing()->ExtendBorders(2);
    ASSERT_EQ(bordered->GetWidth(), 8);
    ASSERT_EQ(bordered->GetHeight(), 7);
    EXPECT_EQ(PixelAt(bordered, 0, 0), PixelAt(frame, 0, 0));
    EXPECT_EQ(PixelAt(bordered, 7, 6), PixelAt(frame, 3, 2));
    EXPECT_EQ(PixelAt(bordered, 0, 3), PixelAt(frame, 0, 1));
    EXPECT_EQ(PixelAt(bordered, 4, 0), PixelAt(frame, 2, 0));
    EXPECT_EQ(PixelAt(bordered, 3, 3), PixelAt(frame, 1, 1));
    EXPECT_EQ(MessageOf([&] { frame->GetImageProcessing()->ExtendBorders(-1); }), "Invalid border size!");
}

// A canvas that cannot be made is refused, and the picture, its size and palette
// stay as they were.
TEST_F(ImageEditTest, ResizeCanvasRefusesWhatItCannotMake) {
    CQORPtr<IQORImageEditSp> probe = NewEdit();
    // 60000 x 60000 pixels of three bytes are 10.8 billion bytes, more than an int can count.
    // Create answers 0 here instead of throwing, and its error text is taken from the image so
    // that the test does not depend on the wording.
    ASSERT_EQ(probe->Create(60000, 60000, 24), 0);
    const std::string cannotCreate = probe->GetImageEditCpp()->GetImage().GetErrorText();
    ASSERT_FALSE(cannotCreate.empty());
    struct Case {
        int width, height;
        std::string message;
    };
    // The pair (-5, -5) matters because its product is positive: a check of the area alone would
    // let it through. Each side has to be tested by itself.
    const Case cases[] = {{0, 0, "Invalid Size!"},      {-5, -5, "Invalid Size!"},   {0, 40, "Invalid Size!"},
                          {40, 0, "Invalid Size!"},      {1, -1, "Invalid Size!"},    {INT32_MIN, 3, "Invalid Size!"},
                          {60000, 60000, cannotCreate}};
    // Both depths run because an 8-bit picture also has a palette to lose when a resize fails
    // halfway.
    for (int bits : {8, 24}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(c.width) + " x " + std::to_string(c.height));
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            if (bits == 8)
                FillPalette(edit, 5, 3);
            else
                FillRgb(edit, 5, 3);
            const std::vector<BYTE> before = Pixels(edit);
            const int entries = edit->GetPalette()->GetCount();
            EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->ResizeCanvas(c.width, c.height, 0x00FF00, 4); }),
                      c.message);
            EXPECT_EQ(edit->GetWidth(), 5);
            EXPECT_EQ(edit->GetHeight(), 3);
            EXPECT_EQ(edit->GetBitsPerPixel(), bits);
            EXPECT_EQ(Pixels(edit), before);
            EXPECT_EQ(edit->GetPalette()->GetCount(), entries);
        }
    }
}

TEST_F(ImageEditTest, TransparencyContourDespeckleLabels) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    ASSERT_EQ(edit->Create(2, 1, 8), 1);
    BYTE* pixels = static_cast<BYTE*>(edit->GetImageMemory());
    pixels[0] = 255;
    pixels[1] = 200;
    // Half of 255 is 127.5, which is cut to 127. The pixels are changed in place, so the pointer
    // taken above goes on being used.
    edit->GetImageProcessing()->ApplyTransparency(50);
    EXPECT_EQ(pixels[0], 127);
    // The mask's method works on the owner's pixels as well. Four times 127 is 508 and four times
    // 100 is 400, and both stop at 255.
    EXPECT_EQ(edit->GetMask()->ApplyTransparency(400), 1);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 255);
    // Huge and NaN percentages, computed without leaving the int range.
    edit->GetImageProcessing()->ApplyTransparency(1e300);
    EXPECT_EQ(pixels[1], 255);
    // NaN counts as 0 percent and blackens the picture.
    edit->GetImageProcessing()->ApplyTransparency(std::nan(""));
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 0);
    CQORPtr<IQORImageEditSp> wide = NewEdit();
    ASSERT_EQ(wide->Create(1, 1, 32), 1);
    EXPECT_EQ(MessageOf([&] { wide->GetImageProcessing()->ApplyTransparency(50); }),
              "Invalid color depth! ApplyTransparency requires 8 or 24bit color depth.");

    CQORPtr<IQORImageEditSp> speckled = NewEdit();
    ASSERT_EQ(speckled->Create(3, 3, 8), 1);
    BYTE* grey = static_cast<BYTE*>(speckled->GetImageMemory());
    memset(grey, 100, 9);
    // The centre stands 4 above its neighbours, within the tolerance of 5, and is a region of one
    // pixel, so despeckling levels it to 100.
    grey[4] = 104;
    speckled->GetImageProcessing()->Despeckle(1, 5);  // size 1, tolerance 5
    // Fetched anew, so the check holds even if the operation gave the picture other memory.
    grey = static_cast<BYTE*>(speckled->GetImageMemory());
    EXPECT_EQ(grey[4], 100);

    CQORPtr<IQORArrayDoubleSp> features = speckled->GetImageProcessing()->LabelRegions(0, 0);
    // Eight values come back for the picture's single region; the one at index 1 is its pixel
    // count.
    ASSERT_EQ(features->GetSize(), 8);
    EXPECT_EQ(features->GetAt(1), 1.0);  // the one interior pixel

    CArraySimple<unsigned char> profile(1, 1);
    profile.GetData()[0] = 80;
    grey[4] = 255;
    // The profile has a single step of 80. The bright centre takes that value in place of its 255,
    // and the surroundings fall from 100 to 0.
    speckled->GetImageProcessing()->CreateContour(1, profile);
    grey = static_cast<BYTE*>(speckled->GetImageMemory());
    EXPECT_EQ(grey[4], 80);
    EXPECT_EQ(grey[0], 0);
}

TEST_F(ImageEditTest, MaskOperations) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditMaskCpp* mask = edit->GetMask();
    // Without a picture there is no size to take, and the mask calls answer 0 instead of throwing.
    EXPECT_EQ(mask->CreateMask(1), 0);
    EXPECT_EQ(mask->InvertMask(), 0);
    FillRgb(edit, 10, 5);
    ASSERT_EQ(mask->CreateMask(128), 1);
    // One byte for each pixel, 10 * 5, although the picture itself has three.
    ASSERT_EQ(mask->GetMaskSize(), 50);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(mask->GetMask()[i], 128);
    EXPECT_EQ(mask->InvertMask(), 1);
    // Inverting gives 255 - 128 = 127.
    EXPECT_EQ(mask->GetMask()[0], 127);

    // Painted in through blend mode 1, the average, at full opacity.
    CQORPtr<IQORImageEditSp> patch = NewEdit();
    ASSERT_EQ(patch->Create(2, 1, 8), 1);
    memset(patch->GetImageMemory(), 255, 2);
    // The patch is two pixels wide but starts in the last column of the last row, so only its
    // first pixel falls on the mask, at index 4 * 10 + 9 = 49. The second must be cut off and not
    // run past the end of the mask.
    mask->OverlayMask(patch, 9, 4, 100);
    EXPECT_EQ(mask->GetMask()[49], (127 + 255) >> 1);
    EXPECT_EQ(mask->GetMask()[48], 127);
    EXPECT_EQ(MessageOf([&] { mask->OverlayMask(edit, 0, 0, 100); }), "Invalid overlay mask image colordepth!");

    CQORPtr<IQORImageEditSp> colour = NewEdit();
    FillRgb(colour, 2, 2);
    EXPECT_EQ(MessageOf([&] { mask->SetMaskFromImage(colour); }), "Invalid mask colordepth!");
    CQORPtr<IQORImageEditSp> source = NewEdit();
    ASSERT_EQ(source->Create(5, 5, 8), 1);
    // One even level, so stretching 5 x 5 to 10 x 5 cannot change the values, whatever way the
    // resize interpolates.
    memset(source->GetImageMemory(), 33, 25);
    EXPECT_EQ(mask->SetMaskFromImage(source), 1);
    EXPECT_EQ(source->GetWidth(), 10);  // resized in place to the owner's size
    EXPECT_EQ(mask->GetMask()[49], 33);

    // One white pixel: 255 there, 0 elsewhere; the pixels stay.
    CQORPtr<IQORImageEditSp> keyed = NewEdit();
    FillRgb(keyed, 3, 2);
    BYTE* p = static_cast<BYTE*>(keyed->GetImageMemory());
    // Pixel 4, which is (1, 1) in a picture three wide. Rows take nine bytes without padding, so
    // the 18 bytes copied next are the whole picture.
    p[3 * 4] = p[3 * 4 + 1] = p[3 * 4 + 2] = 255;
    const std::vector<BYTE> before(p, p + 18);
    EXPECT_EQ(keyed->GetMask()->CreateMaskFromTransparentColor(0xFFFFFF), 1);
    ASSERT_EQ(keyed->GetMask()->GetMaskSize(), 6);
    EXPECT_EQ(std::vector<BYTE>(keyed->GetMask()->GetMask(), keyed->GetMask()->GetMask() + 6),
              (std::vector<BYTE>{0, 0, 0, 0, 255, 0}));
    EXPECT_EQ(std::vector<BYTE>(p, p + 18), before);
    // A colour palette does not colour the mask: still 255 and 0.
    CQORPtr<IQORImageEditSp> indexed = NewEdit();
    FillPalette(indexed, 4, 1, 256);
    EXPECT_EQ(indexed->GetMask()->CreateMaskFromTransparentColor(2), 1);
    EXPECT_EQ(indexed->GetMask()->GetMask()[2], 255);
    EXPECT_EQ(indexed->GetMask()->GetMask()[1], 0);
}

// A tile twice as wide as an int counts is refused in the creation's words before
// anything is copied; before, the doubled width wrapped, the failed creation was
// ignored, and a copy of the picture was flipped three times for an empty tile.
TEST_F(ImageEditTest, MirrorTileRefusesATileItCannotMake) {
    // The width is 2^30 + 8, and doubled it is 2^31 + 16, just past the largest int. The child
    // hands the exception's text and a success code back through the report, and the expectations
    // are made on them afterwards.
    const Testing::ChildCost cost = Testing::CostInChildWithin(
        [&](Testing::ChildReport& report) {
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            // 2^30 + 8 one-bit pixels: 128 MB never written, so never resident.
            if (edit->Create((1 << 30) + 8, 1, 1) != 1) return;
            report.SetText(MessageOf([&] { edit->GetImageProcessing()->MirrorTile(); }));
            // The code is 1 only if the picture still has its full width after the refusal.
            report.code = edit->GetWidth() == (1 << 30) + 8 ? 1 : 0;
        },
        1.0, 100);
    ASSERT_TRUE(cost.finished) << cost.Describe();
    EXPECT_EQ(std::string(cost.report.text), "Invalid Size!");
    EXPECT_EQ(cost.report.code, 1);
    EXPECT_CHEAP(cost, 1.0, 100);
}

}  // namespace
