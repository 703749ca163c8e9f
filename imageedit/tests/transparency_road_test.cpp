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


// A palette of colours is inverted, and scaled by ApplyTransparency, by its
// colours: the indexes stay inside its table (a 4-entry picture used to get
// indexes 252 to 255, which its PNG save refused) and keep their transparency;
// the picture shows what its 24-bit conversion inverted shows.
TEST_F(ImageEditTest, AColourPaletteIsInvertedAndScaledByItsColours) {
    const struct {
        const char* name;
        std::function<void(IQORImageEditSp*)> call;
        std::function<BYTE(BYTE)> channel;
    } calls[] = {
        {"Invert", [](IQORImageEditSp* e) { e->GetImageProcessing()->Invert(); }, [](BYTE v) { return BYTE(255 - v); }},
        {"ApplyTransparency(50)", [](IQORImageEditSp* e) { e->GetImageProcessing()->ApplyTransparency(50); },
         [](BYTE v) { return BYTE(v / 2); }},
    };
    for (const auto& call : calls) {
        for (const bool gif : {false, true}) {
            SCOPED_TRACE(std::string(call.name) + (gif ? ", GIF index" : ", palette alpha"));
            CQORPtr<IQORImageEditSp> edit = NewEdit();
            FillPalette(edit, 7, 3);
            CQORImg& image = edit->GetImageEditCpp()->GetImage();
            if (gif) {
                image.SetPropertyLong("TRANSPARENTCOLOR0", 2);
            } else {
                SetPaletteAlpha(image, {255, 0, 128, 255});
            }
            std::vector<BYTE> alpha;
            ASSERT_TRUE(AlphaPlaneOf(image, alpha));
            const std::vector<BYTE> indexes = Pixels(edit);
            CQORPtr<IQORImageEditSp> colours = edit->CreateCopy();
            colours->GetColor()->ConvertBitDepth(24, 0, 0);
            call.call(edit);
            EXPECT_EQ(Pixels(edit), indexes);
            EXPECT_EQ(edit->GetPalette()->GetCount(), 4);
            std::vector<BYTE> after;
            AlphaPlaneOf(image, after);
            EXPECT_EQ(after, alpha);
            // Seen in colour: the 24-bit pixels with each channel changed.
            CQORPtr<IQORImageEditSp> seen = edit->CreateCopy();
            seen->GetColor()->ConvertBitDepth(24, 0, 0);
            std::vector<BYTE> expected = Pixels(colours);
            for (BYTE& v : expected) v = call.channel(v);
            EXPECT_EQ(Pixels(seen), expected);
            // And saved as PNG, read back the same.
            RasterTest::TempFolder folder;
            const std::string file = folder.File("inverted.png");
            ASSERT_EQ(MessageOf([&] { edit->SaveToFile(file, 6); }), "(no exception)");
            CQORPtr<IQORImageEditSp> reloaded = NewEdit();
            reloaded->LoadFromFile(file, 255);
            reloaded->GetColor()->ConvertBitDepth(24, 0, 0);
            EXPECT_EQ(Pixels(reloaded), expected);
            std::vector<BYTE> reloadedAlpha;
            AlphaPlaneOf(reloaded->GetImageEditCpp()->GetImage(), reloadedAlpha);
            EXPECT_EQ(reloadedAlpha, alpha);
        }
    }
}

// A two-colour picture with a transparent entry tiled and bordered: the tile's
// entries come out min-is-white (its overlays make them so), and the
// transparency goes with the entries, so every pixel keeps its alpha (they used
// to come out with the transparency on the other entry: every pixel inverted).
TEST_F(ImageEditTest, AOneBitPictureWithATransparentEntryIsTiledAndBordered) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    ASSERT_EQ(edit->Create(5, 3, 1), 1);
    CQORImg& image = edit->GetImageEditCpp()->GetImage();
    image.GetPalette().SetBlackWhite();
    for (int y = 0; y < 3; ++y) image.GetLine(y)[0] = static_cast<BYTE>(0xA8 >> y);
    SetPaletteAlpha(image, {0, 255});
    std::vector<BYTE> alpha;
    ASSERT_TRUE(AlphaPlaneOf(image, alpha));
    CQORPtr<IQORImageEditSp> tile = edit->GetImageProcessing()->MirrorTile();
    std::vector<BYTE> tiled;
    AlphaPlaneOf(tile->GetImageEditCpp()->GetImage(), tiled);
    ASSERT_EQ(tiled.size(), 4 * alpha.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const BYTE a = alpha[y * 5 + x];
            EXPECT_EQ(tiled[y * 10 + x], a) << x << ", " << y;
            EXPECT_EQ(tiled[y * 10 + 9 - x], a) << x << ", " << y;
            EXPECT_EQ(tiled[(5 - y) * 10 + x], a) << x << ", " << y;
        }
    CQORPtr<IQORImageEditSp> bordered = edit->GetImageProcessing()->ExtendBorders(1);
    std::vector<BYTE> border;
    AlphaPlaneOf(bordered->GetImageEditCpp()->GetImage(), border);
    ASSERT_EQ(border.size(), 7u * 5u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(border[(y + 1) * 7 + x + 1], alpha[y * 5 + x]) << x << ", " << y;
}
}  // namespace
