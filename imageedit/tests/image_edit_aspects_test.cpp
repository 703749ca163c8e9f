// The Color, ImageProcessing, Palette and Mask aspects on the owner's image.

#include <functional>
#include <vector>

#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/drawing_canvas.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// The tests compare the whole text, loader's reason included, so they hold only where the library
// cannot be loaded. The error then serves as proof that a call took the advanced road.
const char* const kNoAdvancedLibrary =
    "Can't load dll 'QORAIPAP50.DLL': QORAIPAP50.DLL: cannot open shared object file: No such file or directory";

CArraySimple<qlong> Depths(std::vector<qlong> values) { return CArraySimple<qlong>(values); }

}  // namespace

// ---- Color ---------------------------------------------------------------------------

TEST_F(ImageEditTest, ColorConvertBitDepthOnTheGeneratorsRoad) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 5, 4);
    const std::vector<BYTE> rgb = Pixels(edit);
    void* memory = edit->GetImageMemory();
    edit->GetColor()->ConvertBitDepth(24, 2, 1);
    // An unchanged address shows that 24 bits to 24 bits is left in its own buffer. Equal pixels
    // alone could also come from a needless copy.
    EXPECT_EQ(edit->GetImageMemory(), memory);
    EXPECT_EQ(Pixels(edit), rgb);

    FillPalette(edit, 3, 2);
    edit->GetColor()->ConvertBitDepth(24, 2, 1);
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
    // Index (x + y) % 4 of red, green, blue, white.
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{255, 0, 0, 0, 255, 0, 0, 0, 255,  //
                                               0, 255, 0, 0, 0, 255, 255, 255, 255}));
}

// The same target is tried twice. Without pixels the call returns quietly, because there is
// nothing to convert; with a 2 x 2 picture it throws, and the depth stays 24.
TEST_F(ImageEditTest, ColorRefusesOtherTargetsOnlyWithPixels) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->ConvertBitDepth(16, 0, 0); }), "(no exception)");
    FillRgb(edit, 2, 2);
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->ConvertBitDepth(16, 0, 0); }), "Invalid destination Bitdepth");
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
}

TEST_F(ImageEditTest, ColorTakesTheAdvancedPathOnlyWhereItHasOne) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 4, 4);
    // The flag stays on for the rest of the test. A call that passes therefore did not need the
    // library, and one that fails with its load error did.
    edit->SetAdvancedProcessingEnabled(1);
    // Undithered reductions and every other target stay with the image's kernels.
    edit->GetColor()->ConvertBitDepth(8, 2, 1);
    EXPECT_EQ(edit->GetBitsPerPixel(), 8);
    edit->GetColor()->ConvertBitDepth(1, 0, 1);
    EXPECT_EQ(edit->GetBitsPerPixel(), 1);
    edit->GetColor()->ConvertBitDepth(24, 2, 1);
    // The picture is 24-bit again here, the starting point for both refused calls below. One
    // comparison after them covers both.
    const std::vector<BYTE> before = Pixels(edit);
    // A dithered reduction to 1 bit needs the library, which is not there: the
    // picture stays as it was.
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->ConvertBitDepth(1, 2, 0); }), kNoAdvancedLibrary);
    // A 24-bit picture goes to the library for its grey conversion as well, unlike the 8-bit one
    // further down.
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->ConvertToGray8(); }), kNoAdvancedLibrary);
    EXPECT_EQ(Pixels(edit), before);
    // An 8-bit picture is converted by the image itself.
    FillPalette(edit, 2, 2, 256);
    edit->GetColor()->ConvertToGray8();
    EXPECT_EQ(edit->GetPalette()->IsGrayRamp(), 1);
}

