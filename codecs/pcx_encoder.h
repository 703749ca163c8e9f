#pragma once
// CPCXEncoder: a CQORImg as a run-length coded PCX file (format 3): 8-bit images
// as one plane with the 256-colour palette at the end, 24-bit images as three
// planes (red, green, blue); rows padded to an even byte count; 96 dpi.
// CDCXEncoder: one or more images as a DCX file (format 17), a page table and a
// PCX file per image.
//
// Errors: code 27 another depth, an 8-bit palette of other than 256 entries, a
// failed write or a picture wider than 65534 or taller than 65536 pixels (the
// 16-bit size fields); 10 no scanline buffer. DCX: code 0 "Invalid number of
// pages" below one page, "DCX files are limited to a maximum of 1023 pages!"
// above 1023; the data source's code 30 when the table cannot be written.

#include <vector>

#include "codecs/pic_codec.h"

namespace QOR {

class CPCXEncoder : public CPicEncoder {
public:
    // *written receives the target's size.
    void EncodeImage(CDataSource& target, int* written) override;
};

class CDCXEncoder : public CPicEncoder {
public:
    // The bound image as a DCX of one page.
    void EncodeImage(CDataSource& target, int* written) override;
    // images[0 .. count - 1] as pages; flag is not used.
    void EncodeImages(CQORImg** images, int count, CDataSource& target, int flag, int* written) override;
};

// Appends the run-length code of the bytes to out: runs of up to 63 equal bytes
// as a count byte (0xC0 | count) and the value; a single byte below 0xC0 as itself.
void EncodePcxPlane(const BYTE* bytes, int length, std::vector<BYTE>& out);

}  // namespace QOR
