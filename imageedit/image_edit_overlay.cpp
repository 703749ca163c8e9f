// CQORImageEdit: another image-editing object laid over this one's image.

#include "foundation/text_exception.h"
#include "imageedit/image_edit.h"

namespace QOR {

namespace {

const char* const kDepthDiffers = "Overlay image colordepth differs from this colordepth!";

CArraySimple<qlong> DepthList(std::initializer_list<qlong> depths) {
    CArraySimple<qlong> list(static_cast<int>(depths.size()), 1);
    int i = 0;
    for (qlong d : depths) list.GetData()[i++] = d;
    return list;
}

const BYTE* PixelsOf(IQORImageEditSp* image) { return static_cast<const BYTE*>(image->GetImageMemory()); }

// The depth a picture of bits per pixel has after ConvertToAllowedBitDepth to
// 8-bit grey or 24 bits: colour layouts deeper than a byte come to 24, the rest
// (1 bit, palettes, grey levels) to 8-bit grey.
int GreyOrColourDepth(int bits) {
    return bits == qorBpp24 || bits == qorBpp24Stride || bits == qorBpp32 || bits == qorBpp48 ? qorBpp24 : qorBpp8;
}

}  // namespace

void CQORImageEdit::Overlay(IQORImageEditSp* image, int x, int y, double opacity, int mode) {
    if (image == nullptr) ThrowTextException("Invalid Parameter!");
    if (image->GetBitsPerPixel() != GetBitsPerPixel()) ThrowTextException(kDepthDiffers);
    if (GetBitsPerPixel() == qorBpp1) {
        image->GetColor()->MakeMinIsWhite();
        GetColor()->MakeMinIsWhite();
    }
    image_.OverlayRGBA(PixelsOf(image), image->GetWidth(), image->GetHeight(), x, y, opacity, mode);
}

void CQORImageEdit::OverlayMem(IQORImageEditSp* image, int x, int y, int mode) {
    if (image == nullptr) ThrowTextException("Invalid Parameter!");
    if (GetBitsPerPixel() == qorBpp1 && image->GetBitsPerPixel() == qorBpp1) {
        image->GetColor()->MakeMinIsWhite();
        GetColor()->MakeMinIsWhite();
    }
    // The kernel reads the source in this image's layout: a source of another
    // depth would be read past its end.
    if (image->GetBitsPerPixel() != GetBitsPerPixel()) ThrowTextException(kDepthDiffers);
    image_.OverlayBlackWhite(PixelsOf(image), image->GetWidth(), image->GetHeight(), x, y,
                             static_cast<COLORREF>(mode));
}

void CQORImageEdit::OverlayAlpha(IQORImageEditSp* image, int x, int y, double opacity, int integerMix,
                                 int transparentColor) {
    if (image == nullptr) ThrowTextException("Invalid Parameter!");
    // Refused before either picture is converted.
    if (GreyOrColourDepth(image->GetBitsPerPixel()) != GreyOrColourDepth(GetBitsPerPixel()))
        ThrowTextException(kDepthDiffers);
    const CArraySimple<qlong> greyOrColour = DepthList({qorBpp8Gray, qorBpp24});
    GetColor()->ConvertToAllowedBitDepth(greyOrColour);
    image->GetColor()->ConvertToAllowedBitDepth(greyOrColour);
    if (image->GetBitsPerPixel() != GetBitsPerPixel()) ThrowTextException(kDepthDiffers);
    image_.OverlayImage(PixelsOf(image), image->GetWidth(), image->GetHeight(), x, y, opacity, integerMix,
                        static_cast<COLORREF>(transparentColor));
}

void CQORImageEdit::OverlayWithMask(IQORImageEditSp* image, IQORImageEditSp* mask, int x, int y) {
    if (image == nullptr || mask == nullptr) ThrowTextException("Invalid Parameter!");
    if (image->GetBitsPerPixel() != GetBitsPerPixel()) ThrowTextException(kDepthDiffers);
    if (image->GetBitsPerPixel() != qorBpp24 && image->GetBitsPerPixel() != qorBpp8)
        ThrowTextException("Requires 8bit grayscale or 24bpp Overlay Image! Please convert it to 24bpp format.");
    if (mask->GetWidth() != image->GetWidth() || mask->GetHeight() != image->GetHeight())
        ThrowTextException("Mask Image and Overlay Image must have the same size!");
    if (mask->GetBitsPerPixel() != qorBpp8) ThrowTextException("Mask Image must be 8bit!");
    image_.OverlayGray(PixelsOf(image), image->GetWidth(), image->GetHeight(), PixelsOf(mask), x, y);
}

}  // namespace QOR
