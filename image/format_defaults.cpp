// The save defaults of each format: the depths it holds and the settings it is
// written with while ApplyFormatDefaults is on.

#include <algorithm>
#include <vector>

#include "foundation/text_exception.h"
#include "image/img_transparency.h"
#include "image/qor_img.h"
#include "image/save_contents.h"
#include "image/tiff_compression.h"

namespace QOR {

namespace {

// TIFF compression schemes the defaults choose between.
constexpr int kTiffCcittGroup3 = 3;
constexpr int kTiffCcittGroup4 = 4;
constexpr int kTiffLzw = kTiffCompressionLzw;
constexpr int kTiffOldJpeg = 6;
constexpr int kTiffJpeg = 7;
constexpr int kTiffPackBits = 32773;

// PdfSubformat values with a rule of their own.
constexpr int kPdfJpeg = 4;
constexpr int kPdfTiff = 5;

using Depths = CSet<qorBitsPerPixel>;

bool Allows(const Depths& allowed, qorBitsPerPixel bits) { return allowed.Contains(bits) != 0; }

}  // namespace

void CQORImg::ConvertToAllowedBitDepth(const Depths& allowed) {
    if ((bitsPerPixel_ == qorBpp16 || bitsPerPixel_ == qorBpp48) && Allows(allowed, bitsPerPixel_)) return;
    // Every picture reaches one of these; a set without any is refused before the
    // picture changes.
    if (!Allows(allowed, qorBpp1) && !Allows(allowed, qorBpp8) && !Allows(allowed, qorBpp8Gray) &&
        !Allows(allowed, qorBpp24) && !Allows(allowed, qorBpp32))
        ThrowTextException("Can't convert to required bitdepth!");
    // Layouts no format holds as they are, and deeper pictures than the format
    // holds, come down to 8 or 24 bits first: 16-bit grey to 8-bit grey, 48 and 32
    // bits and rows of an explicit stride to 24, 8-bit grey levels to the grey ramp.
    if (bitsPerPixel_ == qorBpp16) ConvertToGray8();
    if (bitsPerPixel_ == qorBpp8Gray) ConvertBitDepth(qorBpp8, 0, 1);
    if (bitsPerPixel_ == qorBpp48 || bitsPerPixel_ == qorBpp24Stride) ConvertBitDepth(qorBpp24, 2, 1);
    if (bitsPerPixel_ == qorBpp32) {
        // A fourth byte that is no alpha (FourthByteIsAlpha) is not kept as one.
        if (Allows(allowed, qorBpp32) && FourthByteIsAlpha(*this)) return;
        ConvertBitDepth(qorBpp24, 2, 1);
    }
    switch (bitsPerPixel_) {
        case qorBpp1:
            if (Allows(allowed, qorBpp1)) return;
            if (Allows(allowed, qorBpp8)) return ConvertBitDepth(qorBpp8, 0, 1);
            if (Allows(allowed, qorBpp8Gray)) return ConvertToGray8();
            if (Allows(allowed, qorBpp24)) return ConvertBitDepth(qorBpp24, 0, 1);
            if (Allows(allowed, qorBpp32)) return ConvertBitDepth(qorBpp32, 0, 1);
            break;
        case qorBpp8:
            if (Allows(allowed, qorBpp8)) return;
            if (Allows(allowed, qorBpp8Gray)) {
                if (!GetPalette().IsGrayRamp()) ConvertToGray8();
                return;
            }
            if (Allows(allowed, qorBpp24)) return ConvertBitDepth(qorBpp24, 2, 1);
            if (Allows(allowed, qorBpp1)) return ConvertBitDepth(qorBpp1, 2, 1);
            if (Allows(allowed, qorBpp32)) return ConvertBitDepth(qorBpp32, 2, 1);
            break;
        case qorBpp24:
            if (Allows(allowed, qorBpp24)) return;
            if (Allows(allowed, qorBpp8)) return ConvertBitDepth(qorBpp8, 2, 1);
            if (Allows(allowed, qorBpp8Gray)) return ConvertToGray8();
            if (Allows(allowed, qorBpp1)) return ConvertBitDepth(qorBpp1, 2, 1);
            if (Allows(allowed, qorBpp32)) return ConvertBitDepth(qorBpp32, 2, 1);
            break;
        default: break;
    }
    ThrowTextException("Can't convert to required bitdepth!");
}

void CQORImg::MakeMinIsBlack() {
    if (!IsValid() || bitsPerPixel_ != qorBpp1 || !palette_.IsMinIsWhite()) return;
    InvertOneBitPixels();
    palette_.SetBlackWhite();
    ExchangeOneBitTransparency();
    NotifyImageChanged();
}

void CQORImg::MakeMinIsWhite() {
    if (!IsValid() || bitsPerPixel_ != qorBpp1 || palette_.IsMinIsWhite()) return;
    InvertOneBitPixels();
    palette_.SetWhiteBlack();
    ExchangeOneBitTransparency();
    NotifyImageChanged();
}

// The two entries exchanged their places, and so does their transparency: each
// pixel shows what it showed.
void CQORImg::ExchangeOneBitTransparency() {
    static constexpr int kExchanged[2] = {1, 0};
    RenumberPaletteTransparency(*this, kExchanged, 2);
}

void CQORImg::ConvertForGrayOrColour() {
    // Grey stays grey (one component); a palette picture of colours (8 bits, or 1
    // bit of two colours that are not greys) goes to 24 bits instead of the grey
    // it would otherwise become.
    const CImgPalette& palette = GetPalette();
    bool colours = bitsPerPixel_ == qorBpp8 && !palette.IsGrayRamp();
    if (bitsPerPixel_ == qorBpp1 && palette.GetEntries() != nullptr) {
        for (int i = 0; i < std::min(palette.GetCount(), 2); ++i) {
            const RGBQUAD& e = palette.GetEntries()[i];
            colours = colours || e.rgbRed != e.rgbGreen || e.rgbRed != e.rgbBlue;
        }
    }
    if (colours) {
        ConvertToAllowedBitDepth({qorBpp24});
    } else {
        ConvertToAllowedBitDepth({qorBpp8Gray, qorBpp24});
    }
}

void CQORImg::InvertOneBitPixels() {
    BYTE* pixels = GetImageMemory();
    if (pixels == nullptr) return;
    // Every byte of every row, padding bits included.
    for (int i = 0; i < imageSize_; ++i) pixels[i] = static_cast<BYTE>(~pixels[i]);
    InvalidateCaches();
}

void CQORImg::ApplyFormatDefaults(qorImgFormat format) {
    const int jbig2Dll = GetImportExportFilterDlls().GetJbig2DllId();
    const int jpeg2000Dll = GetImportExportFilterDlls().GetJpeg2000DllId();
    switch (format) {
        case qorImgFormatBmp:
            ConvertToAllowedBitDepth({qorBpp1, qorBpp8, qorBpp24});
            SetBmpRleCompression(1);
            return;
        case qorImgFormatPcx:
        case qorImgFormatDcx: ConvertToAllowedBitDepth({qorBpp8, qorBpp24}); return;
        case qorImgFormatJpeg: {
            bool gray = IsGray8() != 0 || bitsPerPixel_ == qorBpp16;
            if (gray) {
                ConvertToAllowedBitDepth({qorBpp8Gray, qorBpp24});
            } else {
                ConvertToAllowedBitDepth({qorBpp24});
            }
            SetJpegProgressive(0);
            SetJpegQuality(75);
            SetJpegGrayscale(gray ? 1 : 0);
            return;
        }
        case qorImgFormatTiff: ApplyTiffDefaults(); return;
        case qorImgFormatPng: {
            ConvertToAllowedBitDepth({qorBpp1, qorBpp8, qorBpp16, qorBpp24, qorBpp32, qorBpp48});
            const bool fullMask = HasMask() != 0;
            if (bitsPerPixel_ == qorBpp1 || bitsPerPixel_ == qorBpp8) {
                SetPngColorType(3);
            } else if (bitsPerPixel_ == qorBpp24 || bitsPerPixel_ == qorBpp48) {
                SetPngColorType(fullMask ? 6 : 2);
            } else if (bitsPerPixel_ == qorBpp16) {
                SetPngColorType(fullMask ? 4 : 0);
            } else {
                SetPngColorType(6);
            }
            SetPngInterlace(0);
            return;
        }
        case qorImgFormatTga: ConvertToAllowedBitDepth({qorBpp8, qorBpp24}); return;
        case qorImgFormatPsd: ConvertToAllowedBitDepth({qorBpp1, qorBpp8, qorBpp24}); return;
        case qorImgFormatPdf: ApplyPdfDefaults(jbig2Dll, jpeg2000Dll); return;
        default: break;
    }
    // The filter libraries' ids come after the formats up to PDF and before the
    // rest; one library with both settings takes the JBIG2 rule.
    if (jbig2Dll != -1 && format == jbig2Dll) {
        ConvertToAllowedBitDepth({qorBpp1});
        MakeMinIsBlack();
        return;
    }
    if (jpeg2000Dll != -1 && format == jpeg2000Dll) {
        ConvertForGrayOrColour();
        return;
    }
    switch (format) {
        case qorImgFormatPbm:
            ConvertToAllowedBitDepth({qorBpp1});
            SetPnmBinary(1);
            return;
        case qorImgFormatPgm:
            ConvertToAllowedBitDepth({qorBpp8Gray});
            SetPnmBinary(1);
            return;
        case qorImgFormatPpm:
            ConvertToAllowedBitDepth({qorBpp24});
            SetPnmBinary(1);
            return;
        case qorImgFormatGif:
            ConvertToAllowedBitDepth({qorBpp1, qorBpp8});
            SetGifEncodingMethod(1);
            GetGifComments().clear();
            SetGifTransparentIndex(-1);
            SetGifDelay(100);
            SetGifDisposal(0);
            SetGifLeft(0);
            SetGifTop(0);
            SetGifLoopCount(1);
            SetGifLocalColorTables(1);
            return;
        case qorImgFormatWbmp: ConvertToAllowedBitDepth({qorBpp1}); return;
        default: return;
    }
}

// For 1 bit: a compression that is not LZW or Deflate (either code) becomes CCITT
// group 4.
void CQORImg::ApplyOneBitFaxDefaults(bool keepDeflate) {
    int compression = GetTiffCompression();
    if (compression == kTiffLzw || (keepDeflate && IsTiffDeflate(compression))) return;
    SetTiffCompression(kTiffCcittGroup4);
    SetTiffFaxMode(1);
    SetTiffGroup4Options(0);
}

bool CQORImg::HasTransparency() const {
    std::vector<BYTE> alpha;
    return AlphaPlaneOf(*this, alpha);
}

void CQORImg::ApplyTiffDefaults() {
    ConvertToAllowedBitDepth({qorBpp1, qorBpp8, qorBpp16, qorBpp24, qorBpp48});
    int compression = GetTiffCompression();
    if (bitsPerPixel_ == qorBpp16 || bitsPerPixel_ == qorBpp48) {
        // 16-bit samples stay: LZW and Deflate too, the rest becomes PackBits.
        if (compression != kTiffLzw && !IsTiffDeflate(compression)) SetTiffCompression(kTiffPackBits);
    } else if (bitsPerPixel_ == qorBpp24) {
        // LZW of a 24-bit picture means a palette picture here: lossy, but as intended.
        if (compression == kTiffLzw) {
            ConvertToAllowedBitDepth({qorBpp8});
        } else if (!IsTiffDeflate(compression) && compression != kTiffJpeg && compression != kTiffOldJpeg) {
            SetTiffCompression(kTiffPackBits);
        }
    } else if (bitsPerPixel_ == qorBpp8 || HasTransparency() ||
               (palette_.GetCount() >= 2 && !TwoColoursAreBlackAndWhite(*this))) {
        // CCITT has no place for alpha nor for colours other than black and white:
        // a 1-bit picture with transparency, or of two other colours, is written
        // as the 8-bit one is, so that its save keeps them (as a palette).
        if (compression != kTiffLzw && !IsTiffDeflate(compression)) SetTiffCompression(kTiffPackBits);
    } else {
        ApplyOneBitFaxDefaults(true);
    }
}

// The PDF writer codes every depth (from a copy where its coding needs one), so
// the defaults change settings only, never the picture.
void CQORImg::ApplyPdfDefaults(int jbig2Dll, int jpeg2000Dll) {
    const int subformat = GetPdfSubformat();
    if (subformat == kPdfTiff) {
        if (bitsPerPixel_ == qorBpp1) {
            // CCITT group 4 unless LZW or Deflate is set.
            ApplyOneBitFaxDefaults(true);
            return;
        }
        // LZW, Deflate and JPEG as set (24 bits stay 24 bits); everything else
        // (none, CCITT, a value the TIFF reader kept) becomes PackBits.
        const int compression = GetTiffCompression();
        if (compression != kTiffLzw && !IsTiffDeflate(compression) && compression != kTiffJpeg) {
            SetTiffCompression(kTiffPackBits);
        }
        return;
    }
    if (subformat == kPdfJpeg) return;
    if (jbig2Dll != -1 && subformat == jbig2Dll) return;
    if (jpeg2000Dll != -1 && subformat == jpeg2000Dll) return;
    ThrowTextException("Invalid PDF subformat. Supported values are JPEG, TIFF, JBIG2, JPEG2000!");
}

}  // namespace QOR