// A black and white picture is smoothed into grey: one white pixel on black
// spreads into a grey centre; other depths are refused, and with the availability
// flag set the advanced library is needed.
TEST_F(ImageEditTest, ColorSmoothBlackWhite) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 3, 3);
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->SmoothBlackWhite(); }), "Requires 1bpp Images!");
    ASSERT_EQ(edit->Create(3, 3, 1), 1);
    BYTE* rows = static_cast<BYTE*>(edit->GetImageMemory());
    // The whole stride of each row is cleared, padding included, so the white pixel set next is
    // the only set bit.
    memset(rows, 0, static_cast<size_t>(edit->GetWidthBytes()) * 3);
    // The leftmost pixel of a 1-bit row is bit 0x80, so 0x40 is x = 1. One stride into the block
    // is y = 1, which makes this the centre of the 3 x 3 picture.
    rows[edit->GetWidthBytes()] = 0x40;
    edit->SetAdvancedProcessingEnabled(1);
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->SmoothBlackWhite(); }), kNoAdvancedLibrary);
    // The refused call must leave the 1-bit picture in place, because the same picture is smoothed
    // by the image's own code below.
    EXPECT_EQ(edit->GetBitsPerPixel(), 1);
    edit->SetAdvancedProcessingEnabled(0);
    edit->GetColor()->SmoothBlackWhite();
    ASSERT_EQ(edit->GetBitsPerPixel(), 8);
    // The stride is asked for again because the picture now has 8 bits per pixel. Row 1, column 1
    // is at stride + 1.
    const BYTE centre = static_cast<const BYTE*>(edit->GetImageMemory())[edit->GetWidthBytes() + 1];
    EXPECT_GT(centre, 0);
    EXPECT_LT(centre, 255);
}

TEST_F(ImageEditTest, ColorGreyConversions) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillPalette(edit, 2, 2);
    FillPalette(edit, 2, 2, 256);
    // ConvertToGrayscale keeps 24 bits and accepts nothing else here, so the 8-bit picture is
    // refused. ConvertToGray8 below takes the same picture.
    EXPECT_EQ(MessageOf([&] { edit->GetColor()->ConvertToGrayscale(); }),
              "Requires 24bpp Images! Please convert it to 24bpp format.");
    // The expected levels fit the usual weights 0.299, 0.587 and 0.114 with the fraction cut off:
    // red 76.2 gives 76, green 149.7 gives 149 and blue 29.1 gives 29. Rounding would make green
    // 150.
    edit->GetColor()->ConvertToGray8();
    EXPECT_EQ(edit->GetBitsPerPixel(), 8);
    EXPECT_EQ(edit->GetPalette()->IsGrayRamp(), 1);
    // Red, green / green, blue as grey levels.
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{76, 149, 149, 29}));

    FillRgb(edit, 2, 1);
    edit->GetColor()->ConvertToGrayscale();
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
    const std::vector<BYTE> grey = Pixels(edit);
    // Pixel 1 starts as (1, 0, 1), so equal bytes at 3, 4 and 5 show that its channels were
    // merged. Pixel 0 is black from the start and would show nothing.
    EXPECT_EQ(grey[3], grey[4]);
    EXPECT_EQ(grey[4], grey[5]);
}

TEST_F(ImageEditTest, ColorMinIsBlackAndAllowedDepths) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillPalette(edit, 2, 2);
    const std::vector<BYTE> palettePixels = Pixels(edit);
    // An 8-bit colour palette has no black and white order to turn round, so its indices must stay
    // as they are.
    edit->GetColor()->MakeMinIsBlack();
    EXPECT_EQ(Pixels(edit), palettePixels);

    ASSERT_EQ(edit->Create(8, 1, 1), 1);
    // Entry 0 is now white, so the byte 0x0F below shows four white pixels, then four black ones.
    edit->GetPalette()->SetWhiteBlack();
    static_cast<BYTE*>(edit->GetImageMemory())[0] = 0x0F;
    edit->GetColor()->MakeMinIsBlack();
    // Bits and palette are turned together: 0x0F becomes 0xF0 while entry 0 becomes black. The
    // left four pixels are now index 1, still white, so the picture looks the same. MakeMinIsWhite
    // below undoes both halves.
    EXPECT_EQ(static_cast<BYTE*>(edit->GetImageMemory())[0], 0xF0);
    EXPECT_EQ(edit->GetPalette()->GetEntry(0), 0u);
    edit->GetColor()->MakeMinIsWhite();
    EXPECT_EQ(static_cast<BYTE*>(edit->GetImageMemory())[0], 0x0F);
    EXPECT_EQ(edit->GetPalette()->IsMinIsWhite(), 1);

    FillPalette(edit, 2, 2);
    // The picture's own depth, 8, is in the list, so nothing is converted; the repeated 8 does no
    // harm. With 24 as the only choice below, the picture has to change.
    edit->GetColor()->ConvertToAllowedBitDepth(Depths({8, 24, 8}));
    EXPECT_EQ(Pixels(edit), palettePixels);
    edit->GetColor()->ConvertToAllowedBitDepth(Depths({24}));
    EXPECT_EQ(edit->GetBitsPerPixel(), 24);
}

