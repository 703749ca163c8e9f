/*
 * Stands in for the host side so that the image-editing object can be drawn and scrolled without a
 * real viewer. A test builds a view; the image-editing object asks it for a layer host, an image
 * layer and a drawing. The layer host calls back into the image to paint on the view's canvas,
 * then paints the added layers over it. Counters, flags and the call log are public, so a test
 * reads them directly. The view must outlive the hosts it made, because they write to its counter
 * and draw on its canvas.
 */
#pragma once
// A small host viewer for the view-layer tests: one view over a message window of
// the test's thread, drawing onto a memory canvas. The window's procedure moves the
// view on a posted scroll message, which changes the view state the image-editing
// object compares; the other objects record what is asked of them.

#include <string>
#include <vector>

#include "objects/image_edit_interface.h"
#include "objects/view_host_interface.h"
#include "platform/message_queue.h"
#include "platform/tests/drawing_canvas.h"

namespace ImageEditTests {

using namespace QOR;

constexpr Platform::UINT kScrollMessage = Platform::WM_USER + 1;

// Reference counting of the fake objects: deleted at 0, each kind counted alive.
template <typename I>
class Counted : public I {
public:
    int AddRef() override { return ++count_; }
    // The count is copied first because no member may be read after delete this. The answer is 0
    // when the object is gone.
    int Release() override {
        const int left = --count_;
        if (left == 0) delete this;
        return left;
    }
    int GetRefCount() override { return count_; }
    virtual ~Counted() = default;

private:
    // Whoever calls new holds the first reference, so one Release without an AddRef deletes the
    // object.
    int count_ = 1;
};

class FakeView;

// An added layer: a filled square of its colour at a device position.
class FakeLayer : public Counted<IQORHostLayerSp> {
public:
    FakeLayer(std::string name, COLORREF color, Platform::RECT box) : name_(std::move(name)), color(color), box(box) {}
    std::string GetName() override { return name_; }
    void FreeCache() override { ++freed; }
    // FillRect leaves out the right and bottom edges: a box 2, 2, 5, 5 colours 3 by 3 pixels.
    void Draw(Platform::HDC dc) {
        Platform::HBRUSH brush = Platform::CreateSolidBrush(color);
        Platform::FillRect(dc, &box, brush);
        // Without this each draw would leave a brush behind.
        Platform::DeleteObject(brush);
    }

    std::string name_;
    COLORREF color;
    Platform::RECT box;
    int freed = 0;
};

// Starts invalid; setting a world rectangle makes it valid and Invalidate undoes that while
// keeping the rectangle.
class FakeImageLayer : public Counted<IQORHostImageLayerSp> {
public:
    int IsValid() override { return valid; }
    void Invalidate() override {
        valid = 0;
        ++invalidated;
    }
    Platform::RECTD GetDrawnRect() override { return world; }
    // The parameter is really a pointer, so the size must come from the member array: four ints,
    // not the size of a pointer.
    void SetCentre(const int centre[4]) override { memcpy(this->centre, centre, sizeof this->centre); }
    double GetZoom() override { return zoom; }
    void SetZoom(double z) override { zoom = z; }
    Platform::RECTD GetWorldRect() override { return world; }
    void SetWorldRect(const Platform::RECTD& rect) override {
        world = rect;
        valid = 1;
    }
    double GetMemoryBytes() override { return 1000.0; }
    double GetCacheBytes() override { return 500.0; }

    int valid = 0;
    int invalidated = 0;
    double zoom = 0.0;
    Platform::RECTD world;
    int centre[4] = {};
};

// Writes most calls into one string in the order they come, so a test compares a whole sequence
// such as "begin;endLayers;complete;". Centre values and zoom are stored but leave no entry.
class FakeDrawing : public Counted<IQORHostDrawingSp> {
public:
    void SetImageLayer(IQORHostImageLayerSp* layer) override { log += layer != nullptr ? "layer;" : "end;"; }
    int DrawImageLayer(IQORHostImageLayerSp*, const Platform::RECT&) override {
        log += "kept;";
        return 1;
    }
    void SetCentreValue(int index, int value) override { centre[index] = value; }
    void SetZoom(double z) override { zoom = z; }
    void BeginLayers() override { log += "begin;"; }
    void EndLayers(IQORHostImageLayerSp*) override { log += "endLayers;"; }
    // Differs from its input, so a caller that passes on this answer can be told from one that
    // returns its own number: 50 gives 51.
    int Complete(int percent) override {
        log += "complete;";
        return percent + 1;
    }

    std::string log;
    int centre[4] = {};
    double zoom = 0.0;
};

class FakeLayerHost : public Counted<IQORLayerHostSp> {
public:
    // The counter belongs to the view; the destructor takes back what is added here.
    explicit FakeLayerHost(FakeView* view, int* alive) : view_(view), alive_(alive) { ++*alive_; }
    ~FakeLayerHost() override { --*alive_; }
    int GetCacheWidth() override { return 20; }
    int GetCacheHeight() override { return 10; }
    void SetTransparentColor(int color) override { transparentColor = color; }
    void SetUseTransparentColor(int flag) override { useTransparent = flag; }
    // Borrowed: the image holds the host, so the host must not hold the image.
    void SetImage(IQORImageEditSp* image) override { image_ = image; }
    inline int DrawRegion(IQORHostDrawingSp* drawing, int x, int y, int width, int height, int unit, int srcX,
                          int srcY, int srcWidth, int srcHeight) override;
    inline int DrawInWorld(IQORHostViewSp* view, const Platform::RECTD& world, const int centre[4],
                           const Platform::RECT& image) override;
    void RemoveAllLayers() override { layers.clear(); }
    // The cast holds only for FakeLayer objects. No reference is taken, so the caller keeps each
    // layer alive until RemoveAllLayers.
    void AddLayer(IQORHostLayerSp* layer) override { layers.push_back(static_cast<FakeLayer*>(layer)); }
    int GetState() override { return 50; }
    int GetValue() override { return 51; }

