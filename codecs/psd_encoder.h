#pragma once
// CPSDEncoder: a CQORImg of 1, 8 or 24 bits per pixel as a single-image Photoshop
// document (format 10): version 1, no layers, raw image data. 1 bit: bitmap mode
// (1 bits black; a save gives it black and white only, a picture of two other
// colours going to 8 bits, indexed, TwoColoursAreBlackAndWhite); 8 bits: grayscale under the grey ramp palette, indexed under any
// other (the palette as colour mode data); 24 bits: RGB, one channel after the
// other. The only image resource is the ICC profile the pixels are in (resource
// 1039; ProfileToSave, codecs/srgb_conversion.h): an RGB profile on RGB and indexed
// documents, a grey one on grayscale documents, none in bitmap mode; one left out
// is named in a warning on the image. A mask of one byte a pixel (HasAlphaMask)
// beside grey levels or RGB is one more channel, the document's alpha, and the
// colours are then stored blended over white as the format defines
// (codecs/psd_white_matte.h). Errors: code 16 another depth (after the first 12
// bytes were written), 19 no pixels.

#include "codecs/pic_codec.h"

namespace QOR {

class CPSDEncoder : public CPicEncoder {
public:
    void EncodeImage(CDataSource& target, int* written) override;
};

}  // namespace QOR
