#pragma once
// CWBMPEncoder: 1-bit images as wireless bitmaps of type 0 (format 16). Width and
// height are written as multi-byte integers (one byte each up to 127). The file's
// bit 1 is white: the rows are inverted when the image's palette entry 0 is the
// brighter one (a save gives it black and white, each entry by its brightness:
// TwoColoursAreBlackAndWhite). Row bytes are written whole, their bits past the last pixel as
// the image holds them.
//
// Errors: code 0 "Encoding WBMP: Illegal bpp value. Requires 1bit image to
// export!" for another depth, before anything is written; the data source's
// code 30 when a write fails.

#include "codecs/pic_codec.h"

namespace QOR {

class CWBMPEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;
};

}  // namespace QOR
