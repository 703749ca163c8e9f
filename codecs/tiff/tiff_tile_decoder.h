#pragma once
// CTIFFTileDecoder: loads only a rectangle of one TIFF directory, the image's
// TiffRegion (left, top, right, bottom inclusive). The image made holds the
// rectangle alone; its pixel (0, 0) is the directory's pixel (left, top), and the
// parts of the rectangle outside the directory (on any side) stay zero.
//
// One-sample directories of 1 to 8 bits in strips are read as by CTIFFDecoder's
// scanline path; three 8-bit RGB samples per pixel (three 16-bit samples into a
// 48-bit image, one 16-bit grey sample into a 16-bit image, while HdrEnabled is
// set) are read by scanlines, and rows below the rectangle are never read. JPEG's
// YCbCr comes as RGB from libtiff. No old-style JPEG and no colour management.
// Other layouts fail: other colour spaces (CIE L*a*b*, unsubsampled YCbCr, ...)
// with code 13 "Unsupported photometric interpretation for a TIFF region!", four
// samples with code 13 "Scanline size mismatch!", tiles with code 13 "Error
// reading scanline!" (libtiff reads tiles by scanline only in strips). Other errors
// as CTIFFDecoder.

#include "codecs/tiff/tiff_decoder_base.h"

namespace QOR {

class CTIFFTileDecoder : public CTIFFDecoderBase {
public:
    void DecodeImage(CDataSource& source, int* depth) override;
    virtual void DecodeTiff(CDataSource& source, int* depth, CTIFFHandle& handle);

    void DecodeRGB(CTIFFHandle& handle, CDataSource& source, int* depth);
    // Reads the rows of the rectangle with sampleBytes bytes per pixel (2, 3 or 6).
    void DecodeRegionRows(CTIFFHandle& handle, CDataSource& source, uint32_t width, uint32_t height, int sampleBytes);
    // 1 when top <= row <= bottom.
    int IsRowInRegion(int64_t row) const;

private:
    RECT Region() const { return GetImage()->GetTiffRegion(); }
};

}  // namespace QOR