// ---- ImageProcessing -----------------------------------------------------------------

TEST_F(ImageEditTest, ResizeUsesTheImagesKernelsUnlessTheLibraryIsWanted) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 8, 6);
    edit->SetAdvancedProcessingEnabled(1);
    // The current size changes nothing, even on the advanced path.
    edit->GetImageProcessing()->Resize(8, 6, 1);
    EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->Resize(4, 3, 1); }), kNoAdvancedLibrary);
    // The failed resize must not have touched the size. The case before it passes with the flag on
    // because 8 x 6 is already the picture's size.
    EXPECT_EQ(edit->GetWidth(), 8);
    // A colour palette is resized by the image whatever the flag says.
    FillPalette(edit, 8, 6);
    edit->GetImageProcessing()->Resize(4, 3, 1);
    EXPECT_EQ(edit->GetWidth(), 4);
    EXPECT_EQ(edit->GetHeight(), 3);

    edit->SetAdvancedProcessingEnabled(0);
    FillRgb(edit, 8, 6);
    // FillRgb gives pixel (x, y) the bytes x, y, x + y. Halving the size takes column 1 from
    // column 2, so the red byte of pixel (1, 1), at 3 x (4 + 1) = 15, must be 2.
    edit->GetImageProcessing()->Resize(4, 3, 0);
    // Nearest neighbour: pixel (1, 1) comes from (2, 2).
    EXPECT_EQ(Pixels(edit)[3 * (4 + 1)], 2);
    // A width of 0 is refused even though the height is valid, and the picture keeps its width of
    // 4.
    EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->Resize(0, 3, 1); }), "Error resizing Image! Invalid Size!");
    EXPECT_EQ(edit->GetWidth(), 4);
}

TEST_F(ImageEditTest, ResizeToDpiScalesBySize) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    struct Case {
        int width, height, dpi, newDpi, newWidth, newHeight;
    };
    // Each side is multiplied by new / old resolution: 300 x 150 / 100 = 450 and 10 x 48 / 96 = 5.
    // The middle case fixes the treatment of fractions: 3 x 1.5 = 4.5 must give 4, not 5.
    const Case cases[] = {{300, 200, 100, 150, 450, 300}, {3, 3, 100, 150, 4, 4}, {10, 10, 96, 48, 5, 5}};
    for (const Case& c : cases) {
        FillRgb(edit, c.width, c.height);
        edit->SetDpiX(c.dpi);
        edit->SetDpiY(c.dpi);
        edit->GetImageProcessing()->ResizeToDpi(c.newDpi, c.newDpi);
        EXPECT_EQ(edit->GetWidth(), c.newWidth);
        EXPECT_EQ(edit->GetHeight(), c.newHeight);
        // The new resolution is stored with the new size; otherwise a second call would scale
        // again from the old value.
        EXPECT_EQ(edit->GetDpiX(), c.newDpi);
    }
}

TEST_F(ImageEditTest, ResizeToDpiRefusesBeforeChangingAnything) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditImageProcessingCpp* processing = edit->GetImageProcessing();
    // The check for pixels comes first: this object has no picture yet, and the values asked for
    // are valid.
    EXPECT_EQ(MessageOf([&] { processing->ResizeToDpi(150, 150); }), "No imagedata available!");
    FillRgb(edit, 1, 1);
    edit->SetDpiX(100);
    edit->SetDpiY(100);
    // One bad value is enough: 1 is refused as a destination although 150 beside it is valid.
    EXPECT_EQ(MessageOf([&] { processing->ResizeToDpi(1, 150); }), "Invalid destination DPI values!");
    // 2 passes the check on the destination values, but 1 x 2 / 100 leaves no whole pixel, so the
    // size is refused instead.
    EXPECT_EQ(MessageOf([&] { processing->ResizeToDpi(2, 2); }), "Destination size too small");
    processing->ResizeToDpi(100, 100);
    // Only the horizontal value becomes invalid; the vertical one is still 100. A current
    // resolution of 1 in one direction is enough for the refusal.
    edit->SetDpiX(1);
    EXPECT_EQ(MessageOf([&] { processing->ResizeToDpi(150, 150); }), "No valid DPI values available!");
    EXPECT_EQ(edit->GetWidth(), 1);
}

