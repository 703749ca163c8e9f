#pragma once
// CTGADecoder: Truevision TGA files (format 7) into a CQORImg.
//
// Colour-mapped (1, 9), true-colour (2, 10) and black-and-white (3, 11) images,
// uncompressed or run-length coded, in all four origins (descriptor bit 5: the
// first row is the top one; bit 4: rows run right to left). Pixel depths up to 8
// give 8-bit images (grey ramp for types 3 and 11, else the colour map); 15 and
// 24 give 24-bit images; 16 and 32 give 24-bit images with the alpha in the mask
// (16 bits: 255 where the attribute bit is set; grey types: a grey byte, then an
// alpha byte); attribute bits in the descriptor declare that alpha, which is then
// kept as it is, all zeros included, while in a file without them alpha 0
// everywhere is read as opaque (image/img_transparency.h). 5-bit channels widen to full
// scale (platform/bit_field.h). Run-length packets may run on into the next row, as TGA allows;
// nothing is written past the last row. Colour-map entries beyond index 255 are
// read and dropped.
//
// TGA has no magic number: the probe accepts any header whose image type is one
// of the six, whose colour map type is 0 or 1 and whose pixel depth is 1 to 32. Errors: code 2 unsupported
// depth (1 bit included) or image type, 10 image or mask not created, 11 data ends
// early (also before anything is allocated, for a picture larger than the data
// present can describe).

#include <cstdint>

#include "codecs/pic_codec.h"

namespace QOR {

class CTGADecoder : public CPicDecoder {
public:
    // With info: width, height, the file's pixel depth (15, 16, 32 included) and
    // the screen resolution. 0 for a header that is no TGA header.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Writes the depth produced (8 or 24) through param.
    void DecodeImage(CDataSource& source, int* param) override;

    // The 18-byte header, little-endian.
    struct Header {
        int idLength = 0;
        int colorMapType = 0;
        int imageType = 0;
        int colorMapFirst = 0;
        int colorMapLength = 0;
        int colorMapEntryBits = 0;
        int originX = 0;
        int originY = 0;
        int width = 0;
        int height = 0;
        int pixelDepth = 0;
        int descriptor = 0;
    };

private:
    // Reads the header, skips the image ID and sets the header properties.
    void ReadTgaHeader(CDataSource& source, Header& header);
    void ReadColorMap(CDataSource& source, const Header& header);
    void ReadRows(CDataSource& source, const Header& header, bool rle);
};

}  // namespace QOR
