// CQORImageEdit as a layer of a host viewer's view: zoom, memory reports, the
// layer host with the layers added over the image, and drawing into a view.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

namespace {

// A view rectangle's image pixel, through the world rectangle that the whole
// image fills (y growing upward). An empty world rectangle has no scale.
Platform::POINT WorldToImage(const Platform::RECTD& world, int width, int height, double x, double y) {
    // World units per pixel. With a world 200 wide and 100 high from (0, 0) and a 100 x 50 image
    // both scales are 2, so the point (51, 80) gives x = trunc(25.5) = 25 and y = 50 - 40 = 10.
    const double scaleX = (world.right - world.left) / width;
    const double scaleY = (world.top - world.bottom) / height;
    // An image width or height of 0 divides to infinity or NaN, so it is refused here as well.
    if (scaleX == 0.0 || scaleY == 0.0 || !std::isfinite(scaleX) || !std::isfinite(scaleY))
        ThrowTextException("Invalid Parameter!");
    const double px = std::trunc((x - world.left) / scaleX);
    // Rows are counted up from the bottom edge, then turned over because image rows run downward:
    // the world's top gives 0, its bottom gives height.
    const double py = height - std::trunc((y - world.bottom) / scaleY);
    if (!std::isfinite(px) || !std::isfinite(py)) ThrowTextException("Invalid Parameter!");
    // Far outside the image a pixel is only ever cut to it, so bound it before it
    // becomes an int.
    auto bounded = [](double v) { return static_cast<int>(std::clamp(v, -1073741824.0, 1073741824.0)); };
    // The bound of 2 to the 30th leaves room for GetDrawRects to add or take one pixel without
    // overflowing an int.
    return Platform::POINT{bounded(px), bounded(py)};
}

// The way back for pixel edges: x = width gives world.right and y = 0 gives world.top. The scales
// are not checked here, because GetDrawRects calls WorldToImage first, which throws on a bad one.
void ImageToWorld(const Platform::RECTD& world, int width, int height, int x, int y, double& wx, double& wy) {
    const double scaleX = (world.right - world.left) / width;
    const double scaleY = (world.top - world.bottom) / height;
    wx = x * scaleX + world.left;
    wy = (height - y) * scaleY + world.bottom;
}

}  // namespace

void CQORImageEdit::SetZoom(double zoom) {
    zoom_ = zoom;
    image_.GetDrawer().SetZoom(zoom);
}

// The result is in units of 1,000,000 bytes. The draw cache figure is added undivided, so it has
// to be in that unit already. The first cast makes the whole sum a double, which keeps large
// images from overflowing an int.
double CQORImageEdit::GetMemoryUsage() {
    double bytes = static_cast<double>(image_.GetImageSizeInBytes()) + image_.GetMaskSize() + image_.GetMask2Size();
    if (viewImageLayer_.Get() != nullptr) bytes += viewImageLayer_->GetMemoryBytes();
    return image_.GetDrawCacheMemory() + bytes / 1000000.0;
}

void CQORImageEdit::FreeMemory(int a, int b) {
    image_.RefreshDrawCache(a, b);
    if (viewImageLayer_.Get() != nullptr) viewImageLayer_->Invalidate();
}

// Counts 4 bytes for each pixel of the host's cache: 1000 x 500 adds 2.0 to the result.
double CQORImageEdit::GetCacheMemoryUsage() {
    double bytes = 0.0;
    if (layerHost_.Get() != nullptr)
        bytes += static_cast<double>(layerHost_->GetCacheHeight()) * layerHost_->GetCacheWidth() * 4.0;
    if (viewImageLayer_.Get() != nullptr) bytes += viewImageLayer_->GetCacheBytes();
    return bytes / 1000000.0;
}

// Only cached drawings go. The entries of layers_ stay, and GetLayerHost hands them to the next
// host it makes.
void CQORImageEdit::FreeCache(int, int) {
    layerHost_ = CQORPtr<IQORLayerHostSp>();
    if (viewImageLayer_.Get() != nullptr) viewImageLayer_->Invalidate();
    for (auto& entry : layers_)
        if (entry.second.Get() != nullptr) entry.second->FreeCache();
}

CQORPtr<IQORLayerHostSp> CQORImageEdit::GetLayerHost(IQORHostViewSp* view) {
    // The view matters only while there is no host; a kept one is returned even for a null view.
    if (layerHost_.Get() != nullptr) return layerHost_;
    if (view == nullptr) ThrowTextException("Invalid Parameter!");
    CQORPtr<IQORLayerHostSp> host;
    host.Attach(view->CreateLayerHost());
    if (host.Get() == nullptr) ThrowTextException("Invalid Parameter!");
    if (draw_.drawMode == kDrawModeTransparent) {
        host->SetTransparentColor(static_cast<int>(image_.GetTransparentColor()));
        host->SetUseTransparentColor(1);
    }
    host->SetImage(GetImageEditSp().Get());
    // Stored only once it is set up, so a failure above keeps no half-made host, but before the
    // rebuild, which does nothing without layerHost_.
    layerHost_ = host;
    RebuildHostLayers();
    return host;
}