TEST_F(ImageEditTest, RotateAndFlip) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 3, 2);
    edit->GetImageProcessing()->Rotate(90);
    // A quarter turn swaps the sides, 3 x 2 to 2 x 3.
    EXPECT_EQ(edit->GetWidth(), 2);
    EXPECT_EQ(edit->GetHeight(), 3);
    FillRgb(edit, 3, 1);
    edit->GetImageProcessing()->FlipHorizontal();
    // The row was (0, 0, 0), (1, 0, 1), (2, 0, 2). Whole pixels change places, while the three
    // bytes inside each keep their order.
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{2, 0, 2, 1, 0, 1, 0, 0, 0}));
    FillRgb(edit, 1, 2);
    edit->GetImageProcessing()->FlipVertical();
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{0, 1, 1, 0, 0, 0}));
    edit->SetAdvancedProcessingEnabled(1);
    EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->FlipVertical(); }), kNoAdvancedLibrary);
    EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->Rotate(45); }), kNoAdvancedLibrary);
    // Both refused calls must leave the result of the earlier flip, not a picture turned in part.
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{0, 1, 1, 0, 0, 0}));
}

// Neither road turns a 32-bit picture: both refuse it with the same message and
// leave it as it was, its alpha bytes included (the routed road used to reduce it
// to 24 bits first).
TEST_F(ImageEditTest, BothTurnsRefuseThirtyTwoBitsAlike) {
    const char* const kRefusal = "Can't rotate 32 BitPerPixel Images! Please convert it to a different format.";
    // 90 and 33 degrees stand for a right angle and a free one, each tried with the advanced flag
    // off and on.
    for (int routed : {0, 1})
        for (double angle : {90.0, 33.0}) {
            SCOPED_TRACE(std::to_string(routed) + " " + std::to_string(angle));
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            ASSERT_EQ(edit->Create(5, 3, 32), 1);
            BYTE* pixels = static_cast<BYTE*>(edit->GetImageMemory());
            // The cast wraps at 256, so i = 37 gives 260 - 256 = 4. As 7 is odd, no two of the
            // first 256 bytes are equal, and a moved or cleared byte shows, alpha bytes included.
            for (int i = 0; i < edit->GetImageSizeInBytes(); ++i) pixels[i] = static_cast<BYTE>(i * 7 + 1);
            const std::vector<BYTE> before = Pixels(edit);
            edit->SetAdvancedProcessingEnabled(routed);
            EXPECT_EQ(MessageOf([&] { edit->GetImageProcessing()->Rotate(angle); }), kRefusal);
            EXPECT_EQ(edit->GetBitsPerPixel(), 32);
            EXPECT_EQ(Pixels(edit), before);
        }
}

TEST_F(ImageEditTest, CropWritesTheClippedRectangleBack) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 6, 5);
    int left = -3, top = 1, right = 2, bottom = 99;
    // The four values go in as a wish and come back as the rectangle used. Right and bottom belong
    // to the rectangle: after clipping, 0 to 2 is 3 columns and 1 to 4 is 4 rows.
    edit->GetImageProcessing()->Crop(&left, &top, &right, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(bottom, 4);
    EXPECT_EQ(edit->GetWidth(), 3);
    EXPECT_EQ(edit->GetHeight(), 4);
    EXPECT_EQ(Pixels(edit)[1], 1);  // green of (0, 1)

    // The standard interface's crop reaches the same operation.
    CQORPtr<IQORImageStandardSp> standard = edit->GetImageStandardSp();
    // The picture is now 3 x 4, so its last column is 2 and its last row 3. The RECT counts its
    // right and bottom edges as inside, unlike the usual Windows rectangle, so 1 to 2 is 2 columns
    // and 1 to 3 is 3 rows.
    const RECT wanted{1, 1, 5, 5};
    const RECT used = standard->CropRect(&wanted);
    EXPECT_EQ(used.right, 2);
    EXPECT_EQ(used.bottom, 3);
    EXPECT_EQ(edit->GetWidth(), 2);
    EXPECT_EQ(edit->GetHeight(), 3);
}

