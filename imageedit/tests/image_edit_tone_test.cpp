// The tone and colour operations reached through the image-editing interface and
// its Color, ImageProcessing and Palette aspects.

#include "imageedit/tests/image_edit_test_support.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

// Expected text of the failed library load. What follows the first colon is the dynamic loader's
// own wording on Linux, so the comparison holds only there and while the library is absent.
const char* const kNoAdvancedLibrary =
    "Can't load dll 'QORAIPAP50.DLL': QORAIPAP50.DLL: cannot open shared object file: No such file or directory";

}  // namespace

// The operations form one chain: each works on the pixels the one before left, so moving or
// removing a step changes the later expectations.
TEST_F(ImageEditTest, ColorToneOperationsReachTheImage) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 3, 1);  // (0, 0, 0), (1, 0, 1), (2, 0, 2)
    IQORImageEditColorCpp* color = edit->GetColor();
    // Colours are written 0xBBGGRR while the pixel bytes lie red first, so 0x0A0B0C arrives as 0C
    // 0B 0A. Just (1, 0, 1) equals 0x010001; the two other pixels take 0x202020.
    color->ReplaceColor(0x010001, 0x0A0B0C, 0, 1, 0x202020);
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{0x20, 0x20, 0x20, 0x0C, 0x0B, 0x0A, 0x20, 0x20, 0x20}));
    color->ConvertToBlackWhite();
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(9, 0));
    color->AdjustHSV(0, 0, 100);  // value to the top: black stays grey, becomes white
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(9, 255));
    CArraySimple<qlong> ink(std::vector<qlong>(256, 255)), none;
    color->ApplyMultitone(ink, 0x0000FF, none, 0, none, 0, none, 0);  // a red ink absorbs green and blue
    EXPECT_EQ(Pixels(edit), (std::vector<BYTE>{255, 0, 0, 255, 0, 0, 255, 0, 0}));
    // Ten entries are refused as an ink curve, whereas the empty arrays of the unused inks pass.
    CArraySimple<qlong> shortInk(std::vector<qlong>(10, 255));
    EXPECT_EQ(MessageOf([&] { color->ApplyMultitone(shortInk, 0, none, 0, none, 0, none, 0); }), "Invalid Parameter!");
    // The same object now gets an 8-bit picture, and the aspect pointer taken earlier answers for
    // the new picture.
    FillPalette(edit, 2, 2);
    EXPECT_EQ(MessageOf([&] { color->ReplaceColor(0, 0, 0, 0, 0); }), "Requires 24bpp Images!");
}

TEST_F(ImageEditTest, ImageProcessingToneOperations) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillRgb(edit, 4, 2);
    IQORImageEditImageProcessingCpp* processing = edit->GetImageProcessing();
    std::vector<BYTE> expected = Pixels(edit);
    for (BYTE& b : expected) b = static_cast<BYTE>(255 - b);
    processing->Invert();
    EXPECT_EQ(Pixels(edit), expected);
    CArraySimple<unsigned char> table(256, 1);
    // Integer division takes pixel (3, 1), inverted from (3, 1, 4) to (252, 254, 251), on to (63,
    // 63, 62).
    for (int i = 0; i < 256; ++i) table.GetData()[i] = static_cast<unsigned char>(i / 4);
    for (BYTE& b : expected) b = static_cast<BYTE>(b / 4);
    processing->ApplyLookUpTable(table);
    EXPECT_EQ(Pixels(edit), expected);
    CArraySimple<unsigned char> shortTable(255, 1);
    EXPECT_EQ(MessageOf([&] { processing->ApplyLookUpTable(shortTable); }),
              "Invalid lookuptable size! 256 entries expected.");
    processing->AdjustBrightnessContrast(0, 0);
    EXPECT_EQ(Pixels(edit), expected);
    // The picture holds just the values 62 and 63 here, so spreading that narrow range has to
    // change bytes.
    processing->StretchHistogram(0, 0);
    processing->AutoLevels(0, 0);
    EXPECT_NE(Pixels(edit), expected);
    EXPECT_EQ(MessageOf([&] { processing->AdaptiveThreshold(3, 3, 0); }), "Requires 8bpp grayscale Image!");
    // With the availability flag the inversion belongs to the library.
    edit->SetAdvancedProcessingEnabled(1);
    // Taken before the failing call, to show that the error comes before a pixel is changed.
    const std::vector<BYTE> before = Pixels(edit);
    EXPECT_EQ(MessageOf([&] { processing->Invert(); }), kNoAdvancedLibrary);
    EXPECT_EQ(Pixels(edit), before);
}

TEST_F(ImageEditTest, InvertPaletteHistogramImageAndGradation) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillPalette(edit, 2, 2);  // red, green, blue, white
    edit->GetPalette()->InvertPalette();
    EXPECT_EQ(edit->GetPalette()->GetEntry(0), 0xFFFF00u);  // red inverted: cyan
    CArraySimple<qlong> values(std::vector<qlong>(256, 3));
    // The 2 x 2 picture is replaced by one of 256 columns and 10 rows at one byte a pixel, hence
    // 2560 bytes.
    edit->CreateHistogramImage(values, 10);
    EXPECT_EQ(edit->GetWidth(), 256);
    EXPECT_EQ(edit->GetHeight(), 10);
    EXPECT_EQ(Pixels(edit), std::vector<BYTE>(2560, 0));
    CArraySimple<qlong> wrong(std::vector<qlong>(255, 3));
    EXPECT_EQ(MessageOf([&] { edit->CreateHistogramImage(wrong, 10); }), "Histogram array size has to be 256!");
    // The call writes into this array (100 becomes 255), so a caller who needs the original points
    // must keep a copy.
    CArraySimple<qlong> points(std::vector<qlong>{0, -1, 100});
    CArraySimple<qlong> curve = edit->ApplyGradation(points, 0);
    ASSERT_EQ(curve.GetSize(), 256);
    EXPECT_EQ(points.GetData()[2], 255);  // converted in place
    EXPECT_EQ(curve.GetData()[0], 255);   // handed back reversed
    EXPECT_EQ(curve.GetData()[255], 0);
    CArraySimple<qlong> one(std::vector<qlong>{50});
    EXPECT_EQ(MessageOf([&] { edit->ApplyGradation(one, 0); }), "Invalid Parameter!");
}
