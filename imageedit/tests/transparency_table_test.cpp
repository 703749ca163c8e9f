// Transparency goes with the picture: every call of the image-editing object that
// makes, changes, copies or resamples a picture, over every kind of transparency
// (transparency_kinds.h), keeps each pixel's alpha, moves it with the pixels, or
// refuses in words and leaves the picture as it was.

#include <string>
#include <vector>

#include "imageedit/tests/image_edit_test_support.h"
#include "imageedit/tests/transparency_kinds.h"
#include "raster/tests/raster_test_support.h"

namespace {

using namespace ImageEditTests;
using namespace TransparencyTable;

IQORImageEditImageProcessingCpp* Processing(IQORImageEditSp* edit) { return edit->GetImageProcessing(); }

// The words the geometry calls refuse a 32-bit picture with.
std::function<std::string(Kind)> Refuses32(const std::string& verb) {
    return [verb](Kind kind) {
        return kind == Kind::Alpha32 ? "Can't " + verb + " 32 BitPerPixel Images! Please convert it to a different format."
                                     : std::string();
    };
}

// A resample's model: the alpha as 24-bit grey, the colour pixels' road (an 8-bit
// grey picture is resampled through its palette, which rounds between the passes),
// and its first channel as the grey picture the table reads.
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

Call ConvertTo(int bits) {
    return InPlace([bits](IQORImageEditSp* e) { e->GetColor()->ConvertBitDepth(bits, 0, 0); });
}

// Geometry that was already carrying the masks: one rule over it and the rest.
TEST_F(ImageEditTest, TransparencyTableTurnsFlipsAndCrops) {
    RunTable(factory.Get(),
             {
                 {"Rotate 90", InPlace([](IQORImageEditSp* e) { Processing(e)->Rotate(90); }), Outcome::Moved,
                  "-rotate 90", nullptr, Refuses32("rotate")},
                 {"Rotate 180", InPlace([](IQORImageEditSp* e) { Processing(e)->Rotate(180); }), Outcome::Moved,
                  "-rotate 180", nullptr, Refuses32("rotate")},
                 {"Rotate 270", InPlace([](IQORImageEditSp* e) { Processing(e)->Rotate(270); }), Outcome::Moved,
                  "-rotate 270", nullptr, Refuses32("rotate")},
                 {"Rotate 33", InPlace([](IQORImageEditSp* e) { Processing(e)->Rotate(33); }), Outcome::Moved, nullptr,
                  nullptr, Refuses32("rotate")},
                 {"FlipHorizontal", InPlace([](IQORImageEditSp* e) { Processing(e)->FlipHorizontal(); }),
                  Outcome::Moved, "-flop", nullptr, Refuses32("flip")},
                 {"FlipVertical", InPlace([](IQORImageEditSp* e) { Processing(e)->FlipVertical(); }), Outcome::Moved,
                  "-flip", nullptr, Refuses32("flip")},
                 {"Crop", InPlace([](IQORImageEditSp* e) {
                      int l = 4, t = 2, r = 9, b = 4;
                      Processing(e)->Crop(&l, &t, &r, &b);
                  }),
                  Outcome::Moved, "-crop 6x3+4+2 +repage", nullptr, Refuses32("crop")},
             });
}

TEST_F(ImageEditTest, TransparencyTableDepthConversions) {
    std::vector<Row> rows;
    for (int bits : {1, 8, 24, 32})
        rows.push_back({bits == 1 ? "ConvertBitDepth 1" : bits == 8 ? "ConvertBitDepth 8" : bits == 24 ? "ConvertBitDepth 24" : "ConvertBitDepth 32",
                        ConvertTo(bits), Outcome::Kept});
    RunTable(factory.Get(), rows);
}

// Copies and cuts make new pictures that carry the transparency as Crop does.
TEST_F(ImageEditTest, TransparencyTableCopiesAndCuts) {
    RunTable(factory.Get(),
             {
                 {"CreateCopy", [](const CQORPtr<IQORImageEditSp>& e) { return e->CreateCopy(); }, Outcome::Kept},
                 {"CreateCopyEx(1)", [](const CQORPtr<IQORImageEditSp>& e) { return e->CreateCopyEx(1); },
                  Outcome::Kept},
                 {"CropToImage",
                  [](const CQORPtr<IQORImageEditSp>& e) { return Processing(e.Get())->CropToImage(4, 2, 9, 4); },
                  Outcome::Moved, "-crop 6x3+4+2 +repage"},
                 {"CropToImage clipped",
                  [](const CQORPtr<IQORImageEditSp>& e) { return Processing(e.Get())->CropToImage(-3, 3, 40, 40); },
                  Outcome::Moved, "-crop 13x3+0+3 +repage"},
                 {"MirrorTile", [](const CQORPtr<IQORImageEditSp>& e) { return Processing(e.Get())->MirrorTile(); },
                  Outcome::Moved, "\\( +clone -flop \\) +append \\( +clone -flip \\) -append", nullptr,
                  Refuses32("flip")},
                 {"ExtendBorders 3",
                  [](const CQORPtr<IQORImageEditSp>& e) { return Processing(e.Get())->ExtendBorders(3); },
                  Outcome::Moved, "-filter point -virtual-pixel edge -set option:distort:viewport 19x12-3-3 -distort SRT 0 +repage"},
                 {"ExtendBorders 0",
                  [](const CQORPtr<IQORImageEditSp>& e) { return Processing(e.Get())->ExtendBorders(0); },
                  Outcome::Kept},
             });
}

// Resampling resamples the alpha with the pixels; a canvas's new area is opaque.
TEST_F(ImageEditTest, TransparencyTableResamples) {
    const auto canvas = [](COLORREF colour, int width, int height, int alignment) {
        return InPlace([=](IQORImageEditSp* e) { Processing(e)->ResizeCanvas(width, height, colour, alignment); });
    };
    const auto refusesCanvas = [](Kind kind) {
        return kind == Kind::Alpha32 ? std::string("Requires 8bit or 24bit data!") : std::string();
    };
    const auto smoothUp = [](IQORImageEditSp* e) { Processing(e)->Resize(20, 9, 1); };
    const auto smoothDown = [](IQORImageEditSp* e) { Processing(e)->Resize(7, 4, 1); };
    const auto toDpi = [](IQORImageEditSp* e) {
        e->SetDpiX(72);
        e->SetDpiY(72);
        Processing(e)->ResizeToDpi(144, 100);
    };
    RunTable(factory.Get(),
             {
                 {"Resize smooth up", InPlace(smoothUp), Outcome::Moved, nullptr, ThroughColour(smoothUp),
                  Refuses32("resize")},
                 {"Resize smooth down", InPlace(smoothDown), Outcome::Moved, nullptr, ThroughColour(smoothDown),
                  Refuses32("resize")},
                 {"Resize nearest", InPlace([](IQORImageEditSp* e) { Processing(e)->Resize(20, 4, 0); }),
                  Outcome::Moved, nullptr, nullptr, Refuses32("resize")},
                 {"ResizeToDpi", InPlace(toDpi), Outcome::Moved, nullptr, ThroughColour(toDpi), Refuses32("resize")},
                 {"RotateKeepingDpi 30 resampled", InPlace([](IQORImageEditSp* e) {
                      e->SetDpiX(300);
                      e->SetDpiY(150);
                      Processing(e)->RotateKeepingDpi(30);
                  }),
                  Outcome::Moved, nullptr, nullptr, Refuses32("rotate")},
                 {"ResizeCanvas larger", canvas(0x0000FF, 17, 10, 4), Outcome::Moved,
                  "-background red -compose copy -gravity center -extent 17x10", canvas(0xFFFFFF, 17, 10, 4), refusesCanvas},
                 {"ResizeCanvas smaller", canvas(0x00FF00, 9, 4, 0), Outcome::Moved,
                  "-background lime -compose copy -gravity northwest -extent 9x4", canvas(0xFFFFFF, 9, 4, 0), refusesCanvas},
             });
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
