// CQORImg::ConvertBitDepth: every layout to 1, 8, 24 or 32 bits per pixel.

#include <optional>

#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR {

namespace {

const char* const kConvertError = "Error converting Image! ";

}  // namespace

void CQORImg::ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) {
    if (!IsValid()) return;
    if (bitsPerPixel != qorBpp1 && bitsPerPixel != qorBpp8 && bitsPerPixel != qorBpp24 && bitsPerPixel != qorBpp32)
        ThrowTextException("Invalid destination Bitdepth");
    if (bitsPerPixel == bitsPerPixel_) return;
    CImgChangeSnapshot snapshot(*this);
    if (bitsPerPixel_ == qorBpp8Gray && bitsPerPixel == qorBpp8) {
        // Grey levels are palette indexes of the grey ramp: nothing to quantise.
        // The snapshot rebuilds the rows for the new layout code.
        palette_.SetGrayRamp();
        bitsPerPixel_ = qorBpp8;
        InvalidateCaches();
        return;
    }
    // Palette transparency (PALETTEALPHA, TRANSPARENTCOLOR<frame>) describes the
    // indexes; a conversion that does not keep them (every one but 1 -> 8) changes
    // values, so the one guard of such calls carries it to the new picture as the
    // mask. A 32-bit picture's alpha (FourthByteIsAlpha) becomes the mask in the
    // same way, since no other depth has a place for it. A failed conversion
    // leaves the pixels as they were; so goes the mask made here.
    const bool keepsIndexes = bitsPerPixel_ == qorBpp1 && bitsPerPixel == qorBpp8;
    std::optional<CValuesChange> values;
    if (!keepsIndexes) values.emplace(*this);
    CMaskMadeFor made(*this, MaskFourthBytes(*this));
    ConvertPixels(bitsPerPixel, ditherMode, quantizer);
    made.Keep();
    if (values) values->Done();
    // The rows are already rebuilt; the snapshot only announces the change.
    snapshot.Capture();
}

void CQORImg::ConvertPixels(int bitsPerPixel, int ditherMode, int quantizer) {
    CImgUtil& util = *GetImgUtil();
    CGlobalMemory block;
    CImgPalette palette;
    bool newPalette = false;
    if (bitsPerPixel == qorBpp1 || bitsPerPixel == qorBpp8) {
        BYTE* indexes = nullptr;
        RGBQUAD* entries = nullptr;
        int result;
        if (bitsPerPixel_ == qorBpp1) {
            // 1 -> 8 keeps the indexes 0 and 1 and their two colours.
            result = util.Convert1To8(GetImageMemory(), &indexes, palette_.GetCount(), palette_.GetEntries(), width_,
                                      height_, &entries);
        } else {
            CGlobalMemory rgb;
            const BYTE* pixels = GetRgbPixels(util, rgb, kConvertError);
            int count = 0;
            result = bitsPerPixel == qorBpp1
                         ? util.Convert24To1(pixels, &indexes, width_, height_, &count, &entries, ditherMode)
                         : util.Convert24To8(pixels, &indexes, width_, height_, &count, &entries, ditherMode,
                                             quantizer);
        }
        block.Attach(indexes);
        if (entries != nullptr) palette.AttachEntries(entries, 256);
        CheckKernelResult(util, result, kConvertError);
        newPalette = true;
    } else if (bitsPerPixel == qorBpp24) {
        // The source is not 24-bit, so its 24-bit view is a new block: the result.
        GetRgbPixels(util, block, kConvertError);
    } else {
        CGlobalMemory rgb;
        const BYTE* pixels = GetRgbPixels(util, rgb, kConvertError);
        AllocPixelBlock(block, width_, height_, qorBpp32, kConvertError);
        BYTE* rgba = static_cast<BYTE*>(block.GetData());
        int result = HasMask() ? util.Convert24To32WithMask(pixels, GetMask(), width_, height_, rgba)
                               : util.Convert24To32(pixels, width_, height_, 0, rgba);
        CheckKernelResult(util, result, kConvertError);
    }
    ReplacePixels(block, width_, height_, bitsPerPixel);
    if (newPalette) palette_.Swap(palette);
    InvalidateCaches();
}

}  // namespace QOR
