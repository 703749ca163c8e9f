// The view layer of an image-editing object against a small host viewer of the
// tests (imageedit/tests/view_host_fake.h): layer state, drawing into views checked
// by pixels, the layer host and added layers, and memory reports.

#include "imageedit/tests/image_edit_test_support.h"
#include "imageedit/tests/view_host_fake.h"
#include "objects/view_layer_interface.h"

using namespace QOR;
using namespace ImageEditTests;

namespace {

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kGreen = 0x00FF00;

class ImageEditViewTest : public ImageEditTest {
protected:
    // A width x height 24-bit picture, red left half and blue right half.
    static void FillHalves(IQORImageEditSp* edit, int width, int height) {
        ASSERT_EQ(edit->Create(width, height, 24), 1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) edit->GetDraw()->SetPixelRGB(x, y, x < width / 2 ? kRed : kBlue);
        edit->FreeCache();
        // Straight blits: the DrawDib helper library is the drawer's own concern.
        edit->SetUseDrawDib(0);
    }
};

}  // namespace

TEST_F(ImageEditViewTest, LayerStateDefaultsAndSetters) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();
    EXPECT_EQ(layer->GetVisible(), 1);
    EXPECT_EQ(layer->GetEnabled(), 1);
    EXPECT_EQ(layer->GetZoom(), 100.0);
    EXPECT_EQ(layer->GetViewOption24(), 1);
    EXPECT_EQ(layer->GetViewOption28(), 1);
    EXPECT_EQ(layer->GetViewOption64(), 1);
    EXPECT_EQ(layer->GetViewOption128(), 0);
    EXPECT_EQ(layer->GetName(), "");
    EXPECT_EQ(layer->GetRange1Min(), -1.0);
    EXPECT_EQ(layer->GetRange2Max(), -1.0);
    EXPECT_EQ(layer->HasContent(), 0);
    EXPECT_EQ(edit->GetLayersVisible(), 1);

    CQORPtr<IQORViewLayerSp> parent = layer->GetParentLayer();
    EXPECT_EQ(parent.Get(), nullptr);

    // The ranges answer the smaller and the larger value whatever the order.
    layer->SetRange1First(5.0);
    layer->SetRange1Second(2.0);
    EXPECT_EQ(layer->GetRange1Min(), 2.0);
    EXPECT_EQ(layer->GetRange1Max(), 5.0);
    layer->SetRange2Second(7.0);
    EXPECT_EQ(layer->GetRange2Min(), -1.0);
    EXPECT_EQ(layer->GetRange2Max(), 7.0);

    // The zoom is one value for both interfaces.
    layer->SetZoom(250.0);
    EXPECT_EQ(edit->GetZoom(), 250.0);
    edit->SetZoom(50.0);
    EXPECT_EQ(layer->GetZoom(), 50.0);
    EXPECT_EQ(edit->GetImageEditCpp()->GetImage().GetDrawer().GetZoom(), 50.0);

    layer->SetName("photo");
    EXPECT_EQ(layer->GetName(), "photo");
    Platform::RECTD second{1, 2, 3, 4};
    layer->SetRect2(&second);
    EXPECT_EQ(layer->GetRect2().bottom, 4.0);

    // The empty slots accept anything.
    layer->EmptySlot6(1, 2);
    layer->EmptySlot8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    layer->EmptySlot9(1, 2, 3, 4, 5, 6, 7, 8, 9);
    layer->EmptySlot36(1);
    layer->EmptySlot37();
    layer->EmptySlot38(1);

    FillRgb(edit, 1, 1);
    EXPECT_EQ(layer->HasContent(), 1);
}

TEST_F(ImageEditViewTest, ViewLayerIsAPartOfTheSameObject) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    EXPECT_TRUE(edit->Supports(12));
    const int before = edit->GetRefCount();
    CQORPtr<IQORViewLayerSp> a = edit->GetViewLayerSp();
    CQORPtr<IQORViewLayerSp> b = QueryInterfacePtr<IQORViewLayerSp>(edit.Get());
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(edit->GetRefCount(), before + 2);
    CQORPtr<IQORViewLayerSp> c = edit->GetImageStandardSp()->GetViewLayerSp();
    EXPECT_EQ(c.Get(), a.Get());
}

TEST_F(ImageEditViewTest, WorldRectangleFollowsTheImageUntilSet) {
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();
    FillRgb(edit, 8, 4);
    EXPECT_EQ(layer->GetWorldRect().right, 8.0);
    EXPECT_EQ(layer->GetWorldRect().top, 4.0);
    Platform::RECTD mine{10, 50, 30, 20};
    layer->SetWorldRect(&mine);
    layer->SetViewOption64(0);
    FillRgb(edit, 16, 16);
    EXPECT_EQ(layer->GetWorldRect().left, 10.0);
    EXPECT_EQ(layer->GetWorldRect().top, 50.0);
    // Every change of the picture sets the content flag again.
    EXPECT_EQ(layer->GetViewOption64(), 1);
}

