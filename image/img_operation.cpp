// The steps that the one-call pixel operations of CQORImg share: turning a kernel's
// result into an exception, new pixel blocks, the value runner of new blocks, and
// a 24-bit view of any layout.

#include <cstring>

#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"

namespace QOR {

void CQORImg::CheckKernelResult(const CImgUtil& util, int result, const char* message) {
    // A cancelled kernel returns 1; its partial result must not reach the image.
    if (result == 0 || util.IsCanceled())
        ThrowTextExceptionFormat("%s%s", message, util.GetErrorText().GetText());
}

void CQORImg::AllocPixelBlock(CGlobalMemory& block, int width, int height, int bits, const char* message) {
    int size = ComputeImageSize(width, height, bits);
    if (size < 0) ThrowTextExceptionFormat("%sInvalid Size!", message);
    block.Alloc(Platform::GPTR, size);
}

void CQORImg::ReplaceValues(CGlobalMemory& block, int width, int height, int bits) {
    // The old values are still the picture's: the guard reads them.
    CValuesChange values(*this);
    ReplacePixels(block, width, height, bits);
    values.Done();
}

const BYTE* CQORImg::GetGreyLevels(CImgUtil& util, CGlobalMemory& temporary, const char* message) {
    const BYTE* pixels = GetImageMemory();
    if (bitsPerPixel_ != qorBpp8 || palette_.IsGrayRamp()) return pixels;
    temporary.Alloc(Platform::GMEM_FIXED, imageSize_);
    BYTE* grey = static_cast<BYTE*>(temporary.GetData());
    memcpy(grey, pixels, static_cast<size_t>(imageSize_));
    const CImgPalette entries = PaletteOf256();
    CheckKernelResult(util, util.ToGray8From8(grey, width_, height_, entries.GetCount(), entries.GetEntries()),
                      message);
    return grey;
}

CImgPalette CQORImg::PaletteOf256() const {
    // Entries past a shorter palette are black, as the 24-bit conversion shows them.
    CImgPalette entries;
    entries.SetCount(256);
    if (entries.GetEntries() == nullptr) ThrowTextException("Out of memory!");
    entries.CopyEntries(palette_.GetEntries(), palette_.GetCount());
    return entries;
}

const BYTE* CQORImg::GetRgbPixels(CImgUtil& util, CGlobalMemory& temporary, const char* message) {
    const BYTE* pixels = GetImageMemory();
    if (bitsPerPixel_ == qorBpp24) return pixels;
    BYTE* rgb = nullptr;
    int result;
    switch (bitsPerPixel_) {
        case qorBpp1:
            result = util.Convert1To24(&rgb, pixels, palette_.GetCount(), palette_.GetEntries(), width_, height_);
            break;
        case qorBpp8:
            result = util.Convert8To24(pixels, &rgb, width_, height_, palette_.GetCount(), palette_.GetEntries());
            break;
        case qorBpp8Gray: {
            // Grey levels whatever the palette says.
            CImgPalette ramp;
            ramp.SetGrayRamp();
            result = util.Convert8To24(pixels, &rgb, width_, height_, ramp.GetCount(), ramp.GetEntries());
            break;
        }
        case qorBpp16:
            if (palette_.IsGray16()) {
                // The standard table holds the values themselves: grey levels,
                // shown by their high byte as the 48-bit samples are.
                CImgPalette levels;
                levels.SetCount(65536);
                RGBQUAD* entries = levels.GetEntries();
                if (entries == nullptr) ThrowTextException(message);
                for (int i = 0; i < 65536; ++i) {
                    const BYTE level = static_cast<BYTE>(i >> 8);
                    entries[i] = RGBQUAD{level, level, level, 0};
                }
                result = util.Convert16To24(pixels, &rgb, width_, height_, levels.GetCount(), entries);
            } else {
                result = util.Convert16To24(pixels, &rgb, width_, height_, palette_.GetCount(), palette_.GetEntries());
            }
            break;
        case qorBpp24Stride: result = util.Convert24StrideTo24(pixels, widthBytes_, &rgb, width_, height_); break;
        case qorBpp32:
            AllocPixelBlock(temporary, width_, height_, qorBpp24, message);
            CheckKernelResult(util, util.Convert32To24(pixels, width_, height_, static_cast<BYTE*>(temporary.GetData())),
                              message);
            return static_cast<const BYTE*>(temporary.GetData());
        case qorBpp48: result = util.Convert48To24(pixels, &rgb, width_, height_); break;
        default: ThrowTextException("Error");
    }
    temporary.Attach(rgb);
    CheckKernelResult(util, result, message);
    return rgb;
}

}  // namespace QOR
