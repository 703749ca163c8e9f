#pragma once
// The Color aspect of an image-editing object: bit-depth, grey and min-is-black
// conversions of the owner's image. A plain interface (no reference count) that
// lives inside its owner; the pointer GetColor hands out is valid as long as the
// owner.
//
// Operations with a second implementation in the advanced processing library take
// it only while the owner's availability flag is set; otherwise the image's own
// operation runs. Failures are the image's CTextException, passed on unchanged.

#include "foundation/array_simple.h"
#include "platform/types.h"

namespace QOR {

class IQORImageEditColorCpp {
public:
    // 1, 8, 24 or 32 bits (ditherMode and quantizer matter only when colours are
    // reduced).
    virtual void ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) = 0;  // 0
    // 8-bit grey levels: every value but 255 becomes 0; a palette of colours: every
    // entry but pure white black; 24-bit: every pixel but pure white black.
    virtual void ConvertToBlackWhite() = 0;                                             // 1
    // 24-bit: pixels matching colour within tolerance (squared RGB distance) get
    // newColour, with replaceOthers every other pixel otherColour.
    virtual void ReplaceColor(COLORREF colour, COLORREF newColour, int tolerance, int replaceOthers,
                              COLORREF otherColour) = 0;                                // 2
    // A 24-bit image becomes grey and stays 24-bit.
    virtual void ConvertToGrayscale() = 0;                                              // 3
    // 1-, 8- and 24-bit images become 8-bit grey levels under the grey ramp.
    virtual void ConvertToGray8() = 0;                                                  // 4
    // 24-bit: hue offset in degrees, saturation and value offsets in percent.
    virtual void AdjustHSV(int hue, int saturation, int value) = 0;                     // 5
    // 24-bit: up to four inks, each a 256-entry density curve over the luminance
    // and a colour; the inks end at the first empty curve.
    virtual void ApplyMultitone(const CArraySimple<qlong>& curve1, COLORREF colour1,
                                const CArraySimple<qlong>& curve2, COLORREF colour2,
                                const CArraySimple<qlong>& curve3, COLORREF colour3,
                                const CArraySimple<qlong>& curve4, COLORREF colour4) = 0;  // 6
    // 1-bit images become 8-bit grey, smoothed by the weighted 3x3 filter.
    virtual void SmoothBlackWhite() = 0;                                                // 7
    // Only 1-bit images change: the bits are inverted and the palette becomes
    // black, white (MakeMinIsBlack) or white, black where it was the other way; a
    // transparent entry's transparency goes with it, so each pixel shows what it
    // showed.
    virtual void MakeMinIsBlack() = 0;                                                  // 8
    virtual void MakeMinIsWhite() = 0;                                                  // 9
    // Converts to one of the depth codes in the array (9 stands for 8-bit grey).
    virtual void ConvertToAllowedBitDepth(const CArraySimple<qlong>& allowed) = 0;      // 10

protected:
    ~IQORImageEditColorCpp() = default;
};

}  // namespace QOR