TEST_F(ImageEditViewTest, DrawLayerPutsTheImageWhereTheViewShowsItsWorldRectangle) {
    FakeView view(12, 8, 2.0);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillHalves(edit, 4, 2);
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();

    // World (0, 2)-(4, 0) at 2 pixels a unit: device (0, 4)-(7, 7); origin (1, 0).
    const int origin[2] = {1, 0};
    EXPECT_NE(layer->DrawLayer(view.canvas.dc, 0, 0, &view, origin, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(view.canvas.Picture(kRed),
              "............\n"
              "............\n"
              "............\n"
              "............\n"
              ".####.......\n"
              ".####.......\n"
              ".####.......\n"
              ".####.......\n");
    EXPECT_EQ(view.canvas.Count(kBlue), 16);
    EXPECT_EQ(view.canvas.At(5, 7), kBlue);

    // Only the visible part: the world's left unit of the image, one pixel wider,
    // is the red half, each pixel at its own place; the blue half stays out.
    view.canvas.Clear();
    const Platform::RECTD visible{0.0, 2.0, 1.0, 0.0};
    EXPECT_NE(layer->DrawLayer(view.canvas.dc, 0, 0, &view, nullptr, 1, &visible, 0, 0, 0), 0);
    EXPECT_EQ(view.canvas.Count(kRed), 16);
    EXPECT_EQ(view.canvas.Count(kBlue), 0);
    EXPECT_EQ(view.canvas.At(0, 4), kRed);
    EXPECT_EQ(view.canvas.At(3, 7), kRed);
    // A visible rectangle beside the image: nothing to draw.
    view.canvas.Clear();
    const Platform::RECTD beside{10.0, 2.0, 12.0, 0.0};
    EXPECT_EQ(layer->DrawLayer(view.canvas.dc, 0, 0, &view, nullptr, 1, &beside, 0, 0, 0), 0);
    EXPECT_EQ(view.canvas.CountNot(kWhite), 0);

    // Without image nothing is drawn.
    edit->Clear();
    view.canvas.Clear();
    EXPECT_EQ(layer->DrawLayer(view.canvas.dc, 0, 0, &view, origin, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(view.canvas.CountNot(kWhite), 0);
}

TEST_F(ImageEditViewTest, AnEmptyWorldRectangleIsRefusedForAVisiblePart) {
    FakeView view(8, 8, 1.0);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillHalves(edit, 4, 4);
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();
    Platform::RECTD flat{0, 0, 4, 0};
    layer->SetWorldRect(&flat);
    const Platform::RECTD visible{0.0, 2.0, 1.0, 0.0};
    EXPECT_EQ(MessageOf([&] { layer->DrawLayer(view.canvas.dc, 0, 0, &view, nullptr, 1, &visible, 0, 0, 0); }), "Invalid Parameter!");
}

TEST_F(ImageEditViewTest, DrawInViewDrawsOncePerViewStateThroughTheLayerHost) {
    FakeView view(12, 8, 2.0);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillHalves(edit, 4, 2);
    edit->SetLayersVisible(0);
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();

    EXPECT_EQ(layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0), 101);
    EXPECT_EQ(view.canvas.Count(kRed), 16);
    EXPECT_EQ(view.canvas.Count(kBlue), 16);
    EXPECT_EQ(view.drawing.log, "layer;complete;end;");
    ASSERT_EQ(view.hostsMade, 1);

    // The same view state: nothing drawn, the state answered.
    view.canvas.Clear();
    EXPECT_EQ(layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0), view.state);
    EXPECT_EQ(view.canvas.CountNot(kWhite), 0);

    // A scroll through the view's window changes the state: drawn again, moved.
    view.Scroll(1);
    EXPECT_EQ(layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0), 101);
    EXPECT_EQ(view.canvas.Count(kRed), 8);  // the red half's first world unit is scrolled out
    EXPECT_EQ(view.canvas.At(0, 7), kRed);

    // A new picture drops the layer host and is drawn although the state stayed.
    FillHalves(edit, 2, 2);
    EXPECT_EQ(view.hostsAlive, 0);
    view.canvas.Clear();
    EXPECT_EQ(layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0), 101);
    EXPECT_EQ(view.hostsMade, 2);
    EXPECT_GT(view.canvas.Count(kBlue), 0);
}

TEST_F(ImageEditViewTest, DrawInViewNeedsTheScrollZoomFace) {
    FakeView view(8, 8, 1.0);
    FakeView plain(8, 8, 1.0, false);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();
    // Without image nothing is asked of the view.
    EXPECT_EQ(layer->DrawInView(&view, 0, &plain, nullptr, 0, nullptr, 100.0, 0, 0), 0);
    FillHalves(edit, 4, 4);
    EXPECT_EQ(MessageOf([&] { layer->DrawInView(&view, 0, &plain, nullptr, 0, nullptr, 100.0, 0, 0); }), "QORViewScrollZoom object expected!");
}

