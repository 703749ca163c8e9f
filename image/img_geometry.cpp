// CQORImg's geometry operations: resize, rotation, flips, and the grey conversions.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/text_exception.h"
#include "image/img_layout_error.h"
#include "image/img_run_in_place.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "platform/picture_size.h"

namespace QOR {

namespace {

// 3.1415926535 / 180: the degrees of every rotation become radians with it.
constexpr double kRadiansPerDegree = 0.017453292519444445;

const char* const kFlipError = "Error flipping Image! ";
const char* const kTurnError = "Error turning Image upright! ";
const char* const kGray8Error = "Error converting to 8Bit grayscale Image! ";

// size x ratio truncated toward zero; beyond an int it stays too big for an image.
int ScaledSize(int size, double ratio) {
    double scaled = size * ratio;
    return scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(scaled);
}

// RotateQuarterTo's mode for a quarter turn of angle degrees (90: 0, 180: 1,
// 270: 2); -1 for any other angle.
int QuarterTurnMode(double angle) { return angle == 90 ? 0 : angle == 180 ? 1 : angle == 270 ? 2 : -1; }

// ReshapeMaskPlanes' kernel for the flips: a width x height 8-bit mask plane
// mirrored into its new block as orientation says (2 left-right, 4 top-bottom).
auto MirroredMaskPlane(int width, int height, int orientation) {
    return [=](CImgUtil& util, const BYTE* source, CGlobalMemory& target) {
        return util.Reorient(source, static_cast<BYTE*>(target.GetData()), width, height, 8, orientation);
    };
}

}  // namespace

// The new pixels are made beside the old ones and replace them only when the
// kernel has finished.
void CQORImg::Resize(int width, int height, int smooth) {
    if (!IsValid() || (width == width_ && height == height_)) return;
    CGlobalMemory block;
    ResizePixels(width, height, smooth, block);
    // A smooth 8-bit resample picks new indexes by colour: the transparent ones
    // become the mask first. The masks are resampled as the pixels are.
    CIndexAlphaAsMask indexAlpha(*this, smooth != 0 && bitsPerPixel_ == qorBpp8);
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    ResampleMaskPlanes(masks, width_, height_, width, height, bitsPerPixel_ == qorBpp1 ? -1 : smooth);
    ReplacePixels(block, width, height, bitsPerPixel_);
    InstallMaskPlanes(masks, width, height);
    indexAlpha.Keep();
    InvalidateCaches();
    NotifyImageChanged();
}

void CQORImg::ResampleMaskPlanes(CMaskPlane (&planes)[2], int width, int height, int newWidth, int newHeight,
                                 int smooth) {
    ReshapeMaskPlanes(planes, MaskBytesOf(newWidth, newHeight), "Error resizing Image! ",
                      [&](CImgUtil& util, const BYTE* source, CGlobalMemory& target) {
                          BYTE* out = static_cast<BYTE*>(target.GetData());
                          const unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
                          const unsigned nw = static_cast<unsigned>(newWidth), nh = static_cast<unsigned>(newHeight);
                          if (smooth < 0) return util.ResizePlaneAs1Bit(nw, nh, w, h, source, out);
                          return smooth != 0 ? util.ResizeBilinear24(source, w, h, out, nw, nh, 1)
                                             : util.ResizeNearest(source, w, h, 1, out, nw, nh);
                      });
}

void CQORImg::ResizePixels(int width, int height, int smooth, CGlobalMemory& block) {
    CImgUtil& util = *GetImgUtil();
    const int bits = bitsPerPixel_;
    if (bits != qorBpp1 && bits != qorBpp8 && bits != qorBpp24) ThrowLayoutRefused("resize", bits);
    // The size, and the kernel's rows for it, are checked before anything is
    // allocated.
    const int size = ValidateGeometry(width, height, bits, false);
    if (size < 0 || !CImgUtil::ResizeScratchFits(static_cast<unsigned>(width), bits, smooth))
        ThrowTextException("Error resizing Image! Invalid Size!");
    block.Alloc(Platform::GPTR, size);
    const BYTE* source = GetImageMemory();
    BYTE* target = static_cast<BYTE*>(block.GetData());
    const unsigned newWidth = static_cast<unsigned>(width), newHeight = static_cast<unsigned>(height);
    const unsigned oldWidth = static_cast<unsigned>(width_), oldHeight = static_cast<unsigned>(height_);
    int result;
    if (bits == qorBpp1) {
        result = util.Resize1Bit(newWidth, newHeight, oldWidth, oldHeight, source, target);
    } else if (bits == qorBpp8) {
        // The indexes are chosen among the entries of the palette the image keeps.
        result = smooth != 0 ? util.ResizeSmooth8(newWidth, newHeight, oldWidth, oldHeight, source,
                                                  static_cast<unsigned>(palette_.GetCount()), palette_.GetEntries(),
                                                  target)
                             : util.ResizeNearest(source, oldWidth, oldHeight, 1, target, newWidth, newHeight);
    } else {
        result = smooth != 0 ? util.ResizeBilinear24(source, oldWidth, oldHeight, target, newWidth, newHeight, 3)
                             : util.ResizeNearest(source, oldWidth, oldHeight, 3, target, newWidth, newHeight);
    }
    CheckKernelResult(util, result, "Error resizing Image! ");
}

void CQORImg::NormalizeAngle(double* angle) {
    double a = *angle;
    if (a >= 360 || a < 0) {
        // The remainder is exact: the value that repeated steps of 360 reach,
        // without stepping for ever through a huge angle.
        a = std::fmod(a, 360.0);
        if (a < 0) a += 360;
        if (a == 0) a = 0;  // no negative zero
    }
    *angle = a;
}

int CQORImg::RotationBytesPerPixel() const {
    switch (bitsPerPixel_) {
        case qorBpp8: return 1;
        case qorBpp24: return 3;
        default: ThrowLayoutRefused("rotate", bitsPerPixel_);
    }
}

void CQORImg::TurnPixels(const BYTE* source, int width, int height, double angle, CGlobalMemory& block,
                         int& newWidth, int& newHeight) {
    CImgUtil& util = *GetImgUtil();
    const int bytesPerPixel = RotationBytesPerPixel();
    newWidth = width;
    newHeight = height;
    const int mode = QuarterTurnMode(angle);
    if (mode >= 0) {
        static const char* const kMessages[3] = {"Error rotating Image 90!", "Error rotating Image 180!",
                                                 "Error rotating Image 270!"};
        // Every byte of the block is written by a turn that runs to its end.
        block.Alloc(Platform::GMEM_FIXED, ComputeImageSize(width, height, bitsPerPixel_));
        const int result =
            util.RotateQuarterTo(source, static_cast<BYTE*>(block.GetData()), width, height, mode, bytesPerPixel);
        if (result == 0 || util.IsCanceled()) ThrowTextException(kMessages[mode]);
        if (mode != 1) std::swap(newWidth, newHeight);
    } else {
        const COLORREF background = GetTransparentColor();
        const int backgroundIndex = bytesPerPixel == 1 ? palette_.FindNearest(background) : 0;
        block.Attach(util.Rotate(source, width, height, angle * kRadiansPerDegree, background, &newWidth, &newHeight,
                                 backgroundIndex, bytesPerPixel == 1));
        // A bounding box that truncates to no column or row (a tiny picture turned
        // a little) has no pixels to keep: the turn is refused.
        if (block.GetData() == nullptr || util.IsCanceled() || newWidth <= 0 || newHeight <= 0)
            ThrowTextException("Error rotating Image!");
    }
}

void CQORImg::TurnMaskPlanes(CMaskPlane (&planes)[2], int width, int height, double angle) {
    const int mode = QuarterTurnMode(angle);
    const int64_t bytes = mode >= 0 ? MaskBytesOf(width, height) : 0;
    ReshapeMaskPlanes(planes, bytes, "Error rotating Image! ",
                      [&](CImgUtil& util, const BYTE* source, CGlobalMemory& target) {
                          if (mode >= 0)
                              return util.RotateQuarterTo(source, static_cast<BYTE*>(target.GetData()), width, height,
                                                          mode, 1);
                          int turnedWidth = 0, turnedHeight = 0;
                          target.Attach(util.Rotate(source, width, height, angle * kRadiansPerDegree, 0, &turnedWidth,
                                                    &turnedHeight, 0, 1));
                          return target.GetData() != nullptr ? 1 : 0;
                      });
}

void CQORImg::Rotate(double angle) {
    if (!IsValid()) return;
    NormalizeAngle(&angle);
    CImgChangeSnapshot snapshot(*this);
    CGlobalMemory block;
    int width, height;
    TurnPixels(GetImageMemory(), width_, height_, angle, block, width, height);
    // The masks turn with the pixels onto the same bounding box; the corners an
    // arbitrary angle uncovers are transparent, a palette picture's too.
    CIndexAlphaAsMask indexAlpha(*this, QuarterTurnMode(angle) < 0);
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    TurnMaskPlanes(masks, width_, height_, angle);
    ReplacePixels(block, width, height, bitsPerPixel_);
    InstallMaskPlanes(masks, width, height);
    indexAlpha.Keep();
    InvalidateCaches();
    // The rows are already rebuilt; the snapshot only announces the change.
    snapshot.Capture();
}

// The resampled pixels are turned before either replaces the image's, so a
// failure of the turn leaves the image as it was.
void CQORImg::RotateKeepingDpi(double angle) {
    NormalizeAngle(&angle);
    const bool quarter = angle == 0 || angle == 90 || angle == 180 || angle == 270;
    const bool makeSquare = dpiX_ != dpiY_ && !quarter;
    const int dpi = std::max(dpiX_, dpiY_);
    if (!IsValid()) {
        if (makeSquare) dpiX_ = dpiY_ = dpi;
        return;
    }
    CImgChangeSnapshot snapshot(*this);
    RotationBytesPerPixel();
    const BYTE* source = GetImageMemory();
    int width = width_, height = height_;
    CGlobalMemory resampled;
    if (makeSquare) {
        if (dpiX_ > dpiY_)
            height = ScaledSize(height_, static_cast<double>(dpiX_) / dpiY_);
        else
            width = ScaledSize(width_, static_cast<double>(dpiY_) / dpiX_);
        if (width != width_ || height != height_) {
            ResizePixels(width, height, 0, resampled);
            source = static_cast<const BYTE*>(resampled.GetData());
        }
    }
    CGlobalMemory block;
    int turnedWidth, turnedHeight;
    TurnPixels(source, width, height, angle, block, turnedWidth, turnedHeight);
    // The masks are resampled as the pixels were, then turned with them.
    CIndexAlphaAsMask indexAlpha(*this, !quarter);
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    if (resampled.GetData() != nullptr) {
        ResampleMaskPlanes(masks, width_, height_, width, height, 0);
        CMaskPlane squared[2];
        for (int i = 0; i < 2; ++i)
            if (masks[i].holder != nullptr) squared[i].holder = &masks[i].reshaped;
        TurnMaskPlanes(squared, width, height, angle);
        for (int i = 0; i < 2; ++i) masks[i].reshaped.Swap(squared[i].reshaped);
    } else {
        TurnMaskPlanes(masks, width, height, angle);
    }
    ReplacePixels(block, turnedWidth, turnedHeight, bitsPerPixel_);
    InstallMaskPlanes(masks, turnedWidth, turnedHeight);
    indexAlpha.Keep();
    if (makeSquare)
        dpiX_ = dpiY_ = dpi;
    else if (dpiX_ != dpiY_ && (angle == 90 || angle == 270))
        std::swap(dpiX_, dpiY_);
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::FlipHorizontal() {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    const int width = width_, height = height_;
    if (bitsPerPixel_ != qorBpp1 && bitsPerPixel_ != qorBpp8 && bitsPerPixel_ != qorBpp24)
        ThrowLayoutRefused("flip", bitsPerPixel_);
    // The masks are mirrored with the pixels (8-bit planes, made before the pixels
    // change; nothing cancels them).
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    ReshapeMaskPlanes(masks, MaskBytesOf(width, height), kFlipError, MirroredMaskPlane(width, height, 2));
    if (bitsPerPixel_ == qorBpp1) {
        MoveInPlace(util, kFlipError, [&](BYTE* pixels) { return util.FlipHorizontal1Bit(pixels, width, height); });
    } else {
        const int bytesPerPixel = bytesPerPixel_;
        MoveInPlace(util, kFlipError,
                   [&](BYTE* pixels) { return util.FlipHorizontal(pixels, width, height, bytesPerPixel); });
    }
    InstallMaskPlanes(masks, width, height);
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::FlipVertical() {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    if (bitsPerPixel_ != qorBpp1 && bitsPerPixel_ != qorBpp8 && bitsPerPixel_ != qorBpp24)
        ThrowLayoutRefused("flip", bitsPerPixel_);
    const int widthBytes = widthBytes_, width = width_, height = height_;
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    ReshapeMaskPlanes(masks, MaskBytesOf(width, height), kFlipError, MirroredMaskPlane(width, height, 4));
    MoveInPlace(util, kFlipError, [&](BYTE* pixels) { return util.FlipVertical(pixels, widthBytes, height); });
    InstallMaskPlanes(masks, width, height);
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::TurnUpright(int orientation) {
    if (orientation < 2 || orientation > 8 || !IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    const int width = width_, height = height_;
    // The kernels' layouts: packed bits, or whole bytes a pixel.
    const int bits = bitsPerPixel_ == qorBpp1 ? 1 : bytesPerPixel_ * 8;
    if (bits != 1 && (bits == 0 || StrideOf(bitsPerPixel_, width) != static_cast<int64_t>(width) * bytesPerPixel_))
        ThrowTextException("Error");
    // Planes of the pixels and of the masks that cover the picture.
    struct Plane {
        BYTE* data;
        int bits;
        CGlobalMemory* holder;
        CGlobalMemory turned;
    };
    CMaskPlane masks[2];
    CoveringMaskPlanes(masks);
    auto maskData = [](const CMaskPlane& mask) {
        return mask.holder != nullptr ? static_cast<BYTE*>(mask.holder->GetData()) : nullptr;
    };
    Plane planes[3] = {{GetImageMemory(), bits, nullptr, {}},
                       {maskData(masks[0]), 8, &mask_, {}},
                       {maskData(masks[1]), 8, &mask2_, {}}};
    CImgUtil util;
    for (Plane& plane : planes) {
        if (plane.data == nullptr) continue;
        if (orientation <= 4) {
            const bool mirror = orientation != 4, flip = orientation != 2;
            const int rowBytes = static_cast<int>(Platform::PictureRowBytes(width, plane.bits));
            int done = 1;
            if (mirror)
                done = plane.bits == 1 ? util.FlipHorizontal1Bit(plane.data, width, height)
                                       : util.FlipHorizontal(plane.data, width, height, plane.bits / 8);
            if (done && flip) done = util.FlipVertical(plane.data, rowBytes, height);
            CheckKernelResult(util, done, kTurnError);
            continue;
        }
        // The turned plane: height pixels a row, width rows.
        const int64_t bytes = Platform::PictureBytes(height, width, plane.bits, 1);
        if (!Platform::FitsPicture(bytes)) ThrowTextExceptionFormat("%sInvalid Size!", kTurnError);
        plane.turned.Alloc(Platform::GPTR, static_cast<int>(bytes));
        CheckKernelResult(util,
                          util.Reorient(plane.data, static_cast<BYTE*>(plane.turned.GetData()), width, height,
                                        plane.bits, orientation),
                          kTurnError);
    }
    if (orientation >= 5) {
        ReplacePixels(planes[0].turned, height, width, bitsPerPixel_);
        for (Plane& plane : planes)
            if (plane.holder != nullptr && plane.data != nullptr) plane.holder->Swap(plane.turned);
        std::swap(dpiX_, dpiY_);
    }
    InvalidateCaches();
    snapshot.Capture();
}

void CQORImg::ConvertToGrayscale() {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid()) return;
    CImgChangeSnapshot snapshot(*this);
    if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp8)
        ThrowTextException("Requires 24bpp Images! Please convert it to 24bpp format.");
    if (bitsPerPixel_ != qorBpp24) ThrowLayoutRefused("convert to grayscale", bitsPerPixel_);
    // The kernel reports no progress, so nothing can stop it half way.
    CheckKernelResult(util, util.Grayscale24(GetImageMemory(), width_, height_),
                      "Error converting to grayscale Image! ");
    InvalidateCaches();
}

void CQORImg::ConvertToGray8() {
    CImgUtil& util = *GetImgUtil();
    if (!IsValid() || IsGray8()) return;
    CImgChangeSnapshot snapshot(*this);
    CImgPalette ramp;
    ramp.SetGrayRamp();
    switch (bitsPerPixel_) {
        case qorBpp1:
        case qorBpp16:
        case qorBpp24:
        case qorBpp48: {
            CGlobalMemory block;
            AllocPixelBlock(block, width_, height_, qorBpp8, kGray8Error);
            BYTE* grey = static_cast<BYTE*>(block.GetData());
            CGlobalMemory rgb;
            int result = bitsPerPixel_ == qorBpp1
                             ? util.ToGray8From1(GetImageMemory(), width_, height_, palette_.GetCount(),
                                                 palette_.GetEntries(), grey)
                             : util.ToGray8From24(GetRgbPixels(util, rgb, kGray8Error), width_, height_, grey);
            CheckKernelResult(util, result, kGray8Error);
            ReplaceValues(block, width_, height_, qorBpp8);
            break;
        }
        case qorBpp8: {
            const int width = width_, height = height_;
            // A palette of fewer entries than 256 is read as its 24-bit
            // conversion reads it: the indexes past it black.
            const CImgPalette entries = PaletteOf256();
            RunInPlace(util, kGray8Error, [&](BYTE* pixels) {
                return util.ToGray8From8(pixels, width, height, entries.GetCount(), entries.GetEntries());
            });
            break;
        }
        default: ThrowTextException("Error");
    }
    palette_.Swap(ramp);
    InvalidateCaches();
    snapshot.Capture();
}

}  // namespace QOR