// Empties the host before adding, so no layer is in it twice, and follows the order of layers_.
// Without a host there is nothing to do, since GetLayerHost calls this for a new one.
void CQORImageEdit::RebuildHostLayers() {
    if (layerHost_.Get() == nullptr) return;
    layerHost_->RemoveAllLayers();
    for (auto& entry : layers_)
        if (entry.second.Get() != nullptr) layerHost_->AddLayer(entry.second.Get());
}

void CQORImageEdit::ClearLayers() {
    layers_.clear();
    RebuildHostLayers();
}

// Names are unique in layers_. A layer whose name is taken replaces the old one in its place: with
// A, B, C held, a new B stays second. The name is read once, here.
void CQORImageEdit::AddLayer(IQORHostLayerSp* layer) {
    if (layer == nullptr) ThrowTextException("Invalid Parameter!");
    const std::string name = layer->GetName();
    bool replaced = false;
    for (auto& entry : layers_) {
        if (entry.first == name) {
            entry.second = CQORPtr<IQORHostLayerSp>(layer);
            replaced = true;
            break;
        }
    }
    if (!replaced) layers_.emplace_back(name, CQORPtr<IQORHostLayerSp>(layer));
    RebuildHostLayers();
}

// Gives the pixels to draw (source, right and bottom inclusive) and the world rectangle they
// cover. False means nothing is visible, and source and world then still describe the whole image.
bool CQORImageEdit::GetDrawRects(int visiblePartOnly, const Platform::RECTD* visibleWorld, Platform::RECT& source,
                                 Platform::RECTD& world) {
    const int width = image_.GetWidth();
    const int height = image_.GetHeight();
    source = Platform::RECT{0, 0, width - 1, height - 1};
    world = worldRect_;
    if (!visiblePartOnly || visibleWorld == nullptr) return true;
    // Example: a 100 x 50 image on a world 200 x 100 from (0, 0), visible from (50, 80) to (90,
    // 40). The corners are pixels (25, 10) and (45, 30), widened to edges 24, 9, 46, 31. Source
    // becomes 24, 9, 45, 30 and world 48, 82, 92, 38.
    Platform::POINT a = WorldToImage(worldRect_, width, height, visibleWorld->left, visibleWorld->top);
    Platform::POINT b = WorldToImage(worldRect_, width, height, visibleWorld->right, visibleWorld->bottom);
    // One pixel more on every side, so that partly visible pixels at the edges are
    // drawn, then cut to the image. The pixel edges (right and bottom exclusive)
    // give the world rectangle, so the pixels drawn cover exactly that rectangle
    // and are not stretched by one pixel's width.
    const int left = std::max(0, std::min(a.x, b.x) - 1);
    const int top = std::max(0, std::min(a.y, b.y) - 1);
    const int right = std::min(width, std::max(a.x, b.x) + 1);
    const int bottom = std::min(height, std::max(a.y, b.y) + 1);
    if (right <= left || bottom <= top) {
        // Nothing of the image is visible.
        return false;
    }
    source = Platform::RECT{left, top, right - 1, bottom - 1};
    double x1, y1, x2, y2;
    ImageToWorld(worldRect_, width, height, left, top, x1, y1);
    ImageToWorld(worldRect_, width, height, right, bottom, x2, y2);
    world = Platform::RECTD{std::min(x1, x2), std::max(y1, y2), std::max(x1, x2), std::min(y1, y2)};
    return true;
}

void CQORImageEdit::GetViewCentre(int centre[4]) {
    // Two exact zeros stand for a centre not yet set, so a world rectangle centred on the origin
    // is simply worked out again at each call.
    if (viewCentre_[0] == 0.0 && viewCentre_[1] == 0.0 && image_.IsValid()) {
        viewCentre_[0] = (worldRect_.left + worldRect_.right) / 2;
        viewCentre_[1] = (worldRect_.top + worldRect_.bottom) / 2;
    }
    // The viewer takes the two doubles as four ints.
    static_assert(sizeof viewCentre_ == 4 * sizeof(int));
    // Each int is half the bytes of a double and means nothing as a number; the four must be
    // passed on together and in order.
    std::memcpy(centre, viewCentre_, sizeof viewCentre_);
}

int CQORImageEdit::DrawLayer(Platform::HDC dc, IQORHostViewSp* view, const int* origin, int visiblePartOnly,
                             const Platform::RECTD* visibleWorld) {
    if (!image_.IsValid()) return 0;
    if (view == nullptr) ThrowTextException("Invalid Parameter!");
    Platform::RECT source;
    Platform::RECTD world;
    if (!GetDrawRects(visiblePartOnly, visibleWorld, source, world)) return 0;
    const Platform::RECT device = view->WorldRectToDevice(world);
    const int ox = origin != nullptr ? origin[0] : 0;
    const int oy = origin != nullptr ? origin[1] : 0;
    // Both rectangles include their last pixel, hence the added ones: device columns 10 to 19 are
    // 10 pixels wide.
    return DrawRegionToDC(dc, ox + device.left, oy + device.top, device.right - device.left + 1,
                          device.bottom - device.top + 1, 5, source.left, source.top, source.right - source.left + 1,
                          source.bottom - source.top + 1);
}