TEST_F(ImageEditTest, CopyingARectangleLeavesTheImageAlone) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 4, 3);
    const std::vector<BYTE> before = Pixels(edit);
    Platform::HGLOBAL memory = nullptr;
    int size = 0;
    // Top and bottom are both 1, which means one row. Right is clipped from 9 to 3, leaving
    // columns 2 and 3.
    const RECT used = edit->GetImageProcessing()->CopyRectToMemory(RECT{2, 1, 9, 1}, &memory, &size);
    CGlobalHandle block(memory);
    EXPECT_EQ(used.right, 3);
    // Two pixels of 3 bytes make 6: the copied row is packed, where a row padded to 4 bytes would
    // take 8.
    ASSERT_EQ(size, 6);
    EXPECT_EQ(std::vector<BYTE>(static_cast<BYTE*>(memory), static_cast<BYTE*>(memory) + 6),
              (std::vector<BYTE>{2, 1, 3, 3, 1, 4}));
    EXPECT_EQ(Pixels(edit), before);

    int left = 0, top = 2, right = 0, bottom = 2;
    CQORPtr<IQORImageStandardSp> standard = edit->GetImageStandardSp();
    // The pointer is overwritten here. The first block is not lost, because its own handle above
    // still holds it.
    standard->CropEx(&left, &top, &right, &bottom, &memory, &size);
    CGlobalHandle second(memory);
    EXPECT_EQ(size, 3);
    // The single pixel (0, 2) holds 0, 2, 2, so the middle byte is its row number.
    EXPECT_EQ(static_cast<BYTE*>(memory)[1], 2);
}

TEST_F(ImageEditTest, CropToImageMakesANewObjectLikeTheOwner) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillPalette(edit, 5, 4);
    edit->SetBackColor(0x112233);
    edit->SetDpiX(300);
    edit->SetDpiY(200);
    // The last two arguments are the right and bottom edge, both inside: columns 1 to 3 and rows 1
    // to 2. With index (x + y) % 4 the first row reads 2, 3, 0 and the second 3, 0, 1.
    CQORPtr<IQORImageEditSp> part = edit->GetImageProcessing()->CropToImage(1, 1, 3, 2);
    // A count of 1 means that the returned pointer is the sole holder; a higher one would keep the
    // part alive after the test.
    EXPECT_EQ(part->GetRefCount(), 1);
    EXPECT_EQ(part->GetWidth(), 3);
    EXPECT_EQ(part->GetHeight(), 2);
    EXPECT_EQ(part->GetBitsPerPixel(), 8);
    EXPECT_EQ(Pixels(part), (std::vector<BYTE>{2, 3, 0, 3, 0, 1}));
    EXPECT_EQ(part->GetBackColor(), 0x112233u);
    // The part keeps the owner's colours and resolution.
    ASSERT_EQ(part->GetPalette()->GetCount(), 4);
    EXPECT_EQ(part->GetPalette()->GetEntry(3), 0xFFFFFFu);
    EXPECT_EQ(part->GetDpiX(), 300);
    EXPECT_EQ(part->GetDpiY(), 200);
    EXPECT_EQ(edit->GetWidth(), 5);

    CQORPtr<IQORImageStandardSp> standard = edit->GetImageStandardSp();
    // The request runs past the 5 x 4 picture and is clipped to its last pixel, (4, 3), whose
    // index is (4 + 3) % 4 = 3.
    CQORPtr<IQORImageStandardSp> corner = standard->CropToImage(4, 3, 10, 10);
    EXPECT_EQ(corner->GetRefCount(), 1);
    EXPECT_EQ(corner->GetWidth(), 1);
    EXPECT_EQ(static_cast<BYTE*>(corner->GetImageMemory())[0], 3);
}

// ---- Palette ---------------------------------------------------------------------------

