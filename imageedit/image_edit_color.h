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

class CQORImageEdit;

class IQORImageEditColorCpp {
public:
    // 1, 8, 24 or 32 bits (ditherMode and quantizer matter only when colours are
    // reduced).
    virtual void ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) = 0;  // 0
    // Tone operations whose kernels the image does not have yet.
    virtual void ReservedConvertToBlackWhite() {}                                       // 1
    virtual void ReservedReplaceColor() {}                                              // 2
    // A 24-bit image becomes grey and stays 24-bit.
    virtual void ConvertToGrayscale() = 0;                                              // 3
    // 1-, 8- and 24-bit images become 8-bit grey levels under the grey ramp.
    virtual void ConvertToGray8() = 0;                                                  // 4
    virtual void ReservedAdjustHSV() {}                                                 // 5
    virtual void ReservedApplyMultitone() {}                                            // 6
    virtual void ReservedSmoothBlackWhite() {}                                          // 7
    // Only 1-bit images change: the bits are inverted and the palette becomes
    // black, white (MakeMinIsBlack) or white, black where it was the other way.
    virtual void MakeMinIsBlack() = 0;                                                  // 8
    virtual void MakeMinIsWhite() = 0;                                                  // 9
    // Converts to one of the depth codes in the array (9 stands for 8-bit grey).
    virtual void ConvertToAllowedBitDepth(const CArraySimple<qlong>& allowed) = 0;      // 10

protected:
    ~IQORImageEditColorCpp() = default;
};

class CQORImageEditColor : public IQORImageEditColorCpp {
public:
    explicit CQORImageEditColor(CQORImageEdit* owner) : owner_(owner) {}
    CQORImageEditColor(const CQORImageEditColor&) = delete;
    CQORImageEditColor& operator=(const CQORImageEditColor&) = delete;

    void ConvertBitDepth(int bitsPerPixel, int ditherMode, int quantizer) override;
    void ConvertToGrayscale() override;
    void ConvertToGray8() override;
    void MakeMinIsBlack() override;
    void MakeMinIsWhite() override;
    void ConvertToAllowedBitDepth(const CArraySimple<qlong>& allowed) override;

private:
    CQORImageEdit* owner_;
};

}  // namespace QOR
