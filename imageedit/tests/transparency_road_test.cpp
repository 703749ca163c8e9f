// A new user's road through the depths, the geometry and a save: a picture's
// alpha goes all the way (the calls one by one are the transparency table's, in
// advanced/tests/transparency_table_test.cpp).

#include <functional>
#include <string>
#include <vector>

#include "imageedit/tests/image_edit_test_support.h"
#include "imageedit/tests/transparency_kinds.h"
#include "raster/tests/raster_test_support.h"

namespace {

using namespace ImageEditTests;
using namespace TransparencyTable;

IQORImageEditImageProcessingCpp* Processing(IQORImageEditSp* edit) { return edit->GetImageProcessing(); }

// A resample's model: the alpha as 24-bit grey, the colour pixels' road (an 8-bit
// grey picture is resampled through its palette, which rounds between the passes),
// and its first channel as the grey picture the table reads.
using Call = std::function<CQORPtr<IQORImageEditSp>(const CQORPtr<IQORImageEditSp>&)>;

Call ThroughColour(std::function<void(IQORImageEditSp*)> resample) {
    return [resample](const CQORPtr<IQORImageEditSp>& grey) {
        grey->GetColor()->ConvertBitDepth(24, 0, 0);
        resample(grey.Get());
        const CQORImg& colour = ImageOf(grey.Get());
        std::vector<BYTE> values;
        for (int y = 0; y < colour.GetHeight(); ++y)
            for (int x = 0; x < colour.GetWidth(); ++x) values.push_back(colour.GetLine(y)[3 * x]);
        return GreyPictureOf(grey->GetImageEditCpp()->GetImageFactory().Get(), values, colour.GetWidth(),
                             colour.GetHeight());
    };
}

// A new user's road: a picture with alpha in its fourth byte (as a JPEG 2000 or
// a TIFF with alpha loads) converted to 24 bits, because the geometry refuses 32,
// resized and saved as PNG keeps its alpha, resampled, in the file (it was
// written opaque).
TEST_F(ImageEditTest, AThirtyTwoBitPictureConvertedResizedAndSavedKeepsItsAlpha) {
    CQORPtr<IQORImageEditSp> picture = MakePicture(factory.Get(), Kind::Alpha32);
    const std::vector<BYTE> alpha = AlphaOf(picture.Get(), Kind::Alpha32);
    picture->GetColor()->ConvertBitDepth(24, 0, 0);
    picture->GetImageProcessing()->Resize(20, 9, 1);
    CQORPtr<IQORImageEditSp> grey = GreyPictureOf(factory.Get(), alpha, kWidth, kHeight);
    const CQORPtr<IQORImageEditSp> expected =
        ThroughColour([](IQORImageEditSp* e) { Processing(e)->Resize(20, 9, 1); })(grey);
    RasterTest::TempFolder folder;
    const std::string file = folder.File("road.png");
    picture->SaveToFile(file, 6);
    CQORPtr<IQORImageEditSp> reloaded = NewEdit();
    reloaded->LoadFromFile(file, 255);
    ASSERT_EQ(reloaded->GetWidth(), 20);
    EXPECT_EQ(AlphaOf(reloaded.Get(), Kind::Mask), ValuesOf(expected.Get()));
}

}  // namespace
