// The anti-aliased drawer (see img_drawer_aa.h).

#include "image/img_drawer_aa.h"

#include "foundation/gdi_object.h"
#include "foundation/device_context.h"
#include "foundation/set.h"
#include "foundation/text_exception.h"
#include "image/qor_img.h"
#include "platform/drawing/smooth_scale.h"

namespace QOR {

namespace P = Platform;

namespace {

bool IsAntialiasMode(int mode) {
    // Render takes the modes that pass here; Draw sends the others to plain drawing or paints
    // nothing for them.
    return mode == kDrawModeAntialias || mode == kDrawModeAntialiasDarkLines || mode == kDrawModeSmoothScale;
}

// Resamples the pixels of from (8-bit grey or 24 bits) into to, made here at
// width x height of the same depth.
void Resample(CQORImg& from, CQORImg& to, int width, int height, int filter) {
    // The target gets the source's depth, so both buffers have the same bytes per pixel, as the
    // single pixel size passed to the scaler requires.
    if (to.Create(width, height, from.GetBitsPerPixel()) == 0) ThrowTextException(to.GetErrorText());
    if (!P::ScaleRowsSmooth(from.GetImageMemory(), from.GetWidth(), from.GetHeight(), from.GetBytesPerPixel(),
                            to.GetImageMemory(), width, height, filter))
        ThrowTextException("Error scaling the image!");
    // Create sets only size and depth here; without the source's palette, the levels of an 8-bit
    // grey result would have no matching colours when drawn.
    to.GetPalette().Assign(from.GetPalette());
}

// Points the drawer at another image for a scope.
class CImageSwap {
public:
    // slot_ refers to the caller's own pointer, so the swap is visible to all code that reads it.
    // A null replacement leaves it as it is, which is how Draw handles an image that needs no
    // converted copy.
    CImageSwap(CQORImg*& slot, CQORImg* replacement) : slot_(slot), saved_(slot) {
        if (replacement != nullptr) slot = replacement;
    }
    // Runs when an exception leaves the scope too, so the drawer gets its real image back even
    // when drawing throws.
    ~CImageSwap() { slot_ = saved_; }
    // A copy would put the saved pointer back a second time, perhaps after the slot had been
    // changed again.
    CImageSwap(const CImageSwap&) = delete;
    CImageSwap& operator=(const CImageSwap&) = delete;

private:
    CQORImg*& slot_;
    CQORImg* saved_;
};

}  // namespace

// A 16-bit screen passes (16 > 14), an 8-bit palette screen does not.
bool IsTrueColorDevice(HDC dc) { return P::GetDeviceCaps(dc, P::BITSPIXEL) > 14; }

// ---- Renderer ------------------------------------------------------------------------

CAntialiasRenderer::CAntialiasRenderer() = default;
CAntialiasRenderer::~CAntialiasRenderer() = default;

// The work images are made on the first anti-aliased draw. Until then the four pointers are null,
// which is why ClearWorkImages and the users of GetGreySource test them.
bool CAntialiasRenderer::Init() {
    if (initialised_ != 0) return true;
    greySource_ = std::make_unique<CQORImg>();
    crop_ = std::make_unique<CQORImg>();
    scaled_ = std::make_unique<CQORImg>();
    filtered_ = std::make_unique<CQORImg>();
    initialised_ = 1;
    return true;
}

void CAntialiasRenderer::CropSource(CQORImgBase& image, int sx, int sy, int sw, int sh) {
    // Both corners are inclusive: sx = 10 and sw = 5 give the columns 10 to 14, and the width is
    // later recovered as 14 - 10 + 1 = 5.
    int left = sx, top = sy, right = sx + sw - 1, bottom = sy + sh - 1;
    CGlobalMemory block;
    int size = 0;
    image.CopyRectCoords(left, top, right, bottom, block, size);
    if (block.GetData() == nullptr) ThrowTextException("Error");
    // The crop keeps the depth of its source, so Render has to turn 1-bit pictures into grey
    // before it crops: the resampling needs whole bytes per pixel.
    crop_->Attach(block, size, right - left + 1, bottom - top + 1, image.GetBitsPerPixel());
    crop_->GetPalette().Assign(image.GetPalette());
}

void CAntialiasRenderer::ClearWorkImages() {
    // Only the pixels go; the objects stay for the next draw, since Init makes them once.
    if (crop_) crop_->Clear();
    if (scaled_) scaled_->Clear();
    if (filtered_) filtered_->Clear();
}

void CAntialiasRenderer::DrawErrorBox(HDC dc, const RECT& rect, const char* text) {
    CPen pen(P::PS_SOLID, 3, P::RGB(255, 0, 0));
    CBrush brush(P::RGB(232, 232, 208));
    CFont font;
    font.CreatePointFont(120, "Arial", dc);
    CDeviceContext context(dc);
    context.RectangleWithPenAndBrush(rect, pen.GetPen(), brush.GetBrush());
    context.TextOut(String(text), font.GetHandle(), 0, rect.left, rect.top);
}

bool CAntialiasRenderer::Render(CQORImg& image, HDC dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw,
                                int sh, int, int mode) {
    // Tested before anything is painted, so on false Draw can still paint the same rectangle
    // plainly. A picture shrunk to 2 pixels high takes that way.
    if (dw < 3 || dh < 3 || sw < 3 || sh < 3) return false;
    RECT box{dx, dy, dx + dw, dy + dh};
    if (!Init()) {
        DrawErrorBox(dc, box, "Error initializing AdvancedImgProc dll!");
        return false;
    }
    try {
        bool grey = false;
        if (image.GetBitsPerPixel() == 1) {
            // The whole 1-bit picture is converted once and reused by later paints, such as
            // scrolling, which only crop another part of it. ClearOwnCaches empties it, and
            // IsValid then fails here, so the next paint converts again.
            if (!greySource_->IsValid()) {
                image.CopyImageTo(*greySource_);
                greySource_->ConvertToGray8();
            }
            CropSource(*greySource_, sx, sy, sw, sh);
            grey = true;
        } else {
            CropSource(image, sx, sy, sw, sh);
            if (image.GetBitsPerPixel() == 8) {
                grey = crop_->IsGray8() != 0;
                // Palette indexes can't be averaged: halfway between index 10 and index 20 lies
                // 15, which may be an unrelated colour. Only the crop is converted, which costs
                // less than converting the whole image.
                if (!grey) crop_->ConvertBitDepth(24, 2, 1);
            }
        }
        // Mode 4 draws this bilinear result as it is; mode 3 needs it again below as the partner
        // of the AND.
        Resample(*crop_, *scaled_, dw, dh, P::kSmoothBilinear);
        if (mode == kDrawModeSmoothScale) {
            // The source pixels are no longer needed once scaled, so their memory is released
            // before drawing. The other branch must wait until its second resampling has read
            // them.
            crop_->Clear();
            scaled_->GetDrawer().DrawUnscaled(dc, dx, dy, dw, dh, 0, 0);
        } else {
            // Anti-aliasing weights all the source pixels under each target pixel.
            Resample(*crop_, *filtered_, dw, dh, P::kSmoothArea);
            crop_->Clear();
            if (mode == kDrawModeAntialiasDarkLines && grey) {
                BYTE* out = filtered_->GetImageMemory();
                const BYTE* lines = scaled_->GetImageMemory();
                // Both images have the same size and depth, so equal offsets are the same pixel.
                // The AND is never lighter than either level: 240 & 60 = 48, while 255 leaves the
                // other level unchanged. A line that only one of the filters kept dark thus stays
                // dark.
                for (int i = 0, n = filtered_->GetImageSizeInBytes(); i < n; ++i) out[i] &= lines[i];
            }
            filtered_->GetDrawer().DrawUnscaled(dc, dx, dy, dw, dh, 0, 0);
        }
    } catch (const CTextException& e) {
        // The function still returns true after this, so Draw doesn't paint the plain picture over
        // the message.
        DrawErrorBox(dc, box, e.GetText());
    } catch (...) {
        DrawErrorBox(dc, box, "General Error displaying the control!");
    }
    // Reached after success and after a caught error alike, so a failed draw leaves no pixels in
    // the work images.
    ClearWorkImages();
    return true;
}

// ---- Drawer --------------------------------------------------------------------------

CQORImgDrawerWithAntialiasing::CQORImgDrawerWithAntialiasing(CQORImg* image) : CQORImgDrawer(image) {}

CQORImgDrawerWithAntialiasing::~CQORImgDrawerWithAntialiasing() = default;

void CQORImgDrawerWithAntialiasing::ClearOwnCaches() {
    // The grey image is emptied, not deleted, because Init won't make it again.
    if (CQORImg* grey = renderer_.GetGreySource()) grey->Clear();
    converted_.reset();
}

int CQORImgDrawerWithAntialiasing::FreeCache() {
    int result = CQORImgDrawer::FreeCache();
    ClearOwnCaches();
    return result;
}

int CQORImgDrawerWithAntialiasing::RefreshCache(int a, int b) {
    int result = CQORImgDrawer::RefreshCache(a, b);
    // Both the grey version and the converted copy derive from the image's pixels, so they have to
    // go together with the base's cache or later paints would show the old picture.
    ClearOwnCaches();
    return result;
}

double CQORImgDrawerWithAntialiasing::GetCacheMemoryMB() {
    double total = CQORImgDrawer::GetCacheMemoryMB();
    if (CQORImg* grey = renderer_.GetGreySource()) total += grey->GetDrawCacheMemory();
    return total;
}

void CQORImgDrawerWithAntialiasing::Draw(HDC dc, int destX, int destY, int destWidth, int destHeight, int srcX,
                                         int srcY, int srcWidth, int srcHeight, int reserved) {
    try {
        if (!PrepareSource(srcX, srcY, srcWidth, srcHeight)) return;
        int bits = image->GetBitsPerPixel();
        bool alpha = drawMode == kDrawModeAlphaBlend;
        CQORImg* drawn = nullptr;
        // 16-bit pictures, for example, always need a copy; 32-bit ones need it in every mode but
        // alpha blending, where they are drawn directly.
        if (image->GetClassCode() == kImageClassCode && bits != 1 && bits != 8 && bits != 24 &&
            !(bits == 32 && alpha)) {
            // A copy is converted, not the image: painting must not change the picture.
            if (!converted_ || convertedWithAlpha_ != alpha) {
                // Cached data may stem from the former copy. This also drops converted_, so the
                // old and the new copy don't take up memory together.
                FreeCache();
                auto copy = std::make_unique<CQORImg>();
                image->CopyImageTo(*copy);
                // 9, 16, 25 and 48 bits go through 24; 32 bits lose their alpha
                // unless the drawing blends with it.
                if (bits != 32) copy->ConvertBitDepth(24, 2, 1);
                CSet<qorBitsPerPixel> allowed(1, 8, 24);
                if (alpha) allowed.Add(32);
                copy->ConvertToAllowedBitDepth(allowed);
                // Stored only after the conversion succeeded: if it throws, converted_ stays empty
                // and the next paint tries again.
                converted_ = std::move(copy);
                convertedWithAlpha_ = alpha;
            }
            drawn = converted_.get();
        }
        // DrawPlain gets no image argument, so the member itself is pointed at the copy while
        // drawing. With drawn null the original stays in place.
        CImageSwap swap(image, drawn);
        // Has to come before the next test, so that a device with few colours takes the plain
        // branch below.
        if (IsAntialiasMode(drawMode) && !IsTrueColorDevice(dc)) drawMode = kDrawModeNormal;
        if (IsAntialiasMode(drawMode)) {
            if (!renderer_.Render(*image, dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight,
                                  reserved, drawMode))
                DrawPlain(dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight);
        } else if (drawMode == kDrawModeNormal || drawMode == kDrawModeTransparent ||
                   drawMode == kDrawModeAlphaBlend) {
            DrawPlain(dc, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight);
        }
    } catch (const CTextException&) {
    }
}

}  // namespace QOR
