#pragma once
// CPNGEncoder: writes the bound image as a PNG file (format 6) through libpng.
//
// The image's PngColorType is the colour type written and PngInterlace the
// interlace method (0 none, 1 Adam7). The colour type must fit the image: 1-bit
// images take 0 (grey) or 3 (palette), 8-bit images 0, 3 or 4 (grey with the mask
// as alpha), 24-bit images 2 or 6 (the mask as alpha), 32-bit images 6; 16-bit
// grey and 48-bit images are written with 16 bits per sample, as 0 or 4 and as 2
// or 6 (the mask widened to 16 bits); anything
// else is refused with code 23 before anything is written, as is a type with alpha
// over an image without a mask of width x height bytes. The file carries PLTE (the
// image's palette, 2 entries for 1-bit images), tIME (the time of writing), pHYs
// (the image's resolution in pixels per metre) and iCCP (ProfileToSave,
// codecs/srgb_conversion.h). Type 3 over an 8-bit grey ramp palette with a grey
// profile is written as type 0, the same bytes, so that the profile is kept. The
// profile is written as it is, without libpng's sRGB check (the sRGB profile most
// cameras embed is one libpng calls incorrect); one that is not whole, of another
// colour model than the samples, or that libpng refuses is left out with a
// warning on the image (WarnProfileLeftOut) and the pixels are saved.
//
// Errors (with the "Encoder error: " prefix, except where noted): libpng's own code
// 24 with its message, a failed write among them ("Write error"); "Error creating
// PNG file!" (no prefix, code 0) when libpng's structures cannot be made.

#include "codecs/pic_codec.h"

namespace QOR {

class CPngWriteStruct;

class CPNGEncoder : public CPicEncoder {
public:
    void EncodeImage(CDataSource& target, int* written) override;

    // Writes a PNG with image's header chunks and data (length bytes, a
    // zlib stream of rows that each begin with a PNG filter byte) as the one IDAT
    // chunk. predictor 10 to 15 (the PNG predictors of PDF) chooses the filter set
    // announced; any other value raises "Invalid PNG predictor value %d!" (code 0)
    // after the header chunks were written. *written receives the target's size.
    void WriteIdatFile(CQORImg* image, CDataSource& target, const void* data, int length, int predictor,
                       int* written);

private:
    // IHDR, PLTE, tIME and pHYs from image and its settings, written.
    static void WriteHeader(CPngWriteStruct& png, CQORImg& image);
};

}  // namespace QOR