int CQORImageEdit::DrawInView(IQORHostViewSp* view, IQORHostViewSp* scrollZoomView, const int* origin,
                              int visiblePartOnly, const Platform::RECTD* visibleWorld, double zoom) {
    if (!image_.IsValid()) return 0;
    IQORHostScrollZoomSp* scrollZoom = scrollZoomView != nullptr ? scrollZoomView->GetScrollZoom() : nullptr;
    if (scrollZoom == nullptr) ThrowTextException("QORViewScrollZoom object expected!");
    if (view == nullptr || view->GetDrawing() == nullptr) ThrowTextException("Invalid Parameter!");
    // An unchanged view state has been drawn already.
    const int state = view->GetViewState();
    if (state == lastViewId_) return state;
    lastViewId_ = state;

    Platform::RECT source;
    Platform::RECTD world;
    if (!GetDrawRects(visiblePartOnly, visibleWorld, source, world)) return 0;
    if (viewImageLayer_.Get() == nullptr) viewImageLayer_.Attach(view->CreateImageLayer());
    IQORHostImageLayerSp* imageLayer = viewImageLayer_.Get();
    if (imageLayer == nullptr) ThrowTextException("Invalid Parameter!");
    // Without a host, as after FreeCache, the kept drawing must not be reused.
    if (layerHost_.Get() == nullptr) imageLayer->Invalidate();
    IQORHostDrawingSp* drawing = view->GetDrawing();
    // Bit 1 draws through the kept image layer; bit 2 makes reuse depend on the zoom as well. With
    // 1 a kept drawing serves at any zoom, with 3 only at exactly the same one.
    const bool layered = (layersVisible_ & 1) != 0;

    // The drawing kept from the last paint serves while it shows the same world
    // rectangle (and, when asked for, the same zoom).
    if (layered && imageLayer->IsValid()) {
        const Platform::RECTD kept = imageLayer->GetWorldRect();
        const bool sameRect = std::fabs(kept.left - worldRect_.left) < 1e-6 &&
                              std::fabs(kept.top - worldRect_.top) < 1e-6 &&
                              std::fabs(kept.right - worldRect_.right) < 1e-6 &&
                              std::fabs(kept.bottom - worldRect_.bottom) < 1e-6;
        const bool sameZoom = (layersVisible_ & 2) == 0 || imageLayer->GetZoom() == zoom;
        if (sameRect && sameZoom) {
            // Reuse needs no layer host: the kept drawing goes to where its own rectangle now lies
            // on the device, with the zoom it was made at.
            const Platform::RECT device = scrollZoom->WorldRectToDevice(imageLayer->GetDrawnRect());
            drawing->SetZoom(imageLayer->GetZoom());
            drawing->DrawImageLayer(imageLayer, device);
            return drawing->Complete(100);
        }
        imageLayer->Invalidate();
    }

    int centre[4];
    GetViewCentre(centre);
    drawing->SetImageLayer(imageLayer);
    if (layered)
        for (int i = 0; i < 4; ++i) drawing->SetCentreValue(i, centre[i]);
    drawing->SetZoom(zoom);
    // Fetched before BeginLayers, so a failure to make the host cannot leave the layers begun but
    // not ended.
    CQORPtr<IQORLayerHostSp> host = GetLayerHost(view);
    if (layered) {
        drawing->BeginLayers();
        host->DrawInWorld(view, world, centre, Platform::RECT{0, 0, image_.GetWidth(), image_.GetHeight()});
        imageLayer->SetCentre(centre);
        imageLayer->SetZoom(zoom);
        // The whole image's rectangle, not the visible part in world, because the reuse test above
        // compares with worldRect_.
        imageLayer->SetWorldRect(worldRect_);
        drawing->EndLayers(imageLayer);
    } else {
        // This path records no centre, zoom or rectangle in the image layer; it draws just the
        // source pixels, shifted by origin.
        const Platform::RECT device = scrollZoom->WorldRectToDevice(world);
        const int ox = origin != nullptr ? origin[0] : 0;
        const int oy = origin != nullptr ? origin[1] : 0;
        host->DrawRegion(drawing, ox + device.left, oy + device.top, device.right - device.left + 1,
                         device.bottom - device.top + 1, 5, source.left, source.top, source.right - source.left + 1,
                         source.bottom - source.top + 1);
    }
    const int result = drawing->Complete(100);
    // Detached only after Complete, so the drawing has the layer until it is finished.
    drawing->SetImageLayer(nullptr);
    return result;
}

}  // namespace QOR