TEST_F(ImageEditTest, PaletteEntriesAsColorRefs) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditPaletteCpp* palette = edit->GetPalette();
    EXPECT_EQ(palette->GetCount(), 0);
    EXPECT_NE(palette->SetCount(2), 0);
    EXPECT_EQ(palette->GetEntry(1), 0u);
    // No depth indexes 2^30 entries: refused before 4 GB are allocated.
    EXPECT_EQ(MessageOf([&] { palette->SetCount(1 << 30); }), "Invalid Parameter!");
    // The refused count must leave the two existing entries usable.
    EXPECT_EQ(palette->GetCount(), 2);
    // A COLORREF has red in its lowest byte, so 0x0000FF is red. The check on rgbRed below makes
    // sure that red and blue are not swapped on the way into the stored palette.
    EXPECT_NE(palette->SetEntry(0, 0x0000FF), 0);
    EXPECT_EQ(palette->GetEntry(0), 0x0000FFu);
    EXPECT_EQ(edit->GetImageEditCpp()->GetImage().GetPalette().GetEntries()[0].rgbRed, 255);
    // Index 2 is one past the end of two entries: writing reports 0, and reading outside the
    // palette gives 0. That 0 is also the value of black, so GetEntry alone cannot tell a bad
    // index from a black entry.
    EXPECT_EQ(palette->SetEntry(2, 0x123456), 0);
    EXPECT_EQ(palette->GetEntry(-1), 0u);
    // Two entries equally near: the lower index.
    palette->SetEntry(0, 0x000010);
    palette->SetEntry(1, 0x000030);
    EXPECT_EQ(palette->FindNearest(0x000020), 0);
    palette->SetBlackWhite();
    EXPECT_EQ(palette->IsGrayRamp(), 0);
    EXPECT_EQ(palette->IsMinIsWhite(), 0);
    palette->SetWhiteBlack();
    EXPECT_EQ(palette->IsMinIsWhite(), 1);
    palette->SetGrayRamp();
    EXPECT_EQ(palette->IsGrayRamp(), 1);
    // Step i of the ramp has i in all three channels, and 200 is 0xC8.
    EXPECT_EQ(palette->GetEntry(200), 0xC8C8C8u);

    // The standard face reaches the same palette.
    IQORImageStandardPaletteCpp* standard = edit->GetImageStandardSp()->GetStandardPalette();
    EXPECT_EQ(standard->GetCount(), 256);
    standard->SetEntry(5, 0x00FF00);
    EXPECT_EQ(palette->GetEntry(5), 0x00FF00u);
}

TEST_F(ImageEditTest, PaletteCopiesGoThroughTheStandardInterface) {
    CQORPtr<IQORImageEditSp> source = NewEdit();
    CQORPtr<IQORImageEditSp> target = NewEdit();
    target->GetPalette()->SetCount(3);
    // Entry 2 gets a value of its own, so that a palette cleared or replaced by the empty source
    // would show.
    target->GetPalette()->SetEntry(2, 0x010101);
    // An empty palette copies nothing.
    source->GetPalette()->CopyPaletteTo(target);
    EXPECT_EQ(target->GetPalette()->GetCount(), 3);
    EXPECT_EQ(target->GetPalette()->GetEntry(2), 0x010101u);

    FillPalette(source, 2, 2);
    source->GetPalette()->CopyPaletteTo(target);
    // The target takes over the source's count as well, 4 in place of 3.
    ASSERT_EQ(target->GetPalette()->GetCount(), 4);
    EXPECT_EQ(target->GetPalette()->GetEntry(2), 0xFF0000u);
    // The copy reaches the target through an interface; a count back at 1 shows that no reference
    // to it was kept.
    EXPECT_EQ(target->GetRefCount(), 1);

    // Another kind of object has no standard interface; its count stays.
    const int count = utils->GetRefCount();
    EXPECT_EQ(MessageOf([&] { source->GetPalette()->CopyPaletteTo(utils); }), "Interface not available!");
    // The failing road must give back whatever it took as well, or each refused call would keep
    // the object alive longer.
    EXPECT_EQ(utils->GetRefCount(), count);
}

namespace {

// The canvas's pixels, rows top-down.
std::vector<COLORREF> Shown(const Platform::TestCanvas& canvas) {
    std::vector<COLORREF> pixels;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) pixels.push_back(canvas.At(x, y));
    return pixels;
}

}  // namespace

