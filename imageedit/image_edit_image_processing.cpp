#include "imageedit/image_edit_image_processing.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "imageedit/image_edit.h"

namespace QOR {

namespace {

// size x factor truncated toward zero; beyond an int it stays too big for an image.
int ScaleSize(int size, double factor) {
    double scaled = std::trunc(size * factor);
    return scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int>(scaled);
}

}  // namespace

bool CQORImageEditImageProcessing::IsColorPaletteImage() const {
    return owner_->GetBitsPerPixel() == qorBpp8 && !owner_->GetPalette()->IsGrayRamp();
}

// The built-in geometry moves the masks with the pixels; the library's does not, so
// a masked picture whose layout the built-in operation takes goes that way.
bool CQORImageEditImageProcessing::TurnsMasksBuiltIn(bool oneBitToo) const {
    const CQORImg& image = owner_->GetImage();
    const int bits = image.GetBitsPerPixel();
    const bool masked = image.HasMask() || image.GetMask2() != nullptr;
    return masked && (bits == qorBpp8 || bits == qorBpp24 || (oneBitToo && bits == qorBpp1));
}

void CQORImageEditImageProcessing::Resize(int width, int height, int smooth) {
    if (width == owner_->GetWidth() && height == owner_->GetHeight()) return;
    // The library's resize takes no alpha: a 32-bit picture whose fourth byte is
    // alpha goes the built-in way, rather than being reduced to 24 bits.
    const bool alpha = owner_->GetBitsPerPixel() == qorBpp32 && FourthByteIsAlpha(owner_->GetImage());
    if (!owner_->IsAdvancedProcessingEnabled() || IsColorPaletteImage() || alpha) {
        owner_->GetImage().Resize(width, height, smooth);
        return;
    }
    const int mode = smooth != 0 ? 0 : 4;
    owner_->GetColor()->ConvertToAllowedBitDepth(CArraySimple<qlong>(std::vector<qlong>{qorBpp8Gray, qorBpp24}));
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    owner_->GetAdvancedImgProc()->GetTransformation()->Resize(self.Get(), width, height, mode);
}

void CQORImageEditImageProcessing::ResizeToDpi(int dpiX, int dpiY) {
    const int currentX = owner_->GetDpiX();
    const int currentY = owner_->GetDpiY();
    if (currentX < 2 || currentY < 2) ThrowTextException("No valid DPI values available!");
    if (dpiX < 2 || dpiY < 2) ThrowTextException("Invalid destination DPI values!");
    if (dpiX == currentX && dpiY == currentY) return;
    const double factorX = static_cast<double>(dpiX) / currentX;
    const double factorY = static_cast<double>(dpiY) / currentY;
    const int width = owner_->GetWidth();
    const int height = owner_->GetHeight();
    if (width <= 0 || height <= 0) ThrowTextException("No imagedata available!");
    const int newWidth = ScaleSize(width, factorX);
    const int newHeight = ScaleSize(height, factorY);
    if (newWidth <= 0 || newHeight <= 0) ThrowTextException("Destination size too small");
    Resize(newWidth, newHeight, 1);
    owner_->SetDpiX(dpiX);
    owner_->SetDpiY(dpiY);
}

void CQORImageEditImageProcessing::Rotate(double angle) {
    // The library turns no alpha: a 32-bit picture goes the built-in way too, which
    // refuses it, rather than being reduced to 24 bits.
    if (!owner_->IsAdvancedProcessingEnabled() || IsColorPaletteImage() || owner_->GetBitsPerPixel() == qorBpp32 ||
        TurnsMasksBuiltIn(false)) {
        owner_->GetImage().Rotate(angle);
        return;
    }
    owner_->GetColor()->ConvertToAllowedBitDepth(
        CArraySimple<qlong>(std::vector<qlong>{qorBpp1, qorBpp8Gray, qorBpp24}));
    // The built-in kernel gives the corners the turn uncovers the transparent
    // colour (an 8-bit picture the palette entry nearest it); the library's turn
    // fills them with its source's back colour, so that colour is the built-in
    // one's for the turn and is restored afterwards, also after a failure.
    COLORREF corners = owner_->GetTransparentColor();
    const int bits = owner_->GetBitsPerPixel();
    if (bits == qorBpp8 || bits == qorBpp8Gray) {
        // The library fills an 8-bit picture with the value's low byte, as an index.
        corners = static_cast<COLORREF>(owner_->GetImage().GetPalette().FindNearest(corners));
    }
    struct KeptBackColor {
        CQORImageEdit* owner;
        COLORREF value;
        ~KeptBackColor() { owner->SetBackColor(value); }
    } kept{owner_, owner_->GetBackColor()};
    owner_->SetBackColor(corners);
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    owner_->GetAdvancedImgProc()->GetTransformation()->Rotate(self.Get(), angle, 1);
}

void CQORImageEditImageProcessing::RotateKeepingDpi(double angle) { owner_->GetImage().RotateKeepingDpi(angle); }

void CQORImageEditImageProcessing::Crop(int* left, int* top, int* right, int* bottom) {
    Platform::RECT used = CropRect(Platform::RECT{*left, *top, *right, *bottom});
    *left = used.left;
    *top = used.top;
    *right = used.right;
    *bottom = used.bottom;
}

Platform::RECT CQORImageEditImageProcessing::CropRect(const Platform::RECT& rect) {
    Platform::RECT used = rect;
    owner_->GetImage().Crop(used);
    return used;
}

void CQORImageEditImageProcessing::CopyToMemory(int* left, int* top, int* right, int* bottom,
                                                Platform::HGLOBAL* memory, int* size) {
    Platform::RECT used = CopyRectToMemory(Platform::RECT{*left, *top, *right, *bottom}, memory, size);
    *left = used.left;
    *top = used.top;
    *right = used.right;
    *bottom = used.bottom;
}

Platform::RECT CQORImageEditImageProcessing::CopyRectToMemory(const Platform::RECT& rect, Platform::HGLOBAL* memory,
                                                              int* size) {
    Platform::RECT used = rect;
    CGlobalMemory block;
    int bytes = 0;
    owner_->GetImage().CopyRect(used, block, bytes);
    *memory = block.Detach();
    *size = bytes;
    return used;
}

CQORPtr<IQORImageEditSp> CQORImageEditImageProcessing::CropToImage(int left, int top, int right, int bottom) {
    return CropRectToImage(Platform::RECT{left, top, right, bottom});
}

// The part gets its pixels first and the owner's settings afterwards: attaching
// pixels resets the resolution and replaces a palette of another length, so the
// other order would lose both.
CQORPtr<IQORImageEditSp> CQORImageEditImageProcessing::CropRectToImage(const Platform::RECT& rect) {
    CQORPtr<IQORImageEditSp> image = owner_->GetImageFactory()->CreateImageEdit();
    Platform::HGLOBAL memory = nullptr;
    int size = 0;
    const Platform::RECT used = CopyRectToMemory(rect, &memory, &size);
    CGlobalHandle block(memory);
    image->AttachGlobalMemory(block.Get(), size, used.right - used.left + 1, used.bottom - used.top + 1,
                              owner_->GetBitsPerPixel());
    block.Detach();
    CQORPtr<IQORImageEditSp> self = owner_->GetImageEditSp();
    CQORImageEdit::CopyTo(0, self, image);
    // The part keeps the transparency of its pixels, cut as they are.
    CQORImageEdit::CarryTransparency(self, image, [&](IQORImageEditSp* grey) {
        return grey->GetImageProcessing()->CropRectToImage(rect);
    });
    return image;
}

void CQORImageEditImageProcessing::FlipHorizontal() {
    if (owner_->IsAdvancedProcessingEnabled() && !TurnsMasksBuiltIn(true)) {
        owner_->GetAdvancedImgProc()->GetTransformation()->MirrorHorizontal();
        return;
    }
    owner_->GetImage().FlipHorizontal();
}

void CQORImageEditImageProcessing::FlipVertical() {
    if (owner_->IsAdvancedProcessingEnabled() && !TurnsMasksBuiltIn(true)) {
        owner_->GetAdvancedImgProc()->GetTransformation()->MirrorVertical();
        return;
    }
    owner_->GetImage().FlipVertical();
}

void CQORImageEditImageProcessing::AdjustBrightnessContrast(double brightness, double contrast) {
    owner_->GetImage().AdjustBrightnessContrast(brightness, contrast);
}

void CQORImageEditImageProcessing::Invert() {
    // The library inverts indexes; a colour palette's colours are the image's to invert.
    if (owner_->IsAdvancedProcessingEnabled() && !IsColorPaletteImage()) {
        owner_->GetAdvancedImgProc()->GetLogic()->Invert();
        return;
    }
    owner_->GetImage().Invert();
}

void CQORImageEditImageProcessing::ApplyLookUpTable(const CArraySimple<unsigned char>& table) {
    if (table.GetSize() != 256) ThrowTextException("Invalid lookuptable size! 256 entries expected.");
    owner_->GetImage().ApplyLookUpTable(table.GetData());
}

void CQORImageEditImageProcessing::StretchHistogram(double low, double high) {
    owner_->GetImage().StretchHistogram(low, high);
}

void CQORImageEditImageProcessing::AutoLevels(double low, double high) { owner_->GetImage().AutoLevels(low, high); }

void CQORImageEditImageProcessing::AdaptiveThreshold(int windowWidth, int windowHeight, int offset) {
    owner_->GetImage().AdaptiveThreshold(windowWidth, windowHeight, offset);
}

}  // namespace QOR
