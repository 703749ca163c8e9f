#pragma once
// CJBIGDecoder and CJBIGEncoder (format 94): bi-level images as JBIG bit streams,
// through JBIG-KIT. Content detection never tries JBIG; a file is read by format id
// or extension only. Both sides work on whole streams in memory: one plane, rows
// from the top, (width + 7) / 8 bytes a row, most significant bit first, 1 black.
//
// The decoder works on its own copy of the source's bytes (a NEWLEN marker is
// applied to the copy, never to the caller's memory). A stream whose height is
// still unknown after NEWLEN, or that is too short for its header, gives "Invalid
// Jbig data!"; a stream the library refuses "JBIG Decoder error (%d): '%s'"; a missing plane
// "Invalid bitplane!" (all code 0, no prefix). A picture larger than its coded data
// can describe (see decode_limits.h) is refused with code 10 "Out of memory!"
// before anything is allocated. The result is a 1-bit image, white (0) and black
// (1), 300 dots per inch. A stream that ends before its last row gives the rows it
// holds (the rest white; a layered stream its last complete layer) and keeps the
// warning "Warning in LIBJBIG: Unexpected end of input data stream;\n" as the
// image's WARNING0 property.
//
// The encoder takes 1-bit images only (code 0 "Encoding JBIG: Illegal bpp value.
// Require 1bit black&white image for JBIG!"); the darker palette colour becomes
// black. A failed write raises the data source's code 30 "Error writing to file!".

#include "codecs/pic_codec.h"

namespace QOR {

// Image bytes a JBIG stream may announce per byte of coded data, beyond the
// always-allowed size. The library spends a few nanoseconds on every pixel of a
// line it cannot predict, whatever the data, so the picture must stay near the
// data: 1024 pixels a byte, as for JPEG scans. Blank pages code far tighter (an
// 11000 x 11000 one in about 1 KB: 14 KB of picture a byte), but they fit in the
// always-allowed size; a larger page needs data to match.
constexpr uint64_t kJbigImageBytesPerCodedByte = 128;

// What decoding a stream costs, in bytes: the picture as the image keeps it (its
// rows and a row pointer each; a picture of a few pixels a row costs mostly
// pointers) and, for every plane, each resolution layer the library decodes on
// its way up (a stream of d differential layers: the full picture, a quarter of
// it, a sixteenth, ...). A stream whose cost passes both what its coded data can
// describe (kJbigImageBytesPerCodedByte a byte) and the amount always allowed is
// refused like a picture too large for its data. The amount always allowed holds
// a blank 11000 x 11000 page with pbmtojbg's default six layers (34 MB) and
// refuses a 16384 x 8192 page of three differential layers from a few dozen
// bytes (37.4 MB).
constexpr uint64_t kJbigCostAlwaysAllowed = uint64_t{36} << 20;
uint64_t JbigDecodeCost(uint32_t columns, uint32_t rows, int differentialLayers, int planes);

class CJBIGDecoder : public CPicDecoder {
public:
    // With info: width, height, 1 bit, 300 x 300 dots per inch. 1.
    int ReadHeader(CDataSource& source, CImgFileInfo* info) override;
    // Writes 1 through param.
    void DecodeImage(CDataSource& source, int* param) override;
};

class CJBIGEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;
};

}  // namespace QOR