// A palette change is drawn at once, whatever road wrote it: the draw cache (the
// drawing library's DIB or the device bitmap) never shows the old entries. Each
// call on a picture drawn once already, then drawn again beside a fresh copy.
TEST_F(ImageEditTest, EveryPaletteChangeIsDrawnAtOnce) {
    CQORPtr<IQORImageEditSp> other = NewEdit();
    FillPalette(other, 2, 2);
    // Entries 0 and 1 are made different from FillPalette's colours; otherwise CopyPaletteTo would
    // change nothing that can be seen.
    other->GetPalette()->SetEntry(0, 0x808000);
    other->GetPalette()->SetEntry(1, 0x008080);
    struct Call {
        const char* name;
        int bits;
        std::function<void(IQORImageEditSp*)> change;
    };
    // Each call has to alter the colours shown, because the loop below demands a difference. This
    // includes SetCount(4) on a picture that already has four entries, so SetCount is not expected
    // to keep the old colours.
    const Call calls[] = {
        {"SetEntry", 8, [](IQORImageEditSp* e) { e->GetPalette()->SetEntry(0, 0x00FFFF); }},
        {"standard SetEntry", 8,
         [](IQORImageEditSp* e) { e->GetImageStandardSp()->GetStandardPalette()->SetEntry(1, 0x00FFFF); }},
        {"SetCount", 8, [](IQORImageEditSp* e) { e->GetPalette()->SetCount(4); }},
        {"standard SetCount", 8,
         [](IQORImageEditSp* e) { e->GetImageStandardSp()->GetStandardPalette()->SetCount(2); }},
        {"CopyPaletteTo", 8, [&](IQORImageEditSp* e) { other->GetPalette()->CopyPaletteTo(e); }},
        {"SetGrayRamp", 8, [](IQORImageEditSp* e) { e->GetPalette()->SetGrayRamp(); }},
        {"SetBlackWhite", 1, [](IQORImageEditSp* e) { e->GetPalette()->SetBlackWhite(); }},
        {"SetWhiteBlack", 1, [](IQORImageEditSp* e) { e->GetPalette()->SetWhiteBlack(); }},
        {"InvertPalette", 8, [](IQORImageEditSp* e) { e->GetPalette()->InvertPalette(); }},
        {"Invert of a colour palette", 8, [](IQORImageEditSp* e) { e->GetImageProcessing()->Invert(); }},
        {"AdjustBrightnessContrast of a colour palette", 8,
         [](IQORImageEditSp* e) { e->GetImageProcessing()->AdjustBrightnessContrast(30, 20); }},
        {"ConvertToBlackWhite of a colour palette", 8,
         [](IQORImageEditSp* e) { e->GetColor()->ConvertToBlackWhite(); }},
        {"ApplyLookUpTable of a colour palette", 8,
         [](IQORImageEditSp* e) {
             std::vector<unsigned char> table(256);
             // Halving each value darkens the palette visibly: 255 becomes 127.
             for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<unsigned char>(i / 2);
             e->GetImageProcessing()->ApplyLookUpTable(CArraySimple<unsigned char>(table));
         }},
        {"ApplyTransparency of a colour palette", 8,
         [](IQORImageEditSp* e) { e->GetImageProcessing()->ApplyTransparency(40); }},
    };
    for (const Call& call : calls) {
        for (int drawDib : {1, 0}) {
            // Every round starts with a new object, so no call sees a palette or a draw cache left
            // by another.
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            FillPalette(edit, 4, 3);
            if (call.bits == 1) {
                edit->GetColor()->ConvertBitDepth(1, 0, 0);
                // Two colours other than black and white are set, so that both SetBlackWhite and
                // SetWhiteBlack have something to change on the canvas.
                edit->GetPalette()->SetEntry(0, 0x0000C0);
                edit->GetPalette()->SetEntry(1, 0xC00000);
            }
            edit->SetDpiX(96);
            edit->SetDpiY(96);
            edit->SetUseDrawDib(drawDib);
            Platform::TestCanvas before(4, 3), after(4, 3), fresh(4, 3);
            edit->DrawToDC(before.dc, 5, 0, 0, -1, -1);
            CQORImg& image = edit->GetImageEditCpp()->GetImage();
            // The first draw must have filled the cache. Without this check, the 0 expected after
            // the change would also hold for a picture that had cached nothing.
            EXPECT_GT(image.GetDrawCacheMemory(), 0.0) << call.name << ", DrawDib " << drawDib;
            call.change(edit);
            // The cache must be gone as soon as the palette is written, before another draw asks
            // for it.
            EXPECT_EQ(image.GetDrawCacheMemory(), 0.0) << call.name << ", DrawDib " << drawDib;
            // The drawing library is not there to show the DIB: the device bitmap
            // shows what is drawn.
            if (drawDib) continue;
            edit->DrawToDC(after.dc, 5, 0, 0, -1, -1);
            CQORPtr<IQORImageEditSp> copy = edit->CreateCopy();
            copy->SetUseDrawDib(0);
            copy->DrawToDC(fresh.dc, 5, 0, 0, -1, -1);
            // This guards the comparison below: if the change made no visible difference, a stale
            // cache would pass it too.
            EXPECT_NE(Shown(fresh), Shown(before)) << call.name;
            EXPECT_EQ(Shown(after), Shown(fresh)) << call.name;
        }
    }
}

