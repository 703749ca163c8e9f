#pragma once
// The portable map encoders: CPPMEncoder (format 14, 24-bit images), CPGMEncoder
// (format 13, 8-bit images, the index values whatever the palette) and CPBMEncoder
// (format 12, 1-bit images). The image's PnmBinary setting chooses the form:
// non-zero binary (P6, P5, P4), 0 plain text (P3, P2, P1). The maximum value is
// always 255. A bit map is written with its darker palette colour as 1 (black):
// the bits are inverted unless palette entry 0 is the brighter one. A save gives
// it black and white, each entry by its brightness (TwoColoursAreBlackAndWhite).
//
// Errors: code 0 "PPM export requires 24bpp RGB image!" (PGM, PBM alike) for
// another depth, before anything is written; the data source's code 30 when a
// write fails.

#include "codecs/pic_codec.h"

namespace QOR {

class CPortableMapEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;

protected:
    enum Kind { kPixelMap, kGrayMap, kBitMap };
    explicit CPortableMapEncoder(Kind kind) : kind_(kind) {}

private:
    void WriteTextSamples(CDataSource& target);
    void WriteTextBits(CDataSource& target);

    Kind kind_;
};

class CPPMEncoder : public CPortableMapEncoder {
public:
    CPPMEncoder() : CPortableMapEncoder(kPixelMap) {}
};

class CPGMEncoder : public CPortableMapEncoder {
public:
    CPGMEncoder() : CPortableMapEncoder(kGrayMap) {}
};

class CPBMEncoder : public CPortableMapEncoder {
public:
    CPBMEncoder() : CPortableMapEncoder(kBitMap) {}
};

}  // namespace QOR