TEST_F(ImageEditViewTest, LayeredDrawingDrawsTheAddedLayersAndReusesTheKeptDrawing) {
    FakeView view(12, 8, 2.0);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillHalves(edit, 4, 2);
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();

    // Two layers of one name: the second replaces the first.
    CQORPtr<IQORHostLayerSp> first;
    first.Attach(new FakeLayer("marks", kGreen, Platform::RECT{10, 0, 12, 2}));
    CQORPtr<IQORHostLayerSp> second;
    second.Attach(new FakeLayer("marks", kGreen, Platform::RECT{0, 0, 2, 2}));
    edit->AddLayer(first.Get());
    edit->AddLayer(second.Get());
    CQORPtr<IQORLayerHostSp> host = edit->GetLayerHost(&view);
    auto* fakeHost = static_cast<FakeLayerHost*>(host.Get());
    ASSERT_EQ(fakeHost->layers.size(), 1u);
    EXPECT_EQ(fakeHost->layers[0], second.Get());
    EXPECT_EQ(edit->GetLayerHostState(&view), 50);
    EXPECT_EQ(layer->GetLayerHostValue(&view), 51);
    EXPECT_EQ(view.hostsMade, 1);

    EXPECT_EQ(layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0), 101);
    EXPECT_EQ(view.drawing.log, "layer;begin;endLayers;complete;end;");
    EXPECT_EQ(view.canvas.Count(kRed), 16);
    EXPECT_EQ(view.canvas.Count(kGreen), 4);
    EXPECT_EQ(view.canvas.At(0, 0), kGreen);
    // The view centre travels as four ints holding its two doubles: (2, 1).
    double centre[2];
    memcpy(centre, view.drawing.centre, sizeof centre);
    EXPECT_EQ(centre[0], 2.0);
    EXPECT_EQ(centre[1], 1.0);
    EXPECT_EQ(fakeHost->draws, 1);

    // A new view state over the same world rectangle shows the kept drawing.
    view.drawing.log.clear();
    view.Scroll(0);
    EXPECT_EQ(layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0), 101);
    EXPECT_EQ(view.drawing.log, "kept;complete;");
    EXPECT_EQ(fakeHost->draws, 1);

    // Cleared layers leave the host with none.
    edit->ClearLayers();
    EXPECT_TRUE(fakeHost->layers.empty());
}

TEST_F(ImageEditViewTest, MemoryReportsAndFreeing) {
    FakeView view(12, 8, 1.0);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillHalves(edit, 10, 10);
    CQORPtr<IQORViewLayerSp> layer = edit->GetViewLayerSp();
    EXPECT_DOUBLE_EQ(layer->GetCacheMemoryUsage(), 0.0);
    const double base = edit->GetImageEditCpp()->GetImage().GetDrawCacheMemory();
    EXPECT_DOUBLE_EQ(layer->GetMemoryUsage(), base + 300 / 1e6);

    CQORPtr<IQORHostLayerSp> added;
    added.Attach(new FakeLayer("a", kGreen, Platform::RECT{0, 0, 1, 1}));
    edit->AddLayer(added.Get());
    layer->DrawInView(&view, 0, &view, nullptr, 0, nullptr, 100.0, 0, 0);
    // Host cache 20 x 10 x 4 bytes and the image layer's 500.
    EXPECT_DOUBLE_EQ(layer->GetCacheMemoryUsage(), (800 + 500) / 1e6);
    EXPECT_DOUBLE_EQ(layer->GetMemoryUsage(),
                     edit->GetImageEditCpp()->GetImage().GetDrawCacheMemory() + (300 + 1000) / 1e6);

    layer->FreeCache(0, 0);
    EXPECT_EQ(view.hostsAlive, 0);
    EXPECT_EQ(static_cast<FakeLayer*>(added.Get())->freed, 1);
    EXPECT_EQ(view.imageLayer->valid, 0);
    EXPECT_DOUBLE_EQ(layer->GetCacheMemoryUsage(), 500 / 1e6);
}

TEST_F(ImageEditViewTest, TransparentDrawModeGivesTheLayerHostItsColour) {
    FakeView view(8, 8, 1.0);
    CQORPtr<IQORImageEditSp> edit = NewEdit();
    FillHalves(edit, 4, 4);
    edit->SetTransparentColor(kBlue);
    edit->SetDrawMode(5);
    CQORPtr<IQORLayerHostSp> host = edit->GetLayerHost(&view);
    EXPECT_EQ(static_cast<FakeLayerHost*>(host.Get())->transparentColor, static_cast<int>(kBlue));
    EXPECT_EQ(static_cast<FakeLayerHost*>(host.Get())->useTransparent, 1);
}
