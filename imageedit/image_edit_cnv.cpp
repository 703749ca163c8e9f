/*
 * Converts sizes between physical units and pixels, and positions between the image's rows and
 * columns and the view's coordinates. Size conversions for a device go through one resolution
 * lookup and a pair of scaling helpers, while those at the image's own resolution are handed to
 * the owner's image. Point conversions read the owner's current width, height and world rectangle
 * on each call, so a result is out of date once one of these changes. Rectangles are converted
 * corner by corner through the point methods and inherit their exceptions.
 */
#include "imageedit/image_edit_cnv.h"

#include <climits>
#include <cmath>

#include "foundation/aligned_rect.h"
#include "foundation/geometry.h"
#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"
#include "platform/screen.h"

namespace QOR {

namespace {

constexpr int kHimetricPerInch = 2540;
constexpr int kTwipsPerInch = 1440;

// The device's resolution; the screen's for a null device context.
void DeviceDpi(Platform::HDC dc, int* dpiX, int* dpiY) {
    if (dc == nullptr) {
        *dpiX = Platform::GetScreenLogPixelsX();
        *dpiY = Platform::GetScreenLogPixelsY();
    } else {
        *dpiX = Platform::GetDeviceCaps(dc, Platform::LOGPIXELSX);
        *dpiY = Platform::GetDeviceCaps(dc, Platform::LOGPIXELSY);
    }
}

// Multiplies before dividing, so fractions of an inch survive: at 96 dpi, 1270 HIMETRIC gives 96 *
// 1270 / 2540 = 48 pixels, and 720 twips also give 48.
Platform::SIZE ToPixels(Platform::SIZE size, int dpiX, int dpiY, int perInch) {
    return {Platform::MulDiv(dpiX, size.cx, perInch), Platform::MulDiv(dpiY, size.cy, perInch)};
}

// The inverse of ToPixels with the resolution as divisor: 48 pixels at 96 dpi give 2540 * 48 / 96
// = 1270 HIMETRIC.
Platform::SIZE FromPixels(Platform::SIZE size, int dpiX, int dpiY, int perInch) {
    return {Platform::MulDiv(perInch, size.cx, dpiX), Platform::MulDiv(perInch, size.cy, dpiY)};
}

// A coordinate cut towards zero, refused when it is not a number or lies beyond
// an int.
int32_t TruncatedCoordinate(double value) {
    const double t = std::trunc(value);
    // The test is written as a negated range because comparisons with NaN are false; it must run
    // before the cast, which is undefined for a value outside the int range.
    if (!(t >= static_cast<double>(INT_MIN) && t <= static_cast<double>(INT_MAX)))
        ThrowTextException("Invalid Parameter!");
    return static_cast<int32_t>(t);
}

}  // namespace

Platform::SIZE CQORImageEditCnv::HimetricToPixels(Platform::HDC dc, Platform::SIZE size) {
    int x, y;
    DeviceDpi(dc, &x, &y);
    return ToPixels(size, x, y, kHimetricPerInch);
}

Platform::SIZE CQORImageEditCnv::HimetricToImagePixels(Platform::SIZE size) {
    Platform::SIZE out;
    owner_->GetImage().HimetricToImagePixels(out, size);
    return out;
}

Platform::SIZE CQORImageEditCnv::PixelsToHimetric(Platform::HDC dc, Platform::SIZE size) {
    int x, y;
    DeviceDpi(dc, &x, &y);
    return FromPixels(size, x, y, kHimetricPerInch);
}

Platform::SIZE CQORImageEditCnv::ImagePixelsToHimetric(Platform::SIZE size) {
    Platform::SIZE out;
    owner_->GetImage().ImagePixelsToHimetric(out, size);
    return out;
}

Platform::SIZE CQORImageEditCnv::TwipsToPixels(Platform::HDC dc, Platform::SIZE size) {
    int x, y;
    DeviceDpi(dc, &x, &y);
    return ToPixels(size, x, y, kTwipsPerInch);
}

Platform::SIZE CQORImageEditCnv::TwipsToImagePixels(Platform::SIZE size) {
    Platform::SIZE out;
    owner_->GetImage().TwipsToImagePixels(out, size);
    return out;
}

Platform::SIZE CQORImageEditCnv::PixelsToTwips(Platform::HDC dc, Platform::SIZE size) {
    int x, y;
    DeviceDpi(dc, &x, &y);
    return FromPixels(size, x, y, kTwipsPerInch);
}

Platform::SIZE CQORImageEditCnv::ImagePixelsToTwips(Platform::SIZE size) {
    Platform::SIZE out;
    owner_->GetImage().ImagePixelsToTwips(out, size);
    return out;
}

// Scales from the bottom edge because the two y axes run in opposite directions. For a 200 x 100
// image in a world rectangle 400 wide and 200 high with its lower left at 0,0, point (10, 20)
// becomes (20, (100 - 20) * 2 = 160).
Platform::POINTD CQORImageEditCnv::ImagePointToView(Platform::POINT point) {
    const int width = owner_->GetWidth(), height = owner_->GetHeight();
    if (width == 0 || height == 0) ThrowTextException("No imagedata!");
    const Platform::RECTD view = owner_->GetWorldRect();
    const double scaleX = (view.right - view.left) / width;
    const double scaleY = (view.top - view.bottom) / height;
    return {point.x * scaleX + view.left, (static_cast<double>(height) - point.y) * scaleY + view.bottom};
}

Platform::POINT CQORImageEditCnv::ViewPointToImage(Platform::POINTD point) {
    const int width = owner_->GetWidth(), height = owner_->GetHeight();
    if (width == 0 || height == 0) ThrowTextException("No imagedata!");
    const Platform::RECTD view = owner_->GetWorldRect();
    // An empty world rectangle maps every point to no pixel at all.
    if (view.right - view.left == 0 || view.top - view.bottom == 0) ThrowTextException("Invalid Parameter!");
    const double scaleX = (view.right - view.left) / width;
    const double scaleY = (view.top - view.bottom) / height;
    const int32_t x = TruncatedCoordinate((point.x - view.left) / scaleX);
    // The distance from the bottom is cut before it is subtracted from the height, so the cut
    // works upwards from the bottom edge. With height 100 and scale 2, y = 159 gives 79.5, then
    // 79, then row 21.
    const int32_t fromBottom = TruncatedCoordinate((point.y - view.bottom) / scaleY);
    // Subtracting as double keeps a large negative distance from overflowing an int; the result is
    // then range-checked again.
    return {x, TruncatedCoordinate(static_cast<double>(height) - fromBottom)};
}

Platform::RECTD CQORImageEditCnv::ImageRectToView(Platform::RECT rect) {
    const Platform::POINTD a = ImagePointToView({rect.left, rect.top});
    const Platform::POINTD b = ImagePointToView({rect.right, rect.bottom});
    Platform::RECTD out{a.x, a.y, b.x, b.y};
    // Converting the corners does not guarantee their order: the caller's rectangle or the world
    // rectangle may be reversed.
    NormalizeRectdYUp(&out);
    return out;
}

Platform::RECT CQORImageEditCnv::ViewRectToImage(Platform::RECTD rect) {
    const Platform::POINT a = ViewPointToImage({rect.left, rect.top});
    const Platform::POINT b = ViewPointToImage({rect.right, rect.bottom});
    Platform::RECT out{a.x, a.y, b.x, b.y};
    NormalizeRect(&out);
    return out;
}

}  // namespace QOR