// ---- Mask ------------------------------------------------------------------------------

TEST_F(ImageEditTest, MaskAttachAndCopy) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditMaskCpp* mask = edit->GetMask();
    EXPECT_EQ(mask->HasMask(), 0);
    EXPECT_EQ(mask->GetMaskSize(), 0);
    EXPECT_EQ(MessageOf([&] { mask->GetMaskAsImage(); }), "There is no mask available!");
    FillRgb(edit, 5, 2);
    // With no mask attached, the mask's size is that of the picture, and this is the size
    // AttachMask checks against.
    EXPECT_EQ(mask->GetMaskWidth(), 5);
    EXPECT_EQ(mask->GetMaskHeight(), 2);

    // A 5 x 2 mask needs 10 bytes, so 9 are refused. The block then still belongs to the caller,
    // which is why it must still be valid and is freed here.
    Platform::HGLOBAL wrong = Block(std::vector<BYTE>(9, 1));
    EXPECT_EQ(mask->AttachMask(wrong, 9), 0);
    EXPECT_EQ(mask->HasMask(), 0);
    EXPECT_TRUE(Platform::GlobalIsBlock(wrong));
    Platform::GlobalFree(wrong);

    const std::vector<BYTE> bytes{0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    // On success the mask takes the block over, so the test must not free it.
    ASSERT_EQ(mask->AttachMask(Block(bytes), 10), 1);
    EXPECT_EQ(mask->HasMask(), 1);
    CQORPtr<IQORImageEditSp> image = mask->GetMaskAsImage();
    EXPECT_EQ(image->GetBitsPerPixel(), 8);
    EXPECT_EQ(image->GetWidth(), 5);
    EXPECT_EQ(Pixels(image), bytes);

    // The copy is made first, while the mask is still attached. CopyMask leaves the mask in place,
    // whereas DetachMask hands over the block itself and HasMask turns 0; the two handles free one
    // block each.
    CGlobalHandle copy(mask->CopyMask());
    EXPECT_EQ(static_cast<BYTE*>(copy.Get())[9], 90);
    CGlobalHandle detached(mask->DetachMask());
    EXPECT_EQ(mask->HasMask(), 0);
    EXPECT_EQ(static_cast<BYTE*>(detached.Get())[1], 10);
}

TEST_F(ImageEditTest, SecondMaskHasItsOwnSize) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    IQORImageEditMaskCpp* mask = edit->GetMask();
    FillRgb(edit, 4, 4);
    // The second mask takes its size from these two values, not from the picture. That is why 16
    // bytes, right for the 4 x 4 picture, are refused below, and 2 x 3 = 6 are accepted.
    mask->SetMask2Width(2);
    mask->SetMask2Height(3);
    Platform::HGLOBAL wrong = Block(std::vector<BYTE>(16));
    EXPECT_EQ(mask->AttachMask2(wrong, 16), 0);
    Platform::GlobalFree(wrong);
    ASSERT_EQ(mask->AttachMask2(Block({1, 2, 3, 4, 5, 6}), 6), 1);
    EXPECT_EQ(mask->HasMask2(), 1);
    CQORPtr<IQORImageEditSp> image = mask->GetMask2AsImage();
    EXPECT_EQ(image->GetWidth(), 2);
    EXPECT_EQ(image->GetHeight(), 3);
    EXPECT_EQ(Pixels(image), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    // Freeing the masks also resets the second mask's size to 0, so a later AttachMask2 needs its
    // width and height set again.
    mask->FreeMasks();
    EXPECT_EQ(mask->HasMask2(), 0);
    EXPECT_EQ(mask->GetMask2Width(), 0);
    EXPECT_EQ(mask->GetPsdMaskSwitch(), 1);
    mask->SetPsdMaskSwitch(0);
    EXPECT_EQ(mask->GetPsdMaskSwitch(), 0);
}
