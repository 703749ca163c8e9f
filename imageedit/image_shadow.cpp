#include "imageedit/image_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "objects/advanced_img_proc_interface.h"
#include "foundation/array_simple.h"
#include "foundation/text_exception.h"
#include "imageedit/image_edit_filter.h"
#include "imageedit/image_edit_image_processing.h"
#include "objects/image_factory_interface.h"
#include "raster/vector3d.h"

namespace QOR {

namespace {

// A new image-editing object made by the same factories as origin.
CQORPtr<IQORImageEditSp> NewImage(IQORImageEditSp* origin) {
    if (origin == nullptr) ThrowTextException("Invalid Parameter!");
    return origin->GetImageFactory()->CreateImageEdit();
}

// image becomes width x height at bits (8 or 24) with every pixel value (8 bits:
// value's low byte; 24 bits: the colour, red first).
void Fill(IQORImageEditSp* image, int width, int height, int bits, COLORREF value) {
    if (image->Create(width, height, bits) != 1) ThrowTextException("Invalid Size!");
    BYTE* row = static_cast<BYTE*>(image->GetImageMemory());
    const int stride = image->GetWidthBytes();
    for (int y = 0; y < height; ++y, row += stride) {
        if (bits == 8) {
            memset(row, static_cast<int>(value & 0xFF), static_cast<size_t>(width));
            continue;
        }
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<BYTE>(value & 0xFF);
            row[3 * x + 1] = static_cast<BYTE>((value >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<BYTE>((value >> 16) & 0xFF);
        }
    }
}

CQORPtr<IQORImageEditSp> Inverted(IQORImageEditSp* image) {
    CQORPtr<IQORImageEditSp> copy = image->CreateCopy();
    copy->GetImageProcessing()->Invert();
    return copy;
}

}  // namespace

// ---- CImageMover ---------------------------------------------------------------------

void CImageMover::Move(IQORImageEditSp* target, IQORImageEditSp* source, int angle, int distance) {
    if (target == nullptr || source == nullptr) ThrowTextException("Invalid Parameter!");
    const CVector3d v = CVector3d::FromPolar(angle, distance);
    target->Overlay(source, static_cast<int>(-v.x), static_cast<int>(v.y), 100.0, 1);
}

// ---- CMaskCreator --------------------------------------------------------------------

CQORPtr<IQORImageEditSp> CMaskCreator::CreateMovedMask(IQORImageEditSp* mask, int angle, int distance) {
    if (mask == nullptr) ThrowTextException("Invalid Parameter!");
    if (distance <= 0) return mask->CreateCopy();
    CQORPtr<IQORImageEditSp> moved = NewImage(mask);
    Fill(moved, mask->GetWidth(), mask->GetHeight(), 8, static_cast<COLORREF>(fillValue_));
    CImageMover().Move(moved, mask, angle, distance);
    return moved;
}

// ---- CShadowEffects ------------------------------------------------------------------

CQORPtr<IQORImageEditSp> CShadowEffects::GetResult() {
    if (result_.Get() == nullptr) {
        if (imageFactory_.Get() == nullptr)
            ThrowTextException("This ShadowEffects object requires the QORImageFactory!");
        result_ = imageFactory_->CreateImageEdit();
    }
    return result_;
}

CQORPtr<IQORImageEditSp> CShadowEffects::ApplyContour(IQORImageEditSp* mask, int size, double spread,
                                                      const CBaseContour& contour) {
    if (mask == nullptr) ThrowTextException("Invalid Parameter!");
    const std::vector<BYTE> band = BandTable(size, spread, contour);

    CQORPtr<IQORImageEditSp> result = mask->CreateCopy();
    SetResult(result);

    // The ring just outside the mask's edge, then the band around it.
    result->GetFilter()->SubtractLaplacian(100.0);
    result->GetImageProcessing()->CreateContour(size, CArraySimple<unsigned char>(band));

    CQORPtr<IQORImageEditSp> weight = NewImage(mask);
    Fill(weight, result->GetWidth(), result->GetHeight(), 8, band.back());
    result->OverlayWithMask(mask, weight, 0, 0);

    ApplyAdvancedFilter(result);
    return result;
}

std::vector<BYTE> CShadowEffects::BandTable(int size, double spread, const CBaseContour& contour) {
    // Entries past the band table or the contour's table are never addressed: the
    // spread is a percentage and the contour must have an entry to end the band.
    const int length = contour.GetUsableLength();
    if (length < 1 || size < 1 || size > 254) ThrowTextException("Invalid Parameter!");
    const BYTE* t = contour.GetTable();
    if (!(spread >= 0)) spread = 0;
    spread = std::min(spread, 100.0);
    // The first part stays opaque, the rest is the contour resampled.
    std::vector<BYTE> band(static_cast<size_t>(size), 255);
    const int start = static_cast<int>(size * spread / 100);
    const int count = std::min(static_cast<int>(size * (100 - spread) / 100), size - start);
    if (count > 0) {
        const double step = static_cast<double>(length) / count;
        for (int b = 0; b < count; ++b) band[start + b] = t[std::min(static_cast<int>(b * step), length - 1)];
    }
    // The last entry also colours the corners of the square each white pixel
    // stamps beyond the band's radius: with the contour's end there at every
    // spread, a fully opaque band (spread 100) stays round instead of growing
    // square corners.
    band[size - 1] = t[length - 1];
    return band;
}

IQORImageEditSp* CShadowEffects::ApplyAdvancedFilter(IQORImageEditSp* image) {
    if (image == nullptr) ThrowTextException("Invalid Parameter!");
    CQORPtr<IQORImageEditSp> copy = image->CreateCopy();
    CQORPtr<IQORAdvancedImgProcSp> advanced = image->GetAdvancedImgProc();
    advanced->GetFilter()->Filter(25, copy.Get());
    return image;
}

CQORPtr<IQORImageEditSp> CShadowEffects::ApplyNoise(IQORImageEditSp* mask, int noise) {
    if (mask == nullptr) ThrowTextException("Invalid Parameter!");
    if (noise <= 0) return CQORPtr<IQORImageEditSp>(mask);
    CQORPtr<IQORImageEditSp> result = mask->CreateCopy();
    // A percentage: above 100 the differences would leave the byte range.
    const double factor = std::min(noise, 100) / 100.0;
    BYTE* pixels = static_cast<BYTE*>(result->GetImageMemory());
    if (pixels == nullptr) return result;
    const int width = result->GetWidth();
    const int height = result->GetHeight();
    const size_t stride = static_cast<size_t>(result->GetWidthBytes());
    // Column by column, so a seed gives the same pattern whatever the image's rows.
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if ((random_() & 1) == 0) continue;
            BYTE& d = pixels[stride * y + x];
            if (d == 0) continue;
            const int change = static_cast<int>(factor * static_cast<double>(random_() % 256));
            d = static_cast<BYTE>(std::abs(d - change));
        }
    }
    return result;
}