    FakeView* view_;
    int* alive_;
    IQORImageEditSp* image_ = nullptr;
    std::vector<FakeLayer*> layers;
    int transparentColor = -1;
    int useTransparent = 0;
    int draws = 0;
};

// Pixels per world unit `scale`; the world point (scrollX, scrollY) is the
// canvas's bottom-left corner.
class FakeView : public Counted<IQORHostViewSp>, public IQORHostScrollZoomSp {
public:
    FakeView(int width, int height, double scale, bool scrollZoom = true)
        : canvas(width, height), scale(scale), hasScrollZoom(scrollZoom) {
        window = Platform::CreateMessageWindow(&FakeView::Procedure, this);
    }
    // Ends the window before the view's memory goes, since Procedure reaches the view through the
    // window's user data.
    ~FakeView() override { Platform::DestroyWindow(window); }

    // World y grows upwards and device y downwards, and the right and bottom answers are the last
    // pixels inside. At scale 2, no scroll and canvas height 100, the world rectangle 10, 40, 30,
    // 20 becomes 20, 20, 59, 59.
    Platform::RECT WorldRectToDevice(const Platform::RECTD& w) override {
        auto dx = [&](double x) { return static_cast<int>((x - scrollX) * scale + 0.5); };
        auto dy = [&](double y) { return canvas.height - static_cast<int>((y - scrollY) * scale + 0.5); };
        return Platform::RECT{dx(w.left), dy(w.top), dx(w.right) - 1, dy(w.bottom) - 1};
    }
    IQORHostScrollZoomSp* GetScrollZoom() override { return hasScrollZoom ? this : nullptr; }
    IQORLayerHostSp* CreateLayerHost() override {
        ++hostsMade;
        return new FakeLayerHost(this, &hostsAlive);
    }
    // The caller owns the new layer; the kept pointer is for tests, is valid only while that
    // reference lasts, and is replaced by the next call.
    IQORHostImageLayerSp* CreateImageLayer() override {
        imageLayer = new FakeImageLayer;
        return imageLayer;
    }
    IQORHostDrawingSp* GetDrawing() override { return &drawing; }
    int GetViewState() override { return state; }

    // Scrolls the view through its window, as a user's scroll would reach it.
    void Scroll(int dx) {
        // The distance travels in lParam. The loop below empties the thread's queue, so the scroll
        // has been handled when this returns.
        Platform::PostMessage(window, kScrollMessage, 0, dx);
        Platform::MSG message;
        while (Platform::PeekMessage(&message, true)) Platform::DispatchMessage(&message);
    }

    static Platform::LRESULT Procedure(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                       Platform::LPARAM lParam) {
        auto* view = static_cast<FakeView*>(Platform::GetWindowUserData(window));
        if (message == kScrollMessage && view != nullptr) {
            view->scrollX += static_cast<double>(lParam);
            // A scroll of 5 moves scrollX by 5 and takes the state from 1 to 2, even if the
            // distance is 0.
            ++view->state;
            return 1;
        }
        return Platform::DefWindowProc(window, message, wParam, lParam);
    }

    Platform::TestCanvas canvas;
    double scale;
    bool hasScrollZoom;
    double scrollX = 0.0;
    double scrollY = 0.0;
    int state = 1;
    Platform::HWND window = nullptr;
    int hostsMade = 0;
    int hostsAlive = 0;
    FakeImageLayer* imageLayer = nullptr;
    // The view's own drawing object lives with the view (not counted down).
    struct : FakeDrawing {
        // The object is a member, not made with new, so giving back a reference must never reach
        // delete this.
        int Release() override { return 1; }
    } drawing;
};

// Needs SetImage first. The image is painted before the layers, in the order they were added, so
// later layers cover earlier ones.
int FakeLayerHost::DrawRegion(IQORHostDrawingSp*, int x, int y, int width, int height, int unit, int srcX, int srcY,
                              int srcWidth, int srcHeight) {
    ++draws;
    image_->DrawRegionToDC(view_->canvas.dc, x, y, width, height, unit, srcX, srcY, srcWidth, srcHeight);
    for (FakeLayer* layer : layers) layer->Draw(view_->canvas.dc);
    return 1;
}

// The device rectangle includes its last pixel, hence the + 1: 20 to 59 is 40 pixels. The image
// rectangle excludes its right and bottom, so its size is a plain difference. The passed view
// converts the coordinates, but the painting goes to the canvas of the host's own view.
int FakeLayerHost::DrawInWorld(IQORHostViewSp* view, const Platform::RECTD& world, const int*,
                               const Platform::RECT& image) {
    ++draws;
    const Platform::RECT device = view->WorldRectToDevice(world);
    image_->DrawRegionToDC(view_->canvas.dc, device.left, device.top, device.right - device.left + 1,
                           device.bottom - device.top + 1, 5, image.left, image.top, image.right - image.left,
                           image.bottom - image.top);
    for (FakeLayer* layer : layers) layer->Draw(view_->canvas.dc);
    return 1;
}

}  // namespace ImageEditTests
