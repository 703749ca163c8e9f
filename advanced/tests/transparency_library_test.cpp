// The advanced library's own rule for a 32-bit picture's fourth byte, its alpha:
// the value operations change the colours and leave it, as ImageMagick's do; the
// fills and the alpha operations write it. And the object's value operations on
// a palette of colours work on its colours.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "advanced/advanced_img_proc_object.h"
#include "image/img_transparency.h"
#include "imageedit/tests/image_edit_test_support.h"
#include "platform/tests/scratch_folder.h"
#include "raster/tests/raster_test_support.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

class TransparencyLibraryTest : public ImageEditTest {
protected:
    ScopedEnv libraries_{"LD_LIBRARY_PATH",
                         std::filesystem::path(TINDRAVEL_AIP_LIBRARY).parent_path().string().c_str()};
};

}  // namespace

// Through the handle forms on a 32-bit picture of the caller's memory (no
// image-editing object around it): every value operation leaves each fourth byte
// as it was, and changes colours.
TEST_F(TransparencyLibraryTest, ValueOperationsLeaveTheFourthByte) {
    const int width = 7, height = 3;
    const std::vector<BYTE> start = RasterTest::RandomBytes(4 * width * height, 77);
    std::vector<qlong> flat(9, 1);
    const struct {
        const char* name;
        std::function<void(IQORAdvancedImgProcSp*)> call;
    } calls[] = {
        {"Invert", [](IQORAdvancedImgProcSp* a) { a->GetLogic()->Invert(); }},
        {"AddConstant", [](IQORAdvancedImgProcSp* a) { a->GetArithmetic()->AddConstant(60); }},
        {"XorConstant", [](IQORAdvancedImgProcSp* a) { a->GetLogic()->XorConstant(-1); }},
        {"GammaCorrection", [](IQORAdvancedImgProcSp* a) { a->GetColorConversion()->GammaCorrection(220); }},
        {"ThresholdGT", [](IQORAdvancedImgProcSp* a) { a->GetThresholding()->ThresholdGT(90); }},
        {"Erode", [](IQORAdvancedImgProcSp* a) { a->GetImageProcessing()->Erode(); }},
        {"Dilate", [](IQORAdvancedImgProcSp* a) { a->GetImageProcessing()->Dilate(); }},
        {"Filter", [](IQORAdvancedImgProcSp* a) { a->GetFilter()->Filter(3, a); }},
        {"Fill", [](IQORAdvancedImgProcSp* a) { a->GetImageProcessing()->Fill(0x123456); }},
        {"FloodFill", [](IQORAdvancedImgProcSp* a) { a->GetImageProcessing()->FloodFill(0, 0, 0x00FF00, 255, 1, 0); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.name);
        std::vector<BYTE> pixels = start;
        CQORPtr<IQORAdvancedImgProcSp> object = CQORAdvancedImgProcSp::CreateForImage();
        object->AttachNoFree(pixels.data(), static_cast<int>(pixels.size()), width, height, 32);
        ASSERT_EQ(MessageOf([&] { call.call(object.Get()); }), "(no exception)");
        bool coloursChanged = false;
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (i % 4 == 3)
                ASSERT_EQ(pixels[i], start[i]) << "pixel " << i / 4;
            else
                coloursChanged = coloursChanged || pixels[i] != start[i];
        }
        EXPECT_TRUE(coloursChanged);
    }
    // The alpha operation writes it.
    std::vector<BYTE> pixels = start;
    CQORPtr<IQORAdvancedImgProcSp> object = CQORAdvancedImgProcSp::CreateForImage();
    object->AttachNoFree(pixels.data(), static_cast<int>(pixels.size()), width, height, 32);
    object->GetImageProcessing()->ApplyAlphaChannelConstant(9);
    for (size_t i = 3; i < pixels.size(); i += 4) EXPECT_EQ(pixels[i], 9);
}

// The picture's own Logic Invert of a palette of colours with a GIF's
// transparent index: the colours are inverted (the picture becomes them, 24
// bits, as the image-edit forms make it), not the indexes; the transparent index
// is the mask.
TEST_F(TransparencyLibraryTest, APaletteOfColoursIsInvertedByItsColours) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillPalette(edit, 7, 3);
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    image.SetPropertyLong("TRANSPARENTCOLOR0", 1);
    std::vector<BYTE> alpha;
    ASSERT_TRUE(AlphaPlaneOf(image, alpha));
    CQORPtr<IQORImageEditSp> colours = edit->CreateCopy();
    colours->GetColor()->ConvertBitDepth(24, 0, 0);
    edit->GetAdvancedImgProc()->GetLogic()->Invert();
    ASSERT_EQ(edit->GetBitsPerPixel(), 24);
    std::vector<BYTE> expected = Pixels(colours);
    for (BYTE& v : expected) v = static_cast<BYTE>(255 - v);
    EXPECT_EQ(Pixels(edit), expected);
    std::vector<BYTE> after;
    AlphaPlaneOf(image, after);
    EXPECT_EQ(after, alpha);
}