// ---- CImageShadow --------------------------------------------------------------------

CImageShadow::CImageShadow(IQORImageEditSp* object, IQORImageEditSp* objectMask, int angle, int distance,
                           int spread, int size, const CBaseContour& contour, int noise, int shadowColour,
                           int backgroundColour, int holdObject)
    : angle_(angle),
      distance_(distance),
      spread_(spread),
      size_(size),
      contour_(contour),
      noise_(noise),
      shadowColour_(static_cast<COLORREF>(shadowColour)),
      backgroundColour_(static_cast<COLORREF>(backgroundColour)) {
    if (object == nullptr || objectMask == nullptr) ThrowTextException("Invalid Parameter!");
    effects_.SetImageFactory(object->GetImageFactory());
    shadowLayer_ = NewImage(object);
    composite_ = NewImage(object);
    shadowMask_ = NewImage(object);
    innerMask_ = NewImage(object);
    if (object->GetWidth() != objectMask->GetWidth() || object->GetHeight() != objectMask->GetHeight())
        ThrowTextException("Mask size differs from object size!");
    objectWidth_ = object->GetWidth();
    objectHeight_ = object->GetHeight();
    object_ = object;
    if (holdObject) objectHold_ = object;
    objectMask_ = objectMask;
}

void CImageShadow::Compute() {
    if (computed_) return;
    workMask_ = maskCreator_.CreateMovedMask(objectMask_, angle_, distance_);
    CQORPtr<IQORImageEditSp> moved = workMask_->CreateCopy();
    if (size_ >= 1 && size_ <= 254) workMask_ = effects_.ApplyContour(workMask_, size_, spread_, contour_);
    CQORPtr<IQORImageEditSp> shaped = workMask_->CreateCopy();
    workMask_ = effects_.ApplyNoise(workMask_, noise_);

    CQORPtr<IQORImageEditSp> white = NewImage(workMask_);
    Fill(white, objectWidth_, objectHeight_, 8, 255);

    // Full strength under the moved object, the shaped band around it.
    CQORPtr<IQORImageEditSp> shadowMask = workMask_->CreateCopy();
    shadowMask->OverlayWithMask(white, moved, 0, 0);

    // Inside the object: the band turned inward, the moved object's area clear.
    CQORPtr<IQORImageEditSp> innerMask = Inverted(workMask_);
    CQORPtr<IQORImageEditSp> outside = Inverted(moved);
    innerMask->OverlayWithMask(shaped, moved, 0, 0);
    innerMask->OverlayWithMask(white, outside, 0, 0);

    shadowMask_ = shadowMask;
    innerMask_ = innerMask;
    computed_ = 1;
}

void CImageShadow::PrepareLayers() {
    if (layersPrepared_) return;
    Fill(composite_, objectWidth_, objectHeight_, 24, backgroundColour_);
    Fill(shadowLayer_, objectWidth_, objectHeight_, 24, shadowColour_);
    layersPrepared_ = 1;
}

CQORPtr<IQORImageEditSp> CImageShadow::GetShadowImage() {
    Compute();
    return shadowLayer_;
}

CQORPtr<IQORImageEditSp> CImageShadow::GetShadowMask() {
    Compute();
    return shadowMask_;
}

CQORPtr<IQORImageEditSp> CImageShadow::GetShadowMask2() {
    Compute();
    return innerMask_;
}

CQORPtr<IQORImageEditSp> CImageShadow::GetComposite() { return Compose(1); }
CQORPtr<IQORImageEditSp> CImageShadow::GetComposite2() { return Compose(2); }

CQORPtr<IQORImageEditSp> CImageShadow::Compose(int kind) {
    Compute();
    PrepareLayers();
    if (composedKind_ == kind) return composite_;
    // A composite of the other kind, or one left half-made by a failure, starts
    // again from the background so nothing is laid on twice.
    if (composedKind_ != 0) Fill(composite_, objectWidth_, objectHeight_, 24, backgroundColour_);
    composedKind_ = -1;
    if (kind == 1) {
        composite_->OverlayWithMask(shadowLayer_, shadowMask_, 0, 0);
    } else if (!objectShaded_) {
        object_->OverlayWithMask(shadowLayer_, innerMask_, 0, 0);
        objectShaded_ = 1;
    }
    composite_->OverlayWithMask(object_, objectMask_, 0, 0);
    composedKind_ = kind;
    return composite_;
}

}  // namespace QOR
